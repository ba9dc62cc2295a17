#pragma once
// The arena residency check: for each arena of a fixed list the title-screen presentation must
// show that arena fully faded in with exactly the terrain and model groups it declares resident,
// hold it for 60 checks, then move on; the play mode then starts a local match and waits for the
// match's sectors to be published. Each move of the run gives a state line ("[scenario-state]
// scenario=arena-residency from=<old> to=<new>"), written after the check's own lines.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_game_product {

namespace acceptance {

inline constexpr std::array<std::string_view, 5> kRotationArenas{
    "rift-crucible", "iron-meridian", "rift-crucible", "iron-meridian", "rift-crucible"};
inline constexpr std::array<std::string_view, 6> kPlayArenas{"rift-crucible",  "aurora-bastion",
                                                             "obsidian-reach", "cinder-trenches",
                                                             "helix-foundry",  "shattered-crown"};

// s × s × (3 − 2 × s) in binary32, s the fade level clamped to 0 to 1.
float residency_opacity(float fade_level) noexcept;

// A JSON number as Python's json module writes a binary64: the shortest text that reads back,
// "1.0" for whole values, an exponent below 1e-4 or from 1e16.
std::string python_float_text(double value);

// One browsing check's sample; its JSON has the keys in byte order.
struct ArenaResidencySample {
    std::string arena;
    std::uint64_t generation = 0;
    std::uint64_t declared_terrain = 0;
    std::uint64_t declared_groups = 0;
    std::uint64_t expected_terrain = 0;
    std::uint64_t expected_groups = 0;
    bool exact_closure = false;
    bool admitted = false;
    std::uint64_t pending = 0;
    float opacity = 0.0f;
    std::uint64_t cpu_bytes = 0;
    std::uint64_t gpu_bytes = 0;
    std::map<std::string, std::array<std::uint64_t, 3>> leases;  // by asset locator

    // Compact JSON with sorted keys.
    std::string json() const;
};

// What one browsing check reads besides the sample.
struct ArenaResidencyHealth {
    std::uint64_t failed = 0;
    std::uint64_t sixth_counter = 0;
    bool baked_terrain_instances = false;
};

// What the match phase reads each check.
struct ArenaPlayObservation {
    bool playing = false;
    bool camera = false;
    std::uint64_t expected = 0;
    std::uint64_t visible = 0;
    std::uint64_t pending = 0;
    std::uint64_t cpu_bytes = 0;
    std::uint64_t gpu_bytes = 0;
};

}  // namespace acceptance

struct ArenaResidencyAcceptance {
    std::uint8_t scenario = 0;  // 0 frontend-rotation-v1, 1 frontend-play-v1
    std::uint64_t index = 0;
    std::uint64_t last_generation = 0;
    std::uint32_t settled = 0;
    std::uint32_t checks = 0;
    // The match phase's passed line was written: nothing is counted or checked after it.
    bool play_passed = false;

    std::size_t list_length() const noexcept {
        return scenario == 0 ? acceptance::kRotationArenas.size() : acceptance::kPlayArenas.size();
    }
    std::string_view arena_at(std::uint64_t i) const noexcept {
        return scenario == 0 ? acceptance::kRotationArenas[i] : acceptance::kPlayArenas[i];
    }
    bool browsing() const noexcept { return index < list_length(); }

    // What the application does after a browsing check.
    enum class Action : std::uint8_t { None, RequestArena, StartMatch };
    struct Step {
        std::vector<std::string> lines;  // level 1, in order
        std::optional<std::uint32_t> error;
        Action action = Action::None;
        std::int8_t arena_step = 0;       // +1 or −1 for RequestArena
        std::vector<std::string> states;  // the state lines of the check's moves, after the lines
    };
    // The run's state by name: "browse-<index>" while it watches the list's arena at that index,
    // then "match" while the play mode's match runs, and "passed".
    std::string state_name() const;

    // One browsing check on the frame just published.
    Step observe_browsing(const acceptance::ArenaResidencySample& sample,
                          const acceptance::ArenaResidencyHealth& health);
    // After a RequestArena action: the requested arena must be the list entry now watched.
    std::optional<std::uint32_t> check_requested(std::string_view requested) const;
    // One check of the match phase (play mode, after the list).
    Step observe_match(const acceptance::ArenaPlayObservation& o);

  private:
    // The one way the run moves (to the list's next arena, or the match passed): the move's
    // state line is added to the step.
    void set_state(std::uint64_t to_index, bool to_passed, Step& out);
};

namespace acceptance {
// The run's name in its state lines.
inline constexpr std::string_view kArenaResidencyRunName = "arena-residency";
}  // namespace acceptance

}  // namespace drav_game_product
