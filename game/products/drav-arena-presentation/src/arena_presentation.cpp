/*
 * Turns a prepared arena and the current strategic state into one presentation frame per call,
 * held in a store whose front is the last published frame. An arena is activated first, which
 * builds its terrain, lights and sky and sizes the tables of displayed values. Each publish then
 * runs a short-lived pass that eases those tables towards the state and fills a draft step by
 * step, stopping at the first refusal. The last step hands the store to the staged publication,
 * which works with the model residency when one is set. A stress scene, once armed and with the
 * ship catalogue ready, takes the place of the arena frame.
 */
#include "drav_game_product/arena_presentation/arena_presentation.h"

#include "arena_data/tables.h"
#include "drav_celestial/compiler.h"
#include "drav_celestial/model.h"
#include "drav_core/bits.h"
#include "drav_core/sha256.h"
#include "drav_game_presentation/celestial.h"
#include "drav_game_presentation/terrain.h"
#include "drav_game_product/arena_presentation/deployables.h"
#include "drav_game_product/arena_presentation/interface.h"
#include "drav_game_product/arena_presentation/module_meshes.h"
#include "drav_game_product/model_residency/publication.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_protocol/strategic_state.h"
#include "drav_ship_data/prepared_ship.h"
#include "scene_common.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>

namespace drav_game_product::arena_presentation {
namespace {

using detail::clamp01;
using detail::i32_to_f32;
using detail::u32_to_f32;
using drav_presentation::DebugColor;
using drav_presentation::MeshInstance;
using drav_presentation::PresentationDraft;
using drav_presentation::PresentationId;
using drav_presentation::SceneLight;
using drav_presentation::Vec3;
using drav_protocol::StrategicState;

// The staging buffer takes its size from this same mesh capacity, so the two stay in step when the
// number changes.
constexpr drav_presentation::PresentationCapacities kCapacities{8192, 2048, 512, 1};
constexpr std::uint64_t kEmitters = 64;
// Marks a displayed value that has not been set yet. The easing steps test for it with isfinite
// and jump straight to the target instead of easing from a made-up start.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A hangar module is drawn twice from one model, and the two masks share out its parts: the
// overlay takes bits 10 to 17 and bit 36, the module itself the rest. The assertion below keeps
// each bit in exactly one mask, so no part is drawn twice or lost.
constexpr std::uint64_t kHangarPartMask = 0xffffffeffffc03ffull;
constexpr std::uint64_t kHangarOverlayMask = 0x100003fc00ull;
static_assert((kHangarPartMask ^ kHangarOverlayMask) == ~std::uint64_t{0});
// The share of the camera's far distance the sky sphere may reach.
constexpr float kSkyFarShare = 0.95f;

// The sky is a sphere around the eye. A camera whose far plane is nearer than the sphere clips it
// away across a cone around the view direction, and the frame shows the clear colour there: a
// black disc where the horizon or the ground should be. Such a sky is drawn just inside the far
// plane instead; it looks the same, as it moves with the eye.
float sky_scale(float radius, const std::optional<drav_presentation::Camera>& camera) noexcept {
    // Without a camera there is no far plane to stay inside, so the radius stands. With one, a
    // radius of 2400 and a far distance of 1000 give 950, while a far distance of 10000 leaves
    // 2400.
    if (!camera) return radius;
    return std::fmin(radius, camera->far_clip * kSkyFarShare);
}

// Clamps before narrowing: 70000 becomes 65535, where a bare cast would wrap to 4464 and make a
// peak look small.
std::uint16_t saturate16(std::uint64_t v) noexcept {
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
}

// Key and fill light of a frame, at brightness b.
std::array<SceneLight, 2> frame_global_lights(float b) {
    // The ids are fixed, so both lights keep their identity from frame to frame. Both intensities
    // scale with b, which lets the title screen dim the whole frame evenly.
    SceneLight key{*PresentationId::try_new(0x9000000000000001ull), {}, {}, {}};
    key.color = {0.72f, 0.84f, 1.0f};
    key.direction = {0.2803226f, -0.8309561f, -0.4805529f};
    key.intensity = 0.72f * b;
    key.kind = 2;
    SceneLight fill{*PresentationId::try_new(0x9000000000000002ull), {}, {}, {}};
    fill.color = {0.028f, 0.043f, 0.064f};
    fill.intensity = 0.52f * b;
    fill.kind = 3;
    return {key, fill};
}

// A refused light comes back as false, and the callers turn that into a failed frame instead of
// quietly drawing with a light missing.
bool push_light(PresentationDraft& draft, const SceneLight& light) {
    return light.is_valid() && draft.push_light(light).is_accepted();
}

// A socket's practical light tinted by its strategic state.
SceneLight tinted(const drav_game_presentation::arena_lighting::ArenaPracticalLight& light, float b,
                  const StrategicState* state) {
    SceneLight out = light.scene_light(b);
    using drav_game_presentation::arena_lighting::PracticalLightSource;
    // Lights not owned by a socket, frames without a state and sockets the state doesn't hold keep
    // their plain colour and intensity at brightness b.
    if (light.source != PracticalLightSource::Socket || state == nullptr ||
        light.owner_index >= state->sockets().size()) {
        return out;
    }
    const auto& s = state->sockets()[light.owner_index];
    out.color = socket_light_color(out.color, light.socket_kind, s);
    float f = 1.0f;
    // A socket without a structure, or with one at zero health, glows at a fixed 0.28 whether
    // powered or not.
    if (s.structure == 0 || s.health == 0) {
        f = 0.28f;
    } else {
        // Full health is 3750 for socket kind 1 and 2500 for the others. The critical limit is 35
        // percent of it, compared in whole numbers: for 2500, health 875 is critical and 876 is
        // not; for 3750, the limit lies between 1312 and 1313. The same figures stand in
        // socket_light_color, and both must change together or colour and intensity would
        // disagree.
        const std::int64_t full = light.socket_kind == 1 ? 3750 : 2500;
        const std::int64_t integrity = s.health;
        // Kind 3, undamaged structures and those still under construction are exempt from the
        // damage dimming, so a half-built structure with low health does not flicker.
        if (light.socket_kind == 3 || integrity >= full || s.construction < 1000) {
            f = 1.0f;
        } else if (integrity * 1000 > full * 350) {
            f = 0.92f;
        } else {
            // The flicker takes the socket index and the strategic tick, not the frame time, so it
            // moves with the match and not with the frame rate.
            f = critical_flicker(light.owner_index, state->match().tick);
        }
        // True exactly when the flicker branch above was taken, as the two branches before it rule
        // out one of these conditions each.
        const bool critical =
            s.construction >= 1000 && integrity * 1000 <= full * 350 && light.socket_kind != 3;
        if (critical) {
            // Squeezes the flicker into a band that keeps the light from going dark: a value
            // between 0 and 1 ends between 0.35 and 0.87 when powered, and between 0.22 and 0.58
            // when not.
            f = s.powered ? 0.52f * f + 0.35f : 0.36f * f + 0.22f;
        } else {
            // Power scales the steady value: a damaged but not critical socket comes to about 1.06
            // powered (0.92 times 1.15) and about 0.39 unpowered (0.92 times 0.42).
            f *= s.powered ? 1.15f : 0.42f;
        }
    }
    out.intensity = out.intensity * f;
    return out;
}

}  // namespace

// Owners 1 and 2 replace the base colour outright, while another owner value keeps it. Critical
// damage is mixed in afterwards, so the owner can still be read from the result.
Vec3 socket_light_color(Vec3 base, std::uint8_t socket_kind,
                        const drav_protocol::strategic::StrategicSocketState& s) noexcept {
    Vec3 out = base;
    if (s.owner == 1) out = {0.045f, 1.0f, 0.22f};
    if (s.owner == 2) out = {1.0f, 0.035f, 0.065f};
    // A missing or destroyed structure keeps the owner's colour without the critical mix; tinted
    // lowers its intensity instead.
    if (s.structure == 0 || s.health == 0) return out;
    const std::int64_t full = socket_kind == 1 ? 3750 : 2500;
    const std::int64_t integrity = s.health;
    if (s.construction >= 1000 && integrity * 1000 <= full * 350 && socket_kind != 3) {
        // Blends 58 percent of the colour with 42 percent of the orange (1, 0.16, 0.025), whose
        // products are already multiplied out here. Owner 1's green (0.045, 1, 0.22) turns into
        // about (0.446, 0.647, 0.138).
        out = {0.58f * out.x + 0.42f, 0.58f * out.y + 0.0672f, 0.58f * out.z + 0.0105f};
    }
    return out;
}

namespace {

// The conjugate rotation of v by q (q unit length).
Vec3 rotate_inverse(drav_presentation::Quaternion q, Vec3 v) noexcept {
    // The conjugate equals the inverse only at unit length; another length would also scale the
    // vector. The vector goes in as a quaternion with w of 0, and the w of the product is dropped.
    const drav_presentation::Quaternion c{q.w, -q.x, -q.y, -q.z};
    const auto p = drav_presentation::Quaternion::compose(
        drav_presentation::Quaternion::compose(c, {0.0f, v.x, v.y, v.z}), q);
    return {p.x, p.y, p.z};
}

// The model of a module: covers and platforms pick one of three variants by surface seed.
std::string_view module_asset(const arena_data::ArenaModule& module) {
    // The first name in each row is the one that is matched, and it is also variant 0. A module
    // that already names a -v1 or -v2 model matches no row and keeps its own model.
    static constexpr std::string_view kVariants[2][3] = {
        {"models/modules/cover-1x1.glb", "models/modules/cover-1x1-v1.glb",
         "models/modules/cover-1x1-v2.glb"},
        {"models/modules/platform-4x4.glb", "models/modules/platform-4x4-v1.glb",
         "models/modules/platform-4x4-v2.glb"}};
    for (const auto& variants : kVariants) {
        // The choice depends on the module's stored seed alone, so it is the same in each frame:
        // seed 7 gives 7 % 3 = 1, the -v1 model.
        if (module.model == variants[0]) return variants[module.surface_seed % 3];
    }
    return module.model;
}

// Finding the owner takes two lookups: the hangar holds a position in the arena's socket list, and
// the socket found there holds the index into the state's sockets. Either one out of range, a
// missing state or an owner other than 1 and 2 gives the neutral colour. An owned but unpowered
// hangar gets a darker shade of its owner's colour.
Vec3 overlay_color(const arena_data::PreparedArenaData& arena,
                   const arena_data::ArenaHangar& hangar, const StrategicState* state) {
    const Vec3 neutral{0.04f, 0.72f, 0.96f};
    if (state == nullptr || hangar.root_socket_index >= arena.sockets.size()) return neutral;
    const std::uint32_t root = arena.sockets[hangar.root_socket_index].index;
    if (root >= state->sockets().size()) return neutral;
    const auto& s = state->sockets()[root];
    if (s.owner == 1) return s.powered ? Vec3{0.06f, 1.0f, 0.24f} : Vec3{0.035f, 0.31f, 0.12f};
    if (s.owner == 2) return s.powered ? Vec3{1.0f, 0.04f, 0.08f} : Vec3{0.34f, 0.035f, 0.055f};
    return neutral;
}

}  // namespace

// The switch has no default, so a compiler can warn when a new control lacks a name. A value
// outside the enumeration falls through to "Player".
std::string_view to_string(MatchUiSceneControl control) noexcept {
    switch (control) {
        case MatchUiSceneControl::Player:
            return "Player";
        case MatchUiSceneControl::CloseChase:
            return "CloseChase";
        case MatchUiSceneControl::Target:
            return "Target";
        case MatchUiSceneControl::Tactical:
            return "Tactical";
        case MatchUiSceneControl::Cockpit:
            return "Cockpit";
        case MatchUiSceneControl::Observer:
            return "Observer";
        case MatchUiSceneControl::Replay:
            return "Replay";
    }
    return "Player";
}

ArenaPresentation::ArenaPresentation()
    : store_(drav_presentation::PresentationStore::new_with_world_ui(kCapacities, kEmitters)),
      staging_(kCapacities.mesh_capacity) {}

// Defined here, where the types behind the owning pointers are complete, as unique_ptr needs them
// to be in order to delete its object.
ArenaPresentation::~ArenaPresentation() = default;

// Takes ownership and leaves the active arena as it is. Since activate chooses between baked
// terrain and bound sector meshes by whether a residency is set, this has to come before activate
// to influence that choice.
void ArenaPresentation::set_model_residency(
    std::unique_ptr<model_residency::GameModelResidency> residency) {
    residency_ = std::move(residency);
}

// Assigning a fresh scene drops the counters and cached ship of an earlier run. From then on
// publish draws the stress scene in each frame whose inputs report the catalogue ready, even with
// no arena active.
void ArenaPresentation::arm_stress_scene(bool orbiting) {
    stress_ = StressScene{};
    stress_->orbiting = orbiting;
}

void ArenaPresentation::enable_power_grid_ai_observer() {
    // Enabling it a second time keeps the peaks gathered so far; only the first call starts from a
    // clean observer.
    if (observer_.enabled) return;
    observer_ = PowerGridAiObserver{};
    observer_.enabled = true;
}

// Having no residency counts as success, since there is nothing to cancel.
std::expected<void, std::uint16_t> ArenaPresentation::retire_prefetches() {
    if (residency_ == nullptr) return {};
    if (!residency_->sector_prefetch().cancel_all(residency_->session())) {
        return std::unexpected(kResidencyFailed);
    }
    return {};
}

std::expected<void, std::uint16_t> ArenaPresentation::activate(
    std::shared_ptr<const ActiveArena> arena) {
    // These flags belong to the staged publication's account of the scene, and they are cleared
    // even when the activation is refused further down.
    scene_withheld_ = false;
    scene_complete_ = false;
    completed_while_withheld_ = false;
    const arena_data::PreparedArenaData& data = *arena->data;

    // Everything is built aside first, so that a refusal leaves the previous arena whole.
    auto hab = drav_game_presentation::hab_lighting::HabLightingScene::prepare(data);
    if (!hab) return std::unexpected(kHabLightingFailed);
    std::vector<drav_presentation::BakedTerrainInstance> terrain;
    std::vector<MeshInstance> prepared;
    // An arena without any sector binding (its library had no preparation context to bind it
    // with) bakes its terrain here, as without a residency; a binding that failed is refused.
    const bool unbound = std::holds_alternative<std::monostate>(arena->binding);
    // There are three cases: without a residency or a binding the terrain is baked here, with a
    // shared binding its finished mesh list is copied, and any other binding is refused. Thus at
    // most one of the two lists is filled.
    if (residency_ == nullptr || unbound) {
        for (std::size_t i = 0; i < data.terrain_products.size(); ++i) {
            auto geometry =
                drav_game_presentation::baked_terrain_geometry(data.terrain_products[i]);
            if (!geometry) return std::unexpected(kSceneMeshFailed);
            // Terrain ids follow the product's position, starting at 1, so zero is not used as an
            // id.
            terrain.push_back({std::make_shared<const drav_presentation::BakedTerrainGeometry>(
                                   std::move(*geometry)),
                               *PresentationId::try_new(i + 1), 1});
        }
    } else if (const auto* shared = std::get_if<SharedSectorBinding>(&arena->binding)) {
        prepared = shared->meshes;
    } else {
        return std::unexpected(kSceneMeshFailed);
    }
    auto celestial = std::make_unique<drav_celestial::CelestialEnvironment>(
        drav_celestial::compiler::compile_map_seed(data.metadata.presentation_seed));
    auto lights = drav_game_presentation::arena_lighting::compile_arena_practical_lights(data);
    // Repeated light keys are only reported. The lights that were compiled are still used and the
    // activation goes on.
    if (lights.skipped_keys > 0) {
        std::fprintf(stderr,
                     "[arena-presentation] practical lights with repeated keys skipped=%u\n",
                     lights.skipped_keys);
    }

    // The last step that can refuse before the members change. The running prefetches refer to the
    // old arena's sectors, so they have to be cancelled before the manifest and the group count
    // are replaced.
    if (auto retired = retire_prefetches(); !retired) return retired;
    // Read before the arena pointer is moved from below; afterwards the parameter is empty.
    const auto* shared = std::get_if<SharedSectorBinding>(&arena->binding);
    sector_manifest_ = shared != nullptr ? shared->manifest : nullptr;
    sector_binding_ = sector_manifest_ != nullptr;
    sector_distances_.clear();
    if (residency_ != nullptr) {
        const std::size_t groups = sector_manifest_ ? sector_manifest_->group_ids.size() : 0;
        residency_->sector_prefetch().reset(u32_to_f32(data.tile_size), groups);
        // Infinity stands for a sector group whose distance has not been measured. There is one
        // entry per group, and none without a manifest.
        sector_distances_.assign(groups, std::numeric_limits<float>::infinity());
    }

    // The move empties the parameter, but the data reference stays good because arena_ now holds
    // the same object. Later lines therefore go through arena_ or data.
    arena_ = std::move(arena);
    hab_ = std::move(*hab);
    const float tile = u32_to_f32(data.tile_size);
    const float extent =
        std::max({u32_to_f32(data.grid_width) * tile, u32_to_f32(data.grid_height) * tile, 1.0f});
    // The sky reaches twice the longer side of the grid, but at least 2400. A side of 300 cells of
    // 8 units is 2400 long and gives 4800, while 100 such cells give 1600 and are raised to 2400.
    sky_radius_ = std::max(2.0f * extent, 2400.0f);
    celestial_ = std::move(celestial);
    // In a live arena the modules start hidden and appear once the viewer is measured within the
    // nearer limit. An editor preview starts with all of them shown.
    module_visible_.assign(data.modules.size(), scene_kind_ == SceneKind::EditorPreview ? 1 : 0);
    terrain_ = std::move(terrain);
    prepared_meshes_ = std::move(prepared);
    // The display tables are sized to this arena and marked unset, so the first frame shows the
    // state's values at once instead of easing from the previous arena's.
    route_display_.assign(arena_->routes.drawn_pieces(), kUnsetRouteDisplay);
    socket_progress_.assign(data.sockets.size(), kNaN);
    hangar_defence_.assign(data.hangars.size(), kNaN);
    lights_ = std::move(lights);
    // Without this, a new match starting at a low tick would be compared with the old arena's
    // tick.
    last_tick_.reset();

    // Publishes a first frame without state or elapsed time, on the 1 by 1 canvas of match UI mode
    // 2. If it fails, the error is returned although the new arena is already in place.
    ArenaFrameInputs first;
    first.match_ui_mode = 2;
    first.local_team = 255;
    return publish(nullptr, 0.0f, first);
}

// Goes back to having no arena. The residency itself and an armed stress scene are kept. The
// prefetches are cancelled and their groups emptied before the manifest is dropped.
void ArenaPresentation::reset() {
    scene_withheld_ = false;
    scene_complete_ = false;
    completed_while_withheld_ = false;
    if (residency_ != nullptr) {
        (void)residency_->sector_prefetch().cancel_all(residency_->session());
        residency_->sector_prefetch().reset(0.0f, 0);
    }
    sector_manifest_.reset();
    sector_binding_ = false;
    sector_distances_.clear();
    arena_.reset();
    hab_.reset();
    camera_.reset();
    viewer_.reset();
    scene_kind_ = SceneKind::LiveArena;
    tooling_ = {};
    selection_suppressed_ = false;
    editor_selection_.reset();
    terrain_.clear();
    prepared_meshes_.clear();
    route_display_.clear();
    socket_progress_.clear();
    hangar_defence_.clear();
    module_visible_.clear();
    lights_ = {};
    celestial_.reset();
    sky_radius_ = 2400.0f;
    observer_ = PowerGridAiObserver{};
    last_tick_.reset();
    // Publishes an empty frame so that the front no longer shows the arena just dropped.
    if (store_.begin(1, 1, 1.0f)) store_.publish();
}

// Answers 0 when the camera was taken or cleared and 1 when it is invalid, in which case the
// earlier camera and viewer stay. The viewer follows the camera only in a live arena; in other
// scene kinds a moving camera leaves it where it was.
std::uint8_t ArenaPresentation::set_camera(const std::optional<drav_presentation::Camera>& camera) {
    if (!camera) {
        camera_.reset();
        if (scene_kind_ == SceneKind::LiveArena) viewer_.reset();
        return 0;
    }
    if (!camera->is_valid()) return 1;
    camera_ = camera;
    if (scene_kind_ == SceneKind::LiveArena) viewer_ = camera->eye;
    return 0;
}

// The viewer has precedence over the camera's eye, so the two may differ outside a live arena.
// Without either, the callers get an empty value and have to cope with it.
std::optional<Vec3> ArenaPresentation::viewer_or_eye() const noexcept {
    if (viewer_) return viewer_;
    if (camera_) return camera_->eye;
    return std::nullopt;
}

// Needs no arena, so it can run before the first activation. If either text is refused, it returns
// before publishing and the earlier front frame stays.
std::expected<void, std::uint16_t> ArenaPresentation::publish_startup_loading() {
    auto draft = store_.begin(1280, 720, 1.0f);
    if (!draft) return std::unexpected(kBeginFailed);
    drav_presentation::UiTextStyle style;
    style.family = *drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>::from("ui");
    style.size = 24.0f;
    style.line_height = 32.0f;
    style.tracking = 0.2f;
    style.weight = 400;
    style.max_lines = 1;
    style.align = 1;
    const drav_presentation::PixelRect clip{0, 0, 1280, 720};
    if (!draft
             ->push_ui_text({{240, 320, 800, 40}, clip, 1, 0x55D9D0FFu, 1.0f}, "PREPARING ARENA",
                            style)
             .is_accepted() ||
        !draft
             ->push_ui_text({{240, 365, 800, 40}, clip, 2, 0x86A0A6FFu, 1.0f}, "ESC TO QUIT", style)
             .is_accepted()) {
        return std::unexpected(kBeginFailed);
    }
    store_.publish();
    return {};
}

// Reads the front frame, so it has to run after the frame was published; draw calls it last for
// that reason. The peaks only rise while the observer stays enabled.
void ArenaPresentation::observe_power_grid_ai(const StrategicState* state) {
    if (!observer_.enabled) return;
    // The counter stops at its largest value instead of wrapping to zero.
    if (observer_.observed_frames != std::numeric_limits<std::uint64_t>::max()) {
        ++observer_.observed_frames;
    }
    const auto& front = store_.front();
    observer_.peak_meshes = std::max(observer_.peak_meshes, saturate16(front.meshes.size()));
    observer_.peak_ui_commands =
        std::max(observer_.peak_ui_commands, saturate16(front.ui.commands().size()));
    if (state != nullptr) {
        observer_.peak_deployables = std::max(
            observer_.peak_deployables, static_cast<std::uint8_t>(state->deployables().size()));
    }
    std::uint64_t all = 0;
    std::uint64_t visible = 0;
    for (const auto& mesh : front.meshes) {
        // The top four bits of an id tell the kind of mesh. Only ids beginning with hexadecimal C
        // count as deployables here; modules begin with 1 and hangar overlays with 4, so they are
        // passed over.
        if ((mesh.id.get() >> 60) != 0xC) continue;
        ++all;
        if (mesh.visible != 0) ++visible;
    }
    observer_.peak_deployable_meshes = std::max(observer_.peak_deployable_meshes, saturate16(all));
    observer_.peak_visible_deployable_meshes =
        std::max(observer_.peak_visible_deployable_meshes, saturate16(visible));
}

// Digests where the parts of one socket's infrastructure stand at its displayed progress, and
// which of them are visible, so two runs can be compared by one hash. It gives no digest for a
// socket out of range, an unset progress value, a socket without a product, or a part whose index
// is out of range.
std::optional<std::array<std::uint8_t, 32>>
ArenaPresentation::acceptance_infrastructure_transform_sha256(
    std::span<const float> values, std::uint32_t socket_index,
    const arena_data::PreparedArenaData& arena, bool flag) {
    if (socket_index >= values.size() || !std::isfinite(values[socket_index])) return std::nullopt;
    const float value = values[socket_index];
    const arena_data::ArenaInfrastructureProduct* program = nullptr;
    for (const auto& socket : arena.sockets) {
        // Sockets are matched by their index field, not by their place in the list. The search
        // ends at the first match, even if that one has no usable assembly.
        if (socket.index != socket_index) continue;
        if (socket.deployment_assembly_index &&
            *socket.deployment_assembly_index < arena.infrastructure_products.size()) {
            program = &arena.infrastructure_products[*socket.deployment_assembly_index];
        }
        break;
    }
    if (program == nullptr) return std::nullopt;
    const auto& parts = program->components;
    // Holds each part's resolved position under its component index. A parent has to come before
    // its children in the list; otherwise its slot still holds zero when they read it.
    std::vector<Vec3> slots(parts.size());
    drav_core::sha256::Hasher hasher;
    const auto put32 = [&](std::uint32_t v) {
        // Writes the low byte first by shifting, so the digest is the same on machines of either
        // byte order.
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        hasher.update(bytes);
    };
    const auto putf = [&](float v) { put32(drav_core::bit_cast<std::uint32_t>(v)); };
    put32(socket_index);
    putf(value);
    for (const auto& c : parts) {
        if (c.index >= parts.size()) return std::nullopt;
        Vec3 base{};
        if (c.parent && *c.parent < parts.size()) base = slots[*c.parent];
        const auto axis = [&](std::int32_t from, std::int32_t to) {
            return infrastructure::presentation_axis(c.motion_start_permille, c.motion_end_permille,
                                                     value, i32_to_f32(from), i32_to_f32(to));
        };
        // A part's own motion is added to its parent's resolved position, so a child travels along
        // with the whole chain above it.
        const Vec3 own{base.x + axis(c.start_x_millimeters, c.final_x_millimeters),
                       base.y + axis(c.start_y_millimeters, c.final_y_millimeters),
                       base.z + axis(c.start_z_millimeters, c.final_z_millimeters)};
        slots[c.index] = own;
        const auto kind = static_cast<std::uint8_t>(c.role);
        std::uint32_t visible = 0;
        // Roles 0 to 2 are visible at any progress. The others need the flag as well as a progress
        // that has reached their visible start: with a start of 600, a value of 599 gives 0 and
        // 600 gives 1.
        if (kind < 3) {
            visible = 1;
        } else if (flag) {
            visible = value >= i32_to_f32(c.visible_start_permille) ? 1 : 0;
        }
        put32(c.index);
        // The order hashed is x, z, y. It is part of the digest's format, as is the order of the
        // fields, and a change to either gives different hashes for the same scene.
        putf(own.x);
        putf(own.z);
        putf(own.y);
        put32(visible);
    }
    return std::move(hasher).finish();
}

// Fails without a residency or when its session gives no metrics, so the caller does not mistake
// zeros for a measurement. A prefetch counts as pending while its slot holds a request.
std::expected<SectorEvidence, std::uint16_t> ArenaPresentation::sector_evidence() {
    if (residency_ == nullptr) return std::unexpected(kResidencyFailed);
    const auto metrics = residency_->session().metrics();
    if (!metrics) return std::unexpected(kResidencyFailed);
    SectorEvidence evidence;
    for (const auto& slot : residency_->sector_prefetch().slots()) {
        if (slot.request) ++evidence.pending_prefetches;
    }
    evidence.counters = residency_->sector_prefetch().counters();
    evidence.unbound_demanded = residency_->unbound_demanded();
    evidence.metrics = *metrics;
    evidence.sector_binding = sector_binding_;
    return evidence;
}

std::expected<void, std::uint16_t> ArenaPresentation::publish_staged_resources(
    float dt, const drav_ship_data::PreparedShip* view, bool catalogue_ready) {
    model_residency::StagedPublicationInputs inputs;
    inputs.scene_withheld = scene_withheld_;
    inputs.display_height = display_height_;
    inputs.scene_kind = static_cast<std::uint8_t>(scene_kind_);
    inputs.viewer = viewer_or_eye();
    inputs.dt = dt;
    inputs.local_ship = view;
    inputs.ship_catalogue_ready = catalogue_ready;
    // The completion flags go in with their current values and come back updated. They are stored
    // before the result is checked, so progress made is kept even when the publication reports a
    // failure.
    model_residency::SceneCompletion completion{scene_complete_, completed_while_withheld_};
    const auto published = model_residency::publish_staged_resources(
        store_, staging_, residency_.get(), inputs, completion);
    scene_complete_ = completion.complete;
    completed_while_withheld_ = completion.completed_while_withheld;
    if (!published) return std::unexpected(kResidencyFailed);
    return {};
}

std::expected<void, drav_residency::ResourceError> ArenaPresentation::reconcile_audio(
    std::span<const drav_audio::AudioSource> sources) {
    // The residency is handed over as a plain pointer, which is null when none has been set; the
    // same holds for audio_state below.
    return model_residency::reconcile_audio(residency_.get(), sources);
}

model_residency::AudioState ArenaPresentation::audio_state(
    const drav_audio::AudioSource& source) const {
    return model_residency::audio_state(residency_.get(), source);
}

std::expected<void, std::uint16_t> ArenaPresentation::publish(const StrategicState* state, float dt,
                                                              const ArenaFrameInputs& inputs) {
    // An armed stress scene waits for the catalogue; until then the arena goes on being drawn.
    if (inputs.catalogue_ready && stress_) return publish_stress(dt, inputs);
    // With no arena this is a success that publishes nothing, and the front frame stays as it was.
    if (arena_ == nullptr) return {};
    const auto arena = arena_;  // kept alive for the call
    return publish_arena(*arena, state, dt, inputs);
}

// One frame of the arena in the order it is drawn: the display tables that ease towards the
// strategic state, then the draft's camera, lights, meshes, sky, modules, power grid and
// interface, the staged publication and the AI observer.
struct ArenaPresentation::FramePass {
    using Status = std::expected<void, std::uint16_t>;

    // The pass holds plain references, so it must not outlive the publish call that made it;
    // publish keeps the arena alive for that time.
    ArenaPresentation& a;
    const ActiveArena& active;
    const arena_data::PreparedArenaData& arena;
    const StrategicState* state;
    float dt;
    const ArenaFrameInputs& inputs;
    const GameFrontend* front;
    // Archive and title are true only when there is a front end. The steps that test them first
    // may therefore use the front pointer without a null check of their own.
    bool archive;
    bool title;
    bool editor;

    Status run();
    void restart_display_tables();
    void update_module_visibility();
    void advance_construction_progress();
    void advance_hangar_exposure();
    Status draw(PresentationDraft& draft);
    Status set_camera(PresentationDraft& draft);
    Status push_lights(PresentationDraft& draft);
    Status push_archive_lights(PresentationDraft& draft, float b);
    Status push_arena_meshes(PresentationDraft& draft);
    Status push_sky(PresentationDraft& draft);
    Status push_modules(PresentationDraft& draft);
    Status push_module(PresentationDraft& draft, const arena_data::ArenaModule& module,
                       const drav_presentation::AssetLocator& fallback);
    Status push_hangar_overlay(PresentationDraft& draft, const MeshInstance& mesh,
                               const arena_data::ArenaHangar& hangar);
    Status push_power_grid(PresentationDraft& draft);
    Status push_interface(PresentationDraft& draft);
    Status publish_staged(PresentationDraft& draft);
};

// The order matters: stale tables are cleared before anything eases, and the lighting, visibility
// and progress are up to date before draw reads them. These values have already moved on when a
// later drawing step fails.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::run() {
    restart_display_tables();
    if (a.hab_) a.hab_->update(arena, state, title, dt);
    update_module_visibility();
    advance_construction_progress();
    advance_hangar_exposure();

    // The canvas: the match UI's drawable while it is shown whole, none in its mode 2.
    const float opacity = front != nullptr ? detail::smoothstep(clamp01(front->transition)) : 1.0f;
    // This size applies when the match UI is absent, minimised or has no drawable in state 3.
    std::uint32_t width = 2048;
    std::uint32_t height = 1152;
    if (inputs.match_ui_mode == 2) {
        width = height = 1;
    } else if (inputs.match_ui != nullptr && inputs.match_ui->drawable_state == 3 &&
               !inputs.match_ui->minimised) {
        width = inputs.match_ui->drawable_width;
        height = inputs.match_ui->drawable_height;
    }
    auto begun = a.store_.begin(width, height, opacity);
    if (!begun) return std::unexpected(kBeginFailed);
    return draw(*begun);
}

// A strategic tick that goes back (or a lost state) restarts the display tables.
void ArenaPresentation::FramePass::restart_display_tables() {
    // Going from tick 120 to 90 restarts the tables, so progress jumps to the older value instead
    // of easing from the later one. An equal tick changes nothing. A lost state restarts them once
    // only, as the stored tick is empty afterwards.
    if ((state != nullptr && a.last_tick_ && *a.last_tick_ > state->match().tick) ||
        (state == nullptr && a.last_tick_)) {
        std::fill(a.socket_progress_.begin(), a.socket_progress_.end(), kNaN);
        std::fill(a.hangar_defence_.begin(), a.hangar_defence_.end(), kNaN);
        std::fill(a.route_display_.begin(), a.route_display_.end(), kUnsetRouteDisplay);
    }
    a.last_tick_ =
        state != nullptr ? std::optional<std::uint64_t>(state->match().tick) : std::nullopt;
}

// Module visibility, with hysteresis between 38 and 40 cells of the viewer.
void ArenaPresentation::FramePass::update_module_visibility() {
    const float tile = u32_to_f32(arena.tile_size);
    a.selection_suppressed_ = a.tooling_.isolated_view || archive;
    // On these screens and scene kinds, distance doesn't hide anything. The flags are left at 1,
    // so on return to the live view modules out to the farther limit of 40 stay shown.
    if ((front != nullptr && front->screen != 0) || a.overview_ ||
        a.scene_kind_ != SceneKind::LiveArena) {
        std::fill(a.module_visible_.begin(), a.module_visible_.end(), 1);
        return;
    }
    // Without a viewer there is nothing to measure from, and the flags keep their last values.
    if (!a.viewer_) return;
    const float cx = a.viewer_->x / tile;
    const float cz = a.viewer_->z / tile;
    for (const auto& m : arena.modules) {
        if (m.index >= a.module_visible_.size()) continue;
        // A quarter turn or three of them swap the footprint's width and depth; a half turn leaves
        // them alone.
        const bool odd = m.rotation_quarter_turns % 2 != 0;
        const float w = u32_to_f32(odd ? m.footprint_height_cells : m.footprint_width_cells);
        const float d = u32_to_f32(odd ? m.footprint_width_cells : m.footprint_height_cells);
        const float x0 = i32_to_f32(m.world_x) / tile;
        const float z0 = i32_to_f32(m.world_z) / tile;
        // The distance to the footprint's edge along one axis, negative between its sides. With
        // the viewer at cell 50 and a module 4 cells wide starting at cell 10, it is |50 - 12| - 2
        // = 36. Clamping the negatives to zero below makes it the distance to the nearest point of
        // the rectangle.
        const float ex = std::fabs(cx - (x0 + w / 2.0f)) - w / 2.0f;
        const float ez = std::fabs(cz - (z0 + d / 2.0f)) - d / 2.0f;
        const float distance = std::hypot(std::max(ex, 0.0f), std::max(ez, 0.0f));
        auto& flag = a.module_visible_[m.index];
        // At 39 cells a shown module stays shown and a hidden one stays hidden, so a viewer
        // hovering near the limit does not make it blink.
        flag = distance < (flag != 0 ? 40.0f : 38.0f) ? 1 : 0;
    }
}

// The construction progress shown climbs towards the state's at a bounded rate.
void ArenaPresentation::FramePass::advance_construction_progress() {
    // At 60 frames a second the step is 12.5 thousandths. Elapsed time is held between 0 and 0.1
    // seconds, so after a long stall progress moves by 75 at most, and a negative time cannot turn
    // it back.
    const float progress_step = 750.0f * std::min(std::max(dt, 0.0f), 0.1f);
    for (const auto& socket : arena.sockets) {
        // Hangar roots are left out and their entries stay unset; hangars show their state through
        // the exposure table instead.
        if (socket.kind == arena_data::ArenaSocketKind::HangarRoot) continue;
        if (socket.index >= a.socket_progress_.size()) continue;
        // A missing state or structure means progress 0. As falls are not eased, a structure that
        // is gone disappears from the table in the same frame.
        float target = 0.0f;
        if (state != nullptr && socket.index < state->sockets().size()) {
            const auto& s = state->sockets()[socket.index];
            if (s.structure != 0) target = detail::u32_to_f32(s.construction);
        }
        float& shown = a.socket_progress_[socket.index];
        if (!std::isfinite(shown) || shown >= target) {
            shown = target;
        } else {
            float next = shown + progress_step;
            // Once the target is 840 or more, the shown value skips ahead to at least 840 and only
            // the rest is eased. From 100 with a target of 1000 it goes to 840 in one step, then
            // needs about 0.21 seconds for the remaining 160. The min below keeps it from passing
            // the target.
            if (target >= 840.0f) next = std::max(next, 840.0f);
            shown = std::min(next, target);
        }
    }
}

// The hangar exposure shown moves towards its defence's over three quarters of a second.
void ArenaPresentation::FramePass::advance_hangar_exposure() {
    // The share of the full range covered in this frame, about 0.022 at 60 frames a second. An
    // elapsed time that is not finite counts as a whole step, so the exposure reaches its target
    // instead of being spoiled by a NaN.
    const float exposure_step =
        std::isfinite(dt) ? std::min(std::max(dt, 0.0f), 0.75f) / 0.75f : 1.0f;
    for (const auto& hangar : arena.hangars) {
        if (hangar.index >= a.hangar_defence_.size()) continue;
        const float target = hangars::exposure_value(
            hangars::hangar_defence(arena, hangar.index, hangar.root_socket_index, state));
        float& shown = a.hangar_defence_[hangar.index];
        if (!std::isfinite(shown)) {
            shown = target;
            continue;
        }
        const float from = clamp01(shown);
        // Unlike construction progress, this eases both ways. The min and max stop it at the
        // target, so it cannot swing around it.
        shown = from < target ? std::min(from + exposure_step, target)
                              : std::max(from - exposure_step, target);
    }
}

// The steps run in table order and the first failure ends the frame. As the staged publication is
// last, a refused draft does not reach it, and the observer counts only frames that got through
// all steps.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::draw(PresentationDraft& draft) {
    using Step = Status (FramePass::*)(PresentationDraft&);
    static constexpr Step kSteps[] = {
        &FramePass::set_camera,     &FramePass::push_lights,    &FramePass::push_arena_meshes,
        &FramePass::push_sky,       &FramePass::push_modules,   &FramePass::push_power_grid,
        &FramePass::push_interface, &FramePass::publish_staged,
    };
    for (const Step step : kSteps) {
        if (auto done = (this->*step)(draft); !done) return done;
    }
    a.observe_power_grid_ai(state);
    return {};
}

ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::set_camera(
    PresentationDraft& draft) {
    // A missing camera is not an error; the draft simply goes on without one.
    if (!a.camera_) return {};
    if (!a.camera_->is_valid() ||
        draft.set_camera(*a.camera_) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kInvalidCamera);
    }
    return {};
}

// The frame's key and fill, then the practical lights tinted by the state, or in the archive
// the lights of its subject.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_lights(
    PresentationDraft& draft) {
    float b = 1.0f;
    // Only the title screen, outside its state 2, dims the frame. Elsewhere the brightness is a
    // full 1.
    if (title && front->title_state != 2) b = clamp01(front->title_brightness);
    for (const auto& light : frame_global_lights(b)) {
        if (!push_light(draft, light)) return std::unexpected(kLightFailed);
    }
    // The archive's lights replace the arena's practical lights, which stand at arena positions
    // and not where the subject is displayed.
    if (archive) return push_archive_lights(draft, b);
    for (const auto& light : a.lights_.lights) {
        if (!push_light(draft, tinted(light, b, state))) {
            return std::unexpected(kLightFailed);
        }
    }
    return {};
}

// The spawn hangar complex in the archive: a spot over its first focus point and its modules'
// practical lights, moved into the archive's display frame.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_archive_lights(
    PresentationDraft& draft, float b) {
    // Both the index and the id have to match. Other subjects succeed with the key and fill lights
    // alone.
    if (front->archive_subject.index != 10 || front->archive_subject.id != "spawn-hangar-complex") {
        return {};
    }
    const auto& subject = front->archive_subject;
    SceneLight spot{*PresentationId::try_new(0x710000000000ff01ull), {}, {}, {}};
    spot.kind = 0;
    spot.color = {1.0f, 0.93f, 0.84f};
    spot.intensity = 10.0f;
    spot.range = 150.0f;
    spot.auxiliary = 6;
    spot.position = {44.0f, 18.0f, -12.0f};
    // The search starts at the second focus point and takes the first one of kind 0 as an addition
    // to the fixed offset: a point at (10, 0, 5) puts the spot at (54, 18, -7). If none qualifies,
    // the offset itself is the position.
    for (std::size_t i = 1; i < subject.focus_points.size(); ++i) {
        if (subject.focus_points[i].kind != 0) continue;
        const Vec3 f = subject.focus_points[i].position;
        spot.position = {spot.position.x + f.x, spot.position.y + f.y, spot.position.z + f.z};
        break;
    }
    if (!push_light(draft, spot)) return std::unexpected(kLightFailed);
    for (const auto& path : subject.model_paths) {
        for (const auto& module : arena.modules) {
            // Compared with the module's stored model name, not with the surface variant that
            // module_asset may draw in its place.
            if (module.model != path) continue;
            const auto transform = module_meshes::module_transform(module, arena.tile_size);
            for (const auto& light : a.lights_.lights) {
                using drav_game_presentation::arena_lighting::PracticalLightSource;
                if (light.source != PracticalLightSource::Module ||
                    light.owner_index != module.index) {
                    continue;
                }
                SceneLight out = light.scene_light(b);
                // Undoes the module's placement in reverse order: first the position, then the
                // rotation, then the mirroring. In another order a rotated or reflected module's
                // lights would land away from its fittings.
                const Vec3 rel{out.position.x - transform.position.x,
                               out.position.y - transform.position.y,
                               out.position.z - transform.position.z};
                Vec3 local = rotate_inverse(transform.rotation, rel);
                // Multiplying takes back a reflection because -1 is its own inverse.
                local.x = local.x * transform.scale.x;
                // Scale first, then offset: with a display scale of 0.5 and an offset of 10, a
                // local x of 4 ends at 12.
                out.position = {subject.display_offset.x + subject.display_scale * local.x,
                                subject.display_offset.y + subject.display_scale * local.y,
                                subject.display_offset.z + subject.display_scale * local.z};
                // Only lights of kind 1 have their direction turned. It is a direction, so neither
                // the position nor the display offset applies to it.
                if (out.kind == 1) {
                    Vec3 dir = rotate_inverse(transform.rotation, out.direction);
                    dir.x = dir.x * transform.scale.x;
                    out.direction = dir;
                }
                if (!push_light(draft, out)) return std::unexpected(kLightFailed);
            }
        }
    }
    return {};
}

// The prepared arena meshes and the baked terrain, hidden in an isolated view and the archive.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_arena_meshes(
    PresentationDraft& draft) {
    // Hidden meshes are still pushed, with their flag at 0, so the draft holds the same set
    // whether or not they are shown.
    const std::uint8_t shown_flag = a.tooling_.isolated_view || archive ? 0 : 1;
    // Each mesh is taken by copy, which leaves the stored list unchanged for the next frame.
    for (MeshInstance mesh : a.prepared_meshes_) {
        mesh.visible = shown_flag;
        if (!draft.push_mesh(mesh).is_accepted()) return std::unexpected(kSceneMeshFailed);
    }
    for (auto instance : a.terrain_) {
        instance.flag = shown_flag;
        if (!draft.push_baked_terrain(std::move(instance)).is_accepted()) {
            return std::unexpected(kSceneMeshFailed);
        }
    }
    return {};
}

ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_sky(
    PresentationDraft& draft) {
    if (!a.celestial_ || a.tooling_.isolated_view || inputs.hide_sky) return {};
    // The sphere is centred on the eye, so moving does not bring its surface closer. Without a
    // camera it sits at the origin.
    const Vec3 eye = a.camera_ ? a.camera_->eye : Vec3{};
    const auto sky = drav_game_presentation::celestial::celestial_mesh(
        *PresentationId::try_new(0x8000000000000000ull), *a.celestial_, eye, 15, 0,
        sky_scale(a.sky_radius_, a.camera_));
    if (!sky || !draft.push_mesh(*sky).is_accepted()) {
        return std::unexpected(kSceneMeshFailed);
    }
    return {};
}

ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_modules(
    PresentationDraft& draft) {
    // The fallback is looked up once for all modules. A failure counts only when there is a module
    // to draw, so an arena without modules still passes.
    const auto fallback =
        drav_presentation::AssetLocator::try_new("models/blocks/default/block-default.glb");
    for (const auto& module : arena.modules) {
        if (!fallback) return std::unexpected(kModuleFailed);
        if (auto pushed = push_module(draft, module, *fallback); !pushed) return pushed;
    }
    return {};
}

// One arena module: its mesh with its levels of detail, material and visibility, and a hangar's
// overlay over it.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_module(
    PresentationDraft& draft, const arena_data::ArenaModule& module,
    const drav_presentation::AssetLocator& fallback) {
    auto asset = drav_presentation::AssetLocator::try_new(module_asset(module));
    // Ids derive from the module index and so stay the same across frames: module 5 gets
    // 0x1000000000000006.
    const auto id = PresentationId::try_new(0x1000000000000001ull + module.index);
    if (!asset || !id) return std::unexpected(kModuleFailed);
    MeshInstance mesh(*id, std::move(*asset));
    mesh.resources.fallback = fallback;
    // The fallback block is stretched to the footprint in cells, with a negative width for a
    // reflected module so that it is mirrored as well.
    mesh.resources.fallback_scale = {1,
                                     {module.reflected ? -u32_to_f32(module.footprint_width_cells)
                                                       : u32_to_f32(module.footprint_width_cells),
                                      1.0f, u32_to_f32(module.footprint_height_cells)}};
    // There are two layers of answer: a failed lookup refuses the frame, while an empty one just
    // means no reduced levels. The lookup uses the stored model name, so surface variants share
    // the levels of their base model.
    const auto lods = module_meshes::module_lods(module.model);
    if (!lods) return std::unexpected(kModuleFailed);
    // The overview and the title screen do not set the reduced levels.
    if (*lods && !a.overview_ && !title) {
        mesh.resources.reduced_level = (*lods)->reduced;
        mesh.resources.coarse_level = (*lods)->coarse;
    }
    const auto transform = module_meshes::module_transform(module, arena.tile_size);
    mesh.rotation = transform.rotation;
    mesh.position = transform.position;
    mesh.scale = transform.scale;
    // An empty selection compares unequal to any index, so nothing is highlighted without one.
    const bool highlighted = editor && a.editor_selection_ == module.index;
    auto material = module_meshes::module_material(module, highlighted);
    mesh.material = material.material;
    mesh.dither = material.dither;
    mesh.render_class = material.render_class;
    // The lighting scene's emissive groups override the material's own, and so have to be set
    // after the material is copied in. The editor keeps the plain material.
    if (!editor && a.hab_) {
        if (const auto groups = a.hab_->material(module.index)) {
            mesh.material.emissive_groups = *groups;
        }
    }
    const bool flag =
        module.index < a.module_visible_.size() && a.module_visible_[module.index] != 0;
    // All conditions must hold, and a set focus module hides the others. The result only sets a
    // flag; a hidden module is pushed all the same.
    mesh.visible = flag && !a.tooling_.isolated_view && !archive &&
                           (!inputs.focus_module || *inputs.focus_module == module.index)
                       ? 1
                       : 0;
    const arena_data::ArenaHangar* hangar = nullptr;
    if (!editor) {
        for (const auto& h : arena.hangars) {
            if (h.module_index == module.index) {
                hangar = &h;
                break;
            }
        }
    }
    // Takes the overlay's parts out of the module before it is pushed; the overlay pushed after it
    // supplies them in the hangar's colour.
    if (hangar != nullptr) mesh.resources.part_mask = kHangarPartMask;
    if (!draft.push_mesh(mesh).is_accepted()) return std::unexpected(kModuleFailed);
    if (hangar == nullptr) return {};
    return push_hangar_overlay(draft, mesh, *hangar);
}

// The overlay over a hangar's module, coloured by the hangar's state.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_hangar_overlay(
    PresentationDraft& draft, const MeshInstance& mesh, const arena_data::ArenaHangar& hangar) {
    const auto overlay_id = PresentationId::try_new(0x4000000000000001ull + hangar.index);
    if (!overlay_id) return std::unexpected(kModuleFailed);
    // Copying the finished mesh gives the overlay the same transform, levels of detail and
    // visibility, so the two halves stay aligned. Only the id, the part mask and the colour are
    // changed.
    MeshInstance overlay = mesh;
    overlay.id = *overlay_id;
    overlay.resources.part_mask = kHangarOverlayMask;
    const Vec3 c = overlay_color(arena, hangar, state);
    overlay.material.debug_color = DebugColor{c.x, c.y, c.z, 1.0f};
    if (!draft.push_mesh(overlay).is_accepted()) return std::unexpected(kModuleFailed);
    return {};
}

// The power grid's routes, the strategic scene and the dynamic world, outside the editor.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_power_grid(
    PresentationDraft& draft) {
    if (editor) return {};
    const bool hidden = a.tooling_.isolated_view || archive;
    // The routes report failure as a nonzero number, unlike the other steps, and it is turned into
    // this class's error here. The display table is passed in because it carries over between
    // frames.
    if (routes::publish_routes(draft, arena, active.routes, a.route_display_,
                               {state, dt, hidden, a.tooling_.route_fade}) != 0) {
        return std::unexpected(kRoutesFailed);
    }
    StrategicSceneInputs scene;
    scene.viewer = a.viewer_or_eye();
    scene.designated_socket = inputs.designated_socket;
    // These two tables were brought up to date in run before drawing began, so the scene shows the
    // eased values and not the raw state.
    scene.socket_progress = a.socket_progress_;
    scene.hangar_defence = a.hangar_defence_;
    scene.state = state;
    scene.deployable_override = inputs.deployable_override;
    scene.debris = inputs.debris;
    scene.hangar_override = inputs.hangar_override;
    scene.hidden = hidden;
    scene.structures_hidden = a.tooling_.structures_hidden;
    if (auto drawn = publish_strategic_scene(draft, arena, scene); !drawn) return drawn;
    return dynamic_world::publish_dynamic_world_and_operator(
        draft, arena, state, inputs, archive,
        a.tooling_.isolated_view || a.tooling_.structures_hidden);
}

ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::push_interface(
    PresentationDraft& draft) {
    return interface::publish(draft, inputs, arena, dt, !archive && !editor);
}

// The draft goes unused because the publication works on the store. This has to remain the last
// step, after the draft is complete.
ArenaPresentation::FramePass::Status ArenaPresentation::FramePass::publish_staged(
    PresentationDraft&) {
    return a.publish_staged_resources(dt, inputs.catalogue.product_view, inputs.catalogue_ready);
}

std::expected<void, std::uint16_t> ArenaPresentation::publish_arena(
    const ActiveArena& active, const StrategicState* state, float dt,
    const ArenaFrameInputs& inputs) {
    const GameFrontend* front = inputs.front_end;
    // The values are matched to the members by position. The three flags at the end are all bool,
    // so a reordering of the struct would swap them without a compiler error.
    FramePass pass{*this,
                   active,
                   *active.data,
                   state,
                   dt,
                   inputs,
                   front,
                   front != nullptr && front->screen == 5,
                   front != nullptr && front->screen == 0,
                   scene_kind_ == SceneKind::EditorPreview};
    return pass.run();
}

// Draws a fixed grid of 512 copies of the title ship and measures only once the scene has settled.
// The elapsed time is ignored and a constant sixtieth of a second is used, so the run depends on
// the number of frames and not on their length.
std::expected<void, std::uint16_t> ArenaPresentation::publish_stress(
    float dt, const ArenaFrameInputs& inputs) {
    (void)dt;
    StressScene& scene = *stress_;
    const drav_ship_data::PreparedShip* view = inputs.catalogue.product_view;
    assert(view != nullptr && "a product view retains its admitted default");
    if (view == nullptr || inputs.front_end == nullptr) return std::unexpected(kResidencyFailed);
    // The cached meshes belong to one ship, told by its hash. Another ship rebuilds them and
    // restarts settling, so frames of two ships are not counted together.
    if (!scene.key || *scene.key != view->sha256()) {
        // The title ship is drawn into a throwaway store, which yields its meshes without touching
        // the frame on display.
        auto scratch = drav_presentation::PresentationStore({8192, 16, 16, 1});
        auto draft = scratch.begin(1280, 720, 1.0f);
        if (!draft || !inputs.front_end->publish_title_ship(*draft, *view)) {
            return std::unexpected(kResidencyFailed);
        }
        scratch.publish();
        // The grid below reads cached entries 0 and 1, and the settling test expects 512 times 2
        // meshes, so another count cannot be used.
        if (scratch.front().meshes.size() != 2) return std::unexpected(kResidencyFailed);
        scene.cached.assign(scratch.front().meshes.begin(), scratch.front().meshes.end());
        scene.key = view->sha256();
        scene.frames = scene.transition_frames = 0;
        scene.settle = scene.phase = 0;
        scene.started = scene.second_start = false;
    }
    auto begun = store_.begin(1280, 720, 1.0f);
    if (!begun) return std::unexpected(kResidencyFailed);
    PresentationDraft& draft = *begun;
    // Folds the phase into a triangle wave: it climbs to 600 and comes back, so phase 700 gives
    // 500. The eye moves between 0 and 900 along z and returns without a jump. Until the scene has
    // started, or when it does not orbit, it stays at 0.
    std::uint32_t folded = scene.phase % 1200;
    if (folded > 600) folded = 1200 - folded;
    const float s = scene.started && scene.orbiting ? 1.5f * u32_to_f32(folded) : 0.0f;
    drav_presentation::Camera camera;
    camera.eye = {0.0f, 0.0f, s};
    camera.target = {0.0f, 0.0f, s + 1.0f};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 10000.0f;
    if (draft.set_camera(camera) != drav_presentation::CameraAnswer::Accepted) {
        return std::unexpected(kResidencyFailed);
    }
    for (const auto& light : frame_global_lights(1.0f)) {
        if (!push_light(draft, light)) return std::unexpected(kResidencyFailed);
    }
    constexpr float kBands[4] = {70.0f, 350.0f, 1400.0f, 4200.0f};
    // Four distance bands of 128 ships, each 16 columns by 8 rows. Ship 200 falls in the 350 band
    // at column 8, row 4, and is moved by (28, 24.5, 350).
    for (std::uint32_t i = 0; i < 512; ++i) {
        const float d = kBands[i / 128];
        const float c = u32_to_f32(i % 16);
        const float r = u32_to_f32((i / 16) % 8);
        for (std::uint32_t j = 0; j < 2; ++j) {
            MeshInstance mesh = scene.cached[j];
            // Gives ids ending in 1 to 1024, two per ship and without repeats. The base has its
            // low bits clear, so the bitwise or acts as an addition.
            mesh.id = *PresentationId::try_new(0xe004000000000000ull | (2ull * i + 1ull + j));
            // The spacing grows with the distance, so from the starting eye position each band's
            // grid offsets cover the same angle.
            mesh.position = {mesh.position.x + d * 0.16f * (c - 7.5f),
                             mesh.position.y + d * 0.14f * (r - 3.5f), mesh.position.z + d};
            if (!draft.push_mesh(mesh).is_accepted()) return std::unexpected(kResidencyFailed);
        }
    }
    if (auto staged = publish_staged_resources(1.0f / 60.0f, view, inputs.catalogue_ready);
        !staged) {
        return staged;
    }
    const auto& front = store_.front();
    if (scene.started) {
        scene.phase = (scene.phase + 1) % 1200;
        ++scene.frames;
        if (scene.orbiting) {
            for (const auto& mesh : front.meshes) {
                // A weight strictly between 0 and 1 means a mesh is in the middle of a morph. The
                // break makes this a count of frames with such a mesh, not of meshes.
                if (mesh.morph && mesh.morph->weight > 0.0f && mesh.morph->weight < 1.0f) {
                    ++scene.transition_frames;
                    break;
                }
            }
        }
        return {};
    }
    // Settling needs the residency and all 1024 meshes in the front frame.
    bool settled = residency_ != nullptr && front.meshes.size() == 1024;
    if (settled) {
        for (const auto& [path, model] : residency_->models()) {
            // A model that has been requested but is not yet retained is still on its way, so the
            // scene has to wait.
            if (model.request && !model.retained) {
                settled = false;
                break;
            }
        }
    }
    if (settled) {
        for (const auto& mesh : front.meshes) {
            // Each mesh must also be visible, have its primary model resident, carry no morph and
            // be in dither phase 2.
            if (mesh.visible == 0 || !mesh.resources.primary_resident.is_set() || mesh.morph ||
                mesh.dither.phase != 2) {
                settled = false;
                break;
            }
        }
    }
    if (!settled) {
        // One unsettled frame starts the count again, so the settled frames have to be
        // consecutive.
        scene.settle = 0;
        return {};
    }
    // The 180th settled frame in a row starts the run, three seconds at the fixed step. That frame
    // is not counted itself; counting begins with the next call, still at phase 0.
    if (++scene.settle > 179) {
        scene.started = true;
        scene.second_start = true;
    }
    return {};
}

}  // namespace drav_game_product::arena_presentation

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.0105f) == 0x3c2c0831u);
// The literals are written out again here, so changing one in the code above does not trip an
// assertion; its line in this list has to be changed by hand. The values rise down the list, and
// for positive floats the bit patterns rise with them.
static_assert(drav_core::bit_cast<std::uint32_t>(0.028f) == 0x3ce56042u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.035f) == 0x3d0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.04f) == 0x3d23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.043f) == 0x3d3020c5u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.045f) == 0x3d3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.055f) == 0x3d6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.06f) == 0x3d75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.064f) == 0x3d83126fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.065f) == 0x3d851eb8u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.0672f) == 0x3d89a027u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.08f) == 0x3da3d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.1f) == 0x3dcccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.12f) == 0x3df5c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.14f) == 0x3e0f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.16f) == 0x3e23d70au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2f) == 0x3e4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.22f) == 0x3e6147aeu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.24f) == 0x3e75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.28f) == 0x3e8f5c29u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.2803226f) == 0x3e8f8672u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.31f) == 0x3e9eb852u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.34f) == 0x3eae147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.35f) == 0x3eb33333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.36f) == 0x3eb851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.42f) == 0x3ed70a3du);
// The code uses this value and 0.8309561 as negatives in the key light's direction. A float keeps
// its sign in a bit of its own, so the remaining bits are those pinned here.
static_assert(drav_core::bit_cast<std::uint32_t>(0.4805529f) == 0x3ef60b08u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.52f) == 0x3f051eb8u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.58f) == 0x3f147ae1u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.72f) == 0x3f3851ecu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.75f) == 0x3f400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.8309561f) == 0x3f54b98au);
static_assert(drav_core::bit_cast<std::uint32_t>(0.84f) == 0x3f570a3du);
static_assert(drav_core::bit_cast<std::uint32_t>(0.92f) == 0x3f6b851fu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.93f) == 0x3f6e147bu);
static_assert(drav_core::bit_cast<std::uint32_t>(0.95f) == 0x3f733333u);
static_assert(drav_core::bit_cast<std::uint32_t>(0.96f) == 0x3f75c28fu);
static_assert(drav_core::bit_cast<std::uint32_t>(1.15f) == 0x3f933333u);
static_assert(drav_core::bit_cast<std::uint32_t>(1.5f) == 0x3fc00000u);
// A pattern worked by hand: 3.5 is 1.75 times 2, so the exponent field is 127 + 1 = 128, giving
// 0x40000000, and the fraction 0.75 adds 0x600000.
static_assert(drav_core::bit_cast<std::uint32_t>(3.5f) == 0x40600000u);
static_assert(drav_core::bit_cast<std::uint32_t>(7.5f) == 0x40f00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(10.0f) == 0x41200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(12.0f) == 0x41400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(18.0f) == 0x41900000u);
static_assert(drav_core::bit_cast<std::uint32_t>(24.0f) == 0x41c00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(32.0f) == 0x42000000u);
static_assert(drav_core::bit_cast<std::uint32_t>(38.0f) == 0x42180000u);
static_assert(drav_core::bit_cast<std::uint32_t>(40.0f) == 0x42200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(44.0f) == 0x42300000u);
static_assert(drav_core::bit_cast<std::uint32_t>(60.0f) == 0x42700000u);
static_assert(drav_core::bit_cast<std::uint32_t>(70.0f) == 0x428c0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(150.0f) == 0x43160000u);
static_assert(drav_core::bit_cast<std::uint32_t>(350.0f) == 0x43af0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(750.0f) == 0x443b8000u);
static_assert(drav_core::bit_cast<std::uint32_t>(840.0f) == 0x44520000u);
static_assert(drav_core::bit_cast<std::uint32_t>(1400.0f) == 0x44af0000u);
static_assert(drav_core::bit_cast<std::uint32_t>(2400.0f) == 0x45160000u);
static_assert(drav_core::bit_cast<std::uint32_t>(4200.0f) == 0x45834000u);
static_assert(drav_core::bit_cast<std::uint32_t>(10000.0f) == 0x461c4000u);
