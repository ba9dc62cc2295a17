// The tooling component: the launch plan's tooling state, what the rest of the game reads of it,
// the tooling camera on the initial arena, the editor's reload of the watched map and its
// selection, and the asset preview's frame.

#include "drav_game_product/tooling_component.h"

#include "application_log.h"
#include "drav_core/bounded_vec.h"
#include "drav_core/hex.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/tooling/fixture_front_end.h"
#include "drav_game_product/tooling/frame_steps.h"
#include "drav_game_product/tooling/game_tooling.h"
#include "drav_game_settings/settings.h"
#include "drav_host_api/product_host.h"

#include <cmath>
#include <utility>

namespace drav_game_product {
namespace {

using drav_game_settings::Setting;
using tooling::launch::ToolingMode;

constexpr std::uint32_t kToolingCameraRefused = 70;
constexpr std::uint32_t kBadDelta = 74;
constexpr std::uint32_t kInputUnreadable = 76;
// 79 stands for two cases: kReloadFailed is returned during update(), kFixtureRefused by the
// start-up readers.
constexpr std::uint32_t kReloadFailed = 79;
constexpr std::uint32_t kFixtureRefused = 79;
// Host answers of the read call after a size answer: the file went away, or no longer fits.
constexpr std::int32_t kChangedVanished = 1;
constexpr std::int32_t kChangedGrew = 2;

}  // namespace

ToolingComponent::ToolingComponent() = default;
ToolingComponent::~ToolingComponent() = default;

// ---- Start-up.

std::expected<void, std::uint32_t> ToolingComponent::read_explosion_fixture() {
    // Has to run before read_launch(), which passes the stored choice on. No choice is accepted
    // before the candidate switch is looked at; a setting that cannot be read, or a choice made
    // without that switch, is refused.
    const auto fixture = drav_game_settings::choice(Setting::explosion_visual_fixture);
    if (fixture && !*fixture) return {};
    if (!drav_game_settings::switch_on(Setting::candidate) || !fixture) {
        return std::unexpected(kFixtureRefused);
    }
    explosion_fixture_ = **fixture;
    return {};
}

// Creates the tooling only when a launch was read; otherwise tooling_ stays null, which the
// queries below allow for. An explosion fixture excludes a visual fixture, a tooling camera and
// watching, and without a launch it still needs a plan.
std::expected<void, std::uint32_t> ToolingComponent::read_launch(drav_host_api::ProductHost& host) {
    auto read = tooling::launch::read_launch(host, explosion_fixture_);
    if (!read) return std::unexpected(read.error());
    if (!read->launch) {
        if (explosion_fixture_ && !read->plan) return std::unexpected(kFixtureRefused);
        return {};
    }
    const auto& launch = *read->launch;
    if (explosion_fixture_ && (launch.visual_fixture != tooling::launch::kNone ||
                               launch.camera != tooling::launch::kNone || launch.watch)) {
        return std::unexpected(kFixtureRefused);
    }
    adopt_launch(launch);
    return {};
}

// Replaces any earlier tooling, so a frame pointer taken from presentation() must not be kept
// across this call.
void ToolingComponent::adopt_launch(const tooling::launch::ToolingLaunch& launch) {
    tooling_ = std::make_unique<tooling::GameTooling>(launch, explosion_fixture_);
}

// ---- What the rest of the game reads.

std::optional<ToolingMode> ToolingComponent::mode() const noexcept {
    return tooling_ ? std::optional<ToolingMode>(tooling_->mode()) : std::nullopt;
}

// Without tooling the ordinary game runs its network. Of the tooling modes only a playtest does,
// and not when it shows the arena motion fixture.
bool ToolingComponent::runs_game_network() const noexcept {
    return !tooling_ || (tooling_->mode() == ToolingMode::Playtest &&
                         tooling_->visual_fixture() != tooling::launch::kArenaMotionFixture);
}

// True for the arena motion fixture in whatever mode it runs, not for the editor alone.
bool ToolingComponent::camera_path() const noexcept {
    return tooling_ && (tooling_->mode() == ToolingMode::Editor ||
                        tooling_->visual_fixture() == tooling::launch::kArenaMotionFixture);
}

bool ToolingComponent::playtest() const noexcept {
    return tooling_ && tooling_->mode() == ToolingMode::Playtest;
}

bool ToolingComponent::preview_only() const noexcept {
    return tooling_ && tooling_->mode() == ToolingMode::AssetPreview &&
           tooling_->visual_fixture() != tooling::launch::kArenaMotionFixture;
}

// Without tooling the front end stays. Modes other than playtest hide it, and so does the arena
// motion fixture; any other playtest hides it only when its fixture shows the arena alone.
bool ToolingComponent::hides_frontend() const noexcept {
    if (!tooling_) return false;
    if (tooling_->mode() != ToolingMode::Playtest ||
        tooling_->visual_fixture() == tooling::launch::kArenaMotionFixture) {
        return true;
    }
    return shows_arena_alone();
}

// No tooling means the ordinary game, so the answer then is true, while shows_arena_alone()
// answers false.
bool ToolingComponent::keeps_dynamic_world() const noexcept {
    return !tooling_ || tooling::fixture_keeps_dynamic_world(tooling_->visual_fixture());
}

bool ToolingComponent::shows_arena_alone() const noexcept {
    return tooling_ && tooling::fixture_shows_arena_alone(tooling_->visual_fixture());
}

std::optional<tooling::FixturePublication> ToolingComponent::publication() const {
    if (!tooling_) return std::nullopt;
    return tooling_->publication();
}

// The first source found wins, with the asset preview ahead of the fixtures; null tells the caller
// that tooling supplies no frame. The frame is borrowed from what tooling_ owns, so the pointer
// must not outlive a reset().
const drav_presentation::PresentationFrame* ToolingComponent::presentation() const noexcept {
    if (!tooling_) return nullptr;
    if (const auto* preview = tooling_->asset_preview()) return &preview->store().front();
    if (const auto* barriers = tooling_->barrier_family()) return &barriers->store().front();
    if (const auto* doorway = tooling_->hab_doorway()) return &doorway->store().front();
    if (const auto* grid = tooling_->hab_grid()) {
        // A grid that has a dense variant shows that variant's store in place of its own.
        return grid->dense() != nullptr ? &grid->dense()->store().front() : &grid->store().front();
    }
    if (const auto* explosion = tooling_->explosion()) return &explosion->presentation();
    return nullptr;
}

// ---- The initial arena.

std::expected<void, std::uint32_t> ToolingComponent::place_on_initial_arena(
    drav_host_api::ProductHost& host, const GameArenaCandidate& arena) {
    // Needs tooling_ to exist, as it is used without a test. An empty placement is accepted and
    // leaves camera_ empty. The ready report comes last, so a refused camera is not announced as
    // ready.
    tooling_->begin_editor(arena);
    const auto placed = tooling_->place_camera(arena);
    if (!placed) return std::unexpected(placed.error());
    if (*placed && !(*placed)->is_valid()) return std::unexpected(kToolingCameraRefused);
    camera_ = *placed;
    tooling_->report_ready(host, arena);
    return {};
}

// ---- The frame.

std::expected<void, std::uint32_t> ToolingComponent::update(drav_host_api::ProductHost& host,
                                                            ToolingArena& arena, float delta) {
    if (!tooling_) return {};
    const auto mode = tooling_->mode();
    if (mode == ToolingMode::Editor) {
        // The reload of the watched map, at most every half second.
        if (tooling_->watch()) {
            // The timer restarts from zero and drops the excess: with frames of 0.3 s the sum
            // reaches 0.6 on the second frame, a reload is tried, and counting begins anew.
            reload_timer_ += delta;
            if (reload_timer_ >= tooling_frame::kReloadSeconds) {
                reload_timer_ = 0.0f;
                if (auto reloaded = reload_watched_map(host, arena); !reloaded) return reloaded;
            }
        }
        // Fetched after the reload, which may have replaced the arena's candidate; a pointer taken
        // earlier could be stale.
        const GameArenaCandidate* current = arena.current();
        if (current == nullptr) return std::unexpected(kReloadFailed);
        // The arena is presented again only when the poll returns true. If no module was found,
        // nullopt is passed instead of an index.
        if (tooling_->poll_editor_selection(host, current->arena.arena_id, delta)) {
            const auto selected =
                tooling_->selected_module_found()
                    ? std::optional<std::uint32_t>(tooling_->selected_module_index())
                    : std::nullopt;
            if (auto presented = arena.present_editor(selected); !presented) return presented;
        }
        return {};
    }
    const GameArenaCandidate* current = arena.current();
    // The asset preview moves its orbit in publish(), and a launch that asked for neither a camera
    // nor a visual fixture has nothing to move here.
    if (mode == ToolingMode::AssetPreview || current == nullptr ||
        (tooling_->camera() == tooling::launch::kNone &&
         tooling_->visual_fixture() == tooling::launch::kNone)) {
        return {};
    }
    // The title readiness of the frame; without a client the title-residency step did not run,
    // so it is read here.
    const auto camera = tooling_->update_camera(host, *current, delta, arena.scene_ready());
    if (!camera) return std::unexpected(camera.error());
    return follow_camera(arena, *camera);
}

std::expected<void, std::uint32_t> ToolingComponent::follow_camera(
    ToolingArena& arena, const std::optional<drav_presentation::Camera>& camera) {
    // An empty camera means no change, so camera_ and the arena keep what they have.
    if (!camera) return {};
    camera_ = *camera;
    if (!arena.set_camera(*camera)) return std::unexpected(kToolingCameraRefused);
    return {};
}

std::expected<void, std::uint32_t> ToolingComponent::reload_watched_map(
    drav_host_api::ProductHost& host, ToolingArena& arena) {
    // Succeeds without touching the arena when the host has nothing to give, when the file was
    // being replaced, or when the content is the one last accepted. A map that cannot be prepared
    // is an error, but it is found before adopt(), so the arena has not been changed by then.
    auto buffer =
        drav_core::BoundedVec<std::uint8_t>::with_capacity(tooling_frame::kReloadReadLimit);
    const auto read = host.read_resource(
        drav_host_api::HostResourceId{tooling_frame::kWatchedMapResource}, std::nullopt, buffer);
    if (!read) {
        // A file replaced between the host's size answer and its read (it vanished, or grew past
        // the size first given) is an editor saving it, not a broken resource: the next poll
        // reads the new file.
        const auto& error = read.error();
        const bool replaced = error.kind == drav_host_api::HostReadErrorKind::HostRejected &&
                              (error.status == kChangedVanished || error.status == kChangedGrew);
        if (replaced) return {};
        return std::unexpected(kReloadFailed);
    }
    if (!*read) return {};
    auto candidate = GameArenaOwner::prepare_candidate(buffer.span(), std::nullopt);
    if (!candidate) return std::unexpected(kReloadFailed);
    // Taken before the candidate is moved into the arena below.
    const auto digest = (*candidate)->arena.artifact_sha256;
    // Until a first digest is stored nothing matches, so the first map read here is adopted even
    // if its bytes equal the initial map.
    if (reload_digest_ == digest) return {};
    reload_digest_ = digest;
    (void)application_log::write(host, 1, "game-tooling",
                                 "[preview] reload accepted hash=" + drav_core::hex::lower(digest));
    if (!arena.adopt(host, std::move(*candidate))) return std::unexpected(kReloadFailed);
    // The candidate has been moved from, so the remaining steps work on what the arena now holds.
    const GameArenaCandidate* current = arena.current();
    if (current == nullptr) return std::unexpected(kReloadFailed);
    // The editor starts over and the arena is presented with no selection, because a module index
    // from the old map need not name the same module in the new one.
    tooling_->begin_editor(*current);
    if (auto presented = arena.present_editor(std::nullopt); !presented) return presented;
    const auto placed = tooling_->place_camera(*current);
    if (!placed) return std::unexpected(placed.error());
    if (auto followed = follow_camera(arena, *placed); !followed) return followed;
    tooling::report_reload_complete(host, *current);
    return {};
}

std::expected<void, std::uint32_t> ToolingComponent::publish(drav_host_api::ProductHost& host,
                                                             float delta) {
    // Does work for the asset preview alone. A view other than 0 gets no orbit and returns below
    // without being published again.
    auto* preview = tooling_ ? tooling_->asset_preview() : nullptr;
    if (preview == nullptr) return {};
    // NaN would slip past the sign test alone, because a comparison with NaN is false.
    if (!std::isfinite(delta) || delta < 0.0f) return std::unexpected(kBadDelta);
    if (preview->launch().view != 0) return {};
    if (preview->launch().thruster_orbit == 1) {
        // The scripted orbit advances by calls, not by delta, so its angles do not depend on the
        // frame rate. Only the yaw is replaced; the rest of the orbit is kept.
        const auto frame = tooling_frame::advance_thruster_orbit(orbit_frames_);
        auto orbit = preview->orbit();
        orbit.yaw_degrees = frame.yaw;
        preview->set_orbit(orbit);
        // A refused sample line is skipped.
        if (frame.sample_line) {
            (void)application_log::write(host, 1, "game-tooling", *frame.sample_line);
        }
        if (frame.passed_line) {
            (void)application_log::write(host, 1, "game-tooling", *frame.passed_line);
        }
    } else {
        const auto input = host.read_input();
        if (!input) return std::unexpected(kInputUnreadable);
        // Absent input counts as no keys held, whereas a failed read has already returned
        // kInputUnreadable.
        const tooling_frame::OrbitKeys keys =
            *input ? tooling_frame::orbit_keys(**input) : tooling_frame::OrbitKeys{};
        preview->set_orbit(tooling_frame::key_orbit(preview->orbit(), keys, delta));
    }
    return preview->publish();
}

// Clears the reload state and the orbit count along with the tooling, so a later launch starts its
// scripted orbit from frame 0 and does not compare its first map with an old digest.
void ToolingComponent::reset() {
    tooling_.reset();
    explosion_fixture_.reset();
    camera_.reset();
    reload_timer_ = 0.0f;
    reload_digest_.reset();
    orbit_frames_ = 0;
}

}  // namespace drav_game_product
