/*
 * Checks the ship roster of a power grid match: registration and identity order, two-step guided
 * launches, one-step decoy flares, error texts and the rules for actor identities. A launch is
 * first reserved, which sets energy and a cell aside, and is committed later inside a tick window;
 * only the commit spends them. A flare is paid for at once, but must leave alone whatever a
 * pending launch holds. Both actions draw on the same energy and ordnance cells, and both are
 * timed by the fleet's own tick, so the tests move the clock forward step by step before they act.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "drav_simulation/power_grid/fleet.h"
#include "power_grid/scenario.h"

namespace drav_simulation::power_grid {
namespace fleet_test {

namespace {

// Passing a staging position makes a new ship active from the start, which launches and flares
// require.
constexpr PlanarPosition kPad{0, 0};

PowerGridFleet fleet_of(std::size_t capacity = 24) {
    return PowerGridFleet::create(capacity, PowerGridRules::defaults());
}

// Ticks can only go forward, and a target already reached does nothing. The ASSERT also ends the
// loop: if advance_tick failed without moving the clock, the loop would otherwise never finish.
void advance_to(PowerGridFleet& fleet, std::uint64_t tick) {
    while (fleet.tick() < tick)
        ASSERT_TRUE(fleet.advance_tick());
}

TEST(PowerGridFleet, HandlesFollowRegistrationAndStorageFollowsIdentityBytes) {
    PowerGridFleet fleet = fleet_of();
    // The ids are registered out of order so that the two orders differ: handles count
    // registrations, while storage is sorted by id, with a prefix before its longer form.
    for (const char* id : {"b", "a", "ab"}) {
        ASSERT_EQ(fleet.register_admitted(id, Team::A, 1, 2, kPad), Registration::Added);
    }
    ASSERT_EQ(fleet.ships().size(), 3u);
    EXPECT_EQ(fleet.ships()[0].actor_id, "a");
    EXPECT_EQ(fleet.ships()[1].actor_id, "ab");
    EXPECT_EQ(fleet.ships()[2].actor_id, "b");
    EXPECT_EQ(fleet.actor_handle("b"), ActorHandle{0});
    EXPECT_EQ(fleet.actor_handle("a"), ActorHandle{1});
    EXPECT_EQ(fleet.actor_handle("ab"), ActorHandle{2});
    EXPECT_FALSE(fleet.actor_handle("c").has_value());
    // A handle is not an index into ships(): handle 2 is "ab", which is stored at index 1.
    EXPECT_EQ(fleet.ship_by_handle(ActorHandle{2})->actor_id, "ab");
}

TEST(PowerGridFleet, IdentityOrderComparesBytesUnsigned) {
    PowerGridFleet fleet = fleet_of();
    // "é" begins with byte 0xC3, above every ASCII letter when bytes are unsigned.
    for (const char* id : {"\xC3\xA9", "z", "Z"}) {
        ASSERT_TRUE(fleet.register_admitted(id, Team::B, 0, 0, std::nullopt).has_value());
    }
    // With signed chars 0xC3 would be negative and sort first, so this order would depend on the
    // platform.
    EXPECT_EQ(fleet.ships()[0].actor_id, "Z");
    EXPECT_EQ(fleet.ships()[1].actor_id, "z");
    EXPECT_EQ(fleet.ships()[2].actor_id, "\xC3\xA9");
    EXPECT_EQ(fleet.actor_handle("\xC3\xA9"), ActorHandle{0});
}

TEST(PowerGridFleet, RegisteringAgainRefreshesOnlyTheSameTeam) {
    PowerGridFleet fleet = fleet_of();
    // The two numbers become the home, and the optional position is where the ship is placed now.
    ASSERT_TRUE(fleet.register_admitted("p", Team::A, 5, 6, PlanarPosition{7, 8}).has_value());
    const ShipState& ship = *fleet.find("p");
    EXPECT_EQ(ship.position, (PlanarPosition{7, 8}));
    EXPECT_EQ(ship.home, (PlanarPosition{5, 6}));
    EXPECT_TRUE(ship.active);
    // On a refresh the ship moves to the two numbers given, (50, 60). The staging position (1, 1)
    // is ignored and the first home is kept.
    EXPECT_EQ(fleet.register_admitted("p", Team::A, 50, 60, PlanarPosition{1, 1}),
              Registration::Refreshed);
    EXPECT_EQ(fleet.find("p")->position, (PlanarPosition{50, 60}));
    EXPECT_EQ(fleet.find("p")->home, (PlanarPosition{5, 6}));
    const auto other = fleet.register_admitted("p", Team::B, 0, 0, std::nullopt);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().kind, FleetMutationErrorKind::ActorTeamMismatch);
    // The refused registration must not have added a second ship under the same id.
    EXPECT_EQ(fleet.size(), 1u);
}

TEST(PowerGridFleet, CapacityIsReportedWithItsNumber) {
    PowerGridFleet fleet = fleet_of(24);
    // Ids 00 to 23 fill the fleet exactly, so "player-24" is the first one too many.
    for (int i = 0; i < 24; ++i) {
        ASSERT_TRUE(
            fleet.register_admitted(fmt::format("player-{:02}", i), Team::A, 0, 0, std::nullopt));
    }
    const auto refused = fleet.register_admitted("player-24", Team::A, 0, 0, std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), (FleetMutationError{FleetMutationErrorKind::CapacityReached, 24}));
    EXPECT_EQ(to_string(refused.error()), "fleet capacity of 24 has been reached");
    // A known identity still refreshes in a full fleet.
    EXPECT_EQ(fleet.register_admitted("player-03", Team::A, 9, 9, std::nullopt),
              Registration::Refreshed);
}

TEST(PowerGridFleet, NewShipStartsFullAndInactiveWithoutStaging) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("idle", Team::B, 3, 4, std::nullopt));
    const auto snapshot = fleet.ship("idle");
    ASSERT_TRUE(snapshot.has_value());
    // Without a staging position the ship is inactive and stands at its home, but its energy and
    // its three cells are already full.
    EXPECT_FALSE(snapshot->active);
    EXPECT_EQ(snapshot->energy_milli, 100000u);
    EXPECT_EQ(snapshot->ordnance_cells, (std::array<std::uint32_t, 3>{20000, 20000, 20000}));
    EXPECT_EQ(snapshot->position, (PlanarPosition{3, 4}));
    EXPECT_EQ(fleet.reserve_guided_launch("idle", Team::B, GuidedPayload::Kinetic).error(),
              GuidedLaunchRejection::ActorInactive);
    EXPECT_EQ(fleet.commit_decoy_flare("idle", Team::B).error(),
              DecoyFlareRejection::ActorInactive);
    // This ship is inactive as well, so the answer shows that the team is checked before activity.
    EXPECT_EQ(fleet.reserve_guided_launch("idle", Team::A, GuidedPayload::Kinetic).error(),
              GuidedLaunchRejection::ActorTeamMismatch);
    EXPECT_EQ(fleet.reserve_guided_launch("ghost", Team::A, GuidedPayload::Kinetic).error(),
              GuidedLaunchRejection::ActorMissing);
}

TEST(PowerGridFleet, GuidedLaunchWindowAndCadence) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    advance_to(fleet, 100);
    const auto reserved = fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Emp);
    ASSERT_TRUE(reserved.has_value());
    // Reserved at tick 100, the launch can be committed from 111 (11 ticks later) and has expired
    // at 130 (30 ticks later). It holds 8000 energy and cell 0.
    EXPECT_EQ(*reserved, (GuidedLaunchTransaction{1, GuidedPayload::Emp, 0, 8000, 100, 111, 130}));
    // Reserving spends nothing yet. The amount is held separately and only lowers what is
    // available: 100000 - 8000 = 92000.
    EXPECT_EQ(fleet.find("s")->reserved_energy_milli, 8000u);
    EXPECT_EQ(fleet.ship("s")->available_energy_milli, 92000u);
    EXPECT_EQ(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Emp).error(),
              GuidedLaunchRejection::PendingTransaction);

    advance_to(fleet, 110);
    EXPECT_EQ(fleet.commit_guided_launch("s", Team::A, 1).error(), GuidedLaunchRejection::NotReady);
    // It is also too early at this tick, so getting a mismatch shows that the sequence is compared
    // before the window. Neither refusal drops the reservation, since the commit at 111 still
    // succeeds.
    EXPECT_EQ(fleet.commit_guided_launch("s", Team::A, 2).error(),
              GuidedLaunchRejection::TransactionMismatch);
    advance_to(fleet, 111);
    const auto committed = fleet.commit_guided_launch("s", Team::A, 1);
    ASSERT_TRUE(committed.has_value());
    EXPECT_EQ(*committed, *reserved);
    const ShipState& ship = *fleet.find("s");
    // The commit turns the hold into a real cost: energy falls by 8000, the hold returns to zero
    // and the cell is emptied.
    EXPECT_EQ(ship.energy_milli, 92000u);
    EXPECT_EQ(ship.reserved_energy_milli, 0u);
    EXPECT_EQ(ship.ordnance_cells[0], 0u);
    EXPECT_EQ(ship.last_guided_launch_tick, 111u);
    EXPECT_FALSE(ship.pending_guided_launch.has_value());

    advance_to(fleet, 120);
    // Cadence runs from the commit at 111, not from the reservation at 100. The next launch is
    // allowed 32 ticks later, at 143, so 23 ticks remain at 120.
    EXPECT_EQ(fleet.ship("s")->guided_launch_cadence_ticks_remaining, 23u);
    advance_to(fleet, 142);
    EXPECT_EQ(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic).error(),
              GuidedLaunchRejection::CadenceBlocked);
    advance_to(fleet, 143);
    const auto second = fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->sequence, 2u);
    EXPECT_EQ(second->cell_index, 1u);  // cell 0 was spent
    EXPECT_EQ(fleet.ship("s")->guided_launch_cadence_ticks_remaining, 0u);
}

TEST(PowerGridFleet, ExpiredLaunchIsDroppedAndCanBeReservedAgain) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    advance_to(fleet, 100);
    ASSERT_TRUE(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic));
    // The end of the window is exclusive: tick 130 itself is already too late.
    advance_to(fleet, 130);
    EXPECT_EQ(fleet.commit_guided_launch("s", Team::A, 1).error(), GuidedLaunchRejection::Expired);
    // An expired commit also cleans up: the reservation is gone, the held energy is free and
    // nothing has been spent. Without this the ship would stay blocked by its own pending launch.
    EXPECT_FALSE(fleet.find("s")->pending_guided_launch.has_value());
    EXPECT_EQ(fleet.find("s")->reserved_energy_milli, 0u);
    EXPECT_EQ(fleet.find("s")->energy_milli, 100000u);
    const auto again = fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic);
    ASSERT_TRUE(again.has_value());
    // The lost launch keeps its number, so a late commit with sequence 1 cannot match the new
    // reservation. No cadence applies either, because nothing was launched.
    EXPECT_EQ(again->sequence, 2u);
}

TEST(PowerGridFleet, CommitRefusesAReservationThatNoLongerHolds) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    ASSERT_TRUE(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic));
    fleet.find_mut("s")->ordnance_cells[0] = 5;  // the reserved cell is no longer full
    // The reservation was made at tick 0, so 11 is the first tick at which the commit gets past
    // the window check and looks at the resources.
    advance_to(fleet, 11);
    EXPECT_EQ(fleet.commit_guided_launch("s", Team::A, 1).error(),
              GuidedLaunchRejection::StateConflict);
    // A conflict drops the reservation and frees its energy, just as expiry does, and charges
    // nothing.
    EXPECT_FALSE(fleet.find("s")->pending_guided_launch.has_value());
    EXPECT_EQ(fleet.find("s")->reserved_energy_milli, 0u);
    EXPECT_EQ(fleet.find("s")->energy_milli, 100000u);
}

TEST(PowerGridFleet, GuidedSequenceRestartsAtOneAfterTheSignedMaximum) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    // The counter holds the last number used, so the next one is 2^63 - 1, the largest signed
    // 64-bit value. After that it restarts at 1, not 0.
    fleet.find_mut("s")->guided_sequence = (std::uint64_t{1} << 63) - 2;
    EXPECT_EQ(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic)->sequence,
              (std::uint64_t{1} << 63) - 1);
    // Only one launch may be pending, so the entry is cleared by hand to let the second
    // reservation through.
    fleet.find_mut("s")->pending_guided_launch.reset();
    EXPECT_EQ(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic)->sequence, 1u);
}

TEST(PowerGridFleet, FlareAvoidsThePendingLaunchCell) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    ShipState& ship = *fleet.find_mut("s");
    // Only cell 2 is charged, so the launch must reserve it, and the flare then finds no cell
    // although cell 2 still reads as full.
    ship.ordnance_cells = {0, 0, 20000};
    ASSERT_EQ(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic)->cell_index, 2u);
    EXPECT_EQ(fleet.commit_decoy_flare("s", Team::A).error(), DecoyFlareRejection::NoChargedCell);
    fleet.find_mut("s")->ordnance_cells[1] = 20000;
    const auto flare = fleet.commit_decoy_flare("s", Team::A);
    ASSERT_TRUE(flare.has_value());
    // Sequence 1, launched at tick 0, lasting until tick 120, for 5000 energy from cell 1.
    EXPECT_EQ(*flare, (DecoyFlareCommit{1, 0, 120, 5000, 1}));
    // The flare empties cell 1 at once and leaves the launch's cell 2 full.
    EXPECT_EQ(fleet.find("s")->ordnance_cells, (std::array<std::uint32_t, 3>{0, 0, 20000}));
    // Only the flare's 5000 is gone. The launch's 8000 is still held and not yet deducted.
    EXPECT_EQ(fleet.find("s")->energy_milli, 95000u);
    EXPECT_EQ(fleet.find("s")->active_decoy_flare, (ActiveDecoyFlare{1, 0, 120}));
}

TEST(PowerGridFleet, FlareCountsOnlyUnreservedEnergy) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    // The launch holds 8000, so 12000 leaves 4000, short of the flare's 5000. With 13000 exactly
    // 5000 is left, and that is enough.
    fleet.find_mut("s")->energy_milli = 12000;
    ASSERT_TRUE(fleet.reserve_guided_launch("s", Team::A, GuidedPayload::Kinetic));
    EXPECT_EQ(fleet.commit_decoy_flare("s", Team::A).error(),
              DecoyFlareRejection::InsufficientEnergy);
    fleet.find_mut("s")->energy_milli = 13000;
    EXPECT_TRUE(fleet.commit_decoy_flare("s", Team::A).has_value());
}

TEST(PowerGridFleet, FlareRecoveryBlocksForItsWindow) {
    PowerGridFleet fleet = fleet_of();
    ASSERT_TRUE(fleet.register_admitted("s", Team::A, 0, 0, kPad));
    advance_to(fleet, 200);
    ASSERT_TRUE(fleet.commit_decoy_flare("s", Team::A).has_value());
    // The flare at tick 200 blocks the next one for 120 ticks: one tick remains at 319, and 320 is
    // the first that works.
    advance_to(fleet, 319);
    EXPECT_EQ(fleet.ship("s")->decoy_flare_recovery_ticks_remaining, 1u);
    EXPECT_EQ(fleet.commit_decoy_flare("s", Team::A).error(), DecoyFlareRejection::RecoveryBlocked);
    advance_to(fleet, 320);
    const auto second = fleet.commit_decoy_flare("s", Team::A);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->sequence, 2u);
    EXPECT_EQ(second->launch_tick, 320u);
}

TEST(PowerGridFleet, ErrorTexts) {
    // Several enums share names such as StateConflict and NoChargedCell but have different texts,
    // so the type passed to to_string decides the message.
    EXPECT_EQ(to_string(FleetMutationError::of(FleetMutationErrorKind::StateConflict)),
              "fleet state violates its validated rules");
    EXPECT_EQ(to_string(FleetMutationError::of(FleetMutationErrorKind::RespawnNotReady)),
              "fleet actor is not ready to respawn");
    EXPECT_EQ(to_string(GuidedLaunchRejection::StateConflict),
              "guided launch resources conflict with its reservation");
    EXPECT_EQ(to_string(GuidedLaunchRejection::NoChargedCell),
              "guided launch has no fully charged ordnance cell");
    EXPECT_EQ(to_string(DecoyFlareRejection::NoChargedCell),
              "decoy flare has no unreserved charged ordnance cell");
    EXPECT_EQ(to_string(DecoyFlareRejection::StateConflict),
              "decoy flare state conflicts with its committed resources");
    EXPECT_EQ(to_debug_string(Registration::Refreshed), "Refreshed");
    EXPECT_EQ(to_debug_string(ActorHandle{7}), "ActorHandle(7)");
}

TEST(ActorIdentity, Rules) {
    struct Row {
        std::string id;
        std::optional<ActorIdError> error;
    };
    // Checks run in a fixed order: empty, then blank ends, then control characters. Tab, carriage
    // return and U+0085 are both blank and control, so at an end they report Padded, while U+0085
    // in the middle reports ControlCharacter. Blanks can take several bytes, so the text must be
    // decoded and not tested byte by byte. U+009F is the last control character of its block, and
    // U+00A0 right after it is allowed inside. The row with a zero byte passes its length, because
    // the literal alone would stop at "p".
    const std::vector<Row> rows = {
        {"player-04", std::nullopt},
        {"", ActorIdError::Empty},
        {" p", ActorIdError::Padded},
        {"p ", ActorIdError::Padded},
        {"\tp", ActorIdError::Padded},
        {"p\r", ActorIdError::Padded},
        {"\xE3\x80\x80p", ActorIdError::Padded},  // U+3000 ideographic space leading
        {"p\xE3\x80\x80", ActorIdError::Padded},  // and trailing
        {"p\xE3\x80\x80q", std::nullopt},         // inside is fine
        {"\xC2\xA0p", ActorIdError::Padded},      // U+00A0
        {"p\xE2\x80\xAF", ActorIdError::Padded},  // U+202F
        {"\xC2\x85p", ActorIdError::Padded},      // U+0085 is blank and control: blank first
        {"p\xC2\x85q", ActorIdError::ControlCharacter},
        {"p\x7Fq", ActorIdError::ControlCharacter},
        {std::string("p\0q", 3), ActorIdError::ControlCharacter},
        {"p\xC2\x9Fq", ActorIdError::ControlCharacter},  // U+009F
        {"p\xC2\xA0q", std::nullopt},
        {"p\xFFq", ActorIdError::ControlCharacter},  // not UTF-8
    };
    for (const Row& row : rows) {
        const auto checked = validate_actor_id(row.id);
        // An empty error column means the id must be accepted.
        if (!row.error) {
            EXPECT_TRUE(checked.has_value()) << row.id;
        } else {
            ASSERT_FALSE(checked.has_value()) << row.id;
            EXPECT_EQ(checked.error(), *row.error) << row.id;
        }
    }
    EXPECT_EQ(to_string(ActorIdError::Empty), "actor identity must not be empty");
    EXPECT_EQ(to_string(ActorIdError::Padded),
              "actor identity must not contain surrounding whitespace");
    EXPECT_EQ(to_string(ActorIdError::ControlCharacter),
              "actor identity must not contain control characters");
}

}  // namespace
}  // namespace fleet_test
}  // namespace drav_simulation::power_grid
