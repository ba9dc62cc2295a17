// The bot parity run's state machine (one state per proof, then passed or failed), its
// observation pass and plasma cadence over its source, and its hook in the authority's frame.
// Every move goes through set_state, which writes the state line.
#include "drav_scenario_hooks/bot_parity_run.h"

#include "drav_game_settings/settings.h"
#include "drav_scenario_hooks/authority_run.h"
#include "drav_scenarios/state_line.h"
#include "drav_server/rendered/authority.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_scenario_hooks::bot_parity {

namespace {

using Stage = BotParityState;

constexpr std::string_view kTarget = "bot-parity";
constexpr std::size_t kSlots = 24;

// This is paired with a yaw of 180 degrees wherever a pose uses it, so the two have to change
// together. The result is dereferenced without a check, so the constant relies on try_new
// accepting these four numbers.
const drav_host_api::PhysicsOrientation kFacingBack = [] {
    return *drav_host_api::PhysicsOrientation::try_new(0.0f, 0.0f, 1.0f, 0.0f);
}();

// A role above 1 reads as guardian. The observation pass logs roles up to 2 only, but the
// candidate and interruption lines pass the role on unchecked, so an out-of-range role would
// appear there as guardian too.
std::string_view role_name(std::uint8_t role) {
    switch (role) {
        case 0:
            return "builder";
        case 1:
            return "raider";
        default:
            return "guardian";
    }
}

std::string_view engagement_name(std::uint8_t engagement) {
    switch (engagement) {
        case 0:
            return "strategic";
        case 1:
            return "favourable_duel";
        case 2:
            return "defensive_intercept";
        case 3:
            return "disengage";
        default:
            return "rejoin";
    }
}

std::string_view source_name(std::uint8_t source) {
    switch (source) {
        case 0:
            return "ship-cannon";
        case 1:
            return "deployable-cannon";
        default:
            return "acceptance";
    }
}

// An empty value prints as None and a filled one as Some(...), for example Some(7), so a log
// reader can tell a missing slot from slot 0.
template <typename T>
std::string optional_debug(const std::optional<T>& value) {
    if (!value) return "None";
    return fmt::format("Some({})", *value);
}

bool measuring() {
    return drav_game_settings::switch_on(drav_game_settings::Setting::acceptance_measure);
}

}  // namespace

// These names appear in the state lines and in the measuring lines, so renaming one changes what
// both print. The return after the switch covers a value outside the enum.
std::string_view state_name(BotParityState stage) noexcept {
    switch (stage) {
        case Stage::ArmCorridor:
            return "arm-corridor";
        case Stage::AwaitBlocked:
            return "await-blocked";
        case Stage::ConfirmBlocked:
            return "confirm-blocked";
        case Stage::AwaitClearFire:
            return "await-clear-fire";
        case Stage::FireGuided:
            return "fire-guided";
        case Stage::AwaitGuidedLaunch:
            return "await-guided-launch";
        case Stage::AwaitFlareDefence:
            return "await-flare-defence";
        case Stage::AwaitGraphEvidence:
            return "await-graph-evidence";
        case Stage::PlasmaCadence:
            return "plasma-cadence";
        case Stage::Passed:
            return "passed";
        case Stage::Failed:
            return "failed";
    }
    return "failed";
}

// --- pure steps -------------------------------------------------------------------------------

std::array<float, 2> aside_offset(const std::array<float, 2>& point,
                                  const std::array<float, 2>& extent, float tile_size,
                                  std::uint8_t team_size, bool plus_x, bool plus_z) {
    // Three tiles are kept free at the arena's edge on both axes.
    const float margin = 3.0f * tile_size;
    // The room taken by the row itself: poses are spaced 12 apart by slot number, so the highest
    // slot of two teams of five, slot 9, stands 108 further out than the offset. The maximum with
    // 0 covers a team size of 0.
    const float row = 12.0f * static_cast<float>(std::max(2 * team_size - 1, 0));
    // Written as a negated comparison so that a NaN also gives 0. With no room left the offset is
    // 0 rather than negative, which would push the row back across the centre; with plenty of room
    // it stops at 400.
    const auto fit = [](float room) {
        if (!(room > 0.0f)) return 0.0f;
        return std::min(room, 400.0f);
    };
    // Only x pays for the row, because the row extends along x. From the point 400, 400 in an 800
    // by 800 arena with tiles of 8 and teams of five, the x offset is 400 - 24 - 108 = 268 and the
    // z offset is 400 - 24 = 376.
    const float room_x = plus_x ? extent[0] - point[0] : point[0];
    const float room_z = plus_z ? extent[1] - point[1] : point[1];
    return {fit(room_x - margin - row), fit(room_z - margin)};
}

// The result is indexed by slot, the first half being team a. The shooter stands at the centre,
// slot 0 at 25 and the target at 50 along z, which puts slot 0 halfway along the line of fire.
// Everyone else goes into two rows, team a towards higher x and z and the other team towards
// lower.
std::vector<ParityPose> corridor_poses(const std::array<float, 2>& centre,
                                       const std::array<float, 2>& aside, float y,
                                       std::uint8_t height_slot, std::uint8_t target_slot,
                                       std::uint8_t team_size) {
    const float cx = centre[0];
    const float cz = centre[1];
    std::vector<ParityPose> poses;
    const unsigned count = 2u * team_size;
    poses.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const bool team_a = i < team_size;
        ParityPose pose;
        pose.orientation = team_a ? drav_host_api::PhysicsOrientation::identity() : kFacingBack;
        pose.yaw_degrees = team_a ? 0.0f : 180.0f;
        // Slot 0 is tested first, so it keeps its place in the corridor whatever the other slot
        // arguments are. If the height slot is 0 there is no separate shooter, and slot 0 takes
        // the centre itself.
        if (i == 0) {
            pose.position = {cx, y, height_slot != 0 ? cz + 25.0f : cz};
            pose.orientation = drav_host_api::PhysicsOrientation::identity();
            pose.yaw_degrees = 0.0f;
        } else if (i == height_slot) {
            pose.position = {cx, y, cz};
        } else if (i == target_slot) {
            pose.position = {cx, y, cz + 50.0f};
        } else if (team_a) {
            // The slot number spaces the row, so no two ships share a place: with an x offset of
            // 268, slot 2 stands at cx + 292 and slot 7, on the other side, at cx - 352.
            pose.position = {cx + aside[0] + 12.0f * static_cast<float>(i), y, cz + aside[1]};
        } else {
            pose.position = {cx - aside[0] - 12.0f * static_cast<float>(i), y, cz - aside[1]};
        }
        poses.push_back(pose);
    }
    return poses;
}

// Checks that fifteen uncharged shots lie between two charged ones. Counting can begin anywhere in
// a cycle, so uncharged shots are ignored until the first charged one. Charges of 0, 0, 700,
// fifteen zeros and 700 answer Ignored twice, Synchronized, Tap fifteen times and Done. It does
// not test for a finished count, so the caller has to stop feeding it once done is set.
std::expected<CadenceStep, std::string_view> count_cadence_shot(PlasmaCadenceCount& count,
                                                                std::uint16_t charge_permille) {
    const bool charged = charge_permille > 0;
    if (!count.synchronized) {
        if (!charged) return CadenceStep::Ignored;
        count.synchronized = true;
        count.taps = 0;
        return CadenceStep::Synchronized;
    }
    // Taps run from 0 to 15, so the fifteenth uncharged shot still enters here with 14 counted,
    // and the next shot must be the charged one. An early charge is an error and leaves the count
    // as it was.
    if (count.taps < 15) {
        if (charged) return std::unexpected(std::string_view("plasma-charge-before-fifteen-taps"));
        ++count.taps;
        return CadenceStep::Tap;
    }
    if (!charged) return std::unexpected(std::string_view("plasma-sixteenth-shot-not-charged"));
    count.done = true;
    return CadenceStep::Done;
}

// Scans every cell and keeps the one with the highest positive energy flow that has room for an
// attacker at its centre and a target 50 further along z. Answers none for an unusable grid or
// when no cell qualifies, which the staging treats as a failure.
std::optional<PlasmaSite> find_plasma_site(
    const ParityGrid& grid, const std::function<std::int64_t(std::int32_t, std::int32_t)>& flow) {
    const float c = grid.tile_size;
    // The tile size divides coordinates below, so zero, subnormal and non-finite sizes are turned
    // away first.
    if (!std::isfinite(c) || !std::isnormal(c) || grid.width == 0 || grid.height == 0)
        return std::nullopt;
    const std::size_t cells = static_cast<std::size_t>(grid.width) * grid.height;
    // The cell arrays are indexed without bounds checks from here on, so both must cover the whole
    // grid. A longer array is accepted.
    if (grid.open.size() < cells || grid.blocked.size() < cells) return std::nullopt;
    auto passable_at = [&](float x, float z) {
        // The negated comparisons turn away NaN as well as negative coordinates. Both must go
        // before the casts, since converting a negative or NaN float to an unsigned integer is
        // undefined.
        if (!(x >= 0.0f) || !(z >= 0.0f)) return false;
        const auto column = static_cast<std::uint64_t>(std::floor(x / c));
        const auto row = static_cast<std::uint64_t>(std::floor(z / c));
        if (column >= grid.width || row >= grid.height) return false;
        const std::size_t index = row * grid.width + column;
        return grid.open[index] && !grid.blocked[index];
    };
    auto clear_of_structures = [&](float x, float z) {
        for (const auto& s : grid.structures) {
            const double dx = static_cast<double>(x) - s[0];
            const double dz = static_cast<double>(z) - s[1];
            // 14400 is 120 squared, which avoids a square root. A structure exactly 120 away still
            // counts as clear.
            if (dx * dx + dz * dz < 14400.0) return false;
        }
        return true;
    };
    // Casting a float that does not fit an int32 is undefined, so the value is clamped first and
    // NaN becomes 0. The upper literal rounds to 2147483648 as a float, so the comparison catches
    // every float too large for the type.
    auto saturate = [](float v) {
        if (!(v == v)) return std::int32_t{0};
        if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
        if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    };
    const std::int64_t centre_column = grid.width / 2;
    const std::int64_t centre_row = grid.height / 2;
    std::optional<PlasmaSite> best;
    std::int64_t best_distance = 0;
    for (std::uint32_t r = 0; r < grid.height; ++r) {
        for (std::uint32_t k = 0; k < grid.width; ++k) {
            const std::size_t index = static_cast<std::size_t>(r) * grid.width + k;
            if (!grid.open[index] || grid.blocked[index]) continue;
            // The point is the middle of the cell: column 3 with tiles of 8 gives x = 28.
            const float x = (static_cast<float>(k) + 0.5f) * c;
            const float z = (static_cast<float>(r) + 0.5f) * c;
            // Only the target's point needs this test, because the attacker's own cell was checked
            // just above. A target point past the edge of the grid is refused too.
            if (!passable_at(x, z + 50.0f)) continue;
            if (!clear_of_structures(x, z) || !clear_of_structures(x, z + 50.0f)) continue;
            // The flow is asked for at whole coordinates, the fraction cut off, so 28.5 is looked
            // up at 28. A site with no gain, or with a loss, is never taken.
            const std::int64_t energy = flow(saturate(x), saturate(z));
            if (energy <= 0) continue;
            const std::int64_t dk = static_cast<std::int64_t>(k) - centre_column;
            const std::int64_t dr = static_cast<std::int64_t>(r) - centre_row;
            const std::int64_t distance = dk * dk + dr * dr;
            // On equal flow the cell nearer the middle of the grid wins, measured in cells
            // squared. If that is equal too, the first one in row order stays, so the choice is
            // the same on every run over the same grid.
            if (!best || energy > best->energy_flow ||
                (energy == best->energy_flow && distance < best_distance)) {
                best = PlasmaSite{{x, z}, energy};
                best_distance = distance;
            }
        }
    }
    return best;
}

// --- writing ------------------------------------------------------------------------------------

struct BotParityRun::Write {
    drav_host_api::LogSink& log;
    // Read from the setting once per advance, so a frame's measuring lines are either all written
    // or all left out.
    bool measure = false;

    // Tells whether the log took the line. Callers in the run hand a refusal on as false, which
    // fails the run; the failure report alone ignores it.
    bool line(std::string_view text, std::uint32_t level = drav_host_api::kLogLevelInfo) {
        return drav_host_api::LogSinkExt::log(log, level, kTarget, text).has_value();
    }
};

// Ends a stage and, when measuring, writes how much of its limit was used. The measuring line
// comes before the move because it names the stage being left. On a timeout the state stays as it
// is, so that the caller's failure report still sees the stage that ran out.
bool BotParityRun::leave(Write& out, BotParityState next, std::uint64_t used, std::uint64_t limit,
                         bool decisions, bool timeout) {
    if (out.measure &&
        !out.line(fmt::format("[acceptance-measure] fixture=bot-parity stage={} used={} limit={} "
                              "unit={} outcome={}",
                              state_name(state_), used, limit, decisions ? "decisions" : "ticks",
                              timeout ? "timeout" : "left")))
        return false;
    if (!timeout) return set_state(out, next);
    return true;
}

// The state changes before the line is written, so the move holds even if the log refuses it. The
// advance step relies on that to enter the failed state.
bool BotParityRun::set_state(Write& out, BotParityState next) {
    const BotParityState previous = state_;
    state_ = next;
    return drav_scenarios::write_state_line(out.log, kTarget, state_name(previous),
                                            state_name(next));
}

// A missing tick counts as 0, and a start later than now gives 0 instead of wrapping round to a
// huge unsigned wait that would time out at once.
std::uint64_t BotParityRun::elapsed(const BotParitySource& source, std::uint64_t since) const {
    const std::uint64_t now = source.tick().value_or(0);
    return now > since ? now - since : 0;
}

// Writes one error line with all the evidence that can be found and always returns false, so a
// step can return this call directly and the advance step then moves to the failed state. Anything
// that cannot be read is printed as None instead of stopping the report.
bool BotParityRun::report_failure(const BotParitySource& source, Write& out,
                                  std::string_view reason) {
    std::optional<std::uint8_t> subject = shooter_;
    std::optional<std::uint8_t> expected = target_;
    // During the plasma cadence the ships of interest are the current pair, not the corridor's
    // shooter and target, which stay set from the earlier stages.
    if (state_ == Stage::PlasmaCadence && pair_index_ <= 1) {
        subject = attackers_[pair_index_];
        expected = targets_[pair_index_];
    }
    std::string pilot_target = "None";
    std::string engaged = "None";
    std::string control_target = "None";
    std::string weapons = "None";
    std::string flight = "None";
    std::string plasma = "None";
    std::string guided = "None";
    std::string subject_transform = "None";
    std::string target_transform = "None";
    if (subject) {
        if (const auto pilot = source.pilot(*subject)) {
            pilot_target = optional_debug(pilot->target);
            engaged = pilot->engaged() ? "true" : "false";
        }
        if (const auto control = source.control(*subject); control && control->command) {
            control_target = optional_debug(control->command->target_lock);
            weapons = fmt::format("Some({})", control->command->weapons_debug);
            flight = fmt::format("Some({})", control->command->flight_debug);
        }
        plasma = source.plasma_debug(*subject);
        guided = source.guided_debug(*subject);
        if (const auto ship = source.ship(*subject))
            subject_transform = fmt::format("Some({})", ship->transform_debug);
    }
    if (expected)
        if (const auto ship = source.ship(*expected))
            target_transform = fmt::format("Some({})", ship->transform_debug);
    (void)out.line(fmt::format("[bot-parity] failed reason={} subject={} expectedTarget={} "
                               "pilotTarget={} engaged={} controlTarget={} weapons={} flight={} "
                               "plasma={} guided={} subjectTransform={} targetTransform={}",
                               reason, optional_debug(subject), optional_debug(expected),
                               pilot_target, engaged, control_target, weapons, flight, plasma,
                               guided, subject_transform, target_transform),
                   drav_host_api::kLogLevelError);
    return false;
}

// --- advance ------------------------------------------------------------------------------------

bool BotParityRun::advance(BotParitySource& source, drav_host_api::LogSink& log) {
    // Failure is final: later frames neither observe nor step.
    if (state_ == Stage::Failed) return false;
    Write out{log, measuring()};
    // Observation runs before the step because the step reads the flags and lists it fills in the
    // same frame. A failed observation skips the step. Without a control world observation is left
    // out, but the step still runs, so the wait for the ships can time out.
    if ((!source.has_control_world() || observe(source, out)) && step(source, out)) return true;
    // The run fails whether or not the log takes the state line.
    (void)set_state(out, Stage::Failed);
    return false;
}

// Walks the seats, then the new match events, plasma shots and flares, and last judges the flare
// defence. Each finding is logged and then remembered, so that it is written once although this
// pass runs every frame. False, from a refused line or inconsistent data, fails the run.
bool BotParityRun::observe(BotParitySource& source, Write& out) {
    const std::uint8_t ppt = source.players_per_team();
    const std::uint64_t tick = source.tick().value_or(0);
    for (unsigned s = 0; s < 2u * ppt; ++s) {
        // The per-slot flags are indexed by seat, so a match with more than 24 seats fails here
        // instead of reading past them.
        if (s >= kSlots) return false;
        const auto slot = static_cast<std::uint8_t>(s);
        // Written once per seat, for players as well as bots, when the ship has fully
        // materialized. The graph evidence needs this flag for every seat of the match.
        if (!launch_clear_logged_[s]) {
            if (const auto ship = source.ship(slot);
                ship && ship->materialization_ticks >= limits::kMaterializedTicks) {
                if (!out.line(fmt::format("[power-grid-bot] actor=player:{} launch-clear "
                                          "owner=product-authority",
                                          s)))
                    return false;
                launch_clear_logged_[s] = true;
            }
        }
        // The rest of the loop is about bots, so a seat without a pilot stops here with only its
        // launch line.
        if (!source.has_bot_world()) continue;
        const auto pilot = source.pilot(slot);
        if (!pilot) continue;
        // One line per role, not per bot: the first bot seen with a role stands for it. Role 0
        // counts only while its mission is expand; the other two count with any mission. The range
        // test must come before the lookup, which uses the role as its index.
        if (pilot->mission && pilot->role <= 2 && !role_logged_[pilot->role] &&
            (pilot->role != 0 || *pilot->mission == "expand")) {
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} role={} objective={}", s,
                                      role_name(pilot->role), *pilot->mission)))
                return false;
            role_logged_[pilot->role] = true;
        }
        // Only a bot's first engagement is logged. An engaged pilot without a target contradicts
        // itself and fails the run.
        if (!engagement_logged_[s] && pilot->engaged()) {
            if (!pilot->target) return false;
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} engagement={} target={}", s,
                                      engagement_name(pilot->engagement), *pilot->target)))
                return false;
            engagement_logged_[s] = true;
        }
        // Mask 7 means all three role bits are set, so a squad with roles 5 is passed over however
        // many members it has. Ids are remembered, so a squad is logged once even though each of
        // its members reports it.
        if (const auto& squad = pilot->squad;
            squad && squad->members >= 3 && (squad->roles & 7) == 7 &&
            std::ranges::find(logged_squads_, squad->id) == logged_squads_.end()) {
            if (!out.line(fmt::format("[power-grid-bot] attack-squad id={} members={} "
                                      "roles=builder,raider,guardian complementary=true",
                                      squad->id, squad->members)))
                return false;
            logged_squads_.push_back(squad->id);
        }
        // An empty memory differs from every threat, so the first one is always logged. A
        // different threat later replaces it and is logged again, while the same one stays quiet.
        if (pilot->flare && flare_observed_[s] != pilot->flare->threat) {
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} flare=observed threat={} "
                                      "reactionTicks={} tick={}",
                                      s, pilot->flare->threat, pilot->flare->reaction_ticks,
                                      pilot->flare->tick)))
                return false;
            flare_observed_[s] = pilot->flare->threat;
        }
        const auto control = source.control(slot);
        // A seat with a pilot must also have a control record; lacking one fails the run.
        if (!control) return false;
        // A request counts only after this bot has been seen to observe a threat, and only the
        // first is logged.
        if (control->command && control->command->flare_request && !flare_request_logged_[s] &&
            flare_observed_[s]) {
            const std::uint32_t reaction = pilot->flare ? pilot->flare->reaction_ticks : 0;
            const std::uint64_t observed = pilot->flare ? pilot->flare->tick : 0;
            // The observed ticks are the time since the observation: seen at tick 1200 and
            // requested at 1212 gives 12. If the pilot no longer holds its flare record the start
            // is taken as 0, and the line shows the whole tick count.
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} flare=request threat={} "
                                      "reactionTicks={} observedTicks={} tick={}",
                                      s, *flare_observed_[s], reaction,
                                      tick > observed ? tick - observed : 0, tick)))
                return false;
            flare_request_logged_[s] = true;
        }
        if (pilot->evasion && evasion_observed_[s] != pilot->evasion->threat) {
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} projectile-evasion="
                                      "observed threat={} reactionTicks={} tick={}",
                                      s, pilot->evasion->threat, pilot->evasion->reaction_ticks,
                                      pilot->evasion->tick)))
                return false;
            evasion_observed_[s] = pilot->evasion->threat;
        }
        // Compares the present evasion with the one remembered from the previous frame to find its
        // start and end. A change straight from one threat to another writes a second start and no
        // completion for the first.
        if (pilot->active_evasion && evasion_seen_[s] != pilot->active_evasion->threat) {
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} projectile-evasion=start "
                                      "threat={} untilTick={}",
                                      s, pilot->active_evasion->threat,
                                      pilot->active_evasion->until_tick)))
                return false;
        } else if (!pilot->active_evasion && evasion_seen_[s]) {
            if (!out.line(fmt::format("[power-grid-bot] actor=player:{} projectile-evasion="
                                      "complete threat={} tick={}",
                                      s, *evasion_seen_[s], tick)))
                return false;
            // Stays set once reached, so the flare verdict below may come long after the evasion
            // ended.
            evasion_completed_[s] = true;
        }
        // Has to follow both comparisons above, since they need the previous frame's value.
        evasion_seen_[s] = pilot->active_evasion
                               ? std::optional<std::uint32_t>(pilot->active_evasion->threat)
                               : std::nullopt;
    }
    if (source.tick()) {
        for (const auto& event : source.match_events(match_cursor_)) {
            // The cursor moves before the filter, so events of other kinds are passed as well and
            // not looked at again.
            match_cursor_ = event.sequence;
            // Only events of kind 3 that carry a socket are used, and each socket counts once,
            // however often it is built on. The graph evidence later asks for two different
            // sockets.
            if (event.kind != 3 || !event.socket_payload ||
                std::ranges::find(logged_sockets_, event.socket) != logged_sockets_.end())
                continue;
            // An accepted construction must name an actor seated in this match; anything else
            // fails the run.
            if (!event.has_actor || !event.actor_slot || *event.actor_slot >= 2u * ppt)
                return false;
            if (!out.line(fmt::format("[power-grid-bot] construction accepted actor=player:{} "
                                      "socket={} owner=product-authority",
                                      *event.actor_slot, event.socket)))
                return false;
            logged_sockets_.push_back(event.socket);
        }
    }
    if (source.has_plasma_world())
        if (const auto newest = source.newest_plasma()) {
            // The cursor holds the last sequence handled, or nothing at first: with the cursor at
            // 7 and the newest at 9, events 8 and 9 are read. A sequence that yields no event is
            // skipped but still passed.
            for (std::uint64_t q = plasma_cursor_ ? *plasma_cursor_ + 1 : 0; q <= *newest; ++q) {
                if (const auto e = source.plasma(q))
                    if (!out.line(fmt::format("[weapon-event] phase=authority-spawn projectile={} "
                                              "kind=plasma source={} owner={} chargePermille={} "
                                              "energyBefore={} energyAfter={} "
                                              "ownerAuthority=product",
                                              e->projectile, source_name(e->source), e->player,
                                              e->charge_permille, e->energy_before_milli,
                                              e->energy_after_milli)))
                        return false;
                plasma_cursor_ = q;
                // Without this stop, the increment after the largest sequence would wrap to 0 and
                // the loop would never end.
                if (q == std::numeric_limits<std::uint64_t>::max()) break;
            }
        }
    if (source.has_flare_world())
        if (const auto newest = source.newest_flare()) {
            for (std::uint64_t q = flare_cursor_ ? *flare_cursor_ + 1 : 0; q <= *newest; ++q) {
                if (const auto e = source.flare(q)) {
                    if (!out.line(fmt::format("[weapon-event] phase=authority-spawn projectile={} "
                                              "kind=decoy-flare owner={} energyBefore={} "
                                              "energyAfter={} ownerAuthority=product",
                                              e->flare, e->owner, e->energy_before_milli,
                                              e->energy_after_milli)))
                        return false;
                    // The latest flare decides whose defence is judged below; a flare from another
                    // ship replaces the earlier owner.
                    flare_owner_ = e->owner;
                }
                flare_cursor_ = q;
                if (q == std::numeric_limits<std::uint64_t>::max()) break;
            }
        }
    // The defence passes when one bot observed a threat, requested a flare, launched the newest
    // flare and completed an evasion, and still has a mission. It is judged at the end of the
    // pass, so a flare read in this frame already counts. Once passed it stays passed.
    if (!flare_defence_passed_ && flare_owner_ && source.has_bot_world()) {
        const std::uint8_t o = *flare_owner_;
        if (o < kSlots && flare_observed_[o] && flare_request_logged_[o] && evasion_completed_[o]) {
            if (const auto pilot = source.pilot(o); pilot && pilot->mission) {
                if (!out.line(fmt::format("[bot-flare-smoke] passed owner={} threat={} "
                                          "observed=true requested=true consumed=true "
                                          "projectileEvasion=true missionRetained=true",
                                          o, *flare_observed_[o])))
                    return false;
                flare_defence_passed_ = true;
            }
        }
    }
    return true;
}

// Runs the present state once per frame. True means carry on, whether the state moved or is still
// waiting; false fails the run. A state moves at most once per call, so a new state's work begins
// on a later frame.
bool BotParityRun::step(BotParitySource& source, Write& out) {
    switch (state_) {
        case Stage::ArmCorridor:
            return arm_corridor(source, out);
        case Stage::AwaitBlocked: {
            bool fresh = false;
            // False from the gate ends the run, while true without a fresh decision only means
            // waiting. Skipping the frames in between keeps one decision from being counted as
            // many misses.
            if (!decision_gate(source, out, fresh)) return false;
            if (!fresh) return true;
            if (auto blocked = require_blocked(source)) {
                // The command is kept so that the next state can compare the following decision
                // with it.
                blocked_evidence_ = std::move(blocked);
                decision_tick_ = source.tick().value_or(0);
                return leave(out, Stage::ConfirmBlocked, blocked_waits_ + 1u,
                             limits::kBlockedDecisions, true, false);
            }
            // The counter is 8 bits wide, so this keeps the increment from wrapping back to 0.
            if (blocked_waits_ == 255) return false;
            const std::uint8_t before = blocked_waits_++;
            // The comparison uses the count before this miss, so with a limit of N it is the Nth
            // miss that times out.
            if (before >= limits::kBlockedDecisions - 1) {
                if (!leave(out, state_, blocked_waits_, limits::kBlockedDecisions, true, true))
                    return false;
                return report_failure(source, out, "blocked-timeout");
            }
            return true;
        }
        case Stage::ConfirmBlocked: {
            bool fresh = false;
            if (!decision_gate(source, out, fresh)) return false;
            if (!fresh) return true;
            const auto again = require_blocked(source);
            if (!again) return report_failure(source, out, "repeated-blocked-missing");
            const auto& first = blocked_evidence_;
            // The shooter must be blocked in two decisions running, and both must steer alike: the
            // lowest bit of the two switches and all axes are compared, and the other bits may
            // differ.
            const bool agree = first && (first->switches[0] & 1) == (again->switches[0] & 1) &&
                               (first->switches[1] & 1) == (again->switches[1] & 1) &&
                               first->axes == again->axes;
            if (!agree) return report_failure(source, out, "reposition-not-deterministic");
            // Moving the friendly aside: beside the shooter, keeping its own attitude.
            if (!shooter_ || !friendly_ || !source.has_ship_world()) return false;
            const auto shooter = source.ship(*shooter_);
            const auto friendly = source.ship(*friendly_);
            if (!shooter || !friendly) return false;
            // The line of fire runs along z, so 100 to the side in x takes the friendly out of it.
            // Height and z are the shooter's.
            ParityPose pose{
                {shooter->position[0] + 100.0f, shooter->position[1], shooter->position[2]},
                friendly->orientation,
                friendly->yaw_degrees};
            if (!source.relocate(*friendly_, pose)) return false;
            decision_tick_ = source.tick().value_or(0);
            return leave(out, Stage::AwaitClearFire, 1, 1, true, false);
        }
        case Stage::AwaitClearFire: {
            bool fresh = false;
            if (!decision_gate(source, out, fresh)) return false;
            if (!fresh) return true;
            return await_clear_fire(source, out);
        }
        case Stage::FireGuided: {
            if (!shooter_ || !target_) return false;
            const std::uint64_t waited = elapsed(source, stage_tick_);
            // While the guided trigger is still held, no fire frame is submitted. The wait for its
            // release has its own limit, counted from when the guided pair was staged.
            if (source.has_guided_world() && source.guided_trigger_held(*shooter_)) {
                if (waited > limits::kGuidedReleaseTicks) {
                    if (!leave(out, state_, waited, limits::kGuidedReleaseTicks, false, true))
                        return false;
                    return report_failure(source, out, "guided-release-timeout");
                }
                return true;
            }
            if (!source.submit(*shooter_, ParityFrame::GuidedFire, target_)) return false;
            // The clock starts again at the fire frame, so time spent waiting for the release is
            // not charged to the launch.
            stage_tick_ = source.tick().value_or(0);
            return leave(out, Stage::AwaitGuidedLaunch, waited, limits::kGuidedReleaseTicks, false,
                         false);
        }
        case Stage::AwaitGuidedLaunch: {
            if (!shooter_ || !target_) return false;
            const auto launch = source.newest_guided();
            // The launch must be from the shooter at the target and newer than the last one known
            // when the pair was staged; otherwise an earlier rocket between the same two ships
            // would pass for this one. With no earlier launch, any from this pair counts.
            const bool counts = launch && launch->owner == *shooter_ &&
                                launch->target == *target_ &&
                                (!guided_baseline_ || launch->sequence > *guided_baseline_);
            const std::uint64_t waited = elapsed(source, stage_tick_);
            if (!counts) {
                if (waited > limits::kGuidedThreatTicks) {
                    if (!leave(out, state_, waited, limits::kGuidedThreatTicks, false, true))
                        return false;
                    return report_failure(source, out, "guided-threat-timeout");
                }
                return true;
            }
            // The launch has been seen, so the submitted fire frame is cleared before the defence
            // is watched.
            if (!source.submit(*shooter_, ParityFrame::Clear, std::nullopt)) return false;
            // The line gives the threat as the projectile number plus 1000, so projectile 12 is
            // logged as threat 1012.
            if (!out.line(fmt::format("[bot-flare-smoke] staged owner={} threat={} attacker={} "
                                      "realWeaponPath=true",
                                      *target_, launch->projectile + 1000u, *shooter_)))
                return false;
            // The stage clock is deliberately left running here: the flare defence is timed from
            // the fire frame, not from the launch.
            return leave(out, Stage::AwaitFlareDefence, waited, limits::kGuidedThreatTicks, false,
                         false);
        }
        case Stage::AwaitFlareDefence: {
            const std::uint64_t waited = elapsed(source, stage_tick_);
            // The flag is set by the observation pass that ran just before, and it is tested
            // before the limit, so a defence completed on a late frame still passes.
            if (flare_defence_passed_) {
                graph_tick_ = source.tick().value_or(0);
                return leave(out, Stage::AwaitGraphEvidence, waited, limits::kFlareDefenceTicks,
                             false, false);
            }
            if (waited > limits::kFlareDefenceTicks) {
                if (!leave(out, state_, waited, limits::kFlareDefenceTicks, false, true))
                    return false;
                return report_failure(source, out, "flare-defence-timeout");
            }
            return true;
        }
        case Stage::AwaitGraphEvidence: {
            if (!source.has_control_world()) return false;
            const std::uint64_t waited = elapsed(source, graph_tick_);
            // The evidence may have been gathered during any earlier stage, so this wait can end
            // on its first frame. The pair is staged before the state moves; if staging fails, the
            // run fails from this state without a timeout line.
            if (graph_ready(source)) {
                if (!arm_plasma_cadence(source, out)) return false;
                return leave(out, Stage::PlasmaCadence, waited, limits::kGraphEvidenceTicks, false,
                             false);
            }
            if (waited > limits::kGraphEvidenceTicks) {
                if (!leave(out, state_, waited, limits::kGraphEvidenceTicks, false, true))
                    return false;
                return report_failure(source, out, "graph-evidence-timeout");
            }
            return true;
        }
        case Stage::PlasmaCadence:
            return cadence_step(source, out);
        // A passed run goes on answering true, but the observation pass still runs each frame, and
        // a failure there moves even a passed run to failed.
        case Stage::Passed:
            return true;
        case Stage::Failed:
            return false;
    }
    return false;
}

// Takes several frames: it waits for all ships, stages the corridor around a candidate, lets the
// bots plan for a while, and then either commits to that candidate or tries another. The answers
// from the waiting helper keep the state unchanged, so this function is entered again from the top
// on the next frame.
bool BotParityRun::arm_corridor(BotParitySource& source, Write& out) {
    const auto tick = source.tick();
    // Set once, at the first known tick, and not moved by a new candidate, so all the attempts
    // together share one limit.
    if (tick && !arm_tick_) arm_tick_ = *tick;
    // The bounded wait for the ships: checked before anything else, so a run whose ships never
    // come fails with a line.
    auto waiting = [&] {
        // True tells the caller to try again next frame; once the limit is reached the answer is
        // false, after the failure report.
        if (tick && arm_tick_ && *tick - *arm_tick_ >= limits::kArmTicks) {
            if (!leave(out, state_, *tick - *arm_tick_, limits::kArmTicks, false, true))
                return false;
            return report_failure(source, out, "arm-timeout");
        }
        return true;
    };
    if (!source.has_bot_world()) return waiting();
    if (!source.any_ship()) return waiting();
    if (!source.has_control_world()) return false;
    const std::uint8_t ppt = source.players_per_team();
    // The shooter is taken from slots 1 up to the team size, since slot 0 is the friendly, so a
    // team needs at least two seats.
    if (ppt < 2 || ppt > 23) return false;
    // Slot 1 and the first seat of the other team must both be bots before anything is staged.
    if (!source.pilot(1) || !source.pilot(ppt)) return waiting();
    for (unsigned s = 0; s < 2u * ppt; ++s) {
        if (s >= kSlots) return false;
        if (!source.has_ship_world()) return waiting();
        const auto ship = source.ship(static_cast<std::uint8_t>(s));
        // One ship that is missing, still materializing or inactive holds back the whole staging,
        // because every seat is relocated.
        if (!ship || ship->materialization_ticks < limits::kMaterializedTicks || !ship->active)
            return waiting();
    }
    // The shooter: a bot whose own orders let it fight. The corridor is staged around it, and it
    // is watched once its team has planned again from where the staging put it (a bot staged
    // beside an enemy relay may be given its cut, which holds it out of the fight); a bot whose
    // new orders no longer let it fight is passed over for another. While none qualifies the run
    // waits for the teams' own plans. No orders are changed.
    const std::uint64_t now = tick.value_or(0);
    if (staged_shooter_) {
        // Leaves the bots time to make new plans from where they were put; judged sooner, the
        // candidate might still show the orders it had before the move.
        if (now - staged_tick_ < limits::kCorridorSettleTicks) return waiting();
        const std::uint8_t staged = *staged_shooter_;
        // Forgotten whether or not the candidate holds, so a rejected one leaves the way open for
        // the search below in the same frame.
        staged_shooter_.reset();
        const auto pilot = source.pilot(staged);
        if (!pilot) return false;
        if (orders_fight_committed(pilot->mission)) {
            // The ships have flown meanwhile: the corridor is staged again as it stood.
            if (!stage_corridor(source, staged)) return false;
            // The shooter starts the corridor at full energy, as each plasma attacker starts its
            // pair; its orders stay as its team gave them.
            if (!source.restore_energy(staged)) return false;
            shooter_ = staged;
        } else {
            // The search skips this slot until no other candidate is left.
            passed_over_[staged] = true;
        }
    }
    if (!shooter_) {
        auto shooter = corridor_shooter(source);
        if (!shooter && std::ranges::count(passed_over_, true) > 0) {
            // Every bot that qualifies was passed over: each may try again.
            passed_over_ = {};
            shooter = corridor_shooter(source);
        }
        if (!shooter) return waiting();
        if (!stage_corridor(source, *shooter)) return false;
        // This is only a trial: the shooter itself is not set until the settling time has passed
        // and its orders have been read again.
        staged_shooter_ = shooter;
        staged_tick_ = now;
        return waiting();
    }
    const std::uint8_t shooter = *shooter_;
    friendly_ = 0;
    // The first seat of the other team, as teams occupy consecutive slots: slot 5 with teams of
    // five.
    target_ = ppt;
    const auto pilot = source.pilot(shooter);
    if (!pilot) return false;
    // Taken as the starting point, so only a decision made after the corridor stands is treated as
    // fresh by the gate.
    shooter_decision_ = pilot->decision_sequence;
    decision_tick_ = tick.value_or(0);
    const std::uint64_t used = tick && arm_tick_ ? *tick - *arm_tick_ : 0;
    if (!leave(out, Stage::AwaitBlocked, used, limits::kArmTicks, false, false)) return false;
    return out.line(
        fmt::format("[bot-parity] corridor=armed shooter={} friendly=0 target={} "
                    "owner=product-authority",
                    shooter, ppt));
}

// Moves every ship to its corridor pose and then rebases the bots. It runs twice for a shooter
// that is kept, once for the trial and once after settling. False means the grid, a ship, a pose
// or a move was refused, and ships moved before that stay where they were put.
bool BotParityRun::stage_corridor(BotParitySource& source, std::uint8_t shooter) {
    const std::uint8_t ppt = source.players_per_team();
    const auto grid = source.grid();
    // The negated comparison also refuses a NaN tile size. Widths and heights below 65536 convert
    // to float exactly.
    if (!grid || grid->width >= 65536 || grid->height >= 65536 || !(grid->tile_size < 65536.0f))
        return false;
    // The corridor's height: that of the lowest ship, one hovering over the open ground. The
    // shooter's own height put every ship into the underpass roof at rift-crucible's centre
    // (bottom 12, top 14) whenever the shooter stood on a deck at 14.5, and the roof then lay in
    // every line of fire.
    std::optional<float> lowest;
    for (unsigned s = 0; s < 2u * ppt && s < kSlots; ++s) {
        const auto ship = source.ship(static_cast<std::uint8_t>(s));
        if (!ship) return false;
        if (!lowest || ship->position[1] < *lowest) lowest = ship->position[1];
    }
    if (!lowest) return false;
    const float c = grid->tile_size;
    const std::array<float, 2> centre{static_cast<float>(grid->width) * c * 0.5f,
                                      static_cast<float>(grid->height) * c * 0.5f};
    // The other ships stand aside inside the arena: on one narrower than 800 units they stood
    // beyond its edge and fell out of it.
    const auto aside = aside_offset(
        centre, {static_cast<float>(grid->width) * c, static_cast<float>(grid->height) * c}, c, ppt,
        true, true);
    // The shooter's own slot is passed as the height slot, which puts it at the centre, and the
    // first enemy slot as the target. One offset serves both rows because the centre has equal
    // room on either side.
    const auto poses = corridor_poses(centre, aside, *lowest, shooter, ppt, ppt);
    for (std::size_t i = 0; i < poses.size(); ++i) {
        const auto& o = poses[i].orientation;
        // Accepts only a unit rotation about the vertical axis: s and y must carry the whole
        // length, so a tilted or unnormalized orientation fails.
        const float n = std::fma(o.s(), o.s(), o.y() * o.y());
        if (n < 0.999f || n > 1.001f) return false;
        if (!source.relocate(static_cast<std::uint8_t>(i), poses[i])) return false;
    }
    source.rebase_bots();
    return true;
}

std::optional<std::uint8_t> BotParityRun::corridor_shooter(const BotParitySource& source) const {
    // The bot of the run's team with the most energy whose present orders let it fight on
    // (see `orders_fight_committed`), the lower slot on equal energy; slot 0, the friendly that
    // stands in the corridor, is never the shooter. The choice reads the orders and changes none.
    const std::uint8_t ppt = source.players_per_team();
    std::optional<std::uint8_t> best;
    std::uint64_t best_energy = 0;
    for (unsigned s = 1; s < ppt && s < kSlots; ++s) {
        const auto slot = static_cast<std::uint8_t>(s);
        if (passed_over_[s]) continue;
        const auto pilot = source.pilot(slot);
        if (!pilot || !orders_fight_committed(pilot->mission)) continue;
        const auto control = source.control(slot);
        if (!control || !control->bot_authority) continue;
        // A bot with unknown energy counts as empty. It can still be chosen, but only while no
        // other candidate has more.
        const std::uint64_t energy = control->fleet_energy.value_or(0);
        if (!best || energy > best_energy) {
            best = slot;
            best_energy = energy;
        }
    }
    return best;
}

// Lets a state act once per decision of the shooter instead of once per frame. The sequence number
// tells them apart: the same number means wait, a higher one is fresh, and a lower one fails the
// run. Only a fresh decision resets the waiting clock.
bool BotParityRun::decision_gate(BotParitySource& source, Write& out, bool& fresh) {
    fresh = false;
    if (!shooter_ || !source.has_bot_world()) return false;
    const auto pilot = source.pilot(*shooter_);
    if (!pilot) return false;
    if (pilot->decision_sequence == shooter_decision_) {
        const std::uint64_t waited = elapsed(source, decision_tick_);
        // Without a tick there is no way to measure the wait, so it cannot time out.
        if (source.tick() && waited >= limits::kShooterDecisionTicks) {
            if (!leave(out, state_, waited, limits::kShooterDecisionTicks, false, true))
                return false;
            return report_failure(source, out, "shooter-decision-timeout");
        }
        return true;
    }
    if (pilot->decision_sequence < shooter_decision_) return false;
    shooter_decision_ = pilot->decision_sequence;
    decision_tick_ = source.tick().value_or(0);
    fresh = true;
    return true;
}

// Answers the shooter's command when it shows a blocked shot: the pilot is still engaged with the
// target, yet the command has no lock and fires neither weapon, while at least one axis moves.
// None covers both missing data and a command that does not fit.
std::optional<ParityCommand> BotParityRun::require_blocked(const BotParitySource& source) const {
    if (!shooter_ || !target_) return std::nullopt;
    const auto pilot = source.pilot(*shooter_);
    if (!pilot || pilot->target != target_ || !pilot->engaged()) return std::nullopt;
    const auto control = source.control(*shooter_);
    if (!control || !control->command) return std::nullopt;
    ParityCommand command = *control->command;
    if (command.target_lock || command.primary_fire || command.guided_trigger) return std::nullopt;
    // Holding fire while standing still is not enough; the bot must be steering to a new position.
    if (command.axes == std::array<std::uint8_t, 3>{}) return std::nullopt;
    command.primary_fire = false;
    command.guided_trigger = false;
    command.target_lock.reset();
    return command;
}

// Runs once per fresh decision after the friendly has been moved away. The command must be locked
// on the target every time, and a lost lock fails at once. Primary fire completes the proof and
// prepares the guided pair; a locked command without fire only uses up one of the allowed
// decisions.
bool BotParityRun::await_clear_fire(BotParitySource& source, Write& out) {
    if (!shooter_ || !target_ || !source.has_control_world()) return false;
    const auto control = source.control(*shooter_);
    if (!control) return false;
    const auto& command = control->command;
    if (!command || command->target_lock != target_)
        return report_failure(source, out, "clear-target-lost");
    if (command->primary_fire) {
        if (!out.line(fmt::format("[bot-friendly-corridor-smoke] passed shooter={} friendly={} "
                                  "target={} blockedPrimary=true blockedRocket=true "
                                  "repositioned=true deterministic=true clearPrimary=true "
                                  "retainedTarget=true",
                                  *shooter_, friendly_.value_or(0), *target_)))
            return false;
        // The guided pair is staged before the state moves, because the next state measures its
        // wait from the tick that this call stores.
        if (!arm_guided_threat(source)) return false;
        return leave(out, Stage::FireGuided, clear_fire_waits_ + 1u, limits::kClearFireDecisions,
                     true, false);
    }
    // Keeps the 16-bit counter from wrapping back to 0.
    if (clear_fire_waits_ == 65535) return false;
    const std::uint16_t before = clear_fire_waits_++;
    if (before >= limits::kClearFireDecisions - 1) {
        if (!leave(out, state_, clear_fire_waits_, limits::kClearFireDecisions, true, true))
            return false;
        return report_failure(source, out, "clear-fire-timeout");
    }
    return true;
}

bool BotParityRun::arm_guided_threat(BotParitySource& source) {
    if (!shooter_ || !target_) return false;
    if (!source.stage_guided_pair(*shooter_, *target_)) return false;
    // The newest launch is read after the pair is staged and before the lock is submitted. Later
    // launches have higher sequences, so this baseline separates the run's own rocket from earlier
    // ones. It stays empty when there is none.
    guided_baseline_.reset();
    if (source.has_guided_world())
        if (const auto newest = source.newest_guided()) guided_baseline_ = newest->sequence;
    stage_tick_ = source.tick().value_or(0);
    return source.submit(*shooter_, ParityFrame::Lock, target_);
}

// Combines what the observation pass has remembered: a launch line for every seat, all three
// roles, one full squad, two sockets built and two engaged bots. The last condition is different,
// as it reads the present orders and can turn false again while the rest stays true.
bool BotParityRun::graph_ready(const BotParitySource& source) const {
    const unsigned count = 2u * source.players_per_team();
    for (unsigned s = 0; s < count; ++s)
        if (s >= kSlots || !launch_clear_logged_[s]) return false;
    if (!role_logged_[0] || !role_logged_[1] || !role_logged_[2]) return false;
    if (logged_squads_.empty() || logged_sockets_.size() < 2) return false;
    if (std::ranges::count(engagement_logged_, true) < 2) return false;
    return plasma_acceptance_attackers(source).has_value();
}

// Works as a list of exceptions: a bot without a mission qualifies, and so does one with any
// mission name not listed here. A new kind of order that makes bots break off has to be added to
// the list.
bool orders_fight_committed(std::optional<std::string_view> mission) noexcept {
    // An expansion and a recovery keep the rules' objective reserve (72,000 of 100,000), and a
    // cut or a hangar attack tops up to 90 % inside its own field, where every plasma site lies:
    // under any of them a bot breaks off to recharge after its first shots, fight or no fight.
    if (!mission) return true;
    return *mission != "expand" && *mission != "recover" && *mission != "cut" &&
           *mission != "attack-hangar";
}

std::optional<std::array<std::uint8_t, 2>> BotParityRun::plasma_acceptance_attackers(
    const BotParitySource& source) const {
    const std::uint8_t ppt = source.players_per_team();
    if (!source.has_control_world() || !shooter_ || ppt == 0 || !source.has_bot_world())
        return std::nullopt;
    // The cadence is measured on the two bots of the run's team with the most energy whose
    // present orders let them fight on until they run low (see `orders_fight_committed`); the
    // lower slot on equal energy. The choice reads the orders and changes none: while fewer than
    // two bots qualify, the run waits for the teams' own plans to give them such orders.
    std::array<std::optional<std::uint8_t>, 2> best;
    std::array<std::uint64_t, 2> best_energy{};
    // Slot 0 may be chosen here, unlike for the corridor, because no friendly has to stand in the
    // line of fire.
    for (unsigned s = 0; s < ppt && s < kSlots; ++s) {
        const auto slot = static_cast<std::uint8_t>(s);
        const auto pilot = source.pilot(slot);
        if (!pilot || !orders_fight_committed(pilot->mission)) continue;
        const auto control = source.control(slot);
        if (!control || !control->bot_authority) continue;
        const std::uint64_t energy = control->fleet_energy.value_or(0);
        // Keeps the best two in one pass. With energies of 40, 90 and 60 in slots 0, 1 and 2, slot
        // 0 leads first, slot 1 then pushes it to second place, and slot 2 replaces it there,
        // giving 1 and 2. The strict comparisons leave equal energies with the lower slot.
        if (!best[0] || energy > best_energy[0]) {
            best[1] = best[0];
            best_energy[1] = best_energy[0];
            best[0] = slot;
            best_energy[0] = energy;
        } else if (!best[1] || energy > best_energy[1]) {
            best[1] = slot;
            best_energy[1] = energy;
        }
    }
    if (!best[0] || !best[1]) return std::nullopt;
    return std::array<std::uint8_t, 2>{*best[0], *best[1]};
}

// Logs every bot of the team as a candidate, picks the two attackers and stages the first pair.
// The candidate lines come before the choice, so the log shows the energies and orders it was made
// from.
bool BotParityRun::arm_plasma_cadence(BotParitySource& source, Write& out) {
    if (!source.has_control_world()) return false;
    const std::uint8_t ppt = source.players_per_team();
    for (unsigned s = 0; s < ppt && s < kSlots; ++s) {
        const auto slot = static_cast<std::uint8_t>(s);
        const auto pilot = source.pilot(slot);
        if (!pilot) continue;
        const auto control = source.control(slot);
        const auto ship = source.ship(slot);
        if (!control || !ship) return false;
        if (!out.line(fmt::format("[bot-plasma-smoke] candidate player={} role={} objective={} "
                                  "engagementObserved={} energyMilli={} shield={} armor={} "
                                  "authority={}",
                                  s, role_name(pilot->role), pilot->mission.value_or("none"),
                                  engagement_logged_[s] ? "true" : "false",
                                  optional_debug(control->fleet_energy), ship->shield, ship->armor,
                                  control->bot_authority ? "Bot" : "Remote")))
            return false;
    }
    const auto attackers = plasma_acceptance_attackers(source);
    // The second target is the seat after the first enemy seat, so a team of 22 is the largest
    // that fits: its second target is slot 23, the last of 24.
    if (!attackers || !target_ || ppt > 22) return false;
    attackers_ = {(*attackers)[0], (*attackers)[1]};
    // Each attacker gets its own enemy: with teams of five the pairs fire at slots 5 and 6.
    targets_ = {*target_, static_cast<std::uint8_t>(ppt + 1)};
    pair_index_ = 0;
    if (!stage_current_plasma_pair(source, out)) return false;
    return out.line(
        fmt::format("[bot-plasma-smoke] staged attackers={},{} targets={},{} "
                    "serial=true isolated=true realWeaponPath=true",
                    *attackers_[0], *attackers_[1], *targets_[0], *targets_[1]));
}

// Sets up the pair at the current index and runs once for each pair. It parks the other bots,
// releases the attacker, finds a site, places every ship, restores the attacker's energy and only
// then takes the event cursor and the clock, so nothing that happened during the setup is counted.
bool BotParityRun::stage_current_plasma_pair(BotParitySource& source, Write& out) {
    const std::uint8_t p = pair_index_;
    if (p > 1 || !attackers_[p] || !targets_[p] || !attackers_[1] || !source.has_control_world())
        return false;
    const std::uint8_t a = *attackers_[p];
    const std::uint8_t b = *targets_[p];
    const std::uint8_t ppt = source.players_per_team();
    const unsigned count = std::min<unsigned>(2u * ppt, kSlots);
    // Every other bot is parked, the second pair's attacker too while the first pair fires (a bot
    // flying free would come to the fight and stand in its line of fire); it flies as its bot
    // again when its own pair is staged.
    for (unsigned i = 0; i < count; ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        if (slot == a) continue;
        const auto control = source.control(slot);
        if (!control || !control->bot_authority) continue;
        if (!source.submit(slot, ParityFrame::Holding, std::nullopt)) return false;
        // Remembers which seats this run holds, so that only those are released later.
        parked_[i] = true;
    }
    // The second attacker was parked while the first pair fired, and a parked ship would not fire
    // by itself.
    if (parked_[a]) {
        if (!source.submit(a, ParityFrame::Clear, std::nullopt)) return false;
        parked_[a] = false;
    }
    cadence_[p] = {};
    taps_[p] = 0;
    if (!source.tick() || !source.control(a)) return false;
    const auto grid = source.grid();
    if (!grid) return false;
    // The flow is asked for the attacker's own slot, so each pair gets the best site for the bot
    // that has to fire there.
    const auto site = find_plasma_site(
        *grid, [&](std::int32_t x, std::int32_t z) { return source.energy_flow(a, x, z); });
    if (!site) return false;
    const auto attacker_ship = source.ship(a);
    if (!pair_poses_[0] && !attacker_ship) return false;
    // The second pair reuses the first pair's height rather than the height at which its attacker
    // was parked.
    const float y = pair_poses_[0] ? (*pair_poses_[0])[1] : attacker_ship->position[1];
    const float px = site->point[0];
    const float pz = site->point[1];
    const std::array<float, 2> extent{static_cast<float>(grid->width) * grid->tile_size,
                                      static_cast<float>(grid->height) * grid->tile_size};
    // The flags name the direction in which each row extends and must match the signs used in the
    // loop below. For a site at 300, 500 in an 800 by 800 arena with tiles of 8 and teams of five,
    // the first row gets 168 and 276, the second 368 and 400. Slot 2 then parks at 108, 776 and
    // slot 7 at 752, 100.
    const auto aside_a = aside_offset(site->point, extent, grid->tile_size, ppt, false, true);
    const auto aside_b = aside_offset(site->point, extent, grid->tile_size, ppt, true, false);
    for (unsigned i = 0; i < count; ++i) {
        const auto slot = static_cast<std::uint8_t>(i);
        ParityPose pose;
        if (slot == a) {
            pose = {{px, y, pz}, drav_host_api::PhysicsOrientation::identity(), 0.0f};
        } else if (slot == b) {
            pose = {{px, y, pz + 50.0f}, kFacingBack, 180.0f};
        } else {
            const auto ship = source.ship(slot);
            if (!ship) return false;
            // A ship destroyed in the match's fights cannot be moved until it is back.
            if (!ship->active || !(ship->armor > 0.0f)) continue;
            // Each team's row on its own half (team a west, team b east), inside the arena: a
            // parked ship beyond the edge fell out of it, and one on the enemy's half (the second
            // pair's attacker waiting where it flew) lost its energy to the enemy's field.
            const float row = 12.0f * static_cast<float>(i);
            if (i < ppt)
                pose = {{px - aside_a[0] - row, y, pz + aside_a[1]},
                        ship->orientation,
                        ship->yaw_degrees};
            else
                pose = {{px + aside_b[0] + row, y, pz - aside_b[1]},
                        ship->orientation,
                        ship->yaw_degrees};
        }
        if (!source.relocate(slot, pose)) return false;
    }
    // Kept because the cadence step puts the pair back here on every frame, and because the second
    // pair takes its height from the first.
    pair_poses_[p] = std::array<float, 3>{px, y, pz};
    if (!source.stage_plasma_pair(a, b)) return false;
    // The attacker starts its pair at full energy, as the corridor's shooter starts the corridor:
    // what the cadence spends (at most 45,000) then leaves it above the 45,000 at which its orders
    // send it to recharge. Chosen as it happens to stand after a fight or a construction, it
    // could be anywhere down to empty, and at a site's 175 a tick its recharge alone outlasts
    // the pair's 900 ticks.
    if (!source.restore_energy(a)) return false;
    const auto newest = source.newest_plasma();
    // Unlike the observation cursors, this one holds the next sequence to read: with the newest
    // shot at 41, counting starts at 42, so shots fired before the staging are left out.
    cadence_cursor_ = newest ? *newest + 1 : 0;
    pair_tick_ = source.tick().value_or(0);
    return out.line(
        fmt::format("[bot-plasma-smoke] pair-staged pair={} attacker={} target={} "
                    "isolated=true energyFlowMilli={}",
                    p + 1, a, b, site->energy_flow));
}

// Holds the pair in place, counts the attacker's new shots, restarts the count if the fight was
// interrupted, and then checks for completion before the time limit. Finishing the first pair
// stages the second within the same state; finishing the second passes the run.
bool BotParityRun::cadence_step(BotParitySource& source, Write& out) {
    const std::uint8_t p = pair_index_;
    if (p > 1 || !attackers_[p] || !targets_[p] || !pair_poses_[p]) return false;
    const std::uint8_t a = *attackers_[p];
    const std::uint8_t b = *targets_[p];
    const auto& pose = *pair_poses_[p];
    // Repeated every frame, so the ships' own flight cannot change the 50 between them or turn
    // them away while the shots are counted.
    if (!source.relocate(a, {pose, drav_host_api::PhysicsOrientation::identity(), 0.0f}) ||
        !source.relocate(b, {{pose[0], pose[1], pose[2] + 50.0f}, kFacingBack, 180.0f}) ||
        !source.stage_plasma_pair(a, b) || !source.refresh_target_vitality(b))
        return false;
    if (const auto newest = source.newest_plasma()) {
        if (!cadence_cursor_) return false;
        for (std::uint64_t q = *cadence_cursor_; q <= *newest; ++q) {
            const auto e = source.plasma(q);
            cadence_cursor_ = q + 1;
            // Shots of other ships, shots of the attacker that did not come from its ship cannon
            // (source 0) and shots after the count is complete are passed over. The cursor has
            // already moved, so they are not seen again.
            if (!e || e->player != a || e->source != 0 || cadence_[p].done) continue;
            // A shot that breaks the pattern fails the run at once with the counter's reason;
            // there is no second attempt for it.
            const auto counted = count_cadence_shot(cadence_[p], e->charge_permille);
            if (!counted) return report_failure(source, out, counted.error());
            taps_[p] = cadence_[p].taps;
            if (*counted == CadenceStep::Synchronized &&
                !out.line(fmt::format("[bot-plasma-smoke] cycle-synchronized pair={} attacker={} "
                                      "boundarySequence={}",
                                      p + 1, a, q)))
                return false;
            if (q == std::numeric_limits<std::uint64_t>::max()) break;
        }
    }
    // Checked only once a tap has been counted and until the count is done. Just after
    // synchronizing there is nothing to lose yet, and a finished count is not taken back.
    if (cadence_[p].synchronized && cadence_[p].taps >= 1 && !cadence_[p].done) {
        const auto pilot = source.pilot(a);
        const auto control = source.control(a);
        if (!pilot || !control) return false;
        // The pilot and its command must both still be on this target. If the fight broke off, a
        // gap in the shots says nothing about the cadence.
        const bool intact = pilot->target == b && pilot->engaged() && control->command &&
                            control->command->target_lock == b;
        if (!intact) {
            // The count waits for a charged shot again, but the pair's clock keeps running, so
            // repeated interruptions can still end in the timeout.
            cadence_[p].synchronized = false;
            cadence_[p].taps = 0;
            taps_[p] = 0;
            // Only the first interruption of each pair is logged; later ones restart the count
            // silently.
            if (!interruption_logged_[p]) {
                const auto lock = control->command ? control->command->target_lock : std::nullopt;
                if (!out.line(fmt::format(
                        "[bot-plasma-smoke] interrupted pair={} attacker={} target={} "
                        "measurementRestarted=true role={} objective={} engagement={} "
                        "pilotTarget={} controlTarget={} authority={} structureAttack={} "
                        "lastMissionExecution={}",
                        p + 1, a, b, role_name(pilot->role), pilot->mission.value_or("none"),
                        engagement_name(pilot->engagement), optional_debug(pilot->target),
                        optional_debug(lock), control->bot_authority ? "Bot" : "Remote",
                        pilot->structure_attack, pilot->last_mission_execution)))
                    return false;
                interruption_logged_[p] = true;
            }
        }
    }
    const std::uint64_t waited = elapsed(source, pair_tick_);
    if (cadence_[p].done) {
        if (p == 0) {
            // Written here instead of through the leave step, because the state stays the same
            // between the pairs and there is no move to log.
            if (out.measure &&
                !out.line(fmt::format("[acceptance-measure] fixture=bot-parity stage={} used={} "
                                      "limit={} unit=ticks outcome=left",
                                      state_name(state_), waited, limits::kPlasmaPairTicks)))
                return false;
            // The index has to change first, since the staging reads it to find the pair. The
            // staging then starts a new clock, so each pair has the full limit.
            pair_index_ = 1;
            return stage_current_plasma_pair(source, out);
        }
        // The parked bots are released before the passed line is written, so a refused release
        // cannot follow a reported pass.
        if (!restore_plasma_bot_control(source)) return false;
        if (!out.line(fmt::format("[bot-plasma-smoke] passed attackers={},{} taps={},{} "
                                  "charged=2 realWeaponPath=true",
                                  *attackers_[0], *attackers_[1], taps_[0], taps_[1])))
            return false;
        return leave(out, Stage::Passed, waited, limits::kPlasmaPairTicks, false, false);
    }
    if (waited > limits::kPlasmaPairTicks) {
        if (!leave(out, state_, waited, limits::kPlasmaPairTicks, false, true)) return false;
        return report_failure(source, out, "plasma-cadence-timeout");
    }
    return true;
}

// Clears the holding frame of each seat that is still marked as parked and leaves the others
// alone. A mark is removed only once its release was accepted.
bool BotParityRun::restore_plasma_bot_control(BotParitySource& source) {
    const unsigned count = std::min<unsigned>(2u * source.players_per_team(), kSlots);
    for (unsigned i = 0; i < count; ++i) {
        if (!parked_[i]) continue;
        if (!source.submit(static_cast<std::uint8_t>(i), ParityFrame::Clear, std::nullopt))
            return false;
        parked_[i] = false;
    }
    return true;
}

// The run's step in the hosted authority's frame: every frame, in and out of the match; a failed
// step ends the frame with the authority's BotParity error.
using BotParityAuthorityHook =
    SteppedRunHook<BotParityRun, RuntimeBotParitySource,
                   drav_server::rendered::RenderedServerAuthorityError::Kind::BotParity, false>;

std::expected<std::shared_ptr<BotParityRun>, drav_server::rendered::RenderedServerAuthorityError>
arm_bot_parity(drav_server::rendered::RenderedServerAuthority& server,
               const drav_server::rendered::RenderedAuthorityHost& host) {
    using drav_server::rendered::RenderedServerAuthorityError;
    // Makes one advance of a new run, and a failure there becomes the BotParity error. It captures
    // the server and host by reference, so it may only be called while this function is still
    // running.
    const auto first = [&](BotParityRun& run) -> std::expected<void, RenderedServerAuthorityError> {
        RuntimeBotParitySource source(server.runtime, host.lan.physics);
        if (!run.advance(source, host.lan.log))
            return std::unexpected(
                RenderedServerAuthorityError::of(RenderedServerAuthorityError::Kind::BotParity));
        return {};
    };
    return install_owner_run_stepped<BotParityAuthorityHook, BotParityRun>(server, first);
}

}  // namespace drav_scenario_hooks::bot_parity
