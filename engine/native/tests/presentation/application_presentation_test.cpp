// The presentation pull over fake presentation tables: the storage it sets up, the frame checks
// with their exact lines, the light conversion, the optional lists of short tables, the capability
// gate on morph targets, the letterboxed UI, the double-buffered world UI with clamped clips, and
// the timing switch with its anomaly line under a scripted clock.
#include "presentation/application_presentation.h"
#include "host_test_support.h"
#include "presentation/fake_presentation_table.h"
#include "presentation/presentation_scene.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace drav_native {
namespace application_presentation_test {

namespace {

using drav_native_test::ScopedEnv;
using drav_pull_test::FakeHost;
using drav_pull_test::light;
using drav_pull_test::mesh;
using testing::HasSubstr;
using namespace drav_entry_abi;

// The rest of this line lists the outcome of each pulled slot, so some tests compare only the
// prefix and others the whole line.
constexpr const char* kInvalidFrame = "[product-presentation] invalid or over-capacity frame ";
constexpr const char* kWorldUiLine = "[product-presentation] invalid world UI supplement\n";
// NaN compares false with everything, so a check such as "below the minimum" lets it through. The
// cases below make sure that it is refused.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Captured {
    bool ok = false;
    // All that the pull wrote to stderr, which includes the timing line when that is switched on.
    // An empty string is part of what a plain success promises.
    std::string err;
};

// Holds one bridge, one presentation and one fake host per test. A test changes the fake product,
// calls `capture` and then looks at the bridge's head, which points into the presentation's
// storage.
class PresentationPull : public testing::Test {
  protected:
    PresentationPull() {
        // Stdout is captured here only to keep what the initialization prints out of the test
        // output.
        testing::internal::CaptureStdout();
        EXPECT_EQ(applicationFrameInitialize(bridge_.get(), nullptr), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(dravApplicationPresentationInitialize(presentation_.get(), &context_.context), 1);
        // Many tests count on this frame: generation 7, one mesh, a directional and an ambient
        // light, and two UI commands. They change a single part of it.
        drav_pull_test::default_frame(&fake_.product);
    }
    ~PresentationPull() override {
        // The bridge refers to lights and world UI inside the presentation, so nothing may read
        // its head after this call. A test may already have destroyed the presentation; a second
        // call does no harm.
        dravApplicationPresentationDestroy(presentation_.get());
        applicationFrameDestroy(bridge_.get());
    }

    Captured capture(std::uint32_t width = 1280, std::uint32_t height = 720, bool append = false) {
        // Prepares the bridge for a new frame and drops what it held. Without this step a pull
        // would meet the contents of the frame before.
        EXPECT_EQ(applicationFrameCapture(bridge_.get()), 1);
        return capture_into(fake_, width, height, append);
    }
    // Leaves out the preparation of the bridge. The append tests need that to build on what it
    // holds, while a test with its own host has to prepare the bridge itself first.
    Captured capture_into(FakeHost& fake, std::uint32_t width, std::uint32_t height, bool append) {
        Captured c;
        testing::internal::CaptureStderr();
        c.ok = dravApplicationPresentationCapture(presentation_.get(), fake.host.get(),
                                                  bridge_.get(), width, height, append);
        c.err = testing::internal::GetCapturedStderr();
        return c;
    }
    drav_pull_test::FakeProduct& product() { return fake_.product; }
    ApplicationFrameHead& head() { return bridge_->head; }

    // Keeps a DRAV_PERF_LOG set in the surrounding environment from adding a timing line to the
    // stderr that the tests compare exactly. A test that wants timing puts its own value over it.
    ScopedEnv perf_{"DRAV_PERF_LOG", std::nullopt};
    std::unique_ptr<ApplicationFrame> bridge_ = std::make_unique<ApplicationFrame>();
    drav_pull_test::DeviceFreeContext context_;
    std::unique_ptr<ApplicationPresentation> presentation_ =
        std::make_unique<ApplicationPresentation>();
    FakeHost fake_;
};

TEST_F(PresentationPull, InitializeSetsUpEveryHeadAndDestroyClearsTheRecord) {
    const ApplicationPresentation& p = *presentation_;
    EXPECT_EQ(p.frame.version, 1U);
    EXPECT_EQ(p.frame.size, 160U);
    EXPECT_EQ(p.frame.meshes, p.mesh_storage);
    EXPECT_EQ(p.frame.mesh_capacity, 8192U);
    EXPECT_EQ(p.frame.ui_command_capacity, 2048U);
    EXPECT_EQ(p.frame.ui_text_capacity, 512U);
    EXPECT_EQ(p.frame.ui_image_capacity, 256U);
    EXPECT_EQ(p.camera_clip.size, 32U);
    EXPECT_EQ(p.camera_projection.size, 24U);
    EXPECT_EQ(p.camera_up.size, 32U);
    EXPECT_EQ(p.shadow_focus.size, 40U);
    // The eight optional and plain lists share one 40-byte head and differ in version, storage and
    // capacity. The head has to point at the host's own storage, since the product fills that in
    // place.
    const struct {
        const RawArrayPullV1* list;
        std::uint32_t version;
        const void* items;
        std::uint32_t capacity;
    } lists[] = {
        {&p.lights, 1, p.light_storage, 133},
        {&p.materials, 1, p.material_storage, 8192},
        {&p.resources, 1, p.resource_storage, 8192},
        {&p.mesh_residency, 2, p.residency_storage, 8192},
        {&p.lod_dither, 1, p.lod_dither_storage, 8192},
        {&p.mesh_morph, 1, p.morph_storage, 8192},
        {&p.particles, 1, p.particle_storage, 512},
        {&p.terrain, 1, p.terrain_storage, 32},
    };
    for (const auto& l : lists) {
        EXPECT_EQ(l.list->version, l.version);
        EXPECT_EQ(l.list->size, 40U);
        EXPECT_EQ(l.list->records, l.items);
        EXPECT_NE(l.items, nullptr);
        EXPECT_EQ(l.list->capacity, l.capacity);
    }
    EXPECT_NE(p.host_lights, nullptr);
    EXPECT_NE(p.scene, nullptr);
    ASSERT_NE(p.world_ui, nullptr);
    EXPECT_EQ(p.world_ui->pull.size, 88U);
    EXPECT_EQ(p.world_ui->pull.panel_capacity, 4U);
    EXPECT_EQ(p.world_ui->pull.command_capacity, 192U);
    EXPECT_EQ(p.world_ui->pull.text_capacity, 32U);

    // Destroy sets the pointers to null, which is what makes the second call here and the one in
    // the fixture's destructor harmless.
    dravApplicationPresentationDestroy(presentation_.get());
    EXPECT_EQ(presentation_->mesh_storage, nullptr);
    EXPECT_EQ(presentation_->world_ui, nullptr);
    EXPECT_EQ(presentation_->scene, nullptr);
    dravApplicationPresentationDestroy(presentation_.get());
    dravApplicationPresentationDestroy(nullptr);
    // Without a record to fill there is nothing to set up, and the answer is 0 where a success
    // gives 1.
    EXPECT_EQ(dravApplicationPresentationInitialize(nullptr, nullptr), 0);
}

TEST_F(PresentationPull, TheDefaultFrameReachesTheBridge) {
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(head().generation, 7U);
    EXPECT_EQ(head().ui_generation, 7U);
    EXPECT_EQ(head().scene_opacity, 1.0F);
    ASSERT_EQ(head().lights.count, 2);
    EXPECT_EQ(head().lights.required, 2);
    // The view holds pointers into `host_lights` and not copies, so the next pull overwrites the
    // lights that an earlier view showed.
    EXPECT_EQ(head().lights.items[0], &presentation_->host_lights[0]);
    EXPECT_EQ(head().lights.items[0]->host_kind, kHostLightDirectional);
    EXPECT_EQ(head().lights.items[1]->host_kind, kHostLightAmbient);
    ASSERT_EQ(head().ui_commands.count, 2);
    EXPECT_EQ(head().ui_commands.required, 2);
    EXPECT_EQ(head().ui_commands.items[0].kind, kUiRectangle);
    EXPECT_EQ(head().ui_commands.items[1].kind, kUiText);
    const BridgeUiCommand& text = head().ui_commands.items[1];
    // Text is stored as an offset and a length in one shared buffer, so it has to be cut out by
    // length and not read up to a terminator.
    EXPECT_EQ(std::string(head().ui_text.items + text.content_offset,
                          static_cast<std::size_t>(text.content_length)),
              "Dravmark test product");
    EXPECT_EQ(std::string(head().ui_text.items + text.family_offset,
                          static_cast<std::size_t>(text.family_length)),
              "Inter");
    // The bridge gets the frame that `front` names after the pull, not the one that was in front
    // before it.
    EXPECT_EQ(head().world_ui, &presentation_->world_ui->frames[presentation_->world_ui->front]);
    EXPECT_EQ(applicationFrameSynchronizeViews(bridge_.get()), 1);
}

TEST_F(PresentationPull, MissingPartsAnswerFalseWithoutALine) {
    EXPECT_EQ(applicationFrameCapture(bridge_.get()), 1);
    // Each call leaves out one thing and must answer false with nothing on stderr, unlike a bad
    // frame, which is refused with a line.
    const auto quiet_false = [&](ApplicationPresentation* p, ProductApplicationHost* h,
                                 ApplicationFrame* b, std::uint32_t w, std::uint32_t hh) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(dravApplicationPresentationCapture(p, h, b, w, hh, false));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    };
    ProductApplicationHost* host = fake_.host.get();
    quiet_false(nullptr, host, bridge_.get(), 1280, 720);
    quiet_false(presentation_.get(), nullptr, bridge_.get(), 1280, 720);
    quiet_false(presentation_.get(), host, nullptr, 1280, 720);
    quiet_false(presentation_.get(), host, bridge_.get(), 0, 720);
    quiet_false(presentation_.get(), host, bridge_.get(), 1280, 0);
    fake_.entry.presentation = nullptr;
    quiet_false(presentation_.get(), host, bridge_.get(), 1280, 720);
    // Put back so that the missing application is the only thing wrong in the last call.
    fake_.entry.presentation = &fake_.table;
    host->application = nullptr;
    quiet_false(presentation_.get(), host, bridge_.get(), 1280, 720);
    // Not one of these calls may reach the product: the parts are checked before the first pull.
    EXPECT_EQ(product().calls.count("frame"), 0U);
}

// Pulled kinds 1 point, 4 spot, 2 directional, 3 ambient become host kinds 0 to 3, with every
// field copied and the identity taken from the id's low 32 bits.
TEST_F(PresentationPull, LightsAreConvertedToHostKindsAndIdentities) {
    // The identity keeps only the low 32 bits, so 0x100000011 becomes 0x11. The high bits here and
    // in the spot and ambient ids would show up if they were not cut off.
    RawLightV1 point = light(0x100000011ULL, kLightPoint);
    point.position[0] = 1.5F;
    point.range = 12.0F;
    point.word = 7;
    RawLightV1 spot = light(0xABCDEF0000000022ULL, kLightSpot);
    spot.cone = 0.999F;
    spot.direction[0] = 0.25F;
    RawLightV1 sun = light(0x33, kLightDirectional);
    sun.color[0] = 0.5F;
    sun.intensity = 3.0F;
    RawLightV1 ambient = light(0xFFFFFFFF00000044ULL, kLightAmbient);
    // The four kinds stand in the order that gives host kinds 0, 1, 2 and 3. The conversion keeps
    // the order, so light i is compared with host record i.
    product().lights = {point, spot, sun, ambient};
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    ASSERT_EQ(head().lights.count, 4);
    const struct {
        std::uint32_t kind;
        std::uint32_t identity;
    } expected[] = {{0, 0x11}, {1, 0x22}, {2, 0x33}, {3, 0x44}};
    for (int i = 0; i < 4; ++i) {
        const HostLightRecord& h = *head().lights.items[i];
        const RawLightV1& l = product().lights[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(h.host_kind, expected[i].kind);
        EXPECT_EQ(h.identity, expected[i].identity);
        EXPECT_EQ(h.color_w, 1.0F);
        EXPECT_EQ(h.range, l.range);
        EXPECT_EQ(h.outer_cone_cosine, l.cone);
        EXPECT_EQ(h.intensity, l.intensity);
        // The pulled field `word` becomes the priority of the host light.
        EXPECT_EQ(h.priority, l.word);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(h.position[k], l.position[k]);
            EXPECT_EQ(h.color[k], l.color[k]);
            EXPECT_EQ(h.direction[k], l.direction[k]);
        }
    }
}

struct LightCase {
    const char* name;
    std::uint32_t kind;
    // Changes one field of a light that is otherwise valid for its kind, so a refusal can be
    // traced to that field.
    void (*change)(RawLightV1&);
    bool accepted;
};

class LightChecks : public PresentationPull, public testing::WithParamInterface<LightCase> {};

TEST_P(LightChecks, EachLightIsCheckedBeforeUse) {
    RawLightV1 l = light(9, GetParam().kind);
    GetParam().change(l);
    // A valid light comes first, so the checks have to go past the first record. The ids 2 and 9
    // differ, which keeps the duplicate check out of the way.
    product().lights = {light(2, kLightDirectional), l};
    const Captured c = capture();
    EXPECT_EQ(c.ok, GetParam().accepted) << c.err;
    EXPECT_EQ(c.err,
              GetParam().accepted ? "" : "[product-presentation] invalid application light\n");
}

// A spot light wants a cone strictly between 0 and 1, a range above 0 and a direction. A point
// light wants a range but no cone, a directional light a direction but no range or priority, and
// an ambient light no cone. The names use underscores for the decimal point because test names
// take only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PresentationPull, LightChecks,
    testing::Values(
        LightCase{"spot_cone_0_999_passes", kLightSpot, [](RawLightV1& l) { l.cone = 0.999F; },
                  true},
        LightCase{"spot_cone_1_refused", kLightSpot, [](RawLightV1& l) { l.cone = 1.0F; }, false},
        LightCase{"spot_cone_0_refused", kLightSpot, [](RawLightV1& l) { l.cone = 0.0F; }, false},
        LightCase{"spot_range_0_refused", kLightSpot, [](RawLightV1& l) { l.range = 0.0F; }, false},
        LightCase{"spot_without_direction", kLightSpot,
                  [](RawLightV1& l) { l.direction[1] = 0.0F; }, false},
        LightCase{"point_range_0_refused", kLightPoint, [](RawLightV1& l) { l.range = 0.0F; },
                  false},
        LightCase{"point_with_cone", kLightPoint, [](RawLightV1& l) { l.cone = 0.5F; }, false},
        LightCase{"point_range_0_001_passes", kLightPoint, [](RawLightV1& l) { l.range = 0.001F; },
                  true},
        LightCase{"directional_without_direction", kLightDirectional,
                  [](RawLightV1& l) { l.direction[1] = 0.0F; }, false},
        LightCase{"directional_with_range", kLightDirectional,
                  [](RawLightV1& l) { l.range = 1.0F; }, false},
        LightCase{"directional_with_priority", kLightDirectional, [](RawLightV1& l) { l.word = 1; },
                  false},
        LightCase{"ambient_with_cone", kLightAmbient, [](RawLightV1& l) { l.cone = 0.1F; }, false},
        LightCase{"ambient_without_direction_passes", kLightAmbient, [](RawLightV1&) {}, true},
        LightCase{"id_0", kLightPoint, [](RawLightV1& l) { l.id = 0; }, false},
        LightCase{"kind_0", kLightPoint, [](RawLightV1& l) { l.kind = 0; }, false},
        LightCase{"kind_5", kLightPoint, [](RawLightV1& l) { l.kind = 5; }, false},
        LightCase{"negative_red", kLightPoint, [](RawLightV1& l) { l.color[0] = -0.1F; }, false},
        LightCase{"nan_blue", kLightPoint, [](RawLightV1& l) { l.color[2] = kNan; }, false},
        LightCase{"negative_intensity", kLightPoint, [](RawLightV1& l) { l.intensity = -1.0F; },
                  false},
        LightCase{"infinite_position", kLightPoint, [](RawLightV1& l) { l.position[1] = kInf; },
                  false},
        LightCase{"nan_range", kLightPoint, [](RawLightV1& l) { l.range = kNan; }, false},
        LightCase{"nan_cone", kLightSpot, [](RawLightV1& l) { l.cone = kNan; }, false},
        LightCase{"zero_intensity_passes", kLightPoint, [](RawLightV1& l) { l.intensity = 0.0F; },
                  true}),
    [](const testing::TestParamInfo<LightCase>& info) { return std::string(info.param.name); });

TEST_F(PresentationPull, ARepeatedLightIdIsReportedAsADuplicate) {
    // The repeated id comes with another kind and is not next to the first one, so the identity
    // alone decides. Each light is valid by itself, hence the line of its own.
    product().lights = {light(2, kLightDirectional), light(3, kLightAmbient),
                        light(2, kLightPoint)};
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, "[product-presentation] duplicate application light identity\n");
}

TEST_F(PresentationPull, NoLightLeavesTheViewEmptyForTheDefaults) {
    product().lights.clear();
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    // An empty list is a valid answer and not a failure. The view stays at zero so that the
    // installer below can fill in its three lights.
    EXPECT_EQ(head().lights.count, 0);
    EXPECT_EQ(head().lights.required, 0);
    ASSERT_TRUE(
        application_frame_install_default_lights(&head().lights, kApplicationDefaultLights));
    EXPECT_EQ(head().lights.count, 3);
}

struct ShadowCase {
    const char* name;
    std::uint32_t present;
    float centre_x;
    float radius;
    // Switches the camera, its clip and its projection together. The three records then agree with
    // each other and only the rule for the shadow focus can refuse the frame.
    std::uint32_t camera;
    bool accepted;
};

class ShadowFocusChecks : public PresentationPull,
                          public testing::WithParamInterface<ShadowCase> {};

TEST_P(ShadowFocusChecks, TheShadowFocusRadiusAndCentreAreBounded) {
    const ShadowCase& k = GetParam();
    product().shadow.present = k.present;
    product().shadow.center[0] = k.centre_x;
    product().shadow.radius = k.radius;
    product().camera_present = k.camera;
    product().clip.present = k.camera;
    product().projection.present = k.camera;
    const Captured c = capture();
    EXPECT_EQ(c.ok, k.accepted) << c.err;
    // The radius is compared only for a record that is present: the absent case carries NaN, which
    // is not equal even to itself.
    if (k.accepted && k.present == 1) {
        EXPECT_EQ(application_presentation_shadow_focus(presentation_.get())->radius, k.radius);
    } else if (!k.accepted) {
        EXPECT_THAT(c.err, testing::StartsWith(kInvalidFrame));
    }
}

// Both ends of the radius range pass, 1 and 1100, and so does a centre of exactly one million. An
// absent record passes with NaN in it because its values are not looked at, and a `present` of 2
// is refused.
INSTANTIATE_TEST_SUITE_P(
    PresentationPull, ShadowFocusChecks,
    testing::Values(ShadowCase{"radius_1", 1, 0.0F, 1.0F, 1, true},
                    ShadowCase{"radius_1100", 1, 0.0F, 1100.0F, 1, true},
                    ShadowCase{"radius_0_999", 1, 0.0F, 0.999F, 1, false},
                    ShadowCase{"radius_1100_1", 1, 0.0F, 1100.1F, 1, false},
                    ShadowCase{"radius_nan", 1, 0.0F, kNan, 1, false},
                    ShadowCase{"centre_one_million", 1, 1000000.0F, 50.0F, 1, true},
                    ShadowCase{"centre_beyond_one_million", 1, 1000001.0F, 50.0F, 1, false},
                    ShadowCase{"centre_infinite", 1, kInf, 50.0F, 1, false},
                    ShadowCase{"present_without_camera", 1, 0.0F, 50.0F, 0, false},
                    ShadowCase{"present_2", 2, 0.0F, 50.0F, 1, false},
                    ShadowCase{"absent_any_radius", 0, kNan, kNan, 1, true}),
    [](const testing::TestParamInfo<ShadowCase>& info) { return std::string(info.param.name); });

TEST_F(PresentationPull, AClipRecordWithoutACameraIsRefused) {
    product().camera_present = 0;
    product().projection.present = 0;
    product().clip.present = 1;
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    // The numbers do not all read the same way. For residency, lodDither and meshMorph a 1 is a
    // good verdict, while for the other entries 0 is a good status. Here every slot answered well
    // and the frame is refused because the records contradict each other.
    EXPECT_EQ(c.err, std::string(kInvalidFrame) +
                         "status=0 residency=1 lodDither=1 meshMorph=1 cameraClip=0 "
                         "cameraProjection=0 cameraUp=0 worldUi=0 shadowFocus=0 light=0 "
                         "material=0 resource=0 particle=0 terrain=0\n");
    // Without a camera and with consistent records the frame passes.
    product().clip.present = 0;
    EXPECT_TRUE(capture().ok);
}

TEST_F(PresentationPull, HeadsThatDisagreeWithTheFrameAreRefused) {
    const struct {
        const char* name;
        void (*change)(drav_pull_test::FakeProduct&);
    } cases[] = {
        {"canvas width 0", [](auto& p) { p.canvas_width = 0; }},
        {"canvas height 0", [](auto& p) { p.canvas_height = 0; }},
        {"projection present without camera", [](auto& p) { p.projection.present = 0; }},
        {"materials fewer than meshes", [](auto& p) { p.materials.clear(); }},
        {"resources more than meshes",
         [](auto& p) { p.resources.push_back(drav_pull_test::resource(5)); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The product is shared by all the cases, so the frame, the canvas size and the projection
        // are set again before each change. Otherwise a later case could be refused for the change
        // of an earlier one.
        drav_pull_test::default_frame(&product());
        product().canvas_width = 1280;
        product().canvas_height = 720;
        product().projection.present = 1;
        k.change(product());
        const Captured c = capture();
        EXPECT_FALSE(c.ok);
        EXPECT_THAT(c.err, testing::StartsWith(kInvalidFrame));
    }
}

// Status 6 (a list that did not fit) or 1 from any slot refuses the frame; the line names the
// slot's status, or the verdict of the three mesh lists.
struct StatusCase {
    const char* slot;
    std::uint32_t status;
    // The piece of the line that must appear. The spaces around it keep one name from matching
    // inside a longer one.
    const char* shown;
};

class PullStatuses : public PresentationPull, public testing::WithParamInterface<StatusCase> {};

TEST_P(PullStatuses, ANonZeroStatusRefusesTheFrame) {
    // Makes the fake answer this status for the named slot, while the other slots go on answering
    // as usual.
    product().statuses[GetParam().slot] = GetParam().status;
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_THAT(c.err, testing::StartsWith(kInvalidFrame));
    EXPECT_THAT(c.err, HasSubstr(GetParam().shown)) << c.err;
}

// The three mesh lists show a verdict, so both status 6 and status 1 from "morph" read
// meshMorph=0, while "lights" shows the number itself. A failed "up" also turns the residency
// verdict to 0 but leaves the other two at 1.
INSTANTIATE_TEST_SUITE_P(
    PresentationPull, PullStatuses,
    testing::Values(
        StatusCase{"frame", 6, "status=6 residency=0 "}, StatusCase{"clip", 6, " cameraClip=6 "},
        StatusCase{"projection", 6, " cameraProjection=6 "},
        StatusCase{"up", 6,
                   "residency=0 lodDither=1 meshMorph=1 cameraClip=0 "
                   "cameraProjection=0 cameraUp=6 "},
        StatusCase{"world-ui", 6, " worldUi=6 "}, StatusCase{"shadow", 6, " shadowFocus=6 "},
        StatusCase{"lights", 6, " light=6 "}, StatusCase{"materials", 6, " material=6 "},
        StatusCase{"resources", 6, " resource=6 "}, StatusCase{"particles", 6, " particle=6 "},
        StatusCase{"terrain", 6, " terrain=6\n"},
        StatusCase{"residency", 6, " residency=0 lodDither=1 "},
        StatusCase{"lod-dither", 6, " lodDither=0 meshMorph=1 "},
        StatusCase{"morph", 6, " meshMorph=0 "}, StatusCase{"lights", 1, " light=1 "},
        StatusCase{"morph", 1, " meshMorph=0 "}),
    [](const testing::TestParamInfo<StatusCase>& info) {
        // The status is part of the name because "lights" and "morph" each appear twice and test
        // names must be unique. The '-' in a slot name is not allowed there and becomes '_'.
        std::string name = std::string(info.param.slot) + "_" + std::to_string(info.param.status);
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST_F(PresentationPull, ALightListOverTheHostsCapacityIsRefused) {
    product().lights.clear();
    // One light more than the 133 that fit. The ids run from 100 to 233 without a repeat, so only
    // the length can be the reason.
    for (std::uint64_t i = 0; i < 134; ++i)
        product().lights.push_back(light(100 + i, kLightPoint));
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_THAT(c.err, HasSubstr(" light=6 "));
}

TEST_F(PresentationPull, AnEntryThatMovesItsItemsIsReadAsMalformed) {
    // Static so that the lambda can name it without a capture, which it needs to be assigned as a
    // plain function pointer.
    static RawLightV1 elsewhere[1];
    fake_.table.lights = [](void* app, RawArrayPullV1* r) {
        const std::uint32_t status = drav_pull_test::lights_entry(app, r);
        // The fake entry has filled the host's storage and its good status is passed on, but the
        // head now points elsewhere. The host has to compare the pointer after the call; trusting
        // the status alone would make it read foreign memory.
        r->records = elsewhere;
        return status;
    };
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_THAT(c.err, HasSubstr(" light=1 "));
}

// A 112-byte table has no residency, dither or morph slot: the host makes the three lists from the
// frame's meshes and never reads past the table.
TEST_F(PresentationPull, AShortTableSynthesizesTheMeshLists) {
    FakeHost short_table(112);
    drav_pull_test::default_frame(&short_table.product);
    // Two meshes with ids other than the default show that entry i of each made list belongs to
    // mesh i.
    short_table.product.meshes = {mesh(41), mesh(42)};
    short_table.product.materials = {drav_pull_test::material(41), drav_pull_test::material(42)};
    short_table.product.resources = {drav_pull_test::resource(41), drav_pull_test::resource(42)};
    EXPECT_EQ(applicationFrameCapture(bridge_.get()), 1);
    const Captured c = capture_into(short_table, 1280, 720, false);
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(short_table.product.calls.count("residency"), 0U);
    EXPECT_EQ(short_table.product.calls.count("lod-dither"), 0U);
    EXPECT_EQ(short_table.product.calls.count("morph"), 0U);
    const ApplicationPresentation& p = *presentation_;
    for (const RawArrayPullV1* list : {&p.mesh_residency, &p.lod_dither, &p.mesh_morph}) {
        // The made lists carry the frame's generation and count, so later steps can treat them
        // like pulled ones.
        EXPECT_EQ(list->generation, 7U);
        EXPECT_EQ(list->written, 2U);
        EXPECT_EQ(list->needed, 2U);
    }
    // The id comes from the mesh and the rest is zero: no resident handle, no dither layer and no
    // morph key, which stands for a mesh that uses none of these.
    EXPECT_EQ(p.residency_storage[1].id, 42U);
    EXPECT_EQ(p.residency_storage[1].handles[0].identity, 0U);
    EXPECT_EQ(p.lod_dither_storage[0].id, 41U);
    EXPECT_EQ(p.lod_dither_storage[0].layer, 0U);
    EXPECT_EQ(p.morph_storage[1].id, 42U);
    EXPECT_EQ(p.morph_storage[1].key, 0U);

    // A 120-byte table pulls the residency but still makes the other two.
    FakeHost residency_table(120);
    drav_pull_test::default_frame(&residency_table.product);
    EXPECT_EQ(applicationFrameCapture(bridge_.get()), 1);
    ASSERT_TRUE(capture_into(residency_table, 1280, 720, false).ok);
    EXPECT_EQ(residency_table.product.calls["residency"], 1);
    EXPECT_EQ(residency_table.product.calls.count("lod-dither"), 0U);
}

TEST_F(PresentationPull, AShortTableRefusesAResidencyManagedResource) {
    FakeHost short_table(112);
    drav_pull_test::default_frame(&short_table.product);
    // A resource with this flag needs a residency record from the product. The made record has
    // only zeros, so the frame is refused with residency=0 although every status is 0.
    short_table.product.resources[0].flags = kResourceResident;
    EXPECT_EQ(applicationFrameCapture(bridge_.get()), 1);
    const Captured c = capture_into(short_table, 1280, 720, false);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, std::string(kInvalidFrame) +
                         "status=0 residency=0 lodDither=1 meshMorph=1 cameraClip=0 "
                         "cameraProjection=0 cameraUp=0 worldUi=0 shadowFocus=0 light=0 "
                         "material=0 resource=0 particle=0 terrain=0\n");
}

// Morph targets need the application's flag 0x400000; the same frame passes with it.
TEST_F(PresentationPull, AMorphTargetNeedsTheCapabilityFlag) {
    product().materials[0].flags = kMaterialMorph;
    // The key 3 is a real target. The material carries the morph flag to match, so the missing
    // capability is the only reason for the refusal.
    product().morph = std::vector<RawMeshMorphV1>{{1, 3, 0.5F}};
    const Captured refused = capture();
    EXPECT_FALSE(refused.ok);
    EXPECT_THAT(refused.err, HasSubstr(" meshMorph=0 "));
    // The flag sits on the host's record of the application and not in the pulled frame, so the
    // same product data can be tried with and without it.
    fake_.host->capability_flags = kCapabilityMeshMorphTargets;
    const Captured accepted = capture();
    EXPECT_TRUE(accepted.ok) << accepted.err;
    // A zero target never needs the flag.
    fake_.host->capability_flags = 0;
    product().materials[0].flags = 0;
    product().morph = std::vector<RawMeshMorphV1>{{1, 0, 0.0F}};
    EXPECT_TRUE(capture().ok);
}

TEST_F(PresentationPull, AnImageInAWorldUiPanelIsRefused) {
    // The last two numbers are the panel's range of commands: it starts at command 0 and takes 2,
    // so the image is the second one.
    product().panels = {drav_pull_test::panel(50, 256, 128, 0, 2)};
    RawUiCommandV1 image = drav_pull_test::rectangle(11, 0, 0, 32, 32);
    image.kind = kUiImage;
    product().world_commands = {drav_pull_test::rectangle(10, 0, 0, 32, 32), image};
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, kWorldUiLine);
    product().world_commands[1].kind = kUiImagePrewarm;
    EXPECT_EQ(capture().err, kWorldUiLine);
    // Panels without a camera are refused too.
    product().world_commands[1].kind = kUiLine;
    // The same command passes once it is a line, which shows that its kind alone was refused.
    product().world_commands[1].first_value = 2.0F;
    EXPECT_TRUE(capture().ok);
    // Clip and projection go with the camera so that the main frame stays consistent and the
    // refusal comes from the world UI.
    product().camera_present = 0;
    product().clip.present = 0;
    product().projection.present = 0;
    EXPECT_EQ(capture().err, kWorldUiLine);
}

// Letterbox: scale min(fw / cw, fh / ch), the leftover split evenly.
TEST_F(PresentationPull, TheCanvasIsLetterboxedIntoTheFramebuffer) {
    product().canvas_width = 640;
    product().canvas_height = 360;
    product().ui_commands = {drav_pull_test::rectangle(1, 10, 10, 100, 50)};
    product().ui_commands[0].clip[2] = 640;
    product().ui_commands[0].clip[3] = 360;
    // Twice the width and three times the height: scale 2, y offset (1080 - 720) / 2.
    ASSERT_TRUE(capture(1280, 1080).ok);
    const BridgeUiCommand& c = head().ui_commands.items[0];
    EXPECT_EQ(c.x, 20);
    // A canvas y of 10 becomes 10 * 2 = 20 and then moves down by the offset of 180. The x has no
    // offset, since 640 * 2 fills the whole width of 1280.
    EXPECT_EQ(c.y, 20 + 180);
    EXPECT_EQ(c.width, 200);
    EXPECT_EQ(c.height, 100);
    EXPECT_EQ(c.clip_x, 0);
    // The clip of the whole canvas, 640 by 360, becomes the 1280 by 720 area between the bars, so
    // nothing is drawn onto them.
    EXPECT_EQ(c.clip_y, 180);
    EXPECT_EQ(c.clip_width, 1280);
    EXPECT_EQ(c.clip_height, 720);
    EXPECT_EQ(c.first_value, 12.0F);

    product().canvas_width = 1920;
    product().canvas_height = 1080;
    // The width gives scale 1 and the height 1200 / 1080, about 1.11, so the smaller one, 1, is
    // used. The leftover of 120 makes an offset of 60, and y goes from 10 to 70.
    ASSERT_TRUE(capture(1920, 1200).ok);
    EXPECT_EQ(head().ui_commands.items[0].x, 10);
    EXPECT_EQ(head().ui_commands.items[0].y, 70);
    EXPECT_EQ(head().ui_commands.items[0].width, 100);
}

TEST_F(PresentationPull, TwoPanelsTranslateAtScaleOneWithClampedClips) {
    RawUiCommandV1 wide = drav_pull_test::rectangle(10, 4, 6, 300, 20);
    // The clip runs from -10 to 390 and from -20 to 380. Cut to the panel of 256 by 128 it becomes
    // 0, 0, 256, 128.
    wide.clip[0] = -10;
    wide.clip[1] = -20;
    wide.clip[2] = 400;
    wide.clip[3] = 400;
    RawUiCommandV1 inside = drav_pull_test::rectangle(11, 1, 2, 3, 4);
    inside.clip[0] = 8;
    inside.clip[1] = 9;
    inside.clip[2] = 10;
    inside.clip[3] = 11;
    RawUiCommandV1 label = drav_pull_test::text_command(12, 0, 2, 3);
    // This clip starts at 100, 50 and reaches far past the second panel of 128 by 64, so 28 by 14
    // remain of it.
    label.clip[0] = 100;
    label.clip[1] = 50;
    label.clip[2] = 400;
    label.clip[3] = 400;
    RawUiCommandV1 beyond = drav_pull_test::rectangle(13, 0, 0, 5, 5);
    // This clip lies wholly outside the panel. Its start is pulled back to the corner at 128, 64
    // and its size becomes 0, not a negative number.
    beyond.clip[0] = 500;
    beyond.clip[1] = 500;
    beyond.clip[2] = 5;
    beyond.clip[3] = 5;
    // Panel 50 owns commands 0 and 1, panel 51 owns 2 and 3. Each command is cut against its own
    // panel's size.
    product().panels = {drav_pull_test::panel(50, 256, 128, 0, 2),
                        drav_pull_test::panel(51, 128, 64, 2, 2)};
    product().world_commands = {wide, inside, label, beyond};
    product().world_texts = {drav_pull_test::ui_text("panel")};
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    const HostWorldUiFrame& w = *head().world_ui;
    EXPECT_EQ(w.generation, 7U);
    EXPECT_EQ(w.panel_count, 2U);
    EXPECT_EQ(w.panels[1].id, 51U);
    EXPECT_EQ(w.head.ui_commands.count, 4);
    EXPECT_EQ(w.head.ui_commands.required, 4);
    EXPECT_EQ(w.head.generation, 7U);
    const struct {
        std::int32_t x, y, clip_x, clip_y, clip_w, clip_h;
    } expected[] = {
        {4, 6, 0, 0, 256, 128},
        {1, 2, 8, 9, 10, 11},
        {2, 3, 100, 50, 28, 14},
        {0, 0, 128, 64, 0, 0},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const BridgeUiCommand& b = w.commands[i];
        EXPECT_EQ(b.x, expected[i].x);
        EXPECT_EQ(b.y, expected[i].y);
        EXPECT_EQ(b.clip_x, expected[i].clip_x);
        EXPECT_EQ(b.clip_y, expected[i].clip_y);
        EXPECT_EQ(b.clip_width, expected[i].clip_w);
        EXPECT_EQ(b.clip_height, expected[i].clip_h);
    }
    // Only the clip is cut to the panel. The rectangle keeps its width of 300, so its shape does
    // not change at the edge.
    EXPECT_EQ(w.commands[0].width, 300);
    EXPECT_EQ(w.commands[2].font_size, 18.0F);
    EXPECT_EQ(std::string(w.text + w.commands[2].content_offset, 5), "panel");
}

TEST_F(PresentationPull, TheFrontWorldUiFrameFlipsEachCaptureAndAFailureKeepsIt) {
    product().panels = {drav_pull_test::panel(50, 256, 128, 0, 1)};
    product().world_commands = {drav_pull_test::rectangle(10, 0, 0, 32, 32)};
    ApplicationWorldUiBlock* w = presentation_->world_ui;
    // Which of the frames is in front at the start does not matter to the test; it only follows
    // the change from here.
    const std::uint32_t first = w->front;
    ASSERT_TRUE(capture().ok);
    EXPECT_NE(w->front, first);
    EXPECT_EQ(head().world_ui, &w->frames[w->front]);
    // The pointer from the first pull is kept on purpose. The second pull writes into the other
    // frame, so this one must still show generation 7 afterwards.
    const HostWorldUiFrame* shown = head().world_ui;
    product().generation = 8;
    ASSERT_TRUE(capture().ok);
    EXPECT_EQ(w->front, first);
    EXPECT_NE(head().world_ui, shown);
    EXPECT_EQ(head().world_ui->generation, 8U);
    EXPECT_EQ(shown->generation, 7U);

    product().generation = 9;
    // Two lights with one id make the pull fail after the product has already answered with
    // generation 9. The front may change only when the whole frame is accepted, so generation 8
    // stays in front.
    product().lights = {light(2, kLightPoint), light(2, kLightAmbient)};
    EXPECT_FALSE(capture().ok);
    EXPECT_EQ(w->front, first);
    EXPECT_EQ(w->frames[w->front].generation, 8U);
    // The preparation cleared the bridge's reference; the failed pull left it cleared.
    EXPECT_EQ(head().world_ui, nullptr);
}

TEST_F(PresentationPull, TooMuchUiTextForTheBridgeIsRefused) {
    product().ui_texts.clear();
    product().ui_commands.clear();
    const std::string long_text(512, 'x');
    // 512 texts and 1024 commands both stay within the capacities of the pull. Each text is used
    // twice, so the commands ask for 1024 * 512 = 524288 bytes of content, and only the sum of the
    // text is too much.
    for (std::uint32_t i = 0; i < 512; ++i)
        product().ui_texts.push_back(drav_pull_test::ui_text(long_text.c_str()));
    for (std::uint32_t i = 0; i < 1024; ++i)
        product().ui_commands.push_back(drav_pull_test::text_command(i + 1, i % 512, 0, 0));
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.err, "[product-presentation] combined UI payload exceeds host capacity\n");
}

TEST_F(PresentationPull, AppendPlacesLightsAndUiAfterWhatTheBridgeHolds) {
    // An appended frame may not bring a camera, so the product goes without one from the start.
    product().camera_present = 0;
    product().clip.present = 0;
    product().projection.present = 0;
    ASSERT_TRUE(capture().ok);
    ASSERT_EQ(head().ui_commands.count, 2);
    const std::int32_t text_bytes = head().ui_text.count;
    product().generation = 8;
    product().lights = {light(5, kLightPoint)};
    product().ui_commands = {drav_pull_test::rectangle(3, 1, 1, 2, 2)};
    product().ui_texts.clear();
    // Calls `capture_into` directly because `capture` would prepare the bridge and drop the first
    // frame.
    const Captured c = capture_into(fake_, 1280, 720, true);
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(head().lights.count, 3);
    EXPECT_EQ(head().lights.items[2]->host_kind, kHostLightPoint);
    EXPECT_EQ(head().ui_commands.count, 3);
    // The second frame brings no text, so the count of bytes must not move.
    EXPECT_EQ(head().ui_text.count, text_bytes);
    // The UI generation follows the appended frame, while the frame's own generation stays with
    // the one that came first.
    EXPECT_EQ(head().ui_generation, 8U);
    EXPECT_EQ(head().generation, 7U);

    // An appended frame may not bring a camera, nor more lights than the view has room for.
    product().camera_present = 1;
    product().clip.present = 1;
    product().projection.present = 1;
    EXPECT_THAT(capture_into(fake_, 1280, 720, true).err, testing::StartsWith(kInvalidFrame));
    product().camera_present = 0;
    product().clip.present = 0;
    product().projection.present = 0;
    // The view is full with 133, so the product's single light would make 134. Count and required
    // are set together because a view where they differ is a fault of its own, as the last case
    // shows.
    head().lights.count = head().lights.required = 133;
    EXPECT_EQ(capture_into(fake_, 1280, 720, true).err,
              "[product-presentation] combined light frame exceeds host capacity\n");
    // Back to a count that leaves room, so that the pull gets past the lights and reaches the UI
    // check.
    head().lights.count = head().lights.required = 2;
    head().ui_commands.count = head().ui_commands.required = 8192;
    EXPECT_EQ(capture_into(fake_, 1280, 720, true).err,
              "[product-presentation] combined UI frame exceeds host capacity\n");
    // There is plenty of room here, but a view that holds 5 of 4 required commands contradicts
    // itself and is refused with the same line.
    head().ui_commands.count = 5;
    head().ui_commands.required = 4;
    EXPECT_EQ(capture_into(fake_, 1280, 720, true).err,
              "[product-presentation] combined UI frame exceeds host capacity\n");
}

TEST_F(PresentationPull, ARefusedReconciliationIsReported) {
    // The mesh id 1 comes a second time. Materials and resources grow with it so that the counts
    // still match, and the refusal comes from the scene and not from the frame checks.
    product().meshes.push_back(mesh(1));
    product().materials.push_back(drav_pull_test::material(1));
    product().resources.push_back(drav_pull_test::resource(1));
    const Captured c = capture();
    EXPECT_FALSE(c.ok);
    EXPECT_THAT(c.err, HasSubstr("[product-presentation] scene reconciliation failed\n"));
}

// ---- Timing.

struct ScriptedClock {
    // How far a clock moves with each reading of it, so a phase lasts exactly one step however
    // fast the machine is.
    std::uint64_t step_ns;
    std::uint64_t wall = 1000000000;
    std::uint64_t thread = 5000000;
    static void read(RuntimeClockSample* out, void* context, std::uint32_t id) {
        auto* clock = static_cast<ScriptedClock*>(context);
        std::uint64_t& value = id == kClockThreadCpu ? clock->thread : clock->wall;
        *out = {value, kClockOk};
        // Only the clock that was asked moves on. The wall and thread times between two marks are
        // therefore both one step.
        value += clock->step_ns;
    }
};

std::string expected_anomaly(const char* each, const char* total) {
    // The wall and thread totals use the same argument because both scripted clocks run at the
    // same pace.
    std::string line = fmt::format(
        "[presentation-bridge-anomaly] schema=presentation-bridge-anomaly-v1 generation=7 "
        "totalWallMs={0} totalThreadCpuMs={0}",
        total);
    // 17 phases lie between 18 marks. The names stand in the order of the printed line, which is
    // compared as a whole.
    for (const char* name :
         {"frame", "cameraClip", "cameraProjection", "cameraUp", "worldUi", "shadowFocus", "lights",
          "materials", "resources", "particles", "terrain", "worldUiValidation", "lightValidation",
          "uiMeasure", "sceneReconcile", "uiTranslate", "finalize"})
        line += fmt::format(" {}Ms={}", name, each);
    return line + " meshes=1 emitters=0 lights=2 uiPaints=2\n";
}

struct PerfCase {
    const char* name;
    // No value stands for a variable that is not set, which is a different case from an empty one.
    std::optional<std::string> value;
    bool on;
};

class PerfSwitch : public PresentationPull, public testing::WithParamInterface<PerfCase> {};

TEST_P(PerfSwitch, OneMillisecondPerMarkPrintsTheAnomalyWhenTimingIsOn) {
    ScopedEnv perf("DRAV_PERF_LOG", GetParam().value);
    ScriptedClock clock{1000000};
    // The source is replaced after the initialization and before the pull, so all the marks of one
    // pull come from the same clock.
    presentation_->timing.source = {&ScriptedClock::read, &clock};
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    // One step is 1000000 ns, so each phase takes 1 ms and the 17 phases give 17 ms.
    EXPECT_EQ(c.err, GetParam().on ? expected_anomaly("1.000000", "17.000000") : "");
    EXPECT_EQ(presentation_->timing.count, GetParam().on ? 18U : 0U);
    EXPECT_EQ(presentation_timing_switch_on(GetParam().value ? GetParam().value->c_str() : nullptr),
              GetParam().on);
}

// Timing is off for a variable that is unset, empty or exactly "0". Any other text here turns it
// on, "false" and "00" among them.
INSTANTIATE_TEST_SUITE_P(
    PresentationPull, PerfSwitch,
    testing::Values(PerfCase{"unset", std::nullopt, false}, PerfCase{"empty", "", false},
                    PerfCase{"zero", "0", false}, PerfCase{"false", "false", true},
                    PerfCase{"one", "1", true}, PerfCase{"zero_zero", "00", true}),
    [](const testing::TestParamInfo<PerfCase>& info) { return std::string(info.param.name); });

TEST_F(PresentationPull, AFastPullPrintsNoAnomaly) {
    ScopedEnv perf("DRAV_PERF_LOG", "1");
    // 17 phases of 0.2 ms make 3.4 ms. The marks are taken as before, but a pull this short prints
    // nothing.
    ScriptedClock clock{200000};
    presentation_->timing.source = {&ScriptedClock::read, &clock};
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(presentation_->timing.count, 18U);
}

TEST_F(PresentationPull, AFailedClockReadGivesZeroDurations) {
    ScopedEnv perf("DRAV_PERF_LOG", "1");
    struct Clock {
        int reads = 0;
        static void read(RuntimeClockSample* out, void* context, std::uint32_t id) {
            auto* c = static_cast<Clock*>(context);
            const int n = c->reads++;
            // A mark reads the wall clock and then the thread clock, so n / 2 is the number of the
            // mark and n == 2 is the wall reading of the second mark.
            const std::uint64_t ms = static_cast<std::uint64_t>(n / 2) * 1000000;
            // The thread clock and the second mark's wall reading fail.
            const bool failed = id == kClockThreadCpu || n == 2;
            *out = {ms, failed ? kClockReadFailed : kClockOk};
        }
    } clock;
    presentation_->timing.source = {&Clock::read, &clock};
    const Captured c = capture();
    ASSERT_TRUE(c.ok) << c.err;
    // The failed second mark bounds both the frame and the camera clip phase, so both show 0. The
    // next phase lies between two good marks and shows 1 ms, and the total uses only the first and
    // the last mark, so it stays at 17 ms.
    EXPECT_THAT(c.err,
                HasSubstr(" totalWallMs=17.000000 totalThreadCpuMs=0.000000 frameMs=0.000000 "
                          "cameraClipMs=0.000000 cameraProjectionMs=1.000000 "));
}

TEST(PresentationTiming, MarksStopAtEighteenAndNeedTheSwitch) {
    ScriptedClock clock{1000};
    PresentationTiming timing{};
    timing.source = {&ScriptedClock::read, &clock};
    // Timing is not enabled yet, so this call must leave the count at 0.
    markPresentationTiming(&timing);
    EXPECT_EQ(timing.count, 0U);
    timing.enabled = true;
    for (int i = 0; i < 20; ++i)
        markPresentationTiming(&timing);
    // The two calls past the end are dropped. They neither write behind the array nor overwrite
    // the last mark, which the difference of 17 * 1000 ns below confirms.
    EXPECT_EQ(timing.count, 18U);
    EXPECT_EQ(timing.marks[17].wall.nanoseconds - timing.marks[0].wall.nanoseconds, 17000U);
    EXPECT_EQ(timing.marks[1].thread.nanoseconds - timing.marks[0].thread.nanoseconds, 1000U);
    markPresentationTiming(nullptr);
}

}  // namespace
}  // namespace application_presentation_test
}  // namespace drav_native
