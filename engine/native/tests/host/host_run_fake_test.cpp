// The host run over recording subsystems: the outcomes a real device does not give on demand
// (acquire, submit and present results, failing captures) and the product-facing failure table,
// with the real session, frame loop, frame context logic, capture and publication queue.

#include "drav_native/host/desktop_host_run.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "host/recording_subsystems.h"
#include "host_test_support.h"
#include "renderer/emitter/host_particle_emitter.h"
#include "renderer/render_entity.h"
#include "renderer/renderer_context.h"
#include "scene/visibility/render_visibility.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// The fixtures, the bridge namespaces and their tests share a namespace of this file's own: the
// target compiles in batches.
namespace host_run_fake_test {
namespace {

namespace {

using drav_native_test::ScopedEnv;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Raw Vulkan result values: this one is VK_ERROR_OUT_OF_DATE_KHR, which the run recovers from by
// replacing the swapchain, and the next is VK_ERROR_DEVICE_LOST, which ends it. The tests look for
// the second as the printed number -4 in the failure messages.
constexpr std::int32_t kOutOfDate = -1000001004;
constexpr std::int32_t kDeviceLost = -4;

// What one host run left behind. In these tests result 0 is a clean end, 1 a run that started and
// failed, and 2 a refusal before anything was created.
struct RunOutcome {
    std::int32_t result = 0;
    std::string out;
    std::string err;
};

// One line of the product's transcript.
struct Entry {
    // The transcript's own word for the call, such as create, initialize, update, shutdown or
    // destroy. The numbers below become -1 when the line has no such key.
    std::string name;
    double time = 0;
    double delta = 0;
    int status = -1;
};

// Reads the transcript by searching the text of each line, without a JSON parser. A file that was
// never written gives an empty vector, which is how a test can show that the product was not
// called at all.
std::vector<Entry> transcript(const std::filesystem::path& path) {
    std::vector<Entry> entries;
    std::ifstream in(path);
    std::string line;
    // Holds the line by reference, so it looks in whichever line the loop has just read. The
    // offset skips the key with its two quotes and the colon: for delta that is 5 + 3 = 8
    // characters. A missing key gives -1, which a range check starting at 0 then catches.
    const auto number = [&line](const std::string& key) {
        const auto at = line.find("\"" + key + "\":");
        return at == std::string::npos ? -1.0
                                       : std::strtod(line.c_str() + at + key.size() + 3, nullptr);
    };
    while (std::getline(in, line)) {
        Entry entry;
        // The 9 is the length of the searched text up to and including the quote that opens the
        // name, so start points at the name's first letter. This relies on the line having an
        // entry key.
        const auto start = line.find("\"entry\":\"") + 9;
        entry.name = line.substr(start, line.find('"', start) - start);
        entry.time = number("time");
        entry.delta = number("delta");
        entry.status = static_cast<int>(number("status"));
        entries.push_back(entry);
    }
    return entries;
}

// Runs the real host loop over recording subsystems that can be told to fail at a chosen call. A
// test first sets environment variables and scripted results, then calls run(), then reads the
// printed output, the recorded calls and the product's transcript.
class FakeHostRun : public testing::Test {
  protected:
    // The transcript path comes from dir_, so dir_ must stay declared before record_: members are
    // initialised in declaration order, whatever the order written here.
    FakeHostRun()
        : record_("DRAV_TEST_PRODUCT_RECORD", dir_.file("transcript.jsonl").string()),
          hidden_("TESSERAN_HIDE_WINDOW", "1"),
          updates_("DRAV_TEST_PRODUCT_UPDATES", "0") {}

    // Builds a new product for the call, but uses the fixture's one set of subsystems. Scripted
    // results must therefore be in place beforehand, and a second call in the same test would add
    // to the same recorded calls.
    RunOutcome run(std::uint64_t flags = 0,
                   void (*edit)(drav_entry_abi::RawApplicationEntryTableV1&) = nullptr) {
        drav_native_test::TestProduct product(flags);
        // The table is changed after the product has filled it and before the host sees it, so a
        // test can replace single entries and leave the rest as they were.
        if (edit != nullptr) edit(product.table);
        RunOutcome output;
        // Capturing starts after the product is built and edited, so the two texts hold the output
        // of the run alone. Both captures have to be ended before the next run can start its own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        output.result =
            drav_native::desktop_host_run(subsystems_, &product.raw, &product.table, nullptr);
        output.out = testing::internal::GetCapturedStdout();
        output.err = testing::internal::GetCapturedStderr();
        return output;
    }
    // Reads the file at the moment of the call, so it is meaningful after run() has returned.
    std::vector<Entry> entries() { return transcript(dir_.file("transcript.jsonl")); }
    // Everything the run made was released again.
    void expect_all_released() {
        // live counts the objects still held by kind. Checking them one by one makes a failure
        // name the kind that leaked, or, with a negative count, the kind released too often.
        for (const auto& [kind, count] : subsystems_.live)
            EXPECT_EQ(count, 0) << kind;
    }

    drav_test::TempDir dir_;
    ScopedEnv record_;
    ScopedEnv hidden_;
    ScopedEnv updates_;
    drav_host_test::NoWindowInput input_;
    // The recorder under test: it keeps the calls in order and takes scripted results by call
    // number, counted from 1, so an entry with key 2 answers the second such call.
    drav_host_test::RecordingSubsystems subsystems_;
};

TEST_F(FakeHostRun, AFrameLimitEndsTheRunAfterItsLastFrameWithDeltasInRange) {
    // The base case the failure tests depart from: 30 frames give 30 submissions and 30 presents,
    // so the frame still on the device when the limit is reached is presented as well.
    ScopedEnv frames("DRAV_MAX_FRAMES", "30");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("[swapchain] recording generation=1 extent=320x180 image=1\n"));
    EXPECT_THAT(r.out, HasSubstr("[runtime] maximum frame count reached frames=30\n"
                                 "[runtime-exit] reason=maximum-frame-count signal=0 senderPid=0 "
                                 "senderUid=0 senderPath=\"unavailable\" windowClose=false "
                                 "applicationStatus=0 frames=30\n"));
    EXPECT_EQ(subsystems_.count("submit"), 30);
    EXPECT_EQ(subsystems_.count("present"), 30);
    const std::vector<Entry> e = entries();
    ASSERT_EQ(e.size(), 34U);  // create, initialize, 30 updates, shutdown, destroy
    EXPECT_EQ(e[0].name, "create");
    EXPECT_EQ(e[1].name, "initialize");
    // Updates occupy indexes 2 to 31, after create and initialize. Times must rise strictly, but
    // the comparison starts at index 3 because the entry before the first update is initialize.
    for (std::size_t i = 2; i < 32; ++i) {
        EXPECT_EQ(e[i].name, "update");
        EXPECT_GE(e[i].delta, 0.0);
        EXPECT_LE(e[i].delta, 0.1);
        if (i > 2) {
            EXPECT_GT(e[i].time, e[i - 1].time);
        }
    }
    // After the first frame the product advances by whole pacing intervals.
    EXPECT_NEAR(e[5].delta, 1.0 / 60.0, 1e-6);
    EXPECT_EQ(e[32].name, "shutdown");
    EXPECT_EQ(e[33].name, "destroy");
    expect_all_released();
}

TEST_F(FakeHostRun, AnOutOfDateAcquireReplacesTheSwapchainAndEndsTheFrame) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "4");
    // The second acquire is out of date and the framebuffer has meanwhile become 400x200. Of the
    // four frames, the first draws with generation 1, the second ends at its acquire, and the
    // third and fourth draw with generation 2. That gives three submissions and two primary passes
    // of generation 2.
    subsystems_.acquire_results[2] = kOutOfDate;
    subsystems_.framebuffer_sizes[2] = {400, 200};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.out << r.err;
    EXPECT_EQ(subsystems_.count("recreateApplicationSwapchain"), 1);
    EXPECT_EQ(subsystems_.count("frameContextRecreateSynchronization"), 1);
    EXPECT_EQ(subsystems_.count("submit"), 3);  // the out-of-date frame submitted nothing
    EXPECT_THAT(r.out, HasSubstr("[swapchain] recreated generation=2 extent=400x200 images=3\n"
                                 "[swapchain] recording generation=2 extent=400x200"));
    EXPECT_EQ(subsystems_.count("beginPrimaryPass generation=2"), 2);
    expect_all_released();
}

// A frame goes to the device and is presented once the next frame's update and bridge have run
// (its CPU half overlaps the device's work); the run's last frame is presented before it ends.
TEST_F(FakeHostRun, EachFrameIsPresentedAfterTheNextFramesBridge) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.out << r.err;
    std::vector<std::string> order;
    // Keeps the calls whose relative order matters and drops the others, so a new recorded call
    // elsewhere in the frame does not break the comparison. Whole strings are compared here, so
    // entries that carry arguments do not match.
    for (const auto& call : subsystems_.calls) {
        if (call == "applicationFrameSynchronizeViews" || call == "acquire" || call == "submit" ||
            call == "present" || call == "frameContextWaitForCompletion" ||
            call == "particlePassCollectCompleted" || call == "destroyApplication")
            order.push_back(call);
    }
    // The first frame has nothing to present, hence its three entries. Frames two and three have
    // six, with the previous frame's present, wait and collect between their bridge and their
    // acquire. The last three finish frame three before the application is destroyed: 3 + 6 + 6 +
    // 3 + 1 = 19.
    const std::vector<std::string> expected{"applicationFrameSynchronizeViews",
                                            "acquire",
                                            "submit",
                                            "applicationFrameSynchronizeViews",
                                            "present",
                                            "frameContextWaitForCompletion",
                                            "particlePassCollectCompleted",
                                            "acquire",
                                            "submit",
                                            "applicationFrameSynchronizeViews",
                                            "present",
                                            "frameContextWaitForCompletion",
                                            "particlePassCollectCompleted",
                                            "acquire",
                                            "submit",
                                            "present",
                                            "frameContextWaitForCompletion",
                                            "particlePassCollectCompleted",
                                            "destroyApplication"};
    EXPECT_EQ(order, expected);
    expect_all_released();
}

TEST_F(FakeHostRun, AFailedAcquireLeavesWithANativeFailure) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // The second acquire fails with an error that a new swapchain cannot cure, so the run stops
    // with frames=2. The product is still shut down and destroyed, in that order, and the objects
    // made are released.
    subsystems_.acquire_results[2] = kDeviceLost;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to acquire swapchain image: -4\n"));
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=native-failure signal=0 senderPid=0 "
                                 "senderUid=0 senderPath=\"unavailable\" windowClose=false "
                                 "applicationStatus=1 frames=2\n"));
    const std::vector<Entry> e = entries();
    // Stops the test before the index below, which would wrap around on a transcript with fewer
    // than two entries.
    ASSERT_GE(e.size(), 2U);
    EXPECT_EQ(e[e.size() - 2].name, "shutdown");
    EXPECT_EQ(e.back().name, "destroy");
    expect_all_released();
}

TEST_F(FakeHostRun, AFailedSubmitRollsTheFrameBackAndLeaves) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // Frames one and two are submitted and presented. The third submission fails, so that frame is
    // cancelled once and is never presented, which is why the present count is 2 while the exit
    // line says frames=3.
    subsystems_.submit_results[3] = kDeviceLost;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to submit draw command buffers: -4\n"));
    EXPECT_EQ(subsystems_.count("frameContextCancelFailedSubmission"), 1);
    EXPECT_EQ(subsystems_.count("present"), 2);
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    EXPECT_THAT(r.out, HasSubstr("frames=3\n"));
    expect_all_released();
}

TEST_F(FakeHostRun, AFailedPrimarySyncEndsTheRunBeforeTheImageIsAcquired) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // The fourth plan fails. Four plans against three acquires show that the failing frame took no
    // swapchain image, so there is no image to give back on this way out.
    subsystems_.sync_primary_results[4] = false;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to synchronize the basic instance renderer\n"));
    EXPECT_EQ(subsystems_.count("syncPrimaryPass"), 4);
    EXPECT_EQ(subsystems_.count("acquire"), 3);
    EXPECT_EQ(subsystems_.count("submit"), 3);
    // Every frame plans its draws before it acquires its image.
    std::vector<std::string> order;
    // The counts alone would also fit a run that acquired first, so the order of the calls is
    // checked too.
    for (const auto& call : subsystems_.calls) {
        if (call == "syncPrimaryPass" || call == "acquire") order.push_back(call);
    }
    ASSERT_GE(order.size(), 2U);
    EXPECT_EQ(order[0], "syncPrimaryPass");
    EXPECT_EQ(order[1], "acquire");
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    expect_all_released();
}

TEST_F(FakeHostRun, EveryFrameAgesTheExplosionsBeforeItsPlan) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "4");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // Equal counts tie one explosion step to one plan. The loop below then checks the pairing
    // itself.
    const int syncs = subsystems_.count("syncExplosionFxRenderer");
    EXPECT_EQ(syncs, subsystems_.count("syncPrimaryPass"));
    EXPECT_GE(syncs, 3);
    // Once per frame, early: each sync comes before that frame's primary plan, at a time that
    // never runs backwards.
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call == "syncPrimaryPass" || call == "syncExplosionFxRenderer") order.push_back(call);
    }
    // Walks the calls in pairs: even positions must be the explosion step and odd ones the plan
    // that follows it. The bound i + 1 keeps the second access inside the vector.
    for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
        EXPECT_EQ(order[i], "syncExplosionFxRenderer") << i;
        EXPECT_EQ(order[i + 1], "syncPrimaryPass") << i;
    }
    // Equal times are accepted, since two frames may read the same time; a smaller one would make
    // effects grow younger.
    for (std::size_t i = 1; i < subsystems_.explosion_sync_times.size(); ++i) {
        EXPECT_GE(subsystems_.explosion_sync_times[i], subsystems_.explosion_sync_times[i - 1]);
    }
    expect_all_released();
}

// The passes in the render step's order: primary, post-process with HDR, display; the UI renderer
// is rebuilt before the image is acquired.
class PassOrder : public FakeHostRun, public testing::WithParamInterface<bool> {};

// Runs once without and once with the post-process pass. The recorder notes the submitted command
// buffers as numbers: 1 is the primary pass, 6 the post-process and 7 the display pass. They are
// not composition kinds: the shadow pass is kind 1 in a composition but buffer 5 here.
TEST_P(PassOrder, PassesAreRecordedAndSubmittedInTheirOrder) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    const bool hdr = GetParam();
    subsystems_.post_process = hdr;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count(hdr ? "submitted 1 6 7" : "submitted 1 7"), 3);
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call == "syncUiRenderer" || call == "acquire" || call == "recordWorldUiRenderer" ||
            call == "primaryPassEndWorld" || call == "completePrimaryPass" ||
            call.starts_with("recordPostProcess image") ||
            call.starts_with("recordDisplayPass generation"))
            order.push_back(call);
    }
    // One frame's expected calls. The post-process entry goes in just before the display pass when
    // HDR is on, so the list has six entries without it and seven with it.
    std::vector<std::string> frame = {"syncUiRenderer", "acquire", "recordWorldUiRenderer",
                                      "primaryPassEndWorld", "completePrimaryPass"};
    if (hdr) frame.push_back("recordPostProcess image=1");
    frame.push_back("recordDisplayPass generation=1 image=1");
    // The slice below takes frame.size() entries from the front and needs at least that many to
    // exist.
    ASSERT_GE(order.size(), frame.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + frame.size()), frame);
    expect_all_released();
}

// Bool() supplies false and then true, so each test of PassOrder runs without and with the
// post-process pass.
INSTANTIATE_TEST_SUITE_P(LdrAndHdr, PassOrder, testing::Bool());

// The directional shadow pass (composition kind 1) records after the frame context begins and
// before the primary pass, and its buffer goes first.
TEST_P(PassOrder, AShadowBufferIsRecordedBeforeThePrimaryPassAndSubmittedFirst) {
    // All three frames ask the shadow pass, but the second answers that its map is reused. Buffer
    // 5 therefore leads the submission in frames one and three and is absent in frame two, while
    // the other buffers keep their order.
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    const bool hdr = GetParam();
    subsystems_.post_process = hdr;
    subsystems_.quality.shadows = 1;
    // The second frame reuses the map: nothing is recorded for submission.
    drav_native::ShadowPassResult reused{};
    // A reused map means the earlier image is still good. If the host submitted a shadow buffer
    // all the same, it would be one that nothing was recorded into.
    reused.mapReused = 1;
    subsystems_.shadow_results[2] = reused;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("recordShadowPass shadows=1 entities=0"), 3);
    EXPECT_EQ(subsystems_.count(hdr ? "submitted 5 1 6 7" : "submitted 5 1 7"), 2);
    EXPECT_EQ(subsystems_.count(hdr ? "submitted 1 6 7" : "submitted 1 7"), 1);
    std::vector<std::string> order;
    // The shadow entry is matched by its longer prefix, up to the argument, because the filter
    // wants the entry that carries the figures.
    for (const auto& call : subsystems_.calls) {
        if (call == "acquire" || call.starts_with("recordShadowPass shadows") ||
            call.starts_with("beginPrimaryPass"))
            order.push_back(call);
    }
    ASSERT_GE(order.size(), 3U);
    EXPECT_EQ(order[0], "acquire");
    EXPECT_EQ(order[1], "recordShadowPass shadows=1 entities=0");
    EXPECT_EQ(order[2], "beginPrimaryPass generation=1");
    expect_all_released();
}

TEST_F(FakeHostRun, WithoutTheShadowKindNoShadowWorkIsRecordedOrSubmitted) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    // Kind 1 is left out while the quality setting still asks for shadows, so this shows that the
    // composition has the last word: the pass is not even called.
    ScopedEnv composition("DRAV_TEST_PRODUCT_COMPOSITION", "2,3,4,5,6,7");
    subsystems_.quality.shadows = 1;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("recordShadowPass"), 0);
    EXPECT_EQ(subsystems_.count("submitted 1 7"), 3);
}

// With the kind but shadows off by the render quality the pass is asked and records nothing.
TEST_F(FakeHostRun, ShadowsOffAsksThePassAndSubmitsNoShadowBuffer) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // The opposite split from the test above: the composition has the kind, so the pass is called
    // in the three frames, but the quality's shadows=0 makes it return nothing to submit.
    EXPECT_EQ(subsystems_.count("recordShadowPass shadows=0 entities=0"), 3);
    EXPECT_EQ(subsystems_.count("submitted 1 7"), 3);
}

TEST_F(FakeHostRun, BuffersAreAppendedShadowPrimaryComputePostDisplay) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    // Turns on the three optional buffers together, since their places relative to one another can
    // be seen only when all are present. The result is shadow 5, primary 1, particle compute 3,
    // post-process 6, display 7.
    subsystems_.quality.shadows = 1;
    subsystems_.post_process = true;
    subsystems_.particle_compute = true;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("submitted 5 1 3 6 7"), 2);
    // Each frame: prepare before the shadow pass, draws after the world part, accepted after the
    // submission and retired after the fence.
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call.starts_with("particlePass") || call.starts_with("recordShadowPass shadows") ||
            call == "primaryPassEndWorld" || call == "completePrimaryPass" ||
            call.starts_with("submitted") || call == "particlePassCancelFrame")
            order.push_back(call);
    }
    // One frame's calls. Preparing particles leaves two entries, the bare name and one with the
    // emitter count. The collect belongs to this frame although it runs during the next one: it
    // comes before that frame's prepare, so the groups of nine do not mix.
    const std::vector<std::string> frame = {"particlePassPrepare",
                                            "particlePassPrepare emitters=0",
                                            "recordShadowPass shadows=1 entities=0",
                                            "primaryPassEndWorld",
                                            "particlePassRecordGraphics",
                                            "completePrimaryPass",
                                            "submitted 5 1 3 6 7",
                                            "particlePassMarkSubmitted",
                                            "particlePassCollectCompleted"};
    // An exact count: two frames of nine entries. A stray particle cancel would be caught by the
    // prefix filter and make the total wrong.
    ASSERT_EQ(order.size(), 2 * frame.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 9), frame);
    expect_all_released();
}

TEST_F(FakeHostRun, WithoutTheParticleKindNothingOfTheParticlePassIsCalled) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    // Leaves out kind 5, the particle pass, though the device side offers particle compute.
    // Checking by prefix covers prepare, record, accept, collect and cancel alike.
    ScopedEnv composition("DRAV_TEST_PRODUCT_COMPOSITION", "1,2,3,4,6,7");
    subsystems_.particle_compute = true;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    for (const auto& call : subsystems_.calls)
        EXPECT_FALSE(call.starts_with("particlePass")) << call;
    EXPECT_EQ(subsystems_.count("submitted 1 7"), 3);
}

// The weapon effects: made once, synchronised with the bridge before the image is acquired, drawn
// after the world UI and before the explosions inside the primary pass's world part, destroyed.
TEST_F(FakeHostRun, WeaponEffectsAreSynchronisedBeforeAcquireAndDrawnBeforeTheExplosions) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // Made and destroyed once for the run, not per frame, while the synchronise and draw calls
    // below repeat in both frames.
    EXPECT_EQ(subsystems_.count("createWeaponFxRenderer"), 1);
    EXPECT_EQ(subsystems_.count("destroyWeaponFxRenderer"), 1);
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call == "syncUiRenderer" || call.starts_with("syncWeaponFxRenderer") ||
            call == "acquire" || call == "recordWorldUiRenderer" ||
            call.starts_with("recordWeaponFxRenderer") || call == "recordExplosionFxRenderer" ||
            call == "primaryPassEndWorld")
            order.push_back(call);
    }
    // One frame's order. The weapon step takes the renderer made at the start, shown as token, and
    // runs with the other preparation before the acquire. The two effect draws must come before
    // the world part ends, because they are recorded inside it.
    const std::vector<std::string> frame = {"syncUiRenderer",
                                            "syncWeaponFxRenderer renderer=token frame",
                                            "acquire",
                                            "recordWorldUiRenderer",
                                            "recordWeaponFxRenderer renderer=token",
                                            "recordExplosionFxRenderer",
                                            "primaryPassEndWorld"};
    // Two frames of seven entries exactly, compared half by half, so a draw that happened in the
    // first frame alone would fail.
    ASSERT_EQ(order.size(), 2 * frame.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 7), frame);
    EXPECT_EQ(std::vector<std::string>(order.begin() + 7, order.end()), frame);
    EXPECT_THAT(r.err, Not(HasSubstr("[weapon-fx]")));
    expect_all_released();
}

TEST_F(FakeHostRun, WithoutTheEffectKindsNothingIsMadeOrDrawn) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    // Leaves out kinds 3 and 4. The weapon synchronisation is still called in both frames, with no
    // renderer, so that step must accept a null renderer; the draws are skipped altogether.
    ScopedEnv composition("DRAV_TEST_PRODUCT_COMPOSITION", "1,2,5,6,7");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("createWeaponFxRenderer"), 0);
    EXPECT_EQ(subsystems_.count("syncWeaponFxRenderer renderer=none frame"), 2);
    for (const auto& call : subsystems_.calls) {
        EXPECT_FALSE(call.starts_with("recordWeaponFxRenderer")) << call;
        EXPECT_NE(call, "recordExplosionFxRenderer");
    }
}

TEST_F(FakeHostRun, AWeaponRendererThatCannotBeMadeLeavesTheRunWithoutWeapons) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    // Unlike the test above, the composition has the effect kinds and creation fails. That is not
    // fatal: the run prints one message and goes on, still calling the draw with no renderer.
    // Nothing was made, so nothing may be destroyed.
    subsystems_.weapon_renderer_fails = true;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("[weapon-fx] procedural renderer unavailable; continuing without "
                                 "weapon presentation\n"));
    EXPECT_EQ(subsystems_.count("recordWeaponFxRenderer renderer=none"), 2);
    EXPECT_EQ(subsystems_.count("destroyWeaponFxRenderer"), 0);
}

// The fade evidence sees every presented frame of the map-switch scenario, and only those.
TEST_F(FakeHostRun, TheFadeEvidenceObservesOnlyPresentedFrames) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    ScopedEnv scenario("DRAV_FRONTEND_SCENARIO", "map-switch-v1");
    // The first present is out of date: that frame is not observed, the frame that found it out
    // of date (during its bridge) replaces the swapchain and draws nothing, and the third is
    // observed.
    subsystems_.present_results[1] = kOutOfDate;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // Looks for the first evidence line in the output and then requires frame=3 in it, so a line
    // printed for either earlier frame would be found first and fail.
    const auto first = r.out.find("[frontend-render-fade] ");
    ASSERT_NE(first, std::string::npos) << r.out;
    const std::string line = r.out.substr(first, r.out.find('\n', first) - first);
    EXPECT_THAT(line, HasSubstr(" frame=3 ")) << line;
    EXPECT_THAT(line, Not(HasSubstr("reason=no-basic-instances")));
}

TEST_F(FakeHostRun, TheFadeEvidenceIsSilentOutsideTheMapSwitchScenario) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    // Differs from the accepted scenario name in its last character alone, which shows that the
    // name is compared in full and not by its beginning.
    ScopedEnv scenario("DRAV_FRONTEND_SCENARIO", "map-switch-v2");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("[frontend-render-fade]")));
}

// Every particle step's failure ends the run with its message; what was begun is cancelled.
struct FailedParticleStep {
    const char* message;
    // A pointer to the recorder's map of scripted results, so one test body can break a different
    // step for each case.
    std::map<int, bool> drav_host_test::RecordingSubsystems::*results;
    // Submissions made by the end of the run. A step that fails while the second frame is being
    // recorded leaves 1; one that fails after that frame was submitted leaves 2.
    int submits;
    // True where the primary pass of the failing frame was already open and had to be abandoned.
    bool primary_cancelled;
    // True where the particle pass still held work for the failing frame that nobody had retired.
    bool particles_cancelled;
};

class FailedParticleRun : public FakeHostRun,
                          public testing::WithParamInterface<FailedParticleStep> {};

TEST_P(FailedParticleRun, AFailedParticleStepEndsTheRunWithItsMessage) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    subsystems_.post_process = true;
    subsystems_.particle_compute = true;
    // The first frame passes and the second call of the chosen step fails. This way the failing
    // frame starts while the state of a completed frame exists, which an error in the first frame
    // would not test.
    const FailedParticleStep& step = GetParam();
    (subsystems_.*step.results)[2] = false;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr(step.message));
    EXPECT_EQ(subsystems_.count("submit"), step.submits);
    EXPECT_EQ(subsystems_.count("cancelPrimaryPassFrame"), step.primary_cancelled ? 1 : 0);
    EXPECT_EQ(subsystems_.count("particlePassCancelFrame"), step.particles_cancelled ? 1 : 0);
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    expect_all_released();
}

// Preparing fails before the primary pass opens, so the particles alone are cancelled. Drawing
// particles and the post-process fail with both open. Accepting fails after the submission, when
// the primary pass is no longer cancelled. Collecting fails at the very end of the frame's life,
// and neither is cancelled.
INSTANTIATE_TEST_SUITE_P(
    EachStep, FailedParticleRun,
    testing::Values(
        FailedParticleStep{"Particle compute command recording failed\n",
                           &drav_host_test::RecordingSubsystems::particle_prepare_results, 1, false,
                           true},
        FailedParticleStep{"Particle graphics command recording failed\n",
                           &drav_host_test::RecordingSubsystems::particle_graphics_results, 1, true,
                           true},
        FailedParticleStep{"Failed to accept submitted particle frame\n",
                           &drav_host_test::RecordingSubsystems::particle_submitted_results, 2,
                           false, true},
        FailedParticleStep{"Particle submission retirement failed\n",
                           &drav_host_test::RecordingSubsystems::particle_collect_results, 2, false,
                           false},
        FailedParticleStep{"Post-process command recording failed\n",
                           &drav_host_test::RecordingSubsystems::post_process_results, 1, true,
                           true}));

TEST_F(FakeHostRun, AFailedShadowPreparationEndsTheRunBeforeThePrimaryPass) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    subsystems_.quality.shadows = 1;
    // The second frame's shadow pass reports failure. One full submission and one primary pass
    // remain from the first frame, so the second stopped before it opened its own.
    drav_native::ShadowPassResult failed{};
    failed.failed = 1;
    subsystems_.shadow_results[2] = failed;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Directional shadow preparation failed\n"));
    EXPECT_EQ(subsystems_.count("submitted 5 1 7"), 1);
    EXPECT_EQ(subsystems_.count("beginPrimaryPass generation=1"), 1);
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    expect_all_released();
}

TEST_F(FakeHostRun, ABridgeWithRoomForFewerThanThreeLightsEndsTheRun) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // From the second frame the bridge offers two light places, one fewer than the host's three
    // default lights need. The run ends with a reason of its own, before that frame's views are
    // synchronised and before it submits.
    subsystems_.light_capacities[2] = 2;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=application-default-light-capacity "));
    EXPECT_EQ(subsystems_.count("submit"), 1);
    EXPECT_EQ(subsystems_.count("applicationFrameSynchronizeViews"), 1);
    expect_all_released();
}

// Every frame pulls the presentation at the swapchain's extent without append; a refused pull
// ends the run before that frame draws.
TEST_F(FakeHostRun, ARefusedPresentationPullEndsTheRun) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // The third pull is refused: three pulls, but two view synchronisations and two submissions,
    // so the refused frame neither uses nor draws what it was given.
    subsystems_.presentation_capture_results[3] = false;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=product-presentation-capture-failure "));
    EXPECT_EQ(subsystems_.count("dravApplicationPresentationCapture"), 3);
    EXPECT_EQ(subsystems_.count("applicationFrameSynchronizeViews"), 2);
    EXPECT_EQ(subsystems_.count("submit"), 2);
    // The size is asserted first, so the loop cannot pass by having no extents to check.
    ASSERT_EQ(subsystems_.presentation_extents.size(), 3U);
    for (const auto& extent : subsystems_.presentation_extents) {
        EXPECT_EQ(extent.first, subsystems_.width);
        EXPECT_EQ(extent.second, subsystems_.height);
    }
    EXPECT_EQ(subsystems_.presentation_appends, 0);
    expect_all_released();
}

// The run owns its audio context: asked for only when the product declares audio, the
// listener follows the camera every frame while one exists, and the context goes with the
// application context on a clean end and on a failed frame alike.
TEST_F(FakeHostRun, TheRunMakesItsAudioContextAndReleasesItWithTheApplication) {
    // One audio set-up and the calls it should lead to.
    struct Case {
        const char* name;
        std::uint64_t flags;
        bool granted;
        int refused_pull;  // 0: none
        // The exact entry the recorder writes: with the word asked when the product declares
        // audio, and the bare name when it does not. The host makes the call in both cases.
        const char* asked;
        // Six frames move the listener six times. With the pull refused in frame three the count
        // is 3 and not 2, so the listener had already been moved in the frame that failed.
        int listener_moves;
        int destroyed;
    };
    const Case cases[] = {
        {"audio product, device opens", drav_entry_abi::kCapabilityAudio, true, 0,
         "createAudioContext asked", 6, 1},
        {"audio product, pull refused", drav_entry_abi::kCapabilityAudio, true, 3,
         "createAudioContext asked", 3, 1},
        {"audio product, no device", drav_entry_abi::kCapabilityAudio, false, 0,
         "createAudioContext asked", 0, 0},
        {"silent product", 0, true, 0, "createAudioContext", 0, 0},
    };
    ScopedEnv frames("DRAV_MAX_FRAMES", "6");
    // Each case gets its own subsystems in place of the fixture's, so that calls and live objects
    // are counted from zero.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drav_host_test::RecordingSubsystems subsystems;
        subsystems.grant_audio = c.granted;
        // Calls are numbered from 1, so 0 can mean that no pull is refused.
        if (c.refused_pull != 0) subsystems.presentation_capture_results[c.refused_pull] = false;
        drav_native_test::TestProduct product(c.flags);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::int32_t result =
            drav_native::desktop_host_run(subsystems, &product.raw, &product.table, nullptr);
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.refused_pull == 0 ? 0 : 1) << err;
        EXPECT_EQ(subsystems.count(c.asked), 1);
        EXPECT_EQ(subsystems.count("setListenerPosition"), c.listener_moves);
        EXPECT_EQ(subsystems.count("destroyAudioContext"), c.destroyed);
        // Made after the application context and destroyed right after it.
        const auto& calls = subsystems.calls;
        // Searches for the whole entry. The count above has already shown that it exists, so the
        // comparison is between two real positions.
        const auto made = std::find(calls.begin(), calls.end(), c.asked);
        EXPECT_LT(std::find(calls.begin(), calls.end(), "createApplication"), made);
        if (c.destroyed != 0) {
            const auto gone = std::find(calls.begin(), calls.end(), "destroyAudioContext");
            // Guards the step back to the entry before it. The audio context must be the next
            // thing destroyed after the application, with nothing in between.
            ASSERT_NE(gone, calls.begin());
            EXPECT_EQ(*(gone - 1), "destroyApplication");
        }
        for (const auto& [kind, count] : subsystems.live)
            EXPECT_EQ(count, 0) << kind;
    }
}

// Per frame: the pull, the views, the visible list, then the lighting block with the
// presentation's shadow focus before the draws are planned.
TEST_F(FakeHostRun, TheLightingBlockTakesThePresentationsShadowFocus) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "4");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call == "dravApplicationPresentationCapture" ||
            call == "applicationFrameSynchronizeViews" || call == "renderVisibleEntityListBuild" ||
            call == "buildLightingUBO" || call == "applyExplosionFxLights" ||
            call == "syncPrimaryPass")
            order.push_back(call);
    }
    // The lighting block is built after the visible list, the explosions then add their lights to
    // it, and the plan comes last. Swapping the two lighting steps would leave the explosions out
    // of the block or have them overwritten.
    const std::vector<std::string> one_frame = {"dravApplicationPresentationCapture",
                                                "applicationFrameSynchronizeViews",
                                                "renderVisibleEntityListBuild",
                                                "buildLightingUBO",
                                                "applyExplosionFxLights",
                                                "syncPrimaryPass"};
    // Four frames of six calls, 24 entries. The modulo below compares each entry with its place in
    // the frame and reports the absolute index.
    ASSERT_EQ(order.size(), 4 * one_frame.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(order[i], one_frame[i % one_frame.size()]) << i;
    // All four frames must hand over the same pointer that the presentation gave out. The check
    // that it is not null matters, because otherwise two nulls would compare equal and pass.
    ASSERT_EQ(subsystems_.lighting_shadow_focus.size(), 4U);
    for (const void* focus : subsystems_.lighting_shadow_focus)
        EXPECT_EQ(focus, subsystems_.presentation_token);
    EXPECT_NE(subsystems_.presentation_token, nullptr);
    expect_all_released();
}

// A failing step leaves the frame with its message before anything is submitted.
struct FailedPass {
    const char* message;
    std::map<int, bool> drav_host_test::RecordingSubsystems::*results;
};

class FailedPassRun : public FakeHostRun, public testing::WithParamInterface<FailedPass> {};

// Breaks the second call of the chosen step with HDR on, since the post-process case needs that
// pass to exist. Only the first frame reaches the device, so the submit count is 1 for all the
// cases.
TEST_P(FailedPassRun, AFailedPassEndsTheRunWithItsMessage) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    subsystems_.post_process = true;
    (subsystems_.*GetParam().results)[2] = false;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr(GetParam().message));
    EXPECT_EQ(subsystems_.count("submit"), 1);
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    expect_all_released();
}

// The cases run from before the acquire, the UI synchronisation, to the last pass recorded, the
// display pass, and all leave by the same reason.
INSTANTIATE_TEST_SUITE_P(
    EachStep, FailedPassRun,
    testing::Values(FailedPass{"[ui-renderer] Failed to synchronize declarative UI commands\n",
                               &drav_host_test::RecordingSubsystems::sync_ui_results},
                    FailedPass{"Primary world-pass completion failed\n",
                               &drav_host_test::RecordingSubsystems::end_world_results},
                    FailedPass{"Post-process command recording failed\n",
                               &drav_host_test::RecordingSubsystems::post_process_results},
                    FailedPass{"Display render-pass command recording failed\n",
                               &drav_host_test::RecordingSubsystems::display_results}));

TEST_F(FakeHostRun, AnOutOfDatePresentCompletesTheFrameThenReplaces) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "4");
    // Frame two's present is out of date, and frame three finds that out. So frames one, two and
    // four submit and are presented, three of each, and the replacement happens in frame three.
    subsystems_.present_results[2] = kOutOfDate;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // The frame whose bridge ran while the out-of-date one was on the device ends before its
    // acquire.
    EXPECT_EQ(subsystems_.count("submit"), 3);
    EXPECT_EQ(subsystems_.count("present"), 3);
    EXPECT_EQ(subsystems_.count("recreateApplicationSwapchain"), 1);
    // The replacement follows the completion wait of the out-of-date frame.
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls) {
        if (call == "present" || call == "frameContextWaitForCompletion" ||
            call == "recreateApplicationSwapchain")
            order.push_back(call);
    }
    // Entries 0 and 1 are frame one's present and wait. Entry 2 is the present that came back out
    // of date, and its wait at 3 must come before the replacement at 4, since the old images may
    // still be in use on the device until then.
    ASSERT_GE(order.size(), 6U);
    EXPECT_EQ(order[2], "present");
    EXPECT_EQ(order[3], "frameContextWaitForCompletion");
    EXPECT_EQ(order[4], "recreateApplicationSwapchain");
    EXPECT_EQ(order[5], "present");
    EXPECT_THAT(r.out, HasSubstr("[swapchain] recording generation=2"));
}

TEST_F(FakeHostRun, AFailedPresentFinishesTheFrameAndFailsTheRun) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    subsystems_.present_results[2] = kDeviceLost;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to present swapchain image: -4\n"));
    // Both submitted frames are waited for, including the one whose present failed. Its work is
    // still on the device, and its objects may not be released before that work ends.
    EXPECT_EQ(subsystems_.count("frameContextWaitForCompletion"), 2);
    // Frame 2 is presented by frame 3, after that one's update and bridge: frame 3 then ends
    // without rendering and the product sees no further frame.
    EXPECT_EQ(subsystems_.count("submit"), 2);
    EXPECT_THAT(r.out, HasSubstr("reason=native-failure"));
    EXPECT_THAT(r.out, HasSubstr("applicationStatus=1 frames=3\n"));
    // Counts updates by name because the transcript also holds the create, initialize, shutdown
    // and destroy lines.
    int updates = 0;
    for (const Entry& entry : entries())
        updates += entry.name == "update" ? 1 : 0;
    EXPECT_EQ(updates, 3);
    expect_all_released();
}

// The harness export at 60 per second of a run paced at 30 Hz copies every frame.
class CapturedHostRun : public FakeHostRun {
  protected:
    // The two path settings take their values from bmp and status, which therefore have to stay
    // declared before the environment members.
    CapturedHostRun()
        : frames_("DRAV_MAX_FRAMES", "3"),
          candidate_("TESSERAN_CANDIDATE", "1"),
          export_("TESSERAN_FRAME_EXPORT", "1"),
          rate_("TESSERAN_CAPTURE_FPS", "60"),
          pace_("DRAV_TARGET_FRAME_HZ", "30"),
          path_("TESSERAN_CAPTURE_PATH", bmp),
          status_path_("TESSERAN_CAPTURE_STATUS_PATH", status) {
        // An image of eight pixels keeps the copies and the file small. The size must be set
        // before run(), because the swapchain and the readback buffer follow it.
        subsystems_.width = 4;
        subsystems_.height = 2;
    }
    // Reads the status file as it stands after the run. A missing file gives an empty string, so
    // the text checks fail instead of the read.
    std::string status_text() {
        std::ifstream in(status);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    const std::string bmp = dir_.file("latest.bmp").string();
    const std::string status = dir_.file("status.txt").string();
    // Declared after the paths they use and in the order of the constructor's list. They stay in
    // force for the whole test, though a test may set one again in a narrower scope.
    ScopedEnv frames_, candidate_, export_, rate_, pace_, path_, status_path_;
};

TEST_F(CapturedHostRun, EveryDueFrameIsCopiedAfterThePrimaryPassAndPublished) {
    // Two frames: the queue holds both even when its worker has not started on the first.
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // The readback buffer and the staging image are made once and serve both frames.
    EXPECT_EQ(subsystems_.count("buffer frame-export-readback"), 1);
    EXPECT_EQ(subsystems_.count("image frame-export-staging-image"), 1);
    EXPECT_THAT(r.out, HasSubstr("[capture-publication] mode=async-bounded capacity=2 "
                                 "storageBytes=80 synchronousEncodeWrites=0\n"));
    // Buffer 2 is the copy for the export. It is recorded after the display pass and submitted in
    // the same batch, so it reads the finished image.
    EXPECT_EQ(subsystems_.count("submitted 1 7 2"), 2);
    EXPECT_THAT(r.out, HasSubstr("submitted=2 completed=2 rejected=0 failures=0"));
    EXPECT_THAT(status_text(), HasSubstr("capture passed\n"));
    // The status file describes the latest published frame, so after two frames it must name the
    // second.
    EXPECT_THAT(status_text(), HasSubstr("frame number: 2\n"));
    // A blue-first swapchain format goes to the file as captured.
    const auto check =
        drav_test::run_python("bmp_check.py", {bmp, "4", "2", "--bgra", "0,0,255,255"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    expect_all_released();
}

TEST_F(CapturedHostRun, AFailedMapIsReportedAndTheFrameGoesOn) {
    // Mapping the readback memory fails for all three frames. The copy is still submitted, since
    // the failure shows up only when the result is read, so nothing reaches the publication queue:
    // submitted=0 with failures=3. The run itself ends well.
    subsystems_.map_fails = {{1, true}, {2, true}, {3, true}};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("submitted 1 7 2"), 3);
    EXPECT_THAT(r.out, HasSubstr("submitted=0 completed=0 rejected=0 failures=3"));
    EXPECT_THAT(status_text(), HasSubstr("capture failed\n"));
    EXPECT_THAT(status_text(), HasSubstr("detail: failed to map frame-export buffer\n"));
    // The status file reports the failure, but no image may appear, so that a reader does not take
    // an empty file for a frame.
    EXPECT_FALSE(std::filesystem::exists(bmp));
    expect_all_released();
}

TEST_F(FakeHostRun, StressReplacesTheSwapchainAtFramesThirtyAndNinety) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "95");
    ScopedEnv stress("DRAV_SWAPCHAIN_STRESS", "1");
    // Switches the pacer off, so the 95 frames do not wait for deadlines. The expected line
    // mode=off and the absence of deadline slots confirm it.
    ScopedEnv rate("DRAV_TARGET_FRAME_HZ", "0");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[swapchain] stress replacement requested generation=2 "
                                 "profile=renderer-stress-v1\n"));
    EXPECT_THAT(r.out, HasSubstr("[swapchain] stress replacement requested generation=3 "
                                 "profile=renderer-stress-v1\n"));
    EXPECT_THAT(r.out, HasSubstr("[frame-pacer] mode=off targetHz=0\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("applicationDelta=deadline-slots")));
    // Two of the 95 iterations go to the replacements, which leaves 93 submissions.
    EXPECT_EQ(subsystems_.count("recreateApplicationSwapchain"), 2);
    // The replacing iterations render nothing.
    EXPECT_EQ(subsystems_.count("submit"), 93);
}

TEST_F(FakeHostRun, ASmallFramebufferSuspendsAndRestoringResumes) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "8");
    // The window has to count as visible here. The width falls to 63 at the third reading and
    // stays there until the entry for the sixth brings it back.
    subsystems_.visible = 1;
    subsystems_.framebuffer_sizes[3] = {63, 180};
    subsystems_.framebuffer_sizes[6] = {320, 180};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[drawable] suspended framebuffer=63x180 swapchain=320x180\n"));
    EXPECT_THAT(r.out, HasSubstr("[drawable] resumed framebuffer=320x180 recreate=false\n"));
    // Eight frames less three that waited. The size that comes back equals the swapchain's
    // 320x180, so the old swapchain is kept and recreate=false is printed.
    EXPECT_EQ(subsystems_.count("submit"), 5);  // frames 3, 4 and 5 only waited
    EXPECT_EQ(subsystems_.count("recreateApplicationSwapchain"), 0);
}

TEST_F(FakeHostRun, InitializeReturningSevenIsAFailedStart) {
    // The product's own code 7 is printed by itself, while the host reports the general status 4.
    // The loop is never entered, hence frames=0 and no acquire, but the final lines are still
    // printed and all objects released.
    ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "initialize=fail:7");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("[product-product-error] code=7\n"
                                 "[product-application-error] phase=start "
                                 "application=drav-host-smoke status=4\n"));
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=product-application-initialize-failure "
                                 "signal=0 senderPid=0 senderUid=0 senderPath=\"unavailable\" "
                                 "windowClose=false applicationStatus=1 frames=0\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("phase=running")));
    EXPECT_THAT(r.out, HasSubstr("[runtime] shutdown complete\n"));
    EXPECT_EQ(subsystems_.count("acquire"), 0);
    expect_all_released();
}

TEST_F(FakeHostRun, UpdateReturningSevenAtFrameFiveStopsTheRun) {
    // No frame limit is set, so the failing update is what ends the run.
    ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "update@5=fail:7");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("[product-application-error] phase=update "
                                 "application=drav-host-smoke status=4\n"));
    EXPECT_THAT(r.out, HasSubstr("reason=product-application-update-failure signal=0"));
    EXPECT_THAT(r.out, HasSubstr("applicationStatus=1 frames=5\n"));
    const std::vector<Entry> e = entries();
    // Create and initialize come first, so updates 1 to 5 sit at indexes 2 to 6 and the failing
    // one is entry 6. Shutdown and destroy follow, nine entries in all. The product returned 7,
    // but its line carries the status 4.
    ASSERT_EQ(e.size(), 9U);
    EXPECT_EQ(e[6].status, 4);
    EXPECT_EQ(e[7].name, "shutdown");
    EXPECT_EQ(e[8].name, "destroy");
    expect_all_released();
}

TEST_F(FakeHostRun, AnExitRequestAtFrameTenEndsTheRunCleanly) {
    ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "update@10=exit");
    // The product is built with the exit-request capability. A request is a normal end: result 0
    // and applicationStatus=0, unlike a failing update.
    const RunOutcome r = run(drav_entry_abi::kCapabilityExitRequest);
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=product-exit-request signal=0"));
    EXPECT_THAT(r.out, HasSubstr("applicationStatus=0 frames=10\n"));
}

TEST_F(FakeHostRun, ASignalRaisedInInitializeSkipsTheLoopAndDispositionsComeBack) {
    // Ignoring both signals first gives a disposition that differs from the default. If the host
    // merely reset them to the default on its way out, instead of restoring what it found, the
    // checks at the end would fail.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before_interrupt {};
    struct sigaction before_termination {};
    ASSERT_EQ(::sigaction(SIGINT, &ignore, &before_interrupt), 0);
    ASSERT_EQ(::sigaction(SIGTERM, &ignore, &before_termination), 0);
    // Signal 2 is SIGINT. It arrives while the product initialises, after the host has installed
    // its own handling; otherwise it would have been ignored and the run would not end by it.
    ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "initialize=signal:2");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("phase=running"));
    // The product did start, so the running phase is printed, but the loop sees the signal before
    // its first frame. Ending by a signal counts as a clean result.
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=signal signal=2 senderPid=0 senderUid=0 "
                                 "senderPath=\"unavailable\" windowClose=false "
                                 "applicationStatus=0 frames=0\n"));
    // A null new action makes sigaction report the current one without changing it.
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    ::sigaction(SIGINT, &before_interrupt, nullptr);
    ::sigaction(SIGTERM, &before_termination, nullptr);
}

TEST_F(FakeHostRun, ATerminationDuringAFrameLetsTheFrameFinish) {
    // Signal 15 is SIGTERM, raised inside the third update. That frame is still submitted and
    // presented, so three presents are expected, and the loop stops afterwards.
    ScopedEnv script("DRAV_TEST_PRODUCT_SCRIPT", "update@3=signal:15");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("reason=signal signal=15 "));
    EXPECT_THAT(r.out, HasSubstr("frames=3\n"));
    EXPECT_EQ(subsystems_.count("present"), 3);
}

TEST_F(FakeHostRun, AResidencyApplicationFailsToStartWithoutCallingTheProduct) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "5");  // a start that wrongly succeeds still ends
    // The product declares resources and its table has all three residency entries, but the
    // subsystems offer no promotion device. The start must fail for want of the device and not
    // because an entry is missing. The lambdas capture nothing, so they convert to the plain
    // function pointers the table needs.
    const RunOutcome r = run(drav_entry_abi::kCapabilityResources, [](auto& table) {
        table.install_residency = [](void*, const drav_entry_abi::RawResidencyBootstrapV1*) {
            return std::uint32_t{0};
        };
        table.advance_residency = [](void*, std::uint64_t, std::uint64_t) {
            return std::uint32_t{0};
        };
        table.resolve_residency = [](void*, std::uint64_t, std::uint32_t, std::uint32_t,
                                     const drav_entry_abi::RawResidentRenderTableV1*,
                                     void**) { return std::uint32_t{0}; };
    });
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("[residency] failed to create desktop device service\n"
                                 "[product-application-error] phase=start "
                                 "application=drav-host-smoke status=4\n"));
    EXPECT_THAT(r.out, HasSubstr("reason=product-application-initialize-failure"));
    // No line at all, not even create: the device service is made before the product is first
    // called.
    EXPECT_TRUE(entries().empty());
}

TEST_F(FakeHostRun, AResidencyApplicationWithADeviceRunsAndAdvancesEveryFrame) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "5");
    // The one difference in the subsystems from the test above: a promotion device exists, so the
    // start succeeds. The device is made once and serves all the frames.
    subsystems_.promotion_device = true;
    const RunOutcome r = run(drav_entry_abi::kCapabilityResources);
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(subsystems_.count("createModelPromotionDevice"), 1);
    EXPECT_THAT(r.err, Not(HasSubstr("[residency]")));
    EXPECT_THAT(r.out, HasSubstr("reason=maximum-frame-count"));
    EXPECT_EQ(entries().size(), 9U);  // create, initialize, 5 updates, shutdown, destroy
}

TEST_F(FakeHostRun, AFailedResidencyAdvanceEndsTheRunAtItsFirstFrame) {
    subsystems_.promotion_device = true;
    // Replaces the advance entry alone and keeps the product's own install and resolve entries, so
    // the start succeeds and the first frame meets the failure. No frame limit is set, so the run
    // must end by this reason.
    const RunOutcome r = run(drav_entry_abi::kCapabilityResources, [](auto& table) {
        table.advance_residency = [](void*, std::uint64_t, std::uint64_t) {
            return std::uint32_t{4};
        };
    });
    EXPECT_EQ(r.result, 1) << r.err;
    EXPECT_THAT(r.out, HasSubstr("reason=resource-residency-progress-failure"));
    EXPECT_EQ(subsystems_.count("present"), 0) << "the first frame left at its advance";
}

// ---- Refusals before anything is created: the build's subsystems, no window needed.

TEST_F(FakeHostRun, F7TapsShorterThanAFrameToggleThePanel) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "12");
    // Two presses, at counts 3 and 8, each released before a frame could see the key held down. A
    // host that merely read the key's state once per frame would miss them.
    subsystems_.key_taps = {{3, drav_native::kPanelKey}, {8, drav_native::kPanelKey}};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // Gives the first place of a text in the output. The lines name their input, so the panel
    // hidden by F7 is not confused with the line that says it is hidden at startup.
    const auto at = [&r](const char* line) { return r.out.find(line); };
    ASSERT_NE(at("[performance-panel] visible=false input=startup\n"), std::string::npos);
    ASSERT_NE(at("[performance-panel] visible=true input=f7\n"), std::string::npos);
    ASSERT_NE(at("[performance-panel] visible=false input=f7\n"), std::string::npos);
    EXPECT_LT(at("visible=true input=f7"), at("visible=false input=f7"));
}

// The fake renderer's UI takes no thumbnail, so a request is never shown and never confirmed.
TEST_F(FakeHostRun, AScreenshotThatNeverPublishesTimesOutAndTheNextF12IsRequested) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "760");
    // Screenshots go under the home directory's Pictures folder, so HOME is pointed at the
    // temporary folder to keep the test's files out of the real one.
    ScopedEnv home("HOME", dir_.path().string());
    ScopedEnv candidate("TESSERAN_CANDIDATE", std::nullopt);
    // The press at 5 starts a request, the one at 9 is refused because the first is still pending,
    // and the one at 700 is accepted because the first has timed out by then. The frame limit of
    // 760 ends the run soon after, so the second request has no time to time out as well.
    subsystems_.key_taps = {{5, drav_native::kScreenshotKey},
                            {9, drav_native::kScreenshotKey},
                            {700, drav_native::kScreenshotKey}};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    const std::string requested = "[gameplay-screenshot] requested input=f12 path=\"";
    // The first request fixes the place from which the second is looked for, and the text right
    // after the match must be the expected folder.
    std::size_t first = r.out.find(requested);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find(requested, first + 1), std::string::npos) << "no second request";
    const std::string path = dir_.path().string() + "/Pictures/";
    EXPECT_EQ(r.out.compare(first + requested.size(), path.size(), path), 0);
    EXPECT_THAT(r.err, HasSubstr("[gameplay-screenshot] ignored input=f12 "
                                 "reason=request-already-pending\n"));
    const std::string timeout = "[gameplay-screenshot] failed reason=publication-timeout path=\"";
    ASSERT_NE(r.err.find(timeout), std::string::npos) << r.err;
    // Searches again behind the first match, so a second timeout line would be found and fail the
    // test.
    EXPECT_EQ(r.err.find(timeout, r.err.find(timeout) + 1), std::string::npos);
    EXPECT_THAT(r.out, Not(HasSubstr("feedback=thumbnail-card")));
}

TEST_F(FakeHostRun, ThePerfLogWritesIntervalReportsAndTheFinalReports) {
    // Long enough for at least one interval report to be due before the final ones. The total at
    // the end must still cover all 200 frames and not just those since the last report.
    ScopedEnv frames("DRAV_MAX_FRAMES", "200");
    ScopedEnv log("DRAV_PERF_LOG", "1");
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\n[perf] frames="));
    EXPECT_THAT(r.out, HasSubstr("\n[local-lighting-perf] schema=local-lighting-perf-v1 "));
    // The positions check the order of the closing lines: exit reason, frame figures, resources,
    // memory, then the completion line. A text that is not found gives the largest position, so a
    // missing exit or memory line fails a comparison.
    const auto exit = r.out.find("[runtime-exit] ");
    const auto final_line = r.out.find("[perf-final] frameSamples=");
    const auto resources = r.out.find("[resources-final] ");
    const auto memory = r.out.find("[vulkan-memory-final] ");
    const auto done = r.out.find("[runtime] shutdown complete\n");
    ASSERT_NE(final_line, std::string::npos);
    ASSERT_NE(resources, std::string::npos);
    EXPECT_LT(exit, final_line);
    EXPECT_LT(final_line, resources);
    EXPECT_LT(resources, memory);
    EXPECT_LT(memory, done);
    EXPECT_THAT(r.out, HasSubstr(" perfFramesSinceStart=200 "));
}

// Calls the exported entry point, which brings its own subsystems, so the fixture's recorder takes
// no part. The tests here must be refused before a window or a device is needed.
class RefusedHostRun : public FakeHostRun {
  protected:
    RunOutcome run_real(std::uint32_t kind = drav_entry_abi::kApplicationKindPresentation) {
        drav_native_test::TestProduct product;
        // The raw record and the entry table are both derived from the descriptor, so both are
        // built again after the kind is changed. Otherwise they would still describe the kind the
        // product was constructed with.
        product.descriptor.kind = kind;
        product.raw = product.descriptor.raw();
        product.table =
            drav_test_product::test_product_entry_table(&product.constructor, product.descriptor);
        RunOutcome output;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        output.result = dravDesktopHostRunV1(&product.raw, &product.table, nullptr);
        output.out = testing::internal::GetCapturedStdout();
        output.err = testing::internal::GetCapturedStderr();
        return output;
    }
};

TEST_F(RefusedHostRun, KindTwoIsAnInvalidEntry) {
    // The headless kind has no place in a desktop run. It is refused with 2 before the display
    // line, the first sign that a window is being set up.
    const RunOutcome r = run_real(drav_entry_abi::kApplicationKindHeadless);
    EXPECT_EQ(r.result, 2);
    EXPECT_THAT(r.err, StartsWith("[desktop-host] invalid application entry or launch "
                                  "configuration\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("[display]")));
}

TEST_F(RefusedHostRun, CompositionsOutsideTheRulesAreRefused) {
    // The first list lacks kind 6 and the last lacks kind 7, while the middle two repeat 6 and 7.
    // The lifecycle line is printed before the composition is examined, so it appears although the
    // run is refused.
    for (const char* kinds : {"2,7", "2,6,6,7", "1,2,3,4,5,6,7,7", "2,6"}) {
        ScopedEnv composition("DRAV_TEST_PRODUCT_COMPOSITION", kinds);
        const RunOutcome r = run_real();
        EXPECT_EQ(r.result, 2) << kinds;
        EXPECT_THAT(r.err,
                    StartsWith("Product application supplied an invalid render composition\n"))
            << kinds;
        EXPECT_THAT(r.out, HasSubstr("lifecycle=bounded-v1")) << kinds;
        EXPECT_THAT(r.out, Not(HasSubstr("[display]"))) << kinds;
    }
}

TEST_F(RefusedHostRun, MissingFontsAreRefused) {
    // Fonts are looked up relative to the current directory, so the test moves into a folder whose
    // font directory is empty. The checks that follow are not fatal, so the old directory is
    // restored at the end even when one of them fails.
    const std::filesystem::path start = std::filesystem::current_path();
    std::filesystem::create_directories(dir_.path() / "assets" / "fonts");
    std::filesystem::current_path(dir_.path());
    RunOutcome r = run_real();
    EXPECT_EQ(r.result, 2);
    EXPECT_THAT(r.err, StartsWith("[ui-text] required primary UI font could not be initialized\n"));
    // With these two files the primary font loads and the refusal moves on to the fallback fonts:
    // the symbols font alone does not satisfy them.
    std::filesystem::copy_file(DRAV_PACKAGE_DIR "/assets/fonts/InterVariable.ttf",
                               dir_.path() / "assets/fonts/InterVariable.ttf");
    std::filesystem::copy_file(DRAV_PACKAGE_DIR "/assets/fonts/NotoSansSymbols2-Regular.ttf",
                               dir_.path() / "assets/fonts/NotoSansSymbols2-Regular.ttf");
    r = run_real();
    EXPECT_EQ(r.result, 2);
    EXPECT_THAT(
        r.err, StartsWith("[ui-text] required packaged fallback fonts could not be initialized\n"));
    std::filesystem::current_path(start);
}

TEST_F(RefusedHostRun, ASecondConcurrentRunIsRefused) {
    drav_native_test::HostRecord holder;
    // Takes the single runtime reservation before the run asks for it. The run is then refused
    // with 2 and prints nothing at all, not even its first line.
    ASSERT_EQ(dravProductApplicationHostReserveRuntime(holder.get()), 1);
    const RunOutcome r = run_real();
    EXPECT_EQ(r.result, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST_F(RefusedHostRun, ARunRecordOfAnotherVersionIsRefused) {
    drav_native_test::TestProduct product;
    // The two records differ from an accepted one in different leading fields: this one in the
    // first, the short one in the second. Either difference is enough for a refusal.
    const drav_native::DesktopRunRecordV1 record{2, 32, nullptr, nullptr, 0};
    EXPECT_EQ(dravDesktopHostRunV1(&product.raw, &product.table, &record), 2);
    const drav_native::DesktopRunRecordV1 short_record{1, 24, nullptr, nullptr, 0};
    EXPECT_EQ(dravDesktopHostRunV1(&product.raw, &product.table, &short_record), 2);
    // Nothing stays reserved.
    drav_native_test::HostRecord after;
    // A reservation succeeds again, so neither refused call kept the runtime for itself.
    EXPECT_EQ(dravProductApplicationHostReserveRuntime(after.get()), 1);
}

}  // namespace

// ---- The render bridge and the clustered local lighting in the loop.

namespace bridge_lights {
// The callback receives just the bridge, so the test's state lives at namespace scope. The lights
// must also outlive the callback, because the bridge keeps pointers to them and the frame reads
// them later.
drav_native::HostLightRecord g_lights[2] = {};
drav_entry_abi::RawLocalLightingTelemetryV1 g_seen{};
std::uint32_t g_seen_present = 0;

// Publishes two point lights every frame, and keeps what the product could read back of the
// previous frame's local lighting.
std::int32_t publish_two_point_lights(drav_native::ApplicationFrame* bridge) {
    // The active host is reached through a global pointer that may be null when no run is active.
    // What is read here was written by an earlier frame, so after the run the copy holds the last
    // frame but one at most.
    if (drav_native::ProductApplicationHost* host = drav_native::activeRuntimeHost.load()) {
        g_seen = host->lighting_telemetry;
        g_seen_present = host->lighting_telemetry_present;
    }
    // Two white lights at x = 4 and x = 14 with range 6, so their reach overlaps between 8 and 10.
    // Each record is cleared before it is filled, and the identities 11 and 12 stay the same from
    // frame to frame.
    for (std::uint32_t i = 0; i < 2; ++i) {
        g_lights[i] = {};
        g_lights[i].position[0] = 4.0F + 10.0F * static_cast<float>(i);
        g_lights[i].range = 6.0F;
        g_lights[i].color[0] = g_lights[i].color[1] = g_lights[i].color[2] = 1.0F;
        g_lights[i].color_w = 1.0F;
        g_lights[i].host_kind = drav_native::kHostLightPoint;
        g_lights[i].intensity = 2.0F;
        g_lights[i].identity = 11 + i;
        bridge->head.lights.items[i] = &g_lights[i];
    }
    bridge->head.lights.count = 2;
    bridge->head.lights.required = 2;
    bridge->head.scene_opacity = 1.0F;
    // Zero tells the host that the capture worked; another value ends the run.
    return 0;
}
}  // namespace bridge_lights

TEST_F(FakeHostRun, PublishedPointLightsAreClusteredAndReportedOnce) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "4");
    // Tier 1 is the one printed as balanced, with its budget of 24 lights and 4 per cluster.
    subsystems_.quality.tier = 1;
    subsystems_.bridge_callback = &bridge_lights::publish_two_point_lights;
    // The variable is shared by the tests of this namespace, so old figures are cleared before the
    // run.
    bridge_lights::g_seen = {};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    const std::string line =
        "[local-lighting] mode=world-clustered-v1 tier=balanced source=2 selected=2 "
        "sourceBudget=24 perCluster=4 populatedClusters=";
    ASSERT_THAT(r.out, HasSubstr(line));
    // The first and the last occurrence are the same, so four frames with unchanged lights printed
    // the line exactly once.
    EXPECT_EQ(r.out.find(line), r.out.rfind(line));
    EXPECT_THAT(r.out, HasSubstr("bytes=15392 cellSize=16.000 valid=1\n"));
    EXPECT_EQ(subsystems_.count("applicationFrameCapture"), 4);
    EXPECT_EQ(subsystems_.count("applicationFrameSynchronizeViews"), 4);
    EXPECT_EQ(bridge_lights::g_seen_present, 1U);
    EXPECT_EQ(bridge_lights::g_seen.source_lights, 2U);
    EXPECT_EQ(bridge_lights::g_seen.selected_lights, 2U);
    EXPECT_EQ(bridge_lights::g_seen.source_budget, 24U);
    EXPECT_EQ(bridge_lights::g_seen.lights_per_cluster, 4U);
    EXPECT_EQ(bridge_lights::g_seen.uniform_bytes, 15392U);
    EXPECT_EQ(bridge_lights::g_seen.cell_size, 16.0F);
    EXPECT_EQ(bridge_lights::g_seen.valid, 1U);
    EXPECT_EQ(bridge_lights::g_seen.submitted, 1U);
    // The uniform block that was handed on really holds light data, and not just a correct size.
    EXPECT_GT(subsystems_.local_lighting_nonzero_bytes, 0U);
    expect_all_released();
}

TEST_F(FakeHostRun, DisabledLocalLightingReportsZeroFigures) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    ScopedEnv candidate("TESSERAN_CANDIDATE", "1");
    // Switches the lighting off while the bridge still publishes its two lights. They are counted
    // as the source, none is selected, and the uniform block keeps its 15392 bytes, filled with
    // zeros, so the size bound by the shaders does not change.
    ScopedEnv disabled("DRAV_TESSERAN_DISABLE_LOCAL_LIGHTING", "1");
    subsystems_.quality.tier = 1;
    subsystems_.bridge_callback = &bridge_lights::publish_two_point_lights;
    bridge_lights::g_seen = {};
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[local-lighting] mode=tesseran-disabled tier=balanced source=2 "
                                 "selected=0 sourceBudget=24 perCluster=4 populatedClusters=0 "
                                 "references=0 overflow=0 hysteresis=0 fadeOut=0 fadeIn=0 "
                                 "bytes=15392 cellSize=0.000 valid=1\n"));
    EXPECT_EQ(bridge_lights::g_seen.selected_lights, 0U);
    EXPECT_EQ(bridge_lights::g_seen.cell_size, 0.0F);
    EXPECT_EQ(bridge_lights::g_seen.submitted, 0U);
    EXPECT_EQ(subsystems_.local_lighting_nonzero_bytes, 0U);
}

TEST_F(FakeHostRun, WithoutProductLightsNoLocalLightingLineIsPrinted) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "2");
    // Without the callback the frame has just the host's default lights. These do not count as
    // local lights, so the report stays silent.
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, Not(HasSubstr("[local-lighting]")));
    EXPECT_THAT(r.out, HasSubstr("[render-bridge] fixed-capacity entities=8192"));
}

namespace bridge_scene {
// Kept at namespace scope because the bridge stores their addresses and the callback has no other
// way to find them. g_emitter is valid only while a Scene object lives.
drav_native::RenderEntity g_entity{};
drav_native::HostParticleEmitter* g_emitter = nullptr;

// Publishes one hand-made entity without bounds at (1, 2, 3) and one emitter made without a
// renderer at (4, 5, 6), both with their matrices cleared, every frame.
std::int32_t publish_entity_and_emitter(drav_native::ApplicationFrame* bridge) {
    // Both matrices are set to zero in each capture. A correct matrix after the run can therefore
    // only come from the transform steps of the last frame, not from an earlier one.
    std::memset(g_entity.modelMatrix, 0, sizeof g_entity.modelMatrix);
    std::memset(g_emitter->transform, 0, sizeof g_emitter->transform);
    bridge->head.entities.items[0] = &g_entity;
    bridge->head.entities.count = 1;
    bridge->head.entities.required = 1;
    bridge->head.emitters.items[0] = g_emitter;
    bridge->head.emitters.count = 1;
    bridge->head.emitters.required = 1;
    bridge->head.lights.count = 0;
    bridge->head.lights.required = 0;
    bridge->head.scene_opacity = 1.0F;
    return 0;
}

// Prepares the two records and owns the emitter, so it has to be created before run() and stay
// alive until the test has read the results.
struct Scene {
    Scene() {
        g_entity = drav_native::RenderEntity{};
        // A rotation with 1 in its first place and zeros after it leaves the axes unchanged, so
        // the expected matrix is the scale of 1 and the position alone.
        g_entity.rotation[0] = 1.0F;
        for (float& s : g_entity.scale)
            s = 1.0F;
        drav_native::setEntityPosition(&g_entity, 1.0F, 2.0F, 3.0F);
        drav_native::HostParticleEmitterDescription d{};
        d.position[0] = 4.0F;
        d.position[1] = 5.0F;
        d.position[2] = 6.0F;
        // A scale of 2 differs from the entity's 1, so a mix-up of the two matrices would show in
        // the diagonal.
        d.scale[0] = d.scale[1] = d.scale[2] = 2.0F;
        d.particleCapacity = 16;
        d.lifetime = 1.0F;
        g_emitter = drav_native::createEmitter(&context, &d);
    }
    // Uses the same context that created the emitter. The context is a member, so it still exists
    // while this body runs.
    ~Scene() { drav_native::destroyEmitter(&context, g_emitter); }
    drav_native::renderer_context context{};  // no renderer
};
}  // namespace bridge_scene

// Every frame: entity matrices, the visible list, emitter transforms (in that order, after the
// views are synchronised), then after the plan and before the acquire both emitter uniforms.
TEST_F(FakeHostRun, EveryFrameTransformsTheSceneAndListsItsEntity) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "3");
    bridge_scene::Scene scene;
    ASSERT_NE(bridge_scene::g_emitter, nullptr);
    subsystems_.bridge_callback = &bridge_scene::publish_entity_and_emitter;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 0) << r.err;
    // The expected order of one frame, which also serves as the filter: a recorded call is kept
    // when it equals one of these nine names.
    const std::vector<std::string> steps = {"applicationFrameSynchronizeViews",
                                            "applyEntityChanges",
                                            "renderVisibleEntityListBuild",
                                            "applyEmitterChanges",
                                            "syncUiRenderer",
                                            "syncPrimaryPass",
                                            "updateEmitterParamsUBO",
                                            "updateEmitterTransformUBO",
                                            "acquire"};
    std::vector<std::string> order;
    for (const auto& call : subsystems_.calls)
        if (std::find(steps.begin(), steps.end(), call) != steps.end()) order.push_back(call);
    // Three frames of nine calls, 27 entries, so the slices below stay inside the vector.
    ASSERT_EQ(order.size(), 3 * steps.size());
    for (std::size_t frame = 0; frame < 3; ++frame)
        EXPECT_EQ(std::vector<std::string>(order.begin() + frame * steps.size(),
                                           order.begin() + (frame + 1) * steps.size()),
                  steps)
            << frame;
    // The last frame's published records were cleared by the capture and computed again.
    const drav_native::RenderEntity& e = bridge_scene::g_entity;
    // Matrices are stored by columns, so the position 1, 2, 3 is found at indexes 12 to 14, and 15
    // holds the 1 that completes it. The emitter below has its scale of 2 at 0, 5 and 10 and its
    // position at 12 to 14.
    EXPECT_EQ(e.modelMatrix[0], 1.0F);
    EXPECT_EQ(e.modelMatrix[12], 1.0F);
    EXPECT_EQ(e.modelMatrix[13], 2.0F);
    EXPECT_EQ(e.modelMatrix[14], 3.0F);
    EXPECT_EQ(e.modelMatrix[15], 1.0F);
    const float* t = bridge_scene::g_emitter->transform;
    EXPECT_EQ(t[0], 2.0F);
    EXPECT_EQ(t[5], 2.0F);
    EXPECT_EQ(t[10], 2.0F);
    EXPECT_EQ(t[12], 4.0F);
    EXPECT_EQ(t[13], 5.0F);
    EXPECT_EQ(t[14], 6.0F);
    EXPECT_EQ(t[15], 1.0F);
    // An entity that has no bounds cannot be tested against the view, and it is kept in the list.
    // The entry is the published record itself, not a copy.
    ASSERT_EQ(subsystems_.last_visible.size(), 1U);
    EXPECT_EQ(subsystems_.last_visible[0], &bridge_scene::g_entity);
    expect_all_released();
}

TEST_F(FakeHostRun, AVisibleListThatCannotBeBuiltEndsTheRun) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // The second list fails. One plan and one acquire remain from the first frame, so the second
    // stopped before planning its draws and holds no swapchain image.
    subsystems_.visible_build_results[2] = false;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    EXPECT_THAT(r.err, HasSubstr("Failed to build the renderer visibility list\n"));
    EXPECT_EQ(subsystems_.count("renderVisibleEntityListBuild"), 2);
    // The failing frame goes no further than the list.
    EXPECT_EQ(subsystems_.count("applyEmitterChanges"), 0);  // no emitters published
    EXPECT_EQ(subsystems_.count("syncPrimaryPass"), 1);
    EXPECT_EQ(subsystems_.count("acquire"), 1);
    expect_all_released();
}

TEST(PresentationSurface, CaptureFillsTheCameraBlock) {
    drav_host_test::RecordingSubsystems subsystems;
    // The default camera stands at the origin and looks along +x. It is created by hand here, so
    // the test also has to destroy it at the end.
    drav_native::HostCamera* camera = subsystems.createDefaultCamera();
    subsystems.set_application_camera(nullptr, camera);
    subsystems.quality.tier = 2;
    subsystems.quality.fallback = 0x10;
    auto host = std::make_unique<drav_native::ProductApplicationHost>();
    int token = 0;
    // An opaque handle made from the address of an int. There is no renderer object behind it, so
    // code reached from here must not read through it.
    const auto* context = reinterpret_cast<const drav_native::renderer_context*>(&token);
    ASSERT_EQ(drav_native::capture_presentation_surface(subsystems, host.get(), context), 1);
    EXPECT_EQ(host->presentation_surface_present, 1U);
    const drav_entry_abi::RawPresentationSurfaceV1& s = host->presentation_surface;
    EXPECT_EQ(s.drawable_width, subsystems.width);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(s.camera_position[i], 0.0F);
    EXPECT_EQ(s.camera_forward[0], 1.0F);
    EXPECT_EQ(s.camera_forward[1], 0.0F);
    EXPECT_EQ(s.camera_forward[2], 0.0F);
    EXPECT_EQ(s.camera_yaw_degrees, 0.0F);
    // The matrices must be byte for byte those of the camera; the values below then check that the
    // camera itself is as expected. 2.4142137 is 1 / tan(22.5 degrees), the focal factor of a 45
    // degree view.
    EXPECT_EQ(std::memcmp(s.view_matrix, camera->view, sizeof s.view_matrix), 0);
    EXPECT_EQ(std::memcmp(s.projection_matrix, camera->projection, sizeof s.projection_matrix), 0);
    EXPECT_NEAR(s.projection_matrix[0], 2.4142137F, 1e-6);
    EXPECT_EQ(s.view_matrix[2], -1.0F);  // looking down +x
    // Tier and fallback mask are copied from the quality settings in the same capture, so the
    // product sees them together with the camera they belong to.
    EXPECT_EQ(host->graphics_active_tier, 2U);
    EXPECT_EQ(host->graphics_fallback_mask, 0x10U);
    subsystems.destroyCamera(camera);
}

// The product measures a model's detail in the rows the world is drawn in: the swapchain's, or the
// scaled scene's.
TEST(PresentationSurface, CaptureGivesTheExtentTheWorldIsDrawnAt) {
    // A swapchain size, a scene scale and the extent the product should be told.
    struct Case {
        std::uint32_t width, height;
        float scale;
        std::uint32_t scene_width, scene_height;
    };
    // Traces of the rule: 1280x720 at 0.5 gives 640x360. A scale of 0 counts as no scale, not as
    // an empty scene. For 3x3 at 0.1 the product is 0.3, which would round to 0 and is raised to
    // 1, so a later division by the extent is possible.
    const Case cases[] = {
        {1280, 720, 0.5F, 640, 360},   // a software device's scaled scene
        {1280, 720, 1.0F, 1280, 720},  // drawn at the swapchain's size
        {1280, 720, 0.0F, 1280, 720},  // no scale: the swapchain's
        {1366, 768, 0.5F, 683, 384},   // odd sizes round to the nearest pixel
        {3, 3, 0.1F, 1, 1},            // never below a pixel
    };
    for (const Case& c : cases) {
        drav_host_test::RecordingSubsystems subsystems;
        subsystems.width = c.width;
        subsystems.height = c.height;
        subsystems.quality.scene_scale = c.scale;
        auto host = std::make_unique<drav_native::ProductApplicationHost>();
        int token = 0;
        const auto* context = reinterpret_cast<const drav_native::renderer_context*>(&token);
        ASSERT_EQ(drav_native::capture_presentation_surface(subsystems, host.get(), context), 1);
        EXPECT_EQ(host->scene_metrics_present, 1U) << c.width << "x" << c.height;
        EXPECT_EQ(host->scene_metrics.scene_width, c.scene_width) << c.scale;
        EXPECT_EQ(host->scene_metrics.scene_height, c.scene_height) << c.scale;
    }
    // Without a swapchain there is nothing drawn, and no metrics.
    drav_host_test::RecordingSubsystems subsystems;
    subsystems.width = 0;
    auto host = std::make_unique<drav_native::ProductApplicationHost>();
    // Set to 1 beforehand so that the capture has to clear it. Left at its initial 0, the check
    // would pass even if the function did nothing.
    host->scene_metrics_present = 1;
    int token = 0;
    const auto* context = reinterpret_cast<const drav_native::renderer_context*>(&token);
    drav_native::capture_presentation_surface(subsystems, host.get(), context);
    EXPECT_EQ(host->scene_metrics_present, 0U);
}

namespace bridge_lights {
// Fails from the bridge's own count of captures, so the first two frames are complete. It leaves
// the light list alone, and the returned 3 appears as result=3 in the message.
std::int32_t fail_on_third_frame(drav_native::ApplicationFrame* bridge) {
    bridge->head.scene_opacity = 1.0F;
    return bridge->capture_count == 3 ? 3 : 0;
}
}  // namespace bridge_lights

TEST_F(FakeHostRun, AFailedBridgeCaptureLeavesWithANativeFailure) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    // Two view synchronisations against frames=3: the third frame ended at its capture. Its
    // message reports the bridge's fill levels against their capacities, including the three
    // default lights that are still in place.
    subsystems_.bridge_callback = &bridge_lights::fail_on_third_frame;
    const RunOutcome r = run();
    EXPECT_EQ(r.result, 1);
    // A composition writes the views in place: last frame's default lights are still there.
    EXPECT_THAT(r.err, HasSubstr("[render-bridge] capture failed result=3 overflow=0x0 "
                                 "entities=0/8192 emitters=0/512 lights=3/133 uiCommands=0/8192 "
                                 "uiText=0/262144 generation=0 uiGeneration=0\n"));
    EXPECT_THAT(r.out, HasSubstr("[runtime-exit] reason=native-failure signal=0"));
    EXPECT_THAT(r.out, HasSubstr("applicationStatus=1 frames=3\n"));
    EXPECT_EQ(subsystems_.count("applicationFrameSynchronizeViews"), 2);
    expect_all_released();
}

namespace {

// Eleven clock readings bound the ten named intervals, and a line is printed when the span from
// the first to the last is at least 4 ms.
TEST(BridgeAnomalyLine, PrintedFromFourMillisecondsWithEveryIntervalInItsPlace) {
    drav_native::BridgeAnomalySample s{};
    s.frame = 17;
    // Readings 0.5 ms apart, then the UI synchronisation takes what is left of `total`.
    const auto fill = [&s](double total) {
        // Readings 0 to 9 make nine steps of 0.5 ms, 4.5 ms together. With a total of 5 ms the
        // last interval also comes to 0.5 ms, so all ten figures are equal and the total is ten
        // times one of them.
        for (int i = 0; i <= 9; ++i)
            s.clock[i] = 100.0 + 0.0005 * i;
        s.clock[10] = 100.0 + total;
    };
    s.entities = 3;
    s.emitters = 2;
    s.ui_commands = 40;
    s.glyphs_before = 10;
    s.glyphs_after = 12;
    s.glyph_misses = 2;
    s.atlas_uploads = 1;
    s.atlas_uploaded_bytes = 4096;
    fill(0.005);
    EXPECT_EQ(drav_native::format_application_bridge_anomaly_line(s),
              "[application-bridge-anomaly] schema=application-bridge-anomaly-v1 frame=17 "
              "totalWallMs=5.000000 frameCaptureMs=0.500000 presentationCaptureMs=0.500000 "
              "defaultLightsMs=0.500000 synchronizeViewsMs=0.500000 windowSizeMs=0.500000 "
              "nativeUiOverlayMs=0.500000 entityApplyMs=0.500000 visibilityMs=0.500000 "
              "emitterApplyMs=0.500000 uiSynchronizeMs=0.500000 entities=3 emitters=2 "
              "uiCommands=40 glyphsBefore=10 glyphsAfter=12 glyphMisses=2 atlasUploads=1 "
              "atlasUploadedBytes=4096\n");
    // Just under the limit: 3.99 ms gives an empty string, which the caller can print without a
    // test of its own.
    fill(0.00399);
    EXPECT_EQ(drav_native::format_application_bridge_anomaly_line(s), "");
    // An infinite or undefined total is no measurement. Infinity would pass a plain comparison
    // with 4 ms, so such readings have to be turned away separately.
    fill(std::numeric_limits<double>::infinity());
    EXPECT_EQ(drav_native::format_application_bridge_anomaly_line(s), "");
    fill(0.004);
    s.clock[0] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(drav_native::format_application_bridge_anomaly_line(s), "");
}

// The previous frame's wait (10 ms here) between the emitters and the UI synchronisation is left
// out: a bridge of 1.85 ms prints nothing, one of 5 ms prints its steps as they took.
TEST(BridgeAnomalyLine, TheWaitForThePreviousFrameIsNotTheBridges) {
    drav_native::BridgeAnomalySample s{};
    s.frame = 4;
    // Fills nine equal steps, leaves a gap of 10 ms for the wait and then adds the UI step. It
    // returns the moment the UI step began, which is what the host would hand to the skipping
    // function.
    const auto fill = [&s](double step, double ui) {
        for (int i = 0; i <= 9; ++i)
            s.clock[i] = 50.0 + step * i;
        // Waited for 10 ms, then the UI synchronisation.
        const double ui_start = s.clock[9] + 0.010;
        s.clock[10] = ui_start + ui;
        return ui_start;
    };
    // Nine steps of 0.2 ms, the wait and 0.05 ms of UI make 11.85 ms, which is printed at first.
    // With the wait taken out 1.85 ms remain, below the limit.
    double ui_start = fill(0.0002, 0.00005);
    EXPECT_NE(drav_native::format_application_bridge_anomaly_line(s), "") << "the wait counted";
    drav_native::bridge_anomaly_sample_skip_wait(&s, ui_start);
    EXPECT_EQ(drav_native::format_application_bridge_anomaly_line(s), "");
    // The wait is removed by moving the earlier readings later, not by pulling the end back:
    // reading 9 now equals the UI start, and the distance from reading 0 to 9 is still 9 x 0.2 =
    // 1.8 ms.
    EXPECT_DOUBLE_EQ(s.clock[9], ui_start);
    EXPECT_NEAR(s.clock[9] - s.clock[0], 0.0018, 1e-9);

    // Nine steps of 0.5 ms and a UI step of 0.5 ms give exactly the 5 ms expected, with no part of
    // the wait in the emitter or the UI figure.
    ui_start = fill(0.0005, 0.0005);
    drav_native::bridge_anomaly_sample_skip_wait(&s, ui_start);
    const std::string line = drav_native::format_application_bridge_anomaly_line(s);
    EXPECT_THAT(line, HasSubstr(" totalWallMs=5.000000 frameCaptureMs=0.500000 "));
    EXPECT_THAT(line, HasSubstr(" emitterApplyMs=0.500000 uiSynchronizeMs=0.500000 "));

    // Readings that cannot be a wait change nothing.
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), 49.0}) {
        // Filled afresh for each bad value. 49.0 lies before the readings, which start at 50, so
        // it would mean a negative wait; the eleven readings must stay exactly as they were.
        fill(0.0005, 0.0005);
        const drav_native::BridgeAnomalySample before = s;
        drav_native::bridge_anomaly_sample_skip_wait(&s, bad);
        for (int i = 0; i <= 10; ++i)
            EXPECT_EQ(s.clock[i], before.clock[i]) << bad << " reading " << i;
    }
    // A null sample must be accepted without effect; returning from the call is the whole check.
    drav_native::bridge_anomaly_sample_skip_wait(nullptr, 1.0);
}

}  // namespace

}  // namespace
}  // namespace host_run_fake_test
