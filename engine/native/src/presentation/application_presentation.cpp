/*
 * Pulls one frame at a time from the running application, checks it, and writes it into the host's
 * bridge frame. Initialize allocates fixed arrays once; each capture points the pull heads at them
 * again, lets the application's table entries fill them, and refuses answers that are altered,
 * truncated or of another generation. What passes is turned into world UI, light records, a
 * reconciled scene and letterboxed UI, in that order. The bridge's light list and the world-UI
 * swap come last, after the final step that can fail. The mesh dither and morph captures depend on
 * the frame, materials and resources pulled before them.
 */
#include "presentation/application_presentation.h"

#include "../launch/settings.h"
#include "presentation/presentation_scene.h"
#include "presentation/ui_paint_translation.h"

#include "drav_native/runtime/product_application_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace drav_native {
namespace {

using namespace drav_entry_abi;

// Held as 64 bits so that the room checks below subtract and compare without overflowing, before
// their sums are narrowed to 32 bits.
constexpr std::int64_t kI32Max = 2147483647;
// Both radius limits are inclusive: 1.0 and 1100.0 pass, 0.5 is refused. They apply only when a
// shadow focus is present.
constexpr float kShadowRadiusMinimum = 1.0F;
constexpr float kShadowRadiusMaximum = 1100.0F;
constexpr float kShadowCentreLimit = 1000000.0F;
// Captures whose total wall time is below this many milliseconds are not reported.
constexpr double kAnomalyThresholdMs = 4.0;

// The pull statuses the entries answer.
constexpr std::uint32_t kPullOk = 0;
// Also the host's own verdict for an empty table slot, or for an entry that answered ok but left
// its head altered.
constexpr std::uint32_t kPullMalformed = 1;

// Zeroed by calloc with no constructor run, so T has to be a plain record, and the memory must go
// back through std::free as free_storage does. Null when the allocation fails.
template <typename T>
T* allocate(std::size_t count) {
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

void report(const char* line) {
    std::fputs(line, stderr);
}

// Clears the previous answer and lends the entry the host's array with its capacity. list_intact
// later compares against these same four values, so both calls must be given the same version,
// storage and capacity.
void reset_list(RawArrayPullV1* list, std::uint32_t version, void* items, std::uint32_t capacity) {
    *list = RawArrayPullV1{};
    list->version = version;
    list->size = sizeof(RawArrayPullV1);
    list->records = items;
    list->capacity = capacity;
}

// A list the entry left pointing at the host's storage, with its head as the host wrote it and a
// count inside the storage; anything else is read as a malformed answer.
bool list_intact(const RawArrayPullV1& list, std::uint32_t version, const void* items,
                 std::uint32_t capacity) {
    return list.version == version && list.size == sizeof(RawArrayPullV1) &&
           list.records == items && list.capacity == capacity && list.written <= capacity;
}

// For records without arrays: the head carries only a version and the record's own size, which
// fixed_intact expects to find unchanged after the pull.
template <typename Record>
void reset_fixed(Record* record) {
    *record = Record{};
    record->version = kRecordVersion;
    record->size = sizeof(Record);
}

template <typename Record>
bool fixed_intact(const Record& record) {
    return record.version == kRecordVersion && record.size == sizeof(Record);
}

// The frame lends out four arrays at once, so it has its own reset and its own check. A capacity
// or pointer changed here must change in frame_intact too, or good frames will be read as
// malformed.
void reset_frame(ApplicationPresentation* p) {
    RawFramePullV1& f = p->frame;
    f = RawFramePullV1{};
    f.version = kRecordVersion;
    f.size = sizeof(RawFramePullV1);
    f.meshes = p->mesh_storage;
    f.mesh_capacity = kPullMeshCapacity;
    f.ui_commands = p->ui_command_storage;
    f.ui_command_capacity = kPullUiCommandCapacity;
    f.ui_texts = p->ui_text_storage;
    f.ui_text_capacity = kPullUiTextCapacity;
    f.ui_images = p->ui_image_storage;
    f.ui_image_capacity = kPullUiImageCapacity;
}

// Besides the unchanged pointers and capacities, each written count must fit its array, because
// later loops run up to those counts.
bool frame_intact(const ApplicationPresentation* p) {
    const RawFramePullV1& f = p->frame;
    return fixed_intact(f) && f.meshes == p->mesh_storage && f.mesh_capacity == kPullMeshCapacity &&
           f.meshes_written <= kPullMeshCapacity && f.ui_commands == p->ui_command_storage &&
           f.ui_command_capacity == kPullUiCommandCapacity &&
           f.ui_commands_written <= kPullUiCommandCapacity && f.ui_texts == p->ui_text_storage &&
           f.ui_text_capacity == kPullUiTextCapacity && f.ui_texts_written <= kPullUiTextCapacity &&
           f.ui_images == p->ui_image_storage && f.ui_image_capacity == kPullUiImageCapacity &&
           f.ui_images_written <= kPullUiImageCapacity;
}

// Same scheme for the world UI's panels, commands and texts, whose arrays live inside the one
// world-UI block.
void reset_world_ui(ApplicationWorldUiBlock* w) {
    RawWorldUiPullV1& r = w->pull;
    r = RawWorldUiPullV1{};
    r.version = kRecordVersion;
    r.size = sizeof(RawWorldUiPullV1);
    r.panels = w->panels;
    r.panel_capacity = kWorldUiPanelCapacity;
    r.commands = w->commands;
    r.command_capacity = kWorldUiCommandCapacity;
    r.texts = w->texts;
    r.text_capacity = kMaxWorldUiTexts;
}

// Compares only the lent pointers and capacities; the capture passes the pull's contents to
// worldUiFrameValid before anything is built from them.
bool world_ui_intact(const ApplicationWorldUiBlock* w) {
    const RawWorldUiPullV1& r = w->pull;
    return r.panels == w->panels && r.panel_capacity == kWorldUiPanelCapacity &&
           r.commands == w->commands && r.command_capacity == kWorldUiCommandCapacity &&
           r.texts == w->texts && r.text_capacity == kMaxWorldUiTexts;
}

// Every head as initialize leaves it, before the entries write into them.
void reset_heads(ApplicationPresentation* p) {
    reset_frame(p);
    reset_fixed(&p->camera_clip);
    reset_fixed(&p->camera_projection);
    reset_fixed(&p->camera_up);
    reset_fixed(&p->shadow_focus);
    reset_list(&p->lights, kRecordVersion, p->light_storage, kPullLightCapacity);
    reset_list(&p->materials, kRecordVersion, p->material_storage, kPullMeshCapacity);
    reset_list(&p->resources, kRecordVersion, p->resource_storage, kPullMeshCapacity);
    reset_list(&p->mesh_residency, kMeshResidencyVersion, p->residency_storage, kPullMeshCapacity);
    reset_list(&p->lod_dither, kRecordVersion, p->lod_dither_storage, kPullMeshCapacity);
    reset_list(&p->mesh_morph, kRecordVersion, p->morph_storage, kPullMeshCapacity);
    reset_list(&p->particles, kRecordVersion, p->particle_storage, kPullParticleCapacity);
    reset_list(&p->terrain, kRecordVersion, p->terrain_storage, kPullTerrainCapacity);
    reset_world_ui(p->world_ui);
}

// The host's table of the running application, or null when the pull cannot run.
const RawPresentationTableV1* presentation_table(const ProductApplicationHost* host) {
    // The host is tested before its session, so callers may pass a null host and get null back.
    if (host == nullptr || host->application == nullptr || host->session.entry_table == nullptr)
        return nullptr;
    const RawPresentationTableV1* table = host->session.entry_table->presentation;
    // The table may end just before mesh_residency: the slots ahead of that field are required,
    // while that one and the dither and morph slots are optional and each tested against the
    // header's size before use.
    if (table == nullptr || table->header.version != kRecordVersion ||
        table->header.size < offsetof(RawPresentationTableV1, mesh_residency))
        return nullptr;
    return table;
}

// An empty slot counts as a malformed answer instead of being called; any other status comes back
// just as the entry gave it.
template <typename Record>
std::uint32_t pull(std::uint32_t (*slot)(void*, Record*), void* application, Record* record) {
    return slot == nullptr ? kPullMalformed : slot(application, record);
}

// Only an ok answer is checked against the head the host wrote. A failing status passes through
// unchanged, so the error line shows the entry's own code.
std::uint32_t pull_list(ArrayPullFnV1 slot, void* application, RawArrayPullV1* list,
                        std::uint32_t version, const void* items, std::uint32_t capacity) {
    const std::uint32_t status = pull(slot, application, list);
    if (status == kPullOk && !list_intact(*list, version, items, capacity)) return kPullMalformed;
    return status;
}

// The single-record counterpart of pull_list: ok is downgraded to malformed when the version or
// size was changed.
template <typename Record>
std::uint32_t pull_fixed(std::uint32_t (*slot)(void*, Record*), void* application, Record* record) {
    const std::uint32_t status = pull(slot, application, record);
    if (status == kPullOk && !fixed_intact(*record)) return kPullMalformed;
    return status;
}

// The generation and the mesh count of the synthesized lists.
void synthesize_head(RawArrayPullV1* list, const RawFramePullV1& frame) {
    // Stands in for an entry the table does not offer. Needed equals written, so the list counts
    // as complete, with one record per mesh of the frame.
    list->generation = frame.generation;
    list->written = frame.meshes_written;
    list->needed = frame.meshes_written;
}

// Fills the residency list, from the application when its table has the slot and otherwise with an
// empty entry per mesh, then validates it against the frame and the resources. Both must have been
// pulled already.
bool residency_valid(ApplicationPresentation* p, const RawPresentationTableV1* table,
                     void* application) {
    RawArrayPullV1& list = p->mesh_residency;
    reset_list(&list, kMeshResidencyVersion, p->residency_storage, kPullMeshCapacity);
    // The capture calls this even when the frame pull failed, so the mesh count is bounded again
    // here before it drives a loop over the storage.
    if (p->frame.meshes_written > kPullMeshCapacity) return false;
    // The size is compared before the slot is read, because a shorter table does not hold that
    // field at all.
    if (table->header.size >= kTableWithMeshResidency && table->mesh_residency != nullptr) {
        if (pull_list(table->mesh_residency, application, &list, kMeshResidencyVersion,
                      p->residency_storage, kPullMeshCapacity) != kPullOk)
            return false;
    } else {
        synthesize_head(&list, p->frame);
        for (std::uint32_t i = 0; i < p->frame.meshes_written; ++i)
            p->residency_storage[i] = RawMeshResidencyV2{p->mesh_storage[i].id, {}};
    }
    return list.records == p->residency_storage && list.capacity == kPullMeshCapacity &&
           dravMeshResidencyValid(&list, &p->frame, &p->resources);
}

bool finite_array3(const float (&v)[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// An absent focus only needs the right generation; its centre and radius are ignored. A present
// one needs a camera in the same frame, centre coordinates within a million either way, and a
// radius inside the limits.
bool shadow_focus_valid(const RawShadowFocusPullV1& focus, const RawFramePullV1& frame) {
    if (focus.generation != frame.generation || focus.present > 1) return false;
    if (focus.present == 0) return true;
    if (frame.camera_present != 1) return false;
    for (const float c : focus.center)
        if (!std::isfinite(c) || std::fabs(c) > kShadowCentreLimit) return false;
    return std::isfinite(focus.radius) && focus.radius >= kShadowRadiusMinimum &&
           focus.radius <= kShadowRadiusMaximum;
}

// Written below needed means the application had more records than the array could take. Such a
// list is refused instead of being shown in part.
bool list_matches(const RawArrayPullV1& list, std::uint64_t generation) {
    return list.generation == generation && list.written == list.needed;
}

// For lists that run parallel to the frame's meshes: 12 meshes require exactly 12 records.
bool mesh_list_matches(const RawArrayPullV1& list, const RawFramePullV1& frame) {
    return list_matches(list, frame.generation) && list.written == frame.meshes_written;
}

// Results of one capture's pulls. The integers are entry statuses, where zero is good; the three
// flags are full verdicts covering both the pull and the validation, where true is good.
struct PullStatuses {
    std::uint32_t frame;
    std::uint32_t camera_clip;
    std::uint32_t camera_projection;
    std::uint32_t camera_up;
    std::uint32_t world_ui;
    std::uint32_t shadow_focus;
    std::uint32_t lights;
    std::uint32_t materials;
    std::uint32_t resources;
    std::uint32_t particles;
    std::uint32_t terrain;
    bool residency;
    bool lod_dither;
    bool morph;
};

// The frame check: the verdicts, the statuses, then every head against the frame.
bool frame_acceptable(const ApplicationPresentation* p, const PullStatuses& s,
                      const ApplicationFrame* bridge, bool append) {
    // The frame's generation is the reference for this whole check: every other head must carry
    // the same number, or it describes a different moment of the application.
    const RawFramePullV1& f = p->frame;
    const std::uint64_t g = f.generation;
    // A failed frame pull is caught here although its status is not read below, since the capture
    // makes the residency verdict false when the frame or camera-up status is not ok.
    if (!s.residency || !s.lod_dither || !s.morph) return false;
    if (!dravCameraUpValid(&p->camera_up, &f, g)) return false;
    if (s.camera_clip != kPullOk || s.camera_projection != kPullOk || s.world_ui != kPullOk ||
        s.shadow_focus != kPullOk || s.lights != kPullOk || s.materials != kPullOk ||
        s.resources != kPullOk || s.particles != kPullOk || s.terrain != kPullOk)
        return false;
    // Translating the UI divides by both canvas sides, so neither may be zero.
    if (f.canvas_width == 0 || f.canvas_height == 0) return false;
    if (f.meshes_written != f.meshes_needed || f.ui_commands_written != f.ui_commands_needed ||
        f.ui_texts_written != f.ui_texts_needed || f.ui_images_written != f.ui_images_needed)
        return false;
    // Clip and projection must agree with the frame on whether there is a camera; one without the
    // other is refused.
    if (p->camera_clip.generation != g || p->camera_clip.present != f.camera_present ||
        p->camera_projection.generation != g || p->camera_projection.present != f.camera_present)
        return false;
    if (!shadow_focus_valid(p->shadow_focus, f)) return false;
    if (!list_matches(p->lights, g) || !mesh_list_matches(p->materials, f) ||
        !mesh_list_matches(p->resources, f) || !list_matches(p->particles, g) ||
        !list_matches(p->terrain, g))
        return false;
    // Compares with the view's whole capacity; ui_room later subtracts what an appended frame
    // finds already in use.
    if (bridge->head.ui_commands.capacity < f.ui_commands_written) return false;
    // An appended frame may not bring a camera of its own.
    return !(append && f.camera_present != 0);
}

// Prints every result at once so the failing pull can be picked out. Mind the two senses: lights
// and the other statuses are good at 0, while residency, lodDither and meshMorph are good at 1.
void report_invalid_frame(const PullStatuses& s) {
    std::fprintf(
        stderr,
        "[product-presentation] invalid or over-capacity frame status=%d residency=%d "
        "lodDither=%d meshMorph=%d cameraClip=%d cameraProjection=%d cameraUp=%d "
        "worldUi=%d shadowFocus=%d light=%d material=%d resource=%d particle=%d "
        "terrain=%d\n",
        static_cast<int>(s.frame), s.residency ? 1 : 0, s.lod_dither ? 1 : 0, s.morph ? 1 : 0,
        static_cast<int>(s.camera_clip), static_cast<int>(s.camera_projection),
        static_cast<int>(s.camera_up), static_cast<int>(s.world_ui),
        static_cast<int>(s.shadow_focus), static_cast<int>(s.lights), static_cast<int>(s.materials),
        static_cast<int>(s.resources), static_cast<int>(s.particles), static_cast<int>(s.terrain));
}

// Takes 64-bit input so that an edge beyond the 32-bit range can be clamped before it is narrowed.
// Low must not exceed high, as std::clamp requires.
std::int32_t clamp_to(std::int64_t value, std::int64_t low, std::int64_t high) {
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

// The world-UI frame the front index does not name, built from the pulled panels at scale 1 in
// each panel's pixels, every clip kept inside its panel.
bool build_world_ui(ApplicationPresentation* p) {
    ApplicationWorldUiBlock* w = p->world_ui;
    const RawWorldUiPullV1& pull = w->pull;
    // Building into the frame that is not in front leaves the published one readable, even if this
    // build or a later step of the capture fails.
    HostWorldUiFrame& back = w->frames[w->front == 0 ? 1 : 0];
    back.generation = p->frame.generation;
    back.panel_count = pull.panels_written;
    ApplicationFrameHead& head = back.head;
    head = ApplicationFrameHead{};
    // Count starts at zero and climbs with each translated command, while required states the full
    // pulled number from the start.
    head.ui_commands = {back.commands, kWorldUiCommandCapacity, 0,
                        static_cast<std::int32_t>(pull.commands_written)};
    head.ui_text = {back.text, kWorldUiTextBytes, 0, 0};
    head.ui_generation = p->frame.generation;
    head.generation = p->frame.generation;
    head.scene_opacity = p->frame.scene_opacity;
    // World UI is given texts but no image list.
    const UiPaintLists lists{w->texts, pull.texts_written, nullptr, 0};
    UiFontFamilyCache cache{};
    for (std::uint32_t i = 0; i < pull.panels_written; ++i) {
        const RawWorldUiPanelV1& panel = w->panels[i];
        back.panels[i] = panel;
        const std::int64_t pw = panel.pixel_width;
        const std::int64_t ph = panel.pixel_height;
        // A panel owns one contiguous run of commands: first 4 and count 3 gives commands 4, 5 and
        // 6. The translated command keeps its index, so the copied panel's range is still right
        // for the built frame.
        for (std::uint32_t k = panel.first_command; k < panel.first_command + panel.command_count;
             ++k) {
            BridgeUiCommand& out = back.commands[k];
            if (!translatePaint(&out, lists, w->commands[k], &head, 1.0, 0.0, 0.0,
                                panel.pixel_width, panel.pixel_height, &cache))
                return false;
            // Near edges are clamped into the panel first, then the far edges between the near
            // edge and the panel's size. In a panel 100 wide, a clip at -10 of width 50 becomes 0
            // to 40, and one at 120 of width 30 becomes 100 with width 0.
            const std::int64_t x = clamp_to(out.clip_x, 0, pw);
            const std::int64_t y = clamp_to(out.clip_y, 0, ph);
            // Widened before adding, since position plus size can exceed 32 bits. The right edge
            // also has to come from the unclamped position, or a clip starting left of the panel
            // would grow.
            const std::int64_t right = static_cast<std::int64_t>(out.clip_x) + out.clip_width;
            const std::int64_t bottom = static_cast<std::int64_t>(out.clip_y) + out.clip_height;
            out.clip_x = static_cast<std::int32_t>(x);
            out.clip_y = static_cast<std::int32_t>(y);
            out.clip_width = clamp_to(right, x, pw) - static_cast<std::int32_t>(x);
            out.clip_height = clamp_to(bottom, y, ph) - static_cast<std::int32_t>(y);
            ++head.ui_commands.count;
        }
    }
    return worldUiBatchValid(&back);
}

// Pulled light kinds 1 point, 2 directional, 3 ambient, 4 spot as host kinds.
std::uint32_t host_light_kind(std::uint32_t kind) {
    // Only kinds that light_valid let through arrive here, so the default case stands for ambient
    // alone.
    switch (kind) {
        case kLightPoint:
            return kHostLightPoint;
        case kLightSpot:
            return kHostLightSpot;
        case kLightDirectional:
            return kHostLightDirectional;
        default:
            return kHostLightAmbient;
    }
}

// Fields a kind does not use must still be finite, and its range and cone must hold the values set
// for that kind, so a half-filled light is refused.
bool light_valid(const RawLightV1& l) {
    if (l.id == 0 || l.kind < kLightPoint || l.kind > kLightSpot) return false;
    for (const float c : l.color)
        if (!std::isfinite(c) || c < 0.0F) return false;
    if (!std::isfinite(l.intensity) || l.intensity < 0.0F) return false;
    if (!finite_array3(l.position) || !std::isfinite(l.range) || !finite_array3(l.direction) ||
        !std::isfinite(l.cone))
        return false;
    const bool directional = l.kind == kLightDirectional;
    const bool spot = l.kind == kLightSpot;
    // A zero vector gives no direction to shine in, so it is refused for the two kinds that need
    // one.
    if ((directional || spot) && l.direction[0] == 0.0F && l.direction[1] == 0.0F &&
        l.direction[2] == 0.0F)
        return false;
    if (l.kind == kLightPoint) return l.range > 0.0F && l.cone == 0.0F;
    // The cone is passed on as a cosine, so the open range 0 to 1 means a half-angle between 0 and
    // 90 degrees: 0.5 is 60 degrees.
    if (spot) return l.range > 0.0F && l.cone > 0.0F && l.cone < 1.0F;
    // What remains is directional or ambient. Neither has a range or cone, and the word, which
    // becomes the host priority, must be zero too.
    return l.range == 0.0F && l.cone == 0.0F && l.word == 0;
}

HostLightRecord host_light(const RawLightV1& l) {
    HostLightRecord h{};
    std::memcpy(h.position, l.position, sizeof h.position);
    h.range = l.range;
    std::memcpy(h.color, l.color, sizeof h.color);
    h.color_w = 1.0F;
    std::memcpy(h.direction, l.direction, sizeof h.direction);
    h.outer_cone_cosine = l.cone;
    h.host_kind = host_light_kind(l.kind);
    h.intensity = l.intensity;
    h.priority = l.word;
    // Only the low 32 bits of the id are carried over: 0x100000002 becomes 2.
    h.identity = static_cast<std::uint32_t>(l.id & 0xFFFFFFFFu);
    return h;
}

// Room in the bridge's light view, then every pulled light checked and converted into the
// presentation's host records. The base count comes back for the bridge write.
bool convert_lights(ApplicationPresentation* p, const ApplicationFrame* bridge, bool append,
                    std::int32_t* base, std::int32_t* base_required) {
    // The view holds pointers to records, not records, so the room measured here is pointer slots.
    // Nothing is written to the bridge in this function.
    const BridgeView<const HostLightRecord*>& view = bridge->head.lights;
    *base = append ? view.count : 0;
    *base_required = append ? view.required : 0;
    const std::int64_t pulled = p->lights.written;
    const std::int64_t pulled_required = p->lights.needed;
    // Subtracting the base from the capacity avoids an overflowing sum: capacity 64 with 60 in use
    // leaves 4, so 5 pulled lights are refused. The last test keeps the later 32-bit required
    // total in range.
    if (*base < 0 || *base > *base_required || view.items == nullptr ||
        static_cast<std::int64_t>(view.capacity) < *base ||
        static_cast<std::int64_t>(view.capacity) - *base < pulled ||
        kI32Max - *base_required < pulled_required) {
        report("[product-presentation] combined light frame exceeds host capacity\n");
        return false;
    }
    for (std::uint32_t i = 0; i < p->lights.written; ++i) {
        const RawLightV1& light = p->light_storage[i];
        if (!light_valid(light)) {
            report("[product-presentation] invalid application light\n");
            return false;
        }
        // Compares the full id with the lights before it in this pull. The cost grows with the
        // square of the count, which the light capacity bounds.
        for (std::uint32_t j = 0; j < i; ++j) {
            if (p->light_storage[j].id == light.id) {
                report("[product-presentation] duplicate application light identity\n");
                return false;
            }
        }
        p->host_lights[i] = host_light(light);
    }
    return true;
}

// Where this capture's UI starts in the bridge: the totals already there when appending, zeros
// when the frame is fresh.
struct UiBase {
    std::int32_t count;
    std::int32_t required;
    std::int32_t text;
    std::int32_t text_required;
};

UiPaintLists frame_lists(const ApplicationPresentation* p) {
    return {p->ui_text_storage, p->frame.ui_texts_written, p->ui_image_storage,
            p->frame.ui_images_written};
}

// Checks, before anything is written, that the pulled commands and their measured text fit behind
// what the bridge already holds. On success base tells translate_ui where to start.
bool ui_room(const ApplicationPresentation* p, const ApplicationFrame* bridge, bool append,
             UiBase* base) {
    const ApplicationFrameHead& head = bridge->head;
    *base = append ? UiBase{head.ui_commands.count, head.ui_commands.required, head.ui_text.count,
                            head.ui_text.required}
                   : UiBase{};
    const std::int64_t pulled = p->frame.ui_commands_written;
    const std::int64_t pulled_required = p->frame.ui_commands_needed;
    const std::int64_t capacity = head.ui_commands.capacity;
    // With capacity 100 and 90 commands present, 10 more fit and 11 are refused.
    if ((append && (base->count < 0 || base->count > base->required)) || capacity < base->count ||
        capacity - base->count < pulled || kI32Max - base->required < pulled_required) {
        report("[product-presentation] combined UI frame exceeds host capacity\n");
        return false;
    }
    const auto payload =
        measure_ui_payload(p->ui_command_storage, p->frame.ui_commands_written, frame_lists(p));
    const std::int64_t text_capacity = head.ui_text.capacity;
    // The measurement can itself fail and then holds no value, so it is tested before it is read.
    // A missing text buffer is acceptable only when there is no text to store.
    if (!payload || base->text < 0 || base->text > base->text_required ||
        text_capacity < base->text || text_capacity - base->text < *payload ||
        kI32Max - base->text_required < *payload ||
        (*payload > 0 && head.ui_text.items == nullptr)) {
        report("[product-presentation] combined UI payload exceeds host capacity\n");
        return false;
    }
    return true;
}

// The canvas letterboxed into the framebuffer: the largest uniform scale, centred.
bool translate_ui(ApplicationPresentation* p, ApplicationFrame* bridge, bool append,
                  const UiBase& base, std::uint32_t width, std::uint32_t height) {
    const double fw = width;
    const double fh = height;
    const double cw = p->frame.canvas_width;
    const double ch = p->frame.canvas_height;
    // A 1920 by 1080 canvas in a 2560 by 1600 framebuffer gives the smaller of 1.333 and 1.481.
    // The image is then 2560 by 1440, so x0 is 0 and y0 is 80.
    const double s = std::min(fw / cw, fh / ch);
    const double x0 = (fw - cw * s) * 0.5;
    const double y0 = (fh - ch * s) * 0.5;
    ApplicationFrameHead& head = bridge->head;
    head.ui_commands.count = base.count;
    // The sum cannot overflow here because ui_room has already compared it with the 32-bit
    // maximum.
    head.ui_commands.required =
        base.required + static_cast<std::int32_t>(p->frame.ui_commands_needed);
    // An appended frame leaves the text view alone, since commands already in the bridge may still
    // refer to it.
    if (!append) {
        head.ui_text.count = 0;
        head.ui_text.required = 0;
    }
    const UiPaintLists lists = frame_lists(p);
    UiFontFamilyCache cache{};
    for (std::uint32_t i = 0; i < p->frame.ui_commands_written; ++i) {
        // New commands go directly behind the existing ones: with a base of 90, the first lands at
        // index 90. The count rises only after a command has been translated.
        BridgeUiCommand* out = &head.ui_commands.items[base.count + static_cast<std::int32_t>(i)];
        if (!translatePaint(out, lists, p->ui_command_storage[i], &head, s, x0, y0, width, height,
                            &cache))
            return false;
        ++head.ui_commands.count;
    }
    return true;
}

// Milliseconds between two marks, on the thread's CPU clock when thread is true and on the wall
// clock otherwise. A wall time far above the CPU time means the thread was mostly waiting.
double mark_ms(const PresentationTiming& t, std::uint32_t from, std::uint32_t to, bool thread) {
    RuntimeClockSample duration{};
    runtimeClockDurationBetween(&duration, thread ? t.marks[from].thread : t.marks[from].wall,
                                thread ? t.marks[to].thread : t.marks[to].wall);
    return runtimeClockDurationMilliseconds(duration);
}

void report_anomaly(const ApplicationPresentation* p) {
    const PresentationTiming& t = p->timing;
    // Only a capture that reached its last mark is measured; one with fewer marks would leave gaps
    // with no end.
    if (!t.enabled || t.count != kPresentationTimingMarks) return;
    const std::uint32_t last = kPresentationTimingMarks - 1;
    const double total = mark_ms(t, 0, last, false);
    if (!std::isfinite(total) || total < kAnomalyThresholdMs) return;
    // Gap i runs from mark i to mark i + 1 and is printed by position, so the marks in the capture
    // and the labels below must keep the same order. The capture's 18 marks give the 17 gaps
    // printed, and adding or moving one means changing both places.
    double d[kPresentationTimingMarks - 1];
    for (std::uint32_t i = 0; i < last; ++i)
        d[i] = mark_ms(t, i, i + 1, false);
    std::fprintf(
        stderr,
        "[presentation-bridge-anomaly] schema=presentation-bridge-anomaly-v1 generation=%llu "
        "totalWallMs=%.6f totalThreadCpuMs=%.6f frameMs=%.6f cameraClipMs=%.6f "
        "cameraProjectionMs=%.6f cameraUpMs=%.6f worldUiMs=%.6f shadowFocusMs=%.6f "
        "lightsMs=%.6f materialsMs=%.6f resourcesMs=%.6f particlesMs=%.6f terrainMs=%.6f "
        "worldUiValidationMs=%.6f lightValidationMs=%.6f uiMeasureMs=%.6f "
        "sceneReconcileMs=%.6f uiTranslateMs=%.6f finalizeMs=%.6f meshes=%u emitters=%u "
        "lights=%u uiPaints=%u\n",
        static_cast<unsigned long long>(p->frame.generation), total, mark_ms(t, 0, last, true),
        d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13],
        d[14], d[15], d[16], p->frame.meshes_written, p->particles.written, p->lights.written,
        p->frame.ui_commands_written);
}

// Works after a partly failed allocation too, since free ignores null. The pointers are left
// dangling, so callers clear the whole presentation straight afterwards.
void free_storage(ApplicationPresentation* p) {
    std::free(p->mesh_storage);
    std::free(p->material_storage);
    std::free(p->resource_storage);
    std::free(p->residency_storage);
    std::free(p->lod_dither_storage);
    std::free(p->morph_storage);
    std::free(p->particle_storage);
    std::free(p->terrain_storage);
    std::free(p->light_storage);
    std::free(p->host_lights);
    std::free(p->ui_command_storage);
    std::free(p->ui_text_storage);
    std::free(p->ui_image_storage);
    std::free(p->world_ui);
}

}  // namespace

// Null, empty and exactly "0" mean off. Any other text means on, including "false" and "00".
bool presentation_timing_switch_on(const char* value) {
    return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

// Reads both clocks into the next free mark. When timing is off or the marks are full it does
// nothing, so callers need no test of their own.
void markPresentationTiming(PresentationTiming* timing) {
    if (timing == nullptr || !timing->enabled || timing->count >= kPresentationTimingMarks) return;
    PresentationTimingMark& mark = timing->marks[timing->count];
    runtimeClockReadFromSource(&mark.wall, &timing->source, kClockMonotonic);
    runtimeClockReadFromSource(&mark.thread, &timing->source, kClockThreadCpu);
    ++timing->count;
}

// Returns 1 when ready and 0 on failure, in which case the presentation is left blank and holds
// nothing. Earlier contents are overwritten, not freed, so an initialized presentation must be
// destroyed first.
std::int32_t dravApplicationPresentationInitialize(ApplicationPresentation* p,
                                                   renderer_context* context) {
    if (p == nullptr) return 0;
    *p = ApplicationPresentation{};
    p->mesh_storage = allocate<RawMeshRecordV1>(kPullMeshCapacity);
    p->material_storage = allocate<RawMaterialV1>(kPullMeshCapacity);
    p->resource_storage = allocate<RawResourceV1>(kPullMeshCapacity);
    p->residency_storage = allocate<RawMeshResidencyV2>(kPullMeshCapacity);
    p->lod_dither_storage = allocate<RawMeshLodDitherV1>(kPullMeshCapacity);
    p->morph_storage = allocate<RawMeshMorphV1>(kPullMeshCapacity);
    p->particle_storage = allocate<RawParticleEmitterV1>(kPullParticleCapacity);
    p->terrain_storage = allocate<RawTerrainV1>(kPullTerrainCapacity);
    p->light_storage = allocate<RawLightV1>(kPullLightCapacity);
    p->host_lights = allocate<HostLightRecord>(kPullLightCapacity);
    p->ui_command_storage = allocate<RawUiCommandV1>(kPullUiCommandCapacity);
    p->ui_text_storage = allocate<RawUiTextV1>(kPullUiTextCapacity);
    p->ui_image_storage = allocate<RawUiImageV1>(kPullUiImageCapacity);
    p->world_ui = allocate<ApplicationWorldUiBlock>(1);
    const bool stored = p->mesh_storage != nullptr && p->material_storage != nullptr &&
                        p->resource_storage != nullptr && p->residency_storage != nullptr &&
                        p->lod_dither_storage != nullptr && p->morph_storage != nullptr &&
                        p->particle_storage != nullptr && p->terrain_storage != nullptr &&
                        p->light_storage != nullptr && p->host_lights != nullptr &&
                        p->ui_command_storage != nullptr && p->ui_text_storage != nullptr &&
                        p->ui_image_storage != nullptr && p->world_ui != nullptr;
    // The scene is created last, so the failure path below has only plain storage to release.
    if (stored) p->scene = dravApplicationPresentationSceneCreate();
    if (!stored || p->scene == nullptr) {
        free_storage(p);
        *p = ApplicationPresentation{};
        return 0;
    }
    p->context = context;
    // Gives the heads valid versions and sizes before the first capture; the shadow focus, for
    // one, can be read from now on and says absent.
    reset_heads(p);
    return 1;
}

// Accepts null, a blank presentation and a repeated call, because the final clearing leaves no
// scene and no pointers behind.
void dravApplicationPresentationDestroy(ApplicationPresentation* p) {
    if (p == nullptr) return;
    // The scene goes first because its destruction needs the context, which the clearing at the
    // end wipes.
    if (p->scene != nullptr) dravApplicationPresentationSceneDestroy(p->scene, p->context);
    free_storage(p);
    *p = ApplicationPresentation{};
}

// Fills and validates the dither list against the frame and materials already held, so those must
// be pulled first. Without the table slot, each mesh gets a zero entry under its own id.
bool dravCaptureMeshLodDither(ApplicationPresentation* p, ProductApplicationHost* host) {
    const RawPresentationTableV1* table = presentation_table(host);
    if (p == nullptr || table == nullptr || p->lod_dither_storage == nullptr) return false;
    RawArrayPullV1& list = p->lod_dither;
    reset_list(&list, kRecordVersion, p->lod_dither_storage, kPullMeshCapacity);
    if (p->frame.meshes_written > kPullMeshCapacity) return false;
    if (table->header.size >= kTableWithLodDither && table->mesh_lod_dither != nullptr) {
        if (pull_list(table->mesh_lod_dither, host->application, &list, kRecordVersion,
                      p->lod_dither_storage, kPullMeshCapacity) != kPullOk)
            return false;
    } else {
        synthesize_head(&list, p->frame);
        for (std::uint32_t i = 0; i < p->frame.meshes_written; ++i)
            p->lod_dither_storage[i] = RawMeshLodDitherV1{p->mesh_storage[i].id, 0, 0.0F};
    }
    return list.records == p->lod_dither_storage && list.capacity == kPullMeshCapacity &&
           dravMeshLodDitherValid(&list, &p->frame, &p->materials);
}

// Works like the dither capture but also needs the resources. False means the list must not be
// used.
bool dravCaptureMeshMorph(ApplicationPresentation* p, ProductApplicationHost* host) {
    const RawPresentationTableV1* table = presentation_table(host);
    if (p == nullptr || table == nullptr || p->morph_storage == nullptr) return false;
    RawArrayPullV1& list = p->mesh_morph;
    reset_list(&list, kRecordVersion, p->morph_storage, kPullMeshCapacity);
    if (p->frame.meshes_written > kPullMeshCapacity) return false;
    if (table->header.size >= kTableWithMeshMorph && table->mesh_morph != nullptr) {
        if (pull_list(table->mesh_morph, host->application, &list, kRecordVersion, p->morph_storage,
                      kPullMeshCapacity) != kPullOk)
            return false;
    } else {
        synthesize_head(&list, p->frame);
        for (std::uint32_t i = 0; i < p->frame.meshes_written; ++i)
            p->morph_storage[i] = RawMeshMorphV1{p->mesh_storage[i].id, 0, 0.0F};
    }
    if (list.records != p->morph_storage || list.capacity != kPullMeshCapacity) return false;
    // Without the morph capability the host accepts the list only if every key is zero, so an
    // application cannot ask for morphing the host does not offer.
    if ((host->capability_flags & kCapabilityMeshMorphTargets) == 0) {
        for (std::uint32_t i = 0; i < list.written; ++i)
            if (p->morph_storage[i].key != 0) return false;
    }
    return dravMeshMorphValid(&list, &p->frame, &p->materials, &p->resources);
}

// With append set, the frame is added behind what the bridge already holds; otherwise the lights
// and UI start from zero. A false return can come after the bridge's UI counts were rewritten, so
// it does not mean the bridge is unchanged.
bool dravApplicationPresentationCapture(ApplicationPresentation* p, ProductApplicationHost* host,
                                        ApplicationFrame* bridge, std::uint32_t framebuffer_width,
                                        std::uint32_t framebuffer_height, bool append) {
    // Step 1.
    const RawPresentationTableV1* table = presentation_table(host);
    if (p == nullptr || p->world_ui == nullptr || table == nullptr || bridge == nullptr ||
        framebuffer_width == 0 || framebuffer_height == 0)
        return false;
    void* const app = host->application;
    // Step 2.
    PresentationTiming& timing = p->timing;
    // The clock source belongs to the owner of the presentation and must survive the clearing of
    // the marks.
    const RuntimeClockSource source = timing.source;
    timing = PresentationTiming{};
    timing.source = source;
    timing.enabled = presentation_timing_switch_on(host_settings().c_text(setting_id::perf_log));
    // The entries wrote into these heads during the last capture, so they are rebuilt before any
    // pull.
    reset_heads(p);
    // Step 3.
    PullStatuses s{};
    markPresentationTiming(&timing);
    // A failure here does not stop the remaining pulls. All of them run, so the error line can
    // show every status together.
    s.frame = pull(table->frame, app, &p->frame);
    if (s.frame == kPullOk && !frame_intact(p)) s.frame = kPullMalformed;
    markPresentationTiming(&timing);
    s.camera_clip = pull_fixed(table->camera_clip, app, &p->camera_clip);
    markPresentationTiming(&timing);
    s.camera_projection = pull_fixed(table->camera_projection, app, &p->camera_projection);
    markPresentationTiming(&timing);
    s.camera_up = pull_fixed(table->camera_up, app, &p->camera_up);
    markPresentationTiming(&timing);
    s.world_ui = pull(table->world_ui, app, &p->world_ui->pull);
    if (s.world_ui == kPullOk && !world_ui_intact(p->world_ui)) s.world_ui = kPullMalformed;
    markPresentationTiming(&timing);
    s.shadow_focus = pull_fixed(table->shadow_focus, app, &p->shadow_focus);
    markPresentationTiming(&timing);
    s.lights = pull_list(table->lights, app, &p->lights, kRecordVersion, p->light_storage,
                         kPullLightCapacity);
    markPresentationTiming(&timing);
    s.materials = pull_list(table->materials, app, &p->materials, kRecordVersion,
                            p->material_storage, kPullMeshCapacity);
    markPresentationTiming(&timing);
    s.resources = pull_list(table->resources, app, &p->resources, kRecordVersion,
                            p->resource_storage, kPullMeshCapacity);
    // Steps 4 to 6.
    s.residency = residency_valid(p, table, app) && s.frame == kPullOk && s.camera_up == kPullOk;
    // These two stay below the material and resource pulls, whose lists they are validated
    // against.
    s.lod_dither = dravCaptureMeshLodDither(p, host);
    s.morph = dravCaptureMeshMorph(p, host);
    // Step 7.
    markPresentationTiming(&timing);
    s.particles = pull_list(table->particles, app, &p->particles, kRecordVersion,
                            p->particle_storage, kPullParticleCapacity);
    markPresentationTiming(&timing);
    s.terrain = pull_list(table->terrain, app, &p->terrain, kRecordVersion, p->terrain_storage,
                          kPullTerrainCapacity);
    markPresentationTiming(&timing);
    // Step 8.
    if (!frame_acceptable(p, s, bridge, append)) {
        report_invalid_frame(s);
        return false;
    }
    // Steps 9 and 10.
    if (!worldUiFrameValid(&p->world_ui->pull, p->frame.generation, p->frame.camera_present != 0) ||
        !build_world_ui(p)) {
        report("[product-presentation] invalid world UI supplement\n");
        return false;
    }
    markPresentationTiming(&timing);
    // Step 11.
    std::int32_t light_base = 0;
    // Kept apart from the count because required may be higher than what was actually stored.
    std::int32_t light_base_required = 0;
    if (!convert_lights(p, bridge, append, &light_base, &light_base_required)) return false;
    markPresentationTiming(&timing);
    // Step 12.
    UiBase ui_base{};
    if (!ui_room(p, bridge, append, &ui_base)) return false;
    markPresentationTiming(&timing);
    // Step 13.
    if (!dravApplicationPresentationSceneReconcile(
            p->scene, p->context, host, &p->frame, &p->camera_clip, &p->camera_projection,
            &p->camera_up, &p->materials, &p->resources, &p->mesh_residency, &p->lod_dither,
            &p->mesh_morph, &p->particles, &p->terrain, bridge, append)) {
        report("[product-presentation] scene reconciliation failed\n");
        return false;
    }
    markPresentationTiming(&timing);
    // Step 14.
    if (!translate_ui(p, bridge, append, ui_base, framebuffer_width, framebuffer_height))
        return false;
    markPresentationTiming(&timing);
    // Step 15.
    BridgeView<const HostLightRecord*>& lights = bridge->head.lights;
    // No step from here on can fail. The bridge receives pointers into host_lights, which must
    // therefore outlive its use of them; the next capture's conversion writes over those records.
    lights.count = light_base;
    lights.required = light_base_required + static_cast<std::int32_t>(p->lights.needed);
    for (std::uint32_t i = 0; i < p->lights.written; ++i)
        lights.items[lights.count++] = &p->host_lights[i];
    // Step 16.
    ApplicationWorldUiBlock* w = p->world_ui;
    // The flip publishes the frame just built. If front was 0, frame 1 was built and becomes
    // front, and the next capture builds into frame 0 while the bridge still reads frame 1.
    w->front = w->front == 0 ? 1 : 0;
    bridge->head.world_ui = &w->frames[w->front];
    // Step 17.
    if (!append) {
        // Only a fresh frame sets the bridge's generation and opacity; an appended one leaves
        // those of the frame beneath it.
        bridge->head.ui_generation = p->frame.generation;
        bridge->head.generation = p->frame.generation;
        bridge->head.scene_opacity = p->frame.scene_opacity;
    } else if (p->frame.ui_commands_written > 0) {
        // Appended commands change the UI, so its generation moves on; an append without commands
        // leaves it as it was.
        bridge->head.ui_generation = p->frame.generation;
    }
    // Step 18.
    markPresentationTiming(&timing);
    report_anomaly(p);
    return true;
}

// Points into the presentation, so the next capture resets and refills what the caller sees. Its
// values are checked only as part of a capture, so use them after one that returned true.
const RawShadowFocusPullV1* application_presentation_shadow_focus(
    const ApplicationPresentation* p) {
    return p == nullptr ? nullptr : &p->shadow_focus;
}

}  // namespace drav_native
