// The rocket visual run's server half over scripted runtime views: the staged arrangement and
// its evidence, the refusals, the flare threat's frames and line, the flare flags, and the moves
// of its state machine.

#include "drav_scenario_hooks/rocket_visual_run.h"
#include "drav_core/bits.h"

#include "fake_datagram_transport.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

namespace rocket_visual_run_test {

namespace {

using drav_gameplay::PlayerId;
using drav_runtime::PlayerControlAuthority;
using drav_scenario_hooks::rocket_visual::RocketFlareAuthorityDiagnostic;
using drav_scenario_hooks::rocket_visual::RocketFlareAuthorityFlags;
using drav_scenario_hooks::rocket_visual::RocketTargetEvidence;
using drav_scenario_hooks::rocket_visual::RocketVisualAuthorityDiagnostic;
using drav_scenario_hooks::rocket_visual::RocketVisualRun;
using drav_scenario_hooks::rocket_visual::RocketVisualState;
namespace pg = drav_simulation::power_grid;

// One relocate call with its arguments as the run passed them. Tests check placements against
// these records, because the ship table takes over only the position and shows neither orientation
// nor yaw.
struct Relocation {
    std::uint8_t player = 0;
    std::array<float, 3> position{};
    drav_host_api::PhysicsOrientation orientation = drav_host_api::PhysicsOrientation::identity();
    float yaw = 0.0f;
};

// The runtime as tables the test writes. Players 0 .. 2n - 1; team A below n.
class ScriptedRocketServices final
    : public drav_scenario_hooks::rocket_visual::RocketVisualServices {
  public:
    // Fills the first 2 * per_team entries and leaves the rest empty: with 8 a side, 0 to 7 are
    // team A, 8 to 15 are team B, and 16 to 23 have neither slot nor ship. The tables hold 24, so
    // per_team must not exceed 12. Each ship starts inactive with zero armor, and a test puts the
    // ones it needs in play.
    explicit ScriptedRocketServices(std::uint8_t per_team) : per_team_(per_team) {
        for (std::uint8_t p = 0; p < 2 * per_team; ++p) {
            drav_runtime::PlayerControlSlot slot;
            slot.team = p < per_team ? drav_gameplay::Team::A : drav_gameplay::Team::B;
            // The handle carries the player's own id, but fleet_ship below ignores it and gives
            // the same answer for each ship.
            slot.fleet_handle = pg::ActorHandle{p};
            slots[p] = slot;
            drav_runtime::PhysicalPlayerShipSnapshot ship;
            ship.player_id = PlayerId{p};
            ship.active = false;
            ship.armor = 0.0f;
            ships[p] = ship;
        }
    }
    // Puts a ship in play at the given point. The player must be one the constructor filled,
    // because the record is dereferenced without a check. Armor 100 and shield 40 come back in the
    // flag test as source_armor and source_shield.
    void activate(std::uint8_t p, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
        ships[p]->active = true;
        ships[p]->armor = 100.0f;
        ships[p]->shield = 40.0f;
        ships[p]->transform.position = *drav_host_api::PhysicsVector3::try_new(x, y, z);
    }
    // Makes a slot look driven by a remote player who has already sent input up to the given tick.
    // The default stream 7 differs from stream 1, which the run's holding frames use, so the two
    // can be told apart in a test.
    void drive(std::uint8_t p, std::uint64_t tick, std::uint64_t stream = 7) {
        slots[p]->authority = PlayerControlAuthority::Remote;
        slots[p]->last_accepted_tick = tick;
        slots[p]->input_stream = stream;
    }

    std::optional<std::uint8_t> players_per_team() override { return per_team_; }
    bool has_ship_world() override { return ship_world; }
    // Hands out a copy of the table entry. Ids from 24 up are answered with nothing instead of
    // being read past the end of the array.
    std::optional<drav_runtime::PhysicalPlayerShipSnapshot> snapshot(PlayerId p) override {
        return p.value < 24 ? ships[p.value] : std::nullopt;
    }
    bool has_control_world() override { return control_world; }
    // Without a control world each slot reads as empty, even though the table still holds its
    // entries, so a test can remove the world by setting one flag.
    std::optional<drav_runtime::PlayerControlSlot> slot(PlayerId p) override {
        return p.value < 24 && control_world ? slots[p.value] : std::nullopt;
    }
    // Records the frame even when it is refused, and does not apply it to the slot table. A test
    // that wants a slot to look held or driven after a submission has to write that itself with
    // drive.
    bool submit(const drav_runtime::PlayerControlInput& input) override {
        submitted.push_back(input);
        return accept_submissions;
    }
    void suspend_bots() override { bots_suspended = true; }
    void suppress_recharge(PlayerId p) override { recharge_suppressed.push_back(p.value); }
    // Records the call and moves the ship's record too, so that a later snapshot shows the new
    // place. The player id indexes the table directly and must be below 24. A player without a
    // ship record is still recorded and answered with true.
    bool relocate(PlayerId p, const std::array<float, 3>& at,
                  const drav_host_api::PhysicsOrientation& orientation, float yaw) override {
        relocations.push_back({p.value, at, orientation, yaw});
        if (ships[p.value])
            ships[p.value]->transform.position =
                *drav_host_api::PhysicsVector3::try_new(at[0], at[1], at[2]);
        return true;
    }
    std::uint64_t fixed_tick() override { return tick; }
    std::optional<std::uint64_t> strategic_tick() override { return strategic; }
    std::optional<pg::FleetShipSnapshot> fleet_ship(pg::ActorHandle) override { return fleet; }
    // Fixed values that the run copies into its flare diagnostic; the flag test reads the first
    // back as rise_seconds.
    std::optional<std::array<float, 3>> flare_flight() override {
        return std::array<float, 3>{0.4f, 32.0f, 32.0f};
    }
    bool has_guided_pool() override { return guided_pool; }
    // The player is ignored: whoever is asked about, the answer is the single snapshot the test
    // wrote. Resetting it makes a refresh fail.
    std::optional<drav_runtime::GuidedWeaponPlayerSnapshot> guided_player(PlayerId) override {
        return guided;
    }
    // Looks the rocket up by pool slot, and a key that is absent means an empty slot. Tests end a
    // flight by clearing the map.
    std::optional<drav_simulation::GuidedProjectileSnapshot> guided_projectile(
        std::uint8_t slot) override {
        const auto it = rockets.find(slot);
        if (it == rockets.end()) return std::nullopt;
        return it->second;
    }
    // The event stays in place until the test changes it, so the run meets the same launch on each
    // step. It has to tell a new launch from one it has already seen by the event's sequence.
    std::optional<drav_runtime::GuidedLaunchEvent> latest_guided_launch() override {
        return guided_launch;
    }
    std::optional<drav_runtime::GuidedDetonationEvent> latest_guided_detonation() override {
        return detonation;
    }
    std::optional<drav_runtime::GuidedRetirementEvent> latest_guided_retirement() override {
        return guided_retirement;
    }
    bool has_flare_world() override { return true; }
    // Works like the rocket lookup: erasing the entry is how a flare leaves the world, while its
    // retirement event is set separately.
    std::optional<drav_simulation::DecoyFlareSnapshot> flare(std::uint8_t slot) override {
        const auto it = flares.find(slot);
        if (it == flares.end()) return std::nullopt;
        return it->second;
    }
    std::optional<drav_runtime::DecoyFlareLaunchEvent> latest_flare_launch() override {
        return flare_launch;
    }
    std::optional<drav_runtime::DecoyFlareRetirementEvent> latest_flare_retirement() override {
        return flare_retirement;
    }

    std::uint8_t per_team_;
    bool ship_world = true;
    bool control_world = true;
    bool accept_submissions = true;
    bool guided_pool = true;
    bool bots_suspended = false;
    // Three states matter here: no record at all, a record out of play, and a record in play. The
    // first fails staging for any of the sixteen roster ids the rows try, while the second is
    // normal for ships the arrangement does not use.
    std::array<std::optional<drav_runtime::PhysicalPlayerShipSnapshot>, 24> ships{};
    std::array<std::optional<drav_runtime::PlayerControlSlot>, 24> slots{};
    std::vector<drav_runtime::PlayerControlInput> submitted;
    std::vector<std::uint8_t> recharge_suppressed;
    std::vector<Relocation> relocations;
    // The fixed and strategic ticks start at different values, so a diagnostic that mixed up the
    // two clocks would show the wrong number.
    std::uint64_t tick = 500;
    std::optional<std::uint64_t> strategic = 250;
    // Present by default, so that a refresh succeeds unless a test removes it.
    std::optional<pg::FleetShipSnapshot> fleet = pg::FleetShipSnapshot{};
    std::optional<drav_runtime::GuidedWeaponPlayerSnapshot> guided =
        drav_runtime::GuidedWeaponPlayerSnapshot{};
    std::map<std::uint8_t, drav_simulation::GuidedProjectileSnapshot> rockets;
    std::optional<drav_runtime::GuidedLaunchEvent> guided_launch;
    std::optional<drav_runtime::GuidedDetonationEvent> detonation;
    std::optional<drav_runtime::GuidedRetirementEvent> guided_retirement;
    std::map<std::uint8_t, drav_simulation::DecoyFlareSnapshot> flares;
    std::optional<drav_runtime::DecoyFlareLaunchEvent> flare_launch;
    std::optional<drav_runtime::DecoyFlareRetirementEvent> flare_retirement;
};

// Eight a side: the acceptance ship 0 at (10, 20, 30) driven by its player, friends 1 and 3,
// hostiles 12 to 15; every other ship out of play.
ScriptedRocketServices eight_a_side() {
    // The ships in play are deliberately not consecutive: 2 and 4 to 7 are out on the friendly
    // side and 8 to 11 on the hostile side. A run that took ids by position instead of by state
    // would pick the wrong ones.
    ScriptedRocketServices s(8);
    s.activate(0, 10.0f, 20.0f, 30.0f);
    // Tick 90 is the one the diagnostics later report as input_tick.
    s.drive(0, 90);
    for (const std::uint8_t p : {1, 3, 12, 13, 14, 15})
        s.activate(p, 100.0f * p, 0.0f, 0.0f);
    return s;
}

// A run armed for player 0, who is the driven ship in eight_a_side. It begins in the waiting state
// and stages on its first successful advance.
RocketVisualRun armed_fixture() {
    return RocketVisualRun(PlayerId{0});
}

std::string state_line(std::string_view from, std::string_view to) {
    return "[scenario-state] scenario=rocket-visual from=" + std::string(from) +
           " to=" + std::string(to);
}

// Returns the latest recorded move of the player, or null if there was none. The pointer refers
// into the recording vector, so it must not be kept across another relocate, which may reallocate
// it.
const Relocation* last_relocation_of(const ScriptedRocketServices& s, std::uint8_t player) {
    const Relocation* found = nullptr;
    for (const auto& r : s.relocations)
        if (r.player == player) found = &r;
    return found;
}

TEST(RocketVisualStaging, PlacesTheHostilesAroundTheAnchorAndRecordsTheirEvidence) {
    auto s = eight_a_side();
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    // A single advance both stages the arrangement and runs the first refresh, so everything
    // checked below comes from this one call.
    ASSERT_TRUE(fixture.advance(s, states));
    ASSERT_TRUE(fixture.staged());
    const auto& staged = *fixture.staged();
    // The anchor is the ship's own position raised by 120 on the second axis: (10, 20, 30) becomes
    // (10, 140, 30).
    const std::array<float, 3> a{10.0f, 140.0f, 30.0f};
    EXPECT_EQ(staged.anchor, a);
    EXPECT_EQ(staged.acceptance_ship, PlayerId{0});
    // Of the four hostiles in play, the highest id becomes the launcher and the lowest the rear
    // hostile. Swapping the choice would also swap their places in the table below.
    EXPECT_EQ(staged.threat_launcher, PlayerId{15});
    EXPECT_EQ(staged.rear_hostile, PlayerId{12});
    EXPECT_EQ(staged.first_ally, PlayerId{1});
    EXPECT_EQ(staged.hostile_count, 4);

    struct Row {
        std::uint8_t player;
        std::array<float, 3> offset;
        float yaw;
    };
    // Offsets are relative to the anchor, with yaw in degrees. Player 13, for instance, must end
    // at (10 - 68, 140, 30 + 420), which is (-58, 140, 450). The two friends stand 35 apart, well
    // away from the hostiles.
    const std::vector<Row> rows{
        {0, {0, 0, 0}, 0},        {15, {0, 0, 180}, 180},   {12, {0, 0, -90}, 180},
        {13, {-68, 0, 420}, 180}, {14, {-34, 0, 448}, 180}, {1, {600, 0, -400}, 0},
        {3, {635, 0, -400}, 0},
    };
    // The orientations are compared with == below, so the first component is given by its exact
    // bits and not by a rounded decimal.
    const auto half_turn = *drav_host_api::PhysicsOrientation::try_new(
        drav_core::bit_cast<float>(0xb33bbd2eu), 0, 1, 0);
    // Positions can be compared exactly because the anchor and the offsets are whole numbers that
    // a float holds without rounding.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "player " << int(row.player));
        const Relocation* r = last_relocation_of(s, row.player);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->position, (std::array<float, 3>{a[0] + row.offset[0], a[1] + row.offset[1],
                                                     a[2] + row.offset[2]}));
        EXPECT_EQ(r->yaw, row.yaw);
        EXPECT_EQ(r->orientation,
                  row.yaw == 0 ? drav_host_api::PhysicsOrientation::identity() : half_turn);
    }
    // Each row has found a move and the total equals the number of rows, so each placed ship was
    // moved exactly once and the ships out of play were left alone.
    EXPECT_EQ(s.relocations.size(), rows.size());

    // 13, 14 and 15 in id order; the rear hostile has none.
    EXPECT_EQ(staged.target_evidence[0], (RocketTargetEvidence{181024.0f, PlayerId{13}}));
    // The number is the squared distance from the anchor. For 13 it is 68 * 68 + 420 * 420 =
    // 181024, for 14 it is 34 * 34 + 448 * 448 = 201860, and for 15 it is 180 * 180 = 32400.
    EXPECT_EQ(staged.target_evidence[1], (RocketTargetEvidence{201860.0f, PlayerId{14}}));
    EXPECT_EQ(staged.target_evidence[2], (RocketTargetEvidence{32400.0f, PlayerId{15}}));
    for (std::size_t i = 3; i < staged.target_evidence.size(); ++i)
        EXPECT_FALSE(staged.target_evidence[i]) << i;

    // Every bot of the sixteen slots is held; the player's own slot is not.
    EXPECT_TRUE(s.bots_suspended);
    std::vector<std::uint8_t> held;
    // A holding frame is an empty control frame at tick 1 of stream 1, which leaves the bot's ship
    // without any command.
    for (const auto& input : s.submitted) {
        EXPECT_EQ(input.input_stream, 1u);
        EXPECT_EQ(input.input_tick, 1u);
        EXPECT_EQ(input.control, drav_runtime::PlayerControlFrame{});
        held.push_back(input.player.value);
    }
    // Holding goes by slot and not by ship: 2 and 4 to 11 are held too, although their ships are
    // out of play.
    EXPECT_EQ(held, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(s.recharge_suppressed, std::vector<std::uint8_t>{0});
    // The first refresh ran.
    EXPECT_EQ(staged.authority_diagnostic.fixed_tick, 500u);
    EXPECT_EQ(staged.authority_diagnostic.input_tick, 90u);
    // No threat has been staged, so the first refresh leaves the flare half at its defaults.
    EXPECT_EQ(staged.flare_diagnostic, RocketFlareAuthorityDiagnostic{});
    EXPECT_EQ(fixture.state(), RocketVisualState::Staged);
    EXPECT_EQ(states.messages("scenario-state"),
              std::vector<std::string>{state_line("waiting-for-ship", "staged")});
}

// Separates two outcomes of an advance that does not stage: true means the frame goes on and the
// run keeps waiting, false means it has failed and stays failed.
TEST(RocketVisualStaging, WaitsForTheShipAndFailsOnAnIncompleteRoster) {
    struct Row {
        const char* name;
        void (*prepare)(ScriptedRocketServices&);
        bool answer;
    };
    // A missing ship world counts as not ready yet, but a missing control world is a failure. The
    // absent record of 6 fails the run even though that ship would be out of play anyway, so the
    // roster must be complete and not merely sufficient.
    const std::vector<Row> rows{
        {"the ship is not active yet",
         [](ScriptedRocketServices& s) { s.ships[0]->active = false; }, true},
        {"no ship world yet", [](ScriptedRocketServices& s) { s.ship_world = false; }, true},
        {"one hostile",
         [](ScriptedRocketServices& s) {
             // Leaves 15 as the only hostile in play, which is too few for both a launcher and a
             // rear hostile.
             for (const std::uint8_t p : {12, 13, 14})
                 s.ships[p]->active = false;
         },
         false},
        {"no friend",
         [](ScriptedRocketServices& s) {
             // The friends stay active here and lose only their armor, so being active is not
             // enough to count as in play.
             for (const std::uint8_t p : {1, 3})
                 s.ships[p]->armor = 0.0f;
         },
         false},
        {"an empty slot among the roster", [](ScriptedRocketServices& s) { s.slots[9].reset(); },
         false},
        {"a ship record missing", [](ScriptedRocketServices& s) { s.ships[6].reset(); }, false},
        {"no control world", [](ScriptedRocketServices& s) { s.control_world = false; }, false},
        {"a refused holding frame", [](ScriptedRocketServices& s) { s.accept_submissions = false; },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Fresh tables and a fresh run for each row, because a failed run does not recover and
        // would spoil the rows after it.
        auto s = eight_a_side();
        row.prepare(s);
        auto fixture = armed_fixture();
        drav_lan_test::RecordingLogSink states;
        EXPECT_EQ(fixture.advance(s, states), row.answer);
        EXPECT_FALSE(fixture.staged());
        // While waiting, the run must have no side effects: it moves no ship and logs no state
        // change.
        if (row.answer) {
            EXPECT_TRUE(s.relocations.empty());
            EXPECT_EQ(fixture.state(), RocketVisualState::WaitingForShip);
            EXPECT_TRUE(states.messages("scenario-state").empty());
        } else {
            // Failed for good: the roster completed, the run still answers its failure.
            EXPECT_EQ(fixture.state(), RocketVisualState::Failed);
            EXPECT_EQ(states.messages("scenario-state"),
                      std::vector<std::string>{state_line("waiting-for-ship", "failed")});
            auto whole = eight_a_side();
            EXPECT_FALSE(fixture.advance(whole, states));
            EXPECT_FALSE(fixture.staged());
        }
    }
}

TEST(RocketVisualStaging, ASecondAttemptHoldsItsOwnBotsAgainButNoPlayersSlot) {
    {
        auto s = eight_a_side();
        s.slots[9].reset();
        auto fixture = armed_fixture();
        drav_lan_test::RecordingLogSink states;
        ASSERT_FALSE(fixture.advance(s, states));  // fails on the empty slot before holding any bot
        EXPECT_TRUE(s.submitted.empty());
    }
    auto s = eight_a_side();
    // Slot 5 now has tick 3 on stream 7, unlike the holding frames at tick 1 on stream 1.
    s.drive(5, 3);  // another player drives slot 5
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    ASSERT_TRUE(fixture.advance(s, states));
    ASSERT_TRUE(fixture.staged());
    const auto first = s.submitted.size();
    for (const auto& input : s.submitted)
        EXPECT_NE(input.player.value, 5);
    // The held slots now look driven; a fresh staging attempt holds them again.
    for (std::uint8_t p = 1; p < 16; ++p)
        if (p != 5) s.drive(p, 1, 1);
    // The argument is the number of slots to cover. Slots 1 to 15 without 5 make 14 frames, so the
    // second pass brings the total to 28. If the run took its own held slots for players' slots,
    // the second pass would submit nothing.
    ASSERT_TRUE(fixture.suspend_bots(s, 16));
    EXPECT_EQ(s.submitted.size(), 2 * first);
}

// Compares the complete texts, so the order, names and spacing of the fields are all fixed here.
// Absent values print as None, present ones as Some(...), and whole floats keep their decimal, as
// in 32.0.
TEST(RocketVisualDiagnostics, DebugTexts) {
    RocketVisualAuthorityDiagnostic d;
    d.fixed_tick = 7;
    d.guided_trigger_held = true;
    d.guided_rejection = drav_runtime::GuidedWeaponRejection::of(
        drav_runtime::GuidedWeaponRejection::Kind::NoTarget);
    d.ordnance_cells_milli = {20000, 0, 5};
    d.last_guided_launch_sequence = 3;
    EXPECT_EQ(drav_scenario_hooks::rocket_visual::debug_text(d),
              "RocketVisualAuthorityDiagnostic { fixed_tick: 7, strategic_tick: 0, input_tick: 0, "
              "guided_input: false, guided_trigger_held: true, guided_pending: false, "
              "guided_rejection: Some(NoTarget), last_guided_input_tick: 0, "
              "last_guided_trigger_fixed_tick: 0, last_guided_pending_fixed_tick: 0, "
              "available_energy_milli: 0, reserved_energy_milli: 0, "
              "ordnance_cells_milli: [20000, 0, 5], guided_launch_cadence_ticks_remaining: 0, "
              "last_guided_launch_sequence: 3 }");
    RocketFlareAuthorityDiagnostic f;
    // The flags are printed as the raw number, not as names.
    f.flags.bits = 154;
    f.flare_sequence = 9;
    f.rise_seconds = 0.4f;
    f.hold_height = 32.0f;
    f.minimum_clearance = 32.0f;
    EXPECT_EQ(drav_scenario_hooks::rocket_visual::debug_text(f),
              "RocketFlareAuthorityDiagnostic { flags: RocketFlareAuthorityFlags(154), "
              "incoming_projectile_id: None, incoming_diversion_sequence: None, "
              "incoming_position: [0.0, 0.0, 0.0], flare_id: None, flare_sequence: Some(9), "
              "flare_age_seconds: 0.0, flare_position: [0.0, 0.0, 0.0], "
              "detonation_position: [0.0, 0.0, 0.0], source_shield: 0.0, source_armor: 0.0, "
              "rise_seconds: 0.4, hold_height: 32.0, minimum_clearance: 32.0 }");
}

TEST(RocketVisualDiagnostics, TheLastSeenTicksAndTheRejectionAreKeptUntilSeenAgain) {
    auto s = eight_a_side();
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    // Sets up the first refresh with the guided input held, the trigger down, a launch pending and
    // a rejection, all seen at fixed tick 500 and input tick 90.
    s.slots[0]->applied.weapons.guided_ordnance = true;
    s.guided->trigger_held = true;
    s.guided->pending_transaction = pg::GuidedLaunchTransaction{};
    s.guided->last_rejection = drav_runtime::GuidedWeaponRejection::of(
        drav_runtime::GuidedWeaponRejection::Kind::InvalidTarget);
    s.fleet->ordnance_cells = {1, 2, 3};
    s.fleet->guided_sequence = 4;
    s.fleet->guided_launch_cadence_ticks_remaining = 32;
    ASSERT_TRUE(fixture.advance(s, states));
    s.tick = 510;
    s.slots[0]->last_accepted_tick = 95;
    s.slots[0]->applied.weapons.guided_ordnance = false;
    // A default snapshot drops the trigger, the pending launch and the rejection at once. The
    // current-state fields must follow it, while the last-seen fields must not.
    s.guided = drav_runtime::GuidedWeaponPlayerSnapshot{};
    ASSERT_TRUE(fixture.advance(s, states));
    const auto& d = fixture.staged()->authority_diagnostic;
    EXPECT_EQ(d.fixed_tick, 510u);
    EXPECT_EQ(d.input_tick, 95u);
    EXPECT_FALSE(d.guided_input);
    EXPECT_FALSE(d.guided_trigger_held);
    EXPECT_FALSE(d.guided_pending);
    // This one is counted in the player's input ticks and so stays at 90; the two after it are
    // counted in fixed ticks and stay at 500.
    EXPECT_EQ(d.last_guided_input_tick, 90u);
    EXPECT_EQ(d.last_guided_trigger_fixed_tick, 500u);
    EXPECT_EQ(d.last_guided_pending_fixed_tick, 500u);
    // The new snapshot carries no rejection, so the value can only have been kept from the first
    // refresh.
    EXPECT_EQ(d.guided_rejection, drav_runtime::GuidedWeaponRejection::of(
                                      drav_runtime::GuidedWeaponRejection::Kind::InvalidTarget));
    // The fleet's cell values pass through unscaled.
    EXPECT_EQ(d.ordnance_cells_milli, (std::array<std::uint32_t, 3>{1, 2, 3}));
    EXPECT_EQ(d.guided_launch_cadence_ticks_remaining, 32u);
    EXPECT_EQ(d.last_guided_launch_sequence, 4u);

    // A refresh without what it reads fails.
    for (int missing = 0; missing < 4; ++missing) {
        // Both the services and the staged run are copied, so each missing source is tried alone
        // and from the same staged state.
        auto t = s;
        auto again = fixture;
        if (missing == 0) t.guided.reset();
        if (missing == 1) t.fleet.reset();
        if (missing == 2) t.strategic.reset();
        if (missing == 3) t.guided_pool = false;
        EXPECT_FALSE(again.advance(t, states)) << missing;
    }
}

// Builds a rocket with id 5, matching the slot the tests store it under. Given a lure, it is
// diverted to the flare of that sequence; otherwise it tracks as normal. The position (1, 2, 3) is
// what the diagnostic must report.
drav_simulation::GuidedProjectileSnapshot rocket(bool armed, std::optional<std::uint64_t> lure) {
    drav_simulation::GuidedProjectileSnapshot r{*drav_simulation::GuidedProjectileId::try_new(5),
                                                drav_simulation::GuidedTracking{},
                                                {1.0f, 2.0f, 3.0f},
                                                {0.0f, 0.0f, 1.0f},
                                                {0.0f, 0.0f, 300.0f},
                                                0.5f,
                                                150.0f,
                                                {},
                                                armed};
    if (lure) r.guidance = drav_simulation::GuidedDiverted{*lure};
    return r;
}

// Builds a flare with id 2 and sequence 9, belonging to player 0 on team A. The sequence is the
// number that a lured rocket and the flare's retirement refer to.
drav_simulation::DecoyFlareSnapshot flare(drav_simulation::DecoyFlareUse use, bool deployed,
                                          float age) {
    drav_simulation::DecoyFlareSnapshot f{*drav_simulation::DecoyFlareId::try_new(2),
                                          9,
                                          age,
                                          {{4.0f, 5.0f, 6.0f}, {}, 1.0f},
                                          PlayerId{0},
                                          drav_gameplay::Team::A,
                                          use,
                                          deployed};
    return f;
}

TEST(RocketFlareThreat, LaunchesOneRocketAtTheShipFromBehindAndSaysSo) {
    struct Row {
        std::uint64_t accepted;
        std::uint64_t press;
    };
    // The press must be newer than the launcher's last accepted tick: 40 gives 41. An accepted
    // tick of 0 gives 2 and not 1. The launcher's slot is driven on stream 3 beforehand, and both
    // frames have to go out on that stream.
    for (const Row row : {Row{40, 41}, Row{0, 2}}) {
        auto s = eight_a_side();
        s.drive(15, row.accepted, 3);
        auto fixture = armed_fixture();
        drav_lan_test::RecordingLogSink states;
        ASSERT_TRUE(fixture.advance(s, states));
        // Drops the holding frames and the seven placements of the staging, so the counts below
        // cover the threat alone.
        s.submitted.clear();
        s.relocations.clear();
        s.guided_launch = drav_runtime::GuidedLaunchEvent{};
        // The launch already on record when the threat is staged becomes the baseline, so that it
        // cannot be mistaken for the threat's own.
        s.guided_launch->event_sequence = 6;
        drav_lan_test::RecordingLogSink log;
        ASSERT_TRUE(fixture.stage_flare_threat(s, log));
        // The threat is a press followed by a release one tick later. The second frame is empty,
        // so the trigger does not stay held.
        ASSERT_EQ(s.submitted.size(), 2u);
        EXPECT_EQ(s.submitted[0].player, PlayerId{15});
        EXPECT_EQ(s.submitted[0].input_stream, 3u);
        EXPECT_EQ(s.submitted[0].input_tick, row.press);
        EXPECT_TRUE(s.submitted[0].control.weapons.guided_ordnance);
        EXPECT_EQ(s.submitted[0].control.target_player, PlayerId{0});
        EXPECT_EQ(s.submitted[1].input_tick, row.press + 1);
        EXPECT_EQ(s.submitted[1].control, drav_runtime::PlayerControlFrame{});
        ASSERT_EQ(s.relocations.size(), 2u);
        // The acceptance ship is put back on the anchor first, which makes the stated distance of
        // 225 hold even if it has drifted since the staging.
        EXPECT_EQ(s.relocations[0].position, fixture.staged()->anchor);
        EXPECT_EQ(s.relocations[1].player, 15);
        // The launcher moves from 180 on one side of the anchor to 225 on the other, at z = -195,
        // and loses the half turn it had before.
        EXPECT_EQ(s.relocations[1].position, (std::array<float, 3>{10.0f, 140.0f, 30.0f - 225.0f}));
        EXPECT_EQ(s.relocations[1].orientation, drav_host_api::PhysicsOrientation::identity());
        EXPECT_EQ(fixture.guided_launch_baseline(), 6u);
        EXPECT_TRUE(fixture.flare_case_armed());
        EXPECT_EQ(
            log.messages("flare-smoke"),
            std::vector<std::string>{"[flare-smoke] staged owner=0 attacker=15 distance=225"});
        EXPECT_EQ(fixture.state(), RocketVisualState::FlareCase);
        // This change of state goes to the sink given to stage_flare_threat, not to the one given
        // to advance.
        EXPECT_EQ(log.messages("scenario-state"),
                  std::vector<std::string>{state_line("staged", "flare-case")});
    }
    auto s = eight_a_side();  // the launcher's slot has no input stream of its own
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    ASSERT_TRUE(fixture.advance(s, states));
    drav_lan_test::RecordingLogSink log;
    // Staging did submit a holding frame for 15, but these services only record it, so the slot
    // still shows nothing the press could continue from.
    EXPECT_FALSE(fixture.stage_flare_threat(s, log));
    EXPECT_FALSE(fixture.flare_case_armed());
    // The refusal leaves the run staged: the client half fails on it.
    EXPECT_EQ(fixture.state(), RocketVisualState::Staged);
    EXPECT_TRUE(log.messages("scenario-state").empty());
    // Before the run staged, there is no threat to stage.
    auto waiting = armed_fixture();
    EXPECT_FALSE(waiting.stage_flare_threat(s, log));
    EXPECT_EQ(waiting.state(), RocketVisualState::WaitingForShip);
}

TEST(RocketFlareFlags, FollowTheIncomingRocketAndTheFlareThroughTheirViews) {
    using F = RocketFlareAuthorityFlags;
    // One run goes through a whole flare case here. The rows build on each other, so their order
    // matters and none of them can be run alone.
    auto s = eight_a_side();
    s.drive(15, 10, 3);
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    ASSERT_TRUE(fixture.advance(s, states));
    drav_runtime::GuidedLaunchEvent old_launch;
    // This launch has the right shooter and the right target. Its sequence alone, being equal to
    // the baseline, marks it as old.
    old_launch.event_sequence = 6;
    old_launch.player_id = PlayerId{15};
    old_launch.target_player_id = PlayerId{0};
    s.guided_launch = old_launch;
    drav_lan_test::RecordingLogSink log;
    ASSERT_TRUE(fixture.stage_flare_threat(s, log));

    struct Row {
        const char* name;
        void (*change)(ScriptedRocketServices&);
        std::uint8_t flags;
    };
    const std::vector<Row> rows{
        {"nothing new", [](ScriptedRocketServices&) {}, F::kRefreshed},
        {"a launch of another player is not the threat",
         [](ScriptedRocketServices& s) {
             // The sequence is past the baseline and a rocket exists in the slot, so the shooter
             // is the one reason left to reject this launch.
             s.guided_launch->event_sequence = 7;
             s.guided_launch->player_id = PlayerId{14};
             s.guided_launch->projectile_slot = 5;
             s.rockets.insert_or_assign(5, rocket(false, std::nullopt));
         },
         F::kRefreshed},
        {"the threat's rocket in flight",
         [](ScriptedRocketServices& s) {
             // The slot, the target and the unarmed rocket carry over from the row before; only
             // the sequence and the shooter change.
             s.guided_launch->event_sequence = 8;
             s.guided_launch->player_id = PlayerId{15};
         },
         F::kRefreshed | F::kIncomingLive},
        {"armed",
         [](ScriptedRocketServices& s) {
             s.rockets.insert_or_assign(5, rocket(true, std::nullopt));
         },
         F::kRefreshed | F::kIncomingLive | F::kIncomingArmed},
        {"the ship's flare up and the rocket lured",
         [](ScriptedRocketServices& s) {
             // The flare is found through its launch event, which names slot 2. The event's
             // sequence 1 and the flare's own sequence 9 are separate numbers.
             drav_runtime::DecoyFlareLaunchEvent launch;
             launch.event_sequence = 1;
             launch.flare_slot = 2;
             launch.player_id = PlayerId{0};
             s.flare_launch = launch;
             s.flares.insert_or_assign(2, flare(drav_simulation::DecoyFlareUse::Live, false, 0.2f));
             s.rockets.insert_or_assign(5, rocket(true, 9));
         },
         F::kRefreshed | F::kIncomingLive | F::kIncomingArmed | F::kFlareLive},
        {"the flare deployed and consumed",
         [](ScriptedRocketServices& s) {
             // Use raises the consumed bit and the deployed mark raises the deployed bit. The
             // flare still occupies its slot, so it also counts as live.
             s.flares.insert_or_assign(2, flare(drav_simulation::DecoyFlareUse::Used, true, 0.45f));
         },
         0xff & ~(F::kIntercepted | F::kDetonated)},
        {"the intercept: both gone, both retired, the rocket detonated",
         [](ScriptedRocketServices& s) {
             // With both objects gone the live and armed bits fall, and the rest must come from
             // events. The rocket's retirement is matched by slot 5 and the flare's by sequence 9.
             s.rockets.clear();
             drav_runtime::DecoyFlareRetirementEvent retired;
             retired.flare_sequence = 9;
             retired.flare_slot = 2;
             retired.reason = drav_runtime::DecoyFlareRetirementReason::Intercepted;
             // The age of 0.9 differs from the 0.45 last seen in flight, and the final check
             // expects 0.9, so the last flare values are taken from the retirement event.
             retired.flare = flare(drav_simulation::DecoyFlareUse::Used, true, 0.9f);
             s.flare_retirement = retired;
             s.flares.clear();
             drav_runtime::GuidedRetirementEvent gone;
             gone.projectile_slot = 5;
             gone.reason = drav_runtime::GuidedRetirementReason::FlareIntercept;
             s.guided_retirement = gone;
             drav_runtime::GuidedDetonationEvent blast;
             blast.projectile_slot = 5;
             blast.owner_player_id = PlayerId{15};
             blast.position = {7.0f, 8.0f, 9.0f};
             s.detonation = blast;
         },
         F::kRefreshed | F::kFlareConsumed | F::kIntercepted | F::kDetonated | F::kFlareDeployed},
        {"a later retirement is the latest now",
         [](ScriptedRocketServices& s) { s.guided_retirement->projectile_slot = 6; },
         F::kRefreshed | F::kFlareConsumed | F::kDetonated | F::kFlareDeployed},
        {"another rocket's detonation is the latest now",
         [](ScriptedRocketServices& s) { s.detonation->projectile_slot = 6; },
         F::kRefreshed | F::kFlareConsumed | F::kFlareDeployed},
    };
    // Consumed and deployed stay set once seen. Intercepted and detonated are worked out again on
    // each step from the latest events, so they fall as soon as those events concern slot 6.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.change(s);
        ASSERT_TRUE(fixture.advance(s, states));
        EXPECT_EQ(fixture.staged()->flare_diagnostic.flags.bits, row.flags);
    }
    const auto& f = fixture.staged()->flare_diagnostic;
    // The ids and last positions outlive the objects, so the evidence can still be read after the
    // intercept. The diversion sequence does not: it goes when the rocket does.
    EXPECT_EQ(f.incoming_projectile_id, std::optional<std::uint8_t>(5));
    EXPECT_EQ(f.flare_id, std::optional<std::uint8_t>(2));
    EXPECT_EQ(f.flare_sequence, std::optional<std::uint64_t>(9));
    EXPECT_FALSE(f.incoming_diversion_sequence);
    EXPECT_EQ(f.incoming_position, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(f.flare_age_seconds, 0.9f);
    EXPECT_EQ(f.flare_position, (std::array<float, 3>{4.0f, 5.0f, 6.0f}));
    EXPECT_EQ(f.detonation_position, (std::array<float, 3>{7.0f, 8.0f, 9.0f}));
    EXPECT_EQ(f.source_shield, 40.0f);
    EXPECT_EQ(f.source_armor, 100.0f);
    EXPECT_EQ(f.rise_seconds, 0.4f);

    // A new threat renews the observation but keeps the sticky bits.
    s.submitted.clear();
    // The launcher's slot still reads tick 10, since submissions are not applied here, so a second
    // threat can be staged without driving it again.
    ASSERT_TRUE(fixture.stage_flare_threat(s, log));
    EXPECT_FALSE(fixture.incoming_seen());
    EXPECT_FALSE(fixture.flare_seen());
    // Detonated had already fallen in the last row, so the bits left here are the ones that stick.
    EXPECT_EQ(fixture.staged()->flare_diagnostic.flags.bits,
              F::kRefreshed | F::kFlareConsumed | F::kFlareDeployed);
}

TEST(RocketFlareFlags, TheLuredRocketCarriesTheFlaresSequence) {
    auto s = eight_a_side();
    s.drive(15, 10, 3);
    auto fixture = armed_fixture();
    drav_lan_test::RecordingLogSink states;
    ASSERT_TRUE(fixture.advance(s, states));
    drav_lan_test::RecordingLogSink log;
    ASSERT_TRUE(fixture.stage_flare_threat(s, log));
    // No launch was on record when this threat was staged, so a launch with sequence 1 already
    // counts as new.
    drav_runtime::GuidedLaunchEvent launch;
    launch.event_sequence = 1;
    launch.player_id = PlayerId{15};
    launch.target_player_id = PlayerId{0};
    launch.projectile_slot = 5;
    s.guided_launch = launch;
    // There is no flare in the tables at all: the diversion sequence comes from the rocket's own
    // guidance.
    s.rockets.insert_or_assign(5, rocket(true, 9));
    ASSERT_TRUE(fixture.advance(s, states));
    EXPECT_EQ(fixture.staged()->flare_diagnostic.incoming_diversion_sequence,
              std::optional<std::uint64_t>(9));
    // Once the rocket is gone its diversion is cleared, while its last position is kept.
    s.rockets.clear();
    ASSERT_TRUE(fixture.advance(s, states));
    EXPECT_FALSE(fixture.staged()->flare_diagnostic.incoming_diversion_sequence);
    EXPECT_EQ(fixture.staged()->flare_diagnostic.incoming_position,
              (std::array<float, 3>{1.0f, 2.0f, 3.0f}));
}

}  // namespace

}  // namespace rocket_visual_run_test
