// The render bridge's storage, its validation and its per-frame preparation and publication.
#include "renderer/render_bridge.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace drav_native {
namespace {

// Main thread only, as the bridges themselves.
std::uint64_t g_live_storage_count = 0;
// Shared by all bridges and never reset here.
std::uint64_t g_capture_failure_count = 0;

// A view is sound when it still points at the bridge's own block with its full capacity and its
// count is within both the capacity and the number required. With a capacity of 4 and 6 required,
// a count of 4 passes; with 2 required, a count of 3 fails. Needing more than fits is therefore
// not unsound in itself.
template <typename T>
bool view_sound(const BridgeView<T>& view, const T* storage, std::uint32_t capacity) {
    if (view.items != storage || view.capacity != capacity) return false;
    const std::int64_t limit =
        view.required < static_cast<std::int64_t>(capacity) ? view.required : capacity;
    return view.count >= 0 && view.count <= limit;
}

// The pointer and capacity set here are what view_sound later compares against, so whoever fills a
// view may change its counts but not these two.
template <typename T>
void point_view(BridgeView<T>* view, T* storage, std::uint32_t capacity) {
    view->items = storage;
    view->capacity = capacity;
    view->count = 0;
    view->required = 0;
}

// Leaves the pointer and the capacity alone, so the emptied view still passes view_sound.
template <typename T>
void empty_view(BridgeView<T>* view) {
    view->count = 0;
    view->required = 0;
}

// Doubles as the test for a live bridge, since release_blocks clears all three pointers.
bool holds_storage(const ApplicationFrame* bridge) {
    return bridge->references != nullptr && bridge->ui_command_storage != nullptr &&
           bridge->ui_text_storage != nullptr;
}

// Copies pointers and counts, not elements. A later write into the arrays shows through at once,
// while a changed count stays unseen until the next publication.
void publish_references(ApplicationFrame* bridge) {
    bridge->synchronized_entities = bridge->head.entities.items;
    bridge->synchronized_entity_count = bridge->head.entities.count;
    bridge->synchronized_emitters = bridge->head.emitters.items;
    bridge->synchronized_emitter_count = bridge->head.emitters.count;
    bridge->synchronized_lights = bridge->head.lights.items;
    bridge->synchronized_light_count = bridge->head.lights.count;
}

// Copes with a partly allocated bridge, because deleting null does nothing. Clearing the structure
// makes a second release harmless; the structure's own memory stays with the caller.
void release_blocks(ApplicationFrame* bridge) {
    delete bridge->references;
    delete[] bridge->ui_command_storage;
    delete[] bridge->ui_text_storage;
    std::memset(bridge, 0, sizeof *bridge);
}

}  // namespace

// Two directional lights and one ambient light. The directions are not normalised: the first has a
// length of about 0.93.
const HostLightRecord kApplicationDefaultLights[3] = {
    {{0, 0, 0},
     0,
     {1.0F, 0.94F, 0.86F},
     1.0F,
     {0.35F, -0.82F, -0.28F},
     0,
     kHostLightDirectional,
     3.2F,
     0,
     0},
    {{0, 0, 0},
     0,
     {0.34F, 0.54F, 1.0F},
     1.0F,
     {-0.7F, -0.35F, 0.62F},
     0,
     kHostLightDirectional,
     1.35F,
     0,
     0},
    {{0, 0, 0}, 0, {0.18F, 0.22F, 0.3F}, 1.0F, {0, 0, 0}, 0, kHostLightAmbient, 1.0F, 0, 0},
};

// Gives an empty light list the three defaults. The view stores addresses inside the array passed
// in, so that array must outlive the view's use.
bool application_frame_install_default_lights(BridgeView<const HostLightRecord*>* lights,
                                              const HostLightRecord (&defaults)[3]) {
    if (lights == nullptr || lights->items == nullptr || lights->count < 0 || lights->required < 0)
        return false;
    // Lights already present are kept, but true is returned only for a complete list: 2 stored
    // with 5 required gives false.
    if (lights->count != 0)
        return lights->count == lights->required &&
               static_cast<std::uint32_t>(lights->count) <= lights->capacity;
    // Nothing stored although some were required means lights were lost, which the defaults must
    // not hide.
    if (lights->required != 0) return false;
    // Nothing is written when the three do not fit. The required count then tells how many were
    // needed, and it also makes a repeated call fail at the check above.
    if (lights->capacity < 3) {
        lights->required = 3;
        return false;
    }
    for (int i = 0; i < 3; ++i)
        lights->items[i] = &defaults[i];
    lights->count = 3;
    lights->required = 3;
    return true;
}

// The structure is cleared without being read, so it must be new or already destroyed; blocks it
// still held would be lost. A null callback is accepted, and captures then give an empty frame.
std::int32_t applicationFrameInitialize(ApplicationFrame* bridge,
                                        ApplicationFrameCompositionCallback callback) {
    if (bridge == nullptr) return 0;
    std::memset(bridge, 0, sizeof *bridge);
    bridge->callback = callback;
    bridge->references = new (std::nothrow) BridgeReferenceStorage{};
    bridge->ui_command_storage = new (std::nothrow) BridgeUiCommand[kBridgeUiCommandCapacity]{};
    bridge->ui_text_storage = new (std::nothrow) char[kBridgeUiTextBytes]{};
    // The three allocations are checked together, as release_blocks can undo any subset of them.
    if (!holds_storage(bridge)) {
        release_blocks(bridge);
        return 0;
    }
    point_view(&bridge->head.entities, bridge->references->entities, kBridgeEntityCapacity);
    point_view(&bridge->head.emitters, bridge->references->emitters, kBridgeEmitterCapacity);
    point_view(&bridge->head.lights, bridge->references->lights, kBridgeLightCapacity);
    point_view(&bridge->head.ui_commands, bridge->ui_command_storage, kBridgeUiCommandCapacity);
    point_view(&bridge->head.ui_text, bridge->ui_text_storage, kBridgeUiTextBytes);
    // The cleared value 0 would also pass validation but is fully transparent, so the bridge
    // starts at the same 1 that a capture without a callback sets.
    bridge->head.scene_opacity = 1.0F;
    ++g_live_storage_count;
    std::printf(
        "[render-bridge] fixed-capacity entities=%d emitters=%d lights=%d uiCommands=%d "
        "uiTextBytes=%d nativeAllocationsPerCapture=0\n",
        static_cast<int>(kBridgeEntityCapacity), static_cast<int>(kBridgeEmitterCapacity),
        static_cast<int>(kBridgeLightCapacity), static_cast<int>(kBridgeUiCommandCapacity),
        static_cast<int>(kBridgeUiTextBytes));
    std::fflush(stdout);
    return 1;
}

void applicationFrameDestroy(ApplicationFrame* bridge) {
    if (bridge == nullptr) return;
    // Has to be tested before the release, which clears the pointers. A bridge whose
    // initialisation failed, or one destroyed before, is not counted down again.
    if (holds_storage(bridge) && g_live_storage_count > 0) --g_live_storage_count;
    release_blocks(bridge);
}

// Checks the structure of the views and the opacity range. Overflow is not judged here;
// applicationFrameCapture looks at the overflow flags separately.
bool validSnapshotStorageView(const ApplicationFrame* bridge) {
    if (bridge == nullptr || !holds_storage(bridge)) return false;
    const ApplicationFrameHead& head = bridge->head;
    if (!view_sound<RenderEntity*>(head.entities, bridge->references->entities,
                                   kBridgeEntityCapacity) ||
        !view_sound<HostParticleEmitter*>(head.emitters, bridge->references->emitters,
                                          kBridgeEmitterCapacity) ||
        !view_sound<const HostLightRecord*>(head.lights, bridge->references->lights,
                                            kBridgeLightCapacity) ||
        !view_sound<BridgeUiCommand>(head.ui_commands, bridge->ui_command_storage,
                                     kBridgeUiCommandCapacity) ||
        !view_sound<char>(head.ui_text, bridge->ui_text_storage, kBridgeUiTextBytes))
        return false;
    return std::isfinite(head.scene_opacity) && head.scene_opacity >= 0.0F &&
           head.scene_opacity <= 1.0F;
}

// Each group prints the view's pointer, the bridge's own block, the count and the capacity, so two
// different pointers reveal a redirected view. The blocks may be gone by now, hence the null tests
// before the addresses are taken.
void reportInvalidSnapshotView(const ApplicationFrame* bridge, const char* phase) {
    if (bridge == nullptr) return;
    const ApplicationFrameHead& h = bridge->head;
    const BridgeReferenceStorage* refs = bridge->references;
    const void* entity_storage = refs == nullptr ? nullptr : refs->entities;
    const void* emitter_storage = refs == nullptr ? nullptr : refs->emitters;
    const void* light_storage = refs == nullptr ? nullptr : refs->lights;
    std::fprintf(
        stderr,
        "[render-bridge] invalid snapshot view phase=%s entities=%p/%p:%d/%d "
        "emitters=%p/%p:%d/%d lights=%p/%p:%d/%d uiCommands=%p/%p:%d/%d "
        "uiText=%p/%p:%d/%d sceneOpacity=%f\n",
        phase, static_cast<const void*>(h.entities.items), entity_storage, h.entities.count,
        static_cast<int>(h.entities.capacity), static_cast<const void*>(h.emitters.items),
        emitter_storage, h.emitters.count, static_cast<int>(h.emitters.capacity),
        static_cast<const void*>(h.lights.items), light_storage, h.lights.count,
        static_cast<int>(h.lights.capacity), static_cast<const void*>(h.ui_commands.items),
        static_cast<const void*>(bridge->ui_command_storage), h.ui_commands.count,
        static_cast<int>(h.ui_commands.capacity), static_cast<const void*>(h.ui_text.items),
        static_cast<const void*>(bridge->ui_text_storage), h.ui_text.count,
        static_cast<int>(h.ui_text.capacity), static_cast<double>(h.scene_opacity));
}

// Returns 1 only when the views are sound, the callback returned 0 and no overflow flag is set.
std::int32_t applicationFrameCapture(ApplicationFrame* bridge) {
    if (bridge == nullptr || !holds_storage(bridge)) return 0;
    ++bridge->capture_count;
    ApplicationFrameHead& h = bridge->head;
    // The UI counts go back to those of the last sound capture, so a callback that leaves the UI
    // alone keeps its earlier commands and text, which are still in storage.
    h.ui_commands.count = bridge->saved_ui_command_count;
    h.ui_commands.required = bridge->saved_ui_command_required;
    h.ui_text.count = bridge->saved_ui_text_length;
    h.ui_text.required = bridge->saved_ui_text_required;
    h.ui_generation = bridge->saved_ui_generation;
    // Checked before the callback as well as after it, so the phase in the log tells whether the
    // damage was there already.
    if (!validSnapshotStorageView(bridge)) {
        ++g_capture_failure_count;
        reportInvalidSnapshotView(bridge, "before-product");
        return 0;
    }
    // Cleared for each capture so that a pointer from an earlier frame cannot carry over.
    h.world_ui = nullptr;
    std::int32_t status = 0;
    if (bridge->callback != nullptr) {
        status = bridge->callback(bridge);
        // The callback receives the bridge itself, so the storage is tested again before the views
        // are compared with it.
        if (!holds_storage(bridge)) {
            ++g_capture_failure_count;
            reportInvalidSnapshotView(bridge, "after-composition");
            return 0;
        }
    } else {
        empty_view(&h.entities);
        empty_view(&h.emitters);
        empty_view(&h.lights);
        empty_view(&h.ui_commands);
        empty_view(&h.ui_text);
        h.scene_opacity = 1.0F;
        h.overflow_flags = 0;
    }
    if (!validSnapshotStorageView(bridge)) {
        ++g_capture_failure_count;
        reportInvalidSnapshotView(bridge, "after-composition");
        return 0;
    }
    // Published and saved before the status is examined: a capture that overflowed or returned an
    // error still leaves sound, possibly shortened views behind, and the return value alone
    // reports the failure.
    publish_references(bridge);
    bridge->saved_ui_command_count = h.ui_commands.count;
    bridge->saved_ui_command_required = h.ui_commands.required;
    bridge->saved_ui_text_length = h.ui_text.count;
    bridge->saved_ui_text_required = h.ui_text.required;
    bridge->saved_ui_generation = h.ui_generation;
    // The message shows required against capacity, not the stored count, so 40/32 would mean that
    // 8 items did not fit.
    if (status != 0 || h.overflow_flags != 0) {
        ++g_capture_failure_count;
        std::fprintf(
            stderr,
            "[render-bridge] capture failed result=%d overflow=0x%x entities=%d/%d "
            "emitters=%d/%d lights=%d/%d uiCommands=%d/%d uiText=%d/%d "
            "generation=%llu uiGeneration=%llu\n",
            status, h.overflow_flags, h.entities.required, static_cast<int>(h.entities.capacity),
            h.emitters.required, static_cast<int>(h.emitters.capacity), h.lights.required,
            static_cast<int>(h.lights.capacity), h.ui_commands.required,
            static_cast<int>(h.ui_commands.capacity), h.ui_text.required,
            static_cast<int>(h.ui_text.capacity), static_cast<unsigned long long>(h.generation),
            static_cast<unsigned long long>(h.ui_generation));
        return 0;
    }
    return 1;
}

// Publishes again after the head was changed outside a capture. If the default lights are
// installed into an empty head, for example, the synchronised light count stays 0 until this call
// makes it 3. A null bridge counts as a failure here, whereas applicationFrameCapture returns 0
// without counting it.
std::int32_t applicationFrameSynchronizeViews(ApplicationFrame* bridge) {
    if (bridge == nullptr) {
        ++g_capture_failure_count;
        return 0;
    }
    if (!holds_storage(bridge) || !validSnapshotStorageView(bridge)) {
        ++g_capture_failure_count;
        reportInvalidSnapshotView(bridge, "after-composition");
        return 0;
    }
    publish_references(bridge);
    return 1;
}

// Rises with each successful initialisation and falls when a bridge that holds storage is
// destroyed, so a remainder after shutdown points to a bridge that was not destroyed.
std::uint64_t applicationFrameLiveStorageCount() {
    return g_live_storage_count;
}
// Includes failed synchronisations as well as failed captures.
std::uint64_t applicationFrameCaptureFailureCount() {
    return g_capture_failure_count;
}

}  // namespace drav_native
