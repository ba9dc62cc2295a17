#pragma once
// The hangar core visual fixture: the core of one team's hangar through its defence states
// (fortified, transition, exposed near and at the reduced and coarse distances, close, damaged,
// disabled). It moves the camera and hands each phase's core health and display states to the
// arena publication; it advances only on frames whose residency is ready.

#include "drav_game_product/tooling/fixture_common.h"

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace arena_data {
struct PreparedArena;
}
namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

// One view of the core with the state the arena presentation draws it in.
struct HangarCorePhase {
    FixturePhase view;
    std::uint32_t health = 0;
    std::uint8_t first_state = 0;   // 1 only in the level-of-detail views
    std::uint8_t second_state = 0;  // 0 fortified, 1 transition, 2 exposed
};

class HangarCoreVisualFixture {
  public:
    static constexpr std::uint32_t kPhaseFrames = 120;
    static constexpr std::uint32_t kCaptureFrame = 48;

    // Owner 1 looks for the "team-a" hangar, 2 for "team-b"; 79 for owner 0 or another byte, a
    // missing hangar, a root socket out of range, no staging pad, or a facing that is absent or
    // not one of the four unit directions.
    static std::expected<HangarCoreVisualFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena, std::uint8_t owner);

    // One ready frame: writes the lines due and moves the phase.
    drav_presentation::Camera update(drav_host_api::LogSink& sink);
    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].view.camera; }
    const HangarCorePhase& current() const noexcept { return phases_[phase_]; }
    const std::array<HangarCorePhase, 8>& phases() const noexcept { return phases_; }
    std::uint32_t hangar_index() const noexcept { return hangar_index_; }
    std::uint8_t owner() const noexcept { return owner_; }
    std::uint32_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    HangarCoreVisualFixture() = default;

    std::array<HangarCorePhase, 8> phases_{};
    std::string arena_id_;
    std::string hangar_id_;
    std::uint32_t phase_ = 0;
    std::uint32_t hangar_index_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
    std::uint8_t owner_ = 2;
};

}  // namespace drav_game_product::tooling
