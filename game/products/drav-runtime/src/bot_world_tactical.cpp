// The tactical layer of a bot pilot: fleeing a superior threat, fighting the committed target
// with the articulated plasma cannon, the shield beam and rockets, and dodging projectiles.
// Every wish reaches the ship as a claim on the pilot's frame.

#include "bot_world_tactical.h"
#include "bot_world_errors.h"
#include "world_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_runtime/guided_weapon_world.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/physics_frame.h"
#include "drav_runtime/plasma_weapon_world.h"
#include "drav_runtime/player_control_world.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/power_grid/match_state.h"
#include "drav_simulation_ai/splitmix64.h"

namespace drav_runtime::bot_world {

namespace {

using drav_core::math::f32_fma;
using drav_gameplay::PlayerId;
using Kind = BotWorldUpdateErrorKind;

constexpr std::uint32_t kQueryMask = 14;
// The line-of-fire query is widened by this amount on all three axes, so an aim line that only
// just passes a wall counts as blocked.
constexpr float kLineProbe = 0.8F;

// A composition fault of a behaviour carries the behaviour's label.
BotWorldUpdateError relabel(BotWorldUpdateError error, std::string_view label) {
    // Executor, navigation and collision errors pass through unchanged and keep their detail. A
    // composition error is rebuilt from the label alone, so any step named further down is
    // replaced by the outer behaviour's name.
    if (error.kind == Kind::Composition) return BotWorldUpdateError::composition_during(label);
    return error;
}

bool finite3(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

using detail::team_bit;

// The planar steering of the ship towards (tx, tz) from (fx, fz); inputs must be finite.
std::optional<ai::SteeringSolution> steering(const PhysicalPlayerShipSnapshot& ship, float fx,
                                             float fz, float tx, float tz) {
    const auto& q = ship.transform.orientation;
    const float dx = tx - fx;
    const float dz = tz - fz;
    // Two finite coordinates can still overflow when subtracted, so the differences are checked as
    // well as the inputs.
    if (!std::isfinite(dx) || !std::isfinite(dz)) return std::nullopt;
    auto orientation = ai::Orientation::create(q.s(), q.x(), q.y(), q.z());
    if (!orientation) return std::nullopt;
    return ai::PlanarSteering::solve(orientation->quaternion(), dx, dz);
}

// Drives towards a goal while the weapons are held back; disengage and the friendly-blocked branch
// of combat both end here. The ship is steered at the navigator's next waypoint, not at the goal
// itself, so the route may bend around walls. Timing uses the player control tick, whereas the
// dodge and rocket logic use the power grid tick.
std::expected<void, BotWorldUpdateError> steer_suppressed(const TacticalContext& c,
                                                          ai::BotFrame& frame, BotPilot& pilot,
                                                          float goal_x, float goal_z) {
    if (!std::isfinite(goal_x) || !std::isfinite(goal_z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    auto waypoint = pilot.navigator.waypoint(c.view, c.x, c.z, goal_x, goal_z,
                                             c.world.player_control.tick(), 60);
    if (!waypoint) return std::unexpected(nav_error(waypoint.error()));
    const auto solved = steering(c.ship, c.x, c.z, waypoint->x, waypoint->z);
    // An empty steering result is handed on as it is and does not count as an error here; only a
    // refused claim does.
    if (auto claimed = frame.claim_navigation_with_weapon_suppression(
            ai::BotCommandAuthority::TacticalCombat, solved, false);
        !claimed) {
        return std::unexpected(executor_error(claimed.error()));
    }
    return {};
}

// Turns a squared distance into the integer the range thresholds compare against. fmax returns its
// other operand for NaN, so NaN becomes 0 and reads as "very close"; callers must therefore reject
// non-finite positions first.
std::uint64_t truncated_squared(double squared) {
    return drav_core::numeric::f64_to_u64_saturating(std::fmax(squared, 0.0));
}

}  // namespace

// --- weapon geometry --------------------------------------------------------------------------

namespace weapon_geometry {

// A ship without a pitch joint and a joint whose limits are rejected give the same unlabelled
// error; resolve replaces it with its own step name.
std::expected<ai::CannonEnvelope, BotWorldUpdateError> cannon_envelope(
    const drav_ship_data::PreparedShip& ship) {
    const auto joint = ship.cannon_pitch_joint();
    if (!joint) return std::unexpected(BotWorldUpdateError::composition());
    auto envelope = ai::CannonEnvelope::create(static_cast<float>(joint->minimumRadians),
                                               static_cast<float>(joint->neutralRadians),
                                               static_cast<float>(joint->maximumRadians));
    if (!envelope) return std::unexpected(BotWorldUpdateError::composition());
    return *envelope;
}

// Works out how the cannon must pitch, how well the hull points at the target and whether the shot
// is free. Two muzzle frames are needed: the neutral one to derive the wanted pitch, the current
// one to test the line the barrel would really fire along. Each failing step returns an error with
// its own label; a blocked shot is a normal result, not an error.
std::expected<WeaponGeometry, BotWorldUpdateError> resolve(
    const TacticalContext& c, float target_x, float target_z, ai::Vector3 aim,
    arena_data::ArenaCollisionQueryScratch& scratch) {
    const auto composition = [](std::string_view step) {
        return std::unexpected(BotWorldUpdateError::composition_during(step));
    };
    const drav_ship_data::PreparedShip& product = c.world.ship;
    if (c.world.plasma_weapons == nullptr) return composition("weapon Plasma state");
    const auto state = c.world.plasma_weapons->player(PlayerId{c.player});
    if (!state) return composition("weapon Plasma state");
    const auto joint = product.cannon_pitch_joint();
    if (!joint) return composition("weapon cannon joint");
    const auto neutral_pitch = static_cast<float>(joint->neutralRadians);
    const auto neutral_local = product.plasma_muzzle_frame(0, neutral_pitch);
    if (!neutral_local) return composition("weapon neutral muzzle frame");
    const auto to_local = [](const drav_ship_data::ShipFrame& f) {
        return physics_frame::ShipLocalFrame{{f.position.x, f.position.y, f.position.z},
                                             {f.forward.x, f.forward.y, f.forward.z},
                                             {f.up.x, f.up.y, f.up.z}};
    };
    // The wanted pitch is measured from the neutral muzzle pose, so it does not depend on where
    // the barrel happens to point at the moment.
    const auto neutral =
        physics_frame::world_ship_frame(to_local(*neutral_local), c.ship.transform);
    if (!neutral) return composition("weapon neutral world frame");
    if (!finite3(aim.x, aim.y, aim.z)) return composition("weapon target vector");
    const ai::Vector3 origin{neutral->position.x(), neutral->position.y(), neutral->position.z()};
    const ai::Vector3 forward{neutral->forward.x(), neutral->forward.y(), neutral->forward.z()};
    const ai::Vector3 up{neutral->up.x(), neutral->up.y(), neutral->up.z()};
    if (!finite3(origin.x, origin.y, origin.z)) return composition("weapon neutral position");
    if (!finite3(forward.x, forward.y, forward.z)) return composition("weapon neutral forward");
    if (!finite3(up.x, up.y, up.z)) return composition("weapon neutral up");
    const auto frame = ai::AimFrame::create(origin, forward, up);
    if (!frame) return composition("weapon aim frame");
    const float target_pitch =
        ai::CannonPitchPolicy::target_for_world_aim(*frame, aim, neutral_pitch);
    if (!std::isfinite(target_pitch)) return composition("weapon neutral pitch");
    const float current_pitch = state->cannon_pitch_radians;
    if (!std::isfinite(current_pitch)) return composition("weapon current pitch");
    const auto envelope = cannon_envelope(product);
    if (!envelope) return composition("weapon cannon envelope");
    WeaponGeometry geometry;
    // Yields both the pitch command and a status; combat fires only when that status is Aligned.
    geometry.cannon = ai::CannonPitchPolicy::track(current_pitch, target_pitch, *envelope);

    const auto current_local = product.plasma_muzzle_frame(0, current_pitch);
    if (!current_local) return composition("weapon current muzzle frame");
    const auto current =
        physics_frame::world_ship_frame(to_local(*current_local), c.ship.transform);
    if (!current) return composition("weapon current world frame");

    // The query runs from the current muzzle to the aim point, which for a moving target is the
    // predicted meeting point and not where the target is now.
    const auto hit = scratch.first_collision_expanded(
        c.world.arena.data, {current->position.x(), current->position.y(), current->position.z()},
        {aim.x, aim.y, aim.z}, {kLineProbe, kLineProbe, kLineProbe}, kQueryMask);
    if (!hit) {
        return std::unexpected(
            BotWorldUpdateError::of(Kind::CollisionQuery, arena_data::to_string(hit.error())));
    }
    // The result has two layers: the outer one reports a failed query, the inner one is empty when
    // nothing lies in the way.
    const bool blocked = hit->has_value();

    const float mx = current->position.x();
    const float mz = current->position.z();
    if (!std::isfinite(mx) || !std::isfinite(mz) || !std::isfinite(target_x) ||
        !std::isfinite(target_z)) {
        return composition("weapon planar steering");
    }
    const auto solved = steering(c.ship, mx, mz, target_x, target_z);
    // Without a steering solution the values read as perfectly aligned, but clear_shot below is
    // then false, so combat cannot become ready on them. Combat still uses the alignment for its
    // approach.
    geometry.alignment = solved ? solved->alignment : 1.0F;
    geometry.lateral = solved ? solved->lateral : 0.0F;
    geometry.yaw_velocity = c.ship.flight.yaw_velocity_degrees_per_second;
    if (!std::isfinite(geometry.yaw_velocity)) return composition("weapon yaw velocity");
    const auto& position = c.ship.transform.position;
    if (!finite3(position.x(), position.y(), position.z()))
        return composition("weapon shooter vector");
    // Covers arena obstacles and steering only. Team mates in the line are reported separately
    // through friendly_blocked, because combat answers them by moving, not just by holding fire.
    geometry.clear_shot = !blocked && solved.has_value();

    // A friendly of the own team between the ship and the aim point.
    const auto& resources = c.world.physical_ships.resources;
    const auto& extents = resources->profiles.get().bounds_half_extents;
    // Half the diagonal of the hull bounds over axes 0 and 2, plus one unit of margin: half
    // extents of 3 and 4 give 5 + 1 = 6. The same reach is used for each friendly ship.
    const float reach = std::sqrt(extents[0] * extents[0] + extents[2] * extents[2]) + 1.0F;
    // This line starts at the ship's centre, unlike the obstacle query above, which starts at the
    // muzzle.
    const float ax = position.x();
    const float ay = position.y();
    const float az = position.z();
    const float bx = aim.x - ax;
    const float by = aim.y - ay;
    const float bz = aim.z - az;
    const float length_squared = bx * bx + by * by + bz * bz;
    // With the aim point practically on the ship there is no direction to test, and the division
    // by length_squared below would blow up.
    if (length_squared > 1e-4F) {
        for (std::size_t other = 0; other < kBotSlots; ++other) {
            if (other == c.player) continue;
            const auto& slot =
                c.world.player_control.slot(PlayerId{static_cast<std::uint8_t>(other)});
            if (!slot || team_bit(slot->team) != c.team) continue;
            const ShipGlance& seen = (*c.ships)[other];
            if (!seen.present || !seen.active) continue;
            const float px = seen.x - ax;
            const float py = seen.y - ay;
            const float pz = seen.z - az;
            // Projects the friendly onto the line to the aim point. With the aim 10 units along x
            // and a friendly at (4, 0, 3), k is 40, length_squared is 100 and t is 0.4; the
            // remaining offset is 3, so a reach of 6 counts it as blocking.
            const float k = px * bx + py * by + pz * bz;
            // Keeps only ships strictly between shooter and aim point; those behind the shooter or
            // past the aim point do not matter.
            if (!(k > 0.0F && k < length_squared)) continue;
            const float t = k / length_squared;
            const float ex = px - bx * t;
            const float ey = py - by * t;
            const float ez = pz - bz * t;
            if (ex * ex + ey * ey + ez * ez <= reach * reach) {
                geometry.friendly_blocked = true;
                // One team mate in the way settles the answer.
                break;
            }
        }
    }
    return geometry;
}

}  // namespace weapon_geometry

// --- projectile threats -----------------------------------------------------------------------

namespace evasion {

// Feeds flying enemy bolts and rockets to one selector and returns its choice. A non-finite
// position or velocity in a considered projectile fails the whole selection instead of being
// skipped.
std::expected<ProjectileThreat, BotWorldUpdateError> select_threat(const TacticalContext& c) {
    const auto& extents = c.world.physical_ships.resources->profiles.get().bounds_half_extents;
    // The same hull half-diagonal as in the friendly check but with 9 units of margin, so half
    // extents of 3 and 4 give 14.
    const float radius = std::sqrt(extents[0] * extents[0] + extents[2] * extents[2]) + 9.0F;
    if (!std::isfinite(radius) || radius == 0.0F)
        return std::unexpected(BotWorldUpdateError::composition());
    const auto& own = c.ship.transform;
    ai::ProjectileThreatSelector selector;
    const auto consider = [&](std::int32_t id, float px, float py, float pz, float vx, float vy,
                              float vz, bool own_team) -> bool {
        ai::ProjectileThreatCandidate candidate;
        candidate.id = id;
        // Position and velocity are taken relative to the own ship, so the selector can treat the
        // ship as standing still at the origin.
        candidate.px = px - own.position.x();
        candidate.py = py - own.position.y();
        candidate.pz = pz - own.position.z();
        candidate.vx = vx - own.linear_velocity.x();
        candidate.vy = vy - own.linear_velocity.y();
        candidate.vz = vz - own.linear_velocity.z();
        if (!finite3(candidate.px, candidate.py, candidate.pz) ||
            !finite3(candidate.vx, candidate.vy, candidate.vz)) {
            return false;
        }
        // Own projectiles are passed over as a success, but only after the finite check: a corrupt
        // friendly projectile is an error too.
        if (own_team) return true;
        candidate.radius = radius;
        candidate.valid = true;
        selector.consider(candidate);
        return true;
    };
    if (c.world.plasma_weapons != nullptr) {
        for (std::uint8_t id = 0; id < kPlasmaSlots; ++id) {
            const auto bolt = c.world.plasma_weapons->bolt(id);
            if (!bolt) continue;
            const auto& s = bolt->snapshot;
            // A bolt still at its launch point has not flown yet.
            if (s.position == s.origin) continue;
            if (!consider(id, s.position.x, s.position.y, s.position.z, s.velocity.x, s.velocity.y,
                          s.velocity.z, team_bit(bolt->team) == c.team)) {
                return std::unexpected(BotWorldUpdateError::composition());
            }
        }
    }
    if (c.world.guided_weapons != nullptr) {
        const auto& pool = c.world.guided_weapons->pool;
        for (std::uint8_t id = 0; id < drav_simulation::kGuidedProjectileCapacity; ++id) {
            const auto rocket = pool.projectile(*drav_simulation::GuidedProjectileId::try_new(id));
            if (!rocket) continue;
            // Only the lowest bit of the tag is compared with the pilot's team, matching the use
            // of team_bit for bolts.
            const bool own_team = (rocket->tags[kGuidedTagTeam] & 1u) == c.team;
            // The offset keeps rocket ids apart from bolt ids, which fit in eight bits: rocket 3
            // becomes 1003 and bolt 3 stays 3. Dodge relies on this to notice that the threat has
            // changed.
            if (!consider(1000 + id, rocket->position.x, rocket->position.y, rocket->position.z,
                          rocket->velocity.x, rocket->velocity.y, rocket->velocity.z, own_team)) {
                return std::unexpected(BotWorldUpdateError::composition());
            }
        }
    }
    // The id and time mean something only when found is set; dodge tests that flag before it reads
    // the id.
    return ProjectileThreat{selector.found, static_cast<std::uint32_t>(selector.id), selector.time};
}

}  // namespace evasion

// --- the tactical claim -----------------------------------------------------------------------

namespace planning::tactical {

namespace {

// Flees along the line from the threat through the own ship to a goal 135 units further on. A ship
// at (30, 40) with the threat at the origin has length 50 and direction (0.6, 0.8), so it heads
// for (111, 148).
std::expected<void, BotWorldUpdateError> disengage(ai::BotFrame& frame, const TacticalContext& c,
                                                   BotPilot& pilot, float threat_x,
                                                   float threat_z) {
    const float dx = c.x - threat_x;
    const float dz = c.z - threat_z;
    const float squared = f32_fma(dx, dx, dz * dz);
    // Used when ship and threat share a spot, or the squared distance overflows, and no direction
    // can be derived. Odd players go towards +x and even ones towards -x.
    float ux = (c.player % 2 == 1) ? 1.0F : -1.0F;
    float uz = 0.0F;
    if (std::isfinite(squared) && squared > 1e-4F) {
        const float length = std::sqrt(squared);
        ux = dx / length;
        uz = dz / length;
    }
    return steer_suppressed(c, frame, pilot, c.x + 135.0F * ux, c.z + 135.0F * uz);
}

// Predicts where to aim, resolves the weapon geometry, then claims translation, yaw, weapon and
// rockets in that order. A target that cannot be fought ends in success without a claim;
// claim_tactical does not fall back to attacking structures in that case.
std::expected<void, BotWorldUpdateError> combat(ai::BotFrame& frame, const TacticalContext& c,
                                                BotPilot& pilot,
                                                arena_data::ArenaCollisionQueryScratch& scratch) {
    const std::uint8_t target = c.engagement.target;
    assert(target < kBotSlots && "engagement targets are player indices below 24");
    const auto& target_slot = c.world.player_control.slot(PlayerId{target});
    const auto seen = c.world.physical_ships.snapshot(target);
    // The target may have left, changed team or become inactive since the engagement was decided.
    // The firing cadence is reset so that its progress does not carry over to the next target.
    if (!target_slot || team_bit(target_slot->team) == c.team || !seen || !seen->active) {
        pilot.cadence.reset();
        return {};
    }
    const float tx = seen->transform.position.x();
    const float tz = seen->transform.position.z();
    // A non-finite planar target position is reported as an error, while non-finite velocities or
    // a broken own pose further down merely skip combat for this frame.
    if (!std::isfinite(tx) || !std::isfinite(tz))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    // Height is ignored: the range limits below apply to planar distance. Doubles are used so that
    // squaring large coordinates neither overflows nor loses precision as floats would.
    const double ddx = double(tx) - double(c.x);
    const double ddz = double(tz) - double(c.z);
    const std::uint64_t d2 = truncated_squared(ddx * ddx + ddz * ddz);
    const auto& own = c.ship.transform;
    if (!finite3(own.position.x(), own.position.y(), own.position.z()) ||
        !finite3(own.linear_velocity.x(), own.linear_velocity.y(), own.linear_velocity.z()) ||
        !finite3(seen->transform.linear_velocity.x(), seen->transform.linear_velocity.y(),
                 seen->transform.linear_velocity.z())) {
        pilot.cadence.reset();
        return {};
    }
    ai::InterceptRequest request;
    request.shooter_position = ai::Vector3{own.position.x(), own.position.y(), own.position.z()};
    request.shooter_velocity =
        ai::Vector3{own.linear_velocity.x(), own.linear_velocity.y(), own.linear_velocity.z()};
    request.target_position = ai::Vector3{
        seen->transform.position.x(), seen->transform.position.y(), seen->transform.position.z()};
    request.target_velocity =
        ai::Vector3{seen->transform.linear_velocity.x(), seen->transform.linear_velocity.y(),
                    seen->transform.linear_velocity.z()};
    const auto solution = ai::InterceptPolicy::solve(request);
    if (!solution) {
        pilot.cadence.reset();
        return {};
    }
    const ai::Vector3 aim = solution->aim_point;
    // Only x and z are checked here; resolve checks all three components of the aim point.
    if (!std::isfinite(aim.x) || !std::isfinite(aim.z))
        return std::unexpected(nav_error(ai::NavigationError::NonFinitePoint));
    auto geometry = weapon_geometry::resolve(c, aim.x, aim.z, aim, scratch);
    if (!geometry) return std::unexpected(relabel(geometry.error(), "combat weapon geometry"));
    // Moves to a new firing position with weapons suppressed and returns before any weapon or
    // rocket claim. The goal is built from the target's present position, not the aim point, and
    // the cadence is left as it was.
    if (geometry->friendly_blocked) {
        const auto goal = ai::FriendlyReposition::goal(c.x, c.z, tx, tz, pilot.bot);
        return steer_suppressed(c, frame, pilot, goal[0], goal[1]);
    }
    std::uint8_t envelope_code = 0;
    bool ready = false;
    // 50626 is 225 squared plus one, so a target at exactly 225 units is still in range. Code 2 is
    // used here with ready false and below with ready true, so the cadence needs both values to
    // tell the cases apart.
    if (d2 >= 50626 || !geometry->clear_shot) {
        envelope_code = 2;
    } else if (geometry->cannon.status != ai::CannonTrackStatus::Aligned) {
        envelope_code = 1;
    } else {
        // The cannon already points right; the hull must also face the aim point and turn at no
        // more than 12 degrees per second. Otherwise the code is 0.
        ready = geometry->alignment >= 0.995F && std::fabs(geometry->yaw_velocity) <= 12.0F;
        envelope_code = ready ? 2 : 0;
    }
    const auto& slot = *c.world.player_control.slot(PlayerId{c.player});
    // An unbound slot has no ship in the fleet and ends in the error below, because the available
    // energy cannot be read without one.
    const auto fleet =
        slot.bound ? c.world.power_grid.fleet().ship_by_handle(slot.fleet_handle) : std::nullopt;
    if (!fleet)
        return std::unexpected(
            BotWorldUpdateError::composition_during("combat source strategic ship"));
    const bool shielded = std::isfinite(seen->shield) && seen->shield > 0.0F;
    // The beam is considered only against a standing shield; a zero or NaN shield skips the energy
    // policy altogether.
    const bool beam = shielded && ai::EnergyWeaponPolicy::select(pilot.tactical_profile, d2,
                                                                 ai::vitality_milli(seen->shield),
                                                                 fleet->available_energy_milli);
    // The last argument keeps the low two bits of the bot number, so bots 1 and 5 pass the same
    // value 1. The result may be empty, which the approach branch below handles.
    const auto yaw = ai::WeaponYawPolicy::command(
        true, geometry->alignment, geometry->lateral, geometry->yaw_velocity,
        geometry->cannon.status != ai::CannonTrackStatus::Aligned, c.world.power_grid.tick(),
        static_cast<std::uint8_t>(pilot.bot & 3));
    const auto claimed_or = [](auto claimed) -> std::expected<void, BotWorldUpdateError> {
        if (!claimed) return std::unexpected(executor_error(claimed.error()));
        return {};
    };
    // 5184 is 72 squared. Beyond 72 units the ship closes in, but only while roughly facing the
    // target; otherwise it idles and turns first. At 72 units or less it holds position.
    if (d2 > 5184) {
        const auto translation = geometry->alignment > 0.2F ? ai::TranslationCommand::Forward
                                                            : ai::TranslationCommand::Idle;
        if (auto r = claimed_or(
                frame.claim_translation(ai::BotCommandAuthority::TacticalCombat, translation));
            !r) {
            return r;
        }
        // When the weapon policy wants no yaw during the approach, ordinary navigation yaw turns
        // the hull. At close range no such fallback is claimed.
        if (!yaw) {
            if (auto r =
                    claimed_or(frame.claim_navigation_yaw(ai::BotCommandAuthority::TacticalCombat,
                                                          geometry->alignment, geometry->lateral));
                !r) {
                return r;
            }
        }
    } else if (auto r = claimed_or(frame.claim_translation(ai::BotCommandAuthority::TacticalCombat,
                                                           ai::TranslationCommand::Idle));
               !r) {
        return r;
    }
    const ai::PlasmaCadenceContext cadence{pilot.tactical_profile, pilot.seed, pilot.bot};
    // The cadence keeps state in the pilot, so it is asked once, after the early returns and the
    // movement claims have passed.
    const auto primary = pilot.cadence.intent(beam, ready, envelope_code, cadence);
    if (!primary) return std::unexpected(BotWorldUpdateError::composition_during("combat claim"));
    ai::WeaponIntent intent;
    intent.cannon = geometry->cannon;
    intent.primary = *primary;
    intent.yaw = yaw;
    intent.target_present = true;
    intent.target = target;
    if (auto weapon = frame.claim_weapon(ai::BotCommandAuthority::TacticalCombat, intent); !weapon)
        return std::unexpected(executor_error(weapon.error()));

    // Rockets: the target's own controls and the nearest friendly of the target.
    std::optional<std::uint64_t> nearest;
    for (std::size_t other = 0; other < kBotSlots; ++other) {
        // Distances are measured from the target, not from the shooter, to find the team mate
        // closest to it. The shooter's own distance goes into the request separately as d2.
        if (other == c.player || other == target) continue;
        const auto& other_slot =
            c.world.player_control.slot(PlayerId{static_cast<std::uint8_t>(other)});
        if (!other_slot || team_bit(other_slot->team) != c.team) continue;
        const ShipGlance& friendly = (*c.ships)[other];
        // Presence is enough here; the line-of-fire check also demands an active ship.
        if (!friendly.present) continue;
        const double fx = double(friendly.x) - double(tx);
        const double fz = double(friendly.z) - double(tz);
        const std::uint64_t f2 = truncated_squared(fx * fx + fz * fz);
        // Stays empty when no team mate qualifies, so "nobody near" differs from a distance of
        // zero.
        if (!nearest || f2 < *nearest) nearest = f2;
    }
    ai::RocketLaunchRequest rocket;
    rocket.strategic_tick = c.world.power_grid.tick();
    rocket.tick_rate = c.world.power_grid.rules().strategic_ticks_per_second;
    rocket.aggression = pilot.tactical_profile.aggression;
    rocket.phase = pilot.bot;
    rocket.target = target;
    // Taken from the controls last applied for the target, so the policy knows whether it is
    // firing or launching itself.
    rocket.target_fires = target_slot->applied.weapons.primary_fire;
    rocket.target_launches = target_slot->applied.weapons.guided_ordnance;
    rocket.target_shield = seen->shield;
    rocket.target_armour = seen->armor;
    rocket.line_clear = geometry->clear_shot;
    rocket.distance_squared = d2;
    rocket.nearest_friendly_squared = nearest;
    if (auto launched = ai::RocketPolicy::claim(frame, rocket); !launched) {
        const auto& e = launched.error();
        // Executor refusals keep their own error; other rocket failures become a composition
        // error.
        if (e.kind == ai::RocketClaimErrorKind::Executor)
            return std::unexpected(executor_error(e.executor));
        return std::unexpected(BotWorldUpdateError::composition_during(ai::to_string(e)));
    }
    return {};
}

// Runs the evasion state kept in the pilot: finish a dodge in progress, wait out a retry pause,
// track the threat for the reaction delay, then pick a free side. dodge_side is 1 for left, 0 for
// right and 2 for no dodge. Ticks are strategic ticks throughout.
std::expected<void, BotWorldUpdateError> dodge(ai::BotFrame& frame, const TacticalContext& c,
                                               BotPilot& pilot,
                                               const evasion::ProjectileThreat& threat) {
    ProjectileEvasionState& state = pilot.evasion;
    const std::uint64_t now = c.world.power_grid.tick();
    const std::uint32_t rate = c.world.power_grid.rules().strategic_ticks_per_second;
    const auto failed = [] {
        return std::unexpected(BotWorldUpdateError::composition_during("projectile evasion claim"));
    };
    if (rate == 0) return failed();
    const auto claim = [&]() -> std::expected<void, BotWorldUpdateError> {
        const auto translation = state.dodge_side == 1 ? ai::TranslationCommand::StrafeLeft
                                                       : ai::TranslationCommand::StrafeRight;
        if (auto claimed = frame.claim_tactical_override(ai::BotCommandAuthority::ProjectileEvasion,
                                                         translation);
            !claimed) {
            return std::unexpected(executor_error(claimed.error()));
        }
        return {};
    };
    if (state.dodge_side != 2) {
        // A started dodge is claimed again each tick, even if its threat is gone. With dodge_end
        // at 120 the last claim falls on tick 119, and tick 120 goes straight on to a new
        // evaluation.
        if (now < state.dodge_end) return claim();
        state.dodge_side = 2;
    }
    if (now < state.next_evaluation) return {};
    if (!threat.found) {
        state.clear_tracking();
        return {};
    }
    // A new or different threat restarts the reaction clock. This tick always returns without a
    // dodge, so even a delay of 0 puts the dodge one tick later at the earliest.
    if (state.tracking == 0 || state.tracked_threat != threat.id) {
        state.tracking = 1;
        state.tracked_threat = threat.id;
        state.first_seen = now;
        state.reaction_delay = ai::ProjectileEvasionPolicy::reaction_delay_ticks(
            rate, pilot.seed, pilot.bot, threat.id, pilot.tactical_profile);
        return {};
    }
    // The ticks are unsigned, so a current tick before first_seen would wrap to a huge age and
    // skip the delay; it counts as 0 instead.
    const std::uint64_t seen_for = now >= state.first_seen ? now - state.first_seen : 0;
    if (seen_for < state.reaction_delay) return {};

    const auto& q = c.ship.transform.orientation;
    assert(std::isfinite(c.x) && std::isfinite(c.z) && std::isfinite(q.s()) &&
           "admitted physical ship pose remains finite");
    const int preferred = preferred_dodge_side(pilot.bot, threat.id, pilot.seed);
    // The x and z parts of the ship's local x axis in world space, taken from the first column of
    // the rotation matrix. The identity gives (1, 0), a quarter turn about y gives (0, -1). They
    // are not rescaled, so a tilted ship gets a nearer goal.
    const float lx = 1.0F - 2.0F * (q.y() * q.y() + q.z() * q.z());
    const float lz = 2.0F * (q.x() * q.z() - q.s() * q.y());
    const std::uint32_t tile = c.arena.grid.tile_size;
    // The preferred side is tried first and the other only if it fails. A side must have a finite
    // goal, stay within the cell span and have a clear segment; the cheap checks precede the
    // navigator query.
    for (const int side : {preferred, -preferred}) {
        const float gx = c.x + float(side) * kDodgeDistance * lx;
        const float gz = c.z + float(side) * kDodgeDistance * lz;
        if (!std::isfinite(gx) || !std::isfinite(gz)) continue;
        if (!dodge_within_cell_span(c.x, c.z, gx, gz, tile)) continue;
        if (!pilot.navigator.world_segment_clear(c.view, c.x, c.z, gx, gz)) continue;
        const std::uint32_t ticks = ai::ProjectileEvasionPolicy::dodge_duration_ticks(
            rate, pilot.seed, pilot.bot, threat.id);
        // Checked before anything is written, so an overflow leaves the evasion state untouched.
        if (now > std::numeric_limits<std::uint64_t>::max() - ticks ||
            state.dodge_count == std::numeric_limits<std::uint64_t>::max()) {
            return failed();
        }
        state.dodge_end = now + ticks;
        ++state.dodge_count;
        state.dodge_threat = threat.id;
        state.dodge_side = side > 0 ? 1 : 0;
        // Tracking is dropped once the dodge begins, so after it ends even the same projectile has
        // to be watched for a full reaction delay again.
        state.clear_tracking();
        return claim();
    }
    const std::uint32_t retry = ai::ProjectileEvasionPolicy::blocked_retry_ticks(rate);
    if (now > std::numeric_limits<std::uint64_t>::max() - retry) return failed();
    // Both sides are blocked: nothing is evaluated until this tick, and because tracking is
    // dropped the reaction delay then starts afresh.
    state.next_evaluation = now + retry;
    state.clear_tracking();
    return {};
}

}  // namespace

bool dodge_within_cell_span(float own_x, float own_z, float goal_x, float goal_z,
                            std::uint32_t tile) {
    // Zero would divide by zero below. 16777216 is 2 to the power 24, up to which a float holds
    // each integer exactly, so the tile size converts without rounding.
    if (tile == 0 || tile > 16777216) return false;
    const float size = drav_core::numeric::u64_to_f32(tile);
    const auto cell = [&](float v) { return drav_core::numeric::f32_to_i64_saturating(v / size); };
    const std::int64_t manhattan =
        std::llabs(cell(goal_x) - cell(own_x)) + std::llabs(cell(goal_z) - cell(own_z));
    // A straight move of the dodge distance spans at most 84·√2 < 119 units over both axes, and
    // each axis may cross one boundary more than its length covers. A fixed limit of four cells
    // would refuse every dodge on tiles below 21 units, which is every packaged arena.
    constexpr std::int64_t kDodgeSpanUnits = 119;
    // Rounds the span up to whole tiles and adds one extra boundary per axis. A tile of 16 gives 8
    // + 2 = 10 cells; a tile of 200 gives 1 + 2 = 3, which the minimum of 4 then lifts.
    const std::int64_t span = (kDodgeSpanUnits + tile - 1) / tile + 2;
    return manhattan <= std::max<std::int64_t>(4, span);
}

// Runs the evasion step alone, without fleeing, fighting or attacking structures. It advances the
// same pilot state as claim_tactical does.
std::expected<void, BotWorldUpdateError> claim_dodge(ai::BotFrame& frame, const TacticalContext& c,
                                                     BotPilot& pilot,
                                                     const evasion::ProjectileThreat& threat) {
    if (auto dodged = dodge(frame, c, pilot, threat); !dodged)
        return std::unexpected(relabel(dodged.error(), "projectile evasion claim"));
    return {};
}

// The side is a pure hash of bot, threat and seed, so repeated evaluations of one projectile
// always start with the same side and replays agree. An even hash gives 1, the positive local x
// side, which dodge claims as StrafeLeft.
int preferred_dodge_side(std::uint8_t bot, std::uint32_t threat, std::uint64_t seed) {
    const std::uint64_t h = ai::splitmix64_finalise(
        (std::uint64_t{bot} * 0x9E3779B97F4A7C15ULL) ^
        (std::uint64_t{threat} * 0xBF58476D1CE4E5B9ULL ^ seed) ^ 0x63D835F63EB489A5ULL);
    return (h & 1) == 0 ? 1 : -1;
}

// Picks exactly one of fleeing, fighting or attacking structures, in that order of priority, and
// then lets dodge claim its override on top. An error in the chosen behaviour returns before the
// dodge runs.
std::expected<void, BotWorldUpdateError> claim_tactical(
    ai::BotFrame& frame, ai::TeamDirector& director,
    arena_data::ArenaCollisionQueryScratch& scratch, const TacticalContext& c, BotPilot& pilot,
    const evasion::ProjectileThreat& threat) {
    std::optional<std::array<float, 2>> threat_point;
    // Fleeing is decided from the pilot's own engagement, while combat below goes by the one in
    // the context. If the threat has no snapshot or a non-finite position, the choice falls
    // through to the other behaviours.
    if (pilot.engagement.committed &&
        pilot.engagement.last.state == ai::EngagementState::Disengage) {
        if (const auto seen = c.world.physical_ships.snapshot(pilot.engagement.target)) {
            const float tx = seen->transform.position.x();
            const float tz = seen->transform.position.z();
            if (std::isfinite(tx) && std::isfinite(tz)) threat_point = std::array{tx, tz};
        }
    }
    if (threat_point) {
        if (auto fled = disengage(frame, c, pilot, (*threat_point)[0], (*threat_point)[1]); !fled)
            return std::unexpected(relabel(fled.error(), "disengagement claim"));
        // Fleeing or fighting discards the stored structure attack, so a later attack does not
        // resume from an outdated snapshot. It is kept if the claim failed.
        pilot.structure_attack.snapshot.reset();
    } else if (c.engagement.committed && c.engagement.engaged) {
        if (auto fought = combat(frame, c, pilot, scratch); !fought)
            return std::unexpected(relabel(fought.error(), "combat claim"));
        pilot.structure_attack.snapshot.reset();
    } else if (auto attacked = structure_attack::claim(frame, director, scratch, c, pilot);
               !attacked) {
        return std::unexpected(relabel(attacked.error(), "structure attack claim"));
    }
    if (auto dodged = dodge(frame, c, pilot, threat); !dodged)
        return std::unexpected(relabel(dodged.error(), "projectile evasion claim"));
    return {};
}

}  // namespace planning::tactical

}  // namespace drav_runtime::bot_world
