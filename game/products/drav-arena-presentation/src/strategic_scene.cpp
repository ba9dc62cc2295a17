/*
 * Publishes the strategic layer of the arena: socket structures, hangars, deployables with their
 * debris, power routes and damage warnings. publish_strategic_scene reads the optional strategic
 * state and pushes meshes first, then the warning emitters; publish_routes is a separate entry
 * that also keeps a fade clock per drawn piece. Objects that should not be seen are mostly still
 * pushed with their visible flag cleared, so their ids stay in the draft. Each kind of object has
 * its own id base, to which an index is added. A refused push or an invalid table index ends the
 * publisher concerned with an error.
 */
#include "drav_game_product/arena_presentation/strategic_scene.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_game_product/arena_presentation/deployables.h"
#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_protocol/strategic_state.h"
#include "scene_common.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace drav_game_product::arena_presentation {
namespace {

using arena_data::ArenaInfrastructureRole;
using arena_data::ArenaSocketKind;
using detail::clamp01;
using detail::i32_to_f32;
using detail::milli;
using detail::u32_to_f32;
using drav_presentation::DebugColor;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationDraft;
using drav_presentation::ProceduralMaterial;
using drav_presentation::Quaternion;
using drav_presentation::SurfaceTreatment;
using drav_presentation::Vec3;
using drav_protocol::StrategicState;

// Height of a socket without its own world_y, as a share of the tile size. Shared by socket_height
// and warning_root so that a fallback tower and its warning start from the same base.
constexpr float kHeightFactor = 0.155f;

// What the strategic state says of one socket.
struct SocketValues {
    bool structure = false;
    std::uint16_t progress = 0;
    std::int32_t integrity = 0;
    bool powered = false;
    std::uint8_t team = 0;
};

// A missing state and a socket beyond the state's table both give the default values: no
// structure, no owner, no power. Callers can therefore draw an arena before any state exists
// without testing for it.
SocketValues socket_values(const StrategicState* state, std::uint32_t socket_index) {
    if (state == nullptr || socket_index >= state->sockets().size()) return {};
    const auto& s = state->sockets()[socket_index];
    return {s.structure != 0, s.construction, s.health, s.powered, s.owner};
}

// Full health by kind, in the units of the state's health field. Both the damage look and the
// warning thresholds are measured against it, so a change here moves both.
std::int64_t full_integrity(ArenaSocketKind kind) noexcept {
    return kind == ArenaSocketKind::PowerCore ? 3750 : 2500;
}

// The defaults are the look of an undamaged or unfinished structure, which damage_state returns as
// {}. factor scales the glow, and the other values go into the surface treatment.
struct DamageState {
    float factor = 1.0f;
    std::array<float, 2> wear{0.04f, 0.17f};
    float third = 0.03f;
    float fifth = 0.0f;
};

// Damage is shown only on finished structures, those with progress 1000 or more, and only strictly
// below full integrity. Integrity 0 also gives the plain look.
DamageState damage_state(ArenaSocketKind kind, const SocketValues& v, std::uint32_t socket_index,
                         std::uint64_t tick) {
    if (v.progress < 1000) return {};
    const std::int64_t full = full_integrity(kind);
    const std::int64_t integrity = v.integrity;
    if (integrity >= full || integrity == 0) return {};
    // Compares thousandths in 64 bits instead of dividing, so no rounding enters the 35 percent
    // limit. With a full integrity of 2500 the limit is 875: 875 * 1000 equals 2500 * 350 and
    // still counts as critical, while 876 gets the fixed lighter wear below. The critical case
    // alone has a factor that changes with the tick.
    if (integrity * 1000 <= full * 350) {
        return {critical_flicker(socket_index, tick), {0.46f, 0.4f}, 0.48f, 0.38f};
    }
    return {0.92f, {0.22f, 0.28f}, 0.18f, 0.16f};
}

Vec3 team_color(std::uint8_t team, bool powered) noexcept {
    switch (team) {
        case 1:
            return powered ? Vec3{0.08f, 0.92f, 0.28f} : Vec3{0.06f, 0.32f, 0.16f};
        case 2:
            return powered ? Vec3{0.96f, 0.08f, 0.1f} : Vec3{0.34f, 0.04f, 0.07f};
        default:
            return {0.05f, 0.76f, 0.96f};
    }
}

// Used for fallback towers and the designation marker. An assembly finds its base differently,
// from its own root height in millimetres, when the socket has no world_y.
float socket_height(const arena_data::PreparedArenaData& arena,
                    const arena_data::ArenaSocket& socket) noexcept {
    return socket.world_y ? i32_to_f32(*socket.world_y)
                          : u32_to_f32(arena.tile_size) * kHeightFactor;
}

// Null means that the socket has no assembly or that its index lies outside the product table.
// Both lead to the fallback tower in publish_sockets and to the tile based height in warning_root,
// not to an error.
const arena_data::ArenaInfrastructureProduct* assembly_of(
    const arena_data::PreparedArenaData& arena, const arena_data::ArenaSocket& socket) noexcept {
    if (!socket.deployment_assembly_index) return nullptr;
    if (*socket.deployment_assembly_index >= arena.infrastructure_products.size()) return nullptr;
    return &arena.infrastructure_products[*socket.deployment_assembly_index];
}

// A finished beacon is steady: 1 with power, 0.28 without. During building it is dark below 840
// and then makes one triangular pulse that peaks at 920. At 880 the distance is 80 and the pulse
// 80, giving 0.28 + 0.72 * 0.5 = 0.64; at 840 it starts from 0.28, and at 999 it has fallen back
// to about 0.29.
float beacon_value(std::uint16_t progress, bool powered) noexcept {
    if (progress >= 1000) return powered ? 1.0f : 0.28f;
    if (progress < 840) return 0.0f;
    const std::int32_t distance = std::abs(2 * static_cast<std::int32_t>(progress) - 1840);
    const std::int32_t pulse = std::max(0, 160 - distance);
    return 0.28f + 0.72f * i32_to_f32(pulse) / 160.0f;
}

// w and u of a component's procedural material.
std::array<float, 2> role_glow(ArenaInfrastructureRole role, const SocketValues& v,
                               float f) noexcept {
    // Progress counts only while a structure stands, so a socket whose structure is gone falls
    // back to the empty look of its bay even if a construction value is left over. The bay's
    // collar and hatch glow at progress 0 too, since they belong to the empty socket.
    const std::uint16_t p = v.structure ? v.progress : 0;
    const bool complete = p >= 1000;
    switch (role) {
        case ArenaInfrastructureRole::BayCollar:
            return {f * (p == 0 ? 1.15f : (v.powered ? 2.65f : 0.78f)),
                    p > 0 && v.powered ? 0.56f : (p > 0 ? 0.2f : 0.24f)};
        case ArenaInfrastructureRole::BayWell:
            return {0.0f, 0.0f};
        case ArenaInfrastructureRole::HatchLeaf:
            return {f * (p == 0 ? 1.35f : (v.powered ? 2.55f : 0.88f)),
                    p > 0 && v.powered ? 0.54f : (p > 0 ? 0.2f : 0.28f)};
        case ArenaInfrastructureRole::Lift:
            return {0.36f * f, 0.09f};
        case ArenaInfrastructureRole::TowerFrame:
        case ArenaInfrastructureRole::TowerCrown:
            return {0.24f * f, 0.06f};
        case ArenaInfrastructureRole::TowerEnergy:
            return {f * (complete ? (v.powered ? 1.85f : 0.78f) : 0.0f),
                    complete && v.powered ? 0.36f : (complete ? 0.2f : 0.0f)};
        case ArenaInfrastructureRole::Beacon: {
            const float b = beacon_value(p, v.powered);
            return {(2.4f * b + 0.35f) * f, 0.62f * b + 0.18f};
        }
    }
    return {0.0f, 0.0f};
}

// The remainder of a negative number is negative in C++, hence the added 4: -1 becomes 3, the same
// direction as three positive turns.
Quaternion quarter_turns(std::int32_t turns) noexcept {
    const std::int32_t q = ((turns % 4) + 4) % 4;
    return detail::yaw_rotation(i32_to_f32(q) * 1.5707964f);
}

// The placed offsets of an assembly's parts: a fixed table for the usual sizes, so that a frame
// allocates nothing for them, and the heap beyond.
class PlacedParts {
  public:
    struct Slot {
        Vec3 offset;
        bool placed = false;
    };

    // Must run before each assembly, because it sets the count that picks the storage and clears
    // the placed flags. Without the clearing, a part could take the offset left behind by the
    // previous socket's assembly. Only the first count entries are cleared, which is all the
    // current assembly may index.
    void reset(std::size_t count) {
        count_ = count;
        if (count > kFixed) {
            heap_.assign(count, Slot{});
        } else {
            std::fill_n(fixed_.begin(), count, Slot{});
        }
    }
    // Chooses between the array and the vector by the count of the last reset, and does not check
    // the index; publish_assembly tests its indices against the component count before using them.
    Slot& operator[](std::size_t i) { return count_ > kFixed ? heap_[i] : fixed_[i]; }

  private:
    static constexpr std::size_t kFixed = 128;
    std::array<Slot, kFixed> fixed_{};
    std::vector<Slot> heap_;
    std::size_t count_ = 0;
};

// Places the components in table order, each one relative to its parent's current offset, and
// pushes one mesh per component. It returns false at the first bad index, unusable model path or
// refused push, with the components before that already in the draft. The socket's shown progress
// drives motion and visibility, while the glow and the damage come from the state's own
// construction value.
bool publish_assembly(PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
                      const arena_data::ArenaSocket& socket,
                      const arena_data::ArenaInfrastructureProduct& assembly, const SocketValues& v,
                      const DamageState& damage, float shown_progress, bool invisible,
                      PlacedParts& placed) {
    const auto& components = assembly.components;
    placed.reset(components.size());
    // The two sources have different units: the socket's world_y is in world units, the assembly's
    // root height in millimetres.
    const float base =
        socket.world_y ? i32_to_f32(*socket.world_y) : milli(assembly.root_y_millimeters);
    const float sx = i32_to_f32(socket.world_x);
    const float sz = i32_to_f32(socket.world_z);
    const Vec3 color = team_color(v.team, v.powered);
    for (const auto& c : components) {
        if (c.index >= components.size()) return false;
        // The shift by 24 bits gives each socket its own range of ids for component indices below
        // 2^24. Socket 2 with component 5 yields 0x5000000000000001 + 0x2000005 =
        // 0x5000000002000006. An addition that overflows fails the assembly instead of wrapping to
        // an id of another kind.
        const auto id = detail::checked_id(
            0x5000000000000001ull, (std::uint64_t{socket.index} << 24) + std::uint64_t{c.index});
        if (!id) return false;
        Vec3 offset{};
        // A parent counts only once it has been placed, so parents must stand before their
        // children in the component table. A part with no parent, or with one that is not placed
        // yet, starts from the assembly's root. Only the offset is inherited; the parent's yaw and
        // scale do not affect the child.
        if (c.parent && *c.parent < components.size() && placed[*c.parent].placed) {
            offset = placed[*c.parent].offset;
        }
        const auto axis = [&](std::int32_t from, std::int32_t to) {
            return infrastructure::presentation_axis(c.motion_start_permille, c.motion_end_permille,
                                                     shown_progress, i32_to_f32(from),
                                                     i32_to_f32(to));
        };
        // Each axis moves by itself from start to final position over the component's motion
        // range. The sum stays in millimetres, since the children add to it; the division by 1000
        // happens only for the mesh position.
        offset = {offset.x + axis(c.start_x_millimeters, c.final_x_millimeters),
                  offset.y + axis(c.start_y_millimeters, c.final_y_millimeters),
                  offset.z + axis(c.start_z_millimeters, c.final_z_millimeters)};
        // Stored before the mesh is made, under the component's own index and not its place in the
        // table, because the children look their parent up by index.
        placed[c.index] = {offset, true};
        auto mesh = detail::mesh_of(*id, c.model);
        if (!mesh) return false;
        mesh->position = {sx + offset.x / 1000.0f, base + offset.y / 1000.0f,
                          sz + offset.z / 1000.0f};
        mesh->rotation = quarter_turns(c.yaw_quarter_turns);
        const float scale = milli(c.scale_permille);
        mesh->scale = {scale, scale, scale};
        bool visible = !invisible;
        // The comparison relies on the numeric order of the roles: those up to HatchLeaf form the
        // bay and show even without a structure, those after it need a structure and enough shown
        // progress. Inserting a role in the enumeration can change which side it falls on.
        if (visible && c.role > ArenaInfrastructureRole::HatchLeaf) {
            visible = v.structure && shown_progress >= i32_to_f32(c.visible_start_permille);
        }
        mesh->visible = visible ? 1 : 0;
        const bool beacon = c.role == ArenaInfrastructureRole::Beacon;
        const bool well = c.role == ArenaInfrastructureRole::BayWell;
        // Gives each part its own variation from component and socket, computed in 64 bits so that
        // the products cannot overflow. Component 2 of socket 1 gets 74 + 251 + 21100 = 21425.
        const float seed = detail::u64_to_f32(std::uint64_t{c.index} * 37u +
                                              std::uint64_t{socket.index} * 251u + 21100u);
        // The last weight is at least 0.04 for each part except a beacon, which uses the damage
        // value as it is and so has 0 when undamaged.
        mesh->material.surface_treatment =
            SurfaceTreatment{{seed, damage.wear[0], damage.wear[1], damage.third,
                              beacon ? damage.fifth : std::max(damage.fifth, 0.04f)},
                             i32_to_f32(c.yaw_quarter_turns),
                             3.0f};
        const auto glow = role_glow(c.role, v, damage.factor);
        mesh->material.procedural_material =
            ProceduralMaterial{{0.0f, glow[0], glow[1] * damage.factor, 1.0f}};
        // The bay well keeps a fixed near black colour and its own render class; the other parts
        // take the team colour.
        const Vec3 debug = well ? Vec3{0.008f, 0.012f, 0.018f} : color;
        mesh->material.debug_color = DebugColor{debug.x, debug.y, debug.z, 1.0f};
        mesh->render_class = well ? 9u : 3u;
        if (!detail::pushed(draft, *mesh)) return false;
    }
    (void)arena;
    return true;
}

// Each socket except a hangar root is drawn either as an assembly or as a fallback tower. One
// PlacedParts serves the whole loop, so the vector's storage can be reused between large
// assemblies; publish_assembly resets it each time.
bool publish_sockets(PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
                     const StrategicSceneInputs& in) {
    const std::uint64_t tick = in.state != nullptr ? in.state->match().tick : 0;
    PlacedParts placed;
    for (const auto& socket : arena.sockets) {
        if (socket.kind == ArenaSocketKind::HangarRoot) continue;
        // This progress comes from the caller's list and not from the state, so motion can differ
        // from the construction value that decides damage and glow. A socket beyond the end of the
        // list is shown at 0.
        const float shown =
            socket.index < in.socket_progress.size() ? in.socket_progress[socket.index] : 0.0f;
        const SocketValues v = socket_values(in.state, socket.index);
        const DamageState damage = damage_state(socket.kind, v, socket.index, tick);
        // Only a relay can carry a designation; any other socket is drawn as usual.
        const bool designated = in.designated_socket && *in.designated_socket == socket.index &&
                                socket.kind == ArenaSocketKind::Relay;
        // Invisible structures still go through the full path and are pushed with their flag
        // cleared. A designated relay hides its normal model this way and leaves the place to the
        // marker further down.
        const bool invisible = in.hidden || designated;
        if (const auto* assembly = assembly_of(arena, socket)) {
            if (!publish_assembly(draft, arena, socket, *assembly, v, damage, shown, invisible,
                                  placed)) {
                return false;
            }
        } else {
            const bool core = socket.kind == ArenaSocketKind::PowerCore;
            const std::string_view model =
                core ? "models/modules/power-core-tower.glb" : "models/modules/relay-tower.glb";
            const float height = socket_height(arena, socket);
            Vec3 body_color{0.2f, 0.45f, 0.58f};
            if (v.team == 1) {
                body_color = v.powered ? Vec3{0.08f, 0.92f, 0.28f} : Vec3{0.08f, 0.28f, 0.16f};
            } else if (v.team == 2) {
                body_color = v.powered ? Vec3{0.96f, 0.08f, 0.1f} : Vec3{0.3f, 0.06f, 0.08f};
            }
            // The fields are filled by position, so the order here must follow the declaration of
            // FallbackTowerSpec. Body and shell are built for each fallback socket, with opposite
            // conditions on the structure: once one stands the body shows, before that the
            // translucent shell, and with invisible set neither does.
            infrastructure::FallbackTowerSpec body{
                model,
                &socket,
                0x6000000000000001ull + socket.index,
                height,
                {0.6667f, core ? 1.0667f : 0.9467f, 0.6667f},
                body_color,
                1.0f,
                detail::u64_to_f32(std::uint64_t{socket.index} * 113u + 12100u),
                damage.wear,
                damage.third,
                damage.fifth,
                damage.factor,
                3,
                v.structure && !invisible};
            Vec3 shell_color{0.05f, 0.76f, 0.96f};
            if (v.team == 1) shell_color = {0.08f, 0.58f, 0.2f};
            if (v.team == 2) shell_color = {0.68f, 0.06f, 0.09f};
            // Shares model, position and height with the body but has its own id base, smaller
            // scale, alpha 0.48 and render class 9. It takes no damage values, as it is shown only
            // when there is no structure.
            infrastructure::FallbackTowerSpec shell{
                model,
                &socket,
                0x7000000000000001ull + socket.index,
                height,
                {0.3867f, core ? 0.2267f : 0.2f, 0.3867f},
                shell_color,
                0.48f,
                detail::u64_to_f32(std::uint64_t{socket.index} * 127u + 16100u),
                {0.0f, 0.0f},
                0.0f,
                0.0f,
                1.0f,
                9,
                !v.structure && !invisible};
            for (const auto* spec : {&body, &shell}) {
                const auto mesh = infrastructure::fallback_tower_mesh(*spec);
                if (!mesh || !detail::pushed(draft, *mesh)) return false;
            }
        }
        if (designated) {
            const float seed = detail::u64_to_f32(std::uint64_t{socket.index} * 97u + 7100u);
            // The marker is independent of the state: it has the same colour whoever owns the
            // relay, and it shows whether or not a structure stands, unless the scene is hidden.
            // Its id base 0xa0... keeps it apart from the relay's own meshes, which are pushed in
            // the same frame.
            infrastructure::FallbackTowerSpec marker{"models/modules/relay-tower.glb",
                                                     &socket,
                                                     0xa000000000000001ull + socket.index,
                                                     socket_height(arena, socket),
                                                     {0.6667f, 0.9467f, 0.6667f},
                                                     {0.96f, 0.08f, 0.1f},
                                                     1.0f,
                                                     seed,
                                                     {0.0f, 0.0f},
                                                     0.0f,
                                                     0.0f,
                                                     0.0f,
                                                     3,
                                                     !in.hidden};
            auto mesh = infrastructure::fallback_tower_mesh(marker);
            if (!mesh) return false;
            // Replaces the treatment that fallback_tower_mesh just set. That function raises the
            // second wear value to at least 0.2 for render class 3, so the 0.19 wanted here could
            // not be passed through the spec.
            mesh->material.surface_treatment = SurfaceTreatment{
                {seed, 0.08f, 0.19f, 0.05f, 0.04f}, u32_to_f32(socket.index), 3.0f};
            if (!detail::pushed(draft, *mesh)) return false;
        }
    }
    return true;
}

Vec3 core_debug_color(std::uint8_t team) noexcept {
    switch (team) {
        case 1:
            return {0.08f, 0.92f, 0.28f};
        case 2:
            return {0.96f, 0.08f, 0.1f};
        default:
            return {0.06f, 0.72f, 0.96f};
    }
}

Vec3 plane_debug_color(std::uint8_t team) noexcept {
    switch (team) {
        case 1:
            return {0.12f, 0.96f, 0.38f};
        case 2:
            return {0.98f, 0.12f, 0.18f};
        default:
            return {0.08f, 0.74f, 0.98f};
    }
}

float damage_of(std::uint32_t value) noexcept {
    return 1.0f - clamp01(u32_to_f32(value) / 3000.0f);
}

// The core's look: three levels of the core model and its material.
std::optional<MeshInstance> core_mesh(std::uint64_t id, float d, std::uint8_t team, float seed,
                                      float value_word) {
    auto mesh = detail::mesh_of(id, "models/modules/hangar-power-core.glb");
    if (!mesh) return std::nullopt;
    // Both level paths are literals and are dereferenced without a test, so a changed path must
    // still be one that try_new accepts.
    mesh->resources.reduced_level =
        *drav_presentation::AssetLocator::try_new("models/modules/hangar-power-core-lod1.glb");
    mesh->resources.coarse_level =
        *drav_presentation::AssetLocator::try_new("models/modules/hangar-power-core-lod2.glb");
    mesh->material.surface_treatment =
        SurfaceTreatment{{seed, d, 0.18f, 0.8f * d, d}, value_word, 3.0f};
    // Damage dims the core: the second and third weights fall linearly to 0 at d = 1. With d = 0.5
    // the second is 3.2 * 0.5 = 1.6. The petals copy this material later and dim along with it.
    mesh->material.procedural_material =
        ProceduralMaterial{{0.72f, 3.2f * (1.0f - d), 0.62f * (1.0f - d), 1.35f}};
    const Vec3 c = core_debug_color(team);
    mesh->material.debug_color = DebugColor{c.x, c.y, c.z, 1.0f};
    mesh->render_class = 3;
    return mesh;
}

// For each hangar pushes a core, its petals and, when the table has the shield data, a launch
// plane. The override can replace one hangar's values and, with tag 1, also adds a separate core
// at a fixed place. A root socket index outside the table fails the whole publisher, even if the
// terminal position would make the root's coordinates unnecessary.
bool publish_hangars(PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
                     const StrategicSceneInputs& in) {
    const float tile = u32_to_f32(arena.tile_size);
    const HangarOverride& o = in.hangar_override;
    for (const auto& hangar : arena.hangars) {
        const std::uint32_t h = hangar.index;
        // Tag 2 switches the override off, whatever its index says. Any other tag replaces
        // exposure, team and value of the named hangar, and tag 1 additionally makes it the
        // fixture further down.
        const bool overridden = o.tag != 2 && o.hangar_index == h;
        float exposure = 0.0f;
        std::uint8_t team = 0;
        std::uint32_t value = 3000;
        if (overridden) {
            exposure = hangars::exposure_value(o.exposure_level);
            team = o.team;
            value = o.value;
        } else {
            // Without an override, exposure comes from the caller's list, and team and value come
            // from the state, which is read only for hangars 0 and 1. What is missing leaves
            // exposure 0, no team and the full value of 3000, so the hangar looks closed, neutral
            // and undamaged.
            exposure = h < in.hangar_defence.size() ? in.hangar_defence[h] : 0.0f;
            if (in.state != nullptr && h < 2) {
                const auto& hs = in.state->match().hangars[h];
                team = hs.owner;
                // Raised to 0 before the cast: a health of -5 would otherwise become 4294967291 as
                // unsigned, which damage_of would show as undamaged.
                value = static_cast<std::uint32_t>(std::max(hs.health, 0));
            }
        }
        const float d = damage_of(value);
        if (hangar.root_socket_index >= arena.sockets.size()) return false;
        const auto& root = arena.sockets[hangar.root_socket_index];
        const bool fixture = o.tag == 1 && o.hangar_index == h;
        const bool core_visible = !in.hidden && !fixture;

        const float seed = detail::u64_to_f32(std::uint64_t{h} * 149u + 21700u);
        auto core = core_mesh(0x8000000000000001ull + h, d, team, seed, u32_to_f32(h));
        if (!core) return false;
        // Each coordinate falls back on its own. x and z take the root socket's position, but y
        // falls back to 0 and ignores the socket's world_y.
        const float px = hangar.compiled_power_terminal_world_x
                             ? i32_to_f32(*hangar.compiled_power_terminal_world_x)
                             : i32_to_f32(root.world_x);
        const float py = hangar.compiled_power_terminal_world_y
                             ? i32_to_f32(*hangar.compiled_power_terminal_world_y)
                             : 0.0f;
        const float pz = hangar.compiled_power_terminal_world_z
                             ? i32_to_f32(*hangar.compiled_power_terminal_world_z)
                             : i32_to_f32(root.world_z);
        core->position = {px, py + tile * 0.08f, pz};
        // Horizontal and vertical size follow the tile size with separate factors. The petals use
        // these same factors for their offsets, so core and petals keep together at any tile size:
        // with tiles of 100 the vertical factor is 60 / 36, about 1.67.
        const float horizontal = tile * 0.72f / 86.0f;
        const float vertical = tile * 0.6f / 36.0f;
        core->scale = {horizontal, vertical, horizontal};
        core->visible = core_visible ? 1 : 0;
        if (!detail::pushed(draft, *core)) return false;

        // Petals drop as the hangar opens; the drop is kept to whole millimetres.
        const float opened = detail::smoothstep(clamp01(exposure));
        // The full drop is 9 units and follows the smoothed exposure. At 0.45 the curve gives
        // 0.2025 * 2.1 = 0.42525, so 3827.25 millimetres, which are kept as 3827 and give a drop
        // of 3.827.
        const float drop =
            i32_to_f32(drav_core::numeric::f32_to_i32_saturating(9.0f * opened * 1000.0f)) /
            1000.0f;
        const float petal_y = core->position.y + 10.0f * vertical - drop;
        // The first two petals lie on the x axis and the last two on the z axis, which is why
        // those from index 2 on are turned by a quarter. The order of the entries and that test
        // belong together.
        constexpr std::array<std::array<float, 2>, 4> kPetalOffsets{
            {{-29.0f, 0.0f}, {29.0f, 0.0f}, {0.0f, -29.0f}, {0.0f, 29.0f}}};
        for (std::uint32_t petal = 0; petal < 4; ++petal) {
            // Four ids are reserved per hangar, so hangar 1 uses offsets 4 to 7. Changing the
            // number of petals means changing this factor as well, or neighbouring hangars would
            // share ids.
            auto mesh = detail::mesh_of(0x9000000000000001ull + 4ull * h + petal,
                                        "models/modules/hangar-power-core-petal.glb");
            if (!mesh) return false;
            mesh->position = {px + kPetalOffsets[petal][0] * horizontal, petal_y,
                              pz + kPetalOffsets[petal][1] * horizontal};
            if (petal >= 2) mesh->rotation = detail::yaw_rotation(1.5707964f);
            mesh->scale = core->scale;
            mesh->material = core->material;
            // Works on the copied material and may dereference surface_treatment because core_mesh
            // always sets it. Only the seed and the value word differ from the core, so damage and
            // team colour match it.
            mesh->material.surface_treatment->weights[0] = detail::u64_to_f32(
                std::uint64_t{petal + 1} * 31u + std::uint64_t{h} * 149u + 21700u);
            mesh->material.surface_treatment->value = u32_to_f32(petal);
            mesh->render_class = 3;
            // Copies the core's flag, so the petals vanish with it when the scene is hidden or
            // when this hangar is the fixture.
            mesh->visible = core->visible;
            if (!detail::pushed(draft, *mesh)) return false;
        }

        // The launch plane stands in the shield box across the launch direction.
        if (hangar.compiled_shield_world_x && hangar.compiled_shield_world_y &&
            hangar.compiled_shield_world_z && hangar.compiled_power_terminal_forward_x &&
            hangar.compiled_power_terminal_forward_z) {
            const std::int32_t fx = *hangar.compiled_power_terminal_forward_x;
            const std::int32_t fz = *hangar.compiled_power_terminal_forward_z;
            const float hx = hangar.compiled_shield_half_width
                                 ? i32_to_f32(*hangar.compiled_shield_half_width)
                                 : 56.0f;
            const float hy = hangar.compiled_shield_half_height
                                 ? i32_to_f32(*hangar.compiled_shield_half_height)
                                 : 32.0f;
            const float hz = hangar.compiled_shield_half_depth
                                 ? i32_to_f32(*hangar.compiled_shield_half_depth)
                                 : 56.0f;
            constexpr float r = 0.70710677f;
            Quaternion rotation;
            Vec3 scale;
            // The quaternions are in the order w, x, y, z. The plane's normal points up before the
            // turn; a quarter turn about z points it along x, and one about x points it along z,
            // with the sign following the forward direction. x wins when both components are set.
            // The scale changes with the axis, because the turn about z makes the plane's local x
            // the height, while the turn about x makes its local z the height.
            if (fx != 0) {
                rotation = fx > 0 ? Quaternion{r, 0.0f, 0.0f, -r} : Quaternion{r, 0.0f, 0.0f, r};
                scale = {2.0f * hy / 10.0f, 1.0f, 2.0f * hz / 10.0f};
            } else {
                rotation = fz > 0 ? Quaternion{r, r, 0.0f, 0.0f} : Quaternion{r, -r, 0.0f, 0.0f};
                scale = {2.0f * hx / 10.0f, 1.0f, 2.0f * hy / 10.0f};
            }
            // A non-finite exposure counts as fully open, so the alpha never becomes NaN and the
            // plane disappears.
            const float e = std::isfinite(exposure) ? exposure : 1.0f;
            // Two straight pieces that meet at 0.45: alpha falls from 0.54 when closed to 0.34
            // there, then to 0 when fully open. The break is the same 0.45 that exposure_value
            // gives for level 1, so a change to one calls for the other.
            const float alpha =
                e <= 0.45f ? 0.54f - 0.2f * (e / 0.45f) : 0.34f - 0.34f * ((e - 0.45f) / 0.55f);
            auto plane = detail::mesh_of(0xa100000000000001ull + h, "models/plane.glb");
            if (!plane) return false;
            plane->position = {i32_to_f32(*hangar.compiled_shield_world_x),
                               i32_to_f32(*hangar.compiled_shield_world_y),
                               i32_to_f32(*hangar.compiled_shield_world_z)};
            plane->rotation = rotation;
            plane->scale = scale;
            plane->alpha = clamp01(alpha);
            plane->material.surface_treatment = SurfaceTreatment{
                {detail::u64_to_f32(std::uint64_t{h} * 173u + 24900u), 0.0f, 0.0f, 0.0f, 0.0f},
                0.0f,
                3.0f};
            const Vec3 c = plane_debug_color(team);
            plane->material.debug_color = DebugColor{c.x, c.y, c.z, 1.0f};
            plane->render_class = 3;
            // A nearly transparent plane is marked invisible but still pushed, so its id is in the
            // draft at every exposure.
            plane->visible = core_visible && alpha > 0.005f ? 1 : 0;
            if (!detail::pushed(draft, *plane)) return false;
        }

        // This extra core ignores in.hidden and is always visible, while the hangar's own core,
        // petals and plane are switched off by core_visible. It uses a value word of 0 and its own
        // id base, so it does not clash with the normal core of the same index.
        if (fixture) {
            auto fixture_core = core_mesh(0xe000000000000001ull + o.hangar_index,
                                          damage_of(o.value), o.team, 21700.0f, 0.0f);
            if (!fixture_core) return false;
            fixture_core->position = {-2600.0f, 0.0f, -2600.0f};
            fixture_core->visible = 1;
            if (!detail::pushed(draft, *fixture_core)) return false;
        }
    }
    return true;
}

// An override list replaces the state's deployables completely, and then no debris is published
// either. Otherwise the state's deployables come first and the debris parts after them. With
// neither override nor state there is nothing to draw, which is success.
bool publish_deployables(PresentationDraft& draft, const StrategicSceneInputs& in) {
    std::uint32_t n = 0;
    if (in.deployable_override) {
        for (const auto& slot : *in.deployable_override) {
            // Empty slots do not advance n, so the deployables that follow get consecutive numbers
            // whatever gaps the list has.
            if (!slot) continue;
            if (!deployables::publish_deployable(draft, *slot, n, nullptr, {}, in.hidden)) {
                return false;
            }
            ++n;
        }
        return true;
    }
    if (in.state == nullptr) return true;
    for (const auto& deployable : in.state->deployables()) {
        if (!deployables::publish_deployable(draft, deployable, n, in.state, in.debris,
                                             in.hidden)) {
            return false;
        }
        ++n;
    }
    for (const auto& part : in.debris) {
        std::string_view model;
        switch (part.kind) {
            case 0:
                model = "models/deployables/grid-turret-v1/chassis.glb";
                break;
            case 1:
                model = "models/deployables/grid-turret-v1/mount-yaw-cradle.glb";
                break;
            case 2:
                model = deployables::mount_model(part.mount_kind);
                break;
            default:
                // A part of unknown kind is skipped and does not fail the frame, unlike a model
                // path that cannot be made into a mesh.
                continue;
        }
        // One is added because id 0 is not accepted. The part id is widened to 64 bits first, so
        // the addition does not wrap at the 32 bit limit. A part with id 0 still gets a mesh, but
        // the visible flag below hides it.
        auto mesh = detail::mesh_of(std::uint64_t{part.part_id} + 1, model);
        if (!mesh) return false;
        const auto material = deployables::wrecked_debris_material(part.owner);
        mesh->material = material.material;
        mesh->dither = material.dither;
        mesh->render_class = material.render_class;
        mesh->rotation = part.rotation;
        mesh->position = part.position;
        mesh->velocity = part.velocity;
        // The part fades out over its last 24 units of life: 12 left gives alpha 0.5, and anything
        // from 24 up is opaque.
        mesh->alpha = std::min(1.0f, u32_to_f32(part.life) / 24.0f);
        mesh->visible = part.part_id != 0 && part.life != 0 && !in.hidden ? 1 : 0;
        if (!detail::pushed(draft, *mesh)) return false;
    }
    return true;
}

// Without a viewer every distance is 0, so the orderings below fall through to their last key, the
// index or id, and stay deterministic.
float distance_squared(const std::optional<Vec3>& viewer, Vec3 p) noexcept {
    if (!viewer) return 0.0f;
    const float dx = p.x - viewer->x;
    const float dy = p.y - viewer->y;
    const float dz = p.z - viewer->z;
    return dx * dx + dy * dy + dz * dz;
}

// The tick wraps at 216000 before the conversion, which keeps the number small enough for a float
// to hold exactly. At 60 ticks per second the clock runs from 0 up to 3600 and starts again: tick
// 216060 gives 1.0.
float warning_time(const StrategicState* state) noexcept {
    const std::uint64_t tick = state != nullptr ? state->match().tick : 0;
    return detail::u64_to_f32(tick % 216000u) / 60.0f;
}

// Chooses the most urgent damaged sockets for a fixed number of emitters. The order is higher
// severity first, then the nearer one, then the lower socket index, so that equal candidates do
// not swap places from frame to frame. An emitter is pushed for each slot, filled or not.
bool publish_damage_warnings(PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
                             const StrategicSceneInputs& in) {
    std::array<damage_warnings::WarningSlot, damage_warnings::kSlots> slots{};
    std::size_t filled = 0;
    const auto ranks_before = [](const damage_warnings::WarningSlot& a,
                                 const damage_warnings::WarningSlot& b) {
        if (a.severity != b.severity) return a.severity > b.severity;
        if (a.distance_squared != b.distance_squared) {
            return a.distance_squared < b.distance_squared;
        }
        return a.socket_index < b.socket_index;
    };
    if (in.state != nullptr) {
        for (const auto& socket : arena.sockets) {
            if (socket.kind == ArenaSocketKind::HangarRoot) continue;
            if (socket.index >= in.state->sockets().size()) continue;
            const SocketValues v = socket_values(in.state, socket.index);
            const std::int64_t full = full_integrity(socket.kind);
            const std::int64_t integrity = v.integrity;
            // Warns only for finished structures that still have health, at half of the full
            // integrity or less. With a full value of 2500 a socket at 1250 qualifies, and one at
            // 1251 does not.
            if (!v.structure || v.progress < 1000 || integrity <= 0 || integrity >= full ||
                integrity * 1000 > full * 500) {
                continue;
            }
            damage_warnings::WarningSlot candidate;
            // Severity 2 starts at the same 35 percent limit at which damage_state turns critical,
            // so the warning and the flicker of the structure begin together. Above it, up to one
            // half, the severity is 1.
            candidate.severity = integrity * 1000 > full * 350 ? 1 : 2;
            candidate.socket_index = socket.index;
            candidate.root = damage_warnings::warning_root(arena, socket);
            candidate.distance_squared = distance_squared(in.viewer, candidate.root);
            // Insert into the sorted slots, dropping the last when full.
            std::size_t at = filled;
            // Walks up from the end while the candidate ranks before its neighbour. If it does not
            // move and the slots are full, at equals kSlots and the candidate is dropped.
            while (at > 0 && ranks_before(candidate, slots[at - 1]))
                --at;
            if (at >= damage_warnings::kSlots) continue;
            // Moves the lower ranked entries down by one, from the back so that none is
            // overwritten before it is copied. When all slots are in use the start is kSlots - 1,
            // which overwrites the last entry and keeps the write inside the array.
            for (std::size_t k = std::min(filled, damage_warnings::kSlots - 1); k > at; --k) {
                slots[k] = slots[k - 1];
            }
            slots[at] = candidate;
            filled = std::min(filled + 1, damage_warnings::kSlots);
        }
    }
    const float time = warning_time(in.state);
    for (std::size_t i = 0; i < damage_warnings::kSlots; ++i) {
        auto emitter = damage_warnings::retained_emitter(i);
        if (!emitter) return false;
        // A slot without a warning is pushed just as warning_emitter built it, with no position,
        // time or counters set here, so the same ids are present in each frame that gets this far.
        if (i < filled) {
            emitter->position = slots[i].root;
            emitter->first_state = time;
            emitter->second_state = slots[i].severity == 1 ? 0.48f : 1.0f;
            // The socket index is stored plus one. It is capped at 0x7FFFFFFE before the addition,
            // so the sum reaches at most 0x7FFFFFFF and fits the signed type.
            emitter->counters = {
                slots[i].severity,
                static_cast<std::int32_t>(
                    std::min<std::uint32_t>(slots[i].socket_index, 0x7FFFFFFEu) + 1)};
        }
        if (!draft.push_particle_emitter(std::move(*emitter)).is_accepted()) return false;
    }
    return true;
}

// Chooses the nearest badly damaged deployables, ties going to the lower id, and gives each one
// two emitters, one per side. The override list takes the place of the state here as it does in
// publish_deployables, so warnings and drawn models refer to the same set.
bool publish_deployable_damage(PresentationDraft& draft, const StrategicSceneInputs& in) {
    struct Candidate {
        // Points into the override list or the state, so those must stay unchanged until the
        // emitters have been filled below.
        const drav_protocol::StrategicDeployable* deployable;
        float distance_squared;
    };
    std::array<Candidate, deployable_damage::kSlots> slots{};
    std::size_t filled = 0;
    const auto consider = [&](const drav_protocol::StrategicDeployable& d) {
        const auto& f = d.fields();
        if (f.lifecycle != 2 || f.health <= 0 || f.maximum_health <= 0) return;
        // Only deployables at 35 percent of their maximum or less count: with a maximum of 200 the
        // limit is 70. The products are formed in 64 bits, as health times 1000 can exceed 32
        // bits. The test before this one has ruled out a maximum of 0, on which the division for
        // the ratio below depends.
        if (std::int64_t{f.health} * 1000 > std::int64_t{f.maximum_health} * 350) return;
        const Vec3 p{milli(f.position[0]), milli(f.position[1]), milli(f.position[2])};
        const Candidate c{&d, distance_squared(in.viewer, p)};
        const auto before = [](const Candidate& a, const Candidate& b) {
            if (a.distance_squared != b.distance_squared) {
                return a.distance_squared < b.distance_squared;
            }
            return a.deployable->id() < b.deployable->id();
        };
        // Same insertion as in publish_damage_warnings: find the place from the back, drop the
        // candidate if it lies beyond the last slot, otherwise shift the farther ones down.
        std::size_t at = filled;
        while (at > 0 && before(c, slots[at - 1]))
            --at;
        if (at >= deployable_damage::kSlots) return;
        for (std::size_t k = std::min(filled, deployable_damage::kSlots - 1); k > at; --k) {
            slots[k] = slots[k - 1];
        }
        slots[at] = c;
        filled = std::min(filled + 1, deployable_damage::kSlots);
    };
    if (in.deployable_override) {
        for (const auto& slot : *in.deployable_override) {
            if (slot) consider(*slot);
        }
    } else if (in.state != nullptr) {
        for (const auto& d : in.state->deployables())
            consider(d);
    }
    const float time = warning_time(in.state);
    for (std::size_t i = 0; i < deployable_damage::kSlots; ++i) {
        for (std::uint8_t side = 0; side < 2; ++side) {
            auto emitter = deployable_damage::retained_emitter(i, side);
            if (!emitter) return false;
            if (i < filled) {
                const auto& f = slots[i].deployable->fields();
                const float theta = detail::millidegrees_to_radians(f.yaw);
                const float s = std::sin(theta);
                const float c = std::cos(theta);
                // A fixed point per side, turned with the deployable's yaw about the vertical
                // axis. At yaw 0 the sine is 0 and the cosine 1, which leaves (-2.28, 6.5, 1.8)
                // for side 0 and (2.2, 5.2, -1.8) for the other. Changing a point means changing
                // both the x and the z term.
                const Vec3 offset = side == 0
                                        ? Vec3{1.8f * s - 2.28f * c, 6.5f, 2.28f * s + 1.8f * c}
                                        : Vec3{2.2f * c - 1.8f * s, 5.2f, -2.2f * s - 1.8f * c};
                emitter->position = {milli(f.position[0]) + offset.x,
                                     milli(f.position[1]) + offset.y,
                                     milli(f.position[2]) + offset.z};
                const float ratio = i32_to_f32(f.health) / i32_to_f32(f.maximum_health);
                emitter->first_state = time;
                // Grows from 0.52 at the 35 percent limit towards 1 as health runs out; a ratio of
                // 0.175 gives 0.52 + 0.48 * 0.5 = 0.76. The clamp absorbs rounding at the ends.
                emitter->second_state =
                    std::clamp(0.52f + 0.48f * std::max(0.0f, 0.35f - ratio) / 0.35f, 0.52f, 1.0f);
            }
            if (!draft.push_particle_emitter(std::move(*emitter)).is_accepted()) return false;
        }
    }
    return true;
}

// Builds the common part of both kinds of warning emitter. They share the vertex and fragment
// shaders and the parameters, and differ in compute shader, particle capacity and id. The id is
// dereferenced without a test, so callers must pass one that try_new accepts, which their nonzero
// bases provide. A path that is no locator gives code 72.
std::expected<drav_presentation::ParticleEmitter, std::uint16_t> warning_emitter(
    std::uint64_t id, std::string_view compute, std::int32_t particles) {
    auto c = drav_presentation::AssetLocator::try_new(compute);
    auto v = drav_presentation::AssetLocator::try_new("shaders/strategic_damage_warning.vert.spv");
    auto f = drav_presentation::AssetLocator::try_new("shaders/strategic_damage_warning.frag.spv");
    if (!c || !v || !f) return std::unexpected(std::uint16_t{72});
    drav_presentation::ParticleEmitterConfig config(std::move(*c), std::move(*v), std::move(*f));
    config.particle_capacity = particles;
    config.spawn_count = 1;
    config.first_timing = 1.0f;
    config.parameters = {0.0f, 0.0f, 0.0f, -13.0f, -13.0f, -13.0f, 13.0f, 42.0f, 13.0f};
    return drav_presentation::ParticleEmitter(*drav_presentation::PresentationId::try_new(id),
                                              std::move(config));
}

}  // namespace

// A repeating pattern of 67 ticks, shifted by 19 per socket so that neighbours do not flicker
// together. Phases 0 to 2, 31 and 32 are darkest, 3 to 5 and 33 to 35 are half bright, the rest
// are bright. Socket 1 at tick 0 is in phase 19 and gives 1.18; at tick 12 it reaches phase 31 and
// gives 0.14. The tick is reduced before the addition, so a large one cannot overflow the sum.
float critical_flicker(std::uint32_t socket_index, std::uint64_t tick) noexcept {
    const std::uint64_t h = (std::uint64_t{socket_index} * 19u + tick % 67u) % 67u;
    if (h > 35) return 1.18f;
    if ((h >= 3 && h <= 5) || (h >= 33 && h <= 35)) return 0.48f;
    if (h <= 2 || h == 31 || h == 32) return 0.14f;
    return 1.18f;
}

// Must use the same tests as publish_routes: that function takes one display entry per drawn piece
// and fails when the number of entries differs, so this count is the size the display needs.
std::size_t ArenaRoutes::drawn_pieces() const noexcept {
    std::size_t n = 0;
    for (const auto& c : conduits)
        n += c.length > 0.01 ? 1 : 0;
    for (const auto& j : junctions)
        n += j.drawn ? 1 : 0;
    return n;
}

// The two flags act differently. With structures_hidden nothing is pushed at all; with hidden the
// structures are still published, marked invisible apart from a fixture core, and only the warning
// emitters are left out. Each stage has its own error code, and a failure stops the stages after
// it without removing what earlier ones pushed.
std::expected<void, std::uint16_t> publish_strategic_scene(
    PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
    const StrategicSceneInputs& inputs) {
    if (!inputs.structures_hidden) {
        if (!publish_sockets(draft, arena, inputs)) {
            return std::unexpected(kSocketStructureFailed);
        }
        if (!publish_hangars(draft, arena, inputs)) return std::unexpected(kHangarMeshFailed);
        if (!publish_deployables(draft, inputs)) return std::unexpected(kDeployableFailed);
    }
    if (inputs.hidden || inputs.structures_hidden) return {};
    if (!publish_damage_warnings(draft, arena, inputs)) {
        return std::unexpected(kDamageWarningFailed);
    }
    if (!publish_deployable_damage(draft, inputs)) {
        return std::unexpected(kDeployableDamageFailed);
    }
    return {};
}

namespace routes {

// Sums up the ownership along a route's edges as a colour and a state word. Edges or sockets
// outside their tables are passed over, so a route with no usable edge ends with word 0 and the
// neutral look.
RoutePresentation route_presentation(const arena_data::PreparedArenaData& arena,
                                     std::span<const std::uint32_t> route_edges,
                                     const StrategicState* state) {
    const RoutePresentation neutral{{0.04f, 0.72f, 0.96f}, 1.0f, 0, 0.58f};
    if (state == nullptr || route_edges.empty()) return neutral;
    const auto sockets = state->sockets();
    bool powered[3] = {false, false, false};
    bool held[3] = {false, false, false};
    bool contested = false;
    for (const std::uint32_t e : route_edges) {
        if (e >= arena.edges.size()) continue;
        const auto& edge = arena.edges[e];
        if (edge.from_socket_index >= sockets.size() || edge.to_socket_index >= sockets.size()) {
            continue;
        }
        const auto& a = sockets[edge.from_socket_index];
        const auto& b = sockets[edge.to_socket_index];
        // An edge with the same team at both ends counts as powered if both ends have power,
        // otherwise as held. The limit of 2 keeps the owner inside the three element arrays. Two
        // different teams make the route contested, while an edge with an unowned end adds
        // nothing.
        if (a.owner != 0 && a.owner == b.owner && a.owner <= 2) {
            (a.powered && b.powered ? powered : held)[a.owner] = true;
        } else if (a.owner != 0 && b.owner != 0 && a.owner != b.owner) {
            contested = true;
        }
    }
    // The word keeps every condition found, even those the colour below does not show. A route
    // with one powered edge of team 1 and one contested edge gets 1 + 4 = 5 but is drawn in team
    // 1's colour. publish_routes uses the word to notice a change of state.
    std::uint32_t word = (powered[1] ? 1u : 0u) | (powered[2] ? 2u : 0u) | (contested ? 4u : 0u) |
                         (held[1] ? 8u : 0u) | (held[2] ? 16u : 0u);
    // The order sets the priority: power of both teams, power of one, contested, then held.
    // Testing contested first would hide the power of a team on a longer route.
    if (powered[1] && powered[2]) return {{1.0f, 0.48f, 0.04f}, 1.0f, word, 1.0f};
    if (powered[1]) return {{0.06f, 1.0f, 0.24f}, 1.0f, word, 1.0f};
    if (powered[2]) return {{1.0f, 0.04f, 0.08f}, 1.0f, word, 1.0f};
    if (contested) return {{1.0f, 0.48f, 0.04f}, 1.0f, word, 0.92f};
    if (held[1] && held[2]) return {neutral.color, 1.0f, word, 0.76f};
    if (held[1]) return {{0.035f, 0.31f, 0.12f}, 1.0f, word, 0.76f};
    if (held[2]) return {{0.34f, 0.035f, 0.055f}, 1.0f, word, 0.76f};
    return {neutral.color, 1.0f, word, 0.58f};
}

namespace {

// Each entry holds the last state word and the time since it changed. The same word advances the
// clock by dt up to 4096, a new word restarts it at 0, so a clock of 1.5 with dt 0.5 becomes 2. A
// negative sign on the stored word marks an entry not used yet; that one, like any entry with
// fading off, starts at 1 and shows no change. The word is at most 31, so the float comparison is
// exact.
float fade_clock(std::array<float, 2>& entry, std::uint32_t word, const RouteInputs& in) {
    const float w = u32_to_f32(word);
    float clock = 1.0f;
    if (in.fade && !std::signbit(entry[0])) {
        clock = entry[0] == w ? std::min(entry[1] + in.dt, 4096.0f) : 0.0f;
    }
    entry = {w, clock};
    return clock;
}

// The part of the look shared by conduits and junctions. The fade clock travels to the renderer in
// the first procedural weight; the surface treatment is left to the caller.
void route_look(MeshInstance& mesh, const RoutePresentation& look, float clock, bool hidden) {
    mesh.material.procedural_material = ProceduralMaterial{{clock, 1.65f, 0.32f, 1.0f}};
    mesh.material.procedural_terrain = drav_presentation::ProceduralTerrain{0.0f, 0.0f, 0.0f, 4.0f};
    mesh.material.debug_color = DebugColor{look.color.x, look.color.y, look.color.z, 1.0f};
    mesh.render_class = 4;
    mesh.alpha = look.intensity;
    mesh.visible = hidden ? 0 : 1;
}

}  // namespace

// Returns 0 on success and 1 on any failure. The display entries belong to the drawn pieces by
// position, conduits first and then junctions, so a different set of drawn pieces shifts them: the
// caller must then supply a display that fits the new set.
std::uint8_t publish_routes(PresentationDraft& draft, const arena_data::PreparedArenaData& arena,
                            const ArenaRoutes& routes, std::span<std::array<float, 2>> display,
                            const RouteInputs& in) {
    std::size_t h = 0;
    for (const auto& conduit : routes.conduits) {
        // Negated so that a NaN length is skipped too. A skipped conduit takes no display entry.
        if (!(conduit.length > 0.01)) continue;
        if (h >= display.size()) return 1;
        const auto look = route_presentation(arena, conduit.edges, in.state);
        // Runs for hidden routes as well, so the clocks keep going and a route shown again does
        // not replay an old change.
        const float clock = fade_clock(display[h++], look.state_word, in);
        const auto a = numeric::f64_to_f32(conduit.yaw);
        const auto b = numeric::f64_to_f32(conduit.pitch);
        const auto x = numeric::f64_to_f32(conduit.x);
        const auto y = numeric::f64_to_f32(conduit.y);
        const auto z = numeric::f64_to_f32(conduit.z);
        const auto length = numeric::f64_to_f32(conduit.length);
        if (!a || !b || !x || !y || !z || !length) return 1;
        auto mesh =
            detail::mesh_of(0x2000000000000001ull + conduit.id, "models/modules/power-conduit.glb");
        if (!mesh) return 1;
        const float ca = std::cos(*a / 2.0f), sa = std::sin(*a / 2.0f);
        const float cb = std::cos(*b / 2.0f), sb = std::sin(*b / 2.0f);
        // The product of a pitch about z followed by a turn of minus yaw about the vertical axis,
        // in the order w, x, y, z. With pitch 0 it reduces to (ca, 0, -sa, 0), a pure turn. The
        // scale stretches the conduit along its own x axis, which this rotation aims along the
        // route.
        mesh->rotation = {ca * cb, -sa * sb, -sa * cb, ca * sb};
        mesh->position = {*x, *y, *z};
        mesh->scale = {*length, 1.0f, 1.0f};
        mesh->material.surface_treatment =
            SurfaceTreatment{{detail::u64_to_f32(std::uint64_t{conduit.id} * 17u + 14100u), 0.03f,
                              0.1f, 0.02f, 0.24f},
                             u32_to_f32(conduit.id),
                             1.0f};
        route_look(*mesh, look, clock, in.hidden);
        if (!detail::pushed(draft, *mesh)) return 1;
    }
    for (const auto& junction : routes.junctions) {
        if (!junction.drawn) continue;
        if (h >= display.size()) return 1;
        const auto look = route_presentation(arena, junction.edges, in.state);
        const float clock = fade_clock(display[h++], look.state_word, in);
        const auto x = numeric::f64_to_f32(junction.x);
        const auto y = numeric::f64_to_f32(junction.y);
        const auto z = numeric::f64_to_f32(junction.z);
        if (!x || !y || !z) return 1;
        auto mesh = detail::mesh_of(0x3000000000000001ull + junction.id,
                                    "models/modules/power-junction.glb");
        if (!mesh) return 1;
        mesh->position = {*x, *y, *z};
        mesh->material.surface_treatment =
            SurfaceTreatment{{detail::u64_to_f32(std::uint64_t{junction.id} * 23u + 18100u), 0.025f,
                              0.08f, 0.015f, 0.28f},
                             u32_to_f32(junction.id),
                             1.0f};
        route_look(*mesh, look, clock, in.hidden);
        if (!detail::pushed(draft, *mesh)) return 1;
    }
    // Entries left over are an error as well, since they show that the display was sized for
    // another set of pieces. By then all the meshes have been pushed and the used clocks advanced.
    return h == display.size() ? 0 : 1;
}

}  // namespace routes

namespace hangars {

// Maps the levels 0, 1 and 2, the range that hangar_defence returns, to an opening; any level
// above 1 counts as fully open.
float exposure_value(std::uint8_t exposure) noexcept {
    switch (exposure) {
        case 0:
            return 0.0f;
        case 1:
            return 0.45f;
        default:
            return 1.0f;
    }
}

// Gives 0 for a well defended hangar, 1 for a weakly defended one and 2 for an undefended one. It
// is 0 without a state, before tick 900, and for indices above 1, a limit that also protects the
// access to the hangar table. A root without usable neighbours gives 2, as nothing defends it.
std::uint8_t hangar_defence(const arena_data::PreparedArenaData& arena, std::uint32_t hangar_index,
                            std::uint32_t root_socket_index, const StrategicState* state) {
    if (state == nullptr || state->match().tick < 900 || hangar_index > 1) return 0;
    if (root_socket_index >= arena.sockets.size()) return 2;
    const auto& root = arena.sockets[root_socket_index];
    const auto span = arena.socket_adjacent_edges(root);
    if (!span || span->empty()) return 2;
    const std::uint8_t team = state->match().hangars[hangar_index].owner;
    const auto sockets = state->sockets();
    std::int64_t sum = 0;
    for (const std::uint32_t e : *span) {
        if (e >= arena.edges.size()) continue;
        const auto& edge = arena.edges[e];
        // An edge may name the root at either end, so the neighbour is the end that is not the
        // root.
        const std::uint32_t other =
            edge.from_socket_index == root.index ? edge.to_socket_index : edge.from_socket_index;
        if (other >= arena.sockets.size() || other >= sockets.size()) continue;
        const auto& s = sockets[other];
        // Only a finished, powered and living structure of the hangar's own team adds to the
        // defence.
        if (s.structure == 0 || !s.powered || s.construction < 1000 || s.health <= 0 ||
            s.owner != team) {
            continue;
        }
        // Negative contributions count as 0, so one neighbour cannot cancel another. Two
        // neighbours with 1 each, or a single one with 2, are enough for level 0.
        sum += std::max(arena.sockets[other].defence_contribution, 0);
    }
    if (sum >= 2) return 0;
    return sum == 1 ? 1 : 2;
}

}  // namespace hangars

namespace infrastructure {

// Moves one coordinate along a smoothed path within its motion range and holds it at the ends.
// With a range of 200 to 600, progress 300 gives t = 0.25 and a smoothed 0.15625, so a path from 0
// to 800 stands at 125. An empty or reversed range returns the final value at once, which also
// avoids a division by zero.
float presentation_axis(std::int32_t motion_start, std::int32_t motion_end, float progress,
                        float from, float to) noexcept {
    if (from == to) return from;
    if (motion_end > motion_start) {
        const float p = std::clamp(progress, 0.0f, 1000.0f);
        const float t = std::clamp(
            (p - i32_to_f32(motion_start)) / (i32_to_f32(motion_end) - i32_to_f32(motion_start)),
            0.0f, 1.0f);
        return from + detail::smoothstep(t) * (to - from);
    }
    return to;
}

// Builds a tower mesh from a spec. Code 72 stands for a bad model path, id or missing socket, code
// 73 for a render class that is not accepted: 7 or anything above 10. The height is taken from the
// spec and not from the socket, so callers work it out first with socket_height.
std::expected<MeshInstance, std::uint16_t> fallback_tower_mesh(const FallbackTowerSpec& spec) {
    auto asset = drav_presentation::AssetLocator::try_new(spec.model);
    if (!asset) return std::unexpected(std::uint16_t{72});
    if (spec.render_class == 7 || spec.render_class > 10) {
        return std::unexpected(std::uint16_t{73});
    }
    const auto id = drav_presentation::PresentationId::try_new(spec.id);
    if (!id || spec.socket == nullptr) return std::unexpected(std::uint16_t{72});
    MeshInstance mesh(*id, std::move(*asset));
    mesh.position = {i32_to_f32(spec.socket->world_x), spec.height,
                     i32_to_f32(spec.socket->world_z)};
    mesh.scale = spec.scale;
    // Class 3 has its own minimum wear, so even an undamaged tower shows some. A spec with zeros
    // gets 0.05, 0.2, 0.04 and 0.03 in class 3, but 0.02, 0.08, 0.01 and 0.18 in the others.
    // Damage values show only where they exceed these floors.
    const bool hero = spec.render_class == 3;
    mesh.material.surface_treatment = SurfaceTreatment{
        {spec.seed, std::max(spec.wear[0], hero ? 0.05f : 0.02f),
         std::max(spec.wear[1], hero ? 0.2f : 0.08f), std::max(spec.third, hero ? 0.04f : 0.01f),
         std::max(spec.fifth, hero ? 0.03f : 0.18f)},
        u32_to_f32(spec.socket->index),
        3.0f};
    const float p = spec.procedural;
    mesh.material.procedural_material = ProceduralMaterial{{0.72f, 3.2f * p, 0.62f * p, 1.35f}};
    mesh.material.debug_color = DebugColor{spec.color.x, spec.color.y, spec.color.z, 1.0f};
    mesh.render_class = spec.render_class;
    mesh.alpha = spec.alpha;
    mesh.visible = spec.visible ? 1 : 0;
    return mesh;
}

}  // namespace infrastructure

namespace damage_warnings {

// Finds the point above a socket's structure where its warning starts: base height plus the
// highest part plus 0.75. The base follows the same choices as publish_assembly and socket_height,
// so the warning stays with the drawn model. It uses final positions, which suits the caller, as
// warnings are limited to finished structures.
Vec3 warning_root(const arena_data::PreparedArenaData& arena,
                  const arena_data::ArenaSocket& socket) {
    const auto* assembly = assembly_of(arena, socket);
    float base = 0.0f;
    if (socket.world_y) {
        base = i32_to_f32(*socket.world_y);
    } else if (assembly != nullptr) {
        base = milli(assembly->root_y_millimeters);
    } else {
        base = u32_to_f32(arena.tile_size) * kHeightFactor;
    }
    std::optional<float> top;
    if (assembly != nullptr) {
        const auto& components = assembly->components;
        for (const auto& c : components) {
            // Relies on the numeric order of the roles, like the visibility test in
            // publish_assembly, but with its limit at Lift, so the bay and the lift do not count
            // towards the top.
            if (c.role <= ArenaInfrastructureRole::Lift) continue;
            // The final heights along the parent chain (bounded by the table's size).
            std::int64_t chain = c.final_y_millimeters;
            std::optional<std::uint32_t> parent = c.parent;
            // The guard ends the walk even if the parent links form a loop. Unlike
            // publish_assembly, this does not need parents to stand first in the table, but it
            // does take the parent's number as a position in that table.
            for (std::size_t guard = 0;
                 parent && *parent < components.size() && guard < components.size(); ++guard) {
                chain += components[*parent].final_y_millimeters;
                parent = components[*parent].parent;
            }
            float half = i32_to_f32(std::max(c.local_half_extent_y_millimeters, 0));
            // An envelope with the component's id replaces the half extent by its upper edge,
            // centre plus half extent, but not below 0. The first match is used.
            for (const auto& envelope : assembly->envelopes) {
                if (envelope.id == c.id) {
                    half = std::max(0.0f, i32_to_f32(envelope.center_y_millimeters) +
                                              i32_to_f32(envelope.half_extent_y_millimeters));
                    break;
                }
            }
            // Chain and extent are in millimetres and the scale in thousandths, which is why 1000
            // is divided out twice. A chain of 4000 with scale 1500 and an extent of 1000 gives
            // (4000 + 1500) / 1000 = 5.5; on a base of 2 the warning then stands at 2 + 5.5 + 0.75
            // = 8.25.
            const float height = (drav_core::numeric::i64_to_f32(chain) +
                                  i32_to_f32(c.scale_permille) * half / 1000.0f) /
                                 1000.0f;
            if (!top || height > *top) top = height;
        }
    }
    // Reached without an assembly, or when none of its parts lies above the lift. The top is then
    // a share of the tile size, larger for a power core than for other sockets.
    if (!top) {
        top = u32_to_f32(arena.tile_size) *
              (socket.kind == ArenaSocketKind::PowerCore ? 0.48f : 0.34f);
    }
    return {i32_to_f32(socket.world_x), base + *top + 0.75f, i32_to_f32(socket.world_z)};
}

// The id depends on the slot alone and not on the socket shown in it, so the set of ids is the
// same in each frame. A slot outside the range gives code 74.
std::expected<drav_presentation::ParticleEmitter, std::uint16_t> retained_emitter(
    std::size_t slot) {
    if (slot >= kSlots) return std::unexpected(std::uint16_t{74});
    return warning_emitter(0xb000000000000001ull + slot,
                           "shaders/strategic_damage_warning.comp.spv", 48);
}

}  // namespace damage_warnings

namespace deployable_damage {

// Two ids per slot, even for side 0 and odd for any other side: slot 3 uses offsets 6 and 7. The
// separate base keeps them clear of the socket warnings, and a slot outside the range gives code
// 75.
std::expected<drav_presentation::ParticleEmitter, std::uint16_t> retained_emitter(
    std::size_t slot, std::uint8_t side) {
    if (slot >= kSlots) return std::unexpected(std::uint16_t{75});
    return warning_emitter(0xf000000000000001ull + 2ull * slot + (side != 0 ? 1u : 0u),
                           "shaders/deployable_damage_warning.comp.spv", 24);
}

}  // namespace deployable_damage

}  // namespace drav_game_product::arena_presentation

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.005f) == 0x3ba3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.008f) == 0x3c03126fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.01f) == 0x3c23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.012f) == 0x3c449ba6u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.015f) == 0x3c75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.018f) == 0x3c9374bcu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.02f) == 0x3ca3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.025f) == 0x3ccccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.03f) == 0x3cf5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.035f) == 0x3d0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.04f) == 0x3d23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.05f) == 0x3d4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.055f) == 0x3d6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.06f) == 0x3d75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.07f) == 0x3d8f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.08f) == 0x3da3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.09f) == 0x3db851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.1f) == 0x3dcccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.12f) == 0x3df5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.14f) == 0x3e0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.155f) == 0x3e1eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.16f) == 0x3e23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.17f) == 0x3e2e147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.18f) == 0x3e3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.19f) == 0x3e428f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2f) == 0x3e4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.22f) == 0x3e6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2267f) == 0x3e68240bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.24f) == 0x3e75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.28f) == 0x3e8f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.3f) == 0x3e99999au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.31f) == 0x3e9eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.32f) == 0x3ea3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.34f) == 0x3eae147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.35f) == 0x3eb33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.36f) == 0x3eb851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.38f) == 0x3ec28f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.3867f) == 0x3ec5fd8bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.4f) == 0x3ecccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.45f) == 0x3ee66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.46f) == 0x3eeb851fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.48f) == 0x3ef5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.52f) == 0x3f051eb8u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.54f) == 0x3f0a3d71u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.55f) == 0x3f0ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.56f) == 0x3f0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.58f) == 0x3f147ae1u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.6f) == 0x3f19999au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.62f) == 0x3f1eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.6667f) == 0x3f2aacdau);
static_assert(drav_core::bit_cast<std::uint32_t>(0.68f) == 0x3f2e147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.70710677f) == 0x3f3504f3u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72f) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.74f) == 0x3f3d70a4u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.75f) == 0x3f400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.76f) == 0x3f428f5cu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.78f) == 0x3f47ae14u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.8f) == 0x3f4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.88f) == 0x3f6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.92f) == 0x3f6b851fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.9467f) == 0x3f725aeeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.96f) == 0x3f75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.98f) == 0x3f7ae148u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.0667f) == 0x3f8889a0u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.15f) == 0x3f933333u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.18f) == 0x3f970a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(1.35f) == 0x3faccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.5707964f) == 0x3fc90fdbu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.65f) == 0x3fd33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.8f) == 0x3fe66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.85f) == 0x3feccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(2.2f) == 0x400ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(2.28f) == 0x4011eb85u);
static_assert(drav_core::bit_cast<std::uint32_t>(2.4f) == 0x4019999au);
static_assert(drav_core::bit_cast<std::uint32_t>(2.55f) == 0x40233333u);
static_assert(drav_core::bit_cast<std::uint32_t>(2.65f) == 0x4029999au);
static_assert(drav_core::bit_cast<std::uint32_t>(3.0f) == 0x40400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(3.2f) == 0x404ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(4.0f) == 0x40800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(5.2f) == 0x40a66666u);
static_assert(drav_core::bit_cast<std::uint32_t>(6.5f) == 0x40d00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(9.0f) == 0x41100000u);
static_assert(drav_core::bit_cast<std::uint32_t>(10.0f) == 0x41200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(13.0f) == 0x41500000u);
static_assert(drav_core::bit_cast<std::uint32_t>(24.0f) == 0x41c00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(29.0f) == 0x41e80000u);
static_assert(drav_core::bit_cast<std::uint32_t>(32.0f) == 0x42000000u);
static_assert(drav_core::bit_cast<std::uint32_t>(36.0f) == 0x42100000u);
static_assert(drav_core::bit_cast<std::uint32_t>(42.0f) == 0x42280000u);
static_assert(drav_core::bit_cast<std::uint32_t>(56.0f) == 0x42600000u);
static_assert(drav_core::bit_cast<std::uint32_t>(60.0f) == 0x42700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(86.0f) == 0x42ac0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(160.0f) == 0x43200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1000.0f) == 0x447a0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(2600.0f) == 0x45228000u);
static_assert(drav_core::bit_cast<std::uint32_t>(3000.0f) == 0x453b8000u);
static_assert(drav_core::bit_cast<std::uint32_t>(4096.0f) == 0x45800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(21700.0f) == 0x46a98800u);
