#pragma once
// The power-grid AI evidence recorder: it watches twelve production bots per team play on their
// own, counts what they do from the start record on, takes a checkpoint every 600 observed ticks
// and at the end of the run, and has the final one judged by the check its reader set.
// It reads the state through a source (the runtime's, or one built by hand in tests).

#include "drav_runtime/checkpoint_hash.h"
#include "drav_runtime/power_grid_ai_evidence.h"
#include "drav_runtime/power_grid_ai_recorder_error.h"
#include "drav_runtime/power_grid_ai_source.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_runtime {

inline constexpr std::uint32_t kPowerGridAiCheckpointTicks = 600;

// The per-pilot counters kept at the start.
struct PowerGridAiBotBaseline {
    std::uint64_t controller_updates = 0;
    std::uint64_t movement_ticks = 0;
    std::array<std::uint64_t, 21> running{};
    std::uint32_t attack_retreat_energy_milli = 0;
};

// What judges the final checkpoint, set by the reader of the run: each check the record fails as
// bit (1 << code), and the text of a code. Without one the final checkpoint is only recorded.
class PowerGridAiFinalCheck {
  public:
    virtual ~PowerGridAiFinalCheck() = default;
    virtual std::uint32_t failing(const PowerGridAiCheckpoint& final_checkpoint) const = 0;
    virtual std::string_view text(std::uint8_t code) const = 0;
};

class PowerGridAiRecorder {
  public:
    static constexpr std::size_t kQueueCapacity = 2;

    PowerGridAiRecorder(std::uint64_t seed, std::uint32_t run_length)
        : seed_(seed), run_length_(run_length) {}

    // One full tick; `completed_fixed_tick` is the runtime's tick count after it.
    std::expected<void, PowerGridAiRecorderError> observe(const PowerGridAiRecorderSource& source,
                                                          std::uint64_t completed_fixed_tick);

    std::expected<void, PowerGridAiRecorderError> push(PowerGridAiEvidence evidence);
    std::optional<PowerGridAiEvidence> take();

    // The check of the final checkpoint; none leaves it unjudged. Kept by address.
    void set_final_check(const PowerGridAiFinalCheck* check) { final_check_ = check; }
    const PowerGridAiFinalCheck* final_check() const { return final_check_; }

    std::uint64_t seed() const { return seed_; }
    std::uint32_t run_length() const { return run_length_; }
    std::uint32_t observed_ticks() const { return observed_ticks_; }
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    std::size_t queued() const { return queue_count_; }
    const std::array<PowerGridAiTeamEvidence, 2>& team_evidence() const { return teams_; }
    const PowerGridAiDeployableEvidence& deployable_evidence() const { return deployables_; }
    std::uint64_t ship_eliminations() const { return eliminations_; }
    std::uint64_t ship_respawns() const { return respawns_; }
    float maximum_displacement(std::size_t pilot) const { return displacement_.at(pilot); }
    // Set by the final checkpoint, whether its gates pass or not.
    const std::optional<PowerGridAiFinalMeasure>& final_measure() const { return final_measure_; }

  private:
    std::expected<void, PowerGridAiRecorderError> start(const PowerGridAiRecorderSource& source);
    std::expected<void, PowerGridAiRecorderError> checkpoint(
        const PowerGridAiRecorderSource& source, std::uint64_t completed_fixed_tick);
    void count_new_events(const PowerGridAiRecorderSource& source, bool count);

    std::array<std::optional<PowerGridAiEvidence>, kQueueCapacity> queue_{};
    std::size_t queue_head_ = 0;
    std::size_t queue_count_ = 0;
    std::array<PowerGridAiTeamEvidence, 2> teams_{};
    std::uint64_t eliminations_ = 0;
    std::uint64_t respawns_ = 0;
    std::array<PowerGridAiBotBaseline, kPowerGridAiPlayers> baselines_{};
    std::array<std::array<float, 2>, kPowerGridAiPlayers> start_positions_{};
    std::array<float, kPowerGridAiPlayers> displacement_{};
    PowerGridAiEventCursor cursor_{};
    PowerGridAiWeaponCounts weapon_baseline_{};
    std::uint64_t pool_exhaustions_ = 0;
    PowerGridAiDeployableEvidence deployables_{};
    std::uint32_t observed_ticks_ = 0;
    std::uint16_t peak_projectiles_ = 0;
    std::uint64_t seed_ = 0;
    std::uint32_t run_length_ = 0;
    bool started_ = false;
    bool finished_ = false;
    std::optional<PowerGridAiFinalMeasure> final_measure_;
    const PowerGridAiFinalCheck* final_check_ = nullptr;
};

}  // namespace drav_runtime
