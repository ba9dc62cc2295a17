#pragma once
// The morph blob "DRAVMOR1": every vertex of the merged primitive assigned to a node of a
// hierarchy of pivoted nodes. Decoded in place and checked whole; both functions read only their
// arguments, so residency workers call them concurrently.

#include "model/model_data.h"

#include <cstdint>

namespace drav_native {

struct ModelMorph {
    const std::uint8_t* blob;
    std::uint64_t size;
    std::uint32_t morphVertexCount;
    std::uint32_t morphNodeCount;
    std::uint32_t morphLinkCount;
    std::uint32_t morphChainDepth;
    std::uint32_t morphHeaderBytes;
};

struct ModelMorphNode {
    float pivot[3];
    std::uint32_t parent;
    std::uint32_t link;  // kModelMorphRoot for a root
    std::uint32_t reserved[3];
};
static_assert(sizeof(ModelMorphNode) == 32);

inline constexpr std::uint32_t kModelMorphRoot = 0xFFFFFFFFu;
inline constexpr std::uint32_t kModelMorphMaxVertices = 65536;
inline constexpr std::uint32_t kModelMorphMaxNodes = 65536;
inline constexpr std::uint32_t kModelMorphMaxChainDepth = 64;
inline constexpr std::uint64_t kModelMorphFixedHeaderBytes = 128;

// True with `morph` filled when the blob is valid for these vertices; false with it zeroed.
bool decodeModelMorph(const std::uint8_t* blob, std::uint64_t size, const ModelVertex* vertices,
                      std::uint64_t vertexCount, ModelMorph* morph);
// The node-table rules alone, over a morph whose header fields are filled.
bool validateNodes(const ModelMorph& morph);
// Node `index` of the table, copied out of the (possibly unaligned) blob.
ModelMorphNode model_morph_node(const ModelMorph& morph, std::uint32_t index);

}  // namespace drav_native
