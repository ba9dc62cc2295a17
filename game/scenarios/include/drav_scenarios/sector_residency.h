#pragma once
// The sector residency window check: the viewer placed at a scripted distance in front of one
// sector window of the arena, six phases (far, prefetch, approach, visible, retreat, retreated)
// and the arena presentation's sector evidence checked after every publish. Each move from one
// phase to the next gives a state line ("[scenario-state] scenario=sector-window from=<old>
// to=<new>", the last phase's successor named "passed"), written after the check's own lines.

#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product {

namespace acceptance {

// The arena presentation's sector evidence as the check reads it.
struct SectorWindowEvidence {
    std::uint64_t active = 0;
    std::uint64_t issued = 0;
    std::uint64_t resident = 0;
    std::uint64_t failed = 0;
    std::uint64_t cancelled = 0;
    std::uint64_t pending = 0;
    std::uint64_t cpu_bytes = 0;
    std::uint64_t gpu_bytes = 0;
    std::uint64_t uploaded_bytes = 0;
    std::uint64_t sixth_counter = 0;  // the session metrics' counter that must stay 0
    bool admitted = false;
};

// A sector window of the arena: a rectangle of sector-grid cells, x0 < x1 and z0 < z1.
struct SectorWindowRect {
    std::int32_t x0 = 0;
    std::int32_t z0 = 0;
    std::int32_t x1 = 0;
    std::int32_t z1 = 0;
};

// What the check reads of the frame just published.
struct SectorWindowFrame {
    std::uint64_t generation = 0;
    std::optional<drav_presentation::Camera> camera;
    bool fixed_focus = false;
};

inline constexpr std::array<std::string_view, 6> kSectorPhaseNames{
    "far", "prefetch", "approach", "visible", "retreat", "retreated"};
// The run's name in its state lines.
inline constexpr std::string_view kSectorRunName = "sector-window";
// A phase's name in the state lines: the phase's, or "passed" once the run passed.
std::string_view sector_state_name(std::uint8_t phase) noexcept;
inline constexpr std::uint64_t kSectorCpuBudget = 805306368;
inline constexpr std::uint64_t kSectorGpuBudget = 536870912;
inline constexpr std::uint32_t kSectorCheckLimit = 4000;

}  // namespace acceptance

struct SectorResidencyAcceptance {
    std::optional<drav_presentation::Camera> placed_camera;
    std::optional<acceptance::SectorWindowEvidence> baseline;
    std::uint64_t last_generation = 0;
    std::uint32_t phase_frames = 0;
    std::uint32_t validated_frames = 0;
    std::uint32_t checks = 0;
    std::uint8_t phase = 0;  // 0 to 5, 6 once passed

    // The viewer's distance in sector-grid cells for the phase and its frames.
    static float distance(std::uint32_t phase_frames, std::uint8_t phase) noexcept;
    // Whether a static phase's frame shows what the phase expects.
    static bool ready(const SectorResidencyAcceptance& state,
                      const acceptance::SectorWindowEvidence& evidence, std::uint64_t selected,
                      std::uint64_t published) noexcept;
    // The watched window: the smallest (x0, z0), the earlier on a tie; none without one.
    static std::optional<std::size_t> choose_window(
        std::span<const std::optional<acceptance::SectorWindowRect>> windows) noexcept;
    // Sectors selected: selection bytes with the lowest bit set, 0 while suppressed.
    static std::uint64_t selected_count(std::span<const std::uint8_t> selection,
                                        bool suppressed) noexcept;
    // The viewer d cells in front of the window's west edge, looking east along its middle.
    static drav_presentation::Camera viewer_camera(const acceptance::SectorWindowRect& window,
                                                   std::uint32_t cell_size, float d) noexcept;

    struct Report {
        std::vector<std::string> lines;      // to write at level 1, in order
        std::vector<std::string> states;     // the state lines of the check's moves, after them
        std::optional<std::uint32_t> error;  // ends the frame (after the lines)
    };
    // One check after the publish; nothing before the first placement or after the pass.
    Report report(const acceptance::SectorWindowFrame& frame,
                  const acceptance::SectorWindowEvidence& evidence, std::uint64_t selected,
                  std::uint64_t published);

  private:
    // The one way the phase moves: the frame counts restart and the move's state line is added.
    void set_state(std::uint8_t to, Report& out);
};

}  // namespace drav_game_product
