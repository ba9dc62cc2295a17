// The world presentation's probe: the combat-feel snapshot and the shake bookkeeping behind it,
// the launch-flash telemetry, the sustained beam as the publish pass draws it, and the camera
// restore after a watcher imposed a pose.

#include "drav_game_product/world_presentation/presentation_probe.h"
#include "presentation_math.h"

#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_game_product/world_presentation/projectile_render.h"
#include "drav_game_product/world_presentation/sampled_ship.h"
#include "drav_game_product/world_presentation/world_presentation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product {

using namespace world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;

namespace {

using presentation_math::saturating_increment;

using presentation_math::length;

// This is the same status bit that the publish pass tests before it draws a live beam, so the
// probe and the picture agree on who is firing.
bool beam_on(const InterpolatedShipFrame& ship) noexcept {
    return ship.status_flag_18;
}

}  // namespace

namespace world_presentation::presentation_probe {

// Counts the edges of the shake, not its frames: intensities 0, 0.4, 0.2, 0 add one start and one
// end. The previous state is kept in feel.shaking, so it must be compared before it is
// overwritten.
void record_shake(CombatFeelCounters& feel, float intensity, const Vec3f& eye_offset,
                  const Vec3f& look_offset) noexcept {
    // A NaN intensity compares false and therefore counts as not shaking.
    const bool shaking = intensity > 0.0f;
    if (shaking && !feel.shaking) saturating_increment(feel.shake_starts);
    if (!shaking && feel.shaking) saturating_increment(feel.shake_ends);
    feel.shaking = shaking;
    feel.last_intensity = intensity;
    // fmax keeps the peak when the other operand is not a number.
    feel.peak_intensity = std::fmax(feel.peak_intensity, intensity);
    feel.peak_eye_offset = std::fmax(feel.peak_eye_offset, length(eye_offset));
    feel.peak_look_offset = std::fmax(feel.peak_look_offset, length(look_offset));
}

// Returns the local player's ship only while it is alive and firing its beam. The pointer refers
// to a ship of the given world frame and must not outlive it.
const InterpolatedShipFrame* beam_subject(const InterpolatedWorldFrame* world,
                                          std::optional<std::uint8_t> local_player) noexcept {
    if (world == nullptr || !local_player) return nullptr;
    const auto* ship = sampled_ship::find(world, *local_player);
    if (ship == nullptr || !sampled_ship::alive(*ship) || !beam_on(*ship)) return nullptr;
    return ship;
}

// Measures the beam from the mesh that projectile_render builds, instead of computing length and
// contact a second time, so the numbers reported are those of the drawn beam. It yields nothing
// when the catalogue is not installed or the mesh cannot be built.
std::optional<SustainedBeamVisualPresentation> beam_visual(
    const InterpolatedWorldFrame& world, const InterpolatedShipFrame& ship,
    const drav_client::client_application::CannonPresentationRig* rig,
    const PublishCatalogue& catalogue) {
    if (!catalogue.installed()) return std::nullopt;
    const auto mesh = projectile_render::beam_mesh(ship, &world, rig, catalogue);
    if (!mesh) return std::nullopt;
    SustainedBeamVisualPresentation out;
    // The count covers every living ship with its beam on, including the subject when it meets
    // that test.
    for (const auto& other : world.ships())
        if (sampled_ship::alive(other) && beam_on(other)) ++out.active_beams;
    const auto muzzle = effect_geometry::muzzle_pose(ship.position, ship.rotation, rig);
    out.muzzle_position = muzzle.origin;
    out.muzzle_direction = muzzle.direction;
    out.beam_position = {mesh->position.x, mesh->position.y, mesh->position.z};
    out.beam_length = mesh->scale.z;
    const Vec3f up = geometry::rotate(ship.rotation, {0.0f, 1.0f, 0.0f});
    const float up_length = geometry::magnitude(up);
    // A rotation that is degenerate or not finite would make the division meaningless, so a fixed
    // unit vector along z stands in for it.
    out.up = std::isfinite(up_length) && up_length > 0.0001f
                 ? Vec3f{up[0] / up_length, up[1] / up_length, up[2] / up_length}
                 : Vec3f{0.0f, 0.0f, 1.0f};
    out.ship_position = ship.position;
    // The beam mesh carries the contact test's answer as the sign of its x scale.
    out.contact = mesh->scale.x > 0.0f;
    out.target = sampled_ship::beam_target(ship);
    return out;
}

}  // namespace world_presentation::presentation_probe

// Combines counters gathered over time in combat_feel with values read from the current frame.
// Without capturing, a local player, a sampled world and that player's ship in it, there is no
// snapshot.
std::optional<CombatFeelSnapshot> WorldPresentation::combat_feel_snapshot() const {
    if (!combat_feel.capturing || !local_player || !sampled_world) return std::nullopt;
    const auto* ship = sampled_ship::find(&*sampled_world, *local_player);
    if (ship == nullptr) return std::nullopt;
    CombatFeelSnapshot s;
    const auto& feel = combat_feel;
    s.plasma_launches = feel.plasma_launches;
    s.shield_impacts = feel.shield_impacts;
    s.metal_impacts = feel.metal_impacts;
    s.local_deaths = feel.local_deaths;
    // These two count the effects alive at this moment, whereas shield_impacts and metal_impacts
    // above are running totals.
    for (const auto& effect : effects.effects()) {
        if (effect.kind == kShieldImpactKind) ++s.shield_impact_effects;
        if (effect.kind == kMetalImpactKind) ++s.metal_impact_effects;
    }
    if (same_process.ship_present)
        for (const auto& piece : same_process.ship_debris)
            if (piece.generation == *local_player) ++s.local_debris_bodies;  // the owner's id
    s.shake_starts = feel.shake_starts;
    s.shake_ends = feel.shake_ends;
    s.shield = ship->shield;
    s.armor = ship->armor;
    // The pitch is in radians; 57.29578 converts it, so 0.5 becomes about 28.6 degrees.
    s.cannon_pitch_degrees = sampled_ship::cannon_pitch(*ship) * 57.29578f;
    s.last_intensity = feel.last_intensity;
    s.peak_intensity = feel.peak_intensity;
    s.peak_eye_offset = feel.peak_eye_offset;
    s.peak_look_offset = feel.peak_look_offset;
    s.materializing = sampled_ship::materializing(*ship) ? 1 : 0;
    s.materialization_ticks = sampled_ship::materialization_ticks(*ship);
    const bool alive = sampled_ship::alive(*ship);
    const bool wrecked = std::any_of(wrecks.begin(), wrecks.end(), [&](const CoolingWreckage& w) {
        return w.ship.player.value == *local_player;
    });
    // Bits from low to high: alive, shaking, destruction camera, wreck present, and alive again
    // after a seen death with the destruction camera gone. A ship that has come back and is
    // shaking reads 1 + 2 + 16 = 19.
    s.flags = static_cast<std::uint8_t>((alive ? 1 : 0) | (feel.shaking ? 2 : 0) |
                                        (destruction_camera ? 4 : 0) | (wrecked ? 8 : 0) |
                                        (!destruction_camera && alive && feel.seen_death ? 16 : 0));
    return s;
}

// The launch-flash totals come from the effect store's counters, while the active flashes and the
// player's shield impacts are counted from the effects present now.
WeaponLaunchOriginTelemetry WorldPresentation::weapon_launch_origin_telemetry(
    std::uint8_t player) const {
    WeaponLaunchOriginTelemetry t;
    const auto& counters = effects.launch_flashes;
    t.spawned = counters.admitted;
    t.retired = counters.expired;
    t.evicted_at_capacity = counters.refused;
    for (const auto& effect : effects.effects()) {
        if (effect.kind == kLaunchFlashKind) ++t.active;
        // Bits 8 to 15 of the key hold the player and bit 0 must be clear: for player 3 the key
        // 0x0300 counts and 0x0301 does not.
        const std::uint32_t key = effect.anchor.shield_key;
        if (effect.kind == kShieldImpactKind && effect.anchor.kind == EffectAnchorKind::Shield &&
            (key & 1u) == 0 && ((key >> 8) & 0xFFu) == player)
            ++t.shield_impacts;
    }
    return t;
}

// Rebuilds the beam with a rig for the ship's current cannon pitch. Without a rig a null pointer
// is handed on, and the beam is still attempted.
std::optional<SustainedBeamVisualPresentation>
WorldPresentation::sustained_beam_visual_presentation(
    const drav_client::client_application::ClientApplication& client) const {
    const auto* ship = presentation_probe::beam_subject(sampled_world_ptr(), local_player);
    if (ship == nullptr) return std::nullopt;
    const drav_ship_data::PreparedShip* product = client.active_ship();
    if (product == nullptr) return std::nullopt;
    const auto rig = client.cannon_presentation_rig(sampled_ship::cannon_pitch(*ship));
    return presentation_probe::beam_visual(*sampled_world, *ship, rig ? &*rig : nullptr,
                                           PublishCatalogue{true, product});
}

// Both the rig and the normal camera are reset, so that neither carries state from the imposed
// pose into the next camera update.
void WorldPresentation::restore_camera_after_imposed_pose() noexcept {
    rig.full_reset();
    normal_camera.reset();
}

}  // namespace drav_game_product
