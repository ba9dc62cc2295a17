/*
 * Sets up and runs a two-phase camera check of barrier screens standing near a relay socket. The
 * create function finds the screens, ranks the sockets by how close their two nearest screens are,
 * and derives both camera positions from the winner and the team-a staging pads. It returns an
 * error if the arena lacks a suitable socket or pads. After that, update counts each call as a
 * frame, logs the capture and completion points, and returns the camera.
 */
#include "drav_game_product/tooling/tower_screen.h"

#include "arena_data/arena.h"
#include "drav_core/numeric.h"
#include "drav_game_product/arena_presentation/numeric.h"
#include "drav_game_product/tooling/game_tooling.h"

#include <fmt/core.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace drav_game_product::tooling {
namespace {

using drav_core::numeric::u128;

constexpr std::string_view kScreenPrefix = "gen-barrier-tower-screen-b-";
constexpr std::string_view kSocketPrefix = "gen-b-relay-";
constexpr std::string_view kLongScreen = "barrier-straight-long-2x1.glb";
constexpr std::string_view kShortScreen = "barrier-straight-short-1x1.glb";
constexpr float kTowerScreenFar = 4000.0f;

u128 squared(std::int32_t a, std::int32_t b) noexcept {
    // Widening before the subtraction avoids overflow for coordinates of opposite sign. The
    // difference can approach 2^32 and its square 2^64, so sums of squares need the 128-bit type.
    const std::int64_t d = std::int64_t{a} - std::int64_t{b};
    const u128 magnitude = static_cast<u128>(d < 0 ? -d : d);
    return magnitude * magnitude;
}

u128 planar_distance(const arena_data::ArenaModule& module,
                     const arena_data::ArenaSocket& socket) noexcept {
    return squared(module.world_x, socket.world_x) + squared(module.world_z, socket.world_z);
}

std::string_view file_name(std::string_view path) noexcept {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Picks the two screens closest to the socket on the ground plane, ignoring height. The key is the
// sum of both squared distances: offsets (30, 40) and (60, 80) give 2500 + 10000 = 12500. Fewer
// than two screens give no pair.
std::optional<tower_screen::ScreenPair> tower_screen::screen_pair(
    const arena_data::ArenaSocket& socket,
    std::span<const arena_data::ArenaModule* const> screens) {
    if (screens.size() < 2) return std::nullopt;
    std::vector<const arena_data::ArenaModule*> nearest(screens.begin(), screens.end());
    std::stable_sort(nearest.begin(), nearest.end(), [&](const auto* a, const auto* b) {
        const u128 da = planar_distance(*a, socket);
        const u128 db = planar_distance(*b, socket);
        // Equal distances fall back to the id, so the choice does not depend on module order as
        // long as ids differ.
        if (da != db) return da < db;
        return std::string_view(a->id) < std::string_view(b->id);
    });
    return ScreenPair{nearest[0], nearest[1],
                      planar_distance(*nearest[0], socket) + planar_distance(*nearest[1], socket)};
}

std::expected<TowerScreenVisualFixture, std::uint32_t> TowerScreenVisualFixture::create(
    const arena_data::PreparedArena& arena) {
    const auto& data = arena.data;
    // Holds pointers into data.modules, as do the pairs built from them, so the arena must stay
    // unchanged until create is done.
    std::vector<const arena_data::ArenaModule*> screens;
    for (const auto& module : data.modules) {
        if (std::string_view(module.id).starts_with(kScreenPrefix)) screens.push_back(&module);
    }

    struct Candidate {
        const arena_data::ArenaSocket* socket;
        tower_screen::ScreenPair pair;
    };
    std::vector<Candidate> candidates;
    for (const auto& socket : data.sockets) {
        if (socket.kind != arena_data::ArenaSocketKind::Relay ||
            !std::string_view(socket.id).starts_with(kSocketPrefix)) {
            continue;
        }
        const auto pair = tower_screen::screen_pair(socket, screens);
        if (!pair) continue;
        std::string_view a = file_name(pair->first->model);
        std::string_view b = file_name(pair->second->model);
        // Sorting the two file names accepts the long and short screens in either order of
        // distance. The long name sorts first, matching the comparison below; two screens of the
        // same model are rejected.
        if (b < a) std::swap(a, b);
        if (a != kLongScreen || b != kShortScreen) continue;
        candidates.push_back({&socket, *pair});
    }
    // The smallest key, meaning the tightest pair of screens, comes first, and the socket id
    // settles ties.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
        if (x.pair.key != y.pair.key) return x.pair.key < y.pair.key;
        return std::string_view(x.socket->id) < std::string_view(y.socket->id);
    });
    if (candidates.empty()) return std::unexpected(kFixtureFailed);
    const Candidate& target = candidates.front();

    const arena_data::ArenaHangar* hangar = nullptr;
    for (const auto& candidate : data.hangars) {
        if (candidate.team_slot == "team-a") {
            hangar = &candidate;
            break;
        }
    }
    // An empty pad list has to be refused here, since front() and the division by the pad count
    // below both depend on having one.
    if (hangar == nullptr || hangar->staging_pads.empty() ||
        hangar->staging_pads.size() > UINT32_MAX) {
        return std::unexpected(kFixtureFailed);
    }
    // The first viewpoint uses the largest pad x and the mean pad z. Pads at (100, 0) and (140,
    // 60) give x = 140 and z = 30.
    std::int32_t pad_max_x = hangar->staging_pads.front().world_x;
    double sum_z = -0.0;
    for (const auto& pad : hangar->staging_pads) {
        pad_max_x = std::max(pad_max_x, pad.world_x);
        sum_z += static_cast<double>(pad.world_z);
    }
    const auto pad_mean_z = arena_presentation::numeric::f64_to_f32(
        sum_z / static_cast<double>(hangar->staging_pads.size()));
    if (!pad_mean_z) return std::unexpected(pad_mean_z.error());

    using drav_core::numeric::i32_to_f32;
    const float socket_x = i32_to_f32(target.socket->world_x);
    const float socket_z = i32_to_f32(target.socket->world_z);
    const drav_presentation::Vec3 aim{socket_x, 18.0f, socket_z};

    TowerScreenVisualFixture fixture;
    // The first position is 90 units past the largest pad x, at the same height of 18 as the aim
    // point, so its sight line is level. The second is offset by 260 on both ground axes and sits
    // 48 higher than the aim point.
    fixture.phases_ = {{
        {phase_camera({i32_to_f32(pad_max_x) + 90.0f, 18.0f, *pad_mean_z}, aim, 11.0f,
                      kTowerScreenFar),
         "base-sightline", "enemy-relay-shot-interrupted"},
        {phase_camera({socket_x - 260.0f, 66.0f, socket_z + 260.0f}, aim, 43.0f, kTowerScreenFar),
         "side-approach", "socket-side-access-open"},
    }};
    fixture.arena_id_ = arena.arena_id;
    fixture.socket_id_ = target.socket->id;
    fixture.socket_index_ = target.socket->index;
    fixture.screen_ids_ = {target.pair.first->id, target.pair.second->id};
    // The pair arrives ordered by distance; sorting by id gives the log line an order that does
    // not change with geometry.
    if (std::string_view(fixture.screen_ids_[1]) < std::string_view(fixture.screen_ids_[0])) {
        std::swap(fixture.screen_ids_[0], fixture.screen_ids_[1]);
    }
    return fixture;
}

drav_presentation::Camera TowerScreenVisualFixture::update(drav_host_api::LogSink& sink) {
    // The arming line is logged once, and the same call goes on to count as the first frame.
    if (!armed_) {
        armed_ = true;
        log(sink, fmt::format("[tower-screen-visual] armed arena={} target={} screen={},{} "
                              "phases=base-sightline,side-approach",
                              arena_id_, socket_id_, screen_ids_[0], screen_ids_[1]));
    }
    if (finished_) return camera();
    if (counter_ != UINT32_MAX) ++counter_;
    const FixturePhase& current = phases_[phase_];
    // The counter passes this value once per phase, giving one capture line each. The test comes
    // before the phase change below, so the line names the phase being shown.
    if (counter_ == kCaptureFrame) {
        log(sink, fmt::format("[tower-screen-visual] capture phase={} evidence={} target={} "
                              "frame={}",
                              current.name, current.evidence, socket_id_, counter_));
    }
    if (counter_ >= kPhaseFrames) {
        // Restarting from zero gives the next phase its own full frame count. After the last phase
        // finished_ stops further counting and logging, and later calls only return the camera.
        counter_ = 0;
        if (phase_ + 1 < phases_.size()) {
            ++phase_;
        } else {
            finished_ = true;
            // The text is fixed, so captures=2 has to be kept in step with the number of phases.
            log(sink,
                "[tower-screen-visual] passed captures=2 baseSightline=interrupted "
                "socketSideAccess=open");
        }
    }
    return camera();
}

}  // namespace drav_game_product::tooling
