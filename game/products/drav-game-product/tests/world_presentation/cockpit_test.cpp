// The cockpit camera inside its cell, the placement check's thirteen failures and the report.

#include "drav_game_product/world_presentation/cockpit.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/model.h"
#include "presentation_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace cockpit_test {

namespace {

namespace wp = drav_game_product::world_presentation;
namespace cockpit = wp::cockpit;
namespace ma = wp::motion_acceptance;
using drav_ship_data::ShipFrame;
using drav_ship_data::ShipManifest;

// The axes are the identity orientation, forward +z and up +y, so a frame made here differs from
// the ship's own axes only by its position.
ShipFrame frame_at(double x, double y, double z) {
    ShipFrame f;
    f.position = {x, y, z};
    f.forward = {0, 0, 1};
    f.up = {0, 1, 0};
    return f;
}

// A 1 x 0.8 x 1.2 m cell around the origin with the eye anchor near its upper front corner and
// three instruments ahead of it.
ShipManifest cell_ship() {
    // Half extents are 0.5, 0.4 and 0.6, so the smallest is 0.4, the figure the head margin in the
    // tests is worked from.
    ShipManifest m;
    m.shipID = "vu-r2-zozerarari";
    drav_ship_data::ShipCockpitCell cell;
    cell.eyeAnchorID = "eye";
    cell.headMotionBounds.minimum = {-0.5, -0.4, -0.6};
    cell.headMotionBounds.maximum = {0.5, 0.4, 0.6};
    // Places the panels at x = -0.3, 0 and 0.3, all at y = 0 and z = 0.5. Tests pair the panel at
    // index i with the instrument at index i, so keep the order.
    for (int i = 0; i < 3; ++i) {
        drav_ship_data::ShipCockpitInstrument instrument;
        instrument.id = "panel-" + std::to_string(i);
        instrument.frame = frame_at(-0.3 + 0.3 * i, 0.0, 0.5);
        cell.instruments.push_back(instrument);
    }
    m.cockpitCell = cell;
    drav_ship_data::ShipAnchor other;
    other.id = "nose";
    drav_ship_data::ShipAnchor eye;
    eye.id = "eye";
    // This is only 0.05 m from three faces, less than the 0.14 m margin, so the camera has to be
    // pulled inward even before any shake is added.
    eye.frame = frame_at(0.45, 0.35, 0.55);
    // The order matters: tests move the eye through `anchors[1]` and remove it with `pop_back()`,
    // which must leave just the nose.
    m.anchors = {other, eye};
    return m;
}

// Owner 3 has to agree with the mesh id that `Published` builds and with the case that changes the
// player to 4.
drav_client_network::InterpolatedShipFrame ship() {
    auto s = wp_test::live_ship(3, {100, 20, -40});
    // Turned, pitched and rolled, so no ship axis is a world axis.
    s.rotation = {0.8f, 0.2f, 0.4f, 0.4f};
    return s;
}

TEST(CockpitCamera, FieldOfViewAndMarginUnderFullShake) {
    const auto m = cell_ship();
    const auto s = ship();
    struct Case {
        std::uint8_t fov;
        float want;
    };
    // The requested angle is limited to 60 to 100 degrees: 40 rises to 60, 120 drops to 100, and
    // 72 passes through unchanged.
    for (const Case c : {Case{40, 60}, Case{120, 100}, Case{72, 72}}) {
        const auto camera = cockpit::cockpit_camera(s, m, c.fov, 50, std::nullopt, 1.5f, nullptr);
        ASSERT_TRUE(camera);
        EXPECT_EQ(camera->vertical_fov_degrees, c.want);
        EXPECT_EQ(camera->far_clip, 5000.0f);
    }
    // Full shake pushes the head toward the corner; the margin 0.35 x 0.4 holds it back.
    const std::array<float, 6> full{1, 1, 1, 1, 1, 1};
    const auto camera = cockpit::cockpit_camera(s, m, 70, 100, full, 1.5f, nullptr);
    ASSERT_TRUE(camera);
    // Undoes the ship's pose to get back to cell coordinates: subtract the position (100, 20,
    // -40), hence the plus on z, then apply the inverse rotation. The bounds can be compared per
    // axis only in that space.
    const wp::Vec3f local = wp::geometry::rotate_inverse(
        s.rotation, {camera->eye.x - 100.0f, camera->eye.y - 20.0f, camera->eye.z + 40.0f});
    // The eye ends exactly on the margin on all three axes: 0.36, 0.26 and 0.46.
    EXPECT_NEAR(local[0], 0.5f - 0.14f, 1e-5);
    EXPECT_NEAR(local[1], 0.4f - 0.14f, 1e-5);
    EXPECT_NEAR(local[2], 0.6f - 0.14f, 1e-5);
    // The up vector banks with the hull; the near plane's corners stay within the margin.
    ASSERT_TRUE(camera->up);
    const auto up = wp::geometry::rotate(s.rotation, {0, 1, 0});
    EXPECT_NEAR(camera->up->x, up[0], 1e-6);
    EXPECT_NEAR(camera->up->y, up[1], 1e-6);
    // Half of the 70 degree vertical angle, in radians. A near-plane corner lies near * sqrt(1 +
    // (1 + aspect²) * t²) from the eye, with aspect² = 2.25. The margin therefore allows about
    // 0.14 / 1.61 = 0.087, and the 0.025 cap is what applies here.
    const float t = std::tan(35.0f / 57.29578f);
    EXPECT_FLOAT_EQ(camera->near_clip,
                    std::min(0.025f, 0.14f / std::sqrt(1.0f + (1.0f + 2.25f) * t * t)));
}

TEST(CockpitCamera, NoMotionNoShakeAndOnlyTheCockpitShip) {
    auto m = cell_ship();
    // Moves the eye well inside the limits, 0.1 against 0.36 in x and 0.2 against 0.46 in z. At
    // the corner anchor the margin would pin the eye and could hide the effect of shake.
    m.anchors[1].frame = frame_at(0.1, 0.0, 0.2);
    const auto s = ship();
    const std::array<float, 6> full{1, -1, 1, 1, 1, 1};
    // A motion setting of 0 must cancel even full shake, giving the same camera as setting 80 with
    // no shake at all.
    const auto still = cockpit::cockpit_camera(s, m, 70, 0, full, 1.5f, nullptr);
    const auto calm = cockpit::cockpit_camera(s, m, 70, 80, std::nullopt, 1.5f, nullptr);
    ASSERT_TRUE(still && calm);
    EXPECT_EQ(*still, *calm);
    const auto shaken = cockpit::cockpit_camera(s, m, 70, 80, full, 1.5f, nullptr);
    EXPECT_NE(*shaken, *calm);
    m.shipID = "another-ship";
    EXPECT_FALSE(cockpit::cockpit_camera(s, m, 70, 80, full, 1.5f, nullptr));
    // Starts from a fresh manifest so that the missing eye anchor is the only reason left for
    // getting no camera; the remaining nose anchor is no substitute.
    m = cell_ship();
    m.anchors.pop_back();
    EXPECT_FALSE(cockpit::cockpit_camera(s, m, 70, 80, full, 1.5f, nullptr));
}

// 4294967295 is the largest 32-bit unsigned value, so one more must be rejected instead of
// wrapping. The rejected texts also show that digits are required, a minus sign is refused, and
// the suffix must match in case and spacing.
TEST(CockpitPlacement, SpeedReadings) {
    EXPECT_EQ(ma::speed_reading("142 M/S"), 142u);
    EXPECT_EQ(ma::speed_reading("+7 M/S"), 7u);
    EXPECT_EQ(ma::speed_reading("4294967295 M/S"), 4294967295u);
    for (const char* bad :
         {" M/S", "-7 M/S", "+ M/S", "4294967296 M/S", "142 m/s", "142M/S", "1 2 M/S"})
        EXPECT_FALSE(ma::speed_reading(bad)) << bad;
}

// A frame as the publish pass would leave it: the hull, the cockpit camera, the three panels
// on their instruments and a speed text.
struct Published {
    // Members are initialised in declaration order, and the constructor body then derives the
    // mesh, camera and panels from `manifest` and `subject`. A test that changes either one
    // afterwards leaves the frame as it was, which is how the cases below create a mismatch.
    ShipManifest manifest = cell_ship();
    drav_client_network::InterpolatedShipFrame subject = ship();
    drav_presentation::PresentationFrame frame{{64, 64, 64, 1}, 4, true};

    Published() {
        frame.canvas_width = 1600;
        frame.canvas_height = 900;
        drav_presentation::MeshInstance hull(
            *drav_presentation::PresentationId::try_new(ma::ship_mesh_id(3)),
            *drav_presentation::AssetLocator::try_new("models/ship/vu-r2-zozerarari/ship.glb"));
        hull.position = {subject.position[0], subject.position[1], subject.position[2]};
        hull.rotation = {subject.rotation[0], subject.rotation[1], subject.rotation[2],
                         subject.rotation[3]};
        EXPECT_TRUE(frame.meshes.push(hull));
        // The aspect 16/9 matches the 1600 x 900 canvas set above.
        frame.camera =
            cockpit::cockpit_camera(subject, manifest, 70, 50, std::nullopt, 16.0f / 9.0f, nullptr);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& f = manifest.cockpitCell->instruments[i].frame;
            drav_presentation::WorldUiPanel panel;
            panel.id = 310000 + i;
            // Carries the instrument position from ship space to world space, rotating first and
            // then adding the ship position. The extra 0.0015 along the ship's z stays below the
            // 0.002 bound that the passing test puts on the panel deviation.
            const auto centre =
                wp::geometry::rotate(subject.rotation, {static_cast<float>(f.position.x),
                                                        static_cast<float>(f.position.y),
                                                        static_cast<float>(f.position.z + 0.0015)});
            panel.center = {centre[0] + subject.position[0], centre[1] + subject.position[1],
                            centre[2] + subject.position[2]};
            const auto up = wp::geometry::rotate(subject.rotation, {0, 1, 0});
            const auto right = wp::geometry::rotate(subject.rotation, {1, 0, 0});
            panel.up = {up[0], up[1], up[2]};
            panel.right = {right[0], right[1], right[2]};
            EXPECT_TRUE(frame.world_ui->panels.push(panel));
        }
        drav_presentation::UiPaintBase base;
        base.rect = {0, 0, 100, 20};
        base.clip = base.rect;
        base.key = 7;
        base.color = 0xFFFFFFFFu;
        drav_presentation::UiTextStyle style;
        style.family =
            *drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>::from("Inter");
        style.size = 12;
        style.line_height = 14;
        // The push can be refused, so its outcome is checked here; otherwise a lost text would
        // only show up later as a missing speed reading.
        EXPECT_EQ(frame.world_ui->paint.push_ui_text(base, "142 M/S", style).kind,
                  drav_presentation::PushOutcomeKind::Accepted);
    }
};

TEST(CockpitPlacement, PassesOnAPublishedFrame) {
    Published p;
    const auto result = ma::verify_placement(p.frame, p.subject, p.manifest);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->speed, 142u);
    EXPECT_LT(result->panel_deviation, 0.002f);
    EXPECT_GT(result->head_clearance, 0.0f);
}

// Each case breaks one thing in an otherwise valid frame and expects the exact message. Since one
// error comes back per call, a spoiler must not also trip a check that reports earlier.
TEST(CockpitPlacement, EachCheckNamesItsFailure) {
    using Spoil = std::function<void(Published&)>;
    // Returns a reference into the frame, so adding 0.01 shifts the middle panel while the
    // manifest's instrument stays put.
    const auto& instrument_y = [](Published& p) -> float& {
        return p.frame.world_ui->panels[1].center.y;
    };
    const std::vector<std::pair<Spoil, std::string_view>> cases{
        {[](Published& p) { p.manifest.cockpitCell.reset(); }, "missing pressure cell"},
        {[](Published& p) { p.subject.player.value = 4; }, "missing published owner hull"},
        {[](Published& p) { p.frame.meshes[0].position.x += 0.01f; },
         "published hull lags the observed owner"},
        {[](Published& p) { p.frame.camera.reset(); }, "missing published cockpit camera"},
        {[](Published& p) { p.frame.camera->eye.y += 0.5f; },
         "camera near plane leaves the compiled head box"},
        {[](Published& p) { p.manifest.anchors.pop_back(); }, "missing compiled eye anchor"},
        {[](Published& p) { p.frame.camera->up.reset(); }, "cockpit bank was lost"},
        {[](Published& p) {
             // World up counts as wrong only because `ship()` is tilted; with an unrotated hull
             // this would be the correct bank and the case would not fail.
             p.frame.camera->up = drav_presentation::Vec3{0, 1, 0};
         },
         "camera bank does not follow the owning hull"},
        {[](Published& p) { p.frame.world_ui.reset(); }, "missing world UI"},
        {[](Published& p) {
             // Leaves one panel of the three, its id still valid, so the count is what falls
             // short. The next case keeps three panels and changes 310002 to 310007, so an
             // instrument has no panel with its id.
             auto panels = drav_core::BoundedVec<drav_presentation::WorldUiPanel>::with_capacity(4);
             (void)panels.push(p.frame.world_ui->panels[0]);
             p.frame.world_ui->panels = std::move(panels);
         },
         "missing live cockpit panels"},
        {[](Published& p) { p.frame.world_ui->panels[2].id = 310007; },
         "missing compiled instrument panel"},
        {[&](Published& p) { instrument_y(p) += 0.01f; },
         "instrument placement does not follow its compiled hull frame"},
        {[](Published& p) { p.frame.world_ui->paint = drav_presentation::UiPaintList(8, 8, 1); },
         "missing live speed reading"},
    };
    for (const auto& [spoil, text] : cases) {
        // Built anew for each case, so one spoiler's damage cannot carry over into the next.
        Published p;
        spoil(p);
        const auto result = ma::verify_placement(p.frame, p.subject, p.manifest);
        // Must be an ASSERT, since the next line reads the error, which exists only when the check
        // failed.
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.error(), text);
    }
}

TEST(CockpitMotionEvidence, ReportLine) {
    wp::CockpitMotionEvidence e;
    e.samples = 240;
    e.distance = 12.5f;
    e.speed = 1.0f;
    e.heading_cosine = 0.5f;
    e.panel_error = 0.0001f;
    e.head_clearance = 0.14f;
    e.live_speed_changed = true;
    // acos(0.5) in float times 57.29578 = 60.000004 in float.
    const float heading = std::acos(0.5f) * 57.29578f;
    // Pins the float rounding that the expected text depends on: the report prints 60.000004, not
    // 60.
    EXPECT_EQ(heading, 60.000004f);
    // Floats appear in short form without padding, 12.5 and 1, and the heading is printed in
    // degrees although the field holds a cosine. The whole line is compared, so a change in
    // spacing or field order fails the test.
    EXPECT_EQ(e.report(),
              "[camera] cockpit motion passed samples=240 distance=12.5 speed=1 "
              "headingDegrees=60.000004 panelError=0.0001 headClearance=0.14 "
              "liveSpeedChanged=true controls=lift-forward-left-right relocation=false");
}

}  // namespace

}  // namespace cockpit_test
