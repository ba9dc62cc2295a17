#pragma once
// Window glow of the habitat blocks: each block takes the colour of the team whose powered,
// complete structures stand near it, with hysteresis between teams and a one-second cross-fade.
// Everything is integer arithmetic so that every machine shows the same levels.

#include "drav_presentation/scene.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace arena_data {
struct ArenaModule;
struct ArenaSocket;
struct PreparedArenaData;
}  // namespace arena_data

namespace drav_protocol::strategic {
struct StrategicSocketState;
class StrategicState;
}  // namespace drav_protocol::strategic

namespace drav_game_presentation::hab_lighting {

enum class HabLightingError : std::uint8_t {
    EmptyFootprint = 0,
    Rotation = 1,
    NoCells = 2,
    TooManyCells = 3,
    CellOutside = 4,
    RepeatedCell = 5,
    CentreOverflow = 6,
    Allocation = 7,
    DuplicateModule = 9,
};

inline constexpr std::uint32_t kMaxFootprintCells = 4096;
inline constexpr std::uint16_t kFullLevel = 600;
inline constexpr std::uint32_t kFadeMilliseconds = 1000;

struct FootprintShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t origin_x = 0;
    std::int32_t origin_z = 0;
    std::uint32_t tile = 0;
    std::uint32_t rotation = 0;
    bool reflected = false;
};

struct FootprintCell {
    std::uint32_t x = 0;
    std::uint32_t z = 0;

    friend auto operator<=>(const FootprintCell&, const FootprintCell&) = default;
};

// Cell centres in doubled world units, so half cells stay exact.
using CellCentre = std::array<std::int64_t, 2>;

class HabLightingFootprint {
  public:
    static std::expected<HabLightingFootprint, HabLightingError> try_new(
        const FootprintShape& shape, std::span<const FootprintCell> cells);
    // None for a module without footprint occupancy.
    static std::expected<std::optional<HabLightingFootprint>, HabLightingError> from_module(
        const arena_data::ArenaModule& module, std::uint32_t tile);

    std::span<const CellCentre> centres() const noexcept { return centres_; }

  private:
    std::vector<CellCentre> centres_;  // ascending by x, then z
};

inline constexpr std::uint8_t kEmptySlot = 255;
inline constexpr std::size_t kGridSlots = 32;

struct GridSlot {
    std::uint32_t socket_index = 0;
    std::int32_t x = 0;
    std::int32_t z = 0;
    std::uint8_t state = kEmptySlot;  // 1 or 2: lit for that team

    friend bool operator==(const GridSlot&, const GridSlot&) = default;
};

struct Influence {
    std::uint32_t team1 = 0;  // 0 to 1000
    std::uint32_t team2 = 0;

    friend bool operator==(const Influence&, const Influence&) = default;
};

class HabLightingGrid {
  public:
    // Rebuilds the slots from the socket states; true when any slot changed.
    bool update(std::span<const arena_data::ArenaSocket> sockets,
                std::span<const drav_protocol::strategic::StrategicSocketState> states);
    Influence influence(const HabLightingFootprint& footprint) const noexcept;

    const std::array<GridSlot, kGridSlots>& slots() const noexcept { return slots_; }
    void clear() noexcept { slots_ = {}; }

  private:
    std::array<GridSlot, kGridSlots> slots_{};
};

enum class HabState : std::uint8_t { Dark = 0, Team1 = 1, Team2 = 2, Contested = 3 };

struct HabLightingEntry {
    HabLightingFootprint footprint;
    std::uint32_t module_index = 0;
    std::array<std::uint16_t, 2> previous{};
    std::array<std::uint16_t, 2> displayed{};
    std::array<std::uint16_t, 2> target{};
    std::uint32_t fade_age = 0;  // milliseconds, 0 to 1000
    HabState state = HabState::Dark;
    std::uint16_t variation_seed = 0;

    void advance(std::uint32_t milliseconds) noexcept;
};

class HabLightingScene {
  public:
    static std::expected<HabLightingScene, HabLightingError> prepare(
        const arena_data::PreparedArenaData& arena);

    // Once per frame. A given state's tick stands for its revision.
    void update(const arena_data::PreparedArenaData& arena,
                const drav_protocol::strategic::StrategicState* state, bool demonstration,
                float delta_seconds);
    // Rebuilds the grid and, when it changed, retargets every entry.
    void set_delivered(std::span<const arena_data::ArenaSocket> sockets,
                       std::span<const drav_protocol::strategic::StrategicSocketState> states);
    std::optional<drav_presentation::EmissiveGroups> material(
        std::uint32_t module_index) const noexcept;

    std::span<const HabLightingEntry> entries() const noexcept { return entries_; }
    const HabLightingGrid& grid() const noexcept { return grid_; }
    std::uint32_t demonstration_clock() const noexcept { return demo_clock_; }

  private:
    void reset_levels() noexcept;
    void advance_all(std::uint32_t milliseconds) noexcept;
    void deliver_demonstration(const arena_data::PreparedArenaData& arena);

    std::vector<HabLightingEntry> entries_;
    bool strategic_ = false;
    std::uint64_t revision_ = 0;
    std::uint64_t carried_nanoseconds_ = 0;  // below one millisecond after an update
    HabLightingGrid grid_;
    std::uint32_t demo_clock_ = 0;  // 0 to 47999 ms
    bool demonstration_ = false;
};

}  // namespace drav_game_presentation::hab_lighting
