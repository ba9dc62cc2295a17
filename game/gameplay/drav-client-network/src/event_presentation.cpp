/*
 * Turns decoded server events into what the player sees: a feed line for an elimination, and a
 * launch, impact or detonation effect for a projectile event. Velocity and owner come from the
 * presentation state, looked up by the event's identity, so an effect carries them only if the
 * projectile is already known there. A detonation also changes that state by retiring the rocket;
 * the other events only read it.
 */
#include "drav_client_network/event_presentation.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"

#include <bit>

namespace drav_client_network::event_presentation {

using drav_protocol::EliminationRelation;
using drav_protocol::ProjectileEventKind;
using drav_protocol::ReplicatedProjectileKind;
using projectile_presentation::world_units;

namespace {

constexpr float kChargeShortening = 0.22f;
// Pins the exact bits, so an edit to the literal does not build until both are changed; the
// constants below are held the same way.
static_assert(drav_core::bit_cast<std::uint32_t>(kChargeShortening) == 0x3E6147AEu);
constexpr float kSequenceSpread = 0.02f;
static_assert(drav_core::bit_cast<std::uint32_t>(kSequenceSpread) == 0x3CA3D70Au);
constexpr float kKineticBlast = 1.2f;
static_assert(drav_core::bit_cast<std::uint32_t>(kKineticBlast) == 0x3F99999Au);
constexpr float kEmpBlast = 2.0f;
static_assert(drav_core::bit_cast<std::uint32_t>(kEmpBlast) == 0x40000000u);

// A value outside the enum gives empty text, and the feed line then ends in its separator.
std::string_view cause_text(drav_protocol::EliminationWeapon weapon) noexcept {
    switch (weapon) {
        case drav_protocol::EliminationWeapon::Plasma:
            return "PLASMA";
        case drav_protocol::EliminationWeapon::KineticRocket:
            return "KINETIC";
        case drav_protocol::EliminationWeapon::EmpRocket:
            return "EMP";
        case drav_protocol::EliminationWeapon::ShieldBeam:
            return "BEAM";
        case drav_protocol::EliminationWeapon::Ramming:
            return "RAM";
        case drav_protocol::EliminationWeapon::Explosion:
            return "BLAST";
    }
    return "";
}

}  // namespace

// A plasma kill of enemy B by A reads "A @ B // PLASMA". The attacker's name is optional in the
// event; if it is absent, its place in the enemy and team forms stays empty.
EliminationFeedLine elimination_feed_line(const drav_protocol::EliminationEvent& event) noexcept {
    const auto& f = event.fields();
    const std::string_view victim = f.victim_name.as_str();
    const std::string_view attacker = f.attacker_name ? f.attacker_name->as_str() : "";
    const std::string_view cause = cause_text(f.weapon);
    EliminationFeedLine line;
    auto& t = line.text_;
    // Every piece fits: two 64-byte names and the longest frame take 155 of the 192 bytes.
    switch (f.relation) {
        case EliminationRelation::Unattributed:
            t.write_str("DESTROYED // ");
            t.write_str(victim);
            break;
        case EliminationRelation::Enemy:
            t.write_str(attacker);
            t.write_str(" @ ");
            t.write_str(victim);
            break;
        case EliminationRelation::Team:
            t.write_str("TEAM KILL // ");
            t.write_str(attacker);
            t.write_str(" @ ");
            t.write_str(victim);
            break;
        case EliminationRelation::SelfInflicted:
            t.write_str("SELF-DESTRUCTION // ");
            t.write_str(victim);
            break;
    }
    t.write_str(" // ");
    t.write_str(cause);
    return line;
}

// Returns nothing for a shield impact that names no target, for a detonation of anything but a
// rocket, and for values outside the enums.
std::optional<ProjectilePresentationEffect> projectile_presentation_effect(
    std::uint64_t presentation_epoch, projectile_presentation::ProjectilePresentationState& state,
    const drav_protocol::ReplicatedProjectileEvent& event) noexcept {
    const auto& f = event.fields();
    const auto* presented = state.find(f.identity);
    // Copied now, because the detonation case retires the projectile before it builds its effect.
    // An unknown identity gives zero velocity, and the effect is still made.
    const Vec3 velocity = presented ? presented->velocity : Vec3{};
    const Vec3 position = world_units(f.position);

    switch (f.event_kind) {
        case ProjectileEventKind::Launch: {
            ProjectileLaunch launch;
            launch.presentation_epoch = presentation_epoch;
            launch.sequence = f.sequence;
            launch.tick = f.tick;
            launch.identity = f.identity;
            launch.position = position;
            // For an unknown projectile the launch keeps its default velocity and owner fields.
            if (presented) {
                launch.velocity = presented->velocity;
                launch.owner_present = presented->owner_present;
                launch.owner = presented->owner;
            }
            launch.charge = f.charge;
            launch.kind = f.kind;
            switch (f.kind) {
                case ReplicatedProjectileKind::Plasma: {
                    // Charge is in permille; capping it at 1000 keeps the factor below from
                    // shrinking past its full-charge value.
                    const float charge =
                        static_cast<float>(f.charge < 1000 ? f.charge : std::uint16_t{1000});
                    // A charge of 500 and sequence 13 give 1 - 0.11 + 0.06 = 0.95. The last digit
                    // of the sequence varies otherwise equal shots, yet the same event gives the
                    // same factor. The range is 0.78 to 1.18.
                    const float factor = 1.0f - kChargeShortening * charge / 1000.0f +
                                         kSequenceSpread * static_cast<float>(f.sequence % 10);
                    return PlasmaLaunch{factor, launch};
                }
                case ReplicatedProjectileKind::KineticRocket:
                case ReplicatedProjectileKind::EmpRocket:
                    return RocketLaunch{launch};
                case ReplicatedProjectileKind::DecoyFlare:
                    return FlareLaunch{launch};
            }
            return std::nullopt;
        }
        case ProjectileEventKind::ShieldImpact: {
            // A structure outranks a player when both are named.
            if (f.socket) return TargetedImpact{ImpactTarget{*f.socket}, position, f.charge};
            if (f.target_player)
                return TargetedImpact{ImpactTarget{*f.target_player}, position, f.charge};
            return std::nullopt;
        }
        case ProjectileEventKind::SolidImpact:
            return UntargetedImpact{position, velocity, f.charge};
        case ProjectileEventKind::Detonation: {
            const bool emp = f.kind == ReplicatedProjectileKind::EmpRocket;
            // Tested before the state is touched, so a detonation of another kind changes nothing.
            if (f.kind != ReplicatedProjectileKind::KineticRocket && !emp) return std::nullopt;
            // An identity that maps to no slot is only counted; the explosion is still shown.
            if (const auto slot = projectile_presentation::projectile_slot(f.kind, f.identity))
                state.retire_by_event(*slot, f.tick);
            else
                state.count_invalid_identity();
            RocketDetonation detonation;
            detonation.sequence = f.sequence;
            detonation.identity = f.identity;
            detonation.position = position;
            detonation.velocity = velocity;
            // Not normalised: its length is the speed, and it is zero for a rocket the state did
            // not know.
            detonation.direction = velocity;
            detonation.blast_scale = emp ? kEmpBlast : kKineticBlast;
            // Taken from the event alone, so the same detonation gets the same seed each time.
            detonation.seed = static_cast<std::uint32_t>(f.sequence & 0xFFFFFFFFu);
            detonation.emp = emp;
            return detonation;
        }
    }
    return std::nullopt;
}

}  // namespace drav_client_network::event_presentation
