#pragma once
// Turns the irregular stream of complete world frames into a smooth world for every rendered
// frame: the last eight frames in tick order, a presentation clock held a fixed number of ticks
// behind the newest frame and gently sped up or slowed down to keep that depth, and a blend of the
// two frames around the clock. The clock, its rate and the filtered lag are doubles; presented
// ship values are floats. Eight frames of fixed size are kept inline; sampling allocates nothing.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/snapshot.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string_view>

namespace drav_client_network::world_interpolation {

enum class WorldInterpolationPhase : std::uint8_t {
    Empty = 0,
    Priming = 1,
    Running = 2,
    Underrun = 3,
};

std::string_view debug_name(WorldInterpolationPhase phase) noexcept;
std::ostream& operator<<(std::ostream& out, WorldInterpolationPhase phase);

// One presented ship, unpacked from its replicated integers.
struct InterpolatedShipFrame {
    std::optional<std::uint64_t> acknowledged_input_tick;
    std::array<float, 4> rotation{};  // w, x, y, z
    std::uint16_t charge = 0;         // permille
    std::uint8_t charge_present = 0;
    bool primary_charge_flag = false;    // "ps"
    float beam_presentation_length = 0;  // "bl" / 100
    std::uint16_t beam_load = 0;         // "bb", permille
    bool player_reference_present = false;
    std::uint8_t referenced_player = 0;
    bool status_flag_18 = false;
    bool status_flag_19 = false;
    std::array<float, 3> position{};  // world units
    std::array<float, 3> velocity{};  // world units per second
    float shield = 0;                 // percent
    float armor = 0;                  // percent
    float net_energy = 0;             // percent, after the ordnance reserve
    float signed_angle = 0;
    bool index_present = false;
    std::uint16_t index = 0;
    bool visible = false;
    bool status_flag_16 = false;
    std::uint8_t ship_frame = 1;
    bool status_flag_26 = false;
    bool status_flag_17 = false;
    drav_gameplay::PlayerId player{};

    friend bool operator==(const InterpolatedShipFrame&, const InterpolatedShipFrame&) = default;
};

inline constexpr std::size_t kInterpolatedShips = 24;

struct InterpolatedWorldFrame {
    std::array<InterpolatedShipFrame, kInterpolatedShips> records{};
    std::uint8_t count = 0;

    std::span<const InterpolatedShipFrame> ships() const noexcept {
        return {records.data(), count};
    }

    // Turns the first visible ship of that player about the vertical axis to the heading,
    // keeping pitch and roll. A heading that is not finite changes nothing.
    void apply_owner_heading(drav_gameplay::PlayerId player, float heading_degrees) noexcept;
    // Shows the hosted server's own state of a ship in place of the interpolated one.
    bool replace_ship_from_same_process_authority(const InterpolatedShipFrame& ship) noexcept;
};

struct WorldInterpolationTelemetry {
    std::optional<std::uint64_t> oldest_tick;
    std::optional<std::uint64_t> latest_tick;
    std::optional<double> render_tick;
    std::optional<double> buffered_ticks;
    std::optional<double> filtered_buffered_ticks;
    std::uint64_t underruns = 0;
    std::uint64_t discontinuities = 0;
    double playback_rate = 1.0;
    // At the last sample: how long ago the newest frame arrived (0 when it arrived since the
    // sample before, counted in frame time), and how old the presented world was, that age plus
    // the clock's lag behind the newest frame.
    std::optional<double> newest_age_seconds;
    std::optional<double> presented_age_seconds;
    WorldInterpolationPhase phase = WorldInterpolationPhase::Empty;
    std::uint8_t retained_frames = 0;

    friend bool operator==(const WorldInterpolationTelemetry&,
                           const WorldInterpolationTelemetry&) = default;
};

inline constexpr std::size_t kInterpolationFrames = 8;

class WorldFrameInterpolator {
  public:
    // `delay`: how many ticks the clock stays behind the newest frame (the relay uses 6).
    explicit WorldFrameInterpolator(std::uint8_t delay) noexcept : delay_(delay) {}

    // False when the frame's tick is already buffered or older than every buffered frame.
    bool offer(const drav_protocol::WorldFrame& frame) noexcept;
    // Advances the clock by the frame time (seconds) and blends the frames around it.
    InterpolatedWorldFrame sample(float frame_seconds) noexcept;
    // The world at a given tick, without moving the clock; at most three ticks of extrapolation.
    std::optional<InterpolatedWorldFrame> sample_authority_tick(std::uint64_t tick) const noexcept;
    WorldInterpolationTelemetry telemetry() const noexcept;
    // Empties the buffer and stops the clock; the delay stays.
    void reset() noexcept;

    WorldInterpolationPhase phase() const noexcept { return phase_; }
    std::uint8_t delay() const noexcept { return delay_; }
    std::uint8_t count() const noexcept { return count_; }

  private:
    void prime_if_ready() noexcept;
    const drav_protocol::WorldFrame& frame(std::size_t slot) const noexcept;
    std::uint64_t oldest_tick() const noexcept { return frame(0).server_tick(); }
    std::uint64_t newest_tick() const noexcept { return frame(count_ - 1u).server_tick(); }
    void advance(float frame_seconds) noexcept;
    InterpolatedWorldFrame blend_at(double tick) const noexcept;

    bool started_ = false;
    double render_tick_ = 0.0;
    bool filtered_valid_ = false;
    double filtered_buffered_ticks_ = 0.0;
    double playback_rate_ = 1.0;
    std::array<std::optional<drav_protocol::WorldFrame>, kInterpolationFrames> slots_{};
    double tick_rate_ = 60.0;
    std::uint64_t underruns_ = 0;
    std::uint64_t discontinuities_ = 0;
    double newest_age_ = 0.0;
    bool newest_fresh_ = false;    // a new newest frame since the last sample
    bool newest_sampled_ = false;  // the age above was measured by a sample
    bool first_sample_ = false;
    WorldInterpolationPhase phase_ = WorldInterpolationPhase::Empty;
    std::uint8_t count_ = 0;
    std::uint8_t delay_ = 6;
};

// Merges two frames by player and blends each ship at alpha (0 to 1).
InterpolatedWorldFrame interpolate_world(const drav_protocol::WorldFrame& from,
                                         const drav_protocol::WorldFrame& to, float alpha) noexcept;
// One frame as it is; the rotation is scaled but not normalised.
InterpolatedWorldFrame direct_projection(const drav_protocol::WorldFrame& frame) noexcept;

}  // namespace drav_client_network::world_interpolation

namespace drav_client_network {
using world_interpolation::direct_projection;
using world_interpolation::interpolate_world;
using world_interpolation::InterpolatedShipFrame;
using world_interpolation::InterpolatedWorldFrame;
using world_interpolation::WorldFrameInterpolator;
using world_interpolation::WorldInterpolationPhase;
using world_interpolation::WorldInterpolationTelemetry;
}  // namespace drav_client_network
