/*
 * Checks a morph blob in place and hands back a view of it, copying none of its tables. Decoding
 * first proves the fixed header and the exact blob size, then the zero padding, then the node
 * hierarchy, and last the node index stored for each vertex. That order matters, because each
 * stage reads at offsets the earlier ones have proved to lie inside the blob. The resulting morph
 * keeps the caller's pointer, so the blob must outlive it.
 */
#include "model/model_morph.h"

#include <array>
#include <cmath>
#include <cstring>

namespace drav_native {

namespace {

// Copying through memcpy allows any alignment; the bytes are taken in host order.
std::uint32_t word_at(const std::uint8_t* blob, std::uint64_t offset) {
    std::uint32_t value;
    std::memcpy(&value, blob + offset, 4);
    return value;
}

// Rounds the fixed header plus one 4-byte node index per vertex up to a multiple of 16. With 3
// vertices, 128 + 12 = 140 becomes 144, which leaves 4 padding bytes.
std::uint64_t header_bytes_for(std::uint64_t vertexCount) {
    return (kModelMorphFixedHeaderBytes + 4 * vertexCount + 15) / 16 * 16;
}

}  // namespace

// No bounds check here: the caller must keep the index below the node count.
ModelMorphNode model_morph_node(const ModelMorph& morph, std::uint32_t index) {
    ModelMorphNode node;
    std::memcpy(&node, morph.blob + morph.morphHeaderBytes + std::uint64_t{index} * 32, 32);
    return node;
}

// Relies on the caller having bounded both counts and the blob size; a larger link count could
// index past the bit table.
bool validateNodes(const ModelMorph& morph) {
    const std::uint32_t count = morph.morphNodeCount;
    // One bit per link index: links are below the link count, itself at most the node count.
    std::array<std::uint64_t, kModelMorphMaxNodes / 64> seen{};
    std::uint64_t linked = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const ModelMorphNode node = model_morph_node(morph, i);
        if (node.parent >= count || node.reserved[0] != 0 || node.reserved[1] != 0 ||
            node.reserved[2] != 0)
            return false;
        const ModelMorphNode parent = model_morph_node(morph, node.parent);
        // Two finite pivots can still differ by infinity: 3e38 minus -3e38 overflows a float.
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(node.pivot[c]) || !std::isfinite(parent.pivot[c]) ||
                !std::isfinite(node.pivot[c] - parent.pivot[c]))
                return false;
        // A root is its own parent, and its link value exceeds every valid link, so any child
        // passes the descending test below.
        if (node.link == kModelMorphRoot) {
            if (node.parent != i) return false;
            continue;
        }
        if (node.link >= morph.morphLinkCount || node.link >= parent.link) return false;
        std::uint64_t& bits = seen[node.link / 64];
        const std::uint64_t bit = std::uint64_t{1} << (node.link % 64);
        if (bits & bit) return false;
        bits |= bit;
        ++linked;
    }
    // Distinct links below the count, and exactly that many of them, mean each value from 0 up is
    // used once.
    if (linked != morph.morphLinkCount) return false;
    std::uint32_t deepest = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t at = i;
        std::uint32_t depth = 0;
        // Links fall strictly toward the leaves, so the walk ends at a root; it also stops as
        // soon as the count passes the header's depth, at most 65 steps a node.
        while (true) {
            const ModelMorphNode node = model_morph_node(morph, at);
            if (node.link == kModelMorphRoot) break;
            if (++depth > morph.morphChainDepth) return false;
            at = node.parent;
        }
        if (depth > deepest) deepest = depth;
    }
    // The header depth must be exact, not just an upper bound. It counts links, so a root, child
    // and grandchild give 2.
    return deepest == morph.morphChainDepth;
}

bool decodeModelMorph(const std::uint8_t* blob, std::uint64_t size, const ModelVertex* vertices,
                      std::uint64_t vertexCount, ModelMorph* morph) {
    if (morph == nullptr) return false;
    *morph = ModelMorph{};
    if (blob == nullptr || vertices == nullptr || vertexCount < 1 ||
        vertexCount > kModelMorphMaxVertices || size < kModelMorphFixedHeaderBytes)
        return false;
    static constexpr char kMagic[8] = {'D', 'R', 'A', 'V', 'M', 'O', 'R', '1'};
    ModelMorph header{blob,
                      size,
                      word_at(blob, 8),
                      word_at(blob, 12),
                      word_at(blob, 16),
                      word_at(blob, 20),
                      word_at(blob, 24)};
    if (std::memcmp(blob, kMagic, 8) != 0 || header.morphChainDepth > kModelMorphMaxChainDepth ||
        header.morphNodeCount < header.morphLinkCount || header.morphNodeCount < 1 ||
        header.morphNodeCount > kModelMorphMaxNodes || header.morphVertexCount != vertexCount ||
        word_at(blob, 28) != 0 || header.morphHeaderBytes != header_bytes_for(vertexCount) ||
        size != header.morphHeaderBytes + 32 * std::uint64_t{header.morphNodeCount})
        return false;
    for (std::uint64_t at = kModelMorphFixedHeaderBytes + 4 * vertexCount;
         at < header.morphHeaderBytes; ++at)
        if (blob[at] != 0) return false;
    if (!validateNodes(header)) return false;
    for (std::uint64_t v = 0; v < vertexCount; ++v) {
        const std::uint32_t index = word_at(blob, kModelMorphFixedHeaderBytes + 4 * v);
        if (index >= header.morphNodeCount) return false;
        const ModelMorphNode node = model_morph_node(header, index);
        const float* position = vertices[v].position;
        // Exact comparison: a NaN position fails, while 0 and -0 match.
        if (node.pivot[0] != position[0] || node.pivot[1] != position[1] ||
            node.pivot[2] != position[2])
            return false;
    }
    *morph = header;
    return true;
}

}  // namespace drav_native
