/*
 * Turns combat events into short-lived effects, wrecks, debris, log lines and the destruction
 * camera. advance_combat_effects runs once per update: it ages what exists, then takes in
 * strategic explosions, eliminations, effect requests and beam contacts in that order, and finally
 * refreshes anchored effects. The steps share the effects store, the sampled world and scratch
 * vectors that are emptied after use. Eliminations and effect requests are taken out of the
 * caller's queues, and a failed log write ends the update early.
 */
#include "drav_game_product/world_presentation/combat_effects.h"
#include "presentation_math.h"

#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/log.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/sustained_beam.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::world_presentation {

namespace combat_log {

// Rounds to the nearest centimetre, halves away from zero, so 1.234 gives 123. NaN becomes 0 and
// values out of range stop at the integer limits, because casting them directly would be
// undefined.
std::int32_t centimetres(float metres) noexcept {
    const float scaled = metres * 100.0f;
    if (std::isnan(scaled)) return 0;
    const float rounded = std::round(scaled);
    // The largest int32 has no exact float, so the upper test uses 2^31 with >=. The lower limit
    // is exact and may be cast, hence the strict < there.
    if (rounded >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (rounded < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Keeps fmt's shortest digits but never prints an exponent. Text without an 'e', including "inf"
// and "nan", is returned unchanged.
std::string plain_float(float value) {
    std::string text = fmt::format("{}", value);
    const auto e = text.find('e');
    if (e == std::string::npos) return text;
    // Expand the shortest scientific form into plain digits.
    const bool negative = text[0] == '-';
    const std::string mantissa = text.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    // The exponent text carries a sign and perhaps a leading zero, as in "-07" or "+20", and
    // std::stoi reads both.
    const int exponent = std::stoi(text.substr(e + 1));
    std::string digits;
    for (const char c : mantissa)
        if (c != '.') digits.push_back(c);
    // The value is 0.digits × 10^(exponent + 1).
    const int point = exponent + 1;
    std::string out = negative ? "-" : "";
    // For 1e-07 the digits are "1" and point is -6, so six zeros follow "0." and the result is
    // 0.0000001.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // For 1.5e+20 the digits are "15" and point is 21, so 19 zeros are appended.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// An unknown weapon gives no name. present_requests then writes no launch line for it but still
// admits the effect.
std::optional<std::string_view> launch_weapon_name(std::uint8_t weapon) noexcept {
    switch (weapon) {
        case 0:
            return "plasma";
        case 1:
            return "kinetic-rocket";
        case 2:
            return "emp-rocket";
        default:
            return std::nullopt;
    }
}

// The owner is printed as -1 when the launch is not attached to one. Kinds other than plasma and
// rocket launches report sound "none" with pitch 0, and only plasma uses the pitch from the
// request.
std::string launch_line(const PresentationEffectRequest& r, std::string_view weapon) {
    const std::string owner = r.attached_to_owner ? std::to_string(r.owner_player) : "-1";
    std::string_view sound = "none";
    float pitch = 0.0f;
    if (r.kind == EffectRequestKind::PlasmaLaunch) {
        sound = "plasma";
        pitch = r.sound_pitch;
    } else if (r.kind == EffectRequestKind::RocketLaunch) {
        sound = "rocket";
        pitch = 1.0f;
    }
    return fmt::format(
        "[world-presentation] phase=launch-presentation outcome=spawned kind={} owner={} "
        "eventSequence={} projectile={} strengthPermille={} position={},{},{} "
        "positionCentimetres={},{},{} lifetime=0.09 sound={} soundPitch={}",
        weapon, owner, r.event_sequence, r.projectile_id, r.strength_per_mille,
        plain_float(r.position[0]), plain_float(r.position[1]), plain_float(r.position[2]),
        centimetres(r.position[0]), centimetres(r.position[1]), centimetres(r.position[2]), sound,
        plain_float(pitch));
}

std::string first_launch_line(std::string_view arena, std::string_view weapon,
                              const PresentationEffectRequest& r) {
    return fmt::format(
        "[world-presentation] arena={} event=projectile-launch kind={} sequence={} projectile={}",
        arena, weapon, r.event_sequence, r.projectile_id);
}

std::string detonation_line(const PresentationEffectRequest& r) {
    // Only the lowest bit of the profile picks the name: 3 prints "emp" and 2 prints
    // "kinetic-rocket".
    return fmt::format(
        "[world-presentation] phase=detonation-presentation outcome=spawned profile={} "
        "eventSequence={} projectile={} position={},{},{} scale={} salt={}",
        (r.explosion_profile & 1u) != 0 ? "emp" : "kinetic-rocket", r.event_sequence,
        r.projectile_id, plain_float(r.position[0]), plain_float(r.position[1]),
        plain_float(r.position[2]), plain_float(r.scale), r.salt);
}

}  // namespace combat_log

namespace {

using presentation_math::saturating_increment;

// Returns whether the sink took the line. Callers treat false as a reason to stop.
bool write_line(drav_host_api::LogSink& log, std::string_view text) {
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, "world-presentation",
                                          text)
        .has_value();
}

// A negative, NaN or infinite delta counts as no time passing, so the wreck and burst timers can't
// run backwards or be poisoned.
float frame_step(float delta) noexcept {
    return std::isfinite(delta) && delta > 0.0f ? delta : 0.0f;
}

float shield_radius_metres(const drav_ship_data::PreparedShip& ship) noexcept {
    const std::uint32_t mm = ship.manifest().gameplayCollision.shieldSurface.radiusMillimeters;
    return mm == 0 ? 0.0f : static_cast<float>(mm) / 1000.0f;
}

}  // namespace

}  // namespace drav_game_product::world_presentation

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;

// Returns false only when a log write fails while requests are presented. Beam contacts and the
// anchored refresh are then skipped for this update.
bool WorldPresentation::advance_combat_effects(const PresentationHost& host,
                                               const CombatContext& context, CombatIntake& intake) {
    // 1. Age the effects.
    effects.age(context.delta);
    // Only wrecks and bursts use this cleaned step. The other stages get the raw delta, and
    // present_beam_contacts limits it for itself.
    const float step = frame_step(context.delta);
    // 2. and 3.
    cool_wrecks(step);
    advance_bursts(step);
    // 4. Strategic effects.
    present_strategic(host, context, intake);
    // 5. Eliminations, oldest first; the queue is left empty.
    if (intake.eliminations != nullptr) {
        // Clearing before the swap is what hands the caller back an empty queue. Without it,
        // leftover events would land in the caller's queue.
        elimination_scratch_.clear();
        elimination_scratch_.swap(*intake.eliminations);
        for (const auto& event : elimination_scratch_)
            present_elimination(host, context, event);
        elimination_scratch_.clear();
    }
    // 6. The cosmetic world.
    if (cosmetic.world) step_cosmetic_world(host, context.delta);
    // 7. Presentation effect requests.
    if (intake.effects != nullptr) {
        effect_scratch_.clear();
        effect_scratch_.swap(*intake.effects);
        const bool logged = present_requests(host.log, context, effect_scratch_);
        // Emptied before the result is tested, so requests left over after a failed write are
        // dropped and not presented later.
        effect_scratch_.clear();
        if (!logged) return false;
    }
    // 8. Beam contacts, 9. anchored refresh.
    present_beam_contacts(context);
    // Comes last so that effects admitted earlier in this update are covered as well.
    effects.refresh_anchored(context.arena, sampled_world_ptr());
    return true;
}

// A wreck goes when its cooling time is used up, or earlier when its player is alive again. If the
// player is not in the sampled world, only the time counts.
void WorldPresentation::cool_wrecks(float step) {
    const auto* world = sampled_world_ptr();
    std::erase_if(wrecks, [&](CoolingWreckage& wreck) {
        if (const auto* ship = sampled_ship::find(world, wreck.ship.player.value)) {
            // The sample can still show the victim alive when the elimination arrives. Requiring
            // seen_down keeps such a wreck, which would otherwise vanish at once; it is dropped
            // only after the ship has been seen down and then alive.
            if (sampled_ship::alive(*ship) && wreck.seen_down != 0) return true;
            if (!sampled_ship::alive(*ship)) wreck.seen_down = 1;
        }
        wreck.cooling = std::min(wreck.cooling + step, kWreckCoolingSeconds);
        return wreck.cooling >= kWreckCoolingSeconds;
    });
}

// Each burst fires a first blast at 0.18 and a second at 0.52 seconds, and is removed at 3.6. The
// stage field makes sure each blast fires once.
void WorldPresentation::advance_bursts(float step) {
    struct Queued {
        std::array<float, 3> position;
        float scale;
        std::uint32_t salt;
    };
    // Has room for both blasts of kMaxCollapseBursts bursts, as one long step can fire both. This
    // relies on bursts never holding more than that, because the index is not checked.
    std::array<Queued, 2 * kMaxCollapseBursts> queue{};
    std::size_t queued = 0;
    const auto fire_first = [&](CollapseBurst& burst) {
        // The two blasts share one seed, and the different XOR constants give them different
        // salts.
        queue[queued++] = {burst.first_position, 3.8f, burst.socket_seed ^ 0xE11E0001u};
        burst.stage = 1;
    };
    const auto fire_second = [&](CollapseBurst& burst) {
        queue[queued++] = {burst.second_position, 4.8f, burst.socket_seed ^ 0xC20A0002u};
        burst.stage = 2;
    };
    for (auto& burst : bursts) {
        burst.elapsed = std::min(burst.elapsed + step, 3.6f);
        if (burst.elapsed >= 0.52f) {
            // These are two separate tests on purpose. A step of 0.6 seconds from the start fires
            // the first blast, which sets stage 1, and the second test then fires the other in the
            // same update.
            if (burst.stage == 0) fire_first(burst);
            if (burst.stage == 1) fire_second(burst);
        } else if (burst.elapsed >= 0.18f && burst.stage == 0) {
            fire_first(burst);
        }
    }
    // Removal follows the firing loop, so a burst that jumps straight to 3.6 still gets both
    // blasts out.
    std::erase_if(bursts, [](const CollapseBurst& burst) { return burst.elapsed >= 3.6f; });
    for (std::size_t i = 0; i < queued; ++i)
        effects.admit_transient(
            effect_builders::explosion_effect(3, 0, queue[i].position, {0.0f, 1.0f, 0.0f},
                                              {0.0f, 0.0f, 0.0f}, queue[i].scale, queue[i].salt));
}

// Advances the strategic state and turns each explosion it reports into an effect plus any debris.
// With no strategic data or no arena the state is reset, so nothing from before the gap carries
// over.
void WorldPresentation::present_strategic(const PresentationHost& host,
                                          const CombatContext& context,
                                          const CombatIntake& intake) {
    if (intake.strategic == nullptr || context.arena == nullptr) {
        strategic.reset();
        return;
    }
    explosion_scratch_.clear();
    strategic.advance(context.arena, intake.strategic, context.hangar_position, explosion_scratch_);
    for (const auto& explosion : explosion_scratch_) {
        effects.admit_transient(
            effect_builders::explosion_effect(3, 0, explosion.position, {0.0f, 1.0f, 0.0f},
                                              {0.0f, 0.0f, 0.0f}, explosion.scale, explosion.salt));
        // Owner 255 gets the explosion but no tower debris and no follow-up burst.
        if (explosion.owner != 255) {
            tower_debris(host, *context.arena, explosion.socket);
            schedule_collapse_burst(*context.arena, explosion);
        }
        // Independent of the owner test: an explosion with an owner other than 255 and a source
        // other than 2 produces both kinds of debris.
        if (explosion.source != 2) deployable_debris(host, explosion);
    }
    explosion_scratch_.clear();
}

// Debris, wreck and explosion need the victim's sampled ship and are skipped without it. The
// destruction camera for the local player is set up either way.
void WorldPresentation::present_elimination(const PresentationHost& host,
                                            const CombatContext& context,
                                            const drav_protocol::EliminationEvent& event) {
    const auto& fields = event.fields();
    const std::uint8_t victim = fields.victim.value;
    const InterpolatedShipFrame* frame = sampled_ship::find(sampled_world_ptr(), victim);
    if (frame != nullptr) {
        // The wreck stores this copy, so it keeps the pose of the moment of elimination while the
        // sampled world moves on.
        const InterpolatedShipFrame copy = *frame;
        ship_destruction_debris(host, context, event, copy);
        // Removing earlier wrecks of the same victim first keeps at most one per player.
        std::erase_if(wrecks,
                      [&](const CoolingWreckage& w) { return w.ship.player.value == victim; });
        // Cooling starts at zero. seen_down starts at 1 if the sample already shows the ship down,
        // so the next sight of it alive clears the wreck.
        wrecks.push_back(CoolingWreckage{
            copy, 0.0f, static_cast<std::uint8_t>(sampled_ship::alive(copy) ? 0 : 1)});
        effects.admit_transient(effect_builders::explosion_effect(
            2, 0, copy.position, copy.velocity, copy.velocity, 4.5f, victim));
    }
    if (local_player && *local_player == victim) {
        if (combat_feel.capturing) {
            saturating_increment(combat_feel.local_deaths);
            combat_feel.seen_death = true;
        }
        DestructionCamera camera;
        // The camera last presented is preferred, which lets the destruction view start from that
        // pose; the normal camera is the fallback. With neither, the pose stays unset.
        const auto& current = presented_camera ? presented_camera : normal_camera;
        if (current) {
            camera.eye = std::array<float, 3>{current->eye.x, current->eye.y, current->eye.z};
            camera.pose = current;
            camera.focus = {current->target.x, current->target.y, current->target.z};
            camera.camera_value = current->vertical_fov_degrees;
        }
        // The ship's position replaces the camera target as focus, so this block must come after
        // the one above.
        if (frame != nullptr) {
            camera.look = frame->position;
            camera.focus = frame->position;
        }
        camera.timer = 0.0f;
        // Armed only when somebody other than the victim did it. Read killer together with this
        // flag: it is 0 when there is no attacker, which could also be a player id.
        camera.armed = fields.attacker && fields.attacker->value != victim ? 1 : 0;
        camera.killer = fields.attacker ? fields.attacker->value : 0;
        camera.followed = victim;
        destruction_camera = camera;
    }
}

// Handles the requests in queue order: count, log, then admit. At the first failed write it
// returns false, and neither that request nor the ones after it are admitted.
bool WorldPresentation::present_requests(drav_host_api::LogSink& log, const CombatContext& context,
                                         std::vector<QueuedPresentationEffect>& queue) {
    for (const auto& queued : queue) {
        const auto& r = queued.request;
        if (combat_feel.capturing) {
            if (r.is_launch() && r.launch_weapon == 0)
                saturating_increment(combat_feel.plasma_launches);
            if (r.kind == EffectRequestKind::ShieldImpact)
                saturating_increment(combat_feel.shield_impacts);
            if (r.kind == EffectRequestKind::MetalImpact)
                saturating_increment(combat_feel.metal_impacts);
        }
        if (r.is_launch()) {
            if (const auto weapon = combat_log::launch_weapon_name(r.launch_weapon)) {
                if (context.presentation_log &&
                    !write_line(log, combat_log::launch_line(r, *weapon)))
                    return false;
                // Both rocket types share one flag, so only the first of either gets the
                // first-launch line.
                bool& flag = r.launch_weapon == 0 ? plasma_launch_logged : rocket_launch_logged;
                if (!flag) {
                    const std::string_view arena =
                        arena_name ? std::string_view(*arena_name) : "unknown";
                    if (!write_line(log, combat_log::first_launch_line(arena, *weapon, r)))
                        return false;
                    // Set only after the write has succeeded.
                    flag = true;
                }
            }
        }
        if (r.kind == EffectRequestKind::Detonation && context.presentation_log &&
            !write_line(log, combat_log::detonation_line(r)))
            return false;
        const drav_ship_data::PreparedShip* definition = context.ship_definition;
        // A shield key with a zero low byte holds the player id in the next byte: 0x0500 means
        // player 5. If that player has no live ship, the effect is admitted without a ship
        // definition. Keys with another low byte keep the definition.
        if (r.kind == EffectRequestKind::ShieldImpact && (r.shield_key & 0xFFu) == 0 &&
            live_ship_frame(sampled_world_ptr(),
                            static_cast<std::uint8_t>((r.shield_key >> 8) & 0xFFu)) == nullptr)
            definition = nullptr;
        effects.admit_effect(r, definition, context.arena, sampled_world_ptr());
    }
    return true;
}

// Emits an impact for each ship whose beam touches a live target: one at first contact, then about
// ten per second while contact lasts. The requests are collected first and admitted after the
// loop.
void WorldPresentation::present_beam_contacts(const CombatContext& context) {
    const auto* world = sampled_world_ptr();
    const bool installed = context.ship_definition != nullptr || context.client != nullptr;
    if (world == nullptr || !installed) {
        // Clearing the cadence makes the next contact count as new and fire at once.
        beam_cadence = {};
        return;
    }
    std::array<bool, 24> seen{};
    request_scratch_.clear();
    // The cap equals the emission period, so one update can't owe more than one impact per ship. A
    // NaN delta passes through both std::max and std::min here and is caught where the timer is
    // reduced.
    const float step = std::min(std::max(context.delta, 0.0f), 0.1f);
    for (const auto& ship : world->ships()) {
        const std::uint8_t id = ship.player.value;
        // The cadence arrays have 24 entries, so larger ids are skipped to stay inside them.
        if (id >= 24) continue;
        seen[id] = true;
        const auto target_id = sampled_ship::beam_target(ship);
        const InterpolatedShipFrame* target =
            target_id ? live_ship_frame(world, *target_id) : nullptr;
        const bool contact = target != nullptr && sampled_ship::beam_contact(ship);
        bool emit = false;
        // Losing contact resets the timer, so touching the target again fires without waiting.
        if (!contact) {
            beam_cadence.active[id] = 0;
            beam_cadence.timer[id] = 0.0f;
        } else if (beam_cadence.active[id] == 0) {
            beam_cadence.active[id] = 1;
            beam_cadence.timer[id] = 0.1f;
            emit = true;
        } else {
            beam_cadence.timer[id] -= std::isnan(step) ? 0.0f : step;
            // The small threshold counts a timer left just above zero by rounding as expired.
            if (!(beam_cadence.timer[id] > 0.000001f)) {
                // Adding the period to the remainder keeps the average rate steady. A timer of
                // 0.02 reduced by 0.05 is -0.03, and the next wait is 0.07 instead of a full 0.1.
                beam_cadence.timer[id] = std::max(beam_cadence.timer[id] + 0.1f, 0.0f);
                emit = true;
            }
        }
        // Placed after the cadence update, so the timers keep running even when there is no ship
        // definition to build an impact from.
        if (!emit || context.ship_definition == nullptr || request_scratch_.size() >= 24) continue;
        std::optional<drav_client::CannonPresentationRig> rig;
        if (context.client != nullptr)
            rig = context.client->cannon_presentation_rig(sampled_ship::cannon_pitch(ship));
        const auto muzzle =
            effect_geometry::muzzle_pose(ship.position, ship.rotation, rig ? &*rig : nullptr);
        PresentationEffectRequest request;
        request.strength_per_mille = 0;
        // The target can't be null here, because an impact is emitted only on contact. While the
        // shield is up, the position is the muzzle and the key names the target in its second
        // byte, the layout that present_requests decodes.
        if (target->shield > 0.0f) {
            request.kind = EffectRequestKind::ShieldImpact;
            request.shield_key = static_cast<std::uint32_t>(target->player.value) << 8;
            request.position = muzzle.origin;
        } else {
            // Without a shield, the hit is sought on a sphere of the shield radius around the
            // target, up to 300 along the muzzle direction.
            const auto hit = drav_simulation::sustained_beam::beam_ray_sphere_contact_distance(
                {muzzle.origin[0], muzzle.origin[1], muzzle.origin[2]},
                {muzzle.direction[0], muzzle.direction[1], muzzle.direction[2]},
                {target->position[0], target->position[1], target->position[2]},
                shield_radius_metres(*context.ship_definition), 300.0f);
            float distance = 0.0f;
            if (hit) {
                distance = *hit;
            } else {
                // If the ray misses the sphere, the ship's own beam length is used, or 300 when
                // that is negative or not finite.
                const float length = sampled_ship::beam_length(ship);
                distance = std::isfinite(length) && length >= 0.0f ? length : 300.0f;
            }
            distance = std::clamp(distance, 0.01f, 300.0f);
            request.kind = EffectRequestKind::MetalImpact;
            request.position = {muzzle.origin[0] + muzzle.direction[0] * distance,
                                muzzle.origin[1] + muzzle.direction[1] * distance,
                                muzzle.origin[2] + muzzle.direction[2] * distance};
            // The normal runs along the beam, away from the shooter; it is not taken from the
            // target's surface.
            request.surface_normal = muzzle.direction;
        }
        request_scratch_.push_back(request);
    }
    // Ships absent from this sample lose their cadence, so one that returns in contact fires at
    // once.
    for (std::size_t id = 0; id < 24; ++id) {
        if (seen[id]) continue;
        beam_cadence.active[id] = 0;
        beam_cadence.timer[id] = 0.0f;
    }
    for (const auto& request : request_scratch_)
        effects.admit_effect(request, context.ship_definition, context.arena, world);
    request_scratch_.clear();
}

}  // namespace drav_game_product
