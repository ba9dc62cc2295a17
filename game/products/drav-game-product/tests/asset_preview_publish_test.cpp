// The asset preview's publication: the cameras of the fourteen views, framing by the model's
// bounds, the inspection lights and shadow focus, the ship's meshes from a manifest (the ship data
// tests' admissible fixture, resealed after each change), the plume emitters, the cockpit panels
// and the refusals that leave the front frame as it was.

#include "drav_game_product/tooling/asset_preview_frame.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace asset_preview_publish_test {

namespace {

using namespace drav_game_product::tooling;
using drav_presentation::Vec3;
using ship_test::J;

// Pi divided by 180, in single precision, to turn the launch's and the orbit's degrees into
// radians.
constexpr float kRadians = 0.017453292f;

// The fields of launch.asset are filled by position, with the pitch first even though it is the
// last parameter here. A change to the order of that struct would mix up the small integers
// without a compile error.
ToolingLaunch preview_launch(std::uint8_t protocol, std::uint8_t view, std::uint8_t control = 0,
                             std::uint8_t team = 0, float pitch = 0.0f) {
    ToolingLaunch launch;
    launch.mode = launch::ToolingMode::AssetPreview;
    launch.asset = {pitch, protocol, view, control, team, 0};
    return launch;
}

// Seals the manifest after the test's edits and runs it through the normal admission, so a preview
// is never given ship data that bypassed the checks. Use it for manifests that are expected to
// pass; a test that expects a refusal calls prepare itself.
drav_ship_data::PreparedShip prepared(const J& manifest) {
    auto ship = drav_ship_data::prepare(ship_test::seal(manifest));
    EXPECT_TRUE(ship.has_value()) << (ship ? "" : ship.error().message);
    return std::move(*ship);
}

// Adds an actuator together with the anchor of the same id, working on a copy of the manifest, so
// the caller has to take the return value. The force direction is free, but the frame and the
// anchor are the same for whatever is added.
J with_actuator(J manifest, const char* id, const char* kind, std::vector<const char*> channels,
                std::vector<J> fx_frames, J force) {
    J channel_list = J::array();
    for (const char* c : channels)
        channel_list.push(c);
    J actuator =
        J::object({{"id", id},
                   {"kind", kind},
                   {"frame", ship_test::frame(ship_test::vec(0, -1, 0), ship_test::vec(0, -1, 0),
                                              ship_test::vec(0, 0, 1))},
                   {"forceDirection", force},
                   {"maximumForceInSimulationUnits", 4.0},
                   {"controlChannels", channel_list},
                   {"fxProfile", "rcs-v1"},
                   {"emissiveRegion", "rcs-glow"},
                   {"mountedModuleIDs", J::array({"hull-shell"})}});
    // With no frames given, the key is left out altogether instead of being written as an empty
    // array.
    if (!fx_frames.empty()) {
        J frames = J::array();
        for (auto& f : fx_frames)
            frames.push(f);
        actuator["fxFrames"] = frames;
    }
    manifest["actuators"].push(actuator);
    J anchor =
        J::object({{"id", id},
                   {"kind", "attitude-thruster"},
                   {"frame", ship_test::frame(ship_test::vec(0, -1, 0), ship_test::vec(0, -1, 0),
                                              ship_test::vec(0, 0, 1))},
                   {"clearanceRadius", 0.2},
                   {"mountedModuleIDs", J::array({"hull-shell"})}});
    // Actuator and anchor belong together by id; the engine test below likewise has to rename
    // both.
    manifest["anchors"].push(anchor);
    return manifest;
}

// The fixture with instrument frames whose axes are unit vectors in binary32 as well, as the
// panels need: forward (0, 0.6, -0.8), up (0, 0.8, 0.6).
J cockpit_manifest() {
    // The two axes are also at right angles, as 0.6 * 0.8 - 0.8 * 0.6 = 0, so right = up x forward
    // has unit length too. The panel test depends on these values for its centres and axes.
    auto manifest = ship_test::fixture_manifest();
    auto& instruments = manifest["cockpitCell"]["instruments"];
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        // The instruments sit in a row 0.6 apart, with the middle one at x = 0.
        const double x = i == 0 ? -0.6 : i == 1 ? 0.0 : 0.6;
        instruments.at(i)["frame"] =
            ship_test::frame(ship_test::vec(x, 0.352, 2.784), ship_test::vec(0, 0.6, -0.8),
                             ship_test::vec(0, 0.8, 0.6));
    }
    return manifest;
}

// The frame of the last successful publish; a refused one leaves it unchanged, which the refusal
// test relies on.
const drav_presentation::PresentationFrame& front(AssetPreview& preview) {
    return preview.store().front();
}

// Thirteen views are in the table and view 9, the cockpit, is checked on its own because it needs
// a ship. Views 0 and 10 follow the orbit's angles, most of the others use a fixed direction at
// the orbit's distance.
TEST(AssetPreviewPublish, TheCamerasOfTheFourteenViews) {
    const float yaw = 30.0f * kRadians;
    const float pitch = 40.0f * kRadians;
    // The horizontal part of the orbit distance: 18 * cos 40 degrees is about 13.79. With a yaw of
    // 30 degrees, view 0 then has its eye near (11.94, 11.57, 6.89).
    const float flat = std::cos(pitch) * 18.0f;
    struct Row {
        std::uint8_t view;
        Vec3 eye;
        Vec3 target;
        float fov;
    };
    const Vec3 origin{};
    // View 10 is view 0 mirrored in x, and 13 mirrors 12 in the same way, target included. Views 4
    // and 7 share an eye, but 7 aims at a point 7 units from the origin on the camera's side. In
    // view 5 the eye is 30 degrees up, since 9 / 18 = 0.5.
    const std::vector<Row> rows = {
        {0, {std::cos(yaw) * flat, 18.0f * std::sin(pitch), flat * std::sin(yaw)}, origin, 50.0f},
        {1, {0.0f, 18.0f, 0.0f}, origin, 50.0f},
        {2, {-18.0f, 0.0f, 0.0f}, origin, 50.0f},
        {3, {0.0f, 0.0f, 18.0f}, origin, 50.0f},
        {4, {0.0f, 0.0f, -18.0f}, origin, 50.0f},
        {5,
         {(0.8660254f * 18.0f) * -0.70710677f, 9.0f, (0.8660254f * 18.0f) * -0.70710677f},
         origin,
         50.0f},
        {6,
         {(0.9612617f * 18.0f) * 0.70710677f, -0.27563736f * 18.0f,
          (0.9612617f * 18.0f) * -0.70710677f},
         origin,
         50.0f},
        {7, {0.0f, 0.0f, -18.0f}, {0.0f, 0.0f, -7.0f}, 50.0f},
        {8, {0.0f, 18.0f, 0.0f}, origin, 50.0f},
        {10, {-std::cos(yaw) * flat, 18.0f * std::sin(pitch), flat * std::sin(yaw)}, origin, 50.0f},
        {11, {18.0f, 0.0f, 0.0f}, origin, 50.0f},
        {12,
         {-16.810604f, 23.444897f, 28.64715f},
         {-0.94413537f, 0.7639955f, -1.0865841f},
         17.690584f},
        {13,
         {16.810604f, 23.444897f, 28.64715f},
         {0.94413537f, 0.7639955f, -1.0865841f},
         17.690584f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.view));
        AssetPreview preview(preview_launch(1, row.view));
        // The distance of 18 matches the rows above and lies inside the limits of both the general
        // and the end-on range, so no clamping affects the table.
        preview.set_orbit({30.0f, 40.0f, 18.0f});
        ASSERT_TRUE(preview.publish().has_value());
        const auto& camera = front(preview).camera;
        ASSERT_TRUE(camera.has_value());
        // The eye gets a tolerance because it comes from sines and cosines; target, field of view
        // and clip planes are compared exactly.
        EXPECT_NEAR(camera->eye.x, row.eye.x, 1e-5f);
        EXPECT_NEAR(camera->eye.y, row.eye.y, 1e-5f);
        EXPECT_NEAR(camera->eye.z, row.eye.z, 1e-5f);
        EXPECT_EQ(camera->target, row.target);
        EXPECT_EQ(camera->vertical_fov_degrees, row.fov);
        EXPECT_EQ(camera->near_clip, 0.1f);
        EXPECT_EQ(camera->far_clip, 1000.0f);
        // These views give no up vector, the straight-down ones included; a consumer of the frame
        // must be ready for a camera without one.
        EXPECT_FALSE(camera->up.has_value());
    }
    // The cockpit looks from the eye anchor along its forward, with its up.
    AssetPreview cockpit(preview_launch(3, 9));
    // The eye anchor comes from the ship's manifest, so this view cannot be published without a
    // prepared ship.
    cockpit.ship = prepared(cockpit_manifest());
    ASSERT_TRUE(cockpit.publish().has_value());
    const auto& camera = *front(cockpit).camera;
    EXPECT_EQ(camera.eye, (Vec3{0.0f, 0.942f, 1.54f}));
    // One unit ahead of the eye along +z: 1.54 + 1 = 2.54.
    EXPECT_EQ(camera.target, (Vec3{0.0f, 0.942f, 2.54f}));
    EXPECT_EQ(camera.up, (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(camera.vertical_fov_degrees, 72.0f);
    // A quarter of the usual 0.1, so that surfaces close to the pilot's eye are not cut away.
    EXPECT_EQ(camera.near_clip, 0.025f);
    // The orbit distance is held to 8 to 160 and near-end-on to 16 to 24.
    AssetPreview far_front(preview_launch(1, 3));
    far_front.set_orbit({0.0f, 0.0f, 500.0f});
    ASSERT_TRUE(far_front.publish());
    EXPECT_EQ(front(far_front).camera->eye, (Vec3{0.0f, 0.0f, 160.0f}));
    AssetPreview end_on(preview_launch(1, 7));
    // A distance of 9 would pass the general lower limit of 8, so an eye at 16 shows that the
    // narrower range applies to view 7.
    end_on.set_orbit({0.0f, 0.0f, 9.0f});
    ASSERT_TRUE(end_on.publish());
    EXPECT_EQ(front(end_on).camera->eye, (Vec3{0.0f, 0.0f, -16.0f}));
}

// Framing multiplies the camera's offset by the bounds' scale and then moves it by their centre,
// so that models of different size fill the picture alike. Positional lights must follow, or they
// would sit inside or far away from the model.
TEST(AssetPreviewPublish, BoundsScaleTheCamerasAndTheKindZeroLights) {
    AssetPreview plain(preview_launch(1, 3));
    ASSERT_TRUE(plain.publish());
    AssetPreview framed(preview_launch(1, 3));
    // Low corner, high corner, centre and scale. The scale of 2 and the centre's y of 1 are
    // different numbers, so mixing up the two shows in the results.
    framed.bounds =
        FramingBounds{{-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}, {0.0f, 1.0f, 0.0f}, 2.0f};
    ASSERT_TRUE(framed.publish());
    const auto& camera = *front(framed).camera;
    // Without a set orbit the distance is 18: 18 * 2 = 36 in z, plus the centre's y of 1. The clip
    // planes double as well, while the field of view stays.
    EXPECT_EQ(camera.eye, (Vec3{0.0f, 1.0f, 36.0f}));
    EXPECT_EQ(camera.target, (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(camera.near_clip, 0.2f);
    EXPECT_EQ(camera.far_clip, 2000.0f);
    EXPECT_EQ(camera.vertical_fov_degrees, 50.0f);
    const auto lights = front(framed).lights.span();
    const auto base = front(plain).lights.span();
    ASSERT_EQ(lights.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lights[i].id, base[i].id);
        // Lights of kind 0 scale around the model's centre, position and range alike. The offset
        // appears only in y because the centre is (0, 1, 0).
        if (base[i].kind == 0) {
            EXPECT_EQ(lights[i].position.x, base[i].position.x * 2.0f);
            EXPECT_EQ(lights[i].position.y, 1.0f + base[i].position.y * 2.0f);
            EXPECT_EQ(lights[i].range, base[i].range * 2.0f);
        } else {
            // A light of another kind has to stay identical in every field, its position included.
            EXPECT_EQ(lights[i], base[i]);
        }
    }
    EXPECT_EQ(front(framed).shadow_focus, drav_presentation::DirectionalShadowFocus::from_bounds(
                                              {-1.0f, 0.0f, -1.0f}, {1.0f, 2.0f, 1.0f}));
    // Without bounds the manifest's box gives the focus; with neither there is none.
    EXPECT_FALSE(front(plain).shadow_focus.has_value());
    // No framing bounds are set here, so the shadow focus has to come from the box in the ship's
    // manifest; bounds would take precedence if both were given.
    AssetPreview shipped(preview_launch(2, 0));
    shipped.ship = prepared(ship_test::fixture_manifest());
    ASSERT_TRUE(shipped.publish());
    EXPECT_EQ(front(shipped).shadow_focus, drav_presentation::DirectionalShadowFocus::from_bounds(
                                               {-8.0f, -2.0f, -9.0f}, {8.0f, 3.0f, 11.0f}));
    // Protocol 2 still shows the staged model as one mesh.
    ASSERT_EQ(front(shipped).meshes.size(), 1u);
    EXPECT_EQ(front(shipped).meshes.span()[0].asset.as_str(), "preview/asset.glb");
    // Having a ship is not enough to switch to its separate meshes; that takes protocol 3, as the
    // ship mesh test shows.
    EXPECT_EQ(shipped.model_count, 1u);
}

// Team 0 leaves the colour unset instead of using white, so the model keeps its own material look.
// Teams 1 and 2 replace it with a fixed red or green.
TEST(AssetPreviewPublish, TheTeamTintOfTheStagedModel) {
    struct Row {
        std::uint8_t team;
        std::optional<drav_presentation::DebugColor> tint;
    };
    for (const Row& row :
         {Row{0, std::nullopt}, Row{1, drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f}},
          Row{2, drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f}}}) {
        const auto mesh = asset_preview::preview_mesh(row.team);
        ASSERT_TRUE(mesh.has_value());
        // The staged model has the fixed id 1 and no transform of its own; placing it in view is
        // left to the camera.
        EXPECT_EQ(mesh->id.get(), 1u);
        EXPECT_EQ(mesh->material.debug_color, row.tint);
        EXPECT_EQ(mesh->rotation, drav_presentation::Quaternion::identity());
        EXPECT_EQ(mesh->scale, (Vec3{1.0f, 1.0f, 1.0f}));
    }
}

// With protocol 3 the ship is shown in parts: hull, cannon and, in the cockpit view alone, the
// interior. Ids follow the publishing order starting at 1.
TEST(AssetPreviewPublish, ShipMeshesFromTheManifestNodes) {
    const auto ship = prepared(cockpit_manifest());
    for (const std::uint8_t view : {std::uint8_t{0}, std::uint8_t{9}}) {
        SCOPED_TRACE(static_cast<int>(view));
        AssetPreview preview(preview_launch(3, view, 0, 2, 12.0f));
        // Assigned by copy, since the same ship is used for the next view and for the expected
        // cannon frame.
        preview.ship = ship;
        ASSERT_TRUE(preview.publish().has_value());
        const auto meshes = front(preview).meshes.span();
        ASSERT_EQ(meshes.size(), view == 9 ? 3u : 2u);
        // model_count has to agree with what is in the frame, not with the number of nodes in the
        // manifest; outside view 9 the interior is not counted.
        EXPECT_EQ(preview.model_count, meshes.size());
        EXPECT_EQ(meshes[0].id.get(), 1u);
        EXPECT_EQ(meshes[0].asset.as_str(), "preview/asset.glb");
        EXPECT_EQ(meshes[1].id.get(), 2u);
        EXPECT_EQ(meshes[1].asset.as_str(), "preview/product/attachments/cannon.glb");
        // The launch asks for team 2, so the cannon gets the same green as the staged model does
        // in the tint test.
        EXPECT_EQ(meshes[1].material.debug_color,
                  (drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f}));
        // The cannon at 12 degrees, which the joint holds to its 0.1222 radians.
        const auto frame = ship.cannon_pitch_node_frame(12.0f * kRadians);
        ASSERT_TRUE(frame.has_value());
        // The axes are narrowed to float before the quaternion is built. Doing it in the same
        // order as the preview is what allows the exact comparison; building it in double first
        // could differ in the last bits.
        const auto expected = drav_presentation::Quaternion::from_forward_up(
            {static_cast<float>(frame->forward.x), static_cast<float>(frame->forward.y),
             static_cast<float>(frame->forward.z)},
            {static_cast<float>(frame->up.x), static_cast<float>(frame->up.y),
             static_cast<float>(frame->up.z)});
        EXPECT_EQ(meshes[1].rotation, expected);
        // atan2 of y over z gives the pitch of the forward axis. The sign is dropped because the
        // check is about the size of the limit, not the direction of the joint.
        EXPECT_NEAR(std::fabs(std::atan2(static_cast<float>(frame->forward.y),
                                         static_cast<float>(frame->forward.z))),
                    0.1222f, 1e-4f);
        if (view == 9) {
            EXPECT_EQ(meshes[2].id.get(), 3u);
            EXPECT_EQ(meshes[2].asset.as_str(), "preview/product/attachments/cockpit-interior.glb");
        }
    }
}

// A launch's control selects the actuators whose channel list answers it, and these turn into
// emitters. Control 0 is idle, 1 is forward and 2 is boost-forward.
TEST(AssetPreviewPublish, ThePlumeEmittersOfTheLitActuators) {
    auto manifest = ship_test::fixture_manifest();
    // The fixture's engine answers "forward" alone, so boost has to be added for it to light
    // together with the new thruster.
    manifest["actuators"].at(0)["controlChannels"] = J::array({"forward", "boost-forward"});
    // The thruster lists another channel first, which shows that the whole list is searched. Its
    // three FX frames differ in x, so an emitter can be traced back to the frame it came from.
    manifest =
        with_actuator(manifest, "rcs-ventral", "reaction-control", {"lift-up", "boost-forward"},
                      {ship_test::frame(ship_test::vec(1, -1, 0), ship_test::vec(0, -1, 0),
                                        ship_test::vec(0, 0, 1)),
                       ship_test::frame(ship_test::vec(2, -1, 0), ship_test::vec(0, -1, 0),
                                        ship_test::vec(0, 0, 1)),
                       ship_test::frame(ship_test::vec(3, -1, 0), ship_test::vec(0, -1, 0),
                                        ship_test::vec(0, 0, 1))},
                      ship_test::vec(0, 1, 0));
    const auto ship = prepared(manifest);

    AssetPreview boost(preview_launch(2, 0, 2));
    boost.ship = ship;
    const auto active = boost.active_actuators();
    ASSERT_TRUE(active.has_value());
    ASSERT_EQ(active->size(), 2u);
    EXPECT_EQ((*active)[0].id, "engine-center");
    // The count here is that of the FX frames. The engine has none and reports 0, yet it still
    // publishes one emitter at its own frame, which gives 1 + 3 = 4 below.
    EXPECT_EQ((*active)[0].emitters, 0u);
    EXPECT_EQ((*active)[1].emitters, 3u);
    ASSERT_TRUE(boost.publish().has_value());
    const auto emitters = front(boost).particle_emitters.span();
    ASSERT_EQ(emitters.size(), 4u);
    // Ids run on without a gap across actuators, counting emitters and not restarting for the
    // thruster.
    for (std::size_t n = 0; n < 4; ++n)
        EXPECT_EQ(emitters[n].id.get(), 0xD000000000000001u + n);

    // The main engine "engine-center": clearance 0.8, speed 8.5 against the force (0, 0, 1).
    const auto& engine = emitters[0];
    EXPECT_EQ(engine.config.compute_shader.as_str(), "shaders/asset_preview_plume.comp.spv");
    EXPECT_EQ(engine.config.vertex_shader.as_str(), "shaders/asset_preview_plume.vert.spv");
    EXPECT_EQ(engine.config.fragment_shader.as_str(), "shaders/asset_preview_plume.frag.spv");
    EXPECT_FALSE(engine.config.texture.has_value());
    EXPECT_EQ(engine.config.style, (std::array<std::uint32_t, 2>{1, 1}));
    EXPECT_EQ(engine.config.particle_capacity, 28);
    EXPECT_EQ(engine.config.spawn_count, 1);
    EXPECT_EQ(engine.config.first_timing, 0.22f);
    EXPECT_EQ(engine.config.second_timing, 0.012f);
    // The half size of the spawn box follows the anchor's clearance: 0.8 * 0.064 = 0.0512.
    const float r = 0.8f * 0.064f;
    // After three zeros come the low and high corners of the spawn box, then the low and high
    // velocity. Velocity spreads by 0.1 on each axis around (0, 0, -8.5), so z runs from -8.6 to
    // -8.4.
    EXPECT_EQ(engine.config.parameters,
              (std::array<float, 15>{0.0f, 0.0f, 0.0f, -r, -r, -r, r, r, r, -0.1f, -0.1f,
                                     -8.5f - 0.1f, 0.1f, 0.1f, -8.5f + 0.1f}));
    EXPECT_EQ(engine.position, (Vec3{0.0f, 0.0f, -8.5f}));
    EXPECT_EQ(engine.scale, (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(engine.rotation, drav_presentation::Quaternion::identity());
    // Boost differs from plain forward thrust in this word; the forward launch below expects 0 in
    // its place.
    EXPECT_EQ(engine.word, 2u);
    EXPECT_TRUE(engine.program().empty());

    // A reaction-control actuator: one emitter per FX frame at its position.
    const auto& rcs = emitters[3];
    EXPECT_EQ(rcs.config.particle_capacity, 18);
    EXPECT_EQ(rcs.config.first_timing, 0.18f);
    EXPECT_EQ(rcs.config.second_timing, 0.016f);
    // The force points to +y, so the exhaust goes to -y at 4.5 with a spread of 0.08. The box of
    // 0.025 does not follow the engine's rule, which would give 0.2 * 0.064 = 0.0128 for this
    // clearance.
    EXPECT_EQ(
        rcs.config.parameters,
        (std::array<float, 15>{0.0f, 0.0f, 0.0f, -0.025f, -0.025f, -0.025f, 0.025f, 0.025f, 0.025f,
                               -0.08f, -4.5f - 0.08f, -0.08f, 0.08f, -4.5f + 0.08f, 0.08f}));
    // Emitter 3 is the third FX frame, at x = 3, and not the actuator's own frame at x = 0.
    EXPECT_EQ(rcs.position, (Vec3{3.0f, -1.0f, 0.0f}));

    // Another main engine runs at 7; forward lights it without the boost's last value.
    auto other = ship_test::fixture_manifest();
    // The exhaust speed depends on the actuator's id, so a rename is enough to get the other
    // value. The anchor has to be renamed along with it to keep the pair matched.
    other["actuators"].at(0)["id"] = "engine-left";
    other["anchors"].at(1)["id"] = "engine-left";
    AssetPreview forward(preview_launch(2, 0, 1));
    forward.ship = prepared(other);
    ASSERT_TRUE(forward.publish().has_value());
    const auto& left = front(forward).particle_emitters.span()[0];
    // Element 11 is the low end of the z velocity, here -7 - 0.1 = -7.1.
    EXPECT_EQ(left.config.parameters[11], -7.0f - 0.1f);
    EXPECT_EQ(left.word, 0u);

    // Idle lights nothing, with or without a ship.
    AssetPreview idle(preview_launch(2, 0, 0));
    idle.ship = ship;
    // Idle is a success with an empty list, to be told apart from the error for a control that no
    // actuator answers.
    EXPECT_TRUE(idle.active_actuators()->empty());
    ASSERT_TRUE(idle.publish().has_value());
    EXPECT_TRUE(front(idle).particle_emitters.empty());
    AssetPreview bare(preview_launch(1, 0, 0));
    // No ship is needed while nothing is to be lit; the same preview with control 1 is refused in
    // the next test.
    EXPECT_TRUE(bare.active_actuators()->empty());
}

// A publish that fails must leave the store as it was, so the viewer keeps showing the last good
// frame. All of these refusals share the code 78.
TEST(AssetPreviewPublish, RefusalsLeaveTheFrontFrame) {
    // Takes the preview by reference and compares the generation before and after the attempt. An
    // ASSERT in here leaves only the lambda, so the remaining cases still run.
    auto check_refused = [](AssetPreview& preview, const char* why) {
        SCOPED_TRACE(why);
        const auto generation = preview.store().front().generation;
        const auto refused = preview.publish();
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), 78u);
        EXPECT_EQ(preview.store().front().generation, generation);
    };
    const auto ship = prepared(ship_test::fixture_manifest());

    AssetPreview boost(preview_launch(2, 0, 2));
    boost.ship = ship;  // the fixture's engine answers "forward" only
    // An unanswered control is an error when a ship is present, so a launch asking for boost
    // cannot end up showing an unlit ship.
    EXPECT_EQ(boost.active_actuators().error(), 78u);
    check_refused(boost, "boost-forward without a matching channel");
    AssetPreview shipless(preview_launch(2, 0, 1));
    EXPECT_EQ(shipless.active_actuators().error(), 78u);
    check_refused(shipless, "a control without a ship");

    // The control is idle here, so the plume check passes and the missing meshes of protocol 3 are
    // the reason for the refusal.
    AssetPreview no_ship(preview_launch(3, 0));
    check_refused(no_ship, "protocol 3 without a ship");

    auto eyeless = ship_test::fixture_manifest();
    eyeless["cockpitCell"]["eyeAnchorID"] = "no-such-anchor";
    AssetPreview blind(preview_launch(3, 9));
    // prepare is called directly, because this manifest may be turned down and the helper would
    // count that as a test failure.
    auto prepared_blind = drav_ship_data::prepare(ship_test::seal(eyeless));
    // Both outcomes are accepted: if admission lets the manifest through, the preview must refuse
    // it, and otherwise the error has to be one of validation.
    if (prepared_blind) {
        blind.ship = std::move(*prepared_blind);
        check_refused(blind, "a cockpit without its eye anchor");
    } else {
        // Admission already refuses such a manifest, so no preview ever holds one.
        EXPECT_EQ(prepared_blind.error().kind, drav_ship_data::ShipDataErrorKind::Validation);
    }
    AssetPreview cockpit_without_ship(preview_launch(3, 9));
    check_refused(cockpit_without_ship, "a cockpit without a ship");

    // A published frame stays in front through a later refusal.
    AssetPreview shown(preview_launch(3, 0, 1));
    shown.ship = ship;
    ASSERT_TRUE(shown.publish().has_value());
    EXPECT_EQ(shown.store().front().generation, 1u);
    // Only the ship is removed; the launch still asks for protocol 3 and forward thrust, so the
    // next publish has to fail.
    shown.ship.reset();
    check_refused(shown, "the ship gone after a publication");
    // Hull and cannon are still there, which shows that the failed attempt did not clear or partly
    // rewrite the front frame.
    EXPECT_EQ(shown.store().front().meshes.size(), 2u);
}

TEST(AssetPreviewPublish, ShipMeshesBeyondTheStoreAreRefused) {
    // Admission allows at most 8 nodes, each with a resource and modules of its own, and the
    // preview's store holds 8 meshes; a mesh beyond a store's room fails the ship's meshes.
    const auto ship = prepared(cockpit_manifest());
    AssetPreview preview(preview_launch(3, 9));
    drav_presentation::PresentationCapacities two;
    two.mesh_capacity = 2;
    auto small = drav_presentation::PresentationStore::new_with_world_ui(two, 32);
    // The meshes are written into a draft that is never published here, which allows the function
    // to be tested apart from the preview's own store.
    auto draft = small.begin(1, 1, 1.0f);
    ASSERT_TRUE(draft.has_value());
    EXPECT_FALSE(asset_preview::publish_ship_meshes(*draft, ship, preview.launch()));
    // The meshes that did fit stay in the draft after the failure. Nothing is rolled back, so a
    // caller must not publish a draft for which this returned false.
    EXPECT_EQ(draft->frame().meshes.size(), 2u);
    auto roomy = drav_presentation::PresentationStore::new_with_world_ui(
        [] {
            drav_presentation::PresentationCapacities three;
            three.mesh_capacity = 3;
            return three;
        }(),
        32);
    auto enough = roomy.begin(1, 1, 1.0f);
    ASSERT_TRUE(enough.has_value());
    // A full store is not a failure; the limit is crossed only by a mesh that finds no room.
    EXPECT_TRUE(asset_preview::publish_ship_meshes(*enough, ship, preview.launch()));
}

// The three instruments of the cockpit become panels with five paint commands apiece: frame,
// title, dividing line, "NO SIGNAL" and "AUTHORING VIEW". The commands of all panels lie in one
// shared list, and a panel points to its own stretch of it.
TEST(AssetPreviewPublish, TheCockpitInstrumentPanels) {
    AssetPreview preview(preview_launch(3, 9));
    preview.ship = prepared(cockpit_manifest());
    ASSERT_TRUE(preview.publish().has_value());
    const auto& world = front(preview).world_ui;
    ASSERT_TRUE(world.has_value());
    const auto panels = world->panels.span();
    ASSERT_EQ(panels.size(), 3u);
    // In the order of the manifest's instruments: the one at x = -0.6, the middle one, which is
    // twice as wide in pixels, and the one at x = 0.6.
    const std::array<std::uint32_t, 3> widths{320, 640, 320};
    const std::array<const char*, 3> titles{"PROPULSION", "VU-R2 ZOZERARARI", "WEAPONS"};
    const auto commands = world->paint.commands();
    const auto texts = world->paint.texts();
    ASSERT_EQ(commands.size(), 15u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto& panel = panels[i];
        EXPECT_EQ(panel.id, i + 1);
        EXPECT_EQ(panel.pixel_width, widths[i]);
        EXPECT_EQ(panel.pixel_height, 512u);
        // Panel i owns the commands 5i to 5i + 4, so adding a command to one panel shifts the
        // start of those behind it.
        EXPECT_EQ(panel.paints.first_command, 5 * i);
        EXPECT_EQ(panel.paints.command_count, 5u);
        // Panels cover 94 percent of the instrument's size: 0.42 * 0.94 = 0.3948 high, and 0.5452
        // wide in the middle or 0.282 at the sides.
        EXPECT_FLOAT_EQ(panel.world_height, 0.42f * 0.94f);
        EXPECT_FLOAT_EQ(panel.world_width, (i == 1 ? 0.58f : 0.3f) * 0.94f);
        // Just in front of the instrument: its position plus 1.5 mm along its forward.
        EXPECT_FLOAT_EQ(panel.center.y, 0.352f + 0.6f * 0.0015f);
        EXPECT_FLOAT_EQ(panel.center.z, 2.784f + (-0.8f) * 0.0015f);
        // Right = up x forward.
        EXPECT_NEAR(panel.right.x, 0.8f * -0.8f - 0.6f * 0.6f, 1e-6f);
        EXPECT_EQ(panel.up, (Vec3{0.0f, 0.8f, 0.6f}));
        const auto w = static_cast<std::int32_t>(widths[i]);
        // Keys are built from the panel id and the command's place in it: 101 to 105, 201 to 205
        // and 301 to 305. They stay unique across panels and the same from frame to frame.
        const std::array<std::uint64_t, 5> keys{100 * (i + 1) + 1, 100 * (i + 1) + 2,
                                                100 * (i + 1) + 3, 100 * (i + 1) + 4,
                                                100 * (i + 1) + 5};
        for (std::size_t k = 0; k < 5; ++k) {
            const auto& command = commands[5 * i + k];
            EXPECT_EQ(command.base.key, keys[k]);
            // Rectangles and clips use the panel's own pixels starting at (0, 0), so the clip is
            // the full panel.
            EXPECT_EQ(command.base.clip, (drav_presentation::PixelRect{0, 0, w, 512}));
            EXPECT_EQ(command.base.opacity, 1.0f);
        }
        EXPECT_EQ(commands[5 * i].kind, drav_presentation::UiPaintKind::Rectangle);
        // An inset of 6 pixels on all sides: the width loses 12, and the height is 512 - 12 = 500.
        EXPECT_EQ(commands[5 * i].base.rect, (drav_presentation::PixelRect{6, 6, w - 12, 500}));
        EXPECT_EQ(commands[5 * i].outline_width, 3.0f);
        EXPECT_EQ(commands[5 * i].base.color, 0x286569FFu);
        // The line leaves 22 pixels free on both sides, so it is 276 wide on a 320 panel and 596
        // on the middle one.
        EXPECT_EQ(commands[5 * i + 2].base.rect, (drav_presentation::PixelRect{22, 78, w - 44, 2}));
        EXPECT_EQ(commands[5 * i + 2].outline_width, 0.0f);
        EXPECT_EQ(commands[5 * i + 1].base.color, 0x55D9D0FFu);
        // Text is stored apart from the commands and reached through text_index. Rectangles add no
        // text, so a command's own position cannot be used as the index.
        EXPECT_EQ(texts[commands[5 * i + 1].text_index].text.as_str(), titles[i]);
        EXPECT_EQ(texts[commands[5 * i + 1].text_index].style.family.as_str(), "ui-display");
        EXPECT_EQ(texts[commands[5 * i + 1].text_index].style.size, 24.0f);
        EXPECT_EQ(texts[commands[5 * i + 1].text_index].style.weight, 600);
        EXPECT_EQ(texts[commands[5 * i + 3].text_index].text.as_str(), "NO SIGNAL");
        EXPECT_EQ(commands[5 * i + 3].base.rect,
                  (drav_presentation::PixelRect{10, 210, w - 20, 50}));
        EXPECT_EQ(texts[commands[5 * i + 4].text_index].text.as_str(), "AUTHORING VIEW");
        // The footer takes the colour of the frame and not that of the title, which keeps it in
        // the background.
        EXPECT_EQ(commands[5 * i + 4].base.color, 0x286569FFu);
        EXPECT_EQ(texts[commands[5 * i + 4].text_index].style.size, 20.0f);
        EXPECT_EQ(texts[commands[5 * i + 4].text_index].style.tracking, 0.2f);
    }
    // Other views carry no world UI at all.
    AssetPreview beauty(preview_launch(3, 0));
    // The same ship and protocol are used, so the view is the one thing that can account for the
    // missing panels.
    beauty.ship = preview.ship;
    ASSERT_TRUE(beauty.publish().has_value());
    EXPECT_FALSE(front(beauty).world_ui.has_value());
}

}  // namespace

}  // namespace asset_preview_publish_test
