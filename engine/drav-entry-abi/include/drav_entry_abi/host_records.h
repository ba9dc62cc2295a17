#pragma once
// Conversions between the binary records of the host services and the product's value types.
// Decoders check every rule a record must satisfy and never trust a host length.

#include "drav_entry_abi/abi_v1.h"
#include "drav_host_api/desktop_settings.h"
#include "drav_host_api/input.h"
#include "drav_host_api/presentation_surface.h"
#include "drav_host_api/resource_grants.h"
#include "drav_host_api/text_measurement.h"

#include <expected>
#include <optional>

namespace drav_entry_abi {

// The request record for a request that passed TextMeasurementRequest::is_valid.
RawTextMeasurementRequestV1 encode_text_measurement_request(
    const drav_host_api::TextMeasurementRequest& request) noexcept;
drav_host_api::TextMeasurement decode_text_measurement_result(
    const RawTextMeasurementResultV1& record) noexcept;

// {bits 24-31, frame rate, bits 32-39, bits 40-47, value}.
RawGameplayRecordingRequestV1 encode_gameplay_recording_request(
    drav_host_api::GameplayRecordingRequest request) noexcept;

// InvalidSnapshot at the first rule the record breaks.
std::expected<drav_host_api::PhysicalInputSnapshot, drav_host_api::HostInputError>
decode_input_snapshot(const RawInputSnapshotV1& record) noexcept;
// The held state under the header {2, 4088}, then the edges: at most 128, each a real key or
// button.
std::expected<drav_host_api::PhysicalInputSnapshot, drav_host_api::HostInputError>
decode_input_snapshot(const RawInputSnapshotV2& record) noexcept;

std::optional<drav_host_api::PresentationSurfaceSnapshot> decode_presentation_surface(
    const RawPresentationSurfaceV1& record) noexcept;
std::optional<drav_host_api::SceneMetrics> decode_scene_metrics(
    const RawSceneMetricsV1& record) noexcept;
std::optional<drav_host_api::DisplayMetrics> decode_display_metrics(
    const RawDisplayMetricsV1& record) noexcept;
std::optional<drav_host_api::LocalLightingTelemetry> decode_local_lighting_telemetry(
    const RawLocalLightingTelemetryV1& record) noexcept;
std::optional<drav_host_api::GraphicsSettings> decode_graphics_settings(
    const RawGraphicsSettingsV1& record) noexcept;
std::optional<drav_host_api::GameplayRecordingSnapshot> decode_gameplay_recording(
    const RawGameplayRecordingV1& record);

// What a grant function left in its record, given its status: a whole record {1, 32} with a
// context, a read and a destroy function becomes a grant; status 1 is none. Whatever else the
// host left is destroyed when it left a context and a destroy function.
std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
adopt_file_read_grant(std::int32_t status, const RawFileReadGrantV1& record);

}  // namespace drav_entry_abi
