#pragma once
// What the scenario hooks write into the game's live command and log beside it: the smoke
// commands of the hosted fixtures, the close-terrain station's armed line and the post-round
// lifecycle with its after-action line. The command's whole shapes (all released, the ready, the
// team change) are the game's own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The command is only passed by reference here; its shapes are written in the source.
namespace drav_game_product {
struct LiveCommand;
}

namespace drav_game_product::acceptance {

// ---- The smoke commands of the hosted fixtures.

// What a smoke's command reads of its fixture; absent when its slot is empty.
struct SmokeFixtureView {
    bool drive = false;
    std::uint32_t fixture_ticks = 0;  // hover glide
    std::uint8_t wall_case = 0;       // wall impact: 0 straight boost, 1 slope
    std::uint8_t route_phase = 0;     // ship surface attitude: 1 to 9 while on a route
};

enum class SmokeKind : std::uint8_t { HoverGlide, WallImpact, TerrainMetalSeam, SurfaceAttitude };

enum class SmokeAnswer : std::uint8_t { NotThisScenario = 0, FrameTaken = 1, Failed = 2 };
inline constexpr std::uint32_t kHoverGlideDriveTicks = 300;

// Resets the command to all released; without hosting the frame is taken with no input; without
// a hosted server or the fixture's slot, failed; otherwise the fixture's one or two inputs.
SmokeAnswer prepare_smoke_command(SmokeKind kind, bool hosting, bool server_present,
                                  const std::optional<SmokeFixtureView>& fixture,
                                  LiveCommand& command) noexcept;

// ---- The post-round lifecycle.

struct MatchEndObservation {
    bool present = false;
    bool terminal_latch = false;
    std::uint64_t end_tick = 0;
    std::uint8_t winner = 0;  // 0 neutral, 1 crown, 2 roots
    std::uint8_t reason = 0;  // 0 none, 1 hangar-capture, 2 timeout
};

std::string_view winner_name(std::uint8_t winner) noexcept;
std::string_view end_reason_name(std::uint8_t reason) noexcept;
std::string post_round_line(const MatchEndObservation& end);

// "[terrain-close] armed scenario=terrain-close-v1 arena=... cell=column,row x=... z=...
// terrainSupport=... heading=...": the close-terrain station the local ship was moved onto.
std::string terrain_close_armed_line(std::string_view arena, std::uint32_t column,
                                     std::uint32_t row, float x, float z, float terrain_support,
                                     float heading);
// The close-terrain ship hovers this far above the station's terrain.
inline constexpr float kTerrainCloseHoverHeight = 3.75f;

struct PostRoundLifecycle {
    bool done = false;

    enum class Outcome : std::uint8_t { Wait = 0, EnableRotation = 1 };
    // EnableRotation once the ended match is latched and the run is not done yet.
    Outcome observe(const MatchEndObservation& end) const noexcept;
};

// The rotation the post-round lifecycle enables: playing ticks, lane and reason.
inline constexpr std::uint32_t kRotationPlayingTicks = 60;
inline constexpr std::string_view kRotationLane = "quick-play";
inline constexpr std::string_view kRotationReason = "explicit-quick-play";

}  // namespace drav_game_product::acceptance
