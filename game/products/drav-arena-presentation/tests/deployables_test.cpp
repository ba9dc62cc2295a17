/*
 * Checks which meshes a deployable, its laser beam, the placement preview and the service rings
 * put into a frame, and with what visibility, alpha, scale and colour. Small builders make valid
 * records, each publish call writes into a fresh frame's draft, and the test then looks meshes up
 * by numeric id. That makes the id arithmetic part of what is tested: a changed part order or base
 * id breaks these lookups. Records hold positions in thousandths of a unit and angles in
 * thousandths of a degree, while published meshes use whole units. Several tests edit one field
 * set and rebuild from it, so the order of their steps matters.
 */
#include "drav_game_product/arena_presentation/deployables.h"

#include "arena_data/tables.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_runtime/deployable_targeting.h"
#include "scene_fixture.h"
#include "strategic_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace drav_game_product::arena_presentation {
namespace deployables_test {

namespace {

using drav_game_presentation::test::powered;
using drav_game_presentation::test::strategic_state;
using drav_presentation::DebugColor;
using drav_presentation::Vec3;
using drav_protocol::StrategicActorId;
using drav_protocol::StrategicDeployable;

// Builds the baseline record that the other cases vary. Health 400 of 800 and charge 50 of 100
// both give a ratio of exactly 0.5, which the expected material values below rely on. The position
// becomes (12.0, 0.5, -4.0) once published, and the yaw is a quarter turn. The fields must be ones
// that try_new accepts, because the result is dereferenced.
StrategicDeployable turret(std::int64_t id, std::uint8_t lifecycle, std::int32_t done,
                           std::int32_t total = 1000) {
    StrategicDeployable::Fields f;
    f.id = id;
    f.lifecycle = lifecycle;
    f.fabrication = done;
    f.fabrication_required = total;
    f.health = 400;
    f.maximum_health = 800;
    f.charge = 50;
    f.capacity = 100;
    f.position = {12000, 500, -4000};
    f.yaw = 90000;
    f.team = 1;
    auto made = StrategicDeployable::try_new(f);
    EXPECT_TRUE(made);
    return *made;
}

// Mesh id of part k of the deployable in slot n. Parts 0 to 4 are the body, 5 is the lattice, 6 to
// 9 are the anchors and 10 is the beam. Use it only where n × 11 + k fits in 32 bits, since the
// optional is dereferenced unchecked.
std::uint64_t id_of(std::uint32_t n, std::uint32_t k) {
    return *deployables::part_id(n, k);
}

TEST(Deployables, FabricationShowsPartsInTurn) {
    struct Case {
        std::int32_t done;
        std::array<int, 5> visible;
        float lattice_scale, lattice_alpha, anchor_alpha;
    };
    // Expected floats are written as formulas because they are compared exactly; a rounded literal
    // such as 0.714f would not match. Progress is done / 1000: 500 gives a lattice scale of 0.5 /
    // 0.7, while 740 would give 0.74 / 0.7, above one, and is held at 1. At zero progress the
    // scale stays at 0.08 instead of collapsing to nothing.
    const Case cases[] = {
        {500, {1, 1, 0, 0, 0}, 0.5f / 0.7f, 0.52f * 0.5f + 0.18f, 0.5f * 0.5f + 0.42f},
        {0, {0, 0, 0, 0, 0}, 0.08f, 0.18f, 0.42f},
        {740, {1, 1, 1, 1, 1}, 1.0f, 0.52f * 0.74f + 0.18f, 0.5f * 0.74f + 0.42f},
    };
    for (const Case& c : cases) {
        test::Frame f;
        ASSERT_TRUE(
            deployables::publish_deployable(f.draft, turret(5, 0, c.done), 2, nullptr, {}, false));
        // All eleven meshes are in the frame at every stage. Parts not yet built are present with
        // visible 0, which is why their ids can still be looked up.
        ASSERT_EQ(f.mesh_count(), 11u);
        for (std::uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(f.at(id_of(2, k)).visible, c.visible[k]) << c.done << " part " << k;
        }
        const auto& lattice = f.at(id_of(2, 5));
        EXPECT_EQ(lattice.visible, 1);
        EXPECT_EQ(lattice.scale.y, c.lattice_scale) << c.done;
        EXPECT_EQ(lattice.alpha, c.lattice_alpha) << c.done;
        for (std::uint32_t k = 6; k < 10; ++k) {
            EXPECT_EQ(f.at(id_of(2, k)).alpha, c.anchor_alpha);
            EXPECT_EQ(f.at(id_of(2, k)).visible, 1);
        }
        EXPECT_EQ(f.at(id_of(2, 10)).visible, 0);
    }
    EXPECT_NEAR(0.5f / 0.7f, 0.714, 1e-3);
    EXPECT_EQ(0.52f * 0.5f + 0.18f, 0.44f);
}

TEST(Deployables, FinishedWreckedAndProvisionalLooks) {
    test::Frame f;
    ASSERT_TRUE(
        deployables::publish_deployable(f.draft, turret(70001, 2, 0), 0, nullptr, {}, false));
    for (std::uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(f.at(id_of(0, k)).visible, 1) << k;
    for (std::uint32_t k = 5; k < 10; ++k)
        EXPECT_EQ(f.at(id_of(0, k)).visible, 0) << k;
    // The first weight carries the deployable's id: 70001 - 65536 + 92000 = 96465, so an id past
    // 65535 has 65536 taken off before the offset is added. With both ratios at 0.5, the
    // procedural values come to 0.45 + 1.4 = 1.85 and 0.12 + 0.38 = 0.5.
    const auto& body = f.at(id_of(0, 0));
    // Team look: d = 0.5, q = 0.5.
    EXPECT_EQ(body.material.surface_treatment->weights,
              (std::array<float, 5>{70001.0f - 65536.0f + 92000.0f, 0.5f, 0.22f, 0.23f, 0.08f}));
    EXPECT_EQ(body.material.procedural_material->values,
              (std::array<float, 4>{0.72f, 0.45f + 2.8f * 0.5f, 0.12f + 0.76f * 0.5f, 2.2f}));
    EXPECT_EQ(body.material.debug_color, (DebugColor{0.055f, 1.0f, 0.22f, 1.0f}));
    EXPECT_EQ(body.alpha, 1.0f);
    EXPECT_EQ(body.position, (Vec3{12.0f, 0.5f, -4.0f}));
    // Part 3 sits 11.5 above the deployable's base: 0.5 + 11.5 = 12.0. The preview test meets the
    // same offset, with 2.0 becoming 13.5.
    EXPECT_EQ(f.at(id_of(0, 3)).position, (Vec3{12.0f, 12.0f, -4.0f}));
    EXPECT_EQ(f.at(id_of(0, 4)).asset.as_str(),
              "models/deployables/grid-turret-v1/mount-cannon.glb");

    // Fields are copied out, edited and passed through try_new again, so each variant is validated
    // like any other record. This copy is used for two wrecks that differ in cooldown.
    auto fields = turret(9, 3, 1000).fields();
    fields.cooldown = 45;
    const auto wreck = *StrategicDeployable::try_new(fields);
    // The 9 matches the wreck's id, which ties this debris to it. While the piece is in flight the
    // wreck's own part 1 is hidden, so the chassis is not drawn twice.
    const DeployableDebrisPart flying{{}, 9, 77, {}, {}, {}, 10, 0, 0};
    test::Frame w;
    ASSERT_TRUE(deployables::publish_deployable(w.draft, wreck, 1, nullptr, {&flying, 1}, false));
    EXPECT_EQ(w.at(id_of(1, 0)).visible, 1);
    EXPECT_EQ(w.at(id_of(1, 1)).visible, 0);  // its chassis is flying
    for (std::uint32_t k = 2; k < 5; ++k)
        EXPECT_EQ(w.at(id_of(1, k)).visible, 0);
    EXPECT_EQ(w.at(id_of(1, 0)).material.debug_color, (DebugColor{0.22f, 0.025f, 0.02f, 1.0f}));
    EXPECT_EQ(w.at(id_of(1, 0)).alpha, 0.72f * 0.5f);
    EXPECT_EQ(w.at(id_of(1, 0)).material.surface_treatment->weights,
              (std::array<float, 5>{92009.0f, 0.5f, 0.22f, 0.88f, 0.0f}));
    // Same wreck with no debris left and its cooldown run out: part 1 is shown again, at an alpha
    // of 0.18.
    test::Frame settled;
    fields.cooldown = 0;
    ASSERT_TRUE(deployables::publish_deployable(
        settled.draft, *StrategicDeployable::try_new(fields), 1, nullptr, {}, false));
    EXPECT_EQ(settled.at(id_of(1, 1)).visible, 1);
    EXPECT_EQ(settled.at(id_of(1, 1)).alpha, 0.18f);

    // A finished turret with pause set turns orange and drops to alpha 0.68, where the unpaused
    // one above was green and opaque.
    fields = turret(9, 2, 1000).fields();
    fields.pause = 1;
    test::Frame p;
    ASSERT_TRUE(deployables::publish_deployable(p.draft, *StrategicDeployable::try_new(fields), 0,
                                                nullptr, {}, false));
    EXPECT_EQ(p.at(id_of(0, 2)).material.debug_color, (DebugColor{1.0f, 0.34f, 0.025f, 1.0f}));
    EXPECT_EQ(p.at(id_of(0, 2)).alpha, 0.68f);

    test::Frame hidden;
    ASSERT_TRUE(
        deployables::publish_deployable(hidden.draft, turret(9, 2, 1000), 0, nullptr, {}, true));
    for (const auto& m : hidden.draft.frame().meshes)
        EXPECT_EQ(m.visible, 0);
    // n × 11 + k is formed in 32 bits: 390451572 × 11 + 3 fits, + 4 does not.
    EXPECT_EQ(deployables::part_id(390451572, 3), 0xc000000000000001ull + 0xFFFFFFFFull);
    EXPECT_FALSE(deployables::part_id(390451572, 4));
    // Slot 390451572 has ids for parts 0 to 3 but none from part 4 on, as 4294967292 + 4 passes
    // the 32-bit limit. Publishing must then report failure rather than wrap round to ids owned by
    // slot 0.
    test::Frame far;
    EXPECT_FALSE(deployables::publish_deployable(far.draft, turret(9, 2, 1000), 390451572, nullptr,
                                                 {}, false));
}

TEST(Deployables, YawAndAim) {
    // A quaternion holds half the angle, so a yaw just under 180 degrees gives w = cos(just under
    // 90 degrees), close to 0, and y close to 1. The 90 degree aim below likewise expects the
    // cosine and sine of 45 degrees, 0.785398 radians.
    const auto q = deployables::yaw(179999);
    EXPECT_NEAR(q.w, 0.0, 1e-4);
    EXPECT_NEAR(q.y, 1.0, 1e-6);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    const auto level = deployables::absolute_aim_rotation(90000, 0);
    EXPECT_NEAR(level.w, std::cos(0.785398), 1e-5);
    EXPECT_NEAR(level.y, std::sin(0.785398), 1e-5);
    // Straight up has no up vector to keep: the yaw alone stands in.
    const auto up = deployables::absolute_aim_rotation(30000, 90000);
    EXPECT_TRUE(std::isfinite(up.w));
}

struct Beam {
    drav_runtime::PlasmaMuzzleFrame frame;
};

// Gets the muzzle from the same runtime function the targets are placed against, so the beam tests
// need no hard-coded muzzle offset. The snapshot takes the record's integer thousandths unchanged;
// the returned frame is in units, which is why the test multiplies by 1000 when it turns muzzle
// points back into record positions.
drav_runtime::PlasmaMuzzleFrame muzzle_of(const StrategicDeployable& d) {
    const auto& f = d.fields();
    drav_simulation::power_grid::DeployableSnapshot s;
    s.position = {f.position[0], f.position[1], f.position[2]};
    s.yaw = f.yaw;
    return *drav_runtime::deployable_muzzle_frame(
        s, drav_simulation::power_grid::DeployableConfiguration::Laser, f.aim_yaw, f.aim_pitch);
}

// A finished turret in the laser configuration, with cadence 12 inside the firing window of 10 to
// 18. Aim is level and matches the body's yaw, so a target can be placed straight along the
// muzzle's forward vector.
StrategicDeployable::Fields firing_laser() {
    auto f = turret(21, 2, 1000).fields();
    f.configuration = 1;
    f.fire_sequence = 3;
    f.cadence = 12;
    f.aim_yaw = 90000;
    f.aim_pitch = 0;
    return f;
}

TEST(Deployables, BeamStopsAtATargetDeployableAndAShipInMillimetres) {
    auto f = firing_laser();
    f.target = StrategicActorId::try_from_deployable_id(22);
    const auto laser = *StrategicDeployable::try_new(f);
    const auto m = muzzle_of(laser);
    // A target whose box centre lies 20 units ahead of the muzzle.
    auto target = turret(22, 2, 1000).fields();
    const auto mm = [](float v) { return static_cast<std::int32_t>(std::lround(v * 1000.0f)); };
    // A record's position is the base of its box, whose centre is 7.5 higher, hence the
    // subtraction. The beam is expected to end at the near face: 20 - 14.375 = 5.625 units short
    // of the centre. The tolerance of 0.002 absorbs rounding to whole thousandths.
    target.position = {mm(m.position.x + 20.0f * m.forward.x),
                       mm(m.position.y + 20.0f * m.forward.y - 7.5f),
                       mm(m.position.z + 20.0f * m.forward.z)};
    const StrategicDeployable both[] = {laser, *StrategicDeployable::try_new(target)};
    const auto state = strategic_state(1, {}, both);
    test::Frame a;
    ASSERT_TRUE(deployables::publish_laser_beam(a.draft, laser, 0, &state, true));
    const auto& beam = a.at(id_of(0, 10));
    EXPECT_EQ(beam.visible, 1);
    EXPECT_EQ(beam.alpha, 0.94f);
    EXPECT_EQ(beam.scale.x, 1.0f);
    EXPECT_NEAR(beam.scale.z, 14.375, 2e-3);
    EXPECT_EQ(beam.position, (Vec3{m.position.x, m.position.y, m.position.z}));

    // A ship 20 m ahead, its record in millimetres.
    drav_protocol::StrategicShip::Fields ship;
    ship.actor = *StrategicActorId::try_new("pilot-7");
    ship.alive = true;
    ship.x = mm(m.position.x + 20.0f * m.forward.x);
    ship.z = mm(m.position.z + 20.0f * m.forward.z);
    const drav_protocol::StrategicShip ships[] = {*drav_protocol::StrategicShip::try_new(ship)};
    // Only the target changes; the firing fields carry over. For a ship the length runs the full
    // 20 units to its position, with nothing taken off for a box.
    f.target = StrategicActorId::try_new("pilot-7");
    const auto at_ship = *StrategicDeployable::try_new(f);
    const StrategicDeployable one[] = {at_ship};
    const auto with_ship = strategic_state(1, {}, one, ships);
    test::Frame b;
    ASSERT_TRUE(deployables::publish_laser_beam(b.draft, at_ship, 0, &with_ship, true));
    EXPECT_NEAR(b.at(id_of(0, 10)).scale.z, 20.0, 2e-3);
    EXPECT_EQ(b.at(id_of(0, 10)).scale.x, 1.0f);

    // Without a state (an override) the beam runs its full length, reversed.
    test::Frame c;
    ASSERT_TRUE(deployables::publish_laser_beam(c.draft, at_ship, 0, nullptr, true));
    EXPECT_EQ(c.at(id_of(0, 10)).scale, (Vec3{-1.0f, 1.0f, 300.0f}));

    // Not firing (cadence outside 10 … 18): pushed, invisible.
    f.cadence = 19;
    test::Frame d;
    ASSERT_TRUE(deployables::publish_laser_beam(d.draft, *StrategicDeployable::try_new(f), 0,
                                                &with_ship, true));
    EXPECT_EQ(d.at(id_of(0, 10)).visible, 0);
    EXPECT_EQ(d.at(id_of(0, 10)).alpha, 0.0f);
    EXPECT_EQ(d.at(id_of(0, 10)).scale, (Vec3{-1.0f, 1.0f, 0.05f}));
}

// Stands in for the match UI and adds no meshes to the draft, so the counts below come from the
// preview and rings alone. The test drives it through the inherited preview.
class RecordingMatchUi final : public MatchUi {
  public:
    bool publish(drav_presentation::PresentationDraft&, const ArenaFrameInputs&) override {
        ++published;
        return true;
    }
    bool push_label_pill(drav_presentation::PresentationDraft&, std::uint64_t, std::uint64_t, float,
                         float, float, float, const LabelPillText&, std::uint32_t, std::uint32_t,
                         std::uint32_t) override {
        return true;
    }
    int published = 0;
};

TEST(DynamicWorld, PreviewAndServiceRingsForCompleteFriendlyStructures) {
    arena_data::PreparedArenaData arena;
    arena.tile_size = 10;
    arena.sockets.resize(3);
    // Sockets stand at x = 0, 10 and 20, and the state list below follows the same order: complete
    // for team 1, incomplete for team 1, complete for team 2.
    for (std::uint32_t i = 0; i < 3; ++i) {
        arena.sockets[i].index = i;
        arena.sockets[i].world_x = 10 * static_cast<std::int32_t>(i);
    }
    auto building = powered(1);
    building.construction = 999;
    const drav_protocol::StrategicSocketState sockets[] = {powered(1), building, powered(2)};
    const auto state = strategic_state(1, sockets);
    RecordingMatchUi ui;
    ui.preview.tag = 0;
    ui.preview.active = true;
    ui.preview.has_supporting_node = true;
    ui.preview.supporting_node = 0;
    ui.preview.x = 1000;
    ui.preview.y = 2000;
    ui.preview.z = 3000;
    ui.preview.mount_kind = 2;
    ArenaFrameInputs inputs;
    inputs.match_ui = &ui;
    inputs.local_team = 1;

    // Verdicts are sampled at the edges of the colour bands: 0 and 6 are red, 7 and 9 amber, 10
    // green.
    const std::pair<std::uint8_t, DebugColor> verdicts[] = {{0, {1.0f, 0.045f, 0.075f, 1.0f}},
                                                            {6, {1.0f, 0.045f, 0.075f, 1.0f}},
                                                            {7, {1.0f, 0.58f, 0.04f, 1.0f}},
                                                            {9, {1.0f, 0.58f, 0.04f, 1.0f}},
                                                            {10, {0.055f, 1.0f, 0.22f, 1.0f}}};
    for (const auto& [verdict, color] : verdicts) {
        ui.preview.verdict = verdict;
        test::Frame f;
        ASSERT_TRUE(dynamic_world::publish_dynamic_world_and_operator(f.draft, arena, &state,
                                                                      inputs, false, false));
        // Three meshes for the one qualifying socket plus ten for the preview, whose ids run from
        // 0xc00000000000018d to 0xc000000000000196. The preview follows the deployable's part
        // order without a beam: +3 is the raised part, +4 the mount and +5 the lattice.
        ASSERT_EQ(f.mesh_count(), 3u + 10u);
        for (std::uint64_t id = 0xc00000000000018dull; id <= 0xc000000000000196ull; ++id) {
            EXPECT_EQ(f.at(id).material.debug_color, color);
        }
        EXPECT_EQ(f.at(0xc000000000000191ull).asset.as_str(),
                  "models/deployables/grid-turret-v1/mount-missile.glb");
        EXPECT_EQ(f.at(0xc00000000000018dull).alpha, 0.34f);
        EXPECT_EQ(f.at(0xc000000000000192ull).alpha, 0.28f);
        EXPECT_EQ(f.at(0xc000000000000190ull).position, (Vec3{1.0f, 13.5f, 3.0f}));
        // Only socket 0: socket 1 is incomplete and socket 2 is the other team's.
        const auto& ring = f.at(0xd000000000000001ull);
        EXPECT_EQ(ring.scale, (Vec3{480.0f, 1.0f, 480.0f}));
        EXPECT_EQ(ring.alpha, 0.13f);  // highlighted: the preview's supporting node
        EXPECT_EQ(ring.position.y, 10.0f * 0.155f + 0.12f);
        EXPECT_EQ(f.at(0xd000000000000003ull).material.debug_color,
                  (DebugColor{0.055f, 1.0f, 0.22f, 1.0f}));
        EXPECT_EQ(f.mesh(0xd000000000000004ull), nullptr);
    }
    // The first pass suppresses an active preview, the second leaves an inactive one unsuppressed.
    // Rings vanish in both, although the team and sockets still qualify, so they depend on the
    // preview being shown.
    for (const bool suppress : {true, false}) {
        test::Frame f;
        ui.preview.active = suppress;  // suppressed, or an inactive preview
        ASSERT_TRUE(dynamic_world::publish_dynamic_world_and_operator(f.draft, arena, &state,
                                                                      inputs, false, suppress));
        EXPECT_EQ(f.mesh_count(), 0u);
    }
    ui.preview.active = true;
    for (const std::uint8_t team : {std::uint8_t{0}, std::uint8_t{200}, std::uint8_t{255}}) {
        inputs.local_team = team;  // none: the preview alone
        test::Frame f;
        ASSERT_TRUE(dynamic_world::publish_dynamic_world_and_operator(f.draft, arena, &state,
                                                                      inputs, false, false));
        EXPECT_EQ(f.mesh_count(), 10u) << static_cast<int>(team);
    }
    // The team is restored first, so the empty frame can only come from the UI mode and not from
    // the team values tried above.
    inputs.local_team = 1;
    inputs.match_ui_mode = 2;
    test::Frame none;
    ASSERT_TRUE(dynamic_world::publish_dynamic_world_and_operator(none.draft, arena, &state, inputs,
                                                                  false, false));
    EXPECT_EQ(none.mesh_count(), 0u);
}

}  // namespace
}  // namespace deployables_test
}  // namespace drav_game_product::arena_presentation
