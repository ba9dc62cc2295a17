// The morph blob: one valid blob, and one broken rule at a time.

#include "model/model_morph.h"

#include "drav_core/bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace model_morph_test {

namespace {

using namespace drav_native;

// A morph blob under construction together with the vertices it must agree with. The header takes
// header_bytes, then come the node records of 32 bytes each.
struct Blob {
    std::vector<ModelVertex> vertices;
    std::vector<std::uint8_t> bytes;
    std::uint32_t header_bytes = 0;

    // Copying with memcpy lets a test write a word at any offset without regard to alignment. The
    // offset has to lie inside bytes, which must be sized beforehand.
    void put(std::uint64_t offset, std::uint32_t value) { std::memcpy(&bytes[offset], &value, 4); }
    void put_float(std::uint64_t offset, float value) { std::memcpy(&bytes[offset], &value, 4); }
    std::uint64_t node(std::uint32_t index) const { return header_bytes + 32ull * index; }
};

// Nodes: 0 root, 1 linked to 0 (link 1), 2 linked to 1 (link 0), 3 a second root. Each of the
// four vertices sits on its own node's pivot.
Blob valid_blob() {
    Blob b;
    const float pivots[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 5, 0}};
    for (const auto& p : pivots) {
        ModelVertex v{};
        std::memcpy(v.position, p, sizeof(p));
        b.vertices.push_back(v);
    }
    // The fixed 128 bytes and one word per vertex are rounded up to a multiple of 16: 128 + 16 is
    // already 144, so the 15 added changes nothing here.
    b.header_bytes = (128 + 4 * 4 + 15) / 16 * 16;
    b.bytes.assign(b.header_bytes + 32 * 4, 0);
    std::memcpy(b.bytes.data(), "DRAVMOR1", 8);
    // The header words from here are the vertex count, node count, link count, chain depth and
    // header size. The two links are nodes 1 and 2, and the depth of 2 is the path from node 2
    // through 1 to 0.
    b.put(8, 4);
    b.put(12, 4);
    b.put(16, 2);
    b.put(20, 2);
    b.put(24, b.header_bytes);
    // Vertex v is assigned to node v, whose pivot equals the position stored above.
    for (std::uint32_t v = 0; v < 4; ++v)
        b.put(128 + 4 * v, v);
    // A root names itself as its parent, as nodes 0 and 3 do. A linked node must have a smaller
    // link number than a linked parent: node 2 has 0 under node 1 with 1.
    const std::uint32_t parents[4] = {0, 0, 1, 3};
    const std::uint32_t links[4] = {kModelMorphRoot, 1, 0, kModelMorphRoot};
    for (std::uint32_t n = 0; n < 4; ++n) {
        for (int c = 0; c < 3; ++c)
            b.put_float(b.node(n) + 4 * c, pivots[n][c]);
        b.put(b.node(n) + 12, parents[n]);
        b.put(b.node(n) + 16, links[n]);
    }
    return b;
}

bool decode(const Blob& b, ModelMorph* morph) {
    return decodeModelMorph(b.bytes.data(), b.bytes.size(), b.vertices.data(), b.vertices.size(),
                            morph);
}

TEST(ModelMorph, AValidBlobFillsTheRecord) {
    const Blob b = valid_blob();
    ModelMorph morph{};
    ASSERT_TRUE(decode(b, &morph));
    // The record points into the blob's own bytes and does not copy them, so the blob has to
    // outlive it.
    EXPECT_EQ(morph.blob, b.bytes.data());
    EXPECT_EQ(morph.size, b.bytes.size());
    EXPECT_EQ(morph.morphVertexCount, 4u);
    EXPECT_EQ(morph.morphNodeCount, 4u);
    EXPECT_EQ(morph.morphLinkCount, 2u);
    EXPECT_EQ(morph.morphChainDepth, 2u);
    EXPECT_EQ(morph.morphHeaderBytes, 144u);
}

// Every case starts from the valid blob and breaks a single rule, so a refusal can be traced to
// that rule.
TEST(ModelMorph, EachBrokenRuleIsRefusedWithTheRecordZeroed) {
    struct Case {
        const char* name;
        std::function<void(Blob&)> change;
    };
    // The two depth cases differ: 65 is past the limit of 64, while 3 is allowed as such but does
    // not match the longest chain of 2. The size case adds a byte that the node count does not
    // account for.
    const Case cases[] = {
        {"reserved word 1", [](Blob& b) { b.put(28, 1); }},
        {"non-zero padding", [](Blob& b) { b.bytes[128 + 16] = 1; }},
        {"size + 1", [](Blob& b) { b.bytes.push_back(0); }},
        {"pivot off by one bit",
         [](Blob& b) {
             // Adding 1 to the bits of 1.0 gives the next larger float. The vertex stays at 1.0,
             // so even the smallest mismatch must be refused.
             std::uint32_t bits;
             std::memcpy(&bits, &b.bytes[b.node(1)], 4);
             b.put(b.node(1), bits + 1);
         }},
        {"chain depth 65", [](Blob& b) { b.put(20, 65); }},
        {"chain depth above the longest chain", [](Blob& b) { b.put(20, 3); }},
        {"link not below its parent's", [](Blob& b) { b.put(b.node(2) + 16, 1); }},
        {"shared link",
         [](Blob& b) {
             // Node 2 is moved directly under root 0 and both linked nodes get link 0. The parents
             // and the order of links stay legal, leaving the repeated link number as the only
             // fault.
             b.put(b.node(2) + 16, 0);
             b.put(b.node(2) + 12, 0);
             b.put(b.node(1) + 16, 0);
         }},
        {"root with a foreign parent", [](Blob& b) { b.put(b.node(3) + 12, 0); }},
        {"magic", [](Blob& b) { b.bytes[7] = '2'; }},
        {"vertex count", [](Blob& b) { b.put(8, 3); }},
        {"node word out of range", [](Blob& b) { b.put(128, 4); }},
        {"link count above the linked nodes", [](Blob& b) { b.put(16, 3); }},
        {"node reserved word", [](Blob& b) { b.put(b.node(0) + 20, 1); }},
        {"parent out of range", [](Blob& b) { b.put(b.node(2) + 12, 9); }},
        {"non-finite pivot",
         [](Blob& b) {
             // The vertex is set to the same infinity as the pivot, so the two still agree and
             // only the check for finite values can refuse the blob.
             b.put(b.node(3), 0x7f800000u);
             b.vertices[3].position[0] = drav_core::bit_cast<float>(0x7f800000u);
         }},
    };
    for (const Case& c : cases) {
        Blob b = valid_blob();
        c.change(b);
        ModelMorph morph{};
        // A non-zero size beforehand shows that the refusal really clears the record.
        morph.size = 99;
        EXPECT_FALSE(decode(b, &morph)) << c.name;
        EXPECT_EQ(morph.blob, nullptr) << c.name;
        EXPECT_EQ(morph.size, 0u) << c.name;
    }
}

TEST(ModelMorph, ALongChainStopsAtTheHeaderDepth) {
    // 65,536 linked nodes in one chain under a root: the walk stops once a count passes 64.
    const std::uint32_t nodes = 65536;
    Blob b;
    // One vertex at the origin is enough: it belongs to node 0, whose pivot is zero too. With a
    // single vertex the header is 128 + 4 bytes, rounded up to 144.
    b.vertices.resize(1);
    b.header_bytes = 144;
    b.bytes.assign(b.header_bytes + 32ull * nodes, 0);
    std::memcpy(b.bytes.data(), "DRAVMOR1", 8);
    b.put(8, 1);
    b.put(12, nodes);
    b.put(16, nodes - 1);
    // 64 is the largest depth a header may state, so the refusal has to come from the chain itself
    // and not from this word.
    b.put(20, 64);
    b.put(24, b.header_bytes);
    b.put(b.node(0) + 16, kModelMorphRoot);
    // Each node hangs from the one before it, and links count down from 65534 at node 1 to 0 at
    // node 65535. That keeps the links unique and below their parents', so only the length of the
    // chain is wrong.
    for (std::uint32_t n = 1; n < nodes; ++n) {
        b.put(b.node(n) + 12, n - 1);
        b.put(b.node(n) + 16, nodes - 1 - n);
    }
    ModelMorph morph{};
    EXPECT_FALSE(decode(b, &morph));
}

}  // namespace

}  // namespace model_morph_test
