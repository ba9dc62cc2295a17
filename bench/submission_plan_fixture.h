#pragma once
// The scene both submission plan benchmarks draw: resident resources with stand-in buffer and
// descriptor handles (the plans only read them), and entities laid out on a ground grid.

#include "renderer/renderresources.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace submission_plan_bench {

// `count` drawable resources whose index counts cycle through 36, 72, ... 288.
class SubmissionPlanResources {
  public:
    explicit SubmissionPlanResources(std::size_t count)
        : resources_(count), views_(count), buffers_(2 * count) {
        for (std::size_t i = 0; i < count; ++i) {
            drav_native::RenderResources& r = resources_[i];
            r.key = "bench-model";
            views_[i].indexCount = 36 * (1 + i % 8);
            views_[i].vertexCount = 24;
            r.renderView = &views_[i];
            buffers_[2 * i].buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0x100 + i});
            buffers_[2 * i + 1].buffer = reinterpret_cast<VkBuffer>(std::uintptr_t{0x200 + i});
            r.vertexBuffer = &buffers_[2 * i];
            r.indexBuffer = &buffers_[2 * i + 1];
            r.materialSets[0].descriptorSet =
                reinterpret_cast<VkDescriptorSet>(std::uintptr_t{0x300 + i});
            r.materialSetCount = 1;
        }
    }
    SubmissionPlanResources(const SubmissionPlanResources&) = delete;
    SubmissionPlanResources& operator=(const SubmissionPlanResources&) = delete;

    std::size_t size() const { return resources_.size(); }
    drav_native::RenderResources& operator[](std::size_t i) { return resources_[i]; }

  private:
    std::vector<drav_native::RenderResources> resources_;
    std::vector<drav_native::ModelPromotionRenderView> views_;
    std::vector<drav_native::BufferAllocation> buffers_;
};

// Entity i stands at x = i % 128, z = -1 - i / 128, drawing resource i % resources.size() with
// every component shown; mirrored flips its x axis.
inline void place_on_grid(drav_native::RenderEntity& e, std::size_t i,
                          SubmissionPlanResources& resources, bool mirrored) {
    e.renderComponentMask = ~std::uint64_t{0};
    e.renderResourcesFull = &resources[i % resources.size()];
    const float x = static_cast<float>(i % 128);
    const float z = -static_cast<float>(i / 128) - 1.0F;
    const float m[16] = {mirrored ? -1.0F : 1.0F, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
    std::memcpy(e.modelMatrix, m, sizeof(m));
}

}  // namespace submission_plan_bench
