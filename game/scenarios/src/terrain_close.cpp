/*
 * Waits for a set number of usable frames, then judges from one frame whether the chase camera
 * sits high and far enough from the ship, and builds a ready or failed line from it.
 * TerrainCloseAdvance counts and measures; TerrainCloseRun wraps it in a state that goes from
 * Staging through Settling to Ready or Failed and logs each change. stage has to be called before
 * observe has any effect, and the first line produced ends the run.
 */
#include "drav_scenarios/terrain_close.h"

#include "drav_core/float_text.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

#include <cmath>

namespace drav_game_product::acceptance_terrain_close {

std::string_view state_name(TerrainCloseState state) noexcept {
    switch (state) {
        case TerrainCloseState::Staging:
            return "staging";
        case TerrainCloseState::Settling:
            return "settling";
        case TerrainCloseState::Ready:
            return "ready";
        case TerrainCloseState::Failed:
            return "failed";
    }
    return "unknown";
}

// The new state is stored before the write and stays even if the write fails; the result is that
// of the write alone.
bool TerrainCloseRun::set_state(drav_host_api::LogSink& log, TerrainCloseState next) {
    const TerrainCloseState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, "terrain-close", state_name(previous),
                                            state_name(next));
}

bool TerrainCloseRun::stage(drav_host_api::LogSink& log) {
    if (state_ != TerrainCloseState::Staging) return false;
    return set_state(log, TerrainCloseState::Settling);
}

TerrainCloseStep TerrainCloseRun::observe(drav_host_api::LogSink& log,
                                          const TerrainCloseStation& station,
                                          const TerrainCloseObservation& o) {
    if (state_ != TerrainCloseState::Settling) return {};
    auto step = advance_.observe(station, o);
    if (!step.line) return step;
    // The state line is written before the caller gets the step, so a ready line is handed out
    // only after its state change was logged.
    if (!set_state(log, step.failed ? TerrainCloseState::Failed : TerrainCloseState::Ready)) {
        // No ready line for a run that fails here.
        step.line.reset();
        step.failed = true;
    }
    return step;
}

TerrainCloseStep TerrainCloseAdvance::observe(const TerrainCloseStation& station,
                                              const TerrainCloseObservation& o) {
    using drav_core::text::shortest_float;
    TerrainCloseStep step;
    if (done || !o.ship || !o.camera_eye) return step;
    // Frames without a ship or camera neither add to the count nor reset it. It stops at its
    // maximum instead of wrapping to zero.
    if (settle_frames != UINT32_MAX) ++settle_frames;
    if (settle_frames < kTerrainCloseSettleFrames) return step;
    const float height = o.camera_eye->y - o.ship->y;
    const float dx = o.camera_eye->x - o.ship->x;
    const float dz = o.camera_eye->z - o.ship->z;
    const float planar = std::sqrt(dx * dx + dz * dz);
    // The comparisons are negated so that NaN fails too. Offsets of 12 up, 15 in x and 20 in z
    // give height 12 and planar 25, which pass.
    if (!o.chase_view || !(height >= 8.0f) || !(planar >= 20.0f)) {
        step.line = TerrainCloseLine{
            3, fmt::format("[terrain-close] failed reason=camera-not-settled height={} planar={}",
                           shortest_float(height).view(), shortest_float(planar).view())};
        step.failed = true;
        return step;
    }
    // Copied into a string because the temporary from shortest_float ends with this statement,
    // before the text is formatted below.
    const std::string authored = station.authored_support
                                     ? std::string(shortest_float(*station.authored_support).view())
                                     : std::string("none");
    step.line = TerrainCloseLine{
        1, fmt::format("[terrain-close] ready scenario=terrain-close-v1 arena={} cell={},{} x={} "
                       "z={} terrainSupport={} authoredSupport={} supportKind=terrain heading={} "
                       "camera=chase cameraHeight={} cameraPlanar={} settleTicks={}",
                       station.arena_id, station.column, station.row,
                       shortest_float(station.x).view(), shortest_float(station.z).view(),
                       shortest_float(station.terrain_support).view(), authored,
                       shortest_float(station.heading).view(), shortest_float(height).view(),
                       shortest_float(planar).view(), settle_frames)};
    done = true;
    return step;
}

}  // namespace drav_game_product::acceptance_terrain_close
