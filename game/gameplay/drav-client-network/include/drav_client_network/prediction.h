#pragma once
// Keeps the player's own ship answering at once: what was predicted for each input tick is kept,
// and when the server's owner checkpoint for a tick arrives the two are compared. Small
// differences are ignored, moderate ones become a correction blended in over the next frames,
// large ones (or a tick never predicted) make the caller take the server's motion as it is.
// The history is a fixed inline array; nothing here allocates.

#include "drav_protocol/snapshot.h"

#include <array>
#include <cstdint>
#include <optional>

namespace drav_client_network::prediction {

// Position (world units), heading (degrees), and velocity in the ship's heading frame.
struct PredictedShipMotion {
    float position_x = 0;
    float position_y = 0;
    float position_z = 0;
    float heading = 0;
    float velocity_local_x = 0;
    float velocity_vertical = 0;
    float velocity_local_z = 0;

    // Centimetres, the quaternion times 32767, centimetres per second.
    static PredictedShipMotion from_quantized(const drav_protocol::Vector3i& position,
                                              const drav_protocol::QuantizedRotation& rotation,
                                              const drav_protocol::Vector3i& velocity) noexcept;
    static PredictedShipMotion from_replicated(const drav_protocol::ReplicatedShip& ship) noexcept;
    // Nothing when the ship carries no owner checkpoint.
    static std::optional<PredictedShipMotion> from_replicated_owner_checkpoint(
        const drav_protocol::ReplicatedShip& ship) noexcept;

    friend bool operator==(const PredictedShipMotion&, const PredictedShipMotion&) = default;
};

// Amounts to add, component by component.
using PredictionCorrection = PredictedShipMotion;

enum class PredictionReconcileStatus : std::uint8_t { Smooth = 0, Snap = 1, Ignored = 2 };

struct PredictionReconcileOutcome {
    PredictedShipMotion authority;
    PredictionReconcileStatus status = PredictionReconcileStatus::Ignored;

    friend bool operator==(const PredictionReconcileOutcome&,
                           const PredictionReconcileOutcome&) = default;
};

// The largest and the summed error of one measure, in hundredths of its unit.
struct PredictionErrorMeasure {
    std::uint64_t maximum = 0;
    std::uint64_t total = 0;
};

struct PredictionCounters {
    std::uint64_t reconciliations = 0;
    std::uint64_t compared_samples = 0;
    std::uint64_t missing_history_snaps = 0;
    std::uint64_t threshold_snaps = 0;
    std::uint64_t corrected_results = 0;
    std::uint64_t within_tolerance_results = 0;

    friend bool operator==(const PredictionCounters&, const PredictionCounters&) = default;
};

struct PredictionSettings {
    float snap_position_error = 40.0f;
    float snap_heading_error = 55.0f;
    float correction_time_constant = 0.16f;
    float position_dead_zone = 0.2f;
    float heading_dead_zone = 0.25f;
    float velocity_dead_zone = 0.5f;
};

inline constexpr std::size_t kPredictionHistory = 96;

class LocalShipPredictionReconciler {
  public:
    void record(std::uint64_t input_tick, const PredictedShipMotion& motion) noexcept;
    // Forgets every sample up to and including the tick.
    void discard_acknowledged(std::uint64_t tick) noexcept;
    PredictionReconcileOutcome reconcile(std::uint64_t tick,
                                         const PredictedShipMotion& authority) noexcept;
    // This frame's share of the pending correction, taken off what is pending.
    PredictionCorrection consume_correction(float frame_seconds) noexcept;
    void reset() noexcept;

    // Adds the delta to every retained sample.
    void rebase(const PredictionCorrection& delta) noexcept;

    std::uint8_t history_count() const noexcept { return count_; }
    std::optional<std::uint64_t> newest_recorded_tick() const noexcept;
    const std::optional<std::uint64_t>& first_recorded_tick() const noexcept { return first_; }
    std::optional<PredictedShipMotion> recorded(std::uint64_t tick) const noexcept;
    const PredictionCounters& counters() const noexcept { return counters_; }
    const PredictionErrorMeasure& position_error() const noexcept { return errors_[0]; }
    const PredictionErrorMeasure& horizontal_error() const noexcept { return errors_[1]; }
    const PredictionErrorMeasure& vertical_error() const noexcept { return errors_[2]; }
    const PredictionErrorMeasure& heading_error() const noexcept { return errors_[3]; }
    const PredictionErrorMeasure& velocity_error() const noexcept { return errors_[4]; }
    const PredictionSettings& settings() const noexcept { return settings_; }
    const PredictionCorrection& pending_correction() const noexcept { return pending_; }

  private:
    struct Sample {
        std::uint64_t tick = 0;
        PredictedShipMotion motion;
    };

    const Sample& sample(std::size_t slot) const noexcept;
    void remove_front(std::size_t removed) noexcept;

    std::array<std::optional<Sample>, kPredictionHistory> history_{};
    std::optional<std::uint64_t> first_;
    PredictionCounters counters_{};
    std::array<PredictionErrorMeasure, 5> errors_{};
    PredictionSettings settings_{};
    PredictionCorrection pending_{};
    std::uint8_t count_ = 0;
};

// The owner's side: input ticks begin samples, checkpoints reconcile the horizontal motion.
class LocalOwnerMotionReconciliation {
  public:
    void begin_input(std::uint64_t input_tick, const PredictedShipMotion& current) noexcept;
    PredictionReconcileOutcome reconcile_authority(std::uint64_t authority_tick,
                                                   const PredictedShipMotion& authority) noexcept;
    PredictionCorrection consume_correction(float frame_seconds) noexcept {
        return reconciler_.consume_correction(frame_seconds);
    }
    void rebase_retained_history(const PredictionCorrection& delta) noexcept {
        reconciler_.rebase(delta);
    }
    void reset() noexcept;

    const LocalShipPredictionReconciler& reconciler() const noexcept { return reconciler_; }
    std::uint64_t current_input_tick() const noexcept { return current_input_tick_; }
    std::uint64_t last_authority_tick() const noexcept { return last_authority_tick_; }

  private:
    LocalShipPredictionReconciler reconciler_;
    std::uint64_t current_input_tick_ = 0;
    std::uint64_t last_authority_tick_ = 0;
};

}  // namespace drav_client_network::prediction

namespace drav_client_network {
using prediction::LocalOwnerMotionReconciliation;
using prediction::LocalShipPredictionReconciler;
using prediction::PredictedShipMotion;
using prediction::PredictionCorrection;
using prediction::PredictionReconcileOutcome;
using prediction::PredictionReconcileStatus;
}  // namespace drav_client_network
