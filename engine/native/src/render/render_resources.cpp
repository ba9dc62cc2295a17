/*
 * Turns a mesh's index data into the ranges a renderer draws and decides which of them a component
 * mask lets through. The count and lookup queries pick their source in the same order: the
 * caller's override, then component groups, then visibility clusters, then the whole mesh. An
 * index below the count can still be refused by the lookup when its range runs outside the index
 * data, so the lookup's answer has to be checked.
 */
#include "render/render_resources.h"

#include "model/model_data.h"

#include <limits>

namespace drav_native {

namespace {

bool mesh_has_indices(const RenderMeshView* mesh) {
    return mesh != nullptr && mesh->indexCount > 0;
}

// Subtracting after the first test avoids an overflowing sum: with 36 indices, first 30 and count
// 6 fit, while count 7 does not. An empty range is refused.
bool range_within(const RenderMeshView* mesh, std::uint64_t first, std::uint64_t count) {
    return count > 0 && first <= mesh->indexCount && count <= mesh->indexCount - first;
}

}  // namespace

bool renderMeshCanSubmitWholeComponentSet(const RenderMeshView* mesh, std::uint64_t mask) {
    return mesh != nullptr && mesh->componentRangeCount > 0 && mesh->componentRanges != nullptr &&
           mesh->indexCount >= 1 && mesh->indexCount <= std::numeric_limits<std::uint32_t>::max() &&
           mask == ~std::uint64_t{0};
}

std::uint64_t renderMeshRangeCountWithOverride(const RenderMeshView* mesh, bool useOverride) {
    if (!mesh_has_indices(mesh)) return 0;
    if (useOverride) return 1;
    if (mesh->componentRangeCount > 0) {
        // A count without its array yields 0 rather than falling through to the clusters or the
        // whole mesh.
        return mesh->componentRanges == nullptr ? 0 : mesh->componentRangeCount;
    }
    if (mesh->visibilityClusterCount > 0) {
        return mesh->visibilityClusters == nullptr ? 0 : mesh->visibilityClusterCount;
    }
    return 1;
}

bool renderMeshRangeAtWithOverride(const RenderMeshView* mesh, std::uint64_t index,
                                   bool useOverride, std::uint32_t overrideFirst,
                                   std::uint32_t overrideCount, RenderMeshRange* out) {
    if (out == nullptr || !mesh_has_indices(mesh)) return false;
    *out = RenderMeshRange{};
    if (useOverride) {
        // An override is one range of whole triangles, so only index 0 exists and the count must
        // divide by 3.
        if (index != 0 || overrideCount % 3 != 0 ||
            !range_within(mesh, overrideFirst, overrideCount)) {
            return false;
        }
        out->firstIndex = overrideFirst;
        out->indexCount = overrideCount;
        return true;
    }
    if (mesh->componentRangeCount > 0) {
        if (mesh->componentRanges == nullptr || index >= mesh->componentRangeCount) return false;
        const ModelComponentRange& range = mesh->componentRanges[index];
        // The component number becomes a bit position in a 64-bit mask, so 64 and above are
        // refused.
        if (range.component >= 64 || !range_within(mesh, range.firstIndex, range.indexCount)) {
            return false;
        }
        *out =
            RenderMeshRange{range.firstIndex, range.indexCount, range.min, 1, 1, range.component};
        return true;
    }
    if (mesh->visibilityClusterCount > 0) {
        if (mesh->visibilityClusters == nullptr || index >= mesh->visibilityClusterCount) {
            return false;
        }
        const ModelVisibilityCluster& cluster = mesh->visibilityClusters[index];
        if (!range_within(mesh, cluster.firstIndex, cluster.indexCount)) return false;
        *out = RenderMeshRange{cluster.firstIndex, cluster.indexCount, cluster.min, 1, 0, 0};
        return true;
    }
    if (index != 0 || mesh->indexCount > std::numeric_limits<std::uint32_t>::max()) return false;
    out->indexCount = static_cast<std::uint32_t>(mesh->indexCount);
    return true;
}

bool renderClusterRangeEnabled(const RenderMeshRange* range, std::uint64_t mask) {
    if (range == nullptr || mask == 0) return false;
    // Cluster and whole-mesh ranges carry no component bit, so a nonzero mask always lets them
    // through.
    if (range->component == 0) return true;
    return range->componentBit < 64 && ((mask >> range->componentBit) & 1U) != 0;
}

bool pinResidentRenderResources(FrameContext* frame, const RenderResources* resources) {
    if (resources == nullptr) return false;
    if (resources->resident == nullptr) return true;
    // Resident resources arrive with the residency owner, which retains them in the frame.
    return frame != nullptr;
}

}  // namespace drav_native
