// Clocks, content, the snapshots of the last frame, lighting telemetry, the exit request, the
// graphics settings and the refusing recording backend.

#include "drav_native/services/small_services.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/services/gameplay_recording.h"
#include "drav_native/services/graphics_preferences.h"
#include "drav_test/temp_dir.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace small_services_test {

namespace {

using namespace drav_entry_abi;
using drav_native::ProductApplicationHost;
using drav_native_test::HostRecord;
using drav_native_test::ScopedEnv;

// Calls the host's small C entry points directly on a HostRecord and compares the integer each one
// answers with the bytes it leaves behind. The codes are not uniform: the snapshot, clock and
// content reads answer 0 for success, while the telemetry setter and the quality save answer 1.
// Tests prepare state by writing fields of the record, so the record is what setters and reads
// share. Graphics settings also depend on a process-wide file path and an environment variable,
// which a fixture pins for each test. The last tests of the settings and recording groups build a
// services table from the record and go through RawProductHost, to check what the product sees.
std::uint64_t now_nanoseconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    // The seconds are widened before the multiplication, so the product is formed in 64 bits
    // whatever the width of time_t. A reading of 2 s and 5 ns becomes 2,000,000,005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U +
           static_cast<std::uint64_t>(now.tv_nsec);
}

TEST(Clocks, MonotonicNanosecondsComeFromTheMonotonicClock) {
    // The call under test is bracketed by two readings of the same clock, which gives a closed
    // range and needs no tolerance. The comparisons allow equality because consecutive readings
    // may return the same value.
    const std::uint64_t before = now_nanoseconds(CLOCK_MONOTONIC);
    const std::uint64_t read = readMonotonicNanoseconds(nullptr);
    const std::uint64_t after = now_nanoseconds(CLOCK_MONOTONIC);
    EXPECT_GE(read, before);
    EXPECT_LE(read, after);
}

TEST(Clocks, TheWallClockIsWholeUnixSeconds) {
    // A null output pointer has its own answer, 3.
    EXPECT_EQ(dravProductApplicationHostReadUnixSecondsV1(nullptr, nullptr), 3);
    // The bracket is cut to whole seconds just like the answer. If the first reading is 10.9 s and
    // the call happens at 11.0 s, the range is 10 to 11 and the answer 11 passes; with an uncut
    // upper end the units would not match. The test relies on the wall clock not being set back
    // while it runs.
    const std::uint64_t before = now_nanoseconds(CLOCK_REALTIME) / 1'000'000'000U;
    std::uint64_t seconds = 0;
    // The host record is not looked at.
    EXPECT_EQ(dravProductApplicationHostReadUnixSecondsV1(nullptr, &seconds), 0);
    const std::uint64_t after = now_nanoseconds(CLOCK_REALTIME) / 1'000'000'000U;
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

// Fixture for content reads: one host record and the length that the last read reported.
class ContentTest : public testing::Test {
  protected:
    // Passes length_ as the output on each call, so a test that needs a null length pointer has to
    // call the host function itself.
    std::int32_t read(void* host, std::uint32_t number, std::uint8_t* buffer,
                      std::uint64_t capacity) {
        // The odd starting value shows whether the call wrote the length. Without it, a 0 left
        // over from construction or an earlier read could pass for an answer.
        length_ = 12345;
        return dravProductApplicationHostReadContentV1(host, number, buffer, capacity, &length_);
    }
    HostRecord host_;
    std::uint64_t length_ = 0;
};

TEST_F(ContentTest, TheLaunchPlanIsAnsweredWhileTheRecordHoldsIt) {
    const std::string plan = "launch-plan-v1\nmode=arena\n";
    // Content number 2 is the launch plan. With no plan in the record the answer is 1, and the
    // length is set to 0 instead of being left alone.
    EXPECT_EQ(read(host_.get(), 2, nullptr, 0), 1);
    EXPECT_EQ(length_, 0U);
    // The record gets a pointer into the string, not a copy made here, so plan has to stay alive
    // and unchanged until the last read.
    host_->launch_plan = reinterpret_cast<const std::uint8_t*>(plan.data());
    host_->launch_plan_length = plan.size();

    // A null buffer with capacity 0 is a size query: it succeeds and reports the 26 bytes of the
    // plan.
    EXPECT_EQ(read(host_.get(), 2, nullptr, 0), 0);
    EXPECT_EQ(length_, plan.size());
    std::vector<std::uint8_t> buffer(plan.size(), 0);
    // One byte too few, 25 for 26, answers 2 but still reports the full length, so a caller can
    // enlarge its buffer and ask again.
    EXPECT_EQ(read(host_.get(), 2, buffer.data(), plan.size() - 1), 2);
    EXPECT_EQ(length_, plan.size());
    EXPECT_EQ(read(host_.get(), 2, buffer.data(), plan.size()), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), plan);
}

TEST_F(ContentTest, BadArgumentsAreFour) {
    std::uint8_t byte = 0;
    // Null is refused for the host and, on the next line, for a buffer with a capacity above 0. A
    // null buffer with capacity 0 is legal, as the size query above shows.
    EXPECT_EQ(read(nullptr, 2, &byte, 1), 4);
    EXPECT_EQ(read(host_.get(), 2, nullptr, 1), 4);
    // Called without the helper, because the helper would supply a length pointer.
    EXPECT_EQ(dravProductApplicationHostReadContentV1(host_.get(), 2, &byte, 1, nullptr), 4);
}

// Keeps the arguments of the latest call to bindings_read and a running number of calls. Tests
// reset it before the read they want to count, since it outlives each test.
struct ForwardedRead {
    void* context = nullptr;
    std::uint32_t number = 0;
    std::uint8_t* buffer = nullptr;
    std::uint64_t capacity = 0;
    int calls = 0;
};
ForwardedRead forwarded;

std::int32_t bindings_read(void* context, std::uint32_t number, std::uint8_t* buffer,
                           std::uint64_t capacity, std::uint64_t* out_length) {
    // The old call count is read while the new value is being built, before the assignment
    // replaces the whole struct. The other fields therefore describe the last call only, while
    // calls keeps adding up.
    forwarded = {context, number, buffer, capacity, forwarded.calls + 1};
    *out_length = 7;
    return 6;  // an answer only the bindings give
}

TEST_F(ContentTest, OtherNumbersGoToTheBindings) {
    std::uint8_t buffer[4];
    EXPECT_EQ(read(host_.get(), 7, buffer, sizeof buffer), 1) << "no bindings: not available";

    // Only the address of this variable matters: it shows that the context pointer reaches the
    // reader unchanged.
    int bindings_context = 0;
    host_->bindings.content = {{1, 24}, &bindings_context, &bindings_read};
    forwarded = {};
    // The reader's own answer 6 and length 7 come back untranslated, so the host neither maps the
    // code nor replaces the length for numbers it forwards.
    EXPECT_EQ(read(host_.get(), 7, buffer, sizeof buffer), 6);
    EXPECT_EQ(length_, 7U);
    EXPECT_EQ(forwarded.calls, 1);
    EXPECT_EQ(forwarded.context, &bindings_context);
    EXPECT_EQ(forwarded.number, 7U);
    EXPECT_EQ(forwarded.buffer, buffer);
    EXPECT_EQ(forwarded.capacity, sizeof buffer);
}

TEST_F(ContentTest, BindingsThatPointBackAtHostRecordsAreFollowedAtMostEightDeep) {
    std::uint8_t buffer[4];
    // A chain of host records, each bound to the next; the last one is bound to a real reader.
    std::vector<HostRecord> chain(8);
    // Records 0 to 6 are bound to records 1 to 7, and record 7 gets the real reader below. The
    // read thus passes through eight records, the deepest chain that is still answered.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        chain[i]->bindings.content = {
            {1, 24}, chain[i + 1].get(), &dravProductApplicationHostReadContentV1};
    chain.back()->bindings.content = {{1, 24}, nullptr, &bindings_read};
    // Cleared so that the count of 1 below belongs to this read alone and shows that the reader
    // was reached once.
    forwarded = {};
    EXPECT_EQ(read(chain.front().get(), 7, buffer, sizeof buffer), 6);
    EXPECT_EQ(forwarded.calls, 1);

    // Two records bound to each other: the chain never ends.
    HostRecord other;
    // Following this pair without a limit would recurse until the stack ran out. The depth limit
    // ends it with 4, and the length becomes 0 in place of the 12345 put there by the helper.
    host_->bindings.content = {{1, 24}, other.get(), &dravProductApplicationHostReadContentV1};
    other->bindings.content = {{1, 24}, host_.get(), &dravProductApplicationHostReadContentV1};
    EXPECT_EQ(read(host_.get(), 7, buffer, sizeof buffer), 4);
    EXPECT_EQ(length_, 0U);

    // A record bound to the host function without a record, and one without a reader.
    other->bindings.content = {{1, 24}, nullptr, &dravProductApplicationHostReadContentV1};
    // host_ still points at other, so the null record is met one step down. It gives the same 4 as
    // a null host passed directly.
    EXPECT_EQ(read(host_.get(), 7, buffer, sizeof buffer), 4);
    other->bindings.content = {};
    // An empty binding at the end of a chain answers 1, the same "not available" as a host that
    // has no bindings itself.
    EXPECT_EQ(read(host_.get(), 7, buffer, sizeof buffer), 1);
}

// Overwrites each byte of a record, padding included, so the type must be one that may be written
// bytewise. Since 7 is odd, values repeat only after 256 bytes, which makes shifted or partly
// copied data visible. Seed 1 gives 1, 8, 15 and so on, wrapping at 256: byte 37 is 260, stored as
// 4. Different seeds keep the records from matching each other at equal offsets.
template <class Record>
void fill_pattern(Record& record, unsigned char seed) {
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

TEST(Snapshots, EachAnswersOneUntilPresentAndThenCopiesTheWholeRecord) {
    HostRecord host;
    RawDisplayMetricsV1 metrics;
    RawPresentationSurfaceV1 surface;
    RawLocalLightingTelemetryV1 telemetry;
    RawSceneMetricsV1 scene;
    // Nothing is marked present yet, so the four reads answer 1. The output records are still
    // uninitialized here and are compared only after a read has answered 0.
    EXPECT_EQ(dravProductApplicationHostReadDisplayMetricsV1(host.get(), &metrics), 1);
    EXPECT_EQ(dravProductApplicationHostReadSceneMetricsV1(host.get(), &scene), 1);
    EXPECT_EQ(dravProductApplicationHostReadPresentationSurfaceV1(host.get(), &surface), 1);
    EXPECT_EQ(dravProductApplicationHostReadLocalLightingTelemetryV1(host.get(), &telemetry), 1);

    fill_pattern(host->display_metrics, 1);
    fill_pattern(host->presentation_surface, 2);
    fill_pattern(host->lighting_telemetry, 3);
    fill_pattern(host->scene_metrics, 4);
    // The present flags are separate fields and have to be set in addition to the data. The
    // patterns are not meaningful records, so the answers of 0 below also show that the reads go
    // by the flag and do not judge the content.
    host->scene_metrics_present = 1;
    host->display_metrics_present = 1;
    host->presentation_surface_present = 1;
    host->lighting_telemetry_present = 1;
    EXPECT_EQ(dravProductApplicationHostReadDisplayMetricsV1(host.get(), &metrics), 0);
    EXPECT_EQ(dravProductApplicationHostReadPresentationSurfaceV1(host.get(), &surface), 0);
    EXPECT_EQ(dravProductApplicationHostReadLocalLightingTelemetryV1(host.get(), &telemetry), 0);
    EXPECT_EQ(dravProductApplicationHostReadSceneMetricsV1(host.get(), &scene), 0);
    // Pins the sizes at compile time. The literal byte counts in the comparisons below depend on
    // them, so a changed record stops the build instead of being compared in part.
    static_assert(sizeof metrics == 16 && sizeof surface == 164 && sizeof telemetry == 44 &&
                  sizeof scene == 8);
    EXPECT_EQ(std::memcmp(&scene, &host->scene_metrics, 8), 0);
    EXPECT_EQ(std::memcmp(&metrics, &host->display_metrics, 16), 0);
    EXPECT_EQ(std::memcmp(&surface, &host->presentation_surface, 164), 0);
    EXPECT_EQ(std::memcmp(&telemetry, &host->lighting_telemetry, 44), 0);

    // The data is present by now, so these answers of 1 come from the null pointers alone. A
    // caller cannot tell a null argument from a missing snapshot by the code.
    EXPECT_EQ(dravProductApplicationHostReadDisplayMetricsV1(host.get(), nullptr), 1);
    EXPECT_EQ(dravProductApplicationHostReadPresentationSurfaceV1(nullptr, &surface), 1);
    EXPECT_EQ(dravProductApplicationHostReadLocalLightingTelemetryV1(host.get(), nullptr), 1);
    EXPECT_EQ(dravProductApplicationHostReadSceneMetricsV1(nullptr, &scene), 1);
    EXPECT_EQ(dravProductApplicationHostReadSceneMetricsV1(host.get(), nullptr), 1);
}

// The baseline from which the cases start. It keeps to each limit with room to spare: 10 selected
// lights are within both the 20 source lights and the budget of 16, and 60 references are far
// below 4 * 256. A case that changes one field is therefore refused because of that field.
RawLocalLightingTelemetryV1 valid_telemetry() {
    RawLocalLightingTelemetryV1 t{};
    t.source_lights = 20;
    t.selected_lights = 10;
    t.source_budget = 16;
    t.lights_per_cluster = 4;
    t.populated_clusters = 30;
    t.references = 60;
    t.overflow = 3;
    t.uniform_bytes = 15392;
    t.cell_size = 12.5F;
    t.valid = 1;
    t.submitted = 1;
    return t;
}

TEST(LightingTelemetry, EveryLimitIsChecked) {
    using T = RawLocalLightingTelemetryV1;
    // One change to the valid record and the expected answer. The change is a plain function
    // pointer, so the lambdas in the table cannot capture anything.
    struct Case {
        const char* name;
        void (*change)(T&);
        std::int32_t result;
    };
    const Case cases[] = {
        {"valid record", [](T&) {}, 1},
        {"valid 2", [](T& t) { t.valid = 2; }, 0},
        {"submitted 2", [](T& t) { t.submitted = 2; }, 0},
        {"128 source lights", [](T& t) { t.source_lights = 128; }, 1},
        {"129 source lights", [](T& t) { t.source_lights = 129; }, 0},
        {"more selected than source",
         [](T& t) {
             // The budget is raised along with the selection. With the baseline budget of 16,
             // selecting 21 would also exceed the budget, and the case would not show that 21 of
             // 20 source lights is refused by itself.
             t.selected_lights = 21;
             t.source_budget = 30;
         },
         0},
        {"budget below the selected", [](T& t) { t.source_budget = 9; }, 0},
        {"budget 65", [](T& t) { t.source_budget = 65; }, 0},
        {"9 lights per cluster", [](T& t) { t.lights_per_cluster = 9; }, 0},
        {"257 populated clusters", [](T& t) { t.populated_clusters = 257; }, 0},
        {"references at the limit", [](T& t) { t.references = 4 * 256; }, 1},
        {"references beyond the limit", [](T& t) { t.references = 4 * 256 + 1; }, 0},
        {"valid 0 and submitted 1", [](T& t) { t.valid = 0; }, 0},
        {"valid 0, nothing submitted, any bytes",
         [](T& t) {
             // With valid and submitted both 0, the byte count and the cell size are not examined,
             // so even NaN is accepted. The record still counts as present afterwards.
             t.valid = 0;
             t.submitted = 0;
             t.uniform_bytes = 0;
             t.cell_size = std::numeric_limits<float>::quiet_NaN();
         },
         1},
        {"0 uniform bytes", [](T& t) { t.uniform_bytes = 0; }, 0},
        {"16385 uniform bytes", [](T& t) { t.uniform_bytes = 16385; }, 0},
        {"no lights selected, cell size 0",
         [](T& t) {
             // With no lights selected a cell size of 0 is allowed, but only when nothing was
             // submitted: the next case keeps submitted at 1 and is refused.
             t.selected_lights = 0;
             t.submitted = 0;
             t.cell_size = 0.0F;
         },
         1},
        {"no lights selected but submitted",
         [](T& t) {
             t.selected_lights = 0;
             t.cell_size = 0.0F;
         },
         0},
        {"cell size 0", [](T& t) { t.cell_size = 0.0F; }, 0},
        {"cell size -1", [](T& t) { t.cell_size = -1.0F; }, 0},
        {"cell size infinite", [](T& t) { t.cell_size = std::numeric_limits<float>::infinity(); },
         0},
        {"cell size NaN", [](T& t) { t.cell_size = std::numeric_limits<float>::quiet_NaN(); }, 0},
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so that the present flag checked below cannot come from an
        // earlier accepted record.
        HostRecord host;
        T record = valid_telemetry();
        c.change(record);
        EXPECT_EQ(dravProductApplicationHostSetLocalLightingTelemetryV1(host.get(), &record),
                  c.result)
            << c.name;
        // The expected answer doubles as the expected flag: a refused record must not mark
        // telemetry as present.
        EXPECT_EQ(host->lighting_telemetry_present, static_cast<std::uint32_t>(c.result)) << c.name;
    }
}

TEST(LightingTelemetry, TheLastAcceptedRecordStaysReadable) {
    HostRecord host;
    RawLocalLightingTelemetryV1 accepted = valid_telemetry();
    ASSERT_EQ(dravProductApplicationHostSetLocalLightingTelemetryV1(host.get(), &accepted), 1);
    RawLocalLightingTelemetryV1 refused = valid_telemetry();
    // One above the limit of 128. It also makes the refused record differ from the accepted one,
    // so the final comparison can tell which of them was kept.
    refused.source_lights = 129;
    EXPECT_EQ(dravProductApplicationHostSetLocalLightingTelemetryV1(host.get(), &refused), 0);
    EXPECT_EQ(dravProductApplicationHostSetLocalLightingTelemetryV1(host.get(), nullptr), 0);
    EXPECT_EQ(dravProductApplicationHostSetLocalLightingTelemetryV1(nullptr, &accepted), 0);
    RawLocalLightingTelemetryV1 read{};
    ASSERT_EQ(dravProductApplicationHostReadLocalLightingTelemetryV1(host.get(), &read), 0);
    EXPECT_EQ(std::memcmp(&read, &accepted, sizeof read), 0);
}

TEST(ExitRequest, SetsTheFlagOfTheRecord) {
    HostRecord host;
    // A null host is tolerated, and the record that exists is not touched by it.
    dravProductApplicationHostRequestExitV1(nullptr);
    EXPECT_EQ(host->exit_requested, 0U);
    dravProductApplicationHostRequestExitV1(host.get());
    EXPECT_EQ(host->exit_requested, 1U);
}

// The settings path is process-wide, so the fixture sets it and clears it again. The order is safe
// by construction: dir_ exists before the constructor body uses it, and the destructor body clears
// the path before dir_ is destroyed. Without that, later tests would keep a path into a directory
// that is gone.
class GraphicsSettingsTest : public testing::Test {
  protected:
    GraphicsSettingsTest() { graphicsPreferencesConfigure(dir_.file("settings.ini").c_str()); }
    ~GraphicsSettingsTest() override { graphicsPreferencesConfigure(nullptr); }
    drav_test::TempDir dir_;
    // Clears the variable for the test. A value set in the developer's shell would otherwise
    // override the file and lock the setting.
    ScopedEnv quality_{"DRAV_RENDER_QUALITY", std::nullopt};
    HostRecord host_;
};

TEST_F(GraphicsSettingsTest, TheReadAnswersOneUntilConfigured) {
    RawGraphicsSettingsV1 record{};
    EXPECT_EQ(dravProductApplicationHostReadGraphicsSettingsV1(host_.get(), &record), 1);
    dir_.write("settings.ini", "schema=2\ngraphics_quality=ultra\ncamera_view=chase\n");
    // The read needs this flag; until it is set the answer is 1. The tier and the fallback mask
    // come straight from the record, while the requested quality comes from the settings file,
    // where ultra reads as 4.
    host_->graphics_configured = 1;
    host_->graphics_active_tier = 2;
    host_->graphics_fallback_mask = 0x5;
    EXPECT_EQ(dravProductApplicationHostReadGraphicsSettingsV1(host_.get(), nullptr), 1);
    ASSERT_EQ(dravProductApplicationHostReadGraphicsSettingsV1(host_.get(), &record), 0);
    EXPECT_EQ(record.requested_quality, 4U);
    EXPECT_EQ(record.active_tier, 2U);
    EXPECT_EQ(record.environment_locked, 0U);
    EXPECT_EQ(record.fallback_reasons, 0x5U);

    // The variable wins over the file, which still says ultra, and the lock is reported. Setting
    // it between two reads has an effect, so the environment is looked at on each read.
    const ScopedEnv low("DRAV_RENDER_QUALITY", "low");
    ASSERT_EQ(dravProductApplicationHostReadGraphicsSettingsV1(host_.get(), &record), 0);
    EXPECT_EQ(record.requested_quality, 1U);
    EXPECT_EQ(record.environment_locked, 1U);
}

TEST_F(GraphicsSettingsTest, SavingAnswersTheSettingsFilesCodes) {
    // Both a host that is not configured and a null host answer -1.
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(host_.get(), 3), -1);
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(nullptr, 3), -1);
    host_->graphics_configured = 1;
    // One above ultra, which is 4. The value is refused with 0 and does not count as a failure of
    // the configuration.
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(host_.get(), 5), 0);
    // Whatever the two saves print is captured and dropped, which keeps it out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(host_.get(), 3), 1);
    // Saving the value that was just saved answers 2 instead of 1, so a caller can tell an
    // unchanged setting from a new one.
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(host_.get(), 3), 2);
    testing::internal::GetCapturedStdout();
    const ScopedEnv locked("DRAV_RENDER_QUALITY", "ultra");
    EXPECT_EQ(dravProductApplicationHostSaveGraphicsQualityV1(host_.get(), 1), 3);
}

TEST_F(GraphicsSettingsTest, TheProductSeesTheEnvironmentLockAsLocked) {
    host_->graphics_configured = 1;
    HostServicesTableV1 table;
    // The table goes on using the record it was built from: clearing graphics_configured further
    // down changes the product's answer without a rebuild. The record must therefore outlive the
    // table and the view.
    drav_native::build_host_services_table(*host_.get(), kCapabilityGraphicsSettings, table);
    auto product_view = RawProductHost::read(&table);
    ASSERT_TRUE(product_view.has_value());
    {
        const ScopedEnv locked("DRAV_RENDER_QUALITY", "high");
        EXPECT_EQ(product_view->save_graphics_quality(drav_host_api::GraphicsQuality::Low),
                  drav_host_api::GraphicsQualitySaveOutcome::Locked);
    }
    // With nowhere to save, the answer is the same 3.
    graphicsPreferencesConfigure(nullptr);
    EXPECT_EQ(product_view->save_graphics_quality(drav_host_api::GraphicsQuality::Low),
              drav_host_api::GraphicsQualitySaveOutcome::Locked);
    // The missing configuration is checked ahead of the missing path, so the outcome moves from
    // Locked to Unavailable even though there is still nowhere to save.
    host_->graphics_configured = 0;
    EXPECT_EQ(product_view->save_graphics_quality(drav_host_api::GraphicsQuality::Low),
              drav_host_api::GraphicsQualitySaveOutcome::Unavailable);
}

TEST(GameplayRecording, TheBackendRefusesEverythingAndReadsAllZero) {
    EXPECT_EQ(gameplayRecordingConfigure(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(gameplayRecordingIsSupported(), 0);
    EXPECT_EQ(gameplayRecordingShutdown(), 1);
    EXPECT_EQ(gameplayRecordingSnapshot(nullptr), 0);

    HostRecord host;
    // Requests of very different shapes, from small plain values to out-of-range looking bytes,
    // show that the refusal does not depend on the content.
    const RawGameplayRecordingRequestV1 requests[] = {
        {0, 30, 0, 0, 15}, {1, 60, 2, 3, 120}, {0xFF, 0, 0xFF, 0xFF, 0}};
    // Each call is made with a record and with null, and both must answer 0.
    for (void* context : {static_cast<void*>(host.get()), static_cast<void*>(nullptr)}) {
        for (const auto& request : requests)
            EXPECT_EQ(dravProductApplicationHostStartGameplayRecordingV1(context, &request), 0);
        EXPECT_EQ(dravProductApplicationHostStartGameplayRecordingV1(context, nullptr), 0);
        EXPECT_EQ(dravProductApplicationHostStopGameplayRecordingV1(context), 0);
        for (const std::uint32_t action : {0U, 1U, 255U, 0xFFFFFFFFU})
            EXPECT_EQ(dravProductApplicationHostPerformGameplayRecordingActionV1(context, action),
                      0);
    }

    EXPECT_EQ(dravProductApplicationHostReadGameplayRecordingV1(host.get(), nullptr), 1);
    RawGameplayRecordingV1 record;
    // Filled with a non-zero byte first, so the zeros found below must have been written by the
    // read.
    std::memset(&record, 0xAB, sizeof record);
    EXPECT_EQ(dravProductApplicationHostReadGameplayRecordingV1(nullptr, &record), 1);
    ASSERT_EQ(dravProductApplicationHostReadGameplayRecordingV1(host.get(), &record), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // Counting the non-zero bytes gives one result for the whole record, padding included, instead
    // of 2360 separate checks.
    std::size_t non_zero = 0;
    for (std::size_t i = 0; i < sizeof record; ++i)
        non_zero += bytes[i] != 0 ? 1 : 0;
    EXPECT_EQ(sizeof record, 2360U);
    EXPECT_EQ(non_zero, 0U);
}

TEST(GameplayRecording, TheProductSeesRecordingUnavailable) {
    HostRecord host;
    HostServicesTableV1 table;
    // The capability is granted here, so the table offers recording, and the product must still
    // see it as unavailable.
    drav_native::build_host_services_table(*host.get(), kCapabilityGameplayRecording, table);
    auto product_view = RawProductHost::read(&table);
    ASSERT_TRUE(product_view.has_value());
    const auto snapshot = product_view->gameplay_recording_snapshot();
    EXPECT_EQ(snapshot, drav_host_api::GameplayRecordingSnapshot::unavailable());
    EXPECT_FALSE(product_view->stop_gameplay_recording());
    EXPECT_FALSE(product_view->perform_gameplay_recording_action(1));
}

}  // namespace

}  // namespace small_services_test
