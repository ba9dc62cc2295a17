/*
 * Converts between the host interface's value types and the binary records that cross the entry
 * boundary. Encoders copy fields into a record; decoders check ranges, flags and lengths first,
 * then let the value type's own rules decide, and return nothing or an error if either refuses.
 * Both input snapshot versions share one decoder for held input, and the newer one adds its edges
 * afterwards. The file grant is the exception to plain copying, as it hands over ownership of a
 * host context.
 */
#include "drav_entry_abi/host_records.h"

#include "drav_core/utf8.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace drav_entry_abi {

using namespace drav_host_api;

// The record points at the request's text instead of copying it, so that text has to outlive each
// use of the record. The text need not end in a zero byte; the length goes with it.
RawTextMeasurementRequestV1 encode_text_measurement_request(
    const TextMeasurementRequest& request) noexcept {
    RawTextMeasurementRequestV1 record{};
    record.text = request.text.data();
    record.text_length = static_cast<std::uint32_t>(request.text.size());
    record.font_size = request.font_size;
    record.line_height = request.line_height;
    record.weight = request.weight;
    record.style = request.style;
    record.maximum_width = request.maximum_width;
    record.maximum_lines = request.maximum_lines;
    record.letter_spacing = request.letter_spacing;
    return record;
}

// The values are matched by position, so their order has to follow the members of TextMeasurement.
TextMeasurement decode_text_measurement_result(const RawTextMeasurementResultV1& record) noexcept {
    return {record.width, record.height, record.line_count, record.first_baseline};
}

// Filled by position too: reordering the record's fields would silently swap values of compatible
// types.
RawGameplayRecordingRequestV1 encode_gameplay_recording_request(
    GameplayRecordingRequest request) noexcept {
    return {request.option_24(), request.frame_rate(), request.option_32(), request.option_40(),
            request.value()};
}

namespace {

// Flags have to be exactly 0 or 1. The decoders compare with 1 later, so without this test a 2
// would pass as false.
bool is_flag(std::uint32_t value) {
    return value <= 1;
}

// Checks one controller record and builds its value; none when it breaks a rule.
std::optional<ControllerInputSnapshot> decode_controller(const RawControllerSnapshotV1& raw) {
    // The limit of 15 also keeps the later shift by the slot number within 32 bits and the
    // narrowing to 8 bits lossless.
    if (raw.joystick_slot > 15 || !is_flag(raw.standard_mapping) ||
        !is_flag(raw.gamepad_state_present) || raw.reserved != 0)
        return std::nullopt;
    // The lengths have to be checked before the views are built, or a view could run past its
    // field.
    if (raw.name_length > sizeof raw.name || raw.guid_length > sizeof raw.guid) return std::nullopt;
    const std::string_view name_bytes(raw.name, raw.name_length);
    const std::string_view guid_bytes(raw.guid, raw.guid_length);
    if (!drav_core::utf8::is_valid(name_bytes) || !drav_core::utf8::is_valid(guid_bytes))
        return std::nullopt;
    const auto name = ControllerName::try_new(name_bytes);
    const auto guid = ControllerGuid::try_new(guid_bytes);
    if (!name || !guid) return std::nullopt;
    std::optional<StandardGamepadState> gamepad;
    // A gamepad state needs the standard mapping. The reverse is allowed: a mapped controller
    // without a state gets an empty one, and its raw axes and buttons are ignored.
    if (raw.gamepad_state_present == 1) {
        if (raw.standard_mapping != 1) return std::nullopt;
        std::array<float, kGamepadAxisCount> axes{};
        // Copies the size of the raw field, so that field must not be larger than the axes array.
        std::memcpy(axes.data(), raw.axes, sizeof raw.axes);
        const auto state = StandardGamepadState::try_new(axes, raw.buttons);
        if (!state) return std::nullopt;
        gamepad = *state;
    }
    return ControllerInputSnapshot(gamepad, raw.standard_mapping == 1,
                                   static_cast<std::uint8_t>(raw.joystick_slot), *name, *guid);
}

}  // namespace

namespace {

// Declared ahead because both public overloads call it. It does not look at version or size, which
// differ between the two and are checked by each overload.
std::expected<PhysicalInputSnapshot, HostInputError> decode_held_input(
    const RawInputSnapshotV1& record) noexcept;

}  // namespace

std::expected<PhysicalInputSnapshot, HostInputError> decode_input_snapshot(
    const RawInputSnapshotV1& record) noexcept {
    if (record.version != kRecordVersion || record.size != sizeof(RawInputSnapshotV1))
        return std::unexpected(HostInputError::invalid_snapshot());
    return decode_held_input(record);
}

// Decodes the held part with the shared decoder, then adds the edges in record order. One bad edge
// refuses the whole snapshot, held input included.
std::expected<PhysicalInputSnapshot, HostInputError> decode_input_snapshot(
    const RawInputSnapshotV2& record) noexcept {
    const auto invalid = std::unexpected(HostInputError::invalid_snapshot());
    // The held part's header speaks for the whole record here, so its size must be that of the V2
    // record. The edge count has to pass before the loop uses it as an index limit.
    if (record.held.version != kInputSnapshotWithEdgesVersion ||
        record.held.size != sizeof(RawInputSnapshotV2) || record.edges.count > kMaxInputEdges)
        return invalid;
    auto snapshot = decode_held_input(record.held);
    if (!snapshot) return snapshot;
    std::array<drav_host_api::InputEdge, kMaxInputEdges> edges{};
    for (std::uint32_t i = 0; i < record.edges.count; ++i) {
        const RawInputEdgeV1& raw = record.edges.edges[i];
        // The range tests come before the casts, so no enum value outside the known devices and
        // kinds is formed.
        if (raw.device > kInputDeviceGamepad || raw.kind > kInputEdgeRepeat) return invalid;
        edges[i] =
            drav_host_api::InputEdge{static_cast<drav_host_api::InputDevice>(raw.device),
                                     static_cast<drav_host_api::InputEdgeKind>(raw.kind), raw.code};
    }
    // Only the filled front of the array is passed on, and the snapshot's own rules can still
    // refuse it.
    if (!snapshot->set_edges({edges.data(), record.edges.count})) return invalid;
    return snapshot;
}

namespace {

// Checks and builds the parts in turn, then joins them in one snapshot whose own rules have the
// last word. The first broken rule refuses everything, so a caller never gets partial input.
std::expected<PhysicalInputSnapshot, HostInputError> decode_held_input(
    const RawInputSnapshotV1& record) noexcept {
    const auto invalid = std::unexpected(HostInputError::invalid_snapshot());
    if (!is_flag(record.focused) || !is_flag(record.pointer_position_valid) ||
        !is_flag(record.primary_held) || !is_flag(record.primary_pressed) ||
        !is_flag(record.primary_released))
        return invalid;
    // Both sizes are zero, meaning no surface, or neither is: 0 by 0 passes, 1280 by 0 does not.
    if ((record.surface_width == 0) != (record.surface_height == 0)) return invalid;
    // The count limits the loop below, which indexes both the record's array and the local one.
    if (record.controller_count > kMaxControllers) return invalid;

    std::array<ControllerInputSnapshot, kMaxControllers> controllers;
    std::uint32_t slots_seen = 0;
    for (std::uint32_t i = 0; i < record.controller_count; ++i) {
        const auto controller = decode_controller(record.controllers[i]);
        if (!controller) return invalid;
        // One bit for each joystick slot finds duplicates. Slots 0 and 3 give the mask 0b1001, and
        // a second controller in slot 3 then hits a set bit and refuses the snapshot.
        const std::uint32_t bit = 1u << controller->joystick_slot;
        if ((slots_seen & bit) != 0) return invalid;
        slots_seen |= bit;
        controllers[i] = *controller;
    }

    if (!std::isfinite(record.scroll_x) || !std::isfinite(record.scroll_y)) return invalid;
    // Has to precede the copy, as the local buffer holds no more than this many code points.
    // Whether each value is acceptable is left to TextInputSnapshot.
    if (record.text_count > kMaxTextCodepoints) return invalid;
    std::array<char32_t, kMaxTextCodepoints> codepoints{};
    for (std::uint32_t i = 0; i < record.text_count; ++i)
        codepoints[i] = static_cast<char32_t>(record.text_codepoints[i]);
    const auto text = TextInputSnapshot::try_new({codepoints.data(), record.text_count});
    if (!text) return invalid;

    // When the flag is 0 the raw coordinates are ignored, whatever they hold.
    std::optional<PointerPosition> position;
    if (record.pointer_position_valid == 1)
        position = PointerPosition{record.pointer_x, record.pointer_y};
    const auto pointer = PointerInputSnapshot::try_new(
        position, record.primary_held == 1, record.primary_pressed == 1,
        record.primary_released == 1, record.scroll_x, record.scroll_y);
    if (!pointer) return invalid;

    // Testing the width alone is enough, because the earlier check made sure that both sizes are
    // zero or neither is.
    std::optional<SurfaceSize> surface;
    if (record.surface_width != 0)
        surface = SurfaceSize{record.surface_width, record.surface_height};

    HeldKeys keys{};
    // The length is that of the record's field, so HeldKeys must be at least as large; change the
    // two together.
    std::memcpy(keys.data(), record.held_keys, sizeof record.held_keys);

    // The controller span covers only the decoded entries, not the default ones behind them.
    const auto snapshot = PhysicalInputSnapshot::try_new_with_interaction(
        record.focused == 1, keys, surface, *pointer, *text,
        {controllers.data(), record.controller_count});
    if (!snapshot) return invalid;
    return *snapshot;
}

}  // namespace

// Copies everything first and then judges the finished snapshot, so the rules stay in is_valid
// alone. Each copy takes its length from the raw field, which the matching array has to be able to
// hold.
std::optional<PresentationSurfaceSnapshot> decode_presentation_surface(
    const RawPresentationSurfaceV1& record) noexcept {
    PresentationSurfaceSnapshot snapshot;
    std::memcpy(snapshot.view_matrix.data(), record.view_matrix, sizeof record.view_matrix);
    std::memcpy(snapshot.projection_matrix.data(), record.projection_matrix,
                sizeof record.projection_matrix);
    snapshot.drawable_width = record.drawable_width;
    snapshot.drawable_height = record.drawable_height;
    std::memcpy(snapshot.camera_position.data(), record.camera_position,
                sizeof record.camera_position);
    std::memcpy(snapshot.camera_forward.data(), record.camera_forward,
                sizeof record.camera_forward);
    snapshot.camera_yaw_degrees = record.camera_yaw_degrees;
    if (!snapshot.is_valid()) return std::nullopt;
    return snapshot;
}

// The drawable size comes before the window size in the initializer; swapping the pairs would
// still compile.
std::optional<DisplayMetrics> decode_display_metrics(const RawDisplayMetricsV1& record) noexcept {
    const DisplayMetrics metrics{record.drawable_width, record.drawable_height, record.window_width,
                                 record.window_height};
    if (!metrics.is_valid()) return std::nullopt;
    return metrics;
}

std::optional<SceneMetrics> decode_scene_metrics(const RawSceneMetricsV1& record) noexcept {
    const SceneMetrics metrics{record.scene_width, record.scene_height};
    if (!metrics.is_valid()) return std::nullopt;
    return metrics;
}

std::optional<LocalLightingTelemetry> decode_local_lighting_telemetry(
    const RawLocalLightingTelemetryV1& record) noexcept {
    // Checked on the raw values, since after the comparisons below a bad flag could no longer be
    // told from false.
    if (!is_flag(record.valid) || !is_flag(record.submitted)) return std::nullopt;
    // Filled by position, so a field added to the telemetry type has to be added here at the same
    // place.
    const LocalLightingTelemetry telemetry{
        record.source_lights,      record.selected_lights,    record.source_budget,
        record.lights_per_cluster, record.populated_clusters, record.references,
        record.overflow,           record.uniform_bytes,      record.cell_size,
        record.valid == 1,         record.submitted == 1};
    if (!telemetry.is_valid()) return std::nullopt;
    return telemetry;
}

// Accepts qualities 0 to 4 and tiers 0 to 3, which keeps the enum cast and the narrowing in range.
// The fallback reasons are passed on unchecked.
std::optional<GraphicsSettings> decode_graphics_settings(
    const RawGraphicsSettingsV1& record) noexcept {
    if (record.requested_quality > 4 || record.active_tier > 3 ||
        !is_flag(record.environment_locked))
        return std::nullopt;
    return GraphicsSettings{
        record.fallback_reasons, static_cast<GraphicsQuality>(record.requested_quality),
        static_cast<std::uint8_t>(record.active_tier), record.environment_locked == 1};
}

namespace {

// The text before the field's first zero byte, when there is one and the text is UTF-8.
template <std::size_t N>
std::optional<std::string_view> terminated_text(const char (&field)[N]) {
    // The search stops at the end of the field, so a field without a zero byte is refused instead
    // of read past. An empty text is accepted. The returned view points into the record and has to
    // be copied before the record goes away.
    const void* zero = std::memchr(field, 0, N);
    if (zero == nullptr) return std::nullopt;
    const std::string_view text(field, static_cast<const char*>(zero) - field);
    if (!drav_core::utf8::is_valid(text)) return std::nullopt;
    return text;
}

}  // namespace

// Checks all flags, numbers and texts before it fills the snapshot, then copies the texts so that
// the result does not depend on the record.
std::optional<GameplayRecordingSnapshot> decode_gameplay_recording(
    const RawGameplayRecordingV1& record) {
    // States 0 to 5 are accepted, which is what makes the later cast to the enum acceptable.
    if (!is_flag(record.recording_active) || record.state > 5) return std::nullopt;
    // Zero of either sign passes; NaN fails the comparison.
    if (!std::isfinite(record.duration_seconds) || !(record.duration_seconds >= 0.0))
        return std::nullopt;
    const auto latest_clip = terminated_text(record.latest_clip);
    const auto status_detail = terminated_text(record.status_detail);
    const auto third_text = terminated_text(record.third_text);
    if (!latest_clip || !status_detail || !third_text) return std::nullopt;
    GameplayRecordingSnapshot snapshot;
    snapshot.latest_clip.assign(*latest_clip);
    snapshot.status_detail.assign(*status_detail);
    snapshot.third_text.assign(*third_text);
    snapshot.duration_seconds = record.duration_seconds;
    // The three passed_through fields are copied byte for byte with no check of their contents.
    std::memcpy(snapshot.passed_through_a.data(), record.passed_through_a,
                sizeof record.passed_through_a);
    std::memcpy(snapshot.passed_through_b.data(), record.passed_through_b,
                sizeof record.passed_through_b);
    std::memcpy(snapshot.passed_through_c.data(), record.passed_through_c,
                sizeof record.passed_through_c);
    snapshot.state = static_cast<GameplayRecordingState>(record.state);
    snapshot.recording_active = record.recording_active == 1;
    return snapshot;
}

// Takes over the host's grant. On every refusal the context is destroyed here when the record
// makes that possible; on success the pair of context and destroy function passes to the reader.
// The caller must therefore not destroy the context itself in either case.
std::expected<std::optional<ResourceReadGrant>, HostResourceError> adopt_file_read_grant(
    std::int32_t status, const RawFileReadGrantV1& record) {
    // Needs both parts, and is worked out before the status is examined because a failing host may
    // still have filled in a context.
    const bool can_destroy = record.context != nullptr && record.destroy != nullptr;
    // Status 1 becomes an empty optional, which is a normal result and not an error. Any other
    // non-zero status, say -2, comes back inside the error.
    if (status != 0) {
        if (can_destroy) record.destroy(record.context);
        if (status == 1) return std::optional<ResourceReadGrant>();
        return std::unexpected(HostResourceError::host_rejected(status));
    }
    const bool whole = record.version == kRecordVersion &&
                       record.size == sizeof(RawFileReadGrantV1) && record.context != nullptr &&
                       record.read != nullptr && record.destroy != nullptr;
    // A zero status with an incomplete record still has to release what it can: a grant with a
    // context and destroy function but a null read is destroyed, then reported as an invalid
    // response.
    if (!whole) {
        if (can_destroy) record.destroy(record.context);
        return std::unexpected(HostResourceError::invalid_host_response());
    }
    // The function types must be identical, so the host's pointers can be stored and called
    // without a cast.
    static_assert(std::is_same_v<NativeReader::ReadFn, HostGrantReadFnV1>);
    static_assert(std::is_same_v<NativeReader::DestroyFn, HostGrantDestroyFnV1>);
    // Do not call destroy on this path, as the reader now holds the context and a second release
    // would follow.
    return std::optional<ResourceReadGrant>(ResourceReadGrant::adopt(std::make_unique<NativeReader>(
        record.version, record.size, record.context, record.read, record.destroy)));
}

}  // namespace drav_entry_abi
