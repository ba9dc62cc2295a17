#pragma once
// The presentation pull: every frame the host pulls the product's presentation through its
// presentation table into records it owns, checks each record against the frame's generation and
// the host's rules, and fills the render bridge with host light records, UI commands in
// framebuffer pixels and the world-UI frame; the presentation scene brings the entities and
// emitters in line. A frame that fails any check is refused whole with one line on standard
// error. All storage is allocated once by initialize; a capture allocates nothing. Main thread
// only.

#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_native/host/frame_timing.h"
#include "renderer/host_light.h"
#include "renderer/render_bridge.h"
#include "scene/ui/world_ui_panels.h"

#include <cstdint>

namespace drav_native {

struct renderer_context;
struct PresentationScene;
struct ProductApplicationHost;

// The pull's fixed capacities, sized for the largest frame the host accepts.
inline constexpr std::uint32_t kPullMeshCapacity = 8192;
inline constexpr std::uint32_t kPullUiCommandCapacity = 2048;
inline constexpr std::uint32_t kPullUiTextCapacity = 512;
inline constexpr std::uint32_t kPullUiImageCapacity = 256;
inline constexpr std::uint32_t kPullLightCapacity = 133;
inline constexpr std::uint32_t kPullParticleCapacity = 512;
inline constexpr std::uint32_t kPullTerrainCapacity = 32;
inline constexpr std::uint32_t kPresentationTimingMarks = 18;
// Presentation table sizes at which the optional list pulls exist.
inline constexpr std::uint32_t kTableWithMeshResidency = 120;
inline constexpr std::uint32_t kTableWithLodDither = 128;
inline constexpr std::uint32_t kTableWithMeshMorph = 136;

// One mark: the monotonic counter and the calling thread's CPU time.
struct PresentationTimingMark {
    RuntimeClockSample wall;
    RuntimeClockSample thread;
};

// The capture's timing. `source` with a null read means runtimeClockRead; tests script it.
struct PresentationTiming {
    bool enabled;
    PresentationTimingMark marks[kPresentationTimingMarks];
    std::uint32_t count;
    RuntimeClockSource source;
};

// The world-UI pull record with its storage and the two host frames that alternate: each capture
// builds the one the front index does not name, so the UI renderer never reads a frame in the
// making.
struct ApplicationWorldUiBlock {
    drav_entry_abi::RawWorldUiPullV1 pull;
    drav_entry_abi::RawWorldUiPanelV1 panels[kWorldUiPanelCapacity];
    drav_entry_abi::RawUiCommandV1 commands[kWorldUiCommandCapacity];
    drav_entry_abi::RawUiTextV1 texts[kMaxWorldUiTexts];
    HostWorldUiFrame frames[2];
    std::uint32_t front;
};

// Everything the pull owns. The heads of the pull records are set up by initialize; the storage
// references are the thirteen blocks they point at, in this order.
struct ApplicationPresentation {
    drav_entry_abi::RawFramePullV1 frame;
    drav_entry_abi::RawCameraClipPullV1 camera_clip;
    drav_entry_abi::RawCameraProjectionPullV1 camera_projection;
    drav_entry_abi::RawCameraUpPullV1 camera_up;
    drav_entry_abi::RawShadowFocusPullV1 shadow_focus;
    drav_entry_abi::RawArrayPullV1 lights;
    drav_entry_abi::RawArrayPullV1 materials;
    drav_entry_abi::RawArrayPullV1 resources;
    drav_entry_abi::RawArrayPullV1 mesh_residency;
    drav_entry_abi::RawArrayPullV1 lod_dither;
    drav_entry_abi::RawArrayPullV1 mesh_morph;
    drav_entry_abi::RawArrayPullV1 particles;
    drav_entry_abi::RawArrayPullV1 terrain;

    drav_entry_abi::RawMeshRecordV1* mesh_storage;
    drav_entry_abi::RawMaterialV1* material_storage;
    drav_entry_abi::RawResourceV1* resource_storage;
    drav_entry_abi::RawMeshResidencyV2* residency_storage;
    drav_entry_abi::RawMeshLodDitherV1* lod_dither_storage;
    drav_entry_abi::RawMeshMorphV1* morph_storage;
    drav_entry_abi::RawParticleEmitterV1* particle_storage;
    drav_entry_abi::RawTerrainV1* terrain_storage;
    drav_entry_abi::RawLightV1* light_storage;
    HostLightRecord* host_lights;
    drav_entry_abi::RawUiCommandV1* ui_command_storage;
    drav_entry_abi::RawUiTextV1* ui_text_storage;
    drav_entry_abi::RawUiImageV1* ui_image_storage;

    renderer_context* context;
    PresentationScene* scene;
    ApplicationWorldUiBlock* world_ui;
    PresentationTiming timing;
};

// 1 on success; 0 for a missing record or a failed allocation (nothing is then held).
std::int32_t dravApplicationPresentationInitialize(ApplicationPresentation* presentation,
                                                   renderer_context* context);
// Destroys the scene with the stored context, frees the storage and clears the record. A missing
// record is ignored; a cleared one is harmless.
void dravApplicationPresentationDestroy(ApplicationPresentation* presentation);
// Pulls, checks and publishes one frame into `bridge`. The frame loop passes the swapchain extent
// and append false; with append the lights, UI commands, entities and emitters go after what the
// bridge already holds.
bool dravApplicationPresentationCapture(ApplicationPresentation* presentation,
                                        ProductApplicationHost* host, ApplicationFrame* bridge,
                                        std::uint32_t framebuffer_width,
                                        std::uint32_t framebuffer_height, bool append);
// Takes the next mark when enabled and fewer than 18 are taken.
void markPresentationTiming(PresentationTiming* timing);
// The optional pulls: pull the list when the table has its slot, otherwise synthesize it from the
// frame's meshes, then check it.
bool dravCaptureMeshLodDither(ApplicationPresentation* presentation, ProductApplicationHost* host);
bool dravCaptureMeshMorph(ApplicationPresentation* presentation, ProductApplicationHost* host);

// The timing switch of the pull: on when the text is set, not empty and not exactly "0".
bool presentation_timing_switch_on(const char* value);
// The record the frame loop hands to the lighting uniform; null without a presentation.
const drav_entry_abi::RawShadowFocusPullV1* application_presentation_shadow_focus(
    const ApplicationPresentation* presentation);

}  // namespace drav_native
