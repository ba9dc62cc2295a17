/*
 * Builds the mesh instances for projectiles, sustained beams, charge glows and transient effects.
 * The builders return values and keep no state; identities come from a fixed base combined with a
 * player, index or slot, so the same item gets the same identity in each frame. Beam and glow each
 * have a live and a hidden form with one shared identity, and the caller pushes one of the two.
 * Several mesh fields carry effect data instead of their usual meaning, such as the sign of a
 * beam's x scale.
 */
#include "drav_game_product/world_presentation/projectile_render.h"

#include "drav_client/client_application.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_simulation/sustained_beam.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::world_presentation::projectile_render {

namespace {

using drav_presentation::DebugColor;
using drav_presentation::MeshEffect;
using drav_presentation::MeshInstance;
using drav_presentation::Quaternion;
using drav_presentation::Vec3;

// One row per projectile kind. The rocket flag selects the model, its part mask and the extra
// surface materials; the other columns are copied into the mesh.
struct KindRow {
    bool rocket;
    std::uint32_t render_class;
    std::array<float, 3> color;
    std::int32_t effect;
    std::array<float, 3> params;
};

// ProjectileCopy::kind indexes this table directly, so the order of the rows is part of the
// contract.
constexpr std::array<KindRow, 4> kKinds{{
    {false, 8, {0.08f, 0.72f, 1.0f}, 1, {6.5f, 0.72f, 10.0f}},
    {true, 6, {1.0f, 0.24f, 0.025f}, 1, {8.5f, 0.9f, 18.0f}},
    {true, 6, {0.025f, 0.72f, 1.0f}, 1, {8.5f, 0.9f, 18.0f}},
    {false, 8, {0.025f, 0.48f, 1.0f}, 4, {14.0f, 3.2f, 18.0f}},
}};

constexpr std::array<float, 3> kBeamColor{0.18f, 0.92f, 1.0f};
constexpr std::array<float, 3> kGlowColor{0.05f, 0.68f, 1.0f};

// Packs colour into the first three effect values and the kind's own parameters into the last
// three.
MeshEffect effect_of(std::int32_t kind, const std::array<float, 3>& color,
                     const std::array<float, 3>& params) noexcept {
    return MeshEffect{kind, {color[0], color[1], color[2], params[0], params[1], params[2]}};
}

DebugColor tint_of(const std::array<float, 3>& color) noexcept {
    return DebugColor{color[0], color[1], color[2], 1.0f};
}

// A weapon-effect cube: the renderer's weapon-effect pass draws it from its effect channel, so
// the cube model itself is masked out (node mask 0), as the plasma rows are. Drawn as a model,
// the opaque cube would hide the effect's own glow, which sits at its centre.
Built<MeshInstance> cube(std::uint64_t id) {
    auto identity = presentation_id(id);
    if (!identity) return std::unexpected(identity.error());
    auto locator = asset(kCubeAsset);
    if (!locator) return std::unexpected(locator.error());
    MeshInstance mesh(*identity, std::move(*locator));
    mesh.resources.part_mask = 0;
    mesh.render_class = 8;
    return mesh;
}

// The live beam and its placeholder both start here, which gives them the same identity, model and
// material.
Built<MeshInstance> beam_cube(std::uint8_t player) {
    auto mesh = cube(publish_id::kBeam + player);
    if (!mesh) return mesh;
    mesh->material.debug_color = tint_of(kBeamColor);
    mesh->material.effect = effect_of(7, kBeamColor, {4.8f, 0.28f, 1.0f});
    return mesh;
}

Built<MeshInstance> glow_cube(std::uint8_t player) {
    auto mesh = cube(publish_id::kChargeGlow + player);
    if (!mesh) return mesh;
    mesh->material.debug_color = tint_of(kGlowColor);
    mesh->material.effect = effect_of(8, kGlowColor, {7.8f, 2.4f, 2.4f});
    return mesh;
}

}  // namespace

// Gives the shortest rotation from +Z to the direction of travel, with w first. For travel along
// +X, w is the square root of 0.5 and y is the same, about 0.707 each, a quarter turn about Y.
Quaternion heading_rotation(const std::array<float, 3>& velocity) noexcept {
    const float length = std::hypot(std::hypot(velocity[0], velocity[1]), velocity[2]);
    // A velocity that is zero, tiny or not finite keeps +Z, which comes out as the identity
    // rotation.
    std::array<float, 3> d{0.0f, 0.0f, 1.0f};
    if (std::isfinite(length) && length > 1e-4f)
        d = {velocity[0] / length, velocity[1] / length, velocity[2] / length};
    // Near -Z the half-angle cosine approaches zero and the division below would blow up, so a
    // half turn about Y is returned directly.
    if (d[2] < -0.9999f) return {0.0f, 0.0f, 1.0f, 0.0f};
    const float w = std::sqrt((1.0f + d[2]) / 2.0f);
    if (w <= 1e-4f) return Quaternion::identity();
    return {w, -d[1] / (2.0f * w), d[0] / (2.0f * w), 0.0f};
}

Built<MeshInstance> projectile_mesh(const ProjectileCopy& copy) {
    // A negative index would become a huge identity offset in the cast below, and the kind must
    // stay inside the table.
    if (copy.index < 0 || copy.kind >= kKinds.size())
        return std::unexpected(publish_code::kBuilder);
    const KindRow& row = kKinds[copy.kind];
    auto identity =
        presentation_id(publish_id::kProjectile + static_cast<std::uint64_t>(copy.index));
    if (!identity) return std::unexpected(identity.error());
    auto locator = asset(row.rocket ? kRocketAsset : kCubeAsset);
    if (!locator) return std::unexpected(locator.error());
    MeshInstance mesh(*identity, std::move(*locator));
    mesh.resources.part_mask = row.rocket ? drav_presentation::kAllMeshParts : 0;
    mesh.render_class = row.render_class;
    mesh.position = vec3(copy.position);
    mesh.rotation = heading_rotation(copy.velocity);
    // The floor of 0.01 keeps a projectile of zero or negative radius from collapsing or turning
    // inside out.
    const float r = std::max(copy.radius, 0.01f);
    mesh.scale = {r, r, r};
    mesh.material.debug_color = tint_of(row.color);
    mesh.material.effect = effect_of(row.effect, row.color, row.params);
    if (row.rocket) {
        mesh.material.surface_treatment =
            drav_presentation::SurfaceTreatment{{27071.0f, 0.02f, 0.04f, 0.01f, 0.0f}, 0.0f, 3.0f};
        mesh.material.procedural_material =
            drav_presentation::ProceduralMaterial{{0.25f, 2.8f, 0.7f, 1.5f}};
    }
    mesh.velocity = vec3(copy.velocity);
    mesh.alpha = std::clamp(copy.fade_in, 0.0f, 1.0f);
    mesh.visible = 1;
    return mesh;
}

// Length is stored in the z scale, direction in velocity, and contact in the sign of the x scale.
// The beam probe reads the length and the contact back, so these encodings must change together.
Built<MeshInstance> beam_mesh(std::uint8_t player, const std::array<float, 3>& origin,
                              const std::array<float, 3>& direction, float length, bool hit,
                              bool overdriven) {
    auto mesh = beam_cube(player);
    if (!mesh) return mesh;
    mesh->position = vec3(origin);
    mesh->scale = {hit ? 1.0f : -1.0f, 1.0f, length};
    mesh->velocity = vec3(direction);
    mesh->alpha = overdriven ? 0.52f : 0.94f;
    mesh->visible = 1;
    return mesh;
}

// Takes the length reported in the frame, then replaces it with the contact distance if the
// referenced player is visible and the ray meets that player's shield sphere. Without contact the
// reported length stays.
Built<MeshInstance> beam_mesh(const drav_client_network::InterpolatedShipFrame& frame,
                              const drav_client_network::InterpolatedWorldFrame* world,
                              const drav_client::client_application::CannonPresentationRig* rig,
                              const PublishCatalogue& catalogue) {
    if (!catalogue.flag || catalogue.ship == nullptr)
        return std::unexpected(publish_code::kBuilder);
    const auto pose = effect_geometry::muzzle_pose(frame.position, frame.rotation, rig);
    float length = frame.beam_presentation_length;
    // A missing or unusable length falls back to the full range of 300.
    if (!std::isfinite(length) || !(length > 0.0f)) length = 300.0f;
    bool hit = false;
    if (frame.player_reference_present && world != nullptr) {
        for (const auto& target : world->ships()) {
            if (target.player.value != frame.referenced_player) continue;
            if (target.visible) {
                // The manifest stores millimetres: 6500 becomes 6.5. The catalogue holds one ship,
                // so its radius serves for whichever target is referenced.
                const float radius =
                    static_cast<float>(catalogue.ship->manifest()
                                           .gameplayCollision.shieldSurface.radiusMillimeters) /
                    1000.0f;
                const auto contact =
                    drav_simulation::sustained_beam::beam_ray_sphere_contact_distance(
                        {pose.origin[0], pose.origin[1], pose.origin[2]},
                        {pose.direction[0], pose.direction[1], pose.direction[2]},
                        {target.position[0], target.position[1], target.position[2]}, radius,
                        300.0f);
                if (contact) {
                    hit = true;
                    length = *contact;
                }
            }
            break;
        }
    }
    // The lower limit keeps a contact at distance zero from giving a beam with zero scale.
    return beam_mesh(frame.player.value, pose.origin, pose.direction,
                     std::clamp(length, 0.01f, 300.0f), hit, frame.status_flag_19);
}

// Stands in for a beam that is off, under the live beam's identity; the negative x scale means no
// contact.
Built<MeshInstance> beam_placeholder(std::uint8_t player) {
    auto mesh = beam_cube(player);
    if (!mesh) return mesh;
    mesh->scale = {-1.0f, 1.0f, 300.0f};
    mesh->velocity = {0.0f, 0.0f, 1.0f};
    mesh->alpha = 0.0f;
    mesh->visible = 0;
    return mesh;
}

// Charge saturates at 1000 and drives the size linearly: 0 gives 0.72, 500 gives 1.61 and 1000
// gives 2.5. The velocity field carries the charge fraction and the overdrive mark here, not a
// motion.
Built<MeshInstance> charge_mesh(std::uint8_t player, const std::array<float, 3>& muzzle,
                                std::uint16_t charge, bool overdriven) {
    auto mesh = glow_cube(player);
    if (!mesh) return mesh;
    const float c = static_cast<float>(std::min<std::uint16_t>(charge, 1000)) / 1000.0f;
    const float s = 0.72f + 1.78f * c;
    mesh->position = vec3(muzzle);
    mesh->scale = {s, s, s};
    mesh->velocity = {c, overdriven ? 1.0f : 0.0f, 0.0f};
    mesh->alpha = overdriven ? 0.55f : 0.88f;
    mesh->visible = 1;
    return mesh;
}

Built<MeshInstance> retained_charge_mesh(std::uint8_t player) {
    auto mesh = glow_cube(player);
    if (!mesh) return mesh;
    mesh->alpha = 0.0f;
    mesh->visible = 0;
    return mesh;
}

Built<MeshInstance> effect_mesh(const TransientEffect& effect) {
    // The slot is OR-ed into the identity base, so it is confined to the low 52 bits, and slot 0,
    // which would leave the bare base, is refused.
    constexpr std::uint64_t kSlotLimit = std::uint64_t{1} << 52;
    if (effect.slot == 0 || effect.slot >= kSlotLimit)
        return std::unexpected(publish_code::kEffectBuild);
    auto mesh = cube(publish_id::kTransientEffect | effect.slot);
    if (!mesh) return std::unexpected(publish_code::kEffectBuild);
    mesh->position = vec3(effect.position);
    mesh->scale = {effect.scale, effect.scale, effect.scale};
    // Kinds 9 to 12 keep the default debug colour; their colour still reaches the effect values.
    const bool explosion = effect.kind >= 9 && effect.kind <= 12;
    if (!explosion) mesh->material.debug_color = tint_of(effect.color);
    mesh->material.effect =
        effect_of(static_cast<std::int32_t>(effect.kind), effect.color, effect.params);
    mesh->velocity = vec3(effect.motion);
    // Fades linearly over the lifetime: age 0.3 of 1.2 gives 0.75, and an overdue effect stays at
    // 0.
    mesh->alpha = std::clamp(1.0f - effect.age / effect.lifetime, 0.0f, 1.0f);
    mesh->visible = 1;
    return mesh;
}

}  // namespace drav_game_product::world_presentation::projectile_render
