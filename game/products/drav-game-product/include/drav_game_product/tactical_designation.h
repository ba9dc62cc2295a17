#pragma once
// The tactical designation of an enemy power-grid node: the ranking of candidates, the search
// along the player's aim and the local designation's upkeep against the team's received one.

#include <cstdint>
#include <optional>
#include <span>

namespace drav_game_product::tactical_designation {

struct Candidate {
    float dot = 0.0f;
    float squared_distance = 0.0f;
    std::uint32_t node = 0;
};

// The higher dot product first, then the smaller squared distance, then the lower node index.
// Floats compare in the IEEE 754 total order (-0 below +0; a NaN by its sign and payload bits,
// a positive NaN above +inf and a negative one below -inf), so the ranking is a strict total
// order and a search's winner never depends on the order the nodes are visited in.
bool candidate_precedes(const Candidate& a, const Candidate& b) noexcept;

// Designation states of the live command.
inline constexpr std::uint32_t kClear = 0;
inline constexpr std::uint32_t kDesignate = 1;
inline constexpr std::uint32_t kNone = 2;
inline constexpr float kHoldSeconds = 3.0f;
inline constexpr float kMaximumSquaredDistance = 1440000.0f;  // 1200 squared
inline constexpr float kMinimumDot = 0.94f;
inline constexpr float kAimHeightFactor = 0.16f;
inline constexpr float kSweepHalfExtent = 1.2f;
// The collision classes that hide a node from the sweep (walls, cover and structures).
inline constexpr std::uint32_t kBlockingCollisionMask = 14;
inline constexpr std::size_t kMaximumNodes = 32;

// Sequences are 31-bit serials: true when `team` equals `local` or is ahead of it by 1 to 2^30,
// the difference taken modulo 2^31.
bool acknowledges(std::uint32_t team, std::uint32_t local) noexcept;
// The team's sequence plus one below 2147483647, else 1; none for a negative team sequence.
std::optional<std::uint32_t> next_sequence(std::int64_t team) noexcept;

struct Point3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// A power-grid node as the received strategic state shows it, at its arena position.
struct Node {
    float x = 0.0f;
    float z = 0.0f;
    std::uint8_t kind = 0;
    std::uint8_t owner_team = 0;  // 0: no owner
    bool alive = false;
};

// Answers whether the swept segment from `eye` to `aim` is free of blocking boxes.
struct LineOfSight {
    bool (*clear)(void* context, Point3 eye, Point3 aim) = nullptr;
    void* context = nullptr;
};

struct Search {
    std::span<const Node> nodes;  // the received nodes, at most 32 are looked at
    std::uint8_t local_team = 0;
    float ship_x = 0.0f;
    float ship_z = 0.0f;
    Point3 eye;
    Point3 target;
    float cell_size = 0.0f;
    LineOfSight sight;
};

// The best candidate; none when there is none. `searched` is false when the aiming direction is
// not finite or shorter than 0.0001 and no search took place.
struct SearchResult {
    bool searched = false;
    std::optional<std::uint32_t> best;
};
SearchResult find_candidate(const Search& search);

// The application's local designation, kept between frames.
struct State {
    float hold_timer = 0.0f;
    std::uint32_t state = kNone;
    std::int32_t node = -1;
    std::uint32_t sequence = 0;

    friend bool operator==(const State&, const State&) = default;
};

// The local team's designation in the received state.
struct TeamDesignation {
    bool active = false;
    std::int32_t node = -1;
    std::int64_t sequence = 0;
};

// The upkeep of one frame: without live piloting the designation is none; otherwise an
// acknowledged or 3-second-old designation returns to none. Answers whether a press may search
// this frame (the gate).
bool upkeep(State& state, bool live_pilot, bool steady_camera, const TeamDesignation& team,
            float delta) noexcept;

// Applies a finished search: designate the best candidate, or clear the team's designation when
// the best is the designated node or there is none while one is active.
void apply_search(State& state, const TeamDesignation& team, const SearchResult& result) noexcept;

}  // namespace drav_game_product::tactical_designation
