#pragma once
// The tower screen visual fixture: a relay socket screened by one long and one short tower-screen
// barrier, seen along the long sight line from team A's staging pads and from a close side
// approach, with one capture request per view. It moves only the camera and counts every frame.

#include "drav_core/numeric.h"
#include "drav_game_product/tooling/fixture_common.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace arena_data {
struct PreparedArena;
struct ArenaModule;
struct ArenaSocket;
}  // namespace arena_data
namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

namespace tower_screen {
// The two screen modules nearest to a socket in the plane, nearest first (equal distances by the
// smaller id), with the sum of their squared distances; none with fewer than two modules.
struct ScreenPair {
    const arena_data::ArenaModule* first = nullptr;
    const arena_data::ArenaModule* second = nullptr;
    drav_core::numeric::u128 key = 0;
};
std::optional<ScreenPair> screen_pair(const arena_data::ArenaSocket& socket,
                                      std::span<const arena_data::ArenaModule* const> screens);
}  // namespace tower_screen

class TowerScreenVisualFixture {
  public:
    static constexpr std::uint32_t kPhaseFrames = 120;
    static constexpr std::uint32_t kCaptureFrame = 48;

    // 79 without a screened relay socket or without team A's staging pads; 71 for a pad mean the
    // checked narrowing refuses.
    static std::expected<TowerScreenVisualFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena);

    // One frame, ready or not: writes the lines due and moves the phase.
    drav_presentation::Camera update(drav_host_api::LogSink& sink);
    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].camera; }

    std::uint32_t socket_index() const noexcept { return socket_index_; }
    const std::string& socket_id() const noexcept { return socket_id_; }
    const std::array<std::string, 2>& screen_ids() const noexcept { return screen_ids_; }
    std::uint32_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    TowerScreenVisualFixture() = default;

    std::array<FixturePhase, 2> phases_{};
    std::string arena_id_;
    std::string socket_id_;
    std::array<std::string, 2> screen_ids_;
    std::uint32_t socket_index_ = 0;
    std::uint32_t phase_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
};

}  // namespace drav_game_product::tooling
