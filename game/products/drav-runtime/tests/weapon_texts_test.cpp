/*
 * Pins the exact wording of the error texts of the plasma weapon, combat and physical ship worlds.
 * Errors that wrap another layer's error are built first, then a table pairs each produced text
 * with its expected literal, and one loop compares them. The wrapped rows also pin that the plasma
 * error prints the inner error's text with no prefix of its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "drav_runtime/combat_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/plasma_weapon_world.h"

namespace drav_runtime {
namespace weapon_texts_test {

namespace {

TEST(WeaponTexts, EveryErrorPrintsItsText) {
    using PK = PlasmaWeaponWorldUpdateError::Kind;
    using CK = CombatWorldError::Kind;
    // The expected row is the fleet error's own sentence, "fleet actor has insufficient available
    // energy", so the wrapper must pass the inner text through unchanged.
    PlasmaWeaponWorldUpdateError fleet =
        PlasmaWeaponWorldUpdateError::of_fleet(drav_simulation::power_grid::FleetMutationError::of(
            drav_simulation::power_grid::FleetMutationErrorKind::InsufficientEnergy));
    // of() is given only the kind, so the inner combat error has to be assigned separately before
    // the text is taken; the row expects the counter overflow wording, which Combat alone does not
    // determine.
    PlasmaWeaponWorldUpdateError combat = PlasmaWeaponWorldUpdateError::of(PK::Combat);
    combat.combat = CombatWorldError{CK::PlayerCounterOverflow};
    PlasmaWeaponWorldUpdateError match = PlasmaWeaponWorldUpdateError::of(PK::Match);
    match.match = drav_simulation::power_grid::MatchCommandRejection{
        drav_simulation::power_grid::MatchCommandRejectionKind::MatchComplete};
    // Both halves are std::string, so each row owns its text and the comparison is by content, not
    // by pointer. The simulation row also checks composition: the label "plasma projectile shot"
    // must come out followed by " is outside its valid range".
    const std::pair<std::string, std::string> rows[] = {
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::MissingPlayer)),
         "plasma weapon player is missing"},
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::MissingStrategicShip)),
         "plasma weapon strategic fleet entry is missing"},
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::PoolExhausted)),
         "plasma projectile pool is exhausted"},
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::UnrepresentableMuzzleFrame)),
         "plasma weapon muzzle frame is not representable"},
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::InvalidProjectileBody)),
         "plasma projectile physics body is invalid"},
        {to_string(PlasmaWeaponWorldUpdateError::of(PK::TimelineOverflow)),
         "plasma event timeline overflowed"},
        {to_string(PlasmaWeaponWorldUpdateError::of_simulation(
             drav_simulation::SimulationInputError::out_of_range("plasma projectile shot"))),
         "plasma projectile shot is outside its valid range"},
        {to_string(fleet), "fleet actor has insufficient available energy"},
        {to_string(match), "power-grid match is complete"},
        {to_string(combat), "combat player counter overflowed"},
        {to_string(
             PlasmaWeaponWorldUpdateError::of_host(drav_host_api::HostPhysicsError::BodyMissing)),
         "native physics body identity is missing"},
        {std::string(message(CombatWorldError{CK::MissingPlayer})), "combat player is missing"},
        {std::string(message(CombatWorldError{CK::InvalidRelation})),
         "combat elimination relation is invalid"},
        {std::string(message(CombatWorldError{CK::TimelineOverflow})),
         "combat elimination timeline overflowed"},
        {to_string(PhysicalShipWorldUpdateError::of(
             PhysicalShipWorldUpdateErrorKind::ExplosionHistoryLost)),
         "explosion source history was overwritten before resolution"},
        {to_string(
             PhysicalShipWorldUpdateError::of(PhysicalShipWorldUpdateErrorKind::ExplosionCapacity)),
         "explosion chain exceeded its fixed-step capacity"},
        {to_string(PhysicalShipWorldUpdateError::of(
             PhysicalShipWorldUpdateErrorKind::InvalidAcceptancePosition)),
         "acceptance relocation position is invalid"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong text; the
    // printed expected string tells which row failed.
    for (const auto& [text, expected] : rows)
        EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace weapon_texts_test
}  // namespace drav_runtime
