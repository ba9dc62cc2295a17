// RawProductHost's operations: each looks at its group's function in the copied table, answers
// its unavailable result without one, and otherwise calls it with the group's context.

#include "drav_entry_abi/raw_product_host.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_entry_abi/host_records.h"
#include "drav_entry_abi/residency/native_host.h"

#include <array>
#include <cstring>
#include <limits>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

// Limit tested before a text length is narrowed for a host function that takes 32 bits. Without it
// only the low 32 bits would arrive, so a text of 4294967297 bytes would be announced as 1 byte
// long.
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The two-call read of content and resources. `call(buffer, capacity, out_length)` asks the
// host; the first call only asks for the size.
template <class Error, class Call>
std::expected<bool, Error> two_call_read(drav_core::BoundedVec<std::uint8_t>& out, Call call) {
    // Starts at zero, so a host that answers success without writing a size yields an empty result
    // instead of an indeterminate one.
    std::uint64_t size = 0;
    std::int32_t status = call(nullptr, 0, &size);
    // Absence is an ordinary answer, not an error. Both callers clear the buffer before coming
    // here, so it is empty on this return.
    if (status == 1) return false;
    if (status != 0) return std::unexpected(Error::host_rejected(status));
    // The caller's capacity is the limit, and it is tested before the second call. With a capacity
    // of 4096 and a size of 5000 the result is capacity_exceeded(4096, 5000) and the host is not
    // asked again.
    if (size > out.capacity())
        return std::unexpected(Error::capacity_exceeded(out.capacity(), size));
    (void)out.try_resize(size);  // within the capacity, checked above
    // Kept apart from size, which stays the capacity offered in the second call and the bound its
    // answer is measured against.
    std::uint64_t length = 0;
    status = call(out.data(), size, &length);
    if (status != 0) {
        // Status 1 here means the content vanished between the calls: not the same as absent.
        out.clear();
        return std::unexpected(Error::host_rejected(status));
    }
    // The content may shrink between the calls: a size of 100 followed by a length of 80 is
    // trimmed to 80. A length of 120 is refused, because only 100 bytes were offered and the rest
    // cannot be in the buffer.
    if (length > size) {
        out.clear();
        return std::unexpected(Error::invalid_host_response());
    }
    (void)out.try_resize(length);
    // Present but empty content also ends here. A size of 0 still leads to the second call, so
    // true with an empty buffer differs from false.
    return true;
}

}  // namespace

// The copy is shallow: the function and context pointers still refer to the host, which has to
// keep them valid for as long as operations are called.
RawProductHost::RawProductHost(const HostServicesTableV1& table) noexcept : table_(table) {}
RawProductHost::RawProductHost(RawProductHost&&) noexcept = default;
// Defaulted in this file, where native_host.h is included, since destroying the residency host
// held by residency_ needs its complete type.
RawProductHost::~RawProductHost() = default;

// Accepts a residency host with its model bindings once, and only before initialization has begun.
// The arguments are taken by value, so after a refusal the caller does not get the residency host
// back: it is destroyed with the parameter.
bool RawProductHost::install_residency(std::unique_ptr<residency::NativeResidencyHost> residency,
                                       std::vector<ModelUriBinding> model_bindings) noexcept {
    // Both flags are needed: initializing_ closes the door while initialization is still running,
    // initialized_ after it.
    if (residency == nullptr || initialized_ || initializing_ || residency_ != nullptr)
        return false;
    // Both members are set after every check has passed, so a refused call changes neither of
    // them.
    residency_ = std::move(residency);
    model_bindings_ = std::move(model_bindings);
    return true;
}

// Accepts a grant set under the same rule, once and before initialization. From then on
// grant_resource answers from this set and no longer asks the table's group.
bool RawProductHost::install_resource_grants(ResourceGrantSet grants) noexcept {
    // The test is for an installed set, not for a filled one: a set without grants also blocks a
    // second install and also replaces the host's group.
    if (initialized_ || initializing_ || grants_.has_value()) return false;
    grants_.emplace(std::move(grants));
    return true;
}

// Answers 0 when the host has no clock, which a caller cannot tell from a clock that reads 0.
std::uint64_t RawProductHost::monotonic_nanoseconds() noexcept {
    const auto& clock = table_.clock;
    return clock.read_monotonic_nanoseconds == nullptr
               ? 0
               : clock.read_monotonic_nanoseconds(clock.context);
}

std::expected<std::uint64_t, HostTimeError> RawProductHost::unix_seconds() noexcept {
    const auto& group = table_.wall_clock;
    if (group.read_unix_seconds == nullptr) return std::unexpected(HostTimeError::unavailable());
    std::uint64_t seconds = 0;
    const std::int32_t status = group.read_unix_seconds(group.context, &seconds);
    if (status == 0) return seconds;
    // Status 1 gives the same error as a missing function, so callers handle "no wall clock" in
    // one place. Other codes travel inside host_rejected.
    if (status == 1) return std::unexpected(HostTimeError::unavailable());
    return std::unexpected(HostTimeError::host_rejected(status));
}

// True means found, with the bytes in the buffer, and false means absent. A host without the
// function counts as having no content, so callers need no separate case for it.
std::expected<bool, HostContentError> RawProductHost::read_content(
    std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept {
    // Cleared before any return, so that bytes of an earlier read cannot be taken for this one's
    // result.
    out.clear();
    const auto& group = table_.content;
    if (group.read_content == nullptr) return false;
    return two_call_read<HostContentError>(
        out, [&](std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t* length) {
            // The number and the context are the same in both calls; two_call_read varies only the
            // buffer, its capacity and the length.
            return group.read_content(group.context, number, buffer, capacity, length);
        });
}

std::expected<std::optional<ResourceReadGrant>, HostResourceError> RawProductHost::grant_resource(
    HostResourceId kind, std::optional<HostResourceLocator> locator) noexcept {
    // An installed set has the last word. Its refusals and errors are returned as they are, with
    // no second try at the host's group.
    if (grants_) return grants_->grant_resource(kind, locator);
    const auto& group = table_.resource_grants;
    // The function pointer is handed over untested, so grant_from_host also receives it when it is
    // null.
    return residency::grant_from_host(group.context, group.grant_resource, kind, locator);
}

// Works like read_content, with a resource kind and an optional locator in place of the number.
std::expected<bool, HostResourceError> RawProductHost::read_resource(
    HostResourceId kind, std::optional<HostResourceLocator> locator,
    drav_core::BoundedVec<std::uint8_t>& out) noexcept {
    out.clear();
    const auto& group = table_.logical_resources;
    if (group.read_resource == nullptr) return false;
    const std::string_view text = locator ? locator->as_str() : std::string_view();
    // Has to come before the cast in the call below, and refuses the locator before the host is
    // asked.
    if (text.size() > kMaxU32) return std::unexpected(HostResourceError::invalid_host_response());
    return two_call_read<HostResourceError>(
        out, [&](std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t* length) {
            // A missing locator is sent as null with length 0. A present one is sent as pointer
            // and length, so the host must go by the length and not look for a terminator.
            return group.read_resource(group.context, kind.value, locator ? text.data() : nullptr,
                                       static_cast<std::uint32_t>(text.size()), buffer, capacity,
                                       length);
        });
}

// Passes one record on to the host. A missing function and a text too long for 32 bits give the
// same error, unavailable, while a code from the host is kept in host_rejected.
std::expected<void, HostLogError> RawProductHost::write_log(const HostLogRecord& record) noexcept {
    const auto& group = table_.log;
    if (group.write_log == nullptr) return std::unexpected(HostLogError::unavailable());
    const std::string_view category = record.category.as_str();
    const std::string_view message = record.message.as_str();
    // One text that is too long refuses the whole record; nothing is sent cut short.
    if (category.size() > kMaxU32 || message.size() > kMaxU32)
        return std::unexpected(HostLogError::unavailable());
    // The host gets pointers to text it does not own and has to copy whatever it keeps beyond this
    // call.
    const std::int32_t status = group.write_log(
        group.context, record.level, category.data(), static_cast<std::uint32_t>(category.size()),
        message.data(), static_cast<std::uint32_t>(message.size()));
    if (status != 0) return std::unexpected(HostLogError::host_rejected(status));
    return {};
}

// Gives a snapshot, an empty optional when there is no function or the host has no input to
// report, or an error. The larger record with edges is tried first, and the plain one is used once
// the host has refused the larger with status 2.
std::expected<std::optional<PhysicalInputSnapshot>, HostInputError>
RawProductHost::read_input() noexcept {
    const auto& group = table_.input;
    if (group.read_input == nullptr) return std::optional<PhysicalInputSnapshot>();
    if (!input_edges_refused_) {
        // Asked with its edges first; a host that refuses the larger record is asked for the held
        // state only, from then on.
        RawInputSnapshotV2 with_edges{};
        // The host receives a pointer typed as the held part alone, so this version and size are
        // the only sign that room for the edges follows. They must be set before the call.
        with_edges.held.version = kInputSnapshotWithEdgesVersion;
        with_edges.held.size = sizeof with_edges;
        const std::int32_t status = group.read_input(group.context, &with_edges.held);
        // Having nothing to report is no refusal of the record, so the next call asks with edges
        // again.
        if (status == 1) return std::optional<PhysicalInputSnapshot>();
        // The version left in the header picks the decoder. Only kRecordVersion leads to the held
        // state alone; any other value goes to the decoder for the record with edges.
        if (status == 0) {
            // A host that wrote the held record alone answered with its own header.
            auto snapshot = with_edges.held.version == kRecordVersion
                                ? decode_input_snapshot(with_edges.held)
                                : decode_input_snapshot(with_edges);
            if (!snapshot) return std::unexpected(snapshot.error());
            return std::optional<PhysicalInputSnapshot>(*snapshot);
        }
        // Only status 2 goes on to the smaller record. Other failures return without setting the
        // flag, so a passing error does not cost later calls their edges.
        if (status != 2) return std::unexpected(HostInputError::host_rejected(status));
        // Execution falls through to the plain request, so the caller gets a snapshot from the
        // same call in which the refusal was learned.
        input_edges_refused_ = true;
    }
    // A fresh record, so nothing the host may have written during the refused call reaches the
    // decoder.
    RawInputSnapshotV1 record{};
    record.version = kRecordVersion;
    record.size = sizeof record;
    const std::int32_t status = group.read_input(group.context, &record);
    if (status == 1) return std::optional<PhysicalInputSnapshot>();
    // Status 2 has no special meaning for this record and is an error like other nonzero codes.
    if (status != 0) return std::unexpected(HostInputError::host_rejected(status));
    auto snapshot = decode_input_snapshot(record);
    if (!snapshot) return std::unexpected(snapshot.error());
    return std::optional<PhysicalInputSnapshot>(*snapshot);
}

// Follows the same two steps as two_call_read but does not use it, because here status 1 on the
// second call is a normal result and not a rejection.
std::expected<PreferenceRead, HostPreferenceError> RawProductHost::read_preference(
    const PreferenceKey& key, drav_core::BoundedVec<std::uint8_t>& out) noexcept {
    out.clear();
    const auto& group = table_.preferences;
    // Kept apart from Missing: Unavailable says there is no store to ask, Missing that the store
    // has no such key.
    if (group.read_preference == nullptr) return PreferenceRead::Unavailable;
    const std::string_view text = key.as_str();
    if (text.size() > kMaxU32) return std::unexpected(HostPreferenceError::invalid_host_response());
    const auto key_length = static_cast<std::uint32_t>(text.size());
    std::uint64_t size = 0;
    std::int32_t status =
        group.read_preference(group.context, text.data(), key_length, nullptr, 0, &size);
    if (status == 1) return PreferenceRead::Missing;
    if (status != 0) return std::unexpected(HostPreferenceError::host_rejected(status));
    if (size > out.capacity())
        return std::unexpected(HostPreferenceError::capacity_exceeded(out.capacity(), size));
    (void)out.try_resize(size);
    std::uint64_t length = 0;
    status =
        group.read_preference(group.context, text.data(), key_length, out.data(), size, &length);
    // The preference vanished between the calls, which reads the same as one that was not there.
    // The buffer already has the announced size, so it must be emptied first.
    if (status == 1) {
        out.clear();
        return PreferenceRead::Missing;
    }
    if (status != 0) {
        out.clear();
        return std::unexpected(HostPreferenceError::host_rejected(status));
    }
    // With 40 bytes announced and 40 offered, a length of 55 cannot describe what is in the
    // buffer. A smaller length is accepted and trims it.
    if (length > size) {
        out.clear();
        return std::unexpected(HostPreferenceError::invalid_host_response());
    }
    (void)out.try_resize(length);
    return PreferenceRead::Found;
}

// Writes in a single call and reports what became of the value. NotPersisted is returned as an
// outcome, so callers that care about storage must look at the value and not just for an error.
std::expected<PreferenceWrite, HostPreferenceError> RawProductHost::write_preference(
    const PreferenceKey& key, const PreferenceValue& value) noexcept {
    const auto& group = table_.preferences;
    if (group.write_preference == nullptr) return PreferenceWrite::Unavailable;
    const std::string_view text = key.as_str();
    if (text.size() > kMaxU32) return std::unexpected(HostPreferenceError::invalid_host_response());
    // The value's length is passed without narrowing, so only the key needs the 32-bit test.
    const std::string_view bytes = value.as_str();
    const std::int32_t status =
        group.write_preference(group.context, text.data(), static_cast<std::uint32_t>(text.size()),
                               bytes.data(), bytes.size());
    switch (status) {
        case 1:
            return PreferenceWrite::Written;
        case 2:
            return PreferenceWrite::Unchanged;
        case 3:
            return PreferenceWrite::NotPersisted;
        default:
            // This write reports success with 1 to 3, so 0 is a failure like any other.
            return std::unexpected(HostPreferenceError::host_rejected(status));
    }
}

// The text is checked before the function is looked up, so invalid text gives InvalidText even on
// a host without a clipboard.
std::expected<void, HostClipboardError> RawProductHost::write_clipboard(
    std::string_view text) noexcept {
    if (!clipboard_text_is_valid(text)) return std::unexpected(HostClipboardError::InvalidText);
    const auto& group = table_.clipboard;
    if (group.write_clipboard == nullptr) return std::unexpected(HostClipboardError::Unavailable);
    const std::int32_t status =
        group.write_clipboard(group.context, text.data(), static_cast<std::uint32_t>(text.size()));
    // Codes other than 0 to 2 all become Failed, and the number itself is not passed on.
    switch (status) {
        case 0:
            return {};
        case 1:
            return std::unexpected(HostClipboardError::Unavailable);
        case 2:
            return std::unexpected(HostClipboardError::InvalidText);
        default:
            return std::unexpected(HostClipboardError::Failed);
    }
}

// Distinguishes three results: a copy of the text, an empty optional for an empty clipboard, and
// an error.
std::expected<std::optional<std::string>, HostClipboardError>
RawProductHost::read_clipboard() noexcept {
    const auto& group = table_.clipboard;
    if (group.read_clipboard == nullptr) return std::unexpected(HostClipboardError::Unavailable);
    // A buffer of the full permitted size lets one call do, so no size has to be asked for first
    // and the clipboard cannot change between two calls.
    std::array<char, kClipboardMaxBytes> buffer{};
    std::uint32_t length = 0;
    const std::int32_t status =
        group.read_clipboard(group.context, buffer.data(), buffer.size(), &length);
    if (status == 1) return std::unexpected(HostClipboardError::Unavailable);
    if (status == 2) return std::unexpected(HostClipboardError::InvalidText);
    if (status != 0) return std::unexpected(HostClipboardError::Failed);
    // Handled before validation, so an empty clipboard does not depend on how
    // clipboard_text_is_valid judges empty text.
    if (length == 0) return std::optional<std::string>();
    // Must come before the view is made, which would otherwise reach past the end of the array.
    if (length > buffer.size()) return std::unexpected(HostClipboardError::InvalidText);
    const std::string_view text(buffer.data(), length);
    // Text from the host is held to the same rule as text written to it.
    if (!clipboard_text_is_valid(text)) return std::unexpected(HostClipboardError::InvalidText);
    // Copied into a string because the buffer ends with this function.
    return std::optional<std::string>(std::string(text));
}

// Measures through the host and answers nullopt for an invalid request, a missing function, a
// nonzero status or an unfit result, without telling them apart.
std::optional<TextMeasurement> RawProductHost::measure_text(
    const TextMeasurementRequest& request) noexcept {
    if (!request.is_valid()) return std::nullopt;
    const auto& group = table_.text_measurement;
    if (group.measure_text == nullptr) return std::nullopt;
    const RawTextMeasurementRequestV1 record = encode_text_measurement_request(request);
    RawTextMeasurementResultV1 result{};
    if (group.measure_text(group.context, &record, &result) != 0) return std::nullopt;
    const TextMeasurement measurement = decode_text_measurement_result(result);
    // The result is judged against the request it answers, so a measurement belonging to a
    // different request can be caught here.
    if (!measurement.is_valid_for(request)) return std::nullopt;
    return measurement;
}

// A missing function and a nonzero status both give nullopt; after status 0 the decoder's answer
// is returned as it stands. The metrics and telemetry reads below follow the same steps.
std::optional<PresentationSurfaceSnapshot> RawProductHost::read_presentation_surface() noexcept {
    const auto& group = table_.presentation_surface;
    if (group.read_surface == nullptr) return std::nullopt;
    // Zeroed first, so fields the host leaves alone reach the decoder as zero. Unlike read_input,
    // no version or size is filled in for the host.
    RawPresentationSurfaceV1 record{};
    if (group.read_surface(group.context, &record) != 0) return std::nullopt;
    return decode_presentation_surface(record);
}

std::optional<DisplayMetrics> RawProductHost::read_display_metrics() noexcept {
    const auto& group = table_.display_metrics;
    if (group.read_metrics == nullptr) return std::nullopt;
    RawDisplayMetricsV1 record{};
    if (group.read_metrics(group.context, &record) != 0) return std::nullopt;
    return decode_display_metrics(record);
}

std::optional<SceneMetrics> RawProductHost::read_scene_metrics() noexcept {
    const auto& group = table_.scene_metrics;
    if (group.read_metrics == nullptr) return std::nullopt;
    RawSceneMetricsV1 record{};
    if (group.read_metrics(group.context, &record) != 0) return std::nullopt;
    return decode_scene_metrics(record);
}

std::optional<LocalLightingTelemetry> RawProductHost::read_local_lighting_telemetry() noexcept {
    const auto& group = table_.lighting_telemetry;
    if (group.read_telemetry == nullptr) return std::nullopt;
    RawLocalLightingTelemetryV1 record{};
    if (group.read_telemetry(group.context, &record) != 0) return std::nullopt;
    return decode_local_lighting_telemetry(record);
}

// True says only that the request was passed to the host; its function reports nothing back that
// is looked at here.
bool RawProductHost::request_exit() noexcept {
    const auto& group = table_.exit_request;
    if (group.request_exit == nullptr) return false;
    group.request_exit(group.context);
    return true;
}

// Asks the host on each call and keeps no copy, so a quality stored by save_graphics_quality shows
// here once the host itself reports it.
std::optional<GraphicsSettings> RawProductHost::graphics_settings() noexcept {
    const auto& group = table_.graphics_settings;
    if (group.read_settings == nullptr) return std::nullopt;
    RawGraphicsSettingsV1 record{};
    if (group.read_settings(group.context, &record) != 0) return std::nullopt;
    return decode_graphics_settings(record);
}

GraphicsQualitySaveOutcome RawProductHost::save_graphics_quality(GraphicsQuality quality) noexcept {
    const auto& group = table_.graphics_settings;
    if (group.save_quality == nullptr) return GraphicsQualitySaveOutcome::Unavailable;
    // The quality crosses as its numeric value, so renumbering GraphicsQuality would change what
    // the host is told.
    const std::int32_t status =
        group.save_quality(group.context, static_cast<std::uint32_t>(quality));
    // -1 not configured, 0 failed, 1 saved, 2 unchanged, 3 locked: the outcome is status + 1.
    if (status < -1 || status > 3) return GraphicsQualitySaveOutcome::Failed;
    // The range test keeps the result within 0 to 4: -1 becomes 0, 1 becomes 2 and 3 becomes 4.
    // The enumerators must therefore stay in the order of the host's codes.
    return static_cast<GraphicsQualitySaveOutcome>(status + 1);
}

// Failures to read or decode turn into the same unavailable snapshot, so callers have one value to
// handle and no error path.
GameplayRecordingSnapshot RawProductHost::gameplay_recording_snapshot() noexcept {
    const auto& group = table_.gameplay_recording;
    if (group.read == nullptr) return GameplayRecordingSnapshot::unavailable();
    RawGameplayRecordingV1 record{};
    if (group.read(group.context, &record) != 0) return GameplayRecordingSnapshot::unavailable();
    auto snapshot = decode_gameplay_recording(record);
    if (!snapshot) return GameplayRecordingSnapshot::unavailable();
    // Dereferencing gives an lvalue, which would be copied without the move.
    return std::move(*snapshot);
}

// An invalid request is refused before it is encoded, so the host is not asked to judge it.
bool RawProductHost::start_gameplay_recording(GameplayRecordingRequest request) noexcept {
    const auto& group = table_.gameplay_recording;
    if (group.start == nullptr || !request.is_valid()) return false;
    const RawGameplayRecordingRequestV1 record = encode_gameplay_recording_request(request);
    // Here 1 means success, unlike the reads, where 0 does. Any other code, 0 included, is
    // reported as false.
    return group.start(group.context, &record) == 1;
}

bool RawProductHost::stop_gameplay_recording() noexcept {
    const auto& group = table_.gameplay_recording;
    return group.stop != nullptr && group.stop(group.context) == 1;
}

// The action number is passed on without a range test, so it is up to the host to turn down one it
// does not know.
bool RawProductHost::perform_gameplay_recording_action(std::uint8_t action) noexcept {
    const auto& group = table_.gameplay_recording;
    return group.perform_action != nullptr && group.perform_action(group.context, action) == 1;
}

}  // namespace drav_entry_abi
