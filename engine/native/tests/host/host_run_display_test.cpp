// Whole host runs of the test product on lavapipe under Xvfb: the bounded hidden run, the red
// clear's harness export, swapchain replacements by resize and by stress, and the drawable's
// suspension. The steering subsystems are the build's own with a hook at event polling.

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "host/host_display_support.h"
#include "host/renderer_frame_driver.h"
#include "host/vulkan_host_subsystems.h"

#include <GLFW/glfw3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drav_native::RenderQualityPolicy;
using drav_native_test::ScopedEnv;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

// Sets the window's size and waits until the window library has seen it, so that the frame that
// follows observes one settled change.
void resize(GLFWwindow* window, int width, int height) {
    glfwSetWindowSize(window, width, height);
    for (int i = 0; i < 100; ++i) {
        glfwWaitEventsTimeout(0.01);
        int w = 0;
        int h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        if (w == width && h == height) return;
    }
    ADD_FAILURE() << "the window never reached " << width << "x" << height;
}

// The build's subsystems, with an action at the n-th event poll of the run.
class SteeredSubsystems : public drav_native::VulkanHostSubsystems {
  public:
    std::function<void(int poll, GLFWwindow* window)> at_poll;
    drav_native::renderer_context* createApplication(
        const drav_entry_abi::RawRenderCompositionV1* composition, const char* title) override {
        context_ = VulkanHostSubsystems::createApplication(composition, title);
        return context_;
    }
    void poll_events() override {
        ++polls_;
        if (at_poll && context_ != nullptr) at_poll(polls_, application_window(context_));
        VulkanHostSubsystems::poll_events();
    }

  private:
    drav_native::renderer_context* context_ = nullptr;
    int polls_ = 0;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The positions of the lines, in order; -1 where one is missing.
void expect_in_order(const std::string& text, const std::vector<std::string>& lines) {
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line;
        at = found + line.size();
    }
}

class HiddenRun : public testing::Test {
  protected:
    drav_host_test::PackageFolder folder_;
    drav_test::TempDir dir_;
    ScopedEnv hide_{"TESSERAN_HIDE_WINDOW", "1"};
    ScopedEnv candidate_{"TESSERAN_CANDIDATE", "1"};
    ScopedEnv quality_{"DRAV_RENDER_QUALITY", "low"};
    ScopedEnv updates_{"DRAV_TEST_PRODUCT_UPDATES", "0"};
    ScopedEnv record_{"DRAV_TEST_PRODUCT_RECORD", dir_.file("transcript.jsonl").string()};
};

TEST_F(HiddenRun, ABoundedRunRendersItsFramesAndShutsDownInOrder) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "120");
    const auto run = drav_host_test::run_test_product(drav_native::vulkan_host_subsystems());
    EXPECT_EQ(run.result, 0) << run.err;
    expect_in_order(
        run.out,
        {"[desktop-host] application=\"drav-host-smoke\" lifecycle=bounded-v1\n",
         "[display] presentation=windowed extent=1920x1080\n",
         "[renderer-device] candidate=0 compatible=1 score=314 type=4 graphicsQueue=0 "
         "presentQueue=0 anisotropy=1 portability=0 name=\"llvmpipe (LLVM 15.0.6, 256 bits)\"\n",
         "[present-mode] policy=hidden-candidate count=4 fifo=1 mailbox=1 immediate=1 "
         "selected=immediate value=0\n",
         "[product-application-v1] application=drav-host-smoke phase=running\n",
         "[frame-pacer] mode=absolute-deadline targetHz=60.000 intervalMs=16.667\n",
         "[frame-pacer] applicationDelta=deadline-slots source=absolute-deadline\n",
         "[swapchain] recording generation=1 extent=1920x1080 image=",
         "[runtime] maximum frame count reached frames=120\n",
         "[runtime-exit] reason=maximum-frame-count signal=0 senderPid=0 senderUid=0 "
         "senderPath=\"unavailable\" windowClose=false applicationStatus=0 frames=120\n",
         "[runtime] shutdown complete\n"});
    // The product saw 120 updates with deltas inside [0, 60] (the whole frame, however slow: the
    // match keeps real time; only a minute's stall is cut), then shutdown and destroy.
    std::ifstream transcript(dir_.file("transcript.jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(transcript, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 124U);
    for (std::size_t i = 2; i < 122; ++i) {
        ASSERT_THAT(lines[i], StartsWith("{\"entry\":\"update\""));
        const auto delta = static_cast<float>(
            std::strtod(lines[i].c_str() + lines[i].find("\"delta\":") + 8, nullptr));
        EXPECT_GE(delta, 0.0F);
        EXPECT_LE(delta, 60.0F);
    }
    EXPECT_THAT(lines[122], StartsWith("{\"entry\":\"shutdown\""));
    EXPECT_THAT(lines[123], StartsWith("{\"entry\":\"destroy\""));
}

// DRAV_HOST_CLOCK=fixed30: every update's delta is 1/30 s whatever the frame took; a value that
// is not a clock is refused by name and the wall clock stays.
TEST_F(HiddenRun, AFixedClockHandsTheProductTheSameDeltaEveryFrame) {
    struct Case {
        const char* clock;
        const char* line;
        bool fixed;
    };
    for (const Case& c :
         {Case{"fixed30", "[desktop-host] clock=fixed hz=30\n", true},
          Case{"fixed0",
               "[desktop-host] refused DRAV_HOST_CLOCK=\"fixed0\" (real or fixed1..fixed1000); "
               "the wall clock stays\n",
               false}}) {
        SCOPED_TRACE(c.clock);
        ScopedEnv frames("DRAV_MAX_FRAMES", "20");
        ScopedEnv clock("DRAV_HOST_CLOCK", c.clock);
        const std::string record = dir_.file(std::string(c.clock) + ".jsonl").string();
        ScopedEnv transcript_path("DRAV_TEST_PRODUCT_RECORD", record);
        const auto run = drav_host_test::run_test_product(drav_native::vulkan_host_subsystems());
        EXPECT_EQ(run.result, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.line));
        std::ifstream transcript(record);
        int updates = 0;
        int fixed = 0;
        for (std::string line; std::getline(transcript, line);) {
            if (!line.starts_with("{\"entry\":\"update\"")) continue;
            ++updates;
            const auto delta = static_cast<float>(
                std::strtod(line.c_str() + line.find("\"delta\":") + 8, nullptr));
            if (delta == static_cast<float>(1.0 / 30.0)) ++fixed;
        }
        EXPECT_EQ(updates, 20);
        if (c.fixed)
            EXPECT_EQ(fixed, 20);
        else
            EXPECT_LT(fixed, 20);
    }
}

// A product with residency entries starts on the build's subsystems: the desktop residency
// service is made and advanced every frame, and the product runs to the frame limit.
TEST_F(HiddenRun, AProductWithResidencyStartsAndRuns) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "10");
    const auto run = drav_host_test::run_test_product(drav_native::vulkan_host_subsystems(),
                                                      drav_entry_abi::kCapabilityResources);
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_THAT(run.err, Not(HasSubstr("[residency]")));
    expect_in_order(run.out,
                    {"[product-application-v1] application=drav-host-smoke phase=running\n",
                     "[runtime-exit] reason=maximum-frame-count"});
}

// The bottom-right part of a 320 x 180 export, where the test product draws nothing.
constexpr const char* kClearRegion = "240,130,80,50";

class RedClearExport : public HiddenRun {
  protected:
    drav_host_test::RunOutput run(bool red) {
        ScopedEnv frames("DRAV_MAX_FRAMES", "6");
        ScopedEnv red_clear("TESSERAN_DIAGNOSTIC_RED_CLEAR", red ? "1" : "0");
        ScopedEnv exports("TESSERAN_FRAME_EXPORT", "1");
        ScopedEnv width("DRAV_WINDOW_WIDTH", "320");
        ScopedEnv height("DRAV_WINDOW_HEIGHT", "180");
        ScopedEnv path("TESSERAN_CAPTURE_PATH", bmp);
        ScopedEnv status_path("TESSERAN_CAPTURE_STATUS_PATH", status);
        return drav_host_test::run_test_product(drav_native::vulkan_host_subsystems());
    }
    const std::string bmp = dir_.file("latest-frame.bmp").string();
    const std::string status = dir_.file("capture.txt").string();
};

TEST_F(RedClearExport, TheExportedFrameIsRed) {
    const auto r = run(true);
    EXPECT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("[capture-publication] mode=async-bounded capacity=2 "
                                 "storageBytes=462080 synchronousEncodeWrites=0\n"));
    EXPECT_EQ(std::filesystem::file_size(bmp), 230454U);
    // Away from the product's UI (top left) and its cube (the centre).
    const auto check = drav_test::run_python(
        "bmp_check.py", {bmp, "320", "180", "--bgra", "0,0,255,255", "--region", kClearRegion});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const std::string text = read_text(status);
    EXPECT_THAT(text, StartsWith("capture passed\n"));
    EXPECT_THAT(text, HasSubstr("frame size: 320x180\n"));
    EXPECT_THAT(text, HasSubstr("capture artifact path: " + bmp + "\n"));
    EXPECT_TRUE(text.ends_with("detail: latest frame exported from Vulkan swapchain\n")) << text;
}

TEST_F(RedClearExport, WithoutTheRedClearTheFrameIsBlack) {
    const auto r = run(false);
    EXPECT_EQ(r.result, 0) << r.err;
    const auto check = drav_test::run_python(
        "bmp_check.py", {bmp, "320", "180", "--bgra", "0,0,0,255", "--region", kClearRegion});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The build's subsystems, keeping what the render bridge held once the views of a chosen frame
// were synchronized: the seam's view of the presentation pull.
class BridgeWatch : public drav_native::VulkanHostSubsystems {
  public:
    struct Seen {
        int entities = -1;
        std::vector<drav_native::HostLightRecord> lights;
        std::vector<drav_native::BridgeUiCommand> ui;
        std::string ui_text;
        std::uint64_t generation = 0;
    };
    int watched_frame = 60;
    Seen seen;

    std::int32_t applicationFrameSynchronizeViews(drav_native::ApplicationFrame* frame) override {
        const std::int32_t synchronized =
            VulkanHostSubsystems::applicationFrameSynchronizeViews(frame);
        if (++frames_ == watched_frame) {
            const drav_native::ApplicationFrameHead& head = frame->head;
            seen.entities = frame->synchronized_entity_count;
            for (std::int32_t i = 0; i < head.lights.count; ++i)
                seen.lights.push_back(*head.lights.items[i]);
            seen.ui.assign(head.ui_commands.items, head.ui_commands.items + head.ui_commands.count);
            seen.ui_text.assign(head.ui_text.items, static_cast<std::size_t>(head.ui_text.count));
            seen.generation = head.generation;
        }
        return synchronized;
    }

  private:
    int frames_ = 0;
};

// The test product's default frame through the real pull: one camera at (0, 2, -6) looking at the
// origin, "models/cube.glb" at the origin, a directional and an ambient light, a rectangle and a
// text on a 1280 x 720 canvas, exported at 320 x 180.
class DefaultFrameRun : public HiddenRun {
  protected:
    drav_host_test::RunOutput run() {
        ScopedEnv frames("DRAV_MAX_FRAMES", "120");
        ScopedEnv exports("TESSERAN_FRAME_EXPORT", "1");
        ScopedEnv width("DRAV_WINDOW_WIDTH", "320");
        ScopedEnv height("DRAV_WINDOW_HEIGHT", "180");
        ScopedEnv path("TESSERAN_CAPTURE_PATH", bmp);
        return drav_host_test::run_test_product(watch_);
    }
    // Where the published camera puts the cube's centre, in pixels of the export.
    static std::pair<int, int> cube_centre_pixel() {
        const double eye[3] = {0.0, 2.0, -6.0};
        const double target[3] = {0.0, 0.0, 0.0};
        const double cube[3] = {0.0, 0.0, 0.0};
        const double fov = 60.0 * std::numbers::pi / 180.0;
        const double aspect = 320.0 / 180.0;
        double f[3];
        double p[3];
        for (int k = 0; k < 3; ++k) {
            f[k] = target[k] - eye[k];
            p[k] = cube[k] - eye[k];
        }
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (double& v : f)
            v /= fl;
        // Right = forward x world up, up = right x forward.
        double r[3] = {f[1] * 0.0 - f[2] * 1.0, f[2] * 0.0 - f[0] * 0.0, f[0] * 1.0 - f[1] * 0.0};
        const double rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        for (double& v : r)
            v /= rl;
        const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2],
                             r[0] * f[1] - r[1] * f[0]};
        const auto dot = [](const double* a, const double* b) {
            return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
        };
        const double depth = dot(p, f);
        const double x = dot(p, r) / depth / (std::tan(fov / 2.0) * aspect);
        const double y = dot(p, u) / depth / std::tan(fov / 2.0);
        return {static_cast<int>(std::floor((x * 0.5 + 0.5) * 320.0)),
                static_cast<int>(std::floor((0.5 - y * 0.5) * 180.0))};
    }
    const std::string bmp = dir_.file("latest-frame.bmp").string();
    BridgeWatch watch_;
};

TEST_F(DefaultFrameRun, TheBridgeHoldsTheConvertedLightsAndTheLetterboxedUi) {
    const auto r = run();
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("[product-presentation]")));
    EXPECT_THAT(r.out, HasSubstr("[runtime] maximum frame count reached frames=120\n"));
    const BridgeWatch::Seen& seen = watch_.seen;
    EXPECT_GT(seen.generation, 0U);
    // Pulled kinds 2 and 3 arrive as host kinds 2 and 3 with the ids 2 and 3.
    ASSERT_EQ(seen.lights.size(), 2U);
    EXPECT_EQ(seen.lights[0].host_kind, drav_native::kHostLightDirectional);
    EXPECT_EQ(seen.lights[0].identity, 2U);
    EXPECT_EQ(seen.lights[0].color[1], 0.95F);
    EXPECT_LT(seen.lights[0].direction[1], 0.0F);
    EXPECT_EQ(seen.lights[1].host_kind, drav_native::kHostLightAmbient);
    EXPECT_EQ(seen.lights[1].identity, 3U);
    EXPECT_EQ(seen.lights[1].color[2], 0.28F);
    // 1280 x 720 on 320 x 180: scale 0.25, no offset.
    ASSERT_EQ(seen.ui.size(), 2U);
    EXPECT_EQ(seen.ui[0].kind, 1U);
    EXPECT_EQ(seen.ui[0].x, 4);
    EXPECT_EQ(seen.ui[0].y, 4);
    EXPECT_EQ(seen.ui[0].width, 90);
    EXPECT_EQ(seen.ui[0].height, 12);
    EXPECT_EQ(seen.ui[0].color, 0x203048E0U);
    EXPECT_EQ(seen.ui[1].kind, 2U);
    EXPECT_EQ(seen.ui[1].x, 7);
    EXPECT_EQ(seen.ui[1].y, 7);
    EXPECT_EQ(seen.ui[1].font_size, 4.5F);
    EXPECT_EQ(seen.ui_text.substr(static_cast<std::size_t>(seen.ui[1].content_offset),
                                  static_cast<std::size_t>(seen.ui[1].content_length)),
              "Dravmark test product");
}

// Needs the scene's reconciliation: the cube becomes the bridge's one entity and is drawn where
// the published camera puts it, while the corner keeps the clear colour.
TEST_F(DefaultFrameRun, TheCubeIsTheOneEntityAndCoversItsProjectedCentre) {
    const auto r = run();
    ASSERT_EQ(r.result, 0) << r.err;
    EXPECT_EQ(watch_.seen.entities, 1);
    const auto [x, y] = cube_centre_pixel();
    EXPECT_EQ(x, 160);
    EXPECT_EQ(y, 90);
    const auto centre =
        drav_test::run_python("bmp_check.py", {bmp, "320", "180", "--differs", "0,0,0,255", "--at",
                                               std::to_string(x) + "," + std::to_string(y)});
    EXPECT_EQ(centre.status, 0) << centre.out << centre.err;
    const auto corner = drav_test::run_python(
        "bmp_check.py", {bmp, "320", "180", "--bgra", "0,0,0,255", "--region", kClearRegion});
    EXPECT_EQ(corner.status, 0) << corner.out << corner.err;
}

TEST_F(HiddenRun, StressReplacesTheSwapchainAtFramesThirtyAndNinety) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "95");
    ScopedEnv stress("DRAV_SWAPCHAIN_STRESS", "1");
    ScopedEnv fast("DRAV_TARGET_FRAME_HZ", "0");
    ScopedEnv width("TESSERAN_WINDOW_WIDTH", "960");  // a quarter of the default window's pixels
    ScopedEnv height("TESSERAN_WINDOW_HEIGHT", "540");
    const auto run = drav_host_test::run_test_product(drav_native::vulkan_host_subsystems());
    EXPECT_EQ(run.result, 0) << run.err;
    expect_in_order(run.out, {"[swapchain] recording generation=1 extent=960x540",
                              "[swapchain] stress replacement requested generation=2 "
                              "profile=renderer-stress-v1\n",
                              "[swapchain] recreated generation=2 extent=960x540 images=",
                              "[swapchain] recording generation=2 extent=960x540",
                              "[swapchain] stress replacement requested generation=3 "
                              "profile=renderer-stress-v1\n",
                              "[swapchain] recreated generation=3 extent=960x540 images=",
                              "[swapchain] recording generation=3 extent=960x540",
                              "[runtime] shutdown complete\n"});
}

// The HDR chain in a whole run: every frame goes through the primary pass into the scene colour,
// the tone map into the swapchain image and the display pass; the UI renderer's counters reach the
// shutdown lines.
TEST_F(HiddenRun, AnHdrBoundedRunTonemapsItsFrames) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "30");
    const RenderQualityPolicy hdr = drav_frame_driver::hdr_policy();
    drav_frame_driver::PinnedSubsystems subsystems(&hdr);
    const auto run = drav_host_test::run_test_product(subsystems);
    EXPECT_EQ(run.result, 0) << run.err;
    expect_in_order(
        run.out,
        {"[post-process] generation=1 extent=1920x1080 bloom=off levels=0 targetBytes=0 "
         "prefilterDraws=0 reconstructionBlits=0 postQualitySpecialization=0\n",
         "[swapchain] recording generation=1 extent=1920x1080 image=",
         "[runtime] maximum frame count reached frames=30\n",
         "[ui-renderer-final] rebuilds=30 skipped=0 glyphs=15 glyphCapacity=4096 vertices=156 "
         "vertexCapacity=87378 ",
         "[ui-rounded-final] masks=1 maskCapacity=64 ", "[runtime] shutdown complete\n"});
    EXPECT_THAT(run.err, Not(HasSubstr("failed")));
}

// Each replacement builds a post-process candidate with its own pyramid, committed with the
// primary and display candidates; the pyramid's levels leave the undefined layout on the first
// frame of each generation (the validation run checks the layouts). The stress replaces the swap
// chain at frames 30 and 90, so the run is drawn in a quarter of the default window: the levels
// 480 x 270, 240 x 135, 120 x 67 and 60 x 33 of four 16-bit channels, 172,020 texels.
TEST_F(HiddenRun, UltraLikeStressRebuildsThePyramidWithEveryGeneration) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "95");
    ScopedEnv stress("DRAV_SWAPCHAIN_STRESS", "1");
    ScopedEnv fast("DRAV_TARGET_FRAME_HZ", "0");
    ScopedEnv width("TESSERAN_WINDOW_WIDTH", "960");
    ScopedEnv height("TESSERAN_WINDOW_HEIGHT", "540");
    const RenderQualityPolicy ultra = drav_frame_driver::ultra_like_policy();
    drav_frame_driver::PinnedSubsystems subsystems(&ultra);
    const auto run = drav_host_test::run_test_product(subsystems);
    EXPECT_EQ(run.result, 0) << run.err;
    const std::string line =
        " extent=960x540 bloom=pyramid levels=4 targetBytes=1376160 prefilterDraws=1 "
        "reconstructionBlits=3 postQualitySpecialization=2\n";
    expect_in_order(
        run.out,
        {"[post-process] generation=1" + line, "[swapchain] recording generation=1 extent=960x540",
         "[post-process] generation=2" + line,
         "[swapchain] recreated generation=2 extent=960x540 images=",
         "[swapchain] recording generation=2 extent=960x540", "[post-process] generation=3" + line,
         "[swapchain] recreated generation=3 extent=960x540 images=",
         "[swapchain] recording generation=3 extent=960x540", "[runtime] shutdown complete\n"});
}

class VisibleRun : public testing::Test {
  protected:
    VisibleRun() { drav_host_test::keep_streams(); }
    drav_host_test::PackageFolder folder_;
    drav_test::TempDir dir_;
    ScopedEnv hide_{"TESSERAN_HIDE_WINDOW", std::nullopt};
    ScopedEnv candidate_{"TESSERAN_CANDIDATE", std::nullopt};
    ScopedEnv quality_{"DRAV_RENDER_QUALITY", "low"};
    ScopedEnv updates_{"DRAV_TEST_PRODUCT_UPDATES", "0"};
    SteeredSubsystems subsystems_;
};

TEST_F(VisibleRun, AResizeReplacesTheSwapchainAndItsCaptureQueue) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "12");
    ScopedEnv exports("TESSERAN_FRAME_EXPORT", "1");
    ScopedEnv path("TESSERAN_CAPTURE_PATH", dir_.file("latest.bmp").string());
    ScopedEnv status("TESSERAN_CAPTURE_STATUS_PATH", dir_.file("capture.txt").string());
    subsystems_.at_poll = [](int poll, GLFWwindow* window) {
        if (poll == 4) resize(window, 1280, 720);
    };
    const auto run = drav_host_test::run_test_product(subsystems_);
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("[present-mode] policy=visible-game count=4 fifo=1 mailbox=1 "
                                   "immediate=1 selected=mailbox value=1\n"));
    expect_in_order(run.out,
                    {"[capture-publication] mode=async-bounded capacity=2 storageBytes=16596480 ",
                     "[swapchain] recording generation=1 extent=1920x1080",
                     "[capture-publication] mode=async-bounded capacity=2 storageBytes=7377920 ",
                     "[capture-publication-final] mode=async-bounded capacity=2 "
                     "storageBytes=16596480 ",
                     // lavapipe is a CPU device: its low scene keeps to 640 x 360 pixels.
                     "[render-quality] phase=resize tier=low output=1280x720 "
                     "previousSceneScale=0.333 sceneScale=0.500 sceneExtent=640x360\n",
                     "[swapchain] recreated generation=2 extent=1280x720 images=",
                     "[swapchain] recording generation=2 extent=1280x720 image=",
                     "[capture-publication-final] mode=async-bounded capacity=2 "
                     "storageBytes=7377920 ",
                     "[runtime] shutdown complete\n"});
    EXPECT_THAT(read_text(dir_.file("capture.txt").string()), HasSubstr("frame size: 1280x720\n"));
}

TEST_F(VisibleRun, SixtyThreePixelsSuspendAndRestoringResumes) {
    ScopedEnv frames("DRAV_MAX_FRAMES", "14");
    subsystems_.at_poll = [](int poll, GLFWwindow* window) {
        if (poll == 3) resize(window, 63, 400);
        if (poll == 8) resize(window, 1920, 1080);
    };
    const auto run = drav_host_test::run_test_product(subsystems_);
    EXPECT_EQ(run.result, 0) << run.err;
    expect_in_order(run.out, {"[swapchain] recording generation=1 extent=1920x1080",
                              "[drawable] suspended framebuffer=63x400 swapchain=1920x1080\n",
                              "[drawable] resumed framebuffer=1920x1080 recreate=false\n",
                              "[runtime] maximum frame count reached frames=14\n"});
}

}  // namespace
