#pragma once
// The close-terrain check after its staging: the local ship stands on the arena's terrain station
// and the chase camera must settle high and far enough from it. One observation a frame over the
// staged station, the ship's sampled position and the application's camera; the application
// writes the line the check answers. Lines go to "terrain-close"; the run's moves write the state
// line ("[scenario-state] scenario=terrain-close from=<old> to=<new>").

#include "drav_host_api/log.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drav_game_product::acceptance_terrain_close {

inline constexpr std::uint32_t kTerrainCloseSettleFrames = 24;

// Where the staging put the ship.
struct TerrainCloseStation {
    std::string_view arena_id;
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    float x = 0.0f;
    float z = 0.0f;
    float terrain_support = 0.0f;
    std::optional<float> authored_support;
    float heading = 0.0f;
};

struct TerrainCloseObservation {
    std::optional<drav_presentation::Vec3> ship;        // the local ship's sampled position
    std::optional<drav_presentation::Vec3> camera_eye;  // the application's camera
    bool chase_view = false;
};

// A line the check answers, with its level.
struct TerrainCloseLine {
    std::uint32_t level = 1;
    std::string text;
};

struct TerrainCloseStep {
    std::optional<TerrainCloseLine> line;
    bool failed = false;
};

// One frame once staged: waits without a ship or a camera; counts the frames that have both and
// from the 24th checks the chase view, a height of at least 8 and a planar distance of at least
// 20 above and behind the ship: the ready line (done), or the failed line and a failure.
struct TerrainCloseAdvance {
    std::uint32_t settle_frames = 0;  // saturating
    bool done = false;

    TerrainCloseStep observe(const TerrainCloseStation& station, const TerrainCloseObservation& o);
};

// The run's states, in their order: Staging until the ship stands on the station, Settling while
// the chase camera settles, then Ready or Failed.
enum class TerrainCloseState : std::uint8_t { Staging, Settling, Ready, Failed };
std::string_view state_name(TerrainCloseState state) noexcept;

// The run's record: every move goes through set_state, which writes the state line as the move is
// made, before the lines of the step that made it (the caller writes those). A refused state line
// fails the step.
class TerrainCloseRun {
  public:
    // Staging to Settling once the ship stands on the station; false when the state line is
    // refused or the run is past its staging.
    bool stage(drav_host_api::LogSink& log);
    // One frame while settling: the check's step, and the move to Ready or Failed with its line.
    // Outside Settling nothing happens.
    TerrainCloseStep observe(drav_host_api::LogSink& log, const TerrainCloseStation& station,
                             const TerrainCloseObservation& o);

    TerrainCloseState state() const noexcept { return state_; }
    const TerrainCloseAdvance& advance() const noexcept { return advance_; }

  private:
    bool set_state(drav_host_api::LogSink& log, TerrainCloseState next);

    TerrainCloseState state_ = TerrainCloseState::Staging;
    TerrainCloseAdvance advance_;
};

}  // namespace drav_game_product::acceptance_terrain_close
