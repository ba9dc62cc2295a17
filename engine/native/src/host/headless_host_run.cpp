/*
 * Runs a product application without a window, surface or display, either in real time or on a
 * fixed clock derived from the frame count. The entry point reads the settings and builds one run
 * object, which opens the run, starts the product, loops over frames until a shutdown request or
 * failure, and then tears down in order. Each frame works out its time step, advances residency,
 * fills the input snapshot and updates the product. The shared frame counter drives both the frame
 * limit and the fixed clock, so it changes in one place, ahead of its readers.
 */
#include "drav_native/host/headless_host_run.h"

#include "../launch/settings.h"
#include "../residency/desktop_residency.h"
#include "../residency/headless_residency.h"
#include "headless_input.h"
#include "host_run_common.h"
#include "renderer/frame_context.h"
#include "renderer/renderer_context.h"

#include "drav_core/bits.h"
#include "drav_native/host/desktop_host_run.h"
#include "drav_native/host/frame_pacer.h"
#include "drav_native/launch/windows_runtime.h"
#include "drav_native/runtime/product_application_host.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

namespace drav_native {

// Pins the exact bits of the float nearest to 1/60, so a changed constant stops the build instead
// of quietly altering fixed runs.
static_assert(drav_core::bit_cast<std::uint32_t>(kHeadlessFixedDelta) == 0x3C888889U);

namespace {

using namespace drav_entry_abi;

constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;

double monotonic_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The pacer's time is seconds since the run began, like the desktop host's library clock.
struct RealClock {
    double origin = monotonic_seconds();
};

double real_now(void* context) {
    return monotonic_seconds() - static_cast<RealClock*>(context)->origin;
}

// No events to service: the wait is a plain sleep, cut short by a shutdown signal.
void real_wait(void*, double seconds) {
    // Written as a negation so that NaN returns here too, along with zero and negative waits.
    if (!(seconds > 0.0)) return;
    const double whole = std::floor(seconds);
    timespec interval{};
    interval.tv_sec = static_cast<time_t>(whole);
    interval.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    // nanosleep refuses a nanosecond part of a full second or more, which rounding of the fraction
    // could produce. A wait of 1.25 s becomes 1 s and 250,000,000 ns.
    if (interval.tv_nsec >= static_cast<long>(kNanosecondsPerSecond))
        interval.tv_nsec = static_cast<long>(kNanosecondsPerSecond) - 1;
    ::nanosleep(&interval, nullptr);
}

// The fixed clock's frame, read by the services table's clock group.
struct FixedClockReading {
    // Points at the run's live frame counter, so the clock advances with the loop and needs no
    // update of its own.
    const std::uint64_t* frames;
    std::uint32_t hz;
};

std::uint64_t read_fixed_clock(void* context) {
    const auto* reading = static_cast<const FixedClockReading*>(context);
    return headless_fixed_monotonic_nanoseconds(*reading->frames, reading->hz);
}

// Holds the state of one run. The host's clock override points into this object, so it must stay
// at one address and outlive the product.
class HeadlessHostRun {
  public:
    HeadlessHostRun(HeadlessClock clock, std::uint32_t fixed_hz,
                    const RawApplicationDescriptorV1* descriptor,
                    const RawApplicationEntryTableV1* entry_table, const DesktopRunRecordV1* record)
        : clock_(clock), fixed_hz_(fixed_hz) {
        c_.descriptor = descriptor;
        c_.table = entry_table;
        c_.record = record;
    }

    std::int32_t run();

  private:
    void start();
    bool frame();
    bool advance_residency();
    void destroy_residency();

    HeadlessClock clock_;
    std::uint32_t fixed_hz_;
    HostRunCommon c_;
    // Must stay below fixed_hz_ and c_: members are initialized in declaration order, and this one
    // copies the rate and takes the counter's address.
    FixedClockReading fixed_reading_{&c_.frames, fixed_hz_};
    RealClock real_clock_{};
    FramePacer pacer_{};
    FramePacingResult last_wait_{};
    double previous_time_ = 0.0;
    // Zero means no limit.
    std::uint64_t max_frames_ = 0;
    // The residency device service over an application context without a device: promotions
    // complete at once and hold no device memory.
    HeadlessResidencySubsystems residency_subsystems_;
    renderer_context application_{};
    RendererDeviceServices device_services_{};
    PrimaryPass primary_pass_{};
    // Null when the run has no residency; otherwise held from start() until destroy_residency().
    DesktopResidencyService* residency_ = nullptr;
    // The player's script, when the launch names one; else every frame's input is empty.
    std::optional<HeadlessInputSource> input_;
};

// Smallest table size at which install_residency may be read; the size is tested before the field
// is touched.
constexpr std::uint32_t kEntryTableWithResidency = 88;

std::int32_t HeadlessHostRun::run() {
    if (const auto stopped = host_run_open(c_)) return *stopped;
    if (clock_ == HeadlessClock::Fixed)
        std::printf("[headless-host] application=\"%s\" clock=fixed%u\n", c_.identity,
                    static_cast<unsigned>(fixed_hz_));
    else
        std::printf("[headless-host] application=\"%s\" clock=real\n", c_.identity);
    std::fflush(stdout);
    start();
    bool failure = false;
    // A shutdown requested during start skips the loop, but the teardown below still runs.
    if (shutdownRequested.load() == 0) {
        while (!failure) {
            failure = !frame();
            // Tested after the frame, so the frame that requests the shutdown is completed first.
            if (shutdownRequested.load() != 0) break;
        }
    }
    host_run_evaluate_exit(c_, failure, false);
    // The product stops before residency is destroyed, because destruction reports any owner that
    // is still alive as an error.
    host_run_stop_product(c_);
    destroy_residency();
    std::puts("[runtime] shutdown complete");
    std::fflush(stdout);
    return host_run_common_exit(c_);
}

void HeadlessHostRun::start() {
    const launch_settings& settings = host_settings();
    max_frames_ = settings.integer(setting_id::max_frames);
    if (const char* script = settings.c_text(setting_id::headless_input);
        script != nullptr && *script) {
        auto source = HeadlessInputSource::open(script);
        if (source) {
            input_.emplace(std::move(*source));
            std::printf("[headless-input] source=%s\n", script);
        } else {
            // An input that cannot be opened does not end the run; it goes on with empty input.
            std::fprintf(stderr, "[headless-input] unavailable error=\"%s\"\n",
                         source.error().c_str());
        }
    }
    // Set before the product starts, so that its start code already reads the fixed clock.
    if (clock_ == HeadlessClock::Fixed)
        c_.host->clock_override = {&fixed_reading_, &read_fixed_clock};
    // No surface and no display: the snapshots stay absent for the whole run.
    c_.host->presentation_surface_present = 0;
    c_.host->display_metrics_present = 0;
    c_.host->scene_metrics_present = 0;
    const bool residency = c_.table->header.size >= kEntryTableWithResidency &&
                           c_.table->install_residency != nullptr &&
                           (c_.descriptor->capability_flags & kCapabilityResources) != 0;
    if (residency) {
        residency_ = desktopResidencyCreate(residency_subsystems_, &application_, &device_services_,
                                            &primary_pass_, nullptr);
        c_.host->residency_bootstrap = desktopResidencyBootstrap(residency_);
    }
    // Without the device service the product is not started at all, and the start is reported as
    // failed.
    if (residency && residency_ == nullptr) {
        c_.host->last_status = 4;
        std::fputs("[residency] failed to create desktop device service\n", stderr);
        host_run_report_start(c_, false);
    } else {
        host_run_report_start(c_, host_run_start_product(c_));
    }
    // Devices the product did not take go back now.
    desktopResidencyReleaseBootstrap(residency_);
    c_.host->residency_bootstrap = nullptr;
    if (clock_ == HeadlessClock::Real) {
        // The pacer and the previous time are set after the product's start, so that a long start
        // does not count towards the first frame's delta.
        framePacerInitialize(&pacer_, real_now(&real_clock_),
                             framePacerTargetHzFromEnvironment(60.0));
        previous_time_ = real_now(&real_clock_);
        framePacerRebase(&pacer_, previous_time_);
        if (pacer_.enabled) {
            std::puts("[frame-pacer] applicationDelta=deadline-slots source=absolute-deadline");
            std::fflush(stdout);
        }
    }
    if (shutdownRequested.load() == 0) windowsRuntimeMarkStarted();
}

// One iteration in the desktop loop's order without window, rendering or presenting. False when
// the frame leaves by the failure path.
bool HeadlessHostRun::frame() {
    double frame_time = 0.0;
    // On the fixed clock this value stands, whatever the frame really took. The real clock
    // replaces it below.
    float delta = headless_fixed_delta(fixed_hz_);
    if (clock_ == HeadlessClock::Real) {
        frame_time = real_now(&real_clock_);
        const double measured = clamp_product_frame_delta(frame_time - previous_time_);
        delta = static_cast<float>(clamp_product_frame_delta(
            framePacerApplicationDeltaSeconds(&pacer_, &last_wait_, measured)));
        // Keeps the unclamped time, so whatever the clamp cut from a long stall is dropped and not
        // carried into the next frame.
        previous_time_ = frame_time;
    }
    ++c_.frames;
    if (clock_ == HeadlessClock::Fixed)
        frame_time = headless_fixed_frame_seconds(c_.frames, fixed_hz_);
    // The limit frame still gets its update: with a limit of 3 the product is updated for frames
    // 1, 2 and 3, and run() leaves the loop afterwards.
    if (max_frames_ != 0 && c_.frames >= max_frames_) {
        shutdownRequested.store(1);
        std::printf("[runtime] maximum frame count reached frames=%llu\n",
                    static_cast<unsigned long long>(c_.frames));
        std::fflush(stdout);
        c_.leave_with("maximum-frame-count");
    }
    if (residency_ != nullptr && !advance_residency()) return false;
    // No window: an empty input snapshot every frame, or the player's script's.
    const std::uint32_t version = c_.host->input.version;
    const std::uint32_t size = c_.host->input.size;
    std::memset(&c_.host->input, 0, sizeof c_.host->input);
    c_.host->input.version = version;
    c_.host->input.size = size;
    c_.host->input_edges = RawInputEdgesV1{};
    if (input_) input_->frame(c_.host->input, c_.host->input_edges);
    if (dravProductApplicationHostUpdate(c_.host, frame_time, delta) != 1) {
        std::fprintf(stderr, "[product-application-error] phase=update application=%s status=%d\n",
                     c_.identity, static_cast<std::int32_t>(c_.host->last_status));
        shutdownRequested.store(1);
        c_.leave_with("product-application-update-failure");
        return false;
    }
    // The presentation and audio pulls belong to their frame records, which do not exist yet.
    if (clock_ == HeadlessClock::Real)
        last_wait_ = framePacerWait(&pacer_, {&real_now, &real_wait, &real_clock_});
    // An exit the product asked for is no failure: the frame returns true and the shutdown flag
    // ends the loop.
    if (c_.host->exit_requested != 0) {
        shutdownRequested.store(1);
        c_.leave_with("product-exit-request");
    }
    return true;
}

// Before the product's update, on the clock the product reads.
bool HeadlessHostRun::advance_residency() {
    std::uint64_t now = 0;
    if (clock_ == HeadlessClock::Fixed) {
        // The same formula and counter as read_fixed_clock, so residency and product see the same
        // time within a frame.
        now = headless_fixed_monotonic_nanoseconds(c_.frames, fixed_hz_);
    } else {
        timespec real{};
        ::clock_gettime(CLOCK_MONOTONIC, &real);
        now = static_cast<std::uint64_t>(real.tv_sec) * kNanosecondsPerSecond +
              static_cast<std::uint64_t>(real.tv_nsec);
    }
    if (dravApplicationSessionAdvanceResidency(&c_.host->session, now, c_.frames) != 0) {
        c_.leave_with("resource-residency-progress-failure");
        return false;
    }
    return true;
}

void HeadlessHostRun::destroy_residency() {
    if (residency_ == nullptr) return;
    // Zero means that owners are still alive; the run then ends with result 1 even if its frames
    // went well.
    if (desktopResidencyDestroy(residency_) == 0) {
        std::fputs("[residency] live owners remain after frame/application/presentation teardown\n",
                   stderr);
        c_.result = 1;
    }
    residency_ = nullptr;
}

}  // namespace

// No text means the real clock. Text that is neither "real" nor a valid fixed rate gives nothing,
// and the entry point then refuses to run.
std::optional<HeadlessClock> headless_clock_from_text(const char* text) {
    if (text == nullptr || std::strcmp(text, "real") == 0) return HeadlessClock::Real;
    if (headless_fixed_clock_hz(text)) return HeadlessClock::Fixed;
    return std::nullopt;
}

// Accepts "fixed1" to "fixed1000", with the rate attached: "fixed60" gives 60, while "fixed",
// "fixed060" and "fixed1001" give nothing. The result is never 0, which the divisions by hz rely
// on.
std::optional<std::uint32_t> headless_fixed_clock_hz(const char* text) {
    if (text == nullptr || std::strncmp(text, "fixed", 5) != 0) return std::nullopt;
    const char* digits = text + 5;
    // Plain decimal: no sign, space or leading zero.
    if (*digits < '1' || *digits > '9') return std::nullopt;
    std::uint32_t hz = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        // Stops at a fifth digit, so the value stays at 9999 or below and cannot overflow before
        // the range check.
        if (*c < '0' || *c > '9' || c - digits >= 4) return std::nullopt;
        hz = hz * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    if (hz > 1000) return std::nullopt;
    return hz;
}

double headless_fixed_frame_seconds(std::uint64_t frame, std::uint32_t hz) {
    return static_cast<double>(frame) / static_cast<double>(hz);
}

// Frame 90 at 60 Hz gives 1 s plus 30 * 1,000,000,000 / 60, together 1,500,000,000 ns. Each result
// comes from the total frame count, so the truncated fractions do not add up over the run.
std::uint64_t headless_fixed_monotonic_nanoseconds(std::uint64_t frame, std::uint32_t hz) {
    // Whole seconds first, so that the product does not overflow before 2⁶⁴ ns.
    return frame / hz * kNanosecondsPerSecond + frame % hz * kNanosecondsPerSecond / hz;
}

float headless_fixed_delta(std::uint32_t hz) {
    // The default rate takes the constant whose bits are pinned above instead of a computed
    // quotient.
    if (hz == kHeadlessDefaultFixedHz) return kHeadlessFixedDelta;
    return static_cast<float>(1.0 / static_cast<double>(hz));
}

}  // namespace drav_native

extern "C" std::int32_t dravHeadlessHostRunV1(
    const drav_entry_abi::RawApplicationDescriptorV1* descriptor,
    const drav_entry_abi::RawApplicationEntryTableV1* entry_table,
    const drav_native::DesktopRunRecordV1* run_record) {
    const drav_native::launch_settings& settings = drav_native::host_settings();
    // Code 2 means the run never began: headless mode is off or the clock text was not understood.
    if (!settings.on(drav_native::setting_id::headless_host)) return 2;
    const char* clock_text = settings.c_text(drav_native::setting_id::headless_clock);
    const auto clock = drav_native::headless_clock_from_text(clock_text);
    if (!clock) return 2;
    const std::uint32_t hz = drav_native::headless_fixed_clock_hz(clock_text)
                                 .value_or(drav_native::kHeadlessDefaultFixedHz);
    drav_native::HeadlessHostRun run(*clock, hz, descriptor, entry_table, run_record);
    return run.run();
}
