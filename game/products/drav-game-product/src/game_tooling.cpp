// The fixture driver and the tooling protocol of editor and playtest runs: fixture creation
// shared by both camera operations, the per-frame dispatch by selector, the residency line, the
// editor's timers and selection sidecar, and the ready and reload lines.

#include "drav_game_product/tooling/game_tooling.h"

#include "drav_core/bits.h"
#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/fixture_front_end.h"
#include "drav_host_api/log.h"
#include "drav_host_api/product_host.h"

#include <fmt/core.h>

#include <bit>
#include <cmath>

namespace drav_game_product::tooling {
namespace {

// Supplies a tooling camera each frame and reports tooling state as log lines. place_camera and
// update_camera both branch on the selector: a set selector goes to fixture_camera, which builds
// its fixture on first use, and otherwise the shared session_ computes the view. A camera result
// has three outcomes: a camera, empty when tooling does not drive the view, or an error code.
// begin_editor must run before the polling that relies on stored module ids, because it fills them
// and rewinds the timers. A reload line raised without a host waits until the next update_camera
// or selection poll writes it.
constexpr float kPlaytestOrbitFactor = 0.52f;
// Both orbit values are pinned to their exact bits, so an edit to either literal, even in the last
// digit that changes the float, stops the build until the pin is changed too.
static_assert(drav_core::bit_cast<std::uint32_t>(kPlaytestOrbitFactor) == 0x3F05'1EB8u);
static_assert(drav_core::bit_cast<std::uint32_t>(kAssetOrbitPitchDegrees) == 0x4236'2B67u);

constexpr OrbitPreset kAssetOrbit{131.18593f, kAssetOrbitPitchDegrees, 18.0f};
constexpr OrbitPreset kThrusterOrbit{-90.0f, 20.0f, 24.0f};

constexpr float kWatchPeriod = 0.5f;
constexpr float kPollPeriod = 0.1f;
constexpr std::uint32_t kSelectionResource = 15;
constexpr std::size_t kSelectionLimit = 4096;
constexpr std::uint8_t kLastExplosionProfile = 7;
using launch::kArenaMotionFixture;
constexpr std::uint8_t kHangarCassetteFixture = 9;
constexpr std::uint8_t kDeckGrooveFixture = 10;
constexpr std::uint8_t kTowerScreenFixture = 12;
constexpr std::uint8_t kHangarCoreFixture = 13;
constexpr std::uint8_t kBarrierFamilyFixture = 11;
constexpr std::uint8_t kHabDoorwayFixture = 14;
constexpr std::uint8_t kHabGridFixture = 15;

// Only the mesh capacity is overridden here; the other capacities keep their defaults. Both
// branches pass the same limits, so the world UI choice changes just the kind of store.
drav_presentation::PresentationStore preview_store(bool world_ui) {
    drav_presentation::PresentationCapacities capacities;
    capacities.mesh_capacity = AssetPreview::kMeshes;
    return world_ui ? drav_presentation::PresentationStore::new_with_world_ui(
                          capacities, AssetPreview::kEmitters)
                    : drav_presentation::PresentationStore::new_with_particle_emitters(
                          capacities, AssetPreview::kEmitters);
}

// A launch without a camera keeps the session's default mode. The playtest factor is applied
// independently of the mode, so it also holds for a playtest that names its own camera.
PreviewCameraSession starting_session(const ToolingLaunch& launch) noexcept {
    PreviewCameraSession session;
    if (launch.camera != launch::kNone) {
        session.mode = static_cast<PreviewCameraMode>(launch.camera);
    }
    if (launch.mode == launch::ToolingMode::Playtest) {
        session.orbit_distance_factor = kPlaytestOrbitFactor;
    }
    return session;
}

// The text without leading and trailing Unicode white space; none for text that is not UTF-8.
std::optional<std::string_view> trimmed(std::string_view text) {
    // The whole text is validated first, so bytes that are not UTF-8 give none, while blank or
    // empty text gives an empty view. Callers have to tell these two apart.
    if (!drav_core::utf8::is_valid(text)) return std::nullopt;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool found = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(at));
        if (!decoded) return std::nullopt;
        if (!drav_core::utf8::is_white_scalar(decoded->scalar)) {
            if (!found) begin = at;
            found = true;
            // The end moves past each non-white scalar, so inner white space survives. For two
            // spaces, "a b" and one space, begin is 2 and end finishes at 5, which yields "a b".
            // Stepping by the decoded length keeps both cuts on scalar boundaries.
            end = at + decoded->length;
        }
        at += decoded->length;
    }
    return found ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace

void log(drav_host_api::LogSink& sink, std::string_view message) {
    (void)drav_host_api::LogSinkExt::log(sink, 1, "game-tooling", message);
}

void report_reload_complete(drav_host_api::ProductHost& host, const GameArenaCandidate& arena) {
    log(host, fmt::format("[preview] reload complete arena={} cameraPreserved=true",
                          arena.arena.arena_id));
}

// The store is built from world_ui_, and members initialise in declaration order, so world_ui_ has
// to stay declared ahead of store_ in the class.
AssetPreview::AssetPreview(const ToolingLaunch& launch)
    : launch_(launch.asset),
      orbit_(launch.asset.thruster_orbit == 1 ? kThrusterOrbit : kAssetOrbit),
      world_ui_(launch.asset.view == asset_preview::kCockpitView),
      store_(preview_store(world_ui_)) {}

// An explosion argument replaces the launch's fixture selector, even when it is 0, because the
// test is for presence and not for value. The asset preview exists only when the launch names a
// view.
GameTooling::GameTooling(const ToolingLaunch& launch, std::optional<std::uint8_t> explosion)
    : launch_(launch),
      visual_fixture_(explosion ? *explosion : launch.visual_fixture),
      session_(starting_session(launch)) {
    if (launch.asset.has_view()) asset_.emplace(launch);
}

void GameTooling::begin_editor(const GameArenaCandidate& arena) {
    arena_identity_ = arena.arena.artifact_sha256;
    // The ids are copied in module order, so a position in this list equals the module's index in
    // the arena. The poll overload that gets no module list depends on that.
    module_ids_.clear();
    for (const auto& module : arena.arena.data.modules)
        module_ids_.push_back(module.id);
    watch_timer_ = 0.0f;
    poll_timer_ = 0.0f;
    // Forgetting the last report makes the next due poll resolve and log the selection again, even
    // if its text did not change. This is needed because the same id can sit at another index in
    // the new arena.
    selection_reported_ = false;
    reported_selection_.reset();
    selected_found_ = false;
    selected_index_ = 0;
}

bool GameTooling::watch_due(float delta) noexcept {
    watch_timer_ += delta;
    if (watch_timer_ < kWatchPeriod) return false;
    // The timer restarts from zero and drops the overshoot: two steps of 0.3 reach 0.6, return
    // true once and leave 0, not 0.1. A long frame therefore yields a single due watch.
    watch_timer_ = 0.0f;
    return true;
}

namespace {

// A filled slot is left alone and the arguments are ignored, so a call with another arena keeps
// the fixture already there. After a failed create the slot stays empty, and the next call tries
// again.
template <typename Fixture, typename... Args>
std::expected<void, std::uint32_t> fill(std::optional<Fixture>& slot, const Args&... args) {
    if (slot) return {};
    auto created = Fixture::create(args...);
    if (!created) return std::unexpected(created.error());
    slot.emplace(std::move(*created));
    return {};
}

}  // namespace

std::expected<void, std::uint32_t> GameTooling::create_fixture(const GameArenaCandidate& arena) {
    const auto& prepared = arena.arena;
    switch (visual_fixture_) {
        case kArenaMotionFixture:
            return fill(arena_motion_, prepared);
        case kHangarCassetteFixture:
            return fill(hangar_cassette_, prepared);
        case kDeckGrooveFixture:
            return fill(deck_groove_, prepared);
        case kTowerScreenFixture:
            return fill(tower_screen_, prepared);
        case kHangarCoreFixture:
            return fill(hangar_core_, prepared, launch_.hangar_core_owner);
        case kBarrierFamilyFixture:
            return fill(barrier_family_);
        case kHabDoorwayFixture:
            return fill(hab_doorway_);
        case kHabGridFixture:
            return fill(hab_grid_, prepared);
        default:
            break;
    }
    // Selectors 0 to 7 that no case above has claimed are passed on as the explosion profile
    // itself. Whatever remains has no fixture and ends in kFixtureFailed.
    if (visual_fixture_ <= kLastExplosionProfile) {
        if (explosion_) return {};
        auto created = ExplosionVisualFixture::create(visual_fixture_);
        if (!created) return std::unexpected(created.error());
        explosion_.emplace(std::move(*created));
        return {};
    }
    return std::unexpected(kFixtureFailed);
}

// A null sink asks for the view without advancing the fixture, which is how place_camera calls it.
// Creation comes first, so the dereferences below rest on create_fixture having filled the slot
// for the same selector; a new fixture needs a case in both switches.
GameTooling::CameraResult GameTooling::fixture_camera(const GameArenaCandidate& arena,
                                                      drav_host_api::LogSink* sink, bool ready) {
    if (auto created = create_fixture(arena); !created) return std::unexpected(created.error());
    switch (visual_fixture_) {
        case kArenaMotionFixture:
            if (sink == nullptr) return arena_motion_->hold_camera();
            return arena_motion_->update(ready, *sink);
        case kHangarCassetteFixture:
            // This fixture, like the deck groove and hangar core ones, holds its camera until
            // residency is ready. The tower screen, barrier and hab fixtures advance regardless,
            // and arena motion receives the flag and decides for itself.
            if (sink == nullptr || !ready) return hangar_cassette_->camera();
            return hangar_cassette_->update(*sink);
        case kDeckGrooveFixture:
            if (sink == nullptr || !ready) return deck_groove_->camera();
            return deck_groove_->update(*sink);
        case kTowerScreenFixture:
            if (sink == nullptr) return tower_screen_->camera();
            return tower_screen_->update(*sink);
        case kHangarCoreFixture:
            if (sink == nullptr || !ready) return hangar_core_->camera();
            return hangar_core_->update(*sink);
        case kBarrierFamilyFixture:
            if (sink == nullptr) return barrier_family_->camera();
            return barrier_family_->update(*sink);
        case kHabDoorwayFixture:
            if (sink == nullptr) return hab_doorway_->camera();
            return hab_doorway_->update(*sink);
        case kHabGridFixture:
            if (sink == nullptr) return hab_grid_->camera();
            return hab_grid_->update(*sink);
        default:
            break;
    }
    // Only explosion selectors get this far, since create_fixture has already returned an error
    // for unknown ones. The step runs before the camera is read, so the view belongs to the
    // advanced state.
    if (sink != nullptr) {
        if (auto stepped = explosion_->step(*sink); !stepped) {
            return std::unexpected(stepped.error());
        }
    }
    return explosion_->camera();
}

// Having no fixture counts as keeping the dynamic world, so ordinary runs answer true here. A new
// fixture answers false until it is listed.
bool fixture_keeps_dynamic_world(std::uint8_t selector) noexcept {
    return selector == launch::kNone || selector == kDeckGrooveFixture ||
           selector == kTowerScreenFixture || selector == kHangarCoreFixture ||
           selector == kHabGridFixture;
}

bool fixture_shows_arena_alone(std::uint8_t selector) noexcept {
    return selector == kDeckGrooveFixture;
}

// Fields are filled only from fixtures that already exist, so before the first camera call creates
// one, the result holds just its defaults.
FixturePublication GameTooling::publication() const noexcept {
    FixturePublication out;
    if (deck_groove_) out.deck_groove_module = deck_groove_->module_index();
    if (tower_screen_) out.tower_screen_socket = tower_screen_->socket_index();
    if (hangar_core_) {
        const auto& phase = hangar_core_->current();
        out.hangar_core =
            FixturePublication::HangarCore{phase.health, phase.first_state, phase.second_state,
                                           hangar_core_->hangar_index(), hangar_core_->owner()};
    }
    return out;
}

GameTooling::CameraResult GameTooling::place_camera(const GameArenaCandidate& arena) {
    if (visual_fixture_ != launch::kNone) return fixture_camera(arena, nullptr, false);
    if (launch_.camera == launch::kNone) return std::nullopt;
    // Empty keys and a zero time step make the session compute a view for the arena with no input
    // and no elapsed time.
    auto camera = session_.update(arena.arena.data, PreviewKeys{}, 0.0f);
    // The held inputs are cleared before the error check, so they do not carry over even when the
    // update fails.
    session_.held_inputs = 0;
    if (!camera) return std::unexpected(camera.error());
    return *camera;
}

GameTooling::CameraResult GameTooling::update_camera(drav_host_api::ProductHost& host,
                                                     const GameArenaCandidate* arena, float delta,
                                                     bool ready) {
    // The flush stands ahead of the early returns, so a waiting reload line goes out even when
    // there is no arena or no tooling camera.
    flush_pending(host);
    if (visual_fixture_ == launch::kNone && launch_.camera == launch::kNone) return std::nullopt;
    if (arena == nullptr) return std::nullopt;
    // Residency is logged only on a change, not per frame. The check precedes the fixture branch,
    // so fixture and free camera runs both report it.
    if (ready != reported_ready_) {
        reported_ready_ = ready;
        log(host, fmt::format("[preview-residency] state={} arena={}", ready ? "ready" : "loading",
                              arena->arena.arena_id));
    }
    if (visual_fixture_ != launch::kNone) return fixture_camera(*arena, &host, ready);

    const auto input = host.read_input();
    // A failed read is an error, but a successful read that holds no input counts as no keys
    // pressed, and the camera still updates.
    if (!input) return std::unexpected(kInputUnreadable);
    const PreviewKeys keys =
        *input ? PreviewKeys::from_bitmap((*input)->held_keys()) : PreviewKeys{};
    const PreviewCameraMode before = session_.mode;
    auto camera = session_.update(arena->arena.data, keys, delta);
    // The mode change is logged before the camera's error is checked, so a switch is reported even
    // in a frame whose update fails.
    if (session_.mode != before) {
        log(host, fmt::format("[preview] camera mode={}", preview_camera_mode_name(session_.mode)));
    }
    if (!camera) return std::unexpected(camera.error());
    return *camera;
}

// No sink is available here, so the text is formatted now and kept for flush_pending. A second
// reload before the flush replaces the first line, leaving one report. The free function of the
// same name logs at once instead.
void GameTooling::report_reload_complete(const GameArenaCandidate& arena) {
    pending_reload_line_ = fmt::format("[preview] reload complete arena={} cameraPreserved=true",
                                       arena.arena.arena_id);
}

void GameTooling::flush_pending(drav_host_api::LogSink& sink) {
    if (!pending_reload_line_) return;
    log(sink, *pending_reload_line_);
    pending_reload_line_.reset();
}

// Resolves ids against the caller's module list by linear search. The first match wins if an id
// appears twice.
bool GameTooling::poll_editor_selection(drav_host_api::ProductHost& host,
                                        std::span<const arena_data::ArenaModule> modules,
                                        float delta) {
    return poll_selection(host, delta, [&](std::string_view id) -> std::optional<std::uint32_t> {
        for (std::size_t i = 0; i < modules.size(); ++i) {
            if (modules[i].id == id) return static_cast<std::uint32_t>(i);
        }
        return std::nullopt;
    });
}

// The string argument is ignored. Ids are looked up in the copy made by begin_editor, so the index
// refers to the arena given there.
bool GameTooling::poll_editor_selection(drav_host_api::ProductHost& host, std::string_view,
                                        float delta) {
    return poll_selection(host, delta, [&](std::string_view id) -> std::optional<std::uint32_t> {
        for (std::size_t i = 0; i < module_ids_.size(); ++i) {
            if (module_ids_[i] == id) return static_cast<std::uint32_t>(i);
        }
        return std::nullopt;
    });
}

// Returns true only when a new selection state was recorded, including a change to none or to an
// id that matches no module. Outside editor mode, or without a selection sidecar, it still flushes
// the pending line but polls nothing.
bool GameTooling::poll_selection(
    drav_host_api::ProductHost& host, float delta,
    const std::function<std::optional<std::uint32_t>(std::string_view)>& find) {
    flush_pending(host);
    if (launch_.mode != launch::ToolingMode::Editor || !launch_.selection) return false;
    poll_timer_ += delta;
    if (poll_timer_ < kPollPeriod) return false;
    poll_timer_ = 0.0f;

    std::optional<std::string> selection;
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kSelectionLimit);
    const auto read =
        host.read_resource(drav_host_api::HostResourceId{kSelectionResource}, std::nullopt, buffer);
    if (read && *read) {
        const auto text =
            trimmed(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
        // A failed read, an absent resource, blank text and invalid UTF-8 all leave the selection
        // empty, which is handled as "nothing selected". The length test is strict: 4095 bytes are
        // accepted, while 4096, the buffer's full capacity, are refused.
        if (text && !text->empty() && text->size() < kSelectionLimit)
            selection = std::string(*text);
    }
    // The flag is needed because the stored selection also starts out empty; without it, a first
    // poll that finds nothing would match and never be logged. An unchanged text returns before
    // the lookup, so a changed module list alone is not noticed until begin_editor resets this
    // state.
    if (selection_reported_ && selection == reported_selection_) return false;
    selection_reported_ = true;

    const std::optional<std::uint32_t> found =
        selection ? find(*selection) : std::optional<std::uint32_t>();
    selected_found_ = found.has_value();
    // Index 0 also stands for "not found", so it means something only together with
    // selected_found_. The log line uses -1 for that case instead.
    selected_index_ = found.value_or(0);
    reported_selection_ = selection;
    log(host, fmt::format("[preview] selection stableId={} moduleIndex={}",
                          selection ? std::string_view(*selection) : std::string_view("none"),
                          found ? static_cast<std::int64_t>(*found) : std::int64_t{-1}));
    return true;
}

// Also logs the starting camera mode, because update_camera reports a mode only when it changes.
void GameTooling::report_ready(drav_host_api::ProductHost& host, const GameArenaCandidate& arena) {
    log(host,
        fmt::format("[preview] ready arena={} modules={} owner=product session={}",
                    arena.arena.arena_id, arena.arena.data.modules.size(),
                    launch_.preview_session.empty() ? std::string_view("none")
                                                    : std::string_view(launch_.preview_session)));
    log(host, fmt::format("[preview] camera mode={}", preview_camera_mode_name(session_.mode)));
}

}  // namespace drav_game_product::tooling
