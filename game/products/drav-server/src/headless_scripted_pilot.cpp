// The scripted pilot: its start gate, route, weapon policies, counters and telemetry.
#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_server/headless_client/scripted_pilot.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace drav_server::headless_client {

namespace {

using drav_gameplay::ControlAxis;

void pilot_bump(std::uint64_t& counter) noexcept {
    if (counter != std::numeric_limits<std::uint64_t>::max()) ++counter;
}

// Seconds as whole milliseconds; negative or not a number is 0.
std::uint64_t truncated(double value) noexcept {
    // The negated test also catches NaN, for which value > 0.0 is false; value <= 0.0 would let it
    // through to the cast.
    if (!(value > 0.0)) return 0;
    // The literal rounds to 2^64 as a double. Casting that or more to a 64-bit integer is
    // undefined, so such values, infinity included, saturate first.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::expected<void, ScriptedPilotError> pilot_write(drav_host_api::LogSink& log,
                                                    std::string_view line) {
    const auto written =
        drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, "network", line);
    if (written) return {};
    return std::unexpected(
        ScriptedPilotError{written.error().kind == drav_host_api::HostLogWriteError::Kind::Text
                               ? ScriptedPilotError::Kind::LogMessage
                               : ScriptedPilotError::Kind::LogWrite});
}

// The text without White_Space scalars at either end; none when it is not UTF-8.
std::optional<std::string_view> trim_white(std::string_view text) {
    // first == text.size() means no visible scalar seen yet. end moves past each non-white scalar,
    // so inner spaces stay: for two spaces, "a b" and a newline, first is 2 and end is 5. Bad
    // UTF-8 gives none even in the trailing part.
    std::size_t first = text.size();
    std::size_t end = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(at));
        if (!decoded) return std::nullopt;
        if (!drav_core::utf8::is_white_space(decoded->scalar)) {
            if (first == text.size()) first = at;
            end = at + decoded->length;
        }
        at += decoded->length;
    }
    if (first == text.size()) return std::string_view{};
    return text.substr(first, end - first);
}

// The movement of one route step, seed bit 0 swapping the sides.
PilotFlags route_flags(std::int8_t step, bool swapped) {
    PilotFlags f;
    // Steps 0 and 3 turn one way and 1 and 2 the other; 4 and 7 strafe one way and 5 and 6 the
    // other, so each direction gets equal time in a cycle. Step 6 is the one that fires.
    switch (step) {
        case -2:
            f.forward = f.thrust = f.boost = true;
            return f;
        case -1:
            return f;
        case 0:
        case 3:
            f.yaw_left = true;
            break;
        case 1:
        case 2:
            f.yaw_right = true;
            break;
        case 4:
            f.strafe_left = f.thrust = true;
            break;
        case 5:
            f.strafe_right = true;
            break;
        case 6:
            f.strafe_right = f.primary_fire = true;
            break;
        default:
            f.strafe_left = true;
            break;
    }
    if (swapped) {
        std::swap(f.yaw_left, f.yaw_right);
        std::swap(f.strafe_left, f.strafe_right);
    }
    return f;
}

}  // namespace

std::string_view to_string(WeaponPolicy policy) noexcept {
    switch (policy) {
        case WeaponPolicy::MovementOnly:
            return "movement-only";
        case WeaponPolicy::PeriodicPrimaryFireOnly:
            return "periodic-primary-fire-only";
        case WeaponPolicy::RotationWeapons:
            return "rotation-weapons";
        case WeaponPolicy::NetworkBeamContact:
            return "network-beam-contact";
        case WeaponPolicy::DeployableLifecycle:
            return "deployable-lifecycle";
    }
    return "movement-only";
}

// Maps elapsed seconds to a step: -2 for the first half second, -1 until 2.0, then quarter-second
// steps 0 to 7 repeating every two seconds. At 4.3, (4.3 - 2.0) * 4 is 9.2, floored to 9, and 9 %
// 8 is step 1. NaN fails both comparisons and the range test too, so it gives 7.
std::int8_t route_step(double elapsed) noexcept {
    if (elapsed < 0.5) return -2;
    if (elapsed < 2.0) return -1;
    const double quarters = std::floor((elapsed - 2.0) * 4.0);
    // Beyond the range of a 64-bit integer the cycle stands at its last step.
    if (!(quarters < 9223372036854775807.0)) return 7;
    return static_cast<std::int8_t>(static_cast<std::int64_t>(quarters) % 8);
}

// Works from policy, seed and time alone, with no stored state, so equal inputs give equal flags.
// Flags are levels held for a whole window; advance finds the edges where one action per press is
// wanted.
PilotFlags pilot_flags(WeaponPolicy policy, std::uint32_t seed, double elapsed) noexcept {
    const std::int8_t step = route_step(elapsed);
    const PilotFlags route = route_flags(step, (seed & 1u) != 0);
    switch (policy) {
        case WeaponPolicy::MovementOnly:
        case WeaponPolicy::DeployableLifecycle: {
            PilotFlags f = route;
            if (step >= 0) f.primary_fire = false;
            return f;
        }
        case WeaponPolicy::PeriodicPrimaryFireOnly:
            return route;
        case WeaponPolicy::RotationWeapons: {
            if (step == -1 || step == 7) return {};
            PilotFlags f = route;
            f.primary_fire = true;
            f.cannon_pitch = true;
            if (step == 0) f.target = true;
            if (step == 2) f.guided_ordnance = true;
            return f;
        }
        case WeaponPolicy::NetworkBeamContact: {
            // This policy ignores the route and stays still. The switch is held from 0.5 to 0.65,
            // nothing until 0.9, then fire runs from 0.9 to 2.1 across the branch at 2.0, which
            // makes one press and one release.
            PilotFlags f;
            if (elapsed < 0.5) return f;
            if (elapsed < 2.0) {
                if (elapsed < 0.65)
                    f.weapon_switch = true;
                else if (elapsed >= 0.9)
                    f.primary_fire = true;
                return f;
            }
            f.primary_fire = elapsed < 2.1;
            return f;
        }
    }
    return {};
}

// started_ reads the member, not the moved-from parameter, so config_ has to be declared before
// it. Without a start_id the gate counts as open from the start.
ScriptedPilot::ScriptedPilot(ScriptedPilotConfig config)
    : config_(std::move(config)), started_(!config_.start_id.has_value()) {}

std::expected<ScriptedPilot, ScriptedPilotError> ScriptedPilot::try_new(
    drav_host_api::LogSink& log, ScriptedPilotConfig config) {
    ScriptedPilot pilot(std::move(config));
    if (auto written = pilot_write(log, pilot.telemetry_line("armed")); !written)
        return std::unexpected(written.error());
    return pilot;
}

// Resets the controls to neutral except the chosen weapon and the control counter, which carry
// history: clearing them would undo a weapon switch and make the counter start over.
void ScriptedPilot::release_controls() noexcept {
    const auto weapon = controls_.weapons.primary_weapon;
    const auto releases = controls_.control_counter;
    controls_ = PilotControls{};
    controls_.weapons.primary_weapon = weapon;
    controls_.control_counter = releases;
}

// Tells not yet from wrong. Absent or blank content gives false and the wait goes on; a failed
// read, bytes that are not UTF-8, or text other than the magic, a colon and the start id are
// errors.
std::expected<bool, ScriptedPilotError> ScriptedPilot::poll_start(
    drav_host_api::ContentSource& content) const {
    auto buffer = drav_core::BoundedVec<std::uint8_t>::with_capacity(kStartFileLimit);
    const auto read = content.read_content(kStartFileContent, buffer);
    if (!read) return std::unexpected(ScriptedPilotError{ScriptedPilotError::Kind::StartFile});
    if (!*read) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    const auto text = trim_white(bytes);
    if (!text) return std::unexpected(ScriptedPilotError{ScriptedPilotError::Kind::StartFile});
    if (text->empty()) return false;
    const std::string expected = fmt::format("{}:{}", kStartMagic, config_.start_id.value_or(""));
    if (*text != expected)
        return std::unexpected(ScriptedPilotError{ScriptedPilotError::Kind::StartFile});
    return true;
}

// Until the gate opens, returns released controls and counts waiting time only; then it adds the
// frame to elapsed_, derives flags, updates counters and maps flags to controls. Steps that depend
// on a press or release compare with previous_, so that is replaced last.
std::expected<PilotControls, ScriptedPilotError> ScriptedPilot::advance(
    drav_host_api::LogSink& log, drav_host_api::ContentSource& content, float frame_seconds,
    drav_gameplay::PlayerId local, drav_gameplay::PlayerId peer) {
    // A negative or NaN frame time counts as 0, since NaN would spoil elapsed_ for good and a
    // negative value would run the route backwards.
    const double dt =
        (frame_seconds >= 0.0f && !std::isnan(frame_seconds)) ? double{frame_seconds} : 0.0;
    if (!started_) {
        pilot_bump(waiting_samples_);
        waiting_elapsed_ += dt;
        release_controls();
        const auto opened = poll_start(content);
        if (!opened) return std::unexpected(opened.error());
        if (!*opened) {
            // The gate is polled before the limit is checked, so a start that arrives in the frame
            // where the limit is reached still counts.
            if (waiting_elapsed_ >= kStartWaitSeconds)
                return std::unexpected(ScriptedPilotError{ScriptedPilotError::Kind::StartTimeout});
            return controls_;
        }
        // Set before the lines below because telemetry_line reports started_. The same call then
        // goes on to fly, so this frame's time counts in both the waiting and the flight totals.
        started_ = true;
        if (auto written = pilot_write(log, fmt::format("[network-pilot-health-v1] "
                                                        "phase=observation-start start_id={}",
                                                        config_.start_id.value_or("none")));
            !written)
            return std::unexpected(written.error());
        if (auto written = pilot_write(log, telemetry_line("started")); !written)
            return std::unexpected(written.error());
    }
    elapsed_ += dt;
    const PilotFlags flags = pilot_flags(config_.policy, config_.seed, elapsed_);
    const std::int8_t step = route_step(elapsed_);
    // Moves out of the opening steps -2 and -1 are not counted: -1 to 0 adds nothing, 0 to 1 adds
    // one.
    if (last_step_ >= 0 && last_step_ != step) pilot_bump(phase_changes_);
    last_step_ = step;
    pilot_bump(samples_);
    const bool deployable_request = config_.policy == WeaponPolicy::DeployableLifecycle &&
                                    deployable_pending_ && !deployable_acknowledged_;
    if (flags.forward) pilot_bump(forward_samples_);
    if (flags.yaw_left) pilot_bump(yaw_left_samples_);
    if (flags.yaw_right) pilot_bump(yaw_right_samples_);
    if (flags.strafe_left) pilot_bump(strafe_left_samples_);
    if (flags.strafe_right) pilot_bump(strafe_right_samples_);
    if (flags.thrust) pilot_bump(thrust_samples_);
    if (flags.boost) pilot_bump(boost_samples_);
    if (flags.boost && !previous_.boost) pilot_bump(boost_pulses_);
    if (flags.primary_fire) pilot_bump(primary_samples_);
    if (deployable_request) pilot_bump(deployable_samples_);

    auto axis = [](bool negative, bool positive) {
        if (negative && !positive) return ControlAxis::Negative;
        if (positive && !negative) return ControlAxis::Positive;
        return ControlAxis::Neutral;
    };
    auto& flight = controls_.flight;
    flight.forward = flags.forward ? ControlAxis::Positive : ControlAxis::Neutral;
    flight.yaw = axis(flags.yaw_left, flags.yaw_right);
    flight.strafe = axis(flags.strafe_left, flags.strafe_right);
    flight.vertical_thrust = flags.thrust;
    flight.boost = flags.boost;
    auto& weapons = controls_.weapons;
    weapons.primary_fire = flags.primary_fire;
    weapons.guided_ordnance = flags.guided_ordnance;
    weapons.countermeasure = false;
    weapons.cannon_pitch.permille = flags.cannon_pitch ? 500 : 0;
    // The switch toggles, so it acts on the rising edge alone; held for several frames it would
    // otherwise flip between the two modes each frame.
    if (flags.weapon_switch && !previous_.weapon_switch)
        weapons.primary_weapon = weapons.primary_weapon == drav_gameplay::PrimaryWeaponMode::Plasma
                                     ? drav_gameplay::PrimaryWeaponMode::ShieldBeam
                                     : drav_gameplay::PrimaryWeaponMode::Plasma;
    // Of two pilots naming each other as peer, just the one with the lower id targets the other;
    // the higher one sets PlayerId 0. The choice stays in controls_ on later frames.
    if (flags.target && !previous_.target)
        controls_.target_player = local.value < peer.value ? peer : drav_gameplay::PlayerId{0};
    // Letting go of fire advances the counter: under the periodic policy when step 6 gives way to
    // 7, under the beam policy when 2.1 seconds are reached.
    if (previous_.primary_fire && !flags.primary_fire &&
        config_.policy != WeaponPolicy::RotationWeapons)
        controls_.control_counter = drav_runtime::next_control_counter(controls_.control_counter);
    controls_.deployable.reset();
    previous_ = flags;
    return controls_;
}

std::string ScriptedPilot::telemetry_line(std::string_view phase) const {
    // route_cycles counts full two-second cycles after the opening two seconds: elapsed 7.0 gives
    // 5.0 * 0.5 = 2.5, cut to 2, and max keeps the opening at 0. Missing ids print as none or 0,
    // so their fields stay present.
    return fmt::format(
        "[headless-scripted-pilot-v1] phase={} enabled=1 route={} weapon_policy={} "
        "start_gate={} started={} start_id={} waiting_samples={} waiting_elapsed_ms={} seed={} "
        "samples={} elapsed_ms={} phase_changes={} route_cycles={} forward_samples={} "
        "yaw_left_samples={} yaw_right_samples={} strafe_left_samples={} "
        "strafe_right_samples={} thrust_samples={} boost_samples={} boost_pulses={} "
        "primary_samples={} deployable_samples={} deployable_acknowledged={} deployable_id={}",
        phase, kScriptedPilotRoute, to_string(config_.policy), config_.start_id ? 1 : 0,
        started_ ? 1 : 0, config_.start_id.value_or("none"), waiting_samples_,
        truncated(waiting_elapsed_ * 1000.0), config_.seed, samples_, truncated(elapsed_ * 1000.0),
        phase_changes_, truncated(std::max(elapsed_ - 2.0, 0.0) * 0.5), forward_samples_,
        yaw_left_samples_, yaw_right_samples_, strafe_left_samples_, strafe_right_samples_,
        thrust_samples_, boost_samples_, boost_pulses_, primary_samples_, deployable_samples_,
        deployable_acknowledged_ ? 1 : 0, deployable_id_.value_or(0));
}

}  // namespace drav_server::headless_client
