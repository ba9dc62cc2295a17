/*
 * Draws a falling tower as one mesh per destruction component, plus a particle emitter sized to
 * the whole tower. publish_fragments takes each piece's motion from a matching physics body when
 * strategic bodies are present, and from a closed formula over burst.elapsed when they are not.
 * The formula keeps no state between calls, so the same burst and elapsed time give the same pose.
 * The profile table supplies the delay, fade and glow, and tower_box measures the components for
 * the emitter.
 */
#include "drav_game_product/world_presentation/tower_collapse.h"

#include "arena_data/destruction.h"
#include "arena_data/tables.h"
#include "drav_game_product/world_presentation/combat_effects.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_presentation/store.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/rendered_debris.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::world_presentation::tower_collapse {

namespace {

using arena_data::ArenaInfrastructureDestructionComponent;
using drav_presentation::Quaternion;

// Times are on the same clock as CollapseBurst::elapsed. fade_to must stay above fade_from,
// because fade_opacity divides by their difference.
struct ProfileRow {
    float delay;
    float fade_from;
    float fade_to;
    float glow;
};

constexpr std::array<ProfileRow, 4> kProfiles{{
    {0.46f, 3.0f, 3.6f, 0.42f},
    {0.02f, 0.52f, 1.1f, 1.0f},
    {0.28f, 2.8f, 3.6f, 0.58f},
    {0.12f, 1.15f, 1.8f, 0.82f},
}};

// Radians of tumble per unit of elapsed time, indexed by mass class, so a higher class turns more
// slowly.
constexpr std::array<float, 3> kTumbleRates{2.234f, 1.2566f, 0.5934f};

// A profile past the table uses the last row: 9 reads row 3.
const ProfileRow& row(std::uint8_t profile) noexcept {
    return kProfiles[std::min<std::size_t>(profile, kProfiles.size() - 1)];
}

float milli(std::int32_t value) noexcept {
    return static_cast<float>(value) / 1000.0f;
}

float base_height(const arena_data::ArenaSocket& socket,
                  const arena_data::ArenaInfrastructureProduct& product) noexcept {
    return socket.world_y ? static_cast<float>(*socket.world_y) : milli(product.root_y_millimeters);
}

float assembly_scale(const arena_data::ArenaInfrastructureProduct& product,
                     std::uint32_t component) noexcept {
    return static_cast<float>(product.components[component].scale_permille) / 1000.0f;
}

// Only profile 1 shows the owner's colour; the other profiles share one grey. Owners other than 0
// and 2 get green.
std::array<float, 3> class_tint(std::uint8_t profile, std::uint8_t owner) noexcept {
    if (profile != 1) return {0.28f, 0.3f, 0.34f};
    if (owner == 0) return {0.08f, 0.72f, 1.0f};
    if (owner == 2) return {1.0f, 0.08f, 0.12f};
    return {0.12f, 1.0f, 0.34f};
}

// The tumble axis takes bits 0 to 7, 7 to 13 and 15 to 22 of the seed.
Quaternion tumble(std::uint32_t seed, float angle) noexcept {
    // A byte maps to the range -1 to 1: 0 gives -1 and 255 gives 1.
    const float ax = static_cast<float>(seed & 0xFFu) / 127.5f - 1.0f;
    // This part lies between 0.2 and about 0.7, so the axis leans upwards and cannot shrink to
    // zero length, whatever the seed.
    const float ay = static_cast<float>((seed >> 7) & 0x7Fu) / 255.0f + 0.2f;
    const float az = static_cast<float>((seed >> 15) & 0xFFu) / 127.5f - 1.0f;
    const float length = std::hypot(std::hypot(ax, ay), az);
    if (!std::isfinite(length) || length < 1e-4f) return Quaternion::identity();
    const float s = std::sin(angle / 2.0f);
    // The scalar part comes first, and the axis is divided by its length so that the result is a
    // unit rotation.
    return {std::cos(angle / 2.0f), ax / length * s, ay / length * s, az / length * s};
}

struct TowerOf {
    const arena_data::ArenaSocket* socket;
    const arena_data::ArenaInfrastructureProduct* product;
};

// A result guarantees that product->destruction is set, so callers read it without a further
// check.
std::optional<TowerOf> tower_of(const CollapseBurst& burst,
                                const arena_data::PreparedArenaData& arena) {
    const auto found = drav_runtime::physical_tower_debris::product_for_socket(arena, burst.socket);
    if (!found || !found->product->destruction) return std::nullopt;
    return TowerOf{found->socket, found->product};
}

}  // namespace

float fall_delay(std::uint8_t profile) noexcept {
    return row(profile).delay;
}

float fade_opacity(std::uint8_t profile, float elapsed) noexcept {
    const auto& r = row(profile);
    return 1.0f - std::clamp((elapsed - r.fade_from) / (r.fade_to - r.fade_from), 0.0f, 1.0f);
}

// The box is relative to the tower's root, in world units. One component index outside the
// product's list voids the whole box instead of leaving that piece out.
std::optional<TowerBox> tower_box(const arena_data::ArenaInfrastructureProduct& product) noexcept {
    if (!product.destruction || product.destruction->components.empty()) return std::nullopt;
    // Starting inside out lets the first component set both ends of each axis.
    TowerBox box{{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (const auto& c : product.destruction->components) {
        if (c.component_index >= product.components.size()) return std::nullopt;
        const float s = assembly_scale(product, c.component_index);
        // The assembly scale applies to the collision offset and the half extents but not to the
        // local centre. With a local centre of 2000 mm, an offset of 500 mm, a half extent of 1000
        // mm and a scale of 500 permille, the centre is 2.25 and the half size 0.5, so the axis
        // runs from 1.75 to 2.75.
        const std::array<float, 3> centre{
            milli(c.local_center_x_millimeters) + s * milli(c.collision_center_x_millimeters),
            milli(c.local_center_y_millimeters) + s * milli(c.collision_center_y_millimeters),
            milli(c.local_center_z_millimeters) + s * milli(c.collision_center_z_millimeters)};
        const std::array<float, 3> half{s * milli(c.half_extent_x_millimeters),
                                        s * milli(c.half_extent_y_millimeters),
                                        s * milli(c.half_extent_z_millimeters)};
        for (int axis = 0; axis < 3; ++axis) {
            box.minimum[axis] = std::min(box.minimum[axis], centre[axis] - half[axis]);
            box.maximum[axis] = std::max(box.maximum[axis], centre[axis] + half[axis]);
        }
    }
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(box.minimum[axis]) || !std::isfinite(box.maximum[axis]))
            return std::nullopt;
    return box;
}

// Builds the emitter without any burst data; shaped_secondary_fragment_emitter fills in place,
// size and time. The slot is added to the identity, so the four permitted slots, 0 to 3, stay
// distinct.
Built<drav_presentation::ParticleEmitter> retained_secondary_fragment_emitter(std::uint32_t slot) {
    if (slot > 3) return std::unexpected(publish_code::kFragmentEmitter);
    auto compute = asset("shaders/tower_collapse_fragment.comp.spv");
    auto vertex = asset("shaders/tower_collapse_fragment.vert.spv");
    auto fragment = asset("shaders/tower_collapse_fragment.frag.spv");
    auto identity = presentation_id(publish_id::kTowerFragmentEmitter + slot);
    if (!compute || !vertex || !fragment || !identity)
        return std::unexpected(publish_code::kBuilder);
    drav_presentation::ParticleEmitterConfig config(std::move(*compute), std::move(*vertex),
                                                    std::move(*fragment));
    config.style = {1, 0};
    config.particle_capacity = 96;
    config.spawn_count = 1;
    config.first_timing = 3.6f;
    config.second_timing = 0.0f;
    config.parameters = {0.0f, -0.21f, 0.0f,  -1.0f,  -1.0f, -1.0f, 1.0f, 1.0f,
                         1.0f, -0.55f, 0.12f, -0.55f, 0.55f, 0.42f, 0.55f};
    return drav_presentation::ParticleEmitter(*identity, std::move(config));
}

Built<drav_presentation::ParticleEmitter> shaped_secondary_fragment_emitter(
    std::uint32_t slot, const CollapseBurst& burst, const arena_data::PreparedArenaData& arena) {
    auto emitter = retained_secondary_fragment_emitter(slot);
    if (!emitter) return emitter;
    const auto tower = tower_of(burst, arena);
    if (!tower) return std::unexpected(publish_code::kFragmentEmitter);
    const auto box = tower_box(*tower->product);
    if (!box) return std::unexpected(publish_code::kFragmentEmitter);
    const float b = base_height(*tower->socket, *tower->product);
    std::array<float, 3> centre{};
    std::array<float, 3> half{};
    for (int axis = 0; axis < 3; ++axis) {
        centre[axis] = (box->minimum[axis] + box->maximum[axis]) / 2.0f;
        // The floor of 1 keeps a flat or very thin tower from giving the emitter almost no volume
        // on that axis.
        half[axis] = std::max((box->maximum[axis] - box->minimum[axis]) / 2.0f, 1.0f);
    }
    emitter->position = {static_cast<float>(tower->socket->world_x) + centre[0], b + centre[1],
                         static_cast<float>(tower->socket->world_z) + centre[2]};
    emitter->scale = {half[0], half[1], half[2]};
    emitter->first_state = burst.elapsed;
    emitter->second_state = 1.0f;
    // Masking to 23 bits keeps the seed non-negative as a signed integer.
    emitter->counters = {static_cast<std::int32_t>(burst.socket_seed & 0x7FFFFFu),
                         static_cast<std::int32_t>(burst.owner)};
    return emitter;
}

// Stops at the first component that fails. Meshes pushed before that point are not taken back out
// of the draft.
Published publish_fragments(drav_presentation::PresentationDraft& draft, const CollapseBurst& burst,
                            const arena_data::PreparedArenaData& arena,
                            const StrategicBodies& strategic) {
    const auto tower = tower_of(burst, arena);
    if (!tower) return std::unexpected(publish_code::kFragments);
    const auto& product = *tower->product;
    const auto& components = product.destruction->components;
    const float b = base_height(*tower->socket, product);
    // The multiplier spreads neighbouring sockets far apart in seed space. The sum wraps in
    // unsigned arithmetic, which is harmless for a seed.
    const std::uint32_t base = burst.socket_seed + 2654435769u * burst.socket;
    for (const auto& c : components) {
        // m is the component whose motion this piece follows: itself if it can collide, otherwise
        // its direct parent. Grandparents are not searched, so a piece whose parent cannot collide
        // either ends in an error.
        const ArenaInfrastructureDestructionComponent* m = c.collision_eligible ? &c : nullptr;
        if (m == nullptr && c.parent) {
            for (const auto& candidate : components) {
                if (candidate.collision_eligible && candidate.component_index == *c.parent) {
                    m = &candidate;
                    break;
                }
            }
        }
        if (m == nullptr || c.component_index >= product.components.size() ||
            m->component_index >= product.components.size()) {
            return std::unexpected(publish_code::kFragments);
        }
        // Each socket gets a block of 256 identities: socket 3 with component 5 adds 773. An index
        // of 256 or more would run into the next socket's block. The product is formed in 64 bits
        // so that it cannot wrap.
        auto identity = presentation_id(publish_id::kTowerFragment +
                                        256u * std::uint64_t{burst.socket} + c.component_index);
        if (!identity) return std::unexpected(publish_code::kFragments);
        auto locator = asset(product.components[c.component_index].model);
        if (!locator) return std::unexpected(locator.error());
        // The piece's own seed varies its surface, while m's seed drives the motion, so a piece
        // and the parent it follows move as one.
        const std::uint32_t c_seed = base + c.deterministic_seed;
        const std::uint32_t m_seed = base + m->deterministic_seed;
        const auto c_class = static_cast<std::uint8_t>(c.destruction_profile);
        const float d = fall_delay(static_cast<std::uint8_t>(m->destruction_profile));
        const float s_m = assembly_scale(product, m->component_index);

        Quaternion rotation = Quaternion::identity();
        std::array<float, 3> position{};
        std::array<float, 3> velocity{};
        bool moving = false;
        const drav_runtime::RenderedTowerDebrisState* body = nullptr;
        if (strategic.present) {
            for (const auto& candidate : strategic.bodies) {
                if (candidate.destruction_link == burst.socket &&
                    candidate.component == m->component_index) {
                    body = &candidate;
                    break;
                }
            }
        }
        if (body != nullptr) {
            rotation = quat(body->motion.rotation);
            velocity = body->motion.linear_velocity;
            // The body sits at the collision centre, while the mesh is placed by its origin, so
            // the rotated offset is subtracted. Without rotation, a body at height 10 with an
            // offset of 2 puts the mesh at 8.
            const auto offset = geometry::rotate(body->motion.rotation,
                                                 {s_m * milli(m->collision_center_x_millimeters),
                                                  s_m * milli(m->collision_center_y_millimeters),
                                                  s_m * milli(m->collision_center_z_millimeters)});
            position = {body->motion.position[0] - offset[0], body->motion.position[1] - offset[1],
                        body->motion.position[2] - offset[2]};
            moving = body->body != 0 && body->slot_value != 0;
        } else {
            // Time stays at 0 until the delay has passed, which holds the piece at its starting
            // pose.
            const float t = std::max(burst.elapsed - d, 0.0f);
            const auto v =
                arena_data::destruction::infrastructure_destruction_detachment_velocity(*m, m_seed);
            const float x0 =
                static_cast<float>(tower->socket->world_x) + milli(m->local_center_x_millimeters);
            const float y0 = b + milli(m->local_center_y_millimeters);
            const float z0 =
                static_cast<float>(tower->socket->world_z) + milli(m->local_center_z_millimeters);
            // The term 5.25 t² is half of a downward acceleration of 10.5. Height stops at 0.8
            // below the base: a piece starting 20 above it with no vertical speed would be at 20 -
            // 21 = -1 after t = 2, and is held at -0.8.
            position = {x0 + v.x * t, std::max(y0 + v.y * t - 5.25f * t * t, b - 0.8f),
                        z0 + v.z * t};
            const auto mass = std::min<std::size_t>(static_cast<std::size_t>(m->mass_class), 2);
            rotation = tumble(m_seed, t * kTumbleRates[mass]);
            velocity = {v.x, v.y, v.z};
            // When strategic bodies are present but none matches, the piece stays hidden, so the
            // formula never competes with the physics.
            moving = burst.elapsed >= d && !strategic.present;
        }

        // The glow falls with the square of the time left: at 1.8 the factor is 0.5, and profile 0
        // glows at 0.42 * 0.25 = 0.105.
        const float big_g = std::clamp(1.0f - burst.elapsed / 3.6f, 0.0f, 1.0f);
        const float g = row(c_class).glow * big_g * big_g;
        const float opacity = fade_opacity(c_class, burst.elapsed);
        const auto tint = class_tint(c_class, burst.owner);
        const float scale = assembly_scale(product, c.component_index);
        drav_presentation::MeshInstance mesh(*identity, std::move(*locator));
        mesh.rotation = rotation;
        mesh.position = vec3(position);
        mesh.scale = {scale, scale, scale};
        mesh.material.surface_treatment = drav_presentation::SurfaceTreatment{
            {static_cast<float>(c_seed % (1u << 24)), 1.0f, 0.82f, 1.0f, g},
            static_cast<float>(c_seed % 4),
            3.0f};
        mesh.material.procedural_material =
            drav_presentation::ProceduralMaterial{{0.0f, 3.8f * g, 0.72f * g, 1.0f}};
        mesh.material.debug_color = drav_presentation::DebugColor{tint[0], tint[1], tint[2], 1.0f};
        mesh.render_class = 3;
        mesh.velocity = vec3(velocity);
        mesh.alpha = opacity;
        // A hidden piece is still pushed, with visible set to 0, so the draft holds an entry for
        // each component.
        mesh.visible = moving && opacity > 0.0f ? 1 : 0;
        if (!draft.push_mesh(mesh).is_accepted()) return std::unexpected(publish_code::kFragments);
    }
    return {};
}

}  // namespace drav_game_product::world_presentation::tower_collapse
