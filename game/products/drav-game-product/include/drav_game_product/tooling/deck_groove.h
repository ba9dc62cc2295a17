#pragma once
// The deck groove visual fixture: one 4x4 industrial-dark deck of the arena on show, seen
// grazing, from an ordinary flight angle and from middle distance, with one capture request per
// view. It moves only the camera and advances only on frames whose residency is ready.

#include "drav_game_product/tooling/fixture_common.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace arena_data {
struct PreparedArena;
}
namespace drav_host_api {
class LogSink;
}

namespace drav_game_product::tooling {

namespace deck_groove {
// "null" for an absent value, else the decimal number.
std::string optional_i32(std::optional<std::int32_t> value);
}  // namespace deck_groove

class DeckGrooveVisualFixture {
  public:
    static constexpr std::uint32_t kPhaseFrames = 132;
    static constexpr std::uint32_t kCaptureFrame = 64;

    // The subject is the deck with the most relief (absent counts as 0), the smaller id on a tie;
    // 79 without one.
    static std::expected<DeckGrooveVisualFixture, std::uint32_t> create(
        const arena_data::PreparedArena& arena);

    // One ready frame: writes the armed, capture and passed lines due and moves the phase.
    drav_presentation::Camera update(drav_host_api::LogSink& sink);
    // The current phase's camera, without advancing.
    const drav_presentation::Camera& camera() const noexcept { return phases_[phase_].camera; }

    std::uint32_t module_index() const noexcept { return module_index_; }
    const std::string& module_id() const noexcept { return module_id_; }
    std::uint32_t phase() const noexcept { return phase_; }
    bool finished() const noexcept { return finished_; }

  private:
    DeckGrooveVisualFixture() = default;

    std::optional<std::int32_t> relief_permille_;
    std::optional<std::int32_t> panel_density_permille_;
    std::array<FixturePhase, 3> phases_{};
    std::string arena_id_;
    std::string module_id_;
    std::uint32_t phase_ = 0;
    std::uint32_t module_index_ = 0;
    std::uint32_t surface_seed_ = 0;
    std::uint32_t counter_ = 0;
    bool armed_ = false;
    bool finished_ = false;
};

}  // namespace drav_game_product::tooling
