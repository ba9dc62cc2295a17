#pragma once
// What a bound promotion offers its readers: the draw binding and the render view. Kept apart
// from the promotion itself so that the range queries and the render resources record need no
// graphics-API header.

#include "drav_native/host/vulkan_handles.h"
#include "model/model_preparation.h"

#include <cstdint>

namespace drav_native {

struct ModelPromotionDrawBinding {
    VkBuffer vertexBuffer;
    VkBuffer indexBuffer;
    VkDescriptorSet materialSet;
    const PreparedMaterial* material;
    std::uint32_t indexCount;
    std::uint32_t morphLinkCount;
};

struct ModelPromotionRenderView {
    std::uint64_t indexCount;
    std::uint64_t vertexCount;
    const PreparedMaterial* material;
    std::uint8_t blend;
    PreparedMetadata metadata;
};

}  // namespace drav_native
