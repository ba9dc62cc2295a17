/*
 * Holds one control slot per player and decides which input, a remote player's or a bot's, steers
 * each ship. Remote frames are checked for order, kept raw as the stored control, and merged
 * through a latch into the applied control, so a short press between two fixed steps is not lost.
 * Bot commands are translated into the same frame type and overwrite both controls directly, with
 * no latch. Once a step has used the applied controls, complete_fixed_step must run to empty the
 * latches. A slot passes to remote ownership when an input is accepted and returns to the bot on
 * release.
 */
#include "drav_runtime/player_control_world.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "drav_core/numeric.h"
#include "drav_simulation_ai/bot_executor/commands.h"

namespace drav_runtime {

using drav_gameplay::ControlAxis;
using drav_gameplay::PlayerId;
using drav_gameplay::Team;

// Any value other than Bot prints as Remote.
std::string_view to_debug_string(PlayerControlAuthority authority) {
    return authority == PlayerControlAuthority::Bot ? "Bot" : "Remote";
}

std::string_view to_string(RuntimePlayerControlError error) {
    switch (error) {
        case RuntimePlayerControlError::OutsideRoster:
            return "player control targets a ship outside the admitted roster";
        case RuntimePlayerControlError::StaleTick:
            return "player control input tick is stale";
        case RuntimePlayerControlError::ConflictingReplay:
            return "player control replays one tick with different controls";
        case RuntimePlayerControlError::Unavailable:
            return "authoritative player-control world is unavailable";
    }
    // Reached only for a value that matches none of the cases, which is then reported like
    // Unavailable.
    return "authoritative player-control world is unavailable";
}

std::string to_string(const BotCommandApplyError& error) {
    // Only OutOfOrder and TargetConflict read the numeric fields of the error, so those are the
    // two kinds for which the code that builds the error has to fill them in.
    switch (error.kind) {
        case BotCommandApplyErrorKind::Unavailable:
            return "bot command world is unavailable";
        case BotCommandApplyErrorKind::NoAdmittedShip:
            return "bot command targets no admitted ship";
        case BotCommandApplyErrorKind::RemoteOwned:
            return "bot command targets a remote-owned ship";
        case BotCommandApplyErrorKind::SequenceExhausted:
            return "bot command sequence is exhausted";
        case BotCommandApplyErrorKind::OutOfOrder:
            return "bot command frame " + std::to_string(error.received) +
                   " is out of order; expected " + std::to_string(error.expected);
        case BotCommandApplyErrorKind::TargetConflict:
            return "bot primary target " + std::to_string(error.primary) +
                   " conflicts with auxiliary target " + std::to_string(error.auxiliary);
    }
    return "bot command world is unavailable";
}

// Steps the counter without ever returning 0, because holding_classes reads 0 as "no counter in
// this frame". So 0 gives 1, 7 gives 8, and both the largest int32 and any negative value restart
// at 1. Testing the maximum first also keeps the addition from overflowing.
std::int32_t next_control_counter(std::int32_t counter) {
    if (counter >= std::numeric_limits<std::int32_t>::max() || counter < 0) return 1;
    return counter + 1;
}

namespace {

// Which latch classes hold in a frame.
std::uint16_t holding_classes(const PlayerControlFrame& frame) {
    // A class holds when its field differs from the neutral value. A neutral field therefore
    // cannot cancel something latched earlier in the same step: a later frame with forward at
    // Neutral leaves a latched Positive in place.
    std::uint16_t mask = 0;
    const auto set = [&mask](bool condition, LatchClass latch_class) {
        // The bitwise or promotes its operands to int, hence the cast back to 16 bits.
        if (condition) mask = static_cast<std::uint16_t>(mask | latch_bit(latch_class));
    };
    set(frame.designation.tag != TacticalDesignationRequest::Tag::None, LatchClass::Designation);
    set(frame.weapons.cannon_pitch.permille != 0, LatchClass::CannonPitch);
    set(frame.weapons.primary_fire, LatchClass::PrimaryFire);
    set(frame.weapons.guided_ordnance, LatchClass::FireRocket);
    set(frame.weapons.countermeasure, LatchClass::FireCountermeasure);
    set(frame.deployable.has_value(), LatchClass::Deployable);
    set(frame.control_counter != 0, LatchClass::ControlCounter);
    set(frame.deploy_power_node, LatchClass::DeployPowerNode);
    set(frame.capture_hangar, LatchClass::CaptureHangar);
    set(frame.flight.vertical_thrust, LatchClass::VerticalThrust);
    set(frame.flight.boost, LatchClass::Boost);
    set(frame.flight.forward != ControlAxis::Neutral, LatchClass::Forward);
    set(frame.flight.strafe != ControlAxis::Neutral, LatchClass::Strafe);
    set(frame.flight.yaw != ControlAxis::Neutral, LatchClass::Yaw);
    return mask;
}

// Latches the frame's holding classes, then composes the applied control field by field: the
// frame's value where its class holds in the frame, else the latched value where latched, else
// the frame's value. The cannon pitch belongs to its own class and goes with the primary fire.
PlayerControlFrame latch_and_compose(PlayerControlLatch& latch, const PlayerControlFrame& frame) {
    // Example within one step: frame 1 has primary fire on and pitch 300, frame 2 has fire off and
    // pitch 0. Frame 2 sets no bits for either class, so the latch still holds frame 1's values
    // and the applied control fires at pitch 300.
    const std::uint16_t holding = holding_classes(frame);
    const auto in_frame = [holding](LatchClass c) { return (holding & latch_bit(c)) != 0; };
    PlayerControlFrame& kept = latch.values;

    if (in_frame(LatchClass::Designation)) kept.designation = frame.designation;
    // A frame that fires also overwrites the latched pitch, even with 0, so the shot uses the
    // pitch sent with it. If an earlier frame latched 500 and this one fires at 0, the result is
    // 0.
    if (in_frame(LatchClass::CannonPitch) || in_frame(LatchClass::PrimaryFire))
        kept.weapons.cannon_pitch = frame.weapons.cannon_pitch;
    // The weapon is stored together with the trigger, so a later frame that selects another weapon
    // without firing does not change the weapon of the latched shot.
    if (in_frame(LatchClass::PrimaryFire)) {
        kept.weapons.primary_fire = true;
        kept.weapons.primary_weapon = frame.weapons.primary_weapon;
    }
    // Warhead and target are captured with the launch for the same reason: a later frame in the
    // step may name another target or none, and the latched rocket must keep its own.
    if (in_frame(LatchClass::FireRocket)) {
        kept.weapons.guided_ordnance = true;
        kept.weapons.rocket_warhead = frame.weapons.rocket_warhead;
        kept.target_player = frame.target_player;
    }
    if (in_frame(LatchClass::FireCountermeasure)) kept.weapons.countermeasure = true;
    if (in_frame(LatchClass::Deployable)) kept.deployable = frame.deployable;
    if (in_frame(LatchClass::ControlCounter)) kept.control_counter = frame.control_counter;
    if (in_frame(LatchClass::DeployPowerNode)) kept.deploy_power_node = true;
    if (in_frame(LatchClass::CaptureHangar)) kept.capture_hangar = true;
    if (in_frame(LatchClass::VerticalThrust)) kept.flight.vertical_thrust = true;
    if (in_frame(LatchClass::Boost)) kept.flight.boost = true;
    if (in_frame(LatchClass::Forward)) kept.flight.forward = frame.flight.forward;
    if (in_frame(LatchClass::Strafe)) kept.flight.strafe = frame.flight.strafe;
    if (in_frame(LatchClass::Yaw)) kept.flight.yaw = frame.flight.yaw;
    // Bits only accumulate here. They are dropped when the whole latch is reset, at the end of a
    // step, on a new input stream, on release or when bot slots are neutralized.
    latch.mask = static_cast<std::uint16_t>(latch.mask | holding);

    // After latching, a class that holds in the frame has the frame's value in the latch, so
    // "frame where holding, else latch where latched" reads the latch for every latched class.
    const auto pick = [&latch](std::initializer_list<LatchClass> classes) {
        // One latched class from the list is enough. Only the cannon pitch passes two, since
        // either its own class or primary fire may have supplied the value.
        for (const LatchClass c : classes) {
            if (latch.holds(c)) return true;
        }
        return false;
    };
    // Starting from the newest frame gives every field without a latched class its latest value,
    // for example the target player when no rocket is latched.
    PlayerControlFrame applied = frame;
    if (pick({LatchClass::Designation})) applied.designation = kept.designation;
    if (pick({LatchClass::CannonPitch, LatchClass::PrimaryFire}))
        applied.weapons.cannon_pitch = kept.weapons.cannon_pitch;
    if (pick({LatchClass::PrimaryFire})) {
        applied.weapons.primary_fire = true;
        applied.weapons.primary_weapon = kept.weapons.primary_weapon;
    }
    if (pick({LatchClass::FireRocket})) {
        applied.weapons.guided_ordnance = true;
        applied.weapons.rocket_warhead = kept.weapons.rocket_warhead;
        applied.target_player = kept.target_player;
    }
    if (pick({LatchClass::FireCountermeasure})) applied.weapons.countermeasure = true;
    if (pick({LatchClass::Deployable})) applied.deployable = kept.deployable;
    if (pick({LatchClass::ControlCounter})) applied.control_counter = kept.control_counter;
    if (pick({LatchClass::DeployPowerNode})) applied.deploy_power_node = true;
    if (pick({LatchClass::CaptureHangar})) applied.capture_hangar = true;
    if (pick({LatchClass::VerticalThrust})) applied.flight.vertical_thrust = true;
    if (pick({LatchClass::Boost})) applied.flight.boost = true;
    if (pick({LatchClass::Forward})) applied.flight.forward = kept.flight.forward;
    if (pick({LatchClass::Strafe})) applied.flight.strafe = kept.flight.strafe;
    if (pick({LatchClass::Yaw})) applied.flight.yaw = kept.flight.yaw;
    return applied;
}

// A new slot belongs to the bot and asks for a refresh from the start, until a remote input is
// accepted for it.
PlayerControlSlot fresh_slot(Team team) {
    PlayerControlSlot slot;
    slot.team = team;
    slot.refresh = true;
    slot.authority = PlayerControlAuthority::Bot;
    return slot;
}

ControlAxis axis_of(int value) {
    return drav_gameplay::control_axis_from_sign(value);
}

}  // namespace

// Fills the slots from index 0, team A first and team B after it. With 5 players per team, slots 0
// to 4 are team A, 5 to 9 are team B, and the rest stay empty, which the other methods read as
// outside the roster.
AuthoritativePlayerControlWorld AuthoritativePlayerControlWorld::start(
    std::uint8_t players_per_team) {
    AuthoritativePlayerControlWorld world;
    world.players_per_team_ = players_per_team;
    const std::size_t roster = world.roster_size();
    for (std::size_t i = 0; i < roster; ++i)
        world.slots_[i] = fresh_slot(i < players_per_team ? Team::A : Team::B);
    return world;
}

// Widened to size_t before doubling, and capped at the slot count so that the loop in start stays
// inside the array.
std::size_t AuthoritativePlayerControlWorld::roster_size() const {
    return std::min<std::size_t>(std::size_t{2} * players_per_team_, kPlayerControlSlots);
}

// The caller must pass an id below the slot count. An id in range may still yield an empty
// optional, which means no ship was admitted there.
const std::optional<PlayerControlSlot>& AuthoritativePlayerControlWorld::slot(
    PlayerId player) const {
    assert(player.value < kPlayerControlSlots && "a player id is below 24");
    return slots_[player.value];
}

std::optional<PlayerControlSlot>& AuthoritativePlayerControlWorld::slot_mut(PlayerId player) {
    assert(player.value < kPlayerControlSlots && "a player id is below 24");
    return slots_[player.value];
}

// Takes either a release or an input frame. Every error returns before the slot is written, so a
// rejected submission leaves the control, the latch and the ownership as they were.
std::expected<PlayerControlState, RuntimePlayerControlError> AuthoritativePlayerControlWorld::apply(
    const PlayerControlSubmission& submission) {
    if (const auto* release = std::get_if<PlayerControlRelease>(&submission)) {
        std::optional<PlayerControlSlot>& entry = slot_mut(release->player);
        if (!entry) return std::unexpected(RuntimePlayerControlError::OutsideRoster);
        PlayerControlSlot& s = *entry;
        // Releasing a slot that the bot already owns changes nothing, so a repeated release is
        // harmless and does not step the counter again.
        if (s.authority != PlayerControlAuthority::Remote)
            return PlayerControlState{PlayerControlDisposition::Unchanged, s};
        // Read before the stored control is wiped below. The counter is the one control value that
        // survives a release, moved one step on: a stored 41 becomes 42 in both the stored and the
        // applied control, while everything else returns to neutral.
        const std::int32_t counter = next_control_counter(s.stored.control_counter);
        s.latch = {};
        s.applied = {};
        s.stored = {};
        s.applied.control_counter = counter;
        s.stored.control_counter = counter;
        // Stream, tick and bot sequence go back to zero, so the next bot command for this slot
        // must carry sequence 1. Team and binding are left alone.
        s.input_stream = 0;
        s.last_accepted_tick = 0;
        s.bot_command_sequence = 0;
        s.refresh = true;
        s.authority = PlayerControlAuthority::Bot;
        return PlayerControlState{PlayerControlDisposition::Released, s};
    }

    const auto& input = std::get<PlayerControlInput>(submission);
    std::optional<PlayerControlSlot>& entry = slot_mut(input.player);
    if (!entry) return std::unexpected(RuntimePlayerControlError::OutsideRoster);
    PlayerControlSlot& s = *entry;
    // Ticks are compared only within one stream. A new stream may therefore begin at a lower tick
    // than the last one accepted.
    if (input.input_stream == s.input_stream) {
        if (input.input_tick < s.last_accepted_tick)
            return std::unexpected(RuntimePlayerControlError::StaleTick);
        // A fresh slot's stream 0 and tick 0 compare a first frame with the neutral control.
        if (input.input_tick == s.last_accepted_tick) {
            // Compared with the raw stored frame and not with the applied one, which may contain
            // values latched from earlier frames and would make an honest resend look different. A
            // replay returns before the ownership is written, so it does not take over a slot.
            if (input.control == s.stored)
                return PlayerControlState{PlayerControlDisposition::Replay, s};
            return std::unexpected(RuntimePlayerControlError::ConflictingReplay);
        }
    } else {
        // Presses latched from the previous stream must not be merged into the first frame of the
        // new one.
        s.latch = {};
    }
    s.authority = PlayerControlAuthority::Remote;
    s.input_stream = input.input_stream;
    s.last_accepted_tick = input.input_tick;
    // Bot numbering restarts whenever a remote input is accepted.
    s.bot_command_sequence = 0;
    s.stored = input.control;
    // The stored control keeps the frame as sent, for replay checks and for the state after the
    // step, while the applied control also carries what was latched since the last step.
    s.applied = latch_and_compose(s.latch, input.control);
    return PlayerControlState{PlayerControlDisposition::Accepted, s};
}

// Turns one bot command into a control frame. All checks come before the first write, so after an
// error the slot is unchanged and the same sequence number is still the expected one.
std::expected<void, BotCommandApplyError>
AuthoritativePlayerControlWorld::apply_bot_command_with_deployable(
    PlayerId player, const drav_simulation_ai::BotCommand& command,
    const std::optional<DeployableActionRequest>& deployable) {
    using drav_simulation_ai::BotTriggerKind;
    using drav_simulation_ai::MissionCommandKind;
    using drav_simulation_ai::TranslationCommand;

    std::optional<PlayerControlSlot>& entry = slot_mut(player);
    if (!entry)
        return std::unexpected(BotCommandApplyError::of(BotCommandApplyErrorKind::NoAdmittedShip));
    PlayerControlSlot& s = *entry;
    if (s.authority == PlayerControlAuthority::Remote)
        return std::unexpected(BotCommandApplyError::of(BotCommandApplyErrorKind::RemoteOwned));
    // Checked before adding 1, which would otherwise wrap round to 0.
    if (s.bot_command_sequence == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(
            BotCommandApplyError::of(BotCommandApplyErrorKind::SequenceExhausted));
    // Commands must arrive without gaps or repeats. After sequence 4 only 5 is accepted; 4 or 6 is
    // refused, and the error reports the received and the expected number.
    const std::uint64_t expected = s.bot_command_sequence + 1;
    if (command.sequence != expected) {
        BotCommandApplyError error = BotCommandApplyError::of(BotCommandApplyErrorKind::OutOfOrder);
        error.received = command.sequence;
        error.expected = expected;
        return std::unexpected(error);
    }
    const bool rocket = command.auxiliary.is_rocket();
    // A target id at or above the slot count is treated like no target and does not cause an
    // error.
    const bool primary_target =
        command.target_present && command.target_player < kPlayerControlSlots;
    const std::uint8_t auxiliary_target = command.auxiliary.rocket_target();
    // The frame has a single target field, so a rocket cannot aim at one player while the primary
    // target is another. Primary 3 with rocket target 7 is refused; 3 with 3 passes, and so does a
    // rocket target out of range.
    if (rocket && primary_target && auxiliary_target < kPlayerControlSlots &&
        auxiliary_target != command.target_player) {
        BotCommandApplyError error =
            BotCommandApplyError::of(BotCommandApplyErrorKind::TargetConflict);
        error.primary = command.target_player;
        error.auxiliary = auxiliary_target;
        return std::unexpected(error);
    }

    // Starts from the previous stored frame so that values the command does not mention carry
    // over: the control counter, the last primary weapon while the trigger is not held, and the
    // last warhead when no rocket is fired.
    PlayerControlFrame frame = s.stored;
    frame.designation = {};
    float pitch = command.cannon ? command.cannon->pitch_setting : 0.0f;
    // Clamped with NaN passing through, which the saturating conversion turns into 0.
    pitch = pitch < -1.0f ? -1.0f : (pitch > 1.0f ? 1.0f : pitch);
    // The setting becomes thousandths, so 0.5 gives 500. After the clamp the result lies between
    // -1000 and 1000 and fits in 16 bits.
    frame.weapons.cannon_pitch.permille =
        static_cast<std::int16_t>(drav_core::numeric::f32_to_i32_saturating(pitch * 1000.0f));
    frame.weapons.primary_fire = command.trigger.kind == BotTriggerKind::Hold;
    if (command.trigger.kind == BotTriggerKind::Hold)
        frame.weapons.primary_weapon = command.trigger.mode;
    // A cancel is passed on as a changed counter, for example 7 to 8, with primary fire already
    // off from the line above. Other trigger kinds leave the counter as it was.
    if (command.trigger.kind == BotTriggerKind::Cancel)
        frame.control_counter = next_control_counter(frame.control_counter);
    frame.weapons.guided_ordnance = rocket;
    frame.weapons.countermeasure = command.auxiliary.is_countermeasure();
    if (rocket) frame.weapons.rocket_warhead = command.auxiliary.payload();
    frame.deployable = deployable;
    frame.deploy_power_node = command.mission.kind == MissionCommandKind::DeployPowerNode;
    frame.capture_hangar = command.mission.kind == MissionCommandKind::CaptureHangar;
    // The primary target wins, a rocket's own target is used only when there is none, and
    // otherwise the target left over from the previous frame is cleared.
    if (primary_target)
        frame.target_player = PlayerId{command.target_player};
    else if (rocket && auxiliary_target < kPlayerControlSlots)
        frame.target_player = PlayerId{auxiliary_target};
    else
        frame.target_player.reset();
    frame.flight.vertical_thrust = false;
    const TranslationCommand translation = command.translation;
    // Boosting also sets the forward axis below, so BoostForward yields both boost and Positive
    // forward. Each translation command moves along one axis at most, leaving the other Neutral.
    frame.flight.boost = translation == TranslationCommand::BoostForward;
    frame.flight.forward =
        (translation == TranslationCommand::Forward ||
         translation == TranslationCommand::BoostForward)
            ? ControlAxis::Positive
            : (translation == TranslationCommand::Reverse ? ControlAxis::Negative
                                                          : ControlAxis::Neutral);
    frame.flight.strafe =
        translation == TranslationCommand::StrafeLeft
            ? ControlAxis::Negative
            : (translation == TranslationCommand::StrafeRight ? ControlAxis::Positive
                                                              : ControlAxis::Neutral);
    // Subtracting 1 makes the enumerator with value 1 the neutral yaw, with 0 mapping to -1 and 2
    // to 1.
    frame.flight.yaw = axis_of(static_cast<int>(command.yaw) - 1);

    // Bot frames skip the latch, so the newest command replaces the earlier one completely, even
    // within one step.
    s.stored = frame;
    s.applied = frame;
    s.bot_command_sequence = command.sequence;
    return {};
}

// To be called after a step has used the applied controls. It drops the latched presses and falls
// back to the last raw frame, so a tap that began and ended within the step acts once, while a
// button still held in the stored frame stays on. Bot slots are skipped and keep their control
// until the next command.
void AuthoritativePlayerControlWorld::complete_fixed_step() {
    for (std::optional<PlayerControlSlot>& entry : slots_) {
        if (!entry || entry->authority != PlayerControlAuthority::Remote) continue;
        entry->latch = {};
        entry->applied = entry->stored;
    }
}

void AuthoritativePlayerControlWorld::advance_tick() {
    // The tick stops at its maximum and does not wrap to 0, so it never runs backwards.
    if (tick_ != std::numeric_limits<std::uint64_t>::max()) ++tick_;
}

// Clears the controls of bot-owned slots and leaves remote ones untouched. The sequence returns to
// 0 as well, so the next command for each of these slots must carry 1.
void AuthoritativePlayerControlWorld::neutralize_bot_slots() {
    for (std::optional<PlayerControlSlot>& entry : slots_) {
        if (!entry || entry->authority != PlayerControlAuthority::Bot) continue;
        entry->latch = {};
        entry->applied = {};
        entry->stored = {};
        entry->bot_command_sequence = 0;
    }
}

// The slot must have been admitted by start. Binding again simply replaces the earlier handle, and
// ownership and controls are not affected.
void AuthoritativePlayerControlWorld::bind(PlayerId player,
                                           drav_simulation::power_grid::ActorHandle handle) {
    std::optional<PlayerControlSlot>& entry = slot_mut(player);
    assert(entry && "a bound player has an occupied slot");
    entry->bound = true;
    entry->fleet_handle = handle;
}

// Resets the handle along with the flag, so no slot keeps a handle from an earlier binding.
void AuthoritativePlayerControlWorld::clear_bindings() {
    for (std::optional<PlayerControlSlot>& entry : slots_) {
        if (!entry) continue;
        entry->bound = false;
        entry->fleet_handle = {};
    }
}

// Marks every admitted slot, whichever side owns it; empty slots are passed over.
void AuthoritativePlayerControlWorld::request_refresh() {
    for (std::optional<PlayerControlSlot>& entry : slots_) {
        if (entry) entry->refresh = true;
    }
}

}  // namespace drav_runtime
