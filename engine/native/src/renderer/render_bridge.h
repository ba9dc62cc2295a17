#pragma once
// The render bridge: the host's fixed-capacity frame storage through which every presented frame
// reaches the renderers. Three blocks are allocated once; a frame only writes counts and elements
// into them, so capturing a frame allocates nothing. The entity, emitter and light views hold
// references to objects owned elsewhere (the presentation scene, the presentation's light records,
// the frame loop's default lights). Main thread only.

#include "drav_entry_abi/presentation_records_v1.h"
#include "renderer/host_light.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

struct RenderEntity;
struct HostParticleEmitter;

inline constexpr std::uint32_t kBridgeEntityCapacity = 8192;
inline constexpr std::uint32_t kBridgeEmitterCapacity = 512;
inline constexpr std::uint32_t kBridgeLightCapacity = 133;
inline constexpr std::uint32_t kBridgeUiCommandCapacity = 8192;
inline constexpr std::uint32_t kBridgeUiTextBytes = 262144;

// A paint command in framebuffer pixels. Fields a kind does not use stay zero.
struct BridgeUiCommand {
    std::uint32_t kind;  // drav_entry_abi::RawUiKind
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;  // a line's end point
    std::int32_t height;
    std::int32_t clip_x;
    std::int32_t clip_y;
    std::int32_t clip_width;
    std::int32_t clip_height;
    std::uint32_t color;  // 0xRRGGBBAA
    float opacity;
    float first_value;   // rectangle and image corner radius, line thickness
    float second_value;  // rectangle border width
    float source_rect[4];
    std::int32_t content_offset;
    std::int32_t content_length;
    std::int32_t family_offset;
    std::int32_t family_length;
    float font_size;
    float line_height;
    float letter_spacing;
    std::uint32_t weight;
    std::uint32_t italic;
    std::uint32_t alignment;
    std::uint32_t max_lines;
    std::uint32_t overflow;
};

// Elements at `items`, `count` written, `required` what the writer needed (it grows past the
// capacity so a refused frame reports its size).
template <typename T>
struct BridgeView {
    T* items;
    std::uint32_t capacity;
    std::int32_t count;
    std::int32_t required;
};

struct HostWorldUiFrame;

// The head every bridge and every host world-UI frame share; the UI paint translation writes a
// head's UI text view.
struct ApplicationFrameHead {
    BridgeView<RenderEntity*> entities;
    BridgeView<HostParticleEmitter*> emitters;
    BridgeView<const HostLightRecord*> lights;
    BridgeView<BridgeUiCommand> ui_commands;
    BridgeView<char> ui_text;
    std::uint64_t ui_generation;
    const HostWorldUiFrame* world_ui;
    float scene_opacity;
    std::uint32_t overflow_flags;
    std::uint64_t generation;
};

struct ApplicationFrame;
using ApplicationFrameCompositionCallback = std::int32_t (*)(ApplicationFrame* bridge);

// The entity, emitter and light references in one block, in that order.
struct BridgeReferenceStorage {
    RenderEntity* entities[kBridgeEntityCapacity];
    HostParticleEmitter* emitters[kBridgeEmitterCapacity];
    const HostLightRecord* lights[kBridgeLightCapacity];
};
static_assert(sizeof(BridgeReferenceStorage) == 8837 * sizeof(void*));

struct ApplicationFrame {
    ApplicationFrameHead head;
    ApplicationFrameCompositionCallback callback;
    BridgeReferenceStorage* references;
    BridgeUiCommand* ui_command_storage;
    char* ui_text_storage;
    RenderEntity* const* synchronized_entities;
    std::int32_t synchronized_entity_count;
    HostParticleEmitter* const* synchronized_emitters;
    std::int32_t synchronized_emitter_count;
    const HostLightRecord* const* synchronized_lights;
    std::int32_t synchronized_light_count;
    std::int32_t saved_ui_command_count;
    std::int32_t saved_ui_command_required;
    std::int32_t saved_ui_text_length;
    std::int32_t saved_ui_text_required;
    std::uint64_t saved_ui_generation;
    std::uint64_t capture_count;
};

// The world-UI frame a pull builds: panels copied from the product, a head of its own over 192
// commands and 18,432 text bytes. Two alternate; the bridge names the current one.
inline constexpr std::uint32_t kWorldUiPanelCapacity = 4;
inline constexpr std::uint32_t kWorldUiCommandCapacity = 192;
inline constexpr std::uint32_t kWorldUiTextBytes = 18432;

struct HostWorldUiFrame {
    std::uint64_t generation;
    std::uint32_t panel_count;
    drav_entry_abi::RawWorldUiPanelV1 panels[kWorldUiPanelCapacity];
    ApplicationFrameHead head;
    BridgeUiCommand commands[kWorldUiCommandCapacity];
    char text[kWorldUiTextBytes];
};

// 1 on success, 0 for a missing bridge or a failed allocation (nothing is then held). Prints the
// capacity line.
std::int32_t applicationFrameInitialize(ApplicationFrame* bridge,
                                        ApplicationFrameCompositionCallback callback);
void applicationFrameDestroy(ApplicationFrame* bridge);
// 1 when the bridge is ready to be filled.
std::int32_t applicationFrameCapture(ApplicationFrame* bridge);
// 1 when the filled bridge is valid; its entity, emitter and light views are then published.
std::int32_t applicationFrameSynchronizeViews(ApplicationFrame* bridge);
std::uint64_t applicationFrameLiveStorageCount();
std::uint64_t applicationFrameCaptureFailureCount();

// The three lights a frame gets when the product published none: key, fill and ambient.
extern const HostLightRecord kApplicationDefaultLights[3];

// Puts references to `defaults` into an empty light view. True when the view already holds
// product lights (count equal to required and within the capacity) or when the three went in;
// false for a missing or inconsistent view, or a capacity below 3 (the required count then
// becomes 3).
bool application_frame_install_default_lights(BridgeView<const HostLightRecord*>* lights,
                                              const HostLightRecord (&defaults)[3]);

bool validSnapshotStorageView(const ApplicationFrame* bridge);
void reportInvalidSnapshotView(const ApplicationFrame* bridge, const char* phase);

}  // namespace drav_native
