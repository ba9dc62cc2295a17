/*
 * Turns a player's controls into numbered frames, checks them, and carries them as the CBOR
 * "input" message. InputFrameHistory::sample decides when a new frame is due and keeps the latest
 * ones in tick order. InputCommand::try_new accepts a run of such frames only if count, order and
 * values are in range, and InputPacketCodec writes the command out with its sequence and session
 * token. Decoding ends in the same try_new, so a received command obeys the same rules as one
 * built locally. Some odd control values are clamped or replaced by a default before that check,
 * while others fail the message.
 */
#include "drav_protocol/input_codec.h"

#include "drav_protocol/input_history.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "codec_support.h"

namespace drav_protocol {

namespace input_message {

using drav_gameplay::ControlAxis;

std::string_view debug_name(InputCommandError error) noexcept {
    switch (error) {
        case InputCommandError::NoFrames:
            return "NoFrames";
        case InputCommandError::TooManyFrames:
            return "TooManyFrames";
        case InputCommandError::TicksNotRising:
            return "TicksNotRising";
        case InputCommandError::ControlRange:
            return "ControlRange";
    }
    // Reached only by a value that matches none of the cases, such as one cast from a raw number.
    return "ControlRange";
}

std::ostream& operator<<(std::ostream& out, InputCommandError error) {
    return out << debug_name(error);
}

namespace {

// The largest signed 32-bit value. control_integer refuses anything above it, so a larger revision
// could be written but not read back.
constexpr std::uint32_t kMaxRevision = 0x7FFFFFFF;

// An enumeration can hold a number outside its named values after a cast, so the raw byte is
// tested: -1, 0 and 1 pass, 2 does not.
bool axis_ok(ControlAxis axis) {
    const auto raw = static_cast<std::int8_t>(axis);
    return raw >= -1 && raw <= 1;
}

}  // namespace

// Tells whether a control state can go through encode_controls and decode_controls without being
// altered or refused for its ranges. InputCommand::try_new runs it on each frame, so a limit
// changed here must change in the decoder too.
bool control_state_in_range(const InputControlState& c) noexcept {
    if (!axis_ok(c.flight.yaw) || !axis_ok(c.flight.strafe) || !axis_ok(c.flight.forward))
        return false;
    // The decoder reads any mode other than 1 as the first one, so a 2 would silently come back as
    // Plasma or Kinetic.
    if (static_cast<std::uint8_t>(c.weapons.primary_weapon) > 1 ||
        static_cast<std::uint8_t>(c.weapons.rocket_warhead) > 1)
        return false;
    // The decoder clamps a pitch outside this range, so it would not come back as the value that
    // was sent.
    if (c.weapons.cannon_pitch.permille < -1000 || c.weapons.cannon_pitch.permille > 1000)
        return false;
    if (c.fire_cancellation > kMaxRevision) return false;
    if (c.target_player && c.target_player->value >= drav_gameplay::kPlayerSlotCount) return false;
    if (const auto& d = c.tactical_designation) {
        // Revisions start at 1. The decoder drops a designation whose revision is below 1, so a
        // zero would be lost on the way.
        if (d->revision == 0 || d->revision > kMaxRevision) return false;
        if (d->socket && *d->socket > kMaxRevision) return false;
    }
    if (const auto& r = c.deployable_request) {
        if (r->revision == 0 || r->revision > kMaxRevision) return false;
        // A cancellation has no placement, and only its revision is checked.
        if (const auto* p = r->action.placement_request()) {
            // The range is half open: -180000 is accepted and 180000 is not. decode_deployable
            // applies the same limits.
            if (p->yaw < -180000 || p->yaw > 179999) return false;
            // The configuration has two bits in the header byte of "d". A 4 would set the bit that
            // means relocate.
            if (static_cast<std::uint8_t>(p->configuration) > 3) return false;
        }
    }
    return true;
}

// Checks the count first, then the order of the ticks, then each frame's content, and returns the
// first error found. Nothing is built until all checks pass. The snapshot tick is stored as given,
// without a range check.
std::expected<InputCommand, InputCommandError> InputCommand::try_new(
    const ClientId& client_id, std::span<const InputFrame> frames,
    std::int64_t last_received_snapshot_tick) noexcept {
    if (frames.empty()) return std::unexpected(InputCommandError::NoFrames);
    if (frames.size() > kMaxInputFrames) return std::unexpected(InputCommandError::TooManyFrames);
    // Starts at 1 because each frame is compared with the one before it, so a single frame passes.
    // Gaps are allowed: ticks 5, 6, 9 pass, while 5, 6, 6 fail.
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].tick <= frames[i - 1].tick)
            return std::unexpected(InputCommandError::TicksNotRising);
    // A tick of zero or above kMaxInputTick is reported as ControlRange, the same error as a bad
    // control value.
    for (const auto& frame : frames) {
        if (frame.tick == 0 || frame.tick > kMaxInputTick ||
            !control_state_in_range(frame.controls))
            return std::unexpected(InputCommandError::ControlRange);
    }
    InputCommand command(client_id);
    // The frames are copied into the command's own array, so the caller's span is not needed
    // afterwards. The size check above keeps the copy within kMaxInputFrames.
    std::copy(frames.begin(), frames.end(), command.frames_.begin());
    command.count_ = static_cast<std::uint8_t>(frames.size());
    command.last_received_ = last_received_snapshot_tick;
    return command;
}

}  // namespace input_message

namespace input_history {

// Returns a sample when the controls changed or a full kInputPeriod has built up, and an empty
// optional when neither is so. Both errors return before any member is written, so a failed call
// leaves the history as it was.
std::expected<std::optional<InputSample>, InputHistoryError> InputFrameHistory::sample(
    const InputControlState& controls, float elapsed_seconds) noexcept {
    // A NaN would pass through std::max into the accumulator and stay there, and an infinite delta
    // would make std::fmod return NaN.
    if (!std::isfinite(elapsed_seconds)) return std::unexpected(InputHistoryError::NonFiniteDelta);
    // A negative delta counts as zero, so a clock that steps back cannot take away time already
    // gathered.
    const float accumulated = std::max(elapsed_seconds, 0.0f) + accumulator_;
    // With no previous controls the test fails, so a first call yields a sample at once, even for
    // a delta of zero.
    if (last_controls_ && *last_controls_ == controls && accumulated < kInputPeriod) {
        accumulator_ = accumulated;
        return std::optional<InputSample>{};
    }
    // Ticks stay in the range that the "input" message can carry.
    if (last_tick_ >= kMaxInputTick) return std::unexpected(InputHistoryError::TickOverflow);
    // Each sample takes the next tick, however much time has passed: a delta of three periods
    // still gives one sample, not three.
    const std::uint64_t tick = last_tick_ + 1;
    // Only the part beyond whole periods is kept, so 2.5 periods leave 0.5. A sample caused by a
    // change of controls keeps the time so far: after a change at 0.4 of a period, the next
    // regular sample is due 0.6 later.
    accumulator_ = accumulated >= kInputPeriod ? std::fmod(accumulated, kInputPeriod) : accumulated;
    last_controls_ = controls;
    last_tick_ = tick;
    // Until the array is full, frames are appended. After that the oldest one has to go.
    if (count_ < kMaxInputFrames) {
        frames_[count_++] = InputFrame{tick, controls};
    } else {
        // Shifts all frames one place down, which drops the oldest, and puts the new one last. The
        // ticks therefore stay rising, as InputCommand::try_new demands.
        std::move(frames_.begin() + 1, frames_.end(), frames_.begin());
        frames_[kMaxInputFrames - 1] = InputFrame{tick, controls};
    }
    return std::optional<InputSample>{InputSample{tick, frames()}};
}

}  // namespace input_history

namespace input_codec {

using detail::E;
using drav_gameplay::ControlAxis;
using drav_gameplay::DeployableConfiguration;
using drav_gameplay::DeployableControlAction;
using drav_gameplay::DeployablePlacementAction;

namespace {

constexpr std::string_view kKind = "input";
constexpr cbor::FrameRules kRules{.size_bound = 1120, .kind_bound = 16};
// Limit on the length of a key in each map read here. The longest known key,
// "tacticalDesignationSocketIndex", has 30 characters.
constexpr std::size_t kKeyBound = 64;

// Writes the highest byte first, with shifts of 24, 16, 8 and 0: 0x01020304 becomes 01 02 03 04.
// The caller provides room for four bytes.
void put_be32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Reverse of put_be32. The bytes are widened to unsigned 32 bits before shifting, since a byte of
// 0x80 or more shifted by 24 would not fit a signed int. The caller makes sure that four bytes are
// there.
std::uint32_t get_be32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// The 5-byte cancellation or the 23-byte placement of "d".
std::size_t encode_deployable(const DeployableRequest& request, std::uint8_t* out) {
    // A null placement marks the request as a cancellation.
    const auto* placement = request.action.placement_request();
    if (!placement) {
        // Header 8 stands for a cancellation. Placement headers use only the lower three bits and
        // stay within 0 to 7, so the two forms cannot be confused.
        out[0] = 8;
        put_be32(out + 1, request.revision);
        return 5;
    }
    // Bits 0 and 1 hold the configuration and bit 2 the relocate flag: configuration 2 with
    // relocate gives 6. The fields behind it are the revision at 1, the position at 5, 9 and 13,
    // the yaw at 17 and the node at 21.
    out[0] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(placement->configuration) |
                                       (placement->relocate ? 4 : 0));
    put_be32(out + 1, request.revision);
    for (int axis = 0; axis < 3; ++axis)
        put_be32(out + 5 + 4 * axis, static_cast<std::uint32_t>(placement->position[axis]));
    // The cast keeps the two's complement bits, so a yaw of -1 is written as FF FF FF FF and the
    // signed cast in decode_deployable restores it.
    put_be32(out + 17, static_cast<std::uint32_t>(placement->yaw));
    out[21] = static_cast<std::uint8_t>(placement->supporting_node >> 8);
    out[22] = static_cast<std::uint8_t>(placement->supporting_node);
    return 23;
}

// Reads either form of "d" and checks the length before each group of bytes it touches. A change
// of layout here must be matched in encode_deployable.
cbor::Result<DeployableRequest> decode_deployable(std::span<const std::uint8_t> d) {
    if (d.empty()) return std::unexpected(E::malformed());
    const std::uint8_t header = d[0];
    // The upper four bits must be zero.
    if (header > 15) return std::unexpected(E::invalid("deployable request"));
    if (d.size() < 5) return std::unexpected(E::invalid("deployable revision"));
    const std::uint32_t revision = get_be32(d.data() + 1);
    if (revision > 0x7FFFFFFF) return std::unexpected(E::invalid("deployable revision"));
    // With bit 3 set, only 8 itself is valid: 9 to 15 would mix a cancellation with placement
    // bits. The length must be exactly 5.
    if (header >= 8) {
        if (header != 8 || d.size() != 5)
            return std::unexpected(E::invalid("deployable cancellation"));
        if (revision == 0) return std::unexpected(E::invalid("deployable request"));
        return DeployableRequest{revision, DeployableControlAction::cancellation()};
    }
    // An exact length of 23 makes every index below valid, up to d[22], and refuses extra bytes at
    // the end.
    if (d.size() != 23) return std::unexpected(E::invalid("deployable placement"));
    DeployablePlacementAction placement;
    for (int axis = 0; axis < 3; ++axis)
        placement.position[axis] = static_cast<std::int32_t>(get_be32(d.data() + 5 + 4 * axis));
    placement.yaw = static_cast<std::int32_t>(get_be32(d.data() + 17));
    if (placement.yaw < -180000 || placement.yaw > 179999)
        return std::unexpected(E::invalid("deployable request"));
    if (revision == 0) return std::unexpected(E::invalid("deployable request"));
    // High byte first: 01 2C gives node 300. All 16-bit values are accepted.
    placement.supporting_node = static_cast<std::uint16_t>(d[21] << 8 | d[22]);
    placement.configuration = static_cast<DeployableConfiguration>(header & 3);
    placement.relocate = (header & 4) != 0;
    return DeployableRequest{revision, DeployableControlAction::placement(placement)};
}

// The first seven pairs are always written because decode_controls requires them. The rest are
// left out at their defaults, and the decoder starts from those same defaults.
cbor::Status encode_controls(cbor::Writer& w, const InputControlState& c) {
    w.begin_map();
    w.pair_bool("thrust", c.flight.vertical_thrust);
    w.pair_bool("firePrimary", c.weapons.primary_fire);
    w.pair_integer("yaw", static_cast<std::int8_t>(c.flight.yaw));
    w.pair_integer("strafe", static_cast<std::int8_t>(c.flight.strafe));
    w.pair_integer("forward", static_cast<std::int8_t>(c.flight.forward));
    w.pair_bool("boost", c.flight.boost);
    w.pair_bool("deployPowerNode", c.deploy_power_node);
    if (c.capture_hangar) w.pair_bool("captureHangar", true);
    if (c.weapons.guided_ordnance) w.pair_bool("fireRocket", true);
    if (c.weapons.countermeasure) w.pair_bool("fireCountermeasure", true);
    if (static_cast<std::uint8_t>(c.weapons.primary_weapon) != 0)
        w.pair_unsigned("wm", static_cast<std::uint8_t>(c.weapons.primary_weapon));
    if (static_cast<std::uint8_t>(c.weapons.rocket_warhead) != 0)
        w.pair_unsigned("rocketWarhead", static_cast<std::uint8_t>(c.weapons.rocket_warhead));
    if (c.target_player) w.pair_unsigned("targetPlayerId", c.target_player->value);
    if (c.tactical_designation) {
        if (c.tactical_designation->socket)
            w.pair_unsigned("tacticalDesignationSocketIndex", *c.tactical_designation->socket);
        // The revision is written whenever there is a designation, with or without a socket,
        // because the decoder builds one only if it finds a revision.
        w.pair_unsigned("tacticalDesignationRevision", c.tactical_designation->revision);
    }
    if (c.deployable_request) {
        std::uint8_t bytes[23];
        const std::size_t length = encode_deployable(*c.deployable_request, bytes);
        // Only the used part of the buffer is sent, 5 or 23 bytes, since the decoder tells the
        // forms apart by header and exact length.
        w.pair_bytes("d", {bytes, length});
    }
    if (c.weapons.cannon_pitch.permille != 0) w.pair_integer("cp", c.weapons.cannon_pitch.permille);
    if (c.fire_cancellation != 0) w.pair_unsigned("fc", c.fire_cancellation);
    return w.end();
}

// An integer key of the control state: read, bounded to 32 signed bits.
cbor::Result<std::int64_t> control_integer(cbor::Decoder& d, std::string_view name) {
    const auto value = d.integer();
    if (!value) return std::unexpected(value.error());
    if (*value < INT32_MIN || *value > INT32_MAX) return std::unexpected(E::invalid(name));
    return *value;
}

// Gathers the pairs into locals, then checks for missing keys and builds the state once the map
// has ended. Required keys use optionals so that absence shows. Optional keys start at the value
// that encode_controls leaves out.
cbor::Result<InputControlState> decode_controls(cbor::Decoder& d) {
    std::optional<bool> thrust, fire_primary, boost, deploy_power_node;
    bool capture_hangar = false, fire_rocket = false, fire_countermeasure = false;
    std::optional<std::int64_t> yaw, strafe, forward;
    std::int64_t pitch = 0, fire_cancellation = 0, weapon_mode = 0, warhead = 0;
    std::optional<std::int64_t> target, revision;
    std::int64_t socket = -1;  // negative: absent
    std::optional<DeployableRequest> deployable;
    DRAV_TRY(cbor::read_map(d, kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
        const auto flag = [&](std::optional<bool>& slot) -> cbor::Result<bool> {
            return detail::read_into(slot, [&] { return d.boolean(); });
        };
        const auto plain_flag = [&](bool& slot) -> cbor::Result<bool> {
            const auto value = d.boolean();
            if (!value) return std::unexpected(value.error());
            slot = *value;
            return true;
        };
        // Optional numbers are only bounded to 32 bits here. Their meaning is settled after the
        // map, where values out of range are clamped, replaced or ignored.
        const auto number = [&](std::int64_t& slot, std::string_view name) -> cbor::Result<bool> {
            const auto value = control_integer(d, name);
            if (!value) return std::unexpected(value.error());
            slot = *value;
            return true;
        };
        if (key == "thrust") return flag(thrust);
        if (key == "firePrimary") return flag(fire_primary);
        if (key == "boost") return flag(boost);
        if (key == "deployPowerNode") return flag(deploy_power_node);
        if (key == "captureHangar") return plain_flag(capture_hangar);
        if (key == "fireRocket") return plain_flag(fire_rocket);
        if (key == "fireCountermeasure") return plain_flag(fire_countermeasure);
        if (key == "yaw") return detail::read_into(yaw, [&] { return control_integer(d, "yaw"); });
        if (key == "strafe")
            return detail::read_into(strafe, [&] { return control_integer(d, "strafe"); });
        if (key == "forward")
            return detail::read_into(forward, [&] { return control_integer(d, "forward"); });
        if (key == "cp") return number(pitch, "cp");
        if (key == "fc") return number(fire_cancellation, "fc");
        if (key == "wm") return number(weapon_mode, "wm");
        if (key == "rocketWarhead") return number(warhead, "rocketWarhead");
        if (key == "targetPlayerId") {
            const auto value = control_integer(d, "targetPlayerId");
            if (!value) return std::unexpected(value.error());
            // A bad target fails the whole message, unlike an odd weapon mode or pitch, which is
            // brought into range below.
            if (!detail::is_player_number(*value))
                return std::unexpected(E::invalid("targetPlayerId"));
            target = *value;
            return true;
        }
        if (key == "tacticalDesignationRevision")
            return detail::read_into(revision,
                                     [&] { return control_integer(d, "designation revision"); });
        if (key == "tacticalDesignationSocketIndex") return number(socket, "designation socket");
        if (key == "d") {
            // 23 bytes is the longer of the two forms. decode_deployable settles which lengths are
            // allowed.
            const auto bytes = d.byte_string(23);
            if (!bytes) return std::unexpected(bytes.error());
            return detail::read_into(deployable, [&] { return decode_deployable(*bytes); });
        }
        // No branch took the key, and its value has not been read from the decoder.
        return false;
    }));
    // If several keys are missing, the order of these checks decides which one the error names:
    // "forward" comes first.
    if (!forward) return std::unexpected(E::missing("forward"));
    if (!strafe) return std::unexpected(E::missing("strafe"));
    if (!yaw) return std::unexpected(E::missing("yaw"));
    if (!thrust) return std::unexpected(E::missing("thrust"));
    if (!boost) return std::unexpected(E::missing("boost"));
    if (!fire_primary) return std::unexpected(E::missing("firePrimary"));
    if (!deploy_power_node) return std::unexpected(E::missing("deployPowerNode"));

    InputControlState c;
    c.flight.vertical_thrust = *thrust;
    c.flight.boost = *boost;
    c.flight.yaw = drav_gameplay::control_axis_from_sign(*yaw);
    c.flight.strafe = drav_gameplay::control_axis_from_sign(*strafe);
    c.flight.forward = drav_gameplay::control_axis_from_sign(*forward);
    c.weapons.primary_fire = *fire_primary;
    c.weapons.guided_ordnance = fire_rocket;
    c.weapons.countermeasure = fire_countermeasure;
    // Only 1 selects the second mode. Any other number, such as 0 or 7, falls back to the first,
    // and the warhead works the same way.
    c.weapons.primary_weapon = weapon_mode == 1 ? drav_gameplay::PrimaryWeaponMode::ShieldBeam
                                                : drav_gameplay::PrimaryWeaponMode::Plasma;
    c.weapons.rocket_warhead =
        warhead == 1 ? drav_gameplay::GuidedPayload::Emp : drav_gameplay::GuidedPayload::Kinetic;
    // Clamping has to come before the cast: 40000 becomes 1000, while a direct cast to 16 bits
    // would give -25536.
    c.weapons.cannon_pitch.permille =
        static_cast<std::int16_t>(std::clamp<std::int64_t>(pitch, -1000, 1000));
    c.deploy_power_node = *deploy_power_node;
    c.capture_hangar = capture_hangar;
    if (target) c.target_player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(*target)};
    // A socket without a revision of at least 1 is ignored. With revision 3, socket 2 gives a
    // designation with that socket, an absent socket gives one without, and a socket below -1
    // leaves the designation unset.
    if (revision && *revision >= 1) {
        if (socket >= 0)
            c.tactical_designation = TacticalDesignation{static_cast<std::uint32_t>(*revision),
                                                         static_cast<std::uint32_t>(socket)};
        else if (socket == -1)
            c.tactical_designation =
                TacticalDesignation{static_cast<std::uint32_t>(*revision), std::nullopt};
    }
    c.deployable_request = deployable;
    // A negative number becomes 0, the same as an absent "fc". The clamp also keeps the cast to
    // unsigned from turning -1 into 4294967295.
    c.fire_cancellation = static_cast<std::uint32_t>(std::max<std::int64_t>(fire_cancellation, 0));
    return c;
}

}  // namespace

// Writes "sequence", "st" and a "payload" map holding the client id, an array of frames and the
// last snapshot tick. A bare text call writes a key whose value is the map or array opened next,
// and each begin has its own end inside the lambda.
cbor::Result<EncodedInputPacket> InputPacketCodec::encode(const InputPacket& packet) noexcept {
    return detail::encode_message<EncodedInputPacket>(kKind, [&](cbor::Writer& w) {
        w.pair_unsigned("sequence", packet.sequence.value());
        w.pair_text("st", packet.session_token.as_str());
        w.text("payload");
        w.begin_map();
        w.pair_text("clientId", packet.command.client_id().as_str());
        w.text("frames");
        w.begin_array();
        for (const auto& frame : packet.command.frames()) {
            w.begin_map();
            w.pair_unsigned("tick", frame.tick);
            w.text("controlState");
            encode_controls(w, frame.controls);
            w.end();
        }
        w.end();
        w.pair_integer("lastReceivedSnapshotTick", packet.command.last_received_snapshot_tick());
        w.end();
    });
}

// Opens the message, reads the body, checks the required fields and closes the message, in that
// order. Since "payload" is checked while the map is being read, an error inside it is returned
// before a missing "sequence" or "st" is noticed.
cbor::Result<InputPacket> InputPacketCodec::decode(
    std::span<const std::uint8_t> datagram) noexcept {
    cbor::Decoder d(datagram);
    const auto frame = detail::open_kind(d, kKind, kRules);
    if (!frame) return std::unexpected(frame.error());

    std::optional<std::uint64_t> sequence;
    std::optional<std::string_view> token;
    std::optional<InputCommand> command;
    DRAV_TRY(cbor::read_map(d, kKeyBound, [&](std::string_view key) -> cbor::Result<bool> {
        if (key == "sequence")
            return detail::read_into(sequence, [&] { return d.unsigned_integer(); });
        if (key == "st") return detail::read_into(token, [&] { return d.text(32); });
        if (key != "payload") return false;

        std::optional<std::string_view> client_id;
        std::optional<std::int64_t> last_received;
        std::array<InputFrame, kMaxInputFrames> frames{};
        std::optional<std::size_t> frame_count;
        DRAV_TRY(
            cbor::read_map(d, kKeyBound, [&](std::string_view payload_key) -> cbor::Result<bool> {
                if (payload_key == "clientId")
                    return detail::read_into(client_id, [&] { return d.text(64); });
                if (payload_key == "lastReceivedSnapshotTick")
                    return detail::read_into(last_received, [&] { return d.integer(); });
                if (payload_key != "frames") return false;
                // Set before the array is read, so that an empty array differs from an absent one:
                // the first fails in try_new as invalid "frames", the second is reported as
                // missing.
                frame_count = 0;
                DRAV_TRY(cbor::read_array(d, [&](std::uint64_t index) -> cbor::Status {
                    // Must come before the write to the fixed array below. It also means that
                    // try_new cannot see too many frames from here.
                    if (index >= kMaxInputFrames) return std::unexpected(E::capacity());
                    std::optional<std::int64_t> tick;
                    std::optional<InputControlState> controls;
                    DRAV_TRY(cbor::read_map(
                        d, kKeyBound, [&](std::string_view frame_key) -> cbor::Result<bool> {
                            if (frame_key == "tick")
                                return detail::read_into(tick, [&] { return d.integer(); });
                            if (frame_key == "controlState")
                                return detail::read_into(controls,
                                                         [&] { return decode_controls(d); });
                            return false;
                        }));
                    if (!tick) return std::unexpected(E::missing("tick"));
                    // Checked while still signed, because a cast would turn -1 into a huge tick.
                    // The upper limit is left to try_new.
                    if (*tick < 1) return std::unexpected(E::invalid("tick"));
                    if (!controls) return std::unexpected(E::missing("controlState"));
                    frames[index] = InputFrame{static_cast<std::uint64_t>(*tick), *controls};
                    frame_count = index + 1;
                    return {};
                }));
                return true;
            }));
        const auto client = detail::required<ClientId>(client_id, "clientId");
        if (!client) return std::unexpected(client.error());
        if (!frame_count) return std::unexpected(E::missing("frames"));
        if (!last_received) return std::unexpected(E::missing("lastReceivedSnapshotTick"));
        // Checks rising ticks, the upper tick limit and control ranges. Whichever rule fails, the
        // caller gets the one error, invalid "frames".
        auto built = InputCommand::try_new(*client, {frames.data(), *frame_count}, *last_received);
        if (!built) return std::unexpected(E::invalid("frames"));
        command = *built;
        return true;
    }));
    const auto message_sequence = detail::required<MessageSequence>(sequence, "sequence");
    if (!message_sequence) return std::unexpected(message_sequence.error());
    const auto session_token = detail::required<SessionToken>(token, "st");
    if (!session_token) return std::unexpected(session_token.error());
    if (!command) return std::unexpected(E::missing("payload"));
    DRAV_TRY(cbor::close_message(d, *frame));
    return InputPacket{*command, *session_token, *message_sequence};
}

}  // namespace input_codec

}  // namespace drav_protocol
