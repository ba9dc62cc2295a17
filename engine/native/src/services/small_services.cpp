/*
 * Gives C-callable access to one ProductApplicationHost record, which arrives as an untyped
 * context, and to the system clocks, which ignore that context. The snapshot readers share one
 * copy helper and hand a record out only while its presence flag is set. Lighting telemetry also
 * flows inwards, and is range-checked before it replaces the stored copy. Return codes differ: the
 * readers give 0 for success, while the telemetry setter gives 1 for an accepted record. Nothing
 * here takes a lock, so threads that share a host must order their own calls.
 */
#include "drav_native/services/small_services.h"

#include "drav_native/runtime/product_application_host.h"
#include "drav_native/services/graphics_preferences.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <type_traits>

namespace {

using namespace drav_entry_abi;
using drav_native::ProductApplicationHost;

// These checks pin each function to the exact pointer type of the entry ABI. A changed parameter
// or return type then stops the build instead of reaching a caller through a mismatched pointer.
static_assert(std::is_same_v<decltype(&readMonotonicNanoseconds), HostMonotonicClockFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadUnixSecondsV1),
                             HostReadUnixSecondsFnV1>);
static_assert(
    std::is_same_v<decltype(&dravProductApplicationHostReadContentV1), HostReadContentFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadDisplayMetricsV1),
                             HostReadDisplayMetricsFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadPresentationSurfaceV1),
                             HostReadPresentationSurfaceFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadLocalLightingTelemetryV1),
                             HostReadLocalLightingTelemetryFnV1>);
static_assert(
    std::is_same_v<decltype(&dravProductApplicationHostRequestExitV1), HostRequestExitFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadGraphicsSettingsV1),
                             HostReadGraphicsSettingsFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSaveGraphicsQualityV1),
                             HostSaveGraphicsQualityFnV1>);

constexpr std::uint32_t kLaunchPlanContent = 2;
// Bindings tables that point back at host records are followed at most this far; only a cycle
// makes a longer chain.
constexpr int kMaxHostRecordsFollowed = 8;

// Ceilings for telemetry_is_acceptable. Together the last two light limits cap the cluster
// references at 8 * 256 = 2048.
constexpr std::uint32_t kMaxSourceLights = 128;
constexpr std::uint32_t kMaxSourceBudget = 64;
constexpr std::uint32_t kMaxLightsPerCluster = 8;
constexpr std::uint32_t kClusterCount = 256;
constexpr std::uint32_t kMaxUniformBytes = 16384;

// The cast is unchecked, so the context must have started out as a ProductApplicationHost pointer.
// Null passes through, which is why callers test the result before using it.
ProductApplicationHost* host_of(void* context) {
    return static_cast<ProductApplicationHost*>(context);
}

template <class Record>
std::int32_t copy_snapshot(const Record& snapshot, std::uint32_t present, Record* out) {
    // An absent snapshot and a null target give the same code, and the caller's record keeps its
    // old contents.
    if (out == nullptr || present == 0) return 1;
    std::memcpy(out, &snapshot, sizeof snapshot);
    return 0;
}

// Checks run from plain limits to relations between fields. The chain selected <= budget <= 64
// means that at most 64 lights can be selected even when 128 sources are reported.
bool telemetry_is_acceptable(const RawLocalLightingTelemetryV1& t) {
    if (t.valid > 1 || t.submitted > 1) return false;
    if (t.source_lights > kMaxSourceLights) return false;
    if (t.selected_lights > t.source_lights) return false;
    if (t.source_budget < t.selected_lights || t.source_budget > kMaxSourceBudget) return false;
    if (t.lights_per_cluster > kMaxLightsPerCluster) return false;
    if (t.populated_clusters > kClusterCount) return false;
    // The product cannot wrap, because lights_per_cluster was already held to 8. With 2 lights per
    // cluster up to 512 references pass; with 0, only 0 does.
    if (t.references > t.lights_per_cluster * kClusterCount) return false;
    // A record marked invalid may still carry counts within the limits, but it must not claim a
    // submission. Its uniform size and cell size are not looked at.
    if (t.valid == 0) return t.submitted == 0;
    if (t.uniform_bytes < 1 || t.uniform_bytes > kMaxUniformBytes) return false;
    // With no light selected there is nothing to submit and the cell size does not matter.
    // Otherwise it must be finite and positive, which also rules out NaN.
    if (t.selected_lights == 0) return t.submitted == 0;
    return std::isfinite(t.cell_size) && t.cell_size > 0.0F;
}

}  // namespace

// Seconds are widened before the multiplication, so 2 s and 5 ns become 2000000005. A failed clock
// read is reported as 0, as there is no separate status.
extern "C" std::uint64_t readMonotonicNanoseconds(void*) {
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U +
           static_cast<std::uint64_t>(now.tv_nsec);
}

extern "C" std::int32_t dravProductApplicationHostReadUnixSecondsV1(void*,
                                                                    std::uint64_t* out_seconds) {
    // Codes are 3 for a null target and 2 for a clock that fails or stands before 1970. In the
    // second case the target already holds 0.
    if (out_seconds == nullptr) return 3;
    *out_seconds = 0;
    timespec now{};
    // A negative second count would turn into a huge unsigned number in the cast below.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 2;
    *out_seconds = static_cast<std::uint64_t>(now.tv_sec);
    return 0;
}

// Answers the launch plan from the host itself and passes other numbers to the bound content
// service. Own codes are 0 for success, 1 for nothing to read, 2 for a buffer that is too small
// and 4 for bad arguments or an endless chain.
extern "C" std::int32_t dravProductApplicationHostReadContentV1(void* context, std::uint32_t number,
                                                                std::uint8_t* buffer,
                                                                std::uint64_t capacity,
                                                                std::uint64_t* out_length) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr || out_length == nullptr || (capacity != 0 && buffer == nullptr)) return 4;
    *out_length = 0;
    if (number == kLaunchPlanContent) {
        if (host->launch_plan == nullptr || host->launch_plan_length == 0) return 1;
        *out_length = host->launch_plan_length;
        // The length is already set here, so a null buffer works as a size query. A buffer that is
        // too small also learns the size it needs, along with code 2.
        if (buffer == nullptr) return 0;
        if (capacity < host->launch_plan_length) return 2;
        std::memcpy(buffer, host->launch_plan, host->launch_plan_length);
        return 0;
    }
    // A service that names this very function has another host record as its context. The loop
    // steps to that record instead of calling itself, and the first foreign reader is called with
    // its own context. If the eighth record still points back here, the result is 4.
    for (int followed = 1;; ++followed) {
        const auto& service = host->bindings.content;
        if (service.read_content == nullptr) return 1;
        if (service.read_content != &dravProductApplicationHostReadContentV1)
            return service.read_content(service.context, number, buffer, capacity, out_length);
        if (service.context == nullptr || followed == kMaxHostRecordsFollowed) return 4;
        host = host_of(service.context);
    }
}

extern "C" std::int32_t dravProductApplicationHostReadDisplayMetricsV1(
    void* context, RawDisplayMetricsV1* record) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr) return 1;
    return copy_snapshot(host->display_metrics, host->display_metrics_present, record);
}

extern "C" std::int32_t dravProductApplicationHostReadSceneMetricsV1(void* context,
                                                                     RawSceneMetricsV1* record) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr) return 1;
    return copy_snapshot(host->scene_metrics, host->scene_metrics_present, record);
}

extern "C" std::int32_t dravProductApplicationHostReadPresentationSurfaceV1(
    void* context, RawPresentationSurfaceV1* record) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr) return 1;
    return copy_snapshot(host->presentation_surface, host->presentation_surface_present, record);
}

extern "C" std::int32_t dravProductApplicationHostReadLocalLightingTelemetryV1(
    void* context, RawLocalLightingTelemetryV1* record) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr) return 1;
    return copy_snapshot(host->lighting_telemetry, host->lighting_telemetry_present, record);
}

// Returns 1 when the record was stored and 0 when it was refused. A refused record leaves the
// previous telemetry and its flag as they were.
extern "C" std::int32_t dravProductApplicationHostSetLocalLightingTelemetryV1(
    void* context, const RawLocalLightingTelemetryV1* record) {
    ProductApplicationHost* host = host_of(context);
    if (host == nullptr || record == nullptr || !telemetry_is_acceptable(*record)) return 0;
    std::memcpy(&host->lighting_telemetry, record, sizeof *record);
    host->lighting_telemetry_present = 1;
    return 1;
}

// Only raises a flag and returns at once; acting on it is left to whoever reads the host record.
extern "C" void dravProductApplicationHostRequestExitV1(void* context) {
    if (ProductApplicationHost* host = host_of(context); host != nullptr) host->exit_requested = 1;
}

// Joins two sources: the requested quality and the lock come from the graphics preferences, the
// active tier and fallback mask from the host. Until the host is marked as configured the result
// is 1 and the record is untouched.
extern "C" std::int32_t dravProductApplicationHostReadGraphicsSettingsV1(
    void* context, RawGraphicsSettingsV1* record) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr || record == nullptr || host->graphics_configured == 0) return 1;
    record->requested_quality = graphicsPreferencesGetQuality();
    record->active_tier = host->graphics_active_tier;
    record->environment_locked = static_cast<std::uint32_t>(graphicsPreferencesEnvironmentLocked());
    record->fallback_reasons = host->graphics_fallback_mask;
    return 0;
}

// Gives -1 without a configured host; otherwise the code of the preferences module is returned
// unchanged.
extern "C" std::int32_t dravProductApplicationHostSaveGraphicsQualityV1(void* context,
                                                                        std::uint32_t quality) {
    const ProductApplicationHost* host = host_of(context);
    if (host == nullptr || host->graphics_configured == 0) return -1;
    return graphicsPreferencesSaveQuality(quality);
}
