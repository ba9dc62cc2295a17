// The launch-origin run: its lines against game/scenarios/oracles/acceptance_lines.py, the cannon
// angle of a pitch command, the audits' tolerance, the proof cameras, and the phases over a
// scripted hosted duel that answers the run's commands as the server would.
#include "drav_scenario_hooks/weapon_launch_origin_run.h"
#include "drav_scenario_hooks/weapon_launch_origin_authority.h"

#include "acceptance_oracle.h"
#include "drav_core/bits.h"
#include "drav_ship_data/prepared_ship.h"
#include "recording_log.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace {

using namespace drav_game_product::acceptance::weapon_launch_origin;
using acceptance_test::RecordingLog;
using drav_gameplay::PlayerId;

// Writes the float's bit pattern as eight hex digits with the JSON quotes included, so 1.0f gives
// "3f800000". The oracle then gets the exact value and no decimal rounding can hide a difference;
// callers put the result into their JSON unquoted.
std::string hex(float value) {
    return fmt::format("\"{:08x}\"", drav_core::bit_cast<std::uint32_t>(value));
}
std::string hex3(const Vec3& v) {
    return "[" + hex(v[0]) + "," + hex(v[1]) + "," + hex(v[2]) + "]";
}

// The products are loaded on the first call and held in a static, so the reference stays valid for
// the rest of the program and the tests share one load.
const drav_ship_data::PreparedShip& packaged_ship() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// Returns a reference, so the missing-joint path needs an object that outlives the call: the
// static default. ADD_FAILURE marks the test failed without stopping it, and the caller goes on
// with the default joint's limits.
const drav_ship_data::ShipJoint& cannon_joint() {
    for (const auto& joint : packaged_ship().manifest().joints)
        if (joint.id == "cannon-pitch") return joint;
    static drav_ship_data::ShipJoint none;
    ADD_FAILURE() << "no cannon-pitch joint";
    return none;
}

// The owner and the target differ only in z, by 540 - 310 = 230, and forward points along +z at
// the target. The tests rely on owner 0, target 2 and this heading; fire_plasma() places its bolt
// further along z for the same reason.
WeaponLaunchOriginGeometry geometry() {
    WeaponLaunchOriginGeometry g;
    g.owner_position = {-1200.0f, 140.0f, 310.0f};
    g.target_position = {-1200.0f, 140.0f, 540.0f};
    g.origin = {-1198.25f, 141.5f, 316.125f};
    g.forward = {0.0f, 0.0f, 1.0f};
    g.up = {0.0f, 1.0f, 0.0f};
    g.owner = PlayerId{0};
    g.target = PlayerId{2};
    return g;
}

// Charge, cost and damage are copied from the case table, so the event matches its case unless a
// test changes a field afterwards. Only the sequence, the shot number and the position come from
// the caller.
drav_runtime::PlasmaLaunchEvent plasma_launch(std::uint64_t sequence, std::uint8_t case_index,
                                              std::int32_t shot, const Vec3& at) {
    const Case& c = kCases[case_index];
    drav_runtime::PlasmaLaunchEvent e;
    e.event_sequence = sequence;
    e.player_id = PlayerId{0};
    e.shot_sequence = shot;
    e.shot = {c.charge_permille, c.energy_cost_milli, c.damage_milli, 1};
    e.muzzle.position = {at[0], at[1], at[2]};
    return e;
}

TEST(WeaponLaunchOriginLines, EqualTheOracle) {
    // 0.1f and 3.3f have no exact binary value, so they are passed to the oracle as bits through
    // hex3() and not as decimal text.
    const Vec3 o{-1198.25f, 141.5f, 0.1f};
    const Vec3 f{0.0f, 0.70710677f, 0.70710677f};
    const Vec3 p{-1198.25f, 143.75f, 3.3f};
    // Positional: pitch, owner, charge, damage, origin, projectile, alpha, scale. The expected
    // launch-window object below names the same values, so a change of field order shows up there.
    LaunchWindow w{-0.2617994f, 0, 400, 25.2f, o, p, 0.35f, 1.25f};
    // The launch is moved 0.5 along z. The 0.5f distance given to plasma_rejected_line() below is
    // a separate argument, so the two have to be kept in step by hand.
    const auto plasma = plasma_launch(41, 1, 0, {o[0], o[1], o[2] + 0.5f});
    drav_runtime::GuidedLaunchEvent rocket;
    rocket.event_sequence = 7;
    rocket.launch_position = {1.0f, 2.5f, -3.0f};
    rocket.cell_index = 2;
    // Compared with the oracle's answer as whole vectors, so entry n here has to describe the same
    // line as entry n of the expected list. A new line is added at the same place in both.
    const std::vector<std::string> ours{
        armed_line(0, 2),
        authority_stage_error_line("InvalidAcceptancePair"),
        rocket_retire_error_line("MissingPlayer"),
        baseline_ready_line(0, 0, -0.2617994f, 0, o, f),
        baseline_ready_line(5, 4, 0.0f, 11, o, f),
        trigger_line(3, 2),
        charge_window_line(2, 1, false, o),
        charge_window_line(2, 3, true, o),
        release_line(0, 0),
        release_line(2, 0),
        launch_window_line(1, 0, w),
        plasma_rejected_line(1, plasma, 1, o, 0.5f),
        rocket_rejected_line(4, rocket, std::uint8_t{2}, o, 1203.125f),
        rocket_rejected_line(4, rocket, std::nullopt, o, 0.0f),
        reveal_line(2, 2, 17, 0.6f, 6.0000005f, 1),
        bolt_window_line(0, 0, 0.75f, 0.7f, 3),
        impact_camera_enter_line(1, 4),
        impact_baseline_ready_line(1, 3),
        impact_window_line(1, 0, 100.0f, 74.8f, 1),
        peak_baseline_ready_line(4),
        peak_window_line(0, 48, 1),
        passed_line(0, 54, 0, 54, 1),
    };
    // The oracle's input uses the run's integer units where the event does: case 1 gives cost 6600
    // and damage 25200 in thousandths, while the launch window carries damage 25.2 as a float. A
    // rocket without a cell is described by leaving the "cell" key out, not by a null.
    const auto expected = oracle_lines({
        R"({"line":"wlo-armed","owner":0,"target":2})",
        R"({"line":"wlo-stage-error","error":"InvalidAcceptancePair"})",
        R"({"line":"wlo-retire-error","error":"MissingPlayer"})",
        fmt::format(R"({{"line":"wlo-baseline-ready","case":0,"view":0,"pitch":{},"owner":0,)"
                    R"("origin":{},"forward":{}}})",
                    hex(-0.2617994f), hex3(o), hex3(f)),
        fmt::format(R"({{"line":"wlo-baseline-ready","case":5,"view":4,"pitch":{},"owner":11,)"
                    R"("origin":{},"forward":{}}})",
                    hex(0.0f), hex3(o), hex3(f)),
        R"({"line":"wlo-trigger","case":3,"view":2})",
        fmt::format(R"({{"line":"wlo-charge-window","case":2,"view":1,"starved":false,)"
                    R"("origin":{}}})",
                    hex3(o)),
        fmt::format(R"({{"line":"wlo-charge-window","case":2,"view":3,"starved":true,)"
                    R"("origin":{}}})",
                    hex3(o)),
        R"({"line":"wlo-release","case":0,"view":0})",
        R"({"line":"wlo-release","case":2,"view":0})",
        fmt::format(R"({{"line":"wlo-launch-window","case":1,"view":0,"pitch":{},"owner":0,)"
                    R"("charge":400,"damage":{},"origin":{},"projectile":{},"alpha":{},)"
                    R"("scale":{}}})",
                    hex(w.pitch), hex(25.2f), hex3(o), hex3(p), hex(0.35f), hex(1.25f)),
        fmt::format(R"({{"line":"wlo-plasma-rejected","case":1,"sequence":41,"shot":0,)"
                    R"("expectedShot":1,"charge":400,"cost":6600,"damage":25200,"actual":{},)"
                    R"("origin":{},"distance":{}}})",
                    hex3({o[0], o[1], o[2] + 0.5f}), hex3(o), hex(0.5f)),
        fmt::format(R"({{"line":"wlo-rocket-rejected","case":4,"sequence":7,"cell":2,)"
                    R"("actual":{},"origin":{},"distance":{}}})",
                    hex3({1.0f, 2.5f, -3.0f}), hex3(o), hex(1203.125f)),
        fmt::format(R"({{"line":"wlo-rocket-rejected","case":4,"sequence":7,)"
                    R"("actual":{},"origin":{},"distance":{}}})",
                    hex3({1.0f, 2.5f, -3.0f}), hex3(o), hex(0.0f)),
        fmt::format(R"({{"line":"wlo-reveal","case":2,"view":2,"frame":17,"alpha":{},)"
                    R"("distance":{},"flashActive":1}})",
                    hex(0.6f), hex(6.0000005f)),
        fmt::format(R"({{"line":"wlo-bolt-window","case":0,"view":0,"scale":{},"alpha":{},)"
                    R"("flashActive":3}})",
                    hex(0.75f), hex(0.7f)),
        R"({"line":"wlo-impact-camera-enter","case":1,"view":4})",
        R"({"line":"wlo-impact-baseline-ready","case":1,"view":3})",
        fmt::format(R"({{"line":"wlo-impact-window","case":1,"view":0,"before":{},"after":{},)"
                    R"("impactActive":1}})",
                    hex(100.0f), hex(74.8f)),
        R"({"line":"wlo-peak-baseline-ready","view":4})",
        R"({"line":"wlo-peak-window","view":0,"active":48,"dropped":1})",
        R"({"line":"wlo-passed","view":0,"spawned":54,"active":0,"retired":54,"dropped":1})",
    });
    EXPECT_EQ(ours, expected);
}

TEST(WeaponLaunchOriginPitch, CommandsPickTheJointsLimitsOrNeutral) {
    const auto& joint = cannon_joint();
    const auto* ship = &packaged_ship();
    // Only the sign of the command counts: -1 and -1000 both give the joint's minimum, with no
    // scaling between neutral and the limit. The joint's limits are doubles or wider than the
    // result, hence the casts before an exact comparison.
    EXPECT_EQ(target_cannon_pitch(ship, -1000), static_cast<float>(joint.minimumRadians));
    EXPECT_EQ(target_cannon_pitch(ship, -1), static_cast<float>(joint.minimumRadians));
    EXPECT_EQ(target_cannon_pitch(ship, 0), static_cast<float>(joint.neutralRadians));
    EXPECT_EQ(target_cannon_pitch(ship, 1000), static_cast<float>(joint.maximumRadians));
    // Without this, a joint whose limits were equal would let the minimum and maximum checks above
    // pass for either sign.
    EXPECT_LT(joint.minimumRadians, joint.maximumRadians);
    // A null ship is an error value, code 84, and not a neutral pitch.
    EXPECT_EQ(target_cannon_pitch(nullptr, 0), std::unexpected(84u));
}

TEST(WeaponLaunchOriginAudit, PlasmaToleranceShotSequenceAndPendingCases) {
    const auto g = geometry();
    // This local Case hides the acceptance namespace's Case, the type of the kCases entries, for
    // the rest of the test body.
    struct Case {
        const char* name;
        float offset;  // along x from O
        std::int32_t shot;
        std::uint8_t owner;
        // Compared with the baseline of 4 passed to the audit below: 5 is a new launch, 4 is one
        // already seen.
        std::uint64_t sequence;
        AuditOutcome outcome;
    };
    // Rejected and Pending differ in whose launch it is. A new launch by the owner that misses the
    // case is rejected, while another player's launch or an old one is ignored and leaves the
    // audit waiting.
    const Case cases[] = {
        {"on the muzzle", 0.0f, 1, 0, 5, AuditOutcome::Accepted},
        {"0.0001 away", 0.0001f, 1, 0, 5, AuditOutcome::Accepted},
        {"0.00011 away", 0.00011f, 1, 0, 5, AuditOutcome::Rejected},
        // The second plasma case expects shot 1 from the second muzzle: a shot from the first
        // muzzle at the right charge is rejected on its distance.
        {"first muzzle", -3.5f, 1, 0, 5, AuditOutcome::Rejected},
        {"wrong shot sequence", 0.0f, 0, 0, 5, AuditOutcome::Rejected},
        {"another player's launch", 0.0f, 1, 3, 5, AuditOutcome::Pending},
        {"not past the baseline", 0.0f, 1, 0, 4, AuditOutcome::Pending},
    };
    for (const Case& c : cases) {
        // Offsets along x from 0 are exact, so 0.0001 is the tolerance itself.
        auto near = g;
        // At geometry()'s x of -1198.25 neighbouring floats lie about 0.000122 apart, so an offset
        // of 0.0001 would round to a whole step and land beyond the tolerance. From x = 0 the
        // offset is kept as written, and the unchanged y and z add no distance.
        near.origin = {0.0f, 0.25f, 0.125f};
        WeaponLaunchOriginReport r;
        r.latest_plasma_launch = plasma_launch(
            c.sequence, 1, c.shot, {near.origin[0] + c.offset, near.origin[1], near.origin[2]});
        // plasma_launch() sets player 0 in its events, so the owner column has to be applied
        // afterwards.
        r.latest_plasma_launch->player_id = PlayerId{c.owner};
        const Audit audit = audit_plasma_launch(r, 1, 0, near, 4, 1);
        EXPECT_EQ(audit.outcome, c.outcome) << c.name;
        // Charge and damage are checked on acceptance only. The damage is the event's thousandths
        // turned into units: 25200 / 1000 = 25.2.
        if (c.outcome == AuditOutcome::Accepted) {
            EXPECT_EQ(audit.charge_permille, 400) << c.name;
            EXPECT_EQ(audit.damage, 25.2f) << c.name;
        }
        if (c.outcome == AuditOutcome::Rejected) {
            EXPECT_TRUE(audit.line.starts_with(
                "[weapon-launch-origin] phase=launch-rejected case=plasma-partial kind=plasma "))
                << audit.line;
        }
    }
    // A charge, cost or damage off the case's is rejected too.
    WeaponLaunchOriginReport r;
    // Shot, sequence and position are all right here, and the damage is one thousandth over the
    // case's 25200. The rejection can therefore come from the damage alone, which shows that it is
    // matched exactly.
    r.latest_plasma_launch = plasma_launch(5, 1, 1, g.origin);
    r.latest_plasma_launch->shot.damage_milli = 25201;
    EXPECT_EQ(audit_plasma_launch(r, 1, 0, g, 4, 1).outcome, AuditOutcome::Rejected);
    // A report that holds no launch is Pending even with a baseline of 0, so the audit handles the
    // empty optional before reading the event.
    EXPECT_EQ(audit_plasma_launch({}, 1, 0, g, 0, 1).outcome, AuditOutcome::Pending);
}

TEST(WeaponLaunchOriginAudit, RocketsMustLeaveTheirOwnCell) {
    const auto g = geometry();
    WeaponLaunchOriginReport r;
    // One launch from cell 1 is audited several times with one input changed each time: the case,
    // the baseline, then the position.
    drav_runtime::GuidedLaunchEvent e;
    e.event_sequence = 3;
    e.player_id = PlayerId{0};
    e.cell_index = 1;
    e.launch_position = g.origin;
    r.latest_rocket_launch = e;
    // Case 4 expects cell 1, and sequence 3 is past the baseline of 2, so the launch at the origin
    // is accepted.
    EXPECT_EQ(audit_rocket_launch(r, 4, 0, g, 2).outcome, AuditOutcome::Accepted);
    // The same launch against case 5, which expects cell 2: being in the right place does not make
    // up for the wrong cell.
    const Audit other_cell = audit_rocket_launch(r, 5, 0, g, 2);
    EXPECT_EQ(other_cell.outcome, AuditOutcome::Rejected);
    EXPECT_NE(other_cell.line.find(" cell=Some(1) expectedCell=2 "), std::string::npos);
    // With the baseline raised to 3 the launch's own sequence is no longer past it, so it counts
    // as old and not as wrong.
    EXPECT_EQ(audit_rocket_launch(r, 4, 0, g, 3).outcome, AuditOutcome::Pending);
    // Floats near y = 141.5 are about 0.000015 apart, so the 0.01 shift survives rounding and is a
    // real displacement from the muzzle.
    r.latest_rocket_launch->launch_position[1] += 0.01f;
    EXPECT_EQ(audit_rocket_launch(r, 4, 0, g, 2).outcome, AuditOutcome::Rejected);
}

TEST(WeaponLaunchOriginCameras, EyesAndTargetsOfTheFiveViews) {
    const Vec3 o{10.0f, 20.0f, 30.0f};
    // Its length of 2 shows the normalising: view 4's launch eye stands 160 behind the origin, at
    // z = 30 - 160 = -130. With the raw vector it would be at 30 - 320 = -290.
    const Vec3 f{0.0f, 0.0f, 2.0f};  // normalised first
    const Vec3 u{0.0f, 1.0f, 0.0f};
    const Vec3 t{10.0f, 20.0f, 260.0f};
    // u x f = (1, 0, 0): the side is +x.
    struct Case {
        std::uint8_t view;
        Kind kind;
        Vec3 launch_eye;
        Vec3 launch_target;
        Vec3 impact_eye;
    };
    // View 0 worked through: a rocket's eye is the origin plus 160 to the side and 8 up, (170, 28,
    // 30). Plasma moves both eye and target 24 forward, to z = 54. The impact eye is measured from
    // the target instead: 32 to the side, 8 up and 2 back gives (42, 28, 258).
    const Case cases[] = {
        {0, Kind::Rocket, {170.0f, 28.0f, 30.0f}, o, {42.0f, 28.0f, 258.0f}},
        {0, Kind::Plasma, {170.0f, 28.0f, 54.0f}, {10.0f, 20.0f, 54.0f}, {42.0f, 28.0f, 258.0f}},
        {1, Kind::Plasma, {10.0f, 26.0f, 214.0f}, {10.0f, 20.0f, 54.0f}, {10.0f, 26.0f, 294.0f}},
        {2, Kind::Rocket, {10.0f, 29.0f, -18.0f}, o, {10.0f, 29.0f, 232.0f}},
        {3, Kind::Plasma, {10.0f, 200.0f, 81.0f}, {10.0f, 20.0f, 85.0f}, {10.0f, 54.0f, 256.0f}},
        {4, Kind::Rocket, {10.0f, 22.0f, -130.0f}, o, {10.0f, 29.0f, 232.0f}},
    };
    for (const Case& c : cases) {
        const auto launch = launch_camera(c.view, o, f, u, c.kind);
        EXPECT_EQ(launch.eye,
                  (drav_presentation::Vec3{c.launch_eye[0], c.launch_eye[1], c.launch_eye[2]}))
            << int(c.view);
        EXPECT_EQ(launch.target, (drav_presentation::Vec3{c.launch_target[0], c.launch_target[1],
                                                          c.launch_target[2]}))
            << int(c.view);
        // The camera carries no up vector of its own, although one was passed in to place the eye.
        EXPECT_FALSE(launch.up);
        EXPECT_EQ(launch.vertical_fov_degrees, 60.0f);
        EXPECT_EQ(launch.near_clip, 0.1f);
        EXPECT_EQ(launch.far_clip, 10000.0f);
        EXPECT_TRUE(launch.is_valid());
        const auto impact = impact_camera(c.view, o, f, u, t);
        EXPECT_EQ(impact.eye,
                  (drav_presentation::Vec3{c.impact_eye[0], c.impact_eye[1], c.impact_eye[2]}))
            << int(c.view);
        EXPECT_EQ(impact.target, (drav_presentation::Vec3{t[0], t[1], t[2]}));
        // The proof camera follows the phase.
        EXPECT_EQ(proof_camera(7, c.view, o, f, u, t, c.kind), impact);
        // Of the two phase numbers tried, 7 selects the impact camera above and 5 the launch
        // camera, with all other arguments the same.
        EXPECT_EQ(proof_camera(5, c.view, o, f, u, t, c.kind), launch);
    }
    // Forward along up has no side: the side falls back to (0, 160, 0).
    const auto degenerate = launch_camera(0, o, u, u, Kind::Rocket);
    // The y of 188 is 20 from the origin, 160 from the fallback side and 8 from the view's lift.
    // The cross product of equal vectors is zero, so normalising it without the fallback would
    // divide by zero.
    EXPECT_EQ(degenerate.eye, (drav_presentation::Vec3{10.0f, 188.0f, 30.0f}));
}

// A hosted duel that answers the run as the server and the world presentation would: the cannon
// follows the pitch command, a held trigger charges and fires on release, a rocket leaves the
// pressed cell, bolts hit the target's shield, and every launch flashes for a few frames.
class ScriptedDuel final : public WeaponLaunchOriginServices {
  public:
    drav_host_api::LogSink& log() override { return log_; }
    std::optional<PresentedShip> owner_ship() override { return ship; }
    std::optional<float> owner_presentation_pitch() override { return ship.cannon_pitch; }
    std::span<const PresentedProjectile> projectiles() override { return presented; }
    // One set of counters answers for every argument value, so launch flashes, peak admissions and
    // impacts are all read from the same place.
    FlashTelemetry telemetry(std::uint8_t) override { return flashes; }
    const drav_ship_data::PreparedShip* ship_product() override { return &packaged_ship(); }
    std::optional<WeaponLaunchOriginGeometry> stage(const drav_scenarios::WeaponLaunchOriginCase& c,
                                                    bool fill) override {
        // Each call is kept, repeats included, so the tests can count how often a case was staged
        // with a refill.
        stages.push_back({c, fill});
        auto g = geometry();
        // Each plasma muzzle sits 3.5 to the side of the last.
        if (c.kind != 1) g.origin[0] += 3.5f * static_cast<float>(c.muzzle);
        // Rocket cells get an x of their own: cell 0 leaves from -1200.25, cell 1 from -1202.25
        // and cell 2 from -1204.25. Plasma muzzle 1 is at -1194.75. A launch audited against the
        // wrong staging is therefore off by 2 or more.
        if (c.kind == 1) g.origin[0] -= 2.0f * static_cast<float>(c.cell + 1);
        // The firing helpers launch from this same geometry, so the audit finds a distance of
        // zero. They read it unchecked, which means a case has to be staged before its first shot.
        staged = g;
        staged_case = c;
        // Refills the shield to its starting 100, so each plasma case measures its impact from the
        // same level and the earlier hits do not add up.
        if (fill) report.target_shield = 100.0f;
        return g;
    }
    // Takes away both the reported rocket and what is presented, so nothing of the last shot is
    // left for the next case to pick up.
    bool retire_rockets() override {
        ++retirements;
        report.live_rocket.reset();
        presented.clear();
        return true;
    }
    void admit_flash(const Vec3&, const Vec3&, std::uint64_t, std::uint32_t,
                     std::uint8_t) override {
        // With the switch off the call returns and no counter moves, neither spawned nor dropped.
        // That is the condition the 816 test needs.
        if (!count_admissions) return;
        // A full pool refuses the newcomer and keeps the flashes it has. The 49th admission on top
        // of 48 active ones raises dropped and leaves spawned and active alone.
        if (flashes.active < kFlashCapacity) {
            ++flashes.spawned;
            ++flashes.active;
            flash_ages.push_back(0);
        } else {
            ++flashes.dropped;
        }
    }

    // The server's ticks after the frame's command.
    void serve(const LaunchCommand& command, std::uint8_t case_index) {
        const auto& joint = cannon_joint();
        // The cannon reaches its limit within one call, picking by sign as target_cannon_pitch()
        // does, so the run sees the commanded pitch in the same frame.
        ship.cannon_pitch = static_cast<float>(command.pitch_command < 0    ? joint.minimumRadians
                                               : command.pitch_command == 0 ? joint.neutralRadians
                                                                            : joint.maximumRadians);
        // Ageing comes before firing. A flash or bolt made further down in this call keeps its
        // full lifetime and is first counted down in the next call.
        age_world();
        if (command.primary_fire) {
            ++held;
            // Integer division over 119 steps: the first held frame gives 0, the 61st gives 60 *
            // 1000 / 119 = 504 and the 120th gives 1000. The min keeps longer holds at 1000.
            ship.charge_permille =
                static_cast<std::uint16_t>(std::min(1000, (held - 1) * 1000 / 119));
            ship.starved = false;
        } else if (held > 0) {
            // Runs on the first frame without the trigger. The shot takes its charge from the case
            // table and not from charge_permille, and clearing held afterwards keeps the next idle
            // frame from firing again.
            fire_plasma(case_index);
            held = 0;
            ship.charge_permille = 0;
        }
        // fire_rocket() sets the cadence to 20 and the countdown below runs in the same call, so
        // the run first sees 19.
        if (command.guided_press) fire_rocket();
        // Cells refill slowly between rocket cases.
        report.guided_launch_cadence_ticks_remaining =
            report.guided_launch_cadence_ticks_remaining > 0
                ? report.guided_launch_cadence_ticks_remaining - 1
                : 0;
    }

    PresentedShip ship{};
    std::vector<PresentedProjectile> presented;
    FlashTelemetry flashes;
    // Passed to both command() and advance() by the tests' loops, so a change made here by serve()
    // or by a test is what the run sees next.
    WeaponLaunchOriginReport report = initial_report();
    struct Stage {
        drav_scenarios::WeaponLaunchOriginCase c;
        bool fill;
    };
    std::vector<Stage> stages;
    std::optional<WeaponLaunchOriginGeometry> staged;
    drav_scenarios::WeaponLaunchOriginCase staged_case;
    int retirements = 0;
    // Affects admit_flash() only; launch flashes go through flash() and are still counted.
    bool count_admissions = true;
    bool flashes_expire = true;
    // Read at the moment of firing. When off, a shot is still reported as launched but never
    // appears among the presented projectiles; one already presented is not removed.
    bool show_projectiles = true;
    RecordingLog log_;

  private:
    // The three cells start at the full charge of 1000, and owner 0 and target 2 match geometry().
    static WeaponLaunchOriginReport initial_report() {
        WeaponLaunchOriginReport r;
        r.owner = PlayerId{0};
        r.target = PlayerId{2};
        r.target_shield = 100.0f;
        r.target_armor = 100.0f;
        r.full_cell_charge_milli = 1000;
        r.ordnance_cells_milli = {1000, 1000, 1000};
        return r;
    }

    // A launch flash skips both the capacity test and the count_admissions switch of
    // admit_flash().
    void flash() {
        ++flashes.spawned;
        ++flashes.active;
        flash_ages.push_back(0);
    }

    void age_world() {
        // When off, ages stand still and active never falls, so the launch flashes pile up until
        // the peak.
        if (flashes_expire) {
            for (auto& age : flash_ages)
                ++age;
            // A flash starts at age 0 after this step has run, so it is removed in the seventh
            // later call, when its age reaches 7. Taking the same number from active and adding it
            // to retired keeps spawned equal to active plus retired.
            const auto expired = std::erase_if(flash_ages, [](int age) { return age > 6; });
            flashes.active -= expired;
            flashes.retired += expired;
        }
        // The decrement happens only while the counter is positive, so it stops at 0 and the
        // strike runs once per bolt. The impact countdown sits in the else branch and does not
        // start in the call that sets it.
        if (bolt_frames > 0 && --bolt_frames == 0) {
            // The bolt strikes the target's shield.
            report.bolt = {};
            presented.clear();
            // The launch is present whenever this runs, because fire_plasma() stores it before it
            // sets bolt_frames. The impact repeats that launch's shot, so the two agree on charge
            // and damage.
            const auto& l = *report.latest_plasma_launch;
            drav_runtime::PlasmaImpactEvent impact;
            impact.event_sequence = ++impact_sequence;
            impact.owner_player_id = PlayerId{0};
            impact.target.kind = drav_runtime::PlasmaImpactTarget::Kind::Player;
            impact.target.player = PlayerId{2};
            impact.layer = static_cast<drav_runtime::PlasmaImpactLayer>(0);
            impact.shot = l.shot;
            report.latest_plasma_impact = impact;
            // Thousandths to units: a shot of 25200 takes the shield from 100 to 74.8.
            report.target_shield -= static_cast<float>(l.shot.damage_milli) / 1000.0f;
            flashes.impacts_on_target = 1;
            // The impact shows in this frame and the four after it; the fifth later call clears
            // it.
            impact_frames = 5;
        } else if (impact_frames > 0 && --impact_frames == 0) {
            flashes.impacts_on_target = 0;
        }
    }

    void fire_plasma(std::uint8_t case_index) {
        const Vec3& o = staged->origin;
        // The sequence is incremented first and the shot number afterwards, so the first launch
        // has sequence 1 and shot 0. A sequence of 1 is past a baseline of 0, and shot 0 is the
        // number expected of the first plasma case.
        report.latest_plasma_launch = plasma_launch(++plasma_sequence, case_index, shots++, o);
        report.bolt.live =
            drav_runtime::PlasmaProjectileView{drav_simulation::PlasmaProjectileSnapshot{
                                                   *drav_simulation::PlasmaProjectileId::try_new(0),
                                                   PlayerId{0},
                                                   drav_gameplay::Team::A,
                                                   {},
                                                   {},
                                                   {},
                                                   {},
                                                   {},
                                                   4.0f,
                                                   0.4f},
                                               {},
                                               drav_gameplay::Team::A};
        // The same 4 units and 0.4 reveal go into the live bolt above and the presented projectile
        // below, which stands 4 further along z, the staged forward direction.
        report.bolt.travelled = 4.0f;
        report.bolt.reveal = 0.4f;
        if (show_projectiles)
            presented = {{static_cast<std::uint32_t>(plasma_sequence),
                          {o[0], o[1], o[2] + 4.0f},
                          1.0f,
                          0.4f,
                          0,
                          1,
                          0}};
        // The bolt strikes in the 40th later call of serve().
        bolt_frames = 40;
        flash();
    }

    void fire_rocket() {
        // The cell comes from the last staged case, since the command only says that the launch
        // was pressed.
        const std::uint8_t cell = staged_case.cell;
        drav_runtime::GuidedLaunchEvent e;
        e.event_sequence = ++rocket_sequence;
        e.player_id = PlayerId{0};
        e.cell_index = cell;
        e.launch_position = staged->origin;
        report.latest_rocket_launch = e;
        report.live_rocket = drav_simulation::GuidedProjectileSnapshot{
            *drav_simulation::GuidedProjectileId::try_new(cell),
            {},
            {},
            {},
            {},
            0.0f,
            0.0f,
            {},
            false};
        // The cell stays empty from here on, as nothing in this class recharges it. The run can
        // still finish because its rocket cases use different cells and the first, on cell 0, is
        // the one that needs all three full.
        report.ordnance_cells_milli[cell] = 0;
        report.guided_launch_cadence_ticks_remaining = 20;
        // Rocket ids start at 1000, well apart from the plasma ids, which count up from 1.
        if (show_projectiles) presented = {{1000u + cell, staged->origin, 1.0f, 1.0f, 1, 1, 0}};
        flash();
    }

    // One entry per active flash, whether it came from a launch or an admission, so its size and
    // flashes.active have to change together.
    std::vector<int> flash_ages;
    std::uint64_t plasma_sequence = 0;
    std::uint64_t rocket_sequence = 0;
    std::uint64_t impact_sequence = 0;
    std::int32_t shots = 0;
    int held = 0;
    int bolt_frames = 0;
    int impact_frames = 0;
};

// Runs frames until the run passes, fails or `frames` run out; the failure code or 0.
std::uint32_t run_frames(WeaponLaunchOriginRun& run, ScriptedDuel& duel, int frames) {
    for (int i = 0; i < frames && run.state() != LaunchOriginState::Passed; ++i) {
        // The case index is 6 during the peak, one past the last case, while serve() may use it to
        // index kCases. The clamp keeps it at 5.
        const auto case_index =
            static_cast<std::uint8_t>(std::min<std::uint64_t>(run.case_index(), kCaseCount - 1));
        // The order matters: the command is formed from the last frame's world, the duel answers
        // it, and advance() then judges the result. Advancing before serving would show the run a
        // world that had not yet seen its input.
        const auto command = run.command(duel, duel.report);
        if (!command) return command.error();
        duel.serve(*command, case_index);
        if (auto step = run.advance(duel, duel.report); !step) return step.error();
    }
    // Zero also means that the frames ran out, so a caller expecting a finished run has to check
    // its state too.
    return 0;
}

// The run's own lines, without the state lines.
std::vector<std::string> run_texts(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines)
        if (line.target == "weapon-launch-origin") out.push_back(line.text);
    return out;
}

// The state lines' moves, "from>to".
std::vector<std::string> moves_of(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& text : log.states) {
        const std::string prefix = "[scenario-state] scenario=weapon-launch-origin from=";
        EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        const auto to = text.find(" to=");
        // After the prefix, "prepare to=baseline" becomes "prepare>baseline"; the 4 skips the
        // length of " to=".
        out.push_back(text.substr(prefix.size(), to - prefix.size()) + ">" + text.substr(to + 4));
    }
    return out;
}

std::vector<std::string> phases_of(const RecordingLog& log) {
    std::vector<std::string> out;
    for (const auto& line : log.lines) {
        if (line.target != "weapon-launch-origin") continue;
        const auto at = line.text.find("phase=");
        // The phase name runs from behind the six characters of "phase=" to the next space, so
        // "phase=launch-window view=side" yields "launch-window".
        const auto end = line.text.find(' ', at);
        out.push_back(line.text.substr(at + 6, end - at - 6));
    }
    return out;
}

TEST(WeaponLaunchOriginRun, SixCasesAndThePeakPass) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    // 6000 frames is an upper bound, as run_frames() stops once the run has passed. On a failure
    // the last logged text is printed.
    EXPECT_EQ(run_frames(run, duel, 6000), 0u) << duel.log_.texts().back();
    ASSERT_EQ(run.state(), LaunchOriginState::Passed);
    // Spawned 54 is the six launch flashes plus 48 peak admissions, and the one dropped is the
    // admission that met a full pool. All 54 are retired by the time the line is written.
    EXPECT_EQ(run_texts(duel.log_).back(),
              "[weapon-launch-origin] phase=passed view=side cases=6 peak=48 spawned=54 active=0 "
              "retired=54 dropped=1 duplicates=0");
    const auto phases = phases_of(duel.log_);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "baseline-ready"), 6);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "launch-window"), 6);
    // Three, not six: the plasma cases alone go through a bolt flight and an impact, while a
    // rocket case ends after its hold.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "impact-window"), 3);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "bolt-window"), 3);
    // Only the full charge logs its window, once.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "charge-window"), 1);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "release"), 3);
    EXPECT_EQ(duel.retirements, 3);
    EXPECT_EQ(run.plasma_shots(), 3);
    // The second plasma case was staged on muzzle 1 and expected shot 1.
    bool muzzle_one = false;
    for (const auto& s : duel.stages)
        muzzle_one = muzzle_one || (s.c.kind == 0 && s.c.muzzle == 1);
    EXPECT_TRUE(muzzle_one);
    // Only the first staging of each case (and never the peak's) refills the target.
    EXPECT_EQ(
        std::count_if(duel.stages.begin(), duel.stages.end(), [](const auto& s) { return s.fill; }),
        6);
    // The run may log under its own target and the state target only; a line under another name
    // fails here.
    for (const auto& line : duel.log_.lines)
        EXPECT_TRUE(line.target == "weapon-launch-origin" || line.target == "scenario-state")
            << line.target;
}

// Every move of the machine is one state line naming the state left and the state entered: a
// plasma case walks prepare to impact hold, a rocket case skips the charge and the impact, and
// the peak follows the last case.
TEST(WeaponLaunchOriginRun, EveryMoveWritesTheOldAndNewStateByName) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    ASSERT_EQ(run_frames(run, duel, 6000), 0u);
    // The move out of the last state is left off both lists, because it depends on what follows
    // and is added in the loops below.
    const std::vector<std::string> plasma = {
        "prepare>baseline",         "baseline>charge",    "charge>launch-window",
        "launch-window>hold",       "hold>impact-camera", "impact-camera>impact-window",
        "impact-window>impact-hold"};
    const std::vector<std::string> rocket = {"prepare>baseline", "baseline>trigger",
                                             "trigger>launch-window", "launch-window>hold"};
    std::vector<std::string> expected;
    for (int c = 0; c < 3; ++c) {
        expected.insert(expected.end(), plasma.begin(), plasma.end());
        expected.push_back("impact-hold>prepare");
    }
    for (int c = 0; c < 3; ++c) {
        expected.insert(expected.end(), rocket.begin(), rocket.end());
        // The first two rocket cases return to prepare for the next case; the third is the last
        // case and leads into the peak.
        expected.push_back(c < 2 ? "hold>prepare" : "hold>peak-prepare");
    }
    expected.insert(expected.end(),
                    {"peak-prepare>peak-baseline", "peak-baseline>peak-hold", "peak-hold>passed"});
    EXPECT_EQ(moves_of(duel.log_), expected);
}

// A refused state line fails the run like a refused line of its own.
TEST(WeaponLaunchOriginRun, ARefusedStateLineFailsTheRun) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    while (run.state() == LaunchOriginState::Prepare)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    // The refusal below is counted from the log's attempts so far, so it hits the intended line
    // only if the run has just entered baseline.
    ASSERT_EQ(run.state(), LaunchOriginState::Baseline);
    // The next move is the trigger line's, then its state line: the state line is refused.
    duel.log_.refuse_from = duel.log_.attempts + 1;
    std::uint32_t code = 0;
    // Single frames, so the loop ends with the first error code; 400 bounds the wait if none
    // comes.
    for (int i = 0; i < 400 && code == 0; ++i)
        code = run_frames(run, duel, 1);
    EXPECT_EQ(code, 84u);
    // The trigger line is the last one kept, which shows that it was accepted and that the refusal
    // fell on the state line after it.
    EXPECT_EQ(duel.log_.lines.back().target, "weapon-launch-origin");
    EXPECT_NE(duel.log_.lines.back().text.find("phase=trigger"), std::string::npos)
        << duel.log_.lines.back().text;
}

TEST(WeaponLaunchOriginRun, TheTapHoldsTheTriggerForOneFrame) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    int held = 0;
    // Uses its own loop instead of run_frames(), because each command has to be inspected before
    // the duel answers it.
    for (int i = 0; i < 400 && run.case_index() == 0; ++i) {
        const auto command = run.command(duel, duel.report);
        ASSERT_TRUE(command);
        // Counts over the whole case, so a second press during the hold or the impact would show
        // as well as a longer one. One held frame gives a charge of 0 in serve().
        held += command->primary_fire ? 1 : 0;
        EXPECT_EQ(command->pitch_command, -1000);
        EXPECT_EQ(command->target, 2);
        duel.serve(*command, 0);
        ASSERT_TRUE(run.advance(duel, duel.report));
    }
    EXPECT_EQ(held, 1);
    EXPECT_EQ(run.case_index(), 1u);
}

TEST(WeaponLaunchOriginRun, AFlashLeftFromTheCasesFailsThePeak) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    duel.flashes_expire = false;
    // The launch flashes of the cases never expire.
    EXPECT_EQ(run_frames(run, duel, 6000), 84u);
    EXPECT_EQ(run.state(), LaunchOriginState::PeakPrepare);
    EXPECT_EQ(run.case_index(), 6u);
}

TEST(WeaponLaunchOriginRun, APeakAdmissionThatDoesNotCountGives816) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(3);
    duel.count_admissions = false;
    // A code of its own, unlike the 84 of the other failing runs here. The last phase logged is
    // peak-baseline-ready, so no peak window was reported.
    EXPECT_EQ(run_frames(run, duel, 6000), 816u);
    EXPECT_EQ(run.state(), LaunchOriginState::PeakBaseline);
    EXPECT_EQ(phases_of(duel.log_).back(), "peak-baseline-ready");
}

TEST(WeaponLaunchOriginRun, ARocketCaseWaitsForItsCellsAndTheCadence) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    // Through the plasma cases.
    while (run.case_index() < 3)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    // Cell 0 needs three full cells: one still recharging holds the case in prepare.
    duel.report.ordnance_cells_milli[2] = 999;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    EXPECT_EQ(run.state(), LaunchOriginState::Prepare);
    // The frame counter stays at 0 through the wait, so a slow recharge does not use up the case's
    // frames.
    EXPECT_EQ(run.frame_counter(), 0u);
    // The cell is made full again before the cadence is raised, so that in the next 30 frames the
    // cadence alone holds the case back. serve() takes one tick off per frame, which leaves 70 of
    // the 100.
    duel.report.ordnance_cells_milli[2] = 1000;
    duel.report.guided_launch_cadence_ticks_remaining = 100;
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    EXPECT_EQ(run.state(), LaunchOriginState::Prepare);
    EXPECT_EQ(run_frames(run, duel, 6000), 0u);
    EXPECT_EQ(run.state(), LaunchOriginState::Passed);
}

TEST(WeaponLaunchOriginRun, ALaunchNeverPresentedTimesOutAfter120Frames) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(0);
    while (run.state() != LaunchOriginState::LaunchWindow)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    // Has to be switched off before the shot is fired, since the flag is read only at that moment
    // and a projectile already presented would stay visible.
    duel.show_projectiles = false;
    int frames = 0;
    std::uint32_t code = 0;
    while (code == 0 && frames < 500) {
        code = run_frames(run, duel, 1);
        ++frames;
    }
    EXPECT_EQ(code, 84u);
    // The run fails on the first frame past the limit, so the counter reads 121 and not 120.
    EXPECT_EQ(run.frame_counter(), 121u);
    EXPECT_EQ(run.state(), LaunchOriginState::LaunchWindow);
}

TEST(WeaponLaunchOriginRun, AnUnpresentedProjectileRevealsAtAlphaOneAndDistance230) {
    ScriptedDuel duel;
    WeaponLaunchOriginRun run(1);
    while (run.state() != LaunchOriginState::Hold)
        ASSERT_EQ(run_frames(run, duel, 1), 0u);
    // Nothing puts the projectile back until the next shot, so the coming hold frame finds none.
    // fire_plasma() had presented it at alpha 0.4 and 4 units out, which makes the logged 1 and
    // 230 clearly the values for an absent projectile.
    duel.presented.clear();
    // Emptied so that the last text checked below comes from the next frame and not from an
    // earlier one.
    duel.log_.lines.clear();
    ASSERT_EQ(run_frames(run, duel, 1), 0u);
    EXPECT_NE(run_texts(duel.log_).back().find(" view=front frame=1 alpha=1 distance=230 "),
              std::string::npos)
        << run_texts(duel.log_).back();
}

}  // namespace
