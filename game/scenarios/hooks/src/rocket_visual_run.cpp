// The rocket visual run's state machine (waiting for the ship, staged, the flare case, failed):
// its staging, its two diagnostics, the flare threat, the client half's requests, its operations
// over the hosted runtime and its hook in the authority's frame. Every move goes through
// set_state, which writes the state line.

#include "drav_scenario_hooks/rocket_visual_run.h"

#include "drav_core/bits.h"
#include "drav_core/float_text.h"
#include "drav_runtime/guided_weapon_retirement.h"
#include "drav_runtime/runtime.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/debug_text.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace drav_scenario_hooks::rocket_visual {

namespace {

using drav_gameplay::PlayerId;
using Flags = RocketFlareAuthorityFlags;
using State = RocketVisualState;
using drav_server::rendered::RenderedServerAuthorityError;
using Kind = RenderedServerAuthorityError::Kind;

// Drives a scripted rocket fight inside a hosted match: it holds the bots, sets the ships in a
// fixed formation around one player's ship, and copies runtime state into diagnostic records. The
// authority hook calls advance on match-phase frames, which stages once and then refreshes the
// records. Service staging and the flare threat arrive as separate requests and are refused until
// the staged record exists. The run itself sees the runtime through the RocketVisualServices
// interface, so its steps do not depend on the concrete runtime. Failed is final: no path here
// leaves it.
constexpr std::string_view kRun = "rocket-visual";
namespace dt = drav_game_product::acceptance;
namespace pg = drav_simulation::power_grid;

// Flags that survive from one flare refresh to the next. The rest are rebuilt from zero each time,
// so a flare that is gone loses kFlareLive but keeps kFlareConsumed.
constexpr std::uint8_t kStickyBits = Flags::kFlareConsumed | Flags::kFlareDeployed;

// Adds along the world axes; no heading is applied, so "ahead" and "behind" in the staging mean
// plus or minus z whatever way a ship faces.
std::array<float, 3> offset(const std::array<float, 3>& at, float x, float y, float z) {
    return {at[0] + x, at[1] + y, at[2] + z};
}

std::array<float, 3> array_of(const drav_simulation::Float3& v) {
    return {v.x, v.y, v.z};
}

// Gives the unqualified debug_text calls below an overload for arrays. Argument-dependent lookup
// on a std::array searches std, not dt, so those calls would not find the library's version by
// themselves.
std::string debug_text(const std::array<float, 3>& v) {
    return dt::debug_text(v);
}

// An absent rejection prints as None and a present one as Some(...), so the two stay distinct in
// the diagnostic text.
std::string debug_text(const std::optional<drav_runtime::GuidedWeaponRejection>& rejection) {
    return rejection ? "Some(" + drav_runtime::debug_string(*rejection) + ")" : "None";
}

// Carries one error kind and no detail. A caller that knows the reason has to log it before
// returning this.
std::unexpected<RenderedServerAuthorityError> refused() {
    return std::unexpected(RenderedServerAuthorityError::of(Kind::RocketVisual));
}

// A refused or unprintable line changes nothing of the request's answer.
void report(drav_host_api::LogSink& log, std::string_view line) {
    // The cast to unsigned char matters where char is signed: a UTF-8 byte such as 0xC3 would
    // otherwise be negative, compare below 0x20 and be taken for a control character.
    const bool printable = !line.empty() && std::none_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
    if (!printable) return;
    (void)drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelError, "rocket-smoke", line);
}

// The physical error's own debug form: the authority error's without its variant around it.
std::string physical_debug_text(const drav_runtime::PhysicalShipWorldUpdateError& error) {
    // Gets the text by wrapping the error and stripping the wrapper again.
    // "PhysicalUpdate(MissingPlayer)" has 29 characters; dropping the 15 of the opening and the
    // closing bracket leaves the 13 of "MissingPlayer".
    const std::string wrapped = debug_string(RenderedServerAuthorityError::physical_update(error));
    constexpr std::string_view kOpen = "PhysicalUpdate(";
    if (wrapped.starts_with(kOpen) && wrapped.ends_with(')'))
        return wrapped.substr(kOpen.size(), wrapped.size() - kOpen.size() - 1);
    // Text that lacks the expected wrapper is returned whole, so a change of format costs neatness
    // but loses no information.
    return wrapped;
}

// Accepts 1 to 131072 bytes without ASCII control characters, which also rules out line breaks.
// Unlike report, which drops a bad line silently, the caller treats false as a failed request.
bool sendable(std::string_view line) {
    if (line.empty() || line.size() > 131072) return false;
    return std::none_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

}  // namespace

drav_host_api::PhysicsOrientation placement::heading_180() {
    // Pins the exact bit pattern of the tiny component, so a change to the literal or its rounding
    // breaks the build instead of slightly turning the staged ships. The value is what
    // single-precision cosine gives for a quarter turn, the half angle of a 180 degree rotation.
    static_assert(drav_core::bit_cast<std::uint32_t>(-4.371139e-8f) == 0xb33bbd2eu);
    // The result is dereferenced without a check, so these constants must stay ones that try_new
    // accepts.
    return *drav_host_api::PhysicsOrientation::try_new(-4.371139e-8f, 0.0f, 1.0f, 0.0f);
}

drav_host_api::PhysicsOrientation placement::identity() {
    return drav_host_api::PhysicsOrientation::identity();
}

// Prints the raw number of the bit set, not the names of the flags.
std::string debug_text(RocketFlareAuthorityFlags value) {
    return dt::debug_tuple("RocketFlareAuthorityFlags", dt::debug_text(value.bits));
}

// Labels are written by hand and the order of the calls is the order in the text, so a renamed or
// added member needs a matching edit here.
std::string debug_text(const RocketVisualAuthorityDiagnostic& v) {
    return dt::DebugText("RocketVisualAuthorityDiagnostic")
        .field("fixed_tick", dt::debug_text(v.fixed_tick))
        .field("strategic_tick", dt::debug_text(v.strategic_tick))
        .field("input_tick", dt::debug_text(v.input_tick))
        .field("guided_input", dt::debug_text(v.guided_input))
        .field("guided_trigger_held", dt::debug_text(v.guided_trigger_held))
        .field("guided_pending", dt::debug_text(v.guided_pending))
        .field("guided_rejection", debug_text(v.guided_rejection))
        .field("last_guided_input_tick", dt::debug_text(v.last_guided_input_tick))
        .field("last_guided_trigger_fixed_tick", dt::debug_text(v.last_guided_trigger_fixed_tick))
        .field("last_guided_pending_fixed_tick", dt::debug_text(v.last_guided_pending_fixed_tick))
        .field("available_energy_milli", dt::debug_text(v.available_energy_milli))
        .field("reserved_energy_milli", dt::debug_text(v.reserved_energy_milli))
        .field("ordnance_cells_milli", dt::debug_text(v.ordnance_cells_milli))
        .field("guided_launch_cadence_ticks_remaining",
               dt::debug_text(v.guided_launch_cadence_ticks_remaining))
        .field("last_guided_launch_sequence", dt::debug_text(v.last_guided_launch_sequence))
        .finish();
}

// The unqualified debug_text calls resolve to the overloads in this namespace, for the flags and
// the position arrays; the scalar and optional id fields go to dt.
std::string debug_text(const RocketFlareAuthorityDiagnostic& v) {
    return dt::DebugText("RocketFlareAuthorityDiagnostic")
        .field("flags", debug_text(v.flags))
        .field("incoming_projectile_id", dt::debug_text(v.incoming_projectile_id))
        .field("incoming_diversion_sequence", dt::debug_text(v.incoming_diversion_sequence))
        .field("incoming_position", debug_text(v.incoming_position))
        .field("flare_id", dt::debug_text(v.flare_id))
        .field("flare_sequence", dt::debug_text(v.flare_sequence))
        .field("flare_age_seconds", dt::debug_text(v.flare_age_seconds))
        .field("flare_position", debug_text(v.flare_position))
        .field("detonation_position", debug_text(v.detonation_position))
        .field("source_shield", dt::debug_text(v.source_shield))
        .field("source_armor", dt::debug_text(v.source_armor))
        .field("rise_seconds", dt::debug_text(v.rise_seconds))
        .field("hold_height", dt::debug_text(v.hold_height))
        .field("minimum_clearance", dt::debug_text(v.minimum_clearance))
        .finish();
}

// Returns views of string literals, so the result stays valid without an owner. These names go
// into the state line, so changing one changes the log output.
std::string_view state_name(RocketVisualState state) noexcept {
    switch (state) {
        case State::WaitingForShip:
            return "waiting-for-ship";
        case State::Staged:
            return "staged";
        case State::FlareCase:
            return "flare-case";
        case State::Failed:
            return "failed";
    }
    // Reached when the value is none of the enumerators. With no default label in the switch, a
    // compiler can still warn about a state that has no case.
    return "unknown";
}

// The state changes before the line is written. A false result therefore means that the log did
// not take the line, not that the move was undone.
bool RocketVisualRun::set_state(drav_host_api::LogSink& log, RocketVisualState next) {
    const State previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(log, kRun, state_name(previous), state_name(next));
}

// Returns false in each case so that a caller can write "return fail(log)" and both record the
// failure and report it.
bool RocketVisualRun::fail(drav_host_api::LogSink& log) {
    // The run fails whether or not the log takes the state line.
    (void)set_state(log, State::Failed);
    return false;
}

// One step per call. True means carry on, which includes still waiting for the ship; false means
// that the run has failed, and later calls repeat false without touching the services.
bool RocketVisualRun::advance(RocketVisualServices& services, drav_host_api::LogSink& log) {
    switch (state_) {
        case State::Failed:
            return false;
        case State::WaitingForShip:
            if (!stage(services)) return fail(log);
            // stage also returns true when the ship is not there yet. An empty staged_ is what
            // tells "try again next frame" from "done".
            if (!staged_) return true;
            // Staged before the first refresh, which reads the staged record.
            if (!set_state(log, State::Staged)) return fail(log);
            if (!refresh_diagnostic(services)) return fail(log);
            return true;
        case State::Staged:
        case State::FlareCase:
            if (!refresh_diagnostic(services)) return fail(log);
            return true;
    }
    // Catches a state value outside the enumerators and turns it into a recorded failure.
    return fail(log);
}

// Stops the bots' own control and then submits one neutral input per slot, so that a held ship
// does not go on with its last command. Empty slots are skipped; a refused input ends the loop
// with false, leaving the earlier slots held.
bool RocketVisualRun::suspend_bots(RocketVisualServices& services, std::uint8_t slots) {
    services.suspend_bots();
    for (std::uint32_t j = 0; j < slots; ++j) {
        // Guards the index into suspended_ below. A match with more slots than that fails once the
        // loop gets there.
        if (j >= kRocketEvidenceSlots) return false;
        const PlayerId player{static_cast<std::uint8_t>(j)};
        const auto slot = services.slot(player);
        if (!slot) continue;
        // A slot a player drives keeps its player; one this run held before is held again.
        if (slot->authority == drav_runtime::PlayerControlAuthority::Remote && !suspended_[j])
            continue;
        // Apart from its stream, tick and player, the input keeps its default values. Starting at
        // stream 1 and tick 1 leaves higher ticks free for stage_flare_threat, which continues on
        // the slot's stream.
        drav_runtime::PlayerControlInput hold;
        hold.input_stream = 1;
        hold.input_tick = 1;
        hold.player = player;
        if (!services.submit(hold)) return false;
        // Set after the input is accepted, so a slot counts as held by this run once that is true.
        suspended_[j] = true;
    }
    return true;
}

// Sorts the living ships into sides, picks the roles, holds the bots and moves the ships into
// formation. The result is false for a match that cannot be staged, and advance then fails the run
// for good. Ships may already have moved by then, but staged_ is still empty.
bool RocketVisualRun::stage(RocketVisualServices& services) {
    using namespace placement;
    // These two early exits mean "not ready": they return true and leave staged_ empty. From the
    // control world check onwards, something missing is a failure instead.
    if (!services.has_ship_world()) return true;
    const auto own = services.snapshot(acceptance_ship_);
    if (!own || !own->active) return true;
    if (!services.has_control_world()) return false;
    const auto own_slot = services.slot(acceptance_ship_);
    if (!own_slot) return false;
    const auto per_team = services.players_per_team();
    if (!per_team) return false;
    // Both teams together: 5 players per team give 10 slots, numbered 0 to 9.
    const auto n = static_cast<std::uint8_t>(2u * *per_team);

    std::vector<PlayerId> hostiles;
    std::vector<PlayerId> friends;
    for (std::uint32_t j = 0; j < n; ++j) {
        const PlayerId player{static_cast<std::uint8_t>(j)};
        const auto slot = services.slot(player);
        if (!slot || !services.has_ship_world()) return false;
        const auto ship = services.snapshot(player);
        if (!ship) return false;
        // Written as a negated comparison so that a NaN armour value is left out as well as zero
        // and below. Ships skipped here keep their place and take no part in the formation.
        if (!(ship->armor > 0.0f) || !ship->active || player == acceptance_ship_) continue;
        (slot->team != own_slot->team ? hostiles : friends).push_back(player);
    }
    const auto by_id = [](PlayerId a, PlayerId b) { return a.value < b.value; };
    std::sort(hostiles.begin(), hostiles.end(), by_id);
    std::sort(friends.begin(), friends.end(), by_id);
    // Two hostiles are the minimum because the launcher and the rear ship must be different
    // players. One friend is needed for the ally role.
    if (hostiles.size() < 2 || friends.empty()) return false;
    // Roles follow the sorted ids, so the same set of ships gives the same cast each run: the
    // highest hostile id launches, the lowest goes to the rear, and the lowest friend id is the
    // ally.
    const PlayerId launcher = hostiles.back();
    const PlayerId rear = hostiles.front();
    const PlayerId ally = friends.front();

    if (!suspend_bots(services, n)) return false;

    // The position is read afresh after the bots are held, not taken from the earlier snapshot.
    // The raised point becomes the anchor, and since the later offsets use y = 0, the whole
    // formation shares its height.
    const auto lifted = services.snapshot(acceptance_ship_);
    if (!lifted) return false;
    const auto& p = lifted->transform.position;
    const std::array<float, 3> anchor{p.x(), p.y() + kAnchorRise, p.z()};
    if (!services.relocate(acceptance_ship_, anchor, identity(), 0.0f)) return false;
    // The ship must not regain shield or armour while the run measures its vitality.
    services.suppress_recharge(acceptance_ship_);

    if (hostiles.size() > 0xffffffffu) return false;
    // Centres the x spread on whole steps. With five hostiles half is 2, and the three that are
    // neither launcher nor rear get m = 0, 1, 2 and so x = -2, -1 and 0 steps, each one
    // kSpreadDepth further along z.
    const auto half = static_cast<std::int64_t>(hostiles.size() / 2);
    std::vector<RocketTargetEvidence> evidence;
    std::uint8_t m = 0;
    for (const PlayerId hostile : hostiles) {
        std::array<float, 3> at;
        if (hostile == launcher) {
            at = offset(anchor, 0.0f, 0.0f, kThreatAhead);
        } else if (hostile == rear) {
            at = offset(anchor, 0.0f, 0.0f, kRearBehind);
        } else {
            const float x = static_cast<float>(static_cast<std::int64_t>(m) - half) * kSpreadStep;
            const float z = kSpreadAhead + kSpreadDepth * static_cast<float>(m);
            at = offset(anchor, x, 0.0f, z);
            // Holds at 255 instead of wrapping to 0, which would put a ship back on the first
            // place of the spread.
            if (m < 255) ++m;
        }
        if (!services.relocate(hostile, at, heading_180(), 180.0f)) return false;
        // The rear hostile is moved like the others but left out of the evidence, so there is one
        // entry fewer than there are hostiles.
        if (hostile == rear) continue;
        // Works from the placed coordinates, not the constants, so the rounding of the additions
        // is included. The fused steps add squares without rounding each product first: dx = 3 and
        // dz = 4 give 9, then 9, then 25. The value stays squared; no root is taken.
        const float dx = at[0] - anchor[0];
        const float dz = at[2] - anchor[2];
        const float dy = 0.0f;
        const float d2 = std::fma(dz, dz, std::fma(dy, dy, dx * dx));
        evidence.push_back({d2, hostile});
    }
    // Puts the entries in order of player id, not distance. A reader looking for the nearest
    // target has to compare the stored values.
    std::sort(evidence.begin(), evidence.end(),
              [](const RocketTargetEvidence& a, const RocketTargetEvidence& b) {
                  return a.player.value < b.player.value;
              });

    // The first friend, which is also the recorded ally, stands at exactly kFriendSide; the next
    // ones follow at kFriendSpacing along x.
    for (std::size_t k = 0; k < friends.size(); ++k) {
        const auto at =
            offset(anchor, kFriendSide + kFriendSpacing * static_cast<float>(k), 0.0f, kFriendBack);
        if (!services.relocate(friends[k], at, identity(), 0.0f)) return false;
    }
    // Protects the two steps below: the copy into the fixed evidence array and the narrowing of
    // the hostile count to eight bits.
    if (hostiles.size() > 255 || evidence.size() > kRocketEvidenceSlots) return false;

    RocketVisualStaged record;
    for (std::size_t i = 0; i < evidence.size(); ++i)
        record.target_evidence[i] = evidence[i];
    record.anchor = anchor;
    record.acceptance_ship = acceptance_ship_;
    record.threat_launcher = launcher;
    record.rear_hostile = rear;
    record.first_ally = ally;
    record.hostile_count = static_cast<std::uint8_t>(hostiles.size());
    // Assigned last, so a staged record exists only when the ships are all in place. The other
    // methods rely on its presence for that.
    staged_ = record;
    return true;
}

// Copies the acceptance ship's control, weapon and fleet state into the staged record. The lookups
// come before the first write, so a missing one returns false with the record untouched. advance
// treats false as the end of the run, while the request functions just refuse.
bool RocketVisualRun::refresh_diagnostic(RocketVisualServices& services) {
    if (state_ == State::Failed || !staged_ || !services.has_control_world()) return false;
    const auto slot = services.slot(acceptance_ship_);
    if (!slot || !services.has_guided_pool()) return false;
    const auto guided = services.guided_player(acceptance_ship_);
    if (!guided) return false;
    const auto strategic = services.strategic_tick();
    if (!strategic) return false;
    // The acceptance ship must be driven by a player's input. If control has passed to something
    // else, the readings would not describe that player's presses.
    if (slot->authority != drav_runtime::PlayerControlAuthority::Remote) return false;
    const auto fleet = services.fleet_ship(slot->fleet_handle);
    if (!fleet) return false;

    RocketVisualAuthorityDiagnostic& d = staged_->authority_diagnostic;
    d.fixed_tick = services.fixed_tick();
    d.strategic_tick = *strategic;
    d.input_tick = slot->last_accepted_tick;
    d.guided_input = slot->applied.weapons.guided_ordnance;
    d.guided_trigger_held = guided->trigger_held;
    d.guided_pending = guided->pending_transaction.has_value();
    // Replaced only by a newer rejection, so the last one stays readable after the runtime has
    // cleared it. The three last_ ticks below work the same way and keep the latest moment their
    // condition held.
    if (guided->last_rejection) d.guided_rejection = guided->last_rejection;
    if (d.guided_input) d.last_guided_input_tick = d.input_tick;
    if (d.guided_trigger_held) d.last_guided_trigger_fixed_tick = d.fixed_tick;
    if (d.guided_pending) d.last_guided_pending_fixed_tick = d.fixed_tick;
    d.available_energy_milli = fleet->available_energy_milli;
    d.reserved_energy_milli = fleet->reserved_energy_milli;
    d.ordnance_cells_milli = fleet->ordnance_cells;
    d.guided_launch_cadence_ticks_remaining = fleet->guided_launch_cadence_ticks_remaining;
    d.last_guided_launch_sequence = fleet->guided_sequence;
    return refresh_flare_diagnostic(services);
}

// Follows one rocket and one flare through the flare case: it first finds their slots from launch
// events, then reads their live state, then the events that ended them. In other states it
// succeeds without doing anything.
bool RocketVisualRun::refresh_flare_diagnostic(RocketVisualServices& services) {
    if (state_ != State::FlareCase) return true;
    if (!staged_) return false;
    // Latches the first matching launch newer than the baseline, from the chosen launcher at the
    // acceptance ship. Once it is set, later launches are not looked at, so the slot stays that of
    // the staged rocket.
    if (!incoming_seen_ && services.has_guided_pool()) {
        const auto launch = services.latest_guided_launch();
        if (launch && launch->event_sequence > guided_launch_baseline_ &&
            launch->player_id == staged_->threat_launcher &&
            launch->target_player_id == acceptance_ship_) {
            incoming_seen_ = true;
            incoming_projectile_ = launch->projectile_slot;
        }
    }
    // The same latch for the flare. The owner must be the acceptance ship, so flares from other
    // ships are ignored.
    if (!flare_seen_ && services.has_flare_world()) {
        const auto launch = services.latest_flare_launch();
        if (launch && launch->event_sequence > flare_launch_baseline_ &&
            launch->player_id == acceptance_ship_) {
            flare_seen_ = true;
            flare_ = launch->flare_slot;
        }
    }

    RocketFlareAuthorityDiagnostic& f = staged_->flare_diagnostic;
    std::uint8_t bits = static_cast<std::uint8_t>((f.flags.bits & kStickyBits) | Flags::kRefreshed);

    const auto incoming = incoming_seen_
                              ? services.guided_projectile(incoming_projectile_)
                              : std::optional<drav_simulation::GuidedProjectileSnapshot>{};
    // Cleared on each refresh because it describes current guidance: a rocket that is not
    // following a flare has no diversion. The position below is kept instead, so the last known
    // one remains when the rocket is gone.
    f.incoming_diversion_sequence.reset();
    if (incoming) {
        bits |= Flags::kIncomingLive;
        if (incoming->armed) bits |= Flags::kIncomingArmed;
        if (const auto* lure = std::get_if<drav_simulation::GuidedDiverted>(&incoming->guidance))
            f.incoming_diversion_sequence = lure->flare_identity;
        f.incoming_position = array_of(incoming->position);
    }

    const auto flare_retirement =
        services.has_flare_world() ? services.latest_flare_retirement() : std::nullopt;
    // Matches slot and reason, and also the flare's identity once it has been sampled, so that the
    // end of another flare in the same slot does not count. Before the first sample there is no
    // identity to compare and the slot must do.
    const bool flare_intercepted =
        flare_seen_ && flare_retirement && flare_retirement->flare_slot == flare_ &&
        flare_retirement->reason == drav_runtime::DecoyFlareRetirementReason::Intercepted &&
        (!f.flare_sequence || flare_retirement->flare_sequence == *f.flare_sequence);
    std::optional<drav_simulation::DecoyFlareSnapshot> flare_state;
    if (flare_seen_) {
        if (const auto live = services.flare(flare_)) {
            flare_state = live;
            bits |= Flags::kFlareLive;
        } else if (flare_intercepted) {
            // An intercepted flare may be gone from its slot by the time of this refresh. The copy
            // in the retirement event supplies its final age, position and use, so the consumed
            // flag is still caught.
            flare_state = flare_retirement->flare;
        }
    }
    if (flare_state) {
        f.flare_sequence = flare_state->identity;
        f.flare_age_seconds = flare_state->elapsed_seconds;
        f.flare_position = array_of(flare_state->sample.position);
        if (flare_state->use == drav_simulation::DecoyFlareUse::Used) bits |= Flags::kFlareConsumed;
        if (flare_state->can_divert) bits |= Flags::kFlareDeployed;
    }

    const auto guided_retirement =
        services.has_guided_pool() ? services.latest_guided_retirement() : std::nullopt;
    // Both sides must agree: the flare retired as intercepted and the tracked rocket retired by a
    // flare. This bit is not sticky, so it holds only while the latest retirement events are still
    // these two.
    if (flare_intercepted && incoming_seen_ && guided_retirement &&
        guided_retirement->projectile_slot == incoming_projectile_ &&
        guided_retirement->reason == drav_runtime::GuidedRetirementReason::FlareIntercept)
        bits |= Flags::kIntercepted;
    const auto detonation =
        services.has_guided_pool() ? services.latest_guided_detonation() : std::nullopt;
    // The owner is compared as well as the slot, so a detonation of another player's rocket from
    // the same slot number is not taken for the staged one.
    if (incoming_seen_ && detonation && detonation->projectile_slot == incoming_projectile_ &&
        detonation->owner_player_id == staged_->threat_launcher) {
        bits |= Flags::kDetonated;
        f.detonation_position = detonation->position;
    }

    if (!services.has_ship_world()) return false;
    const auto ship = services.snapshot(acceptance_ship_);
    if (!ship) return false;
    const auto flight = services.flare_flight();
    if (!flight) return false;
    f.source_shield = ship->shield;
    f.source_armor = ship->armor;
    f.incoming_projectile_id =
        incoming_seen_ ? std::optional<std::uint8_t>(incoming_projectile_) : std::nullopt;
    f.flare_id = flare_seen_ ? std::optional<std::uint8_t>(flare_) : std::nullopt;
    // The flags are stored after the last check that can fail, so on a false return they keep
    // their former value even though positions and other fields above may already be new.
    f.flags.bits = bits;
    f.rise_seconds = (*flight)[0];
    f.hold_height = (*flight)[1];
    f.minimum_clearance = (*flight)[2];
    return true;
}

// Puts the launcher behind the anchored ship and makes it fire one rocket through ordinary control
// input. It may be called again in the flare case and then tracks a new rocket and flare. A false
// result does not itself move the run to Failed.
bool RocketVisualRun::stage_flare_threat(RocketVisualServices& services,
                                         drav_host_api::LogSink& log) {
    using namespace placement;
    if (state_ == State::Failed || !staged_ || !services.has_control_world()) return false;
    const PlayerId launcher = staged_->threat_launcher;
    const auto slot = services.slot(launcher);
    if (!slot || slot->input_stream == 0) return false;
    // The press takes t + 1 and the release t + 2, so both are newer than the last accepted tick.
    // A last tick of 0 counts as 1, giving 2 and 3; the check below refuses a tick so high that
    // the additions would wrap.
    const std::uint64_t t = std::max<std::uint64_t>(slot->last_accepted_tick, 1);
    if (t > UINT64_MAX - 2) return false;
    const auto anchor = staged_->anchor;
    if (!services.relocate(acceptance_ship_, anchor, identity(), 0.0f)) return false;
    if (!services.relocate(launcher, offset(anchor, 0.0f, 0.0f, kThreatBehind), identity(), 0.0f))
        return false;
    // The baselines must be read before the press is submitted. Read afterwards, they could
    // already include the new launch, and the refresh would wait for a later one. Without an
    // earlier launch the baseline is 0.
    const auto guided = services.latest_guided_launch();
    guided_launch_baseline_ = guided ? guided->event_sequence : 0;
    const auto flare_launch = services.latest_flare_launch();
    flare_launch_baseline_ = flare_launch ? flare_launch->event_sequence : 0;

    drav_runtime::PlayerControlInput press;
    press.input_stream = slot->input_stream;
    press.input_tick = t + 1;
    press.player = launcher;
    press.control.weapons.guided_ordnance = true;
    press.control.target_player = acceptance_ship_;
    if (!services.submit(press)) return false;
    // Leaves the control at its defaults, so the trigger is let go one tick after the press.
    drav_runtime::PlayerControlInput release;
    release.input_stream = slot->input_stream;
    release.input_tick = t + 2;
    release.player = launcher;
    if (!services.submit(release)) return false;

    // Has to come before the refresh, which skips the flare part in other states. A repeat call
    // stays in the flare case and writes no second state line.
    if (state_ != State::FlareCase && !set_state(log, State::FlareCase)) return false;
    // Drops the slots of an earlier threat so that the refresh looks for launches above the new
    // baselines.
    incoming_seen_ = false;
    flare_seen_ = false;
    if (!refresh_diagnostic(services)) return false;
    // The launcher differs from the anchor in z alone, so the negated z offset serves as the
    // distance: an offset of -300 would be reported as 300.
    const std::string line =
        fmt::format("[flare-smoke] staged owner={} attacker={} distance={}", acceptance_ship_.value,
                    launcher.value, drav_core::text::shortest_float(-kThreatBehind).view());
    if (!sendable(line)) return false;
    return drav_host_api::LogSinkExt::log(log, drav_host_api::kLogLevelInfo, "flare-smoke", line)
        .has_value();
}

// ---- The operations over the runtime.

std::optional<std::uint8_t> RuntimeRocketVisualServices::players_per_team() {
    if (!runtime_.player_control_world) return std::nullopt;
    return runtime_.player_control_world->players_per_team();
}

bool RuntimeRocketVisualServices::has_ship_world() {
    return runtime_.physical_ship_world.has_value();
}

std::optional<drav_runtime::PhysicalPlayerShipSnapshot> RuntimeRocketVisualServices::snapshot(
    PlayerId player) {
    return runtime_.physical_player_ship(player);
}

bool RuntimeRocketVisualServices::has_control_world() {
    return runtime_.player_control_world.has_value();
}

// The range check comes before the lookup, so an id beyond the control slots gives an empty
// answer, as an absent world does.
std::optional<drav_runtime::PlayerControlSlot> RuntimeRocketVisualServices::slot(PlayerId player) {
    if (!runtime_.player_control_world || player.value >= drav_runtime::kPlayerControlSlots)
        return std::nullopt;
    return runtime_.player_control_world->slot(player);
}

// Reduces the runtime's answer to yes or no; the reason for a refused input is lost here.
bool RuntimeRocketVisualServices::submit(const drav_runtime::PlayerControlInput& input) {
    return runtime_.apply_player_control(input).has_value();
}

void RuntimeRocketVisualServices::suspend_bots() {
    runtime_.bots_suspended = true;
}

// Does nothing for an absent world, an id out of range or an empty ship slot, and does not tell
// the caller.
void RuntimeRocketVisualServices::suppress_recharge(PlayerId player) {
    if (!runtime_.physical_ship_world || player.value >= drav_runtime::kShipSlots) return;
    auto& ship = runtime_.physical_ship_world->ships[player.value];
    if (ship) ship->recharge_suppressed = true;
}

// Drops the error detail. stage_service calls the runtime directly instead because it logs the
// reason for a refused move.
bool RuntimeRocketVisualServices::relocate(PlayerId player, const std::array<float, 3>& position,
                                           const drav_host_api::PhysicsOrientation& orientation,
                                           float yaw_degrees) {
    return runtime_.relocate_ship_with_pose(physics_, player, position, orientation, yaw_degrees)
        .has_value();
}

std::uint64_t RuntimeRocketVisualServices::fixed_tick() {
    return runtime_.clock.tick_count;
}

std::optional<std::uint64_t> RuntimeRocketVisualServices::strategic_tick() {
    if (!runtime_.power_grid_match) return std::nullopt;
    return runtime_.power_grid_match->tick();
}

std::optional<pg::FleetShipSnapshot> RuntimeRocketVisualServices::fleet_ship(
    pg::ActorHandle handle) {
    if (!runtime_.power_grid_match) return std::nullopt;
    return runtime_.power_grid_match->fleet().ship_by_handle(handle);
}

// Returns rise time in seconds, hold height and minimum clearance, in the order in which
// refresh_flare_diagnostic reads them by index.
std::optional<std::array<float, 3>> RuntimeRocketVisualServices::flare_flight() {
    if (!runtime_.power_grid_match) return std::nullopt;
    const pg::PowerGridRules& rules = runtime_.power_grid_match->rules();
    // Both counts become floats before the division, so fractions survive: 30 ticks at 20 per
    // second give 1.5, where whole numbers would give 1.
    const float rise = static_cast<float>(rules.decoy_flare_rise_ticks) /
                       static_cast<float>(rules.strategic_ticks_per_second);
    return std::array<float, 3>{rise, static_cast<float>(rules.decoy_flare_rise_height),
                                static_cast<float>(rules.decoy_flare_clearance_margin) + 24.0f};
}

bool RuntimeRocketVisualServices::has_guided_pool() {
    return runtime_.guided_weapon_world.has_value();
}

// The id indexes the players array directly, which is why it is checked against the slot count
// first.
std::optional<drav_runtime::GuidedWeaponPlayerSnapshot> RuntimeRocketVisualServices::guided_player(
    PlayerId player) {
    if (!runtime_.guided_weapon_world || player.value >= drav_gameplay::kPlayerSlotCount)
        return std::nullopt;
    return runtime_.guided_weapon_world->players[player.value];
}

std::optional<drav_simulation::GuidedProjectileSnapshot>
RuntimeRocketVisualServices::guided_projectile(std::uint8_t slot) {
    if (slot >= drav_simulation::kGuidedProjectileCapacity) return std::nullopt;
    return runtime_.guided_projectile(slot);
}

std::optional<drav_runtime::GuidedLaunchEvent> RuntimeRocketVisualServices::latest_guided_launch() {
    return runtime_.latest_guided_launch();
}

std::optional<drav_runtime::GuidedDetonationEvent>
RuntimeRocketVisualServices::latest_guided_detonation() {
    return runtime_.latest_guided_detonation();
}

std::optional<drav_runtime::GuidedRetirementEvent>
RuntimeRocketVisualServices::latest_guided_retirement() {
    return runtime_.latest_guided_retirement();
}

bool RuntimeRocketVisualServices::has_flare_world() {
    return runtime_.decoy_flare_world.has_value();
}

std::optional<drav_simulation::DecoyFlareSnapshot> RuntimeRocketVisualServices::flare(
    std::uint8_t slot) {
    if (slot >= drav_simulation::kDecoyFlareCapacity) return std::nullopt;
    return runtime_.decoy_flare(slot);
}

std::optional<drav_runtime::DecoyFlareLaunchEvent>
RuntimeRocketVisualServices::latest_flare_launch() {
    return runtime_.latest_decoy_flare_launch();
}

std::optional<drav_runtime::DecoyFlareRetirementEvent>
RuntimeRocketVisualServices::latest_flare_retirement() {
    return runtime_.latest_decoy_flare_retirement();
}

// ---- The client half's requests.

std::expected<std::uint8_t, RenderedServerAuthorityError> retire_paced_projectiles(
    const RocketVisualRun& run, drav_server::rendered::AuthorityActions& actions) {
    // The request needs a staged run that has not failed. This refusal is silent, while the one
    // below logs its cause first because the returned error does not carry it.
    if (run.state() == State::Failed || !run.staged()) return refused();
    const auto retired = drav_runtime::retire_guided_acceptance_projectiles(
        actions.runtime, actions.physics, run.acceptance_ship());
    if (!retired) {
        report(actions.log, "[rocket-smoke] phase=paced-retire error=" +
                                drav_runtime::guided_retirement_debug_text(retired.error()));
        return refused();
    }
    return *retired;
}

// Moves the acceptance ship to the place chosen by the service staging, at the anchor's height,
// and refreshes the diagnostic before answering. The steps are not rolled back: a refusal by a
// later one leaves the earlier ones applied.
std::expected<RocketServiceStaging, RenderedServerAuthorityError> stage_service(
    RocketVisualRun& run, drav_server::rendered::AuthorityActions& actions) {
    if (run.state() == State::Failed || !run.staged()) return refused();
    const PlayerId ship = run.acceptance_ship();
    const auto staged =
        stage_rocket_service_acceptance(actions.runtime, ship, run.staged()->anchor[1]);
    if (!staged) {
        report(actions.log,
               "[rocket-smoke] phase=service-stage authorityError=" + debug_text(staged.error()));
        return refused();
    }
    const auto snapshot = actions.runtime.physical_player_ship(ship);
    if (!snapshot) {
        report(actions.log, "[rocket-smoke] phase=service-stage physicalError=MissingPlayer");
        return refused();
    }
    // Orientation and yaw come from the snapshot just taken, so the ship changes place but keeps
    // its heading.
    if (auto moved = actions.runtime.relocate_ship_with_pose(
            actions.physics, ship, staged->position, snapshot->transform.orientation,
            snapshot->flight.yaw_degrees);
        !moved) {
        report(actions.log, "[rocket-smoke] phase=service-stage physicalError=" +
                                physical_debug_text(moved.error()));
        return refused();
    }
    RuntimeRocketVisualServices services(actions.runtime, actions.physics);
    // Run at once, so the records already show the new situation when the caller gets its answer
    // and not a frame later.
    if (!run.refresh_diagnostic(services)) return refused();
    return *staged;
}

// Narrows the run's yes or no to the authority's error type. The run logs through the authority's
// own log, passed in with the actions.
std::expected<void, RenderedServerAuthorityError> stage_flare_threat(
    RocketVisualRun& run, drav_server::rendered::AuthorityActions& actions) {
    if (run.state() == State::Failed || !run.staged()) return refused();
    RuntimeRocketVisualServices services(actions.runtime, actions.physics);
    if (!run.stage_flare_threat(services, actions.log)) return refused();
    return {};
}

// ---- The hook.

namespace {

// The run's step in the hosted authority's frame, in the match phase only (every frame, as the
// client half waits on its diagnostics); a failed step ends the frame with the authority's
// RocketVisual error. After the hosting player's command, a guided press is logged with its
// input tick; a refused line refuses the command.
class RocketVisualAuthorityHook final : public drav_server::rendered::AuthorityHook {
  public:
    // The pointer must not be null, since on_tick dereferences it without a check.
    explicit RocketVisualAuthorityHook(std::shared_ptr<RocketVisualRun> run)
        : run_(std::move(run)) {}
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> on_tick(
        const drav_server::rendered::AuthorityView& view,
        drav_server::rendered::AuthorityActions& actions) override;
    std::expected<void, drav_server::rendered::RenderedServerAuthorityError> command_applied(
        const drav_server::rendered::AuthorityView& view,
        const drav_server::rendered::RenderedLocalCommand& command, std::uint64_t input_tick,
        drav_server::rendered::AuthorityActions& actions) override;

  private:
    // Shared, so the run lives at least as long as the hook that steps it.
    std::shared_ptr<RocketVisualRun> run_;
};

}  // namespace

std::expected<void, RenderedServerAuthorityError> RocketVisualAuthorityHook::on_tick(
    const drav_server::rendered::AuthorityView& view,
    drav_server::rendered::AuthorityActions& actions) {
    // Outside the match phase the run is not stepped, and it keeps both its state and its records.
    if (!view.match_phase) return {};
    // Built anew for each frame around the runtime and physics of that call, so nothing of it is
    // kept between frames.
    RuntimeRocketVisualServices services(actions.runtime, actions.physics);
    if (!run_->advance(services, actions.log)) return refused();
    return {};
}

std::expected<void, RenderedServerAuthorityError> RocketVisualAuthorityHook::command_applied(
    const drav_server::rendered::AuthorityView&,
    const drav_server::rendered::RenderedLocalCommand& command, std::uint64_t input_tick,
    drav_server::rendered::AuthorityActions& actions) {
    // Reacts to the button in the command, whatever state the run is in. Whether a rocket is
    // really launched is not known at this point.
    if (!command.control.weapons.guided_ordnance) return {};
    if (const auto written = drav_host_api::LogSinkExt::log(
            actions.log, drav_host_api::kLogLevelInfo, "rocket-smoke",
            fmt::format("[rocket-smoke] control=guided-press stage=authority-submit inputTick={}",
                        input_tick));
        !written)
        return std::unexpected(RenderedServerAuthorityError::log(written.error()));
    return {};
}

std::expected<std::shared_ptr<RocketVisualRun>, RenderedServerAuthorityError> arm_rocket_visual(
    drav_server::rendered::RenderedServerAuthority& server) {
    // The template arguments pair the hook with the run it steps; an error from the installation
    // goes back to the caller unchanged.
    return install_owner_run<RocketVisualAuthorityHook, RocketVisualRun>(server);
}

}  // namespace drav_scenario_hooks::rocket_visual
