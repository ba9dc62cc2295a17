/*
 * Turns strategic deployable records into meshes in a presentation draft, and draws the
 * translucent placement preview with its service rings. Mesh ids come in blocks of eleven per
 * slot: 0 to 4 for the body and mount, 5 for the fabrication lattice, 6 to 9 for the anchors and
 * 10 for the laser beam. A deployable's record first yields a material and alpha, then progress
 * and lifecycle decide which parts are visible, and hidden parts are still pushed with their
 * visible flag cleared. The preview reuses the same id scheme, models and push helper under its
 * own slot. A failed mesh or push ends the publishing call with an error, and meshes pushed before
 * it are not withdrawn here.
 */
#include "drav_game_product/arena_presentation/deployables.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_game_presentation/profiles.h"
#include "drav_game_product/arena_presentation/frame_inputs.h"
#include "drav_protocol/strategic_state.h"
#include "drav_runtime/deployable_targeting.h"
#include "scene_common.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <variant>

namespace drav_game_product::arena_presentation::deployables {
namespace {

using detail::clamp01;
using detail::i32_to_f32;
using detail::milli;
using drav_presentation::DebugColor;
using drav_presentation::PresentationDraft;
using drav_presentation::ProceduralMaterial;
using drav_presentation::Quaternion;
using drav_presentation::SurfaceTreatment;
using drav_presentation::Vec3;
using drav_protocol::StrategicDeployable;
using drav_protocol::StrategicState;

// Added to y for the yaw cradle and the mount. The preview code further down repeats the value as
// a literal, so both must change together.
constexpr float kMountHeight = 11.5f;
constexpr float kAnchor = 4.75f;
// Entry i belongs to part id 6 + i. The x sign alternates fastest and the z sign flips after two
// entries, an order the preview's anchor loop reproduces by arithmetic.
constexpr std::array<std::array<float, 2>, 4> kAnchorOffsets{
    {{-kAnchor, -kAnchor}, {kAnchor, -kAnchor}, {-kAnchor, kAnchor}, {kAnchor, kAnchor}}};

// A zero or negative total yields 0 instead of a division, so a record without a capacity reads as
// empty. Otherwise 30 of 120 gives 0.25, and results outside 0 to 1 are clamped.
float ratio(std::int32_t value, std::int32_t total) noexcept {
    if (total <= 0) return 0.0f;
    return clamp01(i32_to_f32(value) / i32_to_f32(total));
}

// Packs the varying weights around fixed ones shared by live and wrecked looks. Alpha is not part
// of the material, so callers carry it separately.
TurretMaterial material_of(float seed, float w2, float w4, float w5, float m1, float m2,
                           Vec3 color) {
    TurretMaterial m;
    m.material.surface_treatment = SurfaceTreatment{{seed, w2, 0.22f, w4, w5}, 0.0f, 3.0f};
    m.material.procedural_material = ProceduralMaterial{{0.72f, m1, m2, 2.2f}};
    m.material.debug_color = DebugColor{color.x, color.y, color.z, 1.0f};
    m.render_class = 3;
    return m;
}

// The modulo keeps the seed between 92000 and 157535, where a float still holds whole numbers
// exactly, so neighbouring ids get distinct seeds. Ids that differ by a multiple of 65536 share
// one.
float surface_seed(std::uint64_t id) noexcept {
    return detail::u64_to_f32(id % 65536u + 92000u);
}

// Alpha travels beside the material because push_part takes the two as separate arguments.
struct Look {
    TurretMaterial material;
    float alpha = 1.0f;
};

// Picks one of three looks in order of priority: wrecked, paused, then team coloured. A wreck that
// is also paused therefore keeps the wreck look.
Look look_of(const StrategicDeployable& deployable) {
    const auto& f = deployable.fields();
    const float seed = surface_seed(static_cast<std::uint64_t>(f.id));
    // Damage runs from 0 at full health to 1 at none: 30 of 120 health gives 0.75. Without a
    // positive maximum it counts as fully damaged, which also avoids dividing by zero.
    const float d = f.maximum_health <= 0
                        ? 1.0f
                        : clamp01(1.0f - i32_to_f32(f.health) / i32_to_f32(f.maximum_health));
    const float q = ratio(f.charge, f.capacity);
    if (f.lifecycle == 3 || f.lifecycle == 4) {
        // Wreck alpha follows the remaining cooldown: 90 or more gives 0.72 and 45 gives 0.36.
        // From about 22 downwards the 0.18 floor applies, so alpha alone does not make a wreck
        // vanish.
        return {material_of(seed, d, 0.88f, 0.0f, 0.0f, 0.0f, {0.22f, 0.025f, 0.02f}),
                std::max(0.18f, 0.72f * clamp01(i32_to_f32(f.cooldown) / 90.0f))};
    }
    // Both material values rise linearly with charge. Empty gives 0.45 and 0.12, half gives 1.85
    // and 0.5, and full gives 3.25 and 0.88.
    const float m1 = 0.45f + 2.8f * q;
    const float m2 = 0.12f + 0.76f * q;
    // Pausing replaces the team colour with orange and lowers alpha to 0.68, while damage and
    // charge still shape the surface.
    if (f.pause != 0) {
        return {
            material_of(seed, std::max(d, 0.08f), 0.46f * d, 0.08f, m1, m2, {1.0f, 0.34f, 0.025f}),
            0.68f};
    }
    constexpr std::array<Vec3, 3> kTeams{
        {{0.04f, 0.72f, 0.96f}, {0.055f, 1.0f, 0.22f}, {1.0f, 0.045f, 0.075f}}};
    // Team values of 2 and above share the last colour, which also keeps the index inside the
    // table.
    const Vec3 color = kTeams[std::min<std::uint8_t>(f.team, 2)];
    return {material_of(seed, std::max(d, 0.08f), 0.46f * d, 0.08f, m1, m2, color), 1.0f};
}

Vec3 lifted(Vec3 p) noexcept {
    return {p.x, p.y + kMountHeight, p.z};
}

// Rotates the offset around the vertical axis, recovering cosine and sine straight from the
// quaternion. That holds only for a unit rotation about y, so a pitched rotation must not be
// passed in. At 90 degrees c is 0 and s is 1, which takes offset (-4.75, -4.75) to (-4.75, 4.75).
Vec3 anchor_position(Vec3 p, Quaternion r, std::size_t i) noexcept {
    const float c = 1.0f - 2.0f * r.y * r.y;
    const float s = 2.0f * r.w * r.y;
    const float a = kAnchorOffsets[i][0];
    const float b = kAnchorOffsets[i][1];
    return {p.x + (a * c + b * s), p.y, p.z + (-a * s + b * c)};
}

// The defaults describe a miss: full 300 length with sign -1. A hit carries sign +1, and the sign
// is handed to the beam effect as the first component of its scale argument.
struct BeamCut {
    float length = 300.0f;
    float sign = -1.0f;
};

// The ray from the muzzle against a deployable's box.
BeamCut against_box(Vec3 o, Vec3 f, Vec3 centre) {
    // Half extents, so the box is 11.25 wide and deep and 15 high around the given centre.
    const Vec3 half{5.625f, 7.5f, 5.625f};
    const float squared = f.x * f.x + f.y * f.y + f.z * f.z;
    // Non-finite input or a nearly zero direction returns the default miss, because the division
    // by length below would otherwise give meaningless components.
    if (!drav_presentation::is_finite(o) || !drav_presentation::is_finite(f) ||
        !drav_presentation::is_finite(centre) || !(squared > 1e-10f)) {
        return {};
    }
    const float length = std::sqrt(squared);
    const float dir[3] = {f.x / length, f.y / length, f.z / length};
    const float rel[3] = {o.x - centre.x, o.y - centre.y, o.z - centre.z};
    const float ext[3] = {half.x, half.y, half.z};
    // The interval of distances still inside the box starts as the whole beam, 0 to 300. Each axis
    // can only shrink it, so surfaces behind the muzzle or past the range cannot count as hits.
    float near = 0.0f;
    float far = 300.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this pair of faces cannot be divided by its direction. It misses if
        // the muzzle lies outside them, otherwise this axis sets no limit.
        if (std::fabs(dir[axis]) <= 1e-5f) {
            if (std::fabs(rel[axis]) > ext[axis]) return {};
            continue;
        }
        // Distances to the two faces. A negative direction swaps their order, hence the min and
        // max below. Aiming along +z from 50 in front of the centre, rel is -50 and the faces lie
        // at 44.375 and 55.625, so the beam is cut at 44.375.
        const float t1 = (-ext[axis] - rel[axis]) / dir[axis];
        const float t2 = (ext[axis] - rel[axis]) / dir[axis];
        near = std::max(near, std::min(t1, t2));
        far = std::min(far, std::max(t1, t2));
        // An empty interval means the ray leaves one pair of faces before it enters another, so it
        // passes beside the box.
        if (near > far) return {};
    }
    if (far >= 0.0f && near <= 300.0f) {
        // A muzzle already inside the box has near at 0, and the lower bound turns that into a
        // short 0.05 beam rather than one of zero length.
        return {std::clamp(std::max(near, 0.0f), 0.05f, 300.0f), 1.0f};
    }
    return {};
}

}  // namespace

// Kind 0 and unknown kinds fall back to the cannon, so callers always get a model path.
std::string_view mount_model(std::uint8_t mount_kind) noexcept {
    switch (mount_kind) {
        case 1:
            return "models/deployables/grid-turret-v1/mount-laser.glb";
        case 2:
            return "models/deployables/grid-turret-v1/mount-missile.glb";
        case 3:
            return "models/deployables/grid-turret-v1/mount-emp.glb";
        default:
            return "models/deployables/grid-turret-v1/mount-cannon.glb";
    }
}

// Slot n owns indices n * 11 to n * 11 + 10, so slot 2 part 5 becomes index 27. A k above 10 would
// run into the next slot. Overflow of the 32-bit index gives nullopt instead of wrapping onto
// another slot's ids.
std::optional<std::uint64_t> part_id(std::uint32_t n, std::uint32_t k) noexcept {
    std::uint32_t scaled = 0;
    std::uint32_t index = 0;
    if (__builtin_mul_overflow(n, 11u, &scaled) || __builtin_add_overflow(scaled, k, &index)) {
        return std::nullopt;
    }
    return kDeployableIdBase + index;
}

Quaternion yaw(std::int32_t millidegrees) noexcept {
    return detail::yaw_rotation(detail::millidegrees_to_radians(millidegrees));
}

// Aim angles are in world terms, not relative to the body. Zero yaw and pitch face +z, 90 degrees
// of yaw faces +x, and positive pitch raises the aim. If no rotation can be built from the
// direction, the pitch is dropped and only the yaw is kept.
Quaternion absolute_aim_rotation(std::int32_t aim_yaw, std::int32_t aim_pitch) noexcept {
    const float psi = detail::millidegrees_to_radians(aim_yaw);
    const float phi = detail::millidegrees_to_radians(aim_pitch);
    const Vec3 forward{std::sin(psi) * std::cos(phi), std::sin(phi), std::cos(phi) * std::cos(psi)};
    if (const auto q = Quaternion::from_forward_up(forward, {0.0f, 1.0f, 0.0f})) return *q;
    return yaw(aim_yaw);
}

// Uses the same colours and weights as the wreck look, with damage fixed at 1. Seeding from the
// owner gives debris the same surface seed as the wreck it came from.
TurretMaterial wrecked_debris_material(std::uint64_t owner) {
    return material_of(surface_seed(owner), 1.0f, 0.88f, 0.0f, 0.0f, 0.0f, {0.22f, 0.025f, 0.02f});
}

// Returns false both when the mesh cannot be made and when the draft does not take it. Invisible
// parts go through the same path, so their ids stay present in the draft.
bool push_part(PresentationDraft& draft, std::uint64_t id, std::string_view model, Vec3 position,
               Quaternion rotation, Vec3 scale, const TurretMaterial& material, float alpha,
               bool visible) {
    auto mesh = detail::mesh_of(id, model);
    if (!mesh) return false;
    mesh->position = position;
    mesh->rotation = rotation;
    mesh->scale = scale;
    mesh->material = material.material;
    mesh->dither = material.dither;
    mesh->render_class = material.render_class;
    mesh->alpha = alpha;
    mesh->visible = visible ? 1 : 0;
    return detail::pushed(draft, *mesh);
}

// Publishes part ids 5 to 9 whether or not they are visible; the template's flag decides only what
// is shown.
bool publish_fabrication_parts(PresentationDraft& draft, std::uint32_t n,
                               const FabricationTemplate& t) {
    const float p = t.progress;
    const auto lattice = part_id(n, 5);
    if (!lattice) return false;
    // The lattice grows upwards with progress: 0.35 gives half height and 0.7 gives full height,
    // with a floor of 0.08 at the start. Its alpha climbs from 0.18 to 0.7 over the whole build.
    if (!push_part(draft, *lattice, "models/deployables/grid-turret-v1/fabrication-lattice.glb",
                   t.position, t.rotation, {1.0f, std::clamp(p / 0.7f, 0.08f, 1.0f), 1.0f},
                   t.material, std::clamp(0.52f * p + 0.18f, 0.0f, 0.7f), t.visible)) {
        return false;
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto id = part_id(n, 6 + i);
        if (!id ||
            !push_part(draft, *id, "models/deployables/grid-turret-v1/anchor.glb",
                       anchor_position(t.position, t.rotation, i), t.rotation, {1.0f, 1.0f, 1.0f},
                       t.material, std::clamp(0.5f * p + 0.42f, 0.0f, 0.92f), t.visible)) {
            return false;
        }
    }
    return true;
}

// Pushes exactly one mesh under part id 10 on success, either the live beam or an invisible
// placeholder.
bool publish_laser_beam(PresentationDraft& draft, const StrategicDeployable& deployable,
                        std::uint32_t n, const StrategicState* state, bool shown) {
    const auto id = part_id(n, 10);
    if (!id) return false;
    const auto& f = deployable.fields();
    const auto effect = drav_game_presentation::combat::sustained_beam_effect();
    // Only an unpaused laser in lifecycle 2 fires, and only while cadence is within 10 to 18
    // inclusive. The target test must stay in this condition, because the target is dereferenced
    // further down.
    const bool firing = shown && f.configuration == 1 && f.lifecycle == 2 && f.pause == 0 &&
                        f.fire_sequence != 0 && f.cadence >= 10 && f.cadence <= 18 &&
                        f.target.has_value();
    if (!firing) {
        // Keeps the beam's id in the draft while idle, with zero alpha and the visible flag
        // cleared.
        auto mesh = drav_game_presentation::combat::effect_mesh(
            *id, {}, {0.0f, 0.0f, 1.0f}, {-1.0f, 1.0f, 0.05f}, 0.52f, effect);
        if (!mesh) return false;
        mesh->alpha = 0.0f;
        mesh->visible = 0;
        return detail::pushed(draft, *mesh);
    }
    drav_simulation::power_grid::DeployableSnapshot turret;
    // The snapshot receives the record's raw position, without the milli() scaling applied to
    // drawn positions. The frame that comes back is used directly in world units.
    turret.position = {f.position[0], f.position[1], f.position[2]};
    turret.yaw = f.yaw;
    const auto frame = drav_runtime::deployable_muzzle_frame(
        turret, drav_simulation::power_grid::DeployableConfiguration::Laser, f.aim_yaw,
        f.aim_pitch);
    if (!frame) return false;
    const Vec3 o{frame->position.x, frame->position.y, frame->position.z};
    const Vec3 forward{frame->forward.x, frame->forward.y, frame->forward.z};
    // Unit direction for the effect, falling back to +z when the muzzle direction is not finite or
    // is close to zero.
    Vec3 u{0.0f, 0.0f, 1.0f};
    const float squared = forward.x * forward.x + forward.y * forward.y + forward.z * forward.z;
    if (drav_presentation::is_finite(forward) && std::isfinite(squared) && squared > 1e-6f) {
        const float l = std::sqrt(squared);
        u = {forward.x / l, forward.y / l, forward.z / l};
    }
    // Stays a full-length miss when there is no state, the target resolves to neither a deployable
    // nor a ship, or the ship is not alive.
    BeamCut cut;
    if (state != nullptr) {
        const auto target = state->resolve_target(*f.target);
        if (const auto* other = std::get_if<const StrategicDeployable*>(&target)) {
            const auto& t = (*other)->fields();
            // The centre is raised by the box's half height, so the box stands on the target's
            // position and reaches 15 above it.
            cut = against_box(
                o, forward,
                {milli(t.position[0]), milli(t.position[1]) + 7.5f, milli(t.position[2])});
        } else if (const auto* ship = std::get_if<const drav_protocol::StrategicShip*>(&target)) {
            const auto& s = (*ship)->fields();
            if (s.alive) {
                // The ship record is in millimetres; the muzzle is in world units.
                const float dx = milli(s.x) - o.x;
                const float dz = milli(s.z) - o.z;
                const float distance = std::sqrt(dx * dx + dz * dz);
                const float horizontal = std::sqrt(forward.x * forward.x + forward.z * forward.z);
                // Distance is measured on the ground plane, then divided by the horizontal share
                // of the aim to get length along the sloped beam. A ship 60 away with a horizontal
                // share of 0.5 gives 120. A nearly vertical aim would divide by almost zero, so it
                // takes the full 300.
                cut = horizontal <= 1e-5f
                          ? BeamCut{300.0f, 1.0f}
                          : BeamCut{std::clamp(distance / horizontal, 0.05f, 300.0f), 1.0f};
            }
        }
    }
    auto mesh = drav_game_presentation::combat::effect_mesh(
        *id, o, u, {cut.sign, 1.0f, std::clamp(cut.length, 0.05f, 300.0f)}, 0.94f, effect);
    if (!mesh) return false;
    mesh->alpha = 0.94f;
    mesh->visible = 1;
    return detail::pushed(draft, *mesh);
}

// On success, all eleven ids of the slot are in the draft. Hiding, wrecking or partial fabrication
// changes only visibility, not which ids are pushed.
bool publish_deployable(PresentationDraft& draft, const StrategicDeployable& deployable,
                        std::uint32_t n, const StrategicState* state,
                        std::span<const DeployableDebrisPart> debris, bool hidden) {
    const auto& f = deployable.fields();
    const float p = ratio(f.fabrication, f.fabrication_required);
    const bool wrecked = f.lifecycle == 3 || f.lifecycle == 4;
    const Look look = look_of(deployable);
    const Vec3 position{milli(f.position[0]), milli(f.position[1]), milli(f.position[2])};
    const Quaternion body = yaw(f.yaw);
    bool in_flight = false;
    // A wreck counts as in flight while at least one live debris part names it as owner. The
    // chassis is hidden during that time and shows again once no such part remains.
    if (wrecked) {
        const auto id = static_cast<std::uint64_t>(f.id);
        for (const auto& part : debris) {
            if (part.owner == id && part.part_id != 0 && part.life != 0) {
                in_flight = true;
                break;
            }
        }
    }
    // Part 10 has the highest index of the slot, so if it fits, the lower ones do too. The push
    // lambda relies on this when it dereferences part_id unchecked.
    if (!part_id(n, 10)) return false;
    // Lifecycle 0 is the stage still being fabricated. In other stages the progress thresholds
    // below no longer matter.
    const bool built = f.lifecycle != 0;
    const auto push = [&](std::uint32_t k, std::string_view model, Vec3 at, Quaternion r,
                          bool visible) {
        return push_part(draft, *part_id(n, k), model, at, r, {1.0f, 1.0f, 1.0f}, look.material,
                         look.alpha, visible);
    };
    // With a target, the cradle follows only the aim yaw while the mount also pitches. Without
    // one, both face the same way as the body.
    const bool aimed = f.target.has_value();
    const Quaternion cradle = aimed ? yaw(f.aim_yaw) : body;
    const Quaternion mount = aimed ? absolute_aim_rotation(f.aim_yaw, f.aim_pitch) : body;
    const bool whole = !hidden && !wrecked;
    // Parts appear from the ground up as progress passes each threshold. At 0.6 the foundation,
    // chassis and power core show, while the cradle waits for 0.62 and the mount for 0.74. A wreck
    // can show only its foundation and chassis.
    if (!push(0, "models/deployables/grid-turret-v1/foundation.glb", position, body,
              !hidden && (p >= 0.18f || built)) ||
        !push(1, "models/deployables/grid-turret-v1/chassis.glb", position, body,
              !hidden && !in_flight && (p >= 0.38f || built)) ||
        !push(2, "models/deployables/grid-turret-v1/power-core.glb", position, body,
              whole && (p >= 0.55f || built)) ||
        !push(3, "models/deployables/grid-turret-v1/mount-yaw-cradle.glb", lifted(position), cradle,
              whole && (p >= 0.62f || built)) ||
        !push(4, mount_model(f.configuration), lifted(position), mount,
              whole && (p >= 0.74f || built))) {
        return false;
    }
    if (!publish_fabrication_parts(draft, n,
                                   {look.material, position, body, p, !hidden && !built})) {
        return false;
    }
    // Passing whole as the shown flag turns the beam off for hidden and wrecked deployables.
    return publish_laser_beam(draft, deployable, n, state, whole);
}

}  // namespace drav_game_product::arena_presentation::deployables

namespace drav_game_product::arena_presentation::dynamic_world {
namespace {

using detail::i32_to_f32;
using detail::milli;
using drav_presentation::DebugColor;
using drav_presentation::ProceduralMaterial;
using drav_presentation::Vec3;

// Verdicts of 10 and above are green, 7 to 9 amber, and lower ones red.
Vec3 verdict_color(std::uint8_t verdict) noexcept {
    if (verdict >= 10) return {0.055f, 1.0f, 0.22f};
    if (verdict >= 7) return {1.0f, 0.58f, 0.04f};
    return {1.0f, 0.045f, 0.075f};
}

}  // namespace

// Publishes the world first, and its error ends the call. Archive mode returns before the preview
// with or without a world. Having nothing to draw counts as success.
std::expected<void, std::uint16_t> publish_dynamic_world_and_operator(
    drav_presentation::PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
    const drav_protocol::StrategicState* state, const ArenaFrameInputs& inputs, bool archive,
    bool suppress) {
    if (inputs.world != nullptr) {
        if (archive) {
            // A catalogue that is not admitted publishes nothing and still reports success.
            if (!inputs.catalogue.admitted) return {};
            return inputs.world->publish_residency_probe(draft, inputs.catalogue.product_view,
                                                         inputs.catalogue_ready);
        }
        if (auto published = inputs.world->publish(draft, inputs.catalogue, arena); !published) {
            return published;
        }
    } else if (archive) {
        return {};
    }
    // The null test has to come before the preview is read through match_ui on the next line.
    if (inputs.match_ui_mode == 2 || inputs.match_ui == nullptr) return {};
    const OperatorPreview& preview = inputs.match_ui->preview;
    if (preview.tag != 0 || suppress || !preview.active) return {};

    // The local team is a signed byte: 255 (−1) and every other negative value mean none.
    if (state != nullptr && static_cast<std::int8_t>(inputs.local_team) > 0) {
        // State and arena sockets are paired by index, so the loop stops at the end of the shorter
        // list.
        const std::size_t count = std::min(state->sockets().size(), arena.sockets.size());
        for (std::size_t i = 0; i < count; ++i) {
            const auto& s = state->sockets()[i];
            // Rings appear only around the local team's sockets that hold a structure with health
            // left and a construction value of exactly 1000.
            if (s.owner != inputs.local_team || s.structure == 0 || s.health == 0 ||
                s.construction != 1000) {
                continue;
            }
            const auto& socket = arena.sockets[i];
            const std::uint32_t w = socket.index;
            // Bounds the ring ids, which take three consecutive values per socket index. A larger
            // index fails the whole call instead of skipping the socket.
            if (w > 65535) return std::unexpected(kOperatorMeshFailed);
            const bool highlighted = preview.has_supporting_node && preview.supporting_node == w;
            // Sockets without their own height use a fraction of the tile size: a tile of 100 puts
            // the base at 15.5.
            const float base = socket.world_y ? i32_to_f32(*socket.world_y)
                                              : detail::u32_to_f32(arena.tile_size) * 0.155f;
            struct Ring {
                float lift, scale;
                Vec3 color;
                float highlighted_alpha, alpha;
            };
            // The widest ring lies lowest and each smaller one sits 0.03 higher, so the
            // overlapping rings do not share a plane.
            constexpr Ring kRings[3] = {
                {0.12f, 480.0f, {1.0f, 0.05f, 0.07f}, 0.13f, 0.06f},
                {0.15f, 360.0f, {1.0f, 0.56f, 0.03f}, 0.15f, 0.08f},
                {0.18f, 240.0f, {0.055f, 1.0f, 0.22f}, 0.18f, 0.11f},
            };
            for (std::uint32_t r = 0; r < 3; ++r) {
                // Socket index w uses offsets 3w to 3w + 2: index 2 takes 6, 7 and 8, so
                // neighbouring sockets do not collide.
                auto mesh = detail::mesh_of(0xd000000000000001ull + 3ull * w + r,
                                            "models/deployables/grid-turret-v1/service-field.glb");
                if (!mesh) return std::unexpected(kOperatorMeshFailed);
                const Ring& ring = kRings[r];
                mesh->position = {i32_to_f32(socket.world_x), base + ring.lift,
                                  i32_to_f32(socket.world_z)};
                mesh->scale = {ring.scale, 1.0f, ring.scale};
                mesh->material.procedural_material =
                    highlighted ? ProceduralMaterial{{0.0f, 1.7f, 0.8f, 0.0f}}
                                : ProceduralMaterial{{0.0f, 0.9f, 0.35f, 0.0f}};
                mesh->material.debug_color =
                    DebugColor{ring.color.x, ring.color.y, ring.color.z, 1.0f};
                mesh->render_class = 3;
                mesh->alpha = highlighted ? ring.highlighted_alpha : ring.alpha;
                if (!detail::pushed(draft, *mesh)) return std::unexpected(kOperatorMeshFailed);
            }
        }
    }

    const Vec3 p{milli(preview.x), milli(preview.y), milli(preview.z)};
    const auto r = deployables::yaw(preview.yaw);
    deployables::TurretMaterial material;
    material.material.surface_treatment =
        drav_presentation::SurfaceTreatment{{93000.0f, 0.0f, 0.05f, 0.0f, 0.0f}, 0.0f, 3.0f};
    material.material.procedural_material = ProceduralMaterial{{0.62f, 1.8f, 0.9f, 2.2f}};
    const Vec3 c = verdict_color(preview.verdict);
    material.material.debug_color = DebugColor{c.x, c.y, c.z, 1.0f};
    material.render_class = 3;
    const Vec3 lifted{p.x, p.y + 11.5f, p.z};
    const Vec3 one{1.0f, 1.0f, 1.0f};
    // The unchecked dereference relies on kPreviewSlot * 11 + 10 fitting in 32 bits.
    const auto id = [](std::uint32_t k) {
        return *deployables::part_id(deployables::kPreviewSlot, k);
    };
    struct Part {
        std::uint32_t k;
        std::string_view model;
        Vec3 at;
        float alpha;
    };
    // Follows the part numbering of a real deployable, but shows all stages at once, lattice
    // included, with low alphas. No beam is pushed for the preview.
    const Part parts[] = {
        {0, "models/deployables/grid-turret-v1/foundation.glb", p, 0.34f},
        {1, "models/deployables/grid-turret-v1/chassis.glb", p, 0.38f},
        {2, "models/deployables/grid-turret-v1/power-core.glb", p, 0.42f},
        {3, "models/deployables/grid-turret-v1/mount-yaw-cradle.glb", lifted, 0.42f},
        {4, deployables::mount_model(preview.mount_kind), lifted, 0.42f},
        {5, "models/deployables/grid-turret-v1/fabrication-lattice.glb", p, 0.28f},
    };
    for (const Part& part : parts) {
        if (!deployables::push_part(draft, id(part.k), part.model, part.at, r, one, material,
                                    part.alpha, true)) {
            return std::unexpected(kOperatorMeshFailed);
        }
    }
    // Repeats the offsets and yaw rotation of anchor_position, so a change to either must be made
    // in both. Index 1 gives (4.75, -4.75) before rotation.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const float cs = 1.0f - 2.0f * r.y * r.y;
        const float sn = 2.0f * r.w * r.y;
        const float a = i % 2 == 0 ? -4.75f : 4.75f;
        const float b = i < 2 ? -4.75f : 4.75f;
        const Vec3 at{p.x + (a * cs + b * sn), p.y, p.z + (-a * sn + b * cs)};
        if (!deployables::push_part(draft, id(6 + i),
                                    "models/deployables/grid-turret-v1/anchor.glb", at, r, one,
                                    material, 0.38f, true)) {
            return std::unexpected(kOperatorMeshFailed);
        }
    }
    return {};
}

}  // namespace drav_game_product::arena_presentation::dynamic_world

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.02f) == 0x3ca3d70au);
// These checks compare literals written here with their bits and do not refer to the code above.
// Changing a constant there leaves the old check passing, so its entry has to be updated by hand.
static_assert(drav_core::bit_cast<std::uint32_t>(0.025f) == 0x3ccccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.03f) == 0x3cf5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.04f) == 0x3d23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.045f) == 0x3d3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.05f) == 0x3d4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.055f) == 0x3d6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.06f) == 0x3d75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.07f) == 0x3d8f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.075f) == 0x3d99999au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.08f) == 0x3da3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.11f) == 0x3de147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.12f) == 0x3df5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.13f) == 0x3e051eb8u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.15f) == 0x3e19999au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.155f) == 0x3e1eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.18f) == 0x3e3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.22f) == 0x3e6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.28f) == 0x3e8f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.34f) == 0x3eae147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.35f) == 0x3eb33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.38f) == 0x3ec28f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.42f) == 0x3ed70a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(0.45f) == 0x3ee66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.46f) == 0x3eeb851fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.52f) == 0x3f051eb8u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.55f) == 0x3f0ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.56f) == 0x3f0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.58f) == 0x3f147ae1u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.62f) == 0x3f1eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.68f) == 0x3f2e147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.7f) == 0x3f333333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72f) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.74f) == 0x3f3d70a4u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.76f) == 0x3f428f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.8f) == 0x3f4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.88f) == 0x3f6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.9f) == 0x3f666666u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.92f) == 0x3f6b851fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.94f) == 0x3f70a3d7u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.96f) == 0x3f75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.7f) == 0x3fd9999au);
static_assert(drav_core::bit_cast<std::uint32_t>(1.8f) == 0x3fe66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(2.2f) == 0x400ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(2.8f) == 0x40333333u);
// From here on the values are exactly representable in binary, while the decimals above are
// rounded to the nearest float.
static_assert(drav_core::bit_cast<std::uint32_t>(3.0f) == 0x40400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(4.75f) == 0x40980000u);
static_assert(drav_core::bit_cast<std::uint32_t>(5.625f) == 0x40b40000u);
// Worked out: the exponent bits give a factor of 4 and the fraction bits give 1.875, and their
// product is 7.5.
static_assert(drav_core::bit_cast<std::uint32_t>(7.5f) == 0x40f00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(11.5f) == 0x41380000u);
static_assert(drav_core::bit_cast<std::uint32_t>(90.0f) == 0x42b40000u);
static_assert(drav_core::bit_cast<std::uint32_t>(240.0f) == 0x43700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(300.0f) == 0x43960000u);
static_assert(drav_core::bit_cast<std::uint32_t>(360.0f) == 0x43b40000u);
static_assert(drav_core::bit_cast<std::uint32_t>(480.0f) == 0x43f00000u);
// The fixed surface seed of the preview, a whole number small enough for a float to hold exactly.
static_assert(drav_core::bit_cast<std::uint32_t>(93000.0f) == 0x47b5a400u);
