#pragma once
// What the primary pass's instanced renderer draws from, as plain data: the capacities and strides
// of its buffers, the draw groups over the packed instance records, the figures the host's
// "[perf]" report prints and the settings the plan runs under. The primary plan
// (scene/basic_submission_plan.h) fills it; the renderer copies and records it.

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct RenderResources;

inline constexpr std::uint32_t kBasicInstanceCapacity = 8192;
inline constexpr std::uint32_t kBasicGroupCapacity = 8192;
inline constexpr std::size_t kBasicInstanceStride = 208;
inline constexpr std::size_t kBasicFrameUniformBytes = 128;
inline constexpr std::size_t kBasicLightingUniformBytes = 448;

struct BasicSubmissionGroup {
    RenderResources* resource;
    std::uint32_t skinIndex;
    std::uint8_t mirrored;
    std::uint8_t translucent;
    std::uint8_t discardVariant;
    std::uint8_t hasAttachment;
    // The first instance's detail class (the sky is 1), for timing labels.
    std::uint8_t renderClass;
    // The shading channels its instance records can use (renderer/basic_shading_variants.h), worked
    // out once the records are packed.
    std::uint8_t shadingChannels;
    // Drawn as one line a record, along the longer horizontal axis of the model's box, instead of
    // its triangles (the index range is then empty): the software path's power routes beyond the
    // full detail distance, thinner there than a pixel of its scene.
    std::uint8_t lines;
    std::uint32_t firstIndex;
    std::uint32_t indexCount;
    std::uint32_t firstInstance;
    std::uint32_t instanceCount;
};

// The keys of the host's "[perf]" report, in order.
struct BasicSubmissionStats {
    std::uint64_t instanceCandidates;
    std::uint64_t instanceSubmitted;
    std::uint64_t instancedObjects;
    std::uint64_t instanceGroups;
    std::uint64_t attachmentCandidates;
    std::uint64_t attachmentSubmitted;
    std::uint64_t attachmentInstanced;
    std::uint64_t attachmentGroups;
    std::uint64_t attachmentInstanceBytes;
    std::uint64_t singletonDraws;
    std::uint64_t opaqueGroups;
    std::uint64_t transparentDraws;
    std::uint64_t transparentSortViolations;
    std::uint64_t materialBinds;
    std::uint64_t instanceBytes;
    std::uint64_t instanceBufferGrowths;
    std::uint64_t lod0;
    std::uint64_t lod1;
    std::uint64_t lod2;
    std::uint64_t lodTransitions;
    std::uint64_t lodHysteresisRetains;
    std::uint64_t lodForced0;
    std::uint64_t lodFallbacks;
    std::uint64_t lodAutoFallbacks;
    std::uint64_t lodComponentCulled;
    std::uint64_t clusterCandidates;
    std::uint64_t clustersVisible;
    std::uint64_t clustersCulled;
    std::uint64_t clusteredComponents;
};
static_assert(sizeof(BasicSubmissionStats) == 29 * 8);

struct BasicSubmissionSettings {
    bool lodEnabled;
    bool lodResourceTelemetry;
    bool meshCulling;
    bool routeLines;  // distant power routes as lines (the renderer has a line pipeline)
};

// DRAV_RENDER_LOD ("off" or "0" disable), DRAV_RENDER_LOD_RESOURCE_TELEMETRY ("1" enables) and
// DRAV_RENDER_MESH_CULLING ("off" or "0" disable); route lines follow DRAV_RENDER_ROUTE_LINES,
// for a renderer that has a line pipeline to draw them with.
BasicSubmissionSettings basic_submission_settings_from_environment();

// A prepared plan's output: pointers into the plan's storage, valid until its next prepare.
struct BasicDrawData {
    const std::uint8_t* frame_uniform;     // kBasicFrameUniformBytes
    const std::uint8_t* lighting_uniform;  // kBasicLightingUniformBytes
    const std::uint8_t* instances;         // instance_count records of kBasicInstanceStride bytes
    std::uint64_t instance_count;
    const BasicSubmissionGroup* groups;
    std::uint64_t group_count;
    const BasicSubmissionStats* stats;
    std::uint64_t frame_index;  // the plan's frame, which the shadow plan's tier reuse keys on
};

}  // namespace drav_native
