/*
 * Supplies three values for the materialization effect: a tick clock derived from the deployment
 * countdown, a box around the ship with its cannon at a given pitch, and the idle emitter of one
 * slot. The functions share no state and do not call one another. The publish pass reads the clock
 * first, then uses the box both to place the reveal plane and to overwrite the emitter's default
 * parameters.
 */
#include "drav_game_product/world_presentation/materialization.h"

#include "drav_core/numeric.h"
#include "drav_ship_data/prepared_ship.h"

#include <algorithm>
#include <cmath>

namespace drav_game_product::world_presentation::materialization {

// Turns the countdown into 60 Hz ticks that begin 960 ms after the countdown stands at 8000. With
// 7040 ms left the clock has started at tick 0; with 5040 ms left, 2000 ms have passed, which is
// tick 120.
DeploymentClock deployment_clock(std::optional<float> remaining_ms) noexcept {
    if (!remaining_ms) return {};
    const float c = 8000.0f - std::min(*remaining_ms, 8000.0f) - 960.0f;
    // The negated comparison also catches NaN, which std::min passes through; a countdown still
    // above 7040 ms lands here as a negative value.
    if (!(c >= 0.0f)) return {false, 0};
    const std::uint32_t ticks =
        drav_core::numeric::f32_to_u32_saturating(std::floor(c * 60.0f / 1000.0f));
    // The cap of 300 ticks is five seconds, reached when 2040 ms remain, and it also keeps the
    // cast to 16 bits lossless.
    return {true, static_cast<std::uint16_t>(std::min<std::uint32_t>(ticks, 300))};
}

Built<Bounds> assembly::bounds(float cannon_pitch, const drav_ship_data::PreparedShip& ship) {
    const auto& manifest = ship.manifest();
    const auto joint = ship.cannon_pitch_joint();
    if (!joint) return std::unexpected(publish_code::kBuilder);
    const drav_ship_data::ShipNode* node = nullptr;
    // On duplicate ids the first node wins, as does the first resource below.
    for (const auto& n : manifest.nodes)
        if (n.id == joint->childNodeID) node = node == nullptr ? &n : node;
    if (node == nullptr) return std::unexpected(publish_code::kBuilder);
    const drav_ship_data::ShipRenderResource* resource = nullptr;
    for (const auto& r : manifest.renderResources)
        if (r.id == node->renderResourceID && resource == nullptr) resource = &r;
    if (resource == nullptr) return std::unexpected(publish_code::kBuilder);
    const auto frame = ship.cannon_pitch_node_frame(cannon_pitch);
    if (!frame) return std::unexpected(publish_code::kBuilder);

    // The box starts as the manifest's own bounds, so the cannon can enlarge it but never shrink
    // it.
    std::array<double, 3> lo{manifest.bounds.minimum.x, manifest.bounds.minimum.y,
                             manifest.bounds.minimum.z};
    std::array<double, 3> hi{manifest.bounds.maximum.x, manifest.bounds.maximum.y,
                             manifest.bounds.maximum.z};
    const auto& f = frame->forward;
    const auto& u = frame->up;
    // x = up × forward in a frame whose y is up and z forward.
    const std::array<double, 3> right{u.y * f.z - u.z * f.y, u.z * f.x - u.x * f.z,
                                      u.x * f.y - u.y * f.x};
    const auto& box = resource->bounds;
    // The bits of the counter choose maximum or minimum per axis: corner 5 is binary 101, so it
    // takes maximum x, minimum y and maximum z. All eight corners are needed because a pitched box
    // is no longer aligned to the axes.
    for (int corner = 0; corner < 8; ++corner) {
        const double x = (corner & 1) != 0 ? box.maximum.x : box.minimum.x;
        const double y = (corner & 2) != 0 ? box.maximum.y : box.minimum.y;
        const double z = (corner & 4) != 0 ? box.maximum.z : box.minimum.z;
        const std::array<double, 3> p{frame->position.x + x * right[0] + y * u.x + z * f.x,
                                      frame->position.y + x * right[1] + y * u.y + z * f.y,
                                      frame->position.z + x * right[2] + y * u.z + z * f.z};
        for (int axis = 0; axis < 3; ++axis) {
            lo[axis] = std::min(lo[axis], p[axis]);
            hi[axis] = std::max(hi[axis], p[axis]);
        }
    }
    using drav_core::numeric::f64_to_f32;
    return Bounds{{f64_to_f32(lo[0]), f64_to_f32(lo[1]), f64_to_f32(lo[2])},
                  {f64_to_f32(hi[0]), f64_to_f32(hi[1]), f64_to_f32(hi[2])}};
}

Built<drav_presentation::ParticleEmitter> retained_emitter(std::uint32_t slot) {
    if (slot >= kSlots) return std::unexpected(publish_code::kBuilder);
    auto compute = asset("shaders/hangar_materialization.comp.spv");
    auto vertex = asset("shaders/hangar_materialization.vert.spv");
    auto fragment = asset("shaders/hangar_materialization.frag.spv");
    auto texture = asset(kParticleTexture);
    auto identity = presentation_id(publish_id::kMaterialization + slot);
    if (!compute || !vertex || !fragment || !texture || !identity)
        return std::unexpected(publish_code::kBuilder);
    drav_presentation::ParticleEmitterConfig config(std::move(*compute), std::move(*vertex),
                                                    std::move(*fragment));
    config.texture = std::move(*texture);
    config.style = {0, 1};
    config.particle_capacity = 64;
    config.spawn_count = 1;
    config.first_timing = 0.9f;
    config.second_timing = 0.0f;
    // Elements 3 to 5 are the box minimum and 6 to 8 its maximum; the publish pass replaces
    // exactly these six once a ship occupies the slot, so their positions must match there.
    config.parameters = {0.0f, 0.0f,   0.0f, -6.5f,  0.0f,  -5.5f, 6.5f, 1.5f,
                         5.5f, -0.35f, 9.0f, -0.35f, 0.35f, 17.0f, 0.35f};
    return drav_presentation::ParticleEmitter(*identity, std::move(config));
}

}  // namespace drav_game_product::world_presentation::materialization
