/*
 * Drives a network client through scripted lobby scenarios and logs the progress that proves each
 * one. NetworkLobbyAcceptance::step takes one observation at a time: it reports the presentation
 * mode, arms a generation from the replication epoch, tracks whether a human or a bot holds the
 * local ship, then fills in the lobby command. Scenarios 2 to 5 submit at most one new command per
 * generation and repeat it until the roster shows the result. Scenario 1 uses the fleet proof
 * instead, where prepare leads from the lobby to deployment and observe_presentation then counts
 * good presentation generations. A progress line that cannot be written ends the call with an
 * error.
 */
#include "drav_scenarios/network_lobby_acceptance.h"

#include "drav_host_api/log.h"
#include "drav_scenarios/state_line.h"

#include <fmt/format.h>

namespace drav_game_product::acceptance {
namespace {

// Match phases as compared with match_phase; phase_name repeats 1 to 3 as literals, so a changed
// number has to change there too.
constexpr std::uint8_t kLobby = 0;
constexpr std::uint8_t kPlaying = 1;
constexpr std::uint8_t kGameOver = 2;
constexpr std::uint8_t kDeploying = 3;
constexpr std::uint8_t kTeamA = 1;
constexpr std::uint8_t kTeamB = 2;
constexpr std::uint8_t kConnected = 4;  // the presentation mode
// Valid generations needed in a row: 12 for the chase view, then 60 more, counted from zero, for
// the cockpit.
constexpr std::uint16_t kChaseFrames = 12;
constexpr std::uint16_t kCockpitFrames = 60;
constexpr std::string_view kFleetFrame = "vu-r2-zozerarari";

// Reduces the sink's answer to success or failure. Progress lines use level 1 and fleet failures
// use level 3.
bool write_lobby_line(drav_host_api::LogSink& log, std::uint32_t level, std::string_view target,
                      std::string_view message) {
    return drav_host_api::LogSinkExt::log(log, level, target, message).has_value();
}

// A failure without text, returned where a progress or state line could not be written;
// fleet_failure is the variant that carries a message.
std::unexpected<LobbyFailure> silent() {
    return std::unexpected(LobbyFailure{});
}

// A fleet failure: its text, written when it is a valid message; the host's answer is ignored.
std::unexpected<LobbyFailure> fleet_failure(drav_host_api::LogSink& log, std::string_view text) {
    (void)write_lobby_line(log, 3, "vu-r2-fleet", text);
    return std::unexpected(LobbyFailure{std::string(text)});
}

// Swaps teams 1 and 2. Any other value gives 0, which lobby_team_name prints as "none".
std::uint8_t other_team(std::uint8_t team) noexcept {
    if (team == kTeamA) return kTeamB;
    if (team == kTeamB) return kTeamA;
    return 0;
}

constexpr std::string_view kLeftLobby =
    "lobby left before VU-R2 confirmation and team reassignment completed";

// Withdraws readiness. The fleet proof calls this on every step it spends waiting in the lobby, so
// the request is repeated rather than made once.
void unready(LobbyCommand& command) {
    command.lobby_command = true;
    command.ready = false;
}

// Sets just the team fields; both callers run unready first, so the same command also carries
// ready=false.
void request_team(LobbyCommand& command, std::uint8_t team) {
    command.team_change = std::string(lobby_team_name(team));
    command.team_change_written = true;
}

}  // namespace

std::string_view phase_name(std::uint8_t phase) noexcept {
    switch (phase) {
        case 1:
            return "playing";
        case 2:
            return "game-over";
        case 3:
            return "deploying";
        default:
            return "lobby";
    }
}

std::string_view lobby_team_name(std::uint8_t team) noexcept {
    switch (team) {
        case kTeamA:
            return "team-a";
        case kTeamB:
            return "team-b";
        default:
            return "none";
    }
}

std::string_view presentation_mode_name(std::uint8_t mode) noexcept {
    switch (mode) {
        case 0:
            return "client-connecting";
        case 1:
            return "client-preparing";
        case 2:
            return "client-degraded";
        case 3:
            return "client-reconnecting";
        default:
            return "client-connected";
    }
}

std::string_view lobby_command_phase_name(LobbyCommandPhase phase) noexcept {
    switch (phase) {
        case LobbyCommandPhase::Initial:
            return "initial";
        case LobbyCommandPhase::Reconnect:
            return "reconnect";
        case LobbyCommandPhase::ForcedStartReclaim:
            return "forced-start-reclaim";
    }
    return "initial";
}

// Fills the command with ready=true, plus a team name solely for the first command of scenario 2.
// In the other cases team_change is cleared while team_change_written is still set, so a name left
// in the command from before cannot survive. Calling it again with the same arguments gives the
// same command, which lets step repeat it.
void apply_command(LobbyCommand& command, std::uint8_t scenario, LobbyCommandPhase phase,
                   std::uint8_t to_team) {
    command.ready = true;
    command.team_change_written = true;
    if (scenario == 2 && phase == LobbyCommandPhase::Initial) {
        command.team_change = std::string(lobby_team_name(to_team));
    } else {
        command.team_change.reset();
    }
}

// Only scenario 1 receives a fleet. Later code tests for the fleet's presence, not for the number
// 1, to choose between the fleet proof and the command path.
NetworkLobbyAcceptance NetworkLobbyAcceptance::armed(std::uint8_t scenario) {
    NetworkLobbyAcceptance acceptance;
    acceptance.scenario = scenario;
    if (scenario == 1) acceptance.fleet = PfV2Fleet{};
    return acceptance;
}

// Writes a line when the mode differs from the last one reported and returns true without writing
// when it does not. The mode is stored before the write, so a refused line is not tried again for
// the same mode.
bool NetworkLobbyAcceptance::report_presentation(drav_host_api::LogSink& log, std::uint8_t mode) {
    if (last_presentation_mode == mode) return true;
    last_presentation_mode = mode;
    const std::string_view flag = mode == kConnected ? "true" : "false";
    return write_lobby_line(log, 1, "network-lobby",
                            fmt::format("[network-lobby] presentation mode={} readyControl={} "
                                        "rosterVisible={}",
                                        presentation_mode_name(mode), flag, flag));
}

std::expected<void, LobbyFailure> NetworkLobbyAcceptance::step(drav_host_api::LogSink& log,
                                                               const LobbyObservation& o,
                                                               LobbyCommand& command) {
    if (scenario == 0) return {};
    // 1. The presentation mode of the health state; connected reports later.
    std::optional<std::uint8_t> mode;
    // Health and mode use different numbers: health 4 becomes mode 1, while 0, 2 and 3 map to
    // themselves. Health 1 sets no mode here because connected may be reported only after the
    // local slot is known.
    switch (o.health) {
        case 0:
            mode = 0;
            break;
        case 2:
            mode = 2;
            break;
        case 3:
            mode = 3;
            break;
        case 4:
            mode = 1;
            break;
        default:
            break;
    }
    if (mode && !report_presentation(log, *mode)) return silent();
    // 2. The replication epoch arms a generation.
    if (o.epoch == 0) return {};
    // An unset generation also differs from the epoch, so the first nonzero epoch arms too. With
    // epochs 7, 7, 8 the first arms with reconnect=false, the second changes nothing and the third
    // arms with reconnect=true. The flag must be read before generation is overwritten. The fleet
    // is not reset here, so its stage carries over into a new generation.
    if (generation != o.epoch) {
        reconnect = generation.has_value();
        generation = o.epoch;
        completion_reported = false;
        bot_held = false;
        command_phase.reset();
        from_team.reset();
        to_team.reset();
        // Forgetting the mode makes the new generation report its mode again, even if it equals
        // the last one of the old generation.
        last_presentation_mode.reset();
        if (!write_lobby_line(
                log, 1, "lobby-scenario",
                fmt::format("[lobby-scenario] generation armed generation={} reconnect={}", o.epoch,
                            reconnect))) {
            return silent();
        }
    }
    // 3. A connected client that sees itself in the roster.
    if (o.health != 1 || !o.local_player || !o.lobby_present || !o.slot) return {};
    // From here the epoch is nonzero, the health is connected and the local slot exists; the
    // dereference depends on the check above.
    const auto& slot = *o.slot;
    // 4.
    if (!report_presentation(log, kConnected)) return silent();
    // 5. Who controls the local ship.
    if (o.match_phase == kPlaying && !slot.human) {
        // The flag keeps this to one line per hold, however many steps the bot stays in control.
        if (!bot_held) {
            bot_held = true;
            if (!write_lobby_line(
                    log, 1, "network-lobby",
                    fmt::format("[network-lobby] local-control mode=bot-held playerId={} "
                                "phase=playing",
                                slot.player))) {
                return silent();
            }
        }
    } else if (bot_held) {
        // The hold ends when a human has the slot or the match is no longer in the playing phase.
        bot_held = false;
        if (!write_lobby_line(
                log, 1, "network-lobby",
                fmt::format("[network-lobby] local-control mode=human playerId={} phase={}",
                            slot.player, phase_name(o.match_phase)))) {
            return silent();
        }
    }
    // 6. The fleet proof, or the scenario's command.
    if (fleet) return fleet->prepare(log, o.match_phase, slot, command);
    const auto begun = begin_command(log, o.match_phase, slot, command);
    if (!begun) return std::unexpected(begun.error());
    // The command was filled in during this step, so completion is first checked on the next one.
    // The roster that triggered a command is therefore not taken as its result.
    if (*begun == Answer::Taken) return {};
    // Until the roster confirms the result, the same command is filled in again on each step that
    // gets this far. Once completion is reported, the command is left untouched for the rest of
    // the generation.
    if (command_phase && !completion_reported) {
        const auto completed = report_completion(log, slot);
        if (!completed) return std::unexpected(completed.error());
        if (*completed == Answer::NotDone) {
            apply_command(command, scenario, *command_phase, to_team.value_or(0));
        }
    }
    return {};
}

// Decides whether the scenario's condition for a command is met and, if so, logs and fills it in.
// A set command_phase blocks a second submission until step arms a new generation. NotTaken covers
// both "already submitted" and "condition not met yet"; step tells them apart through
// command_phase.
std::expected<NetworkLobbyAcceptance::Answer, LobbyFailure> NetworkLobbyAcceptance::begin_command(
    drav_host_api::LogSink& log, std::uint8_t match_phase, const LobbyRosterSlot& slot,
    LobbyCommand& command) {
    if (command_phase) return Answer::NotTaken;
    std::optional<LobbyCommandPhase> phase;
    std::uint8_t from = slot.team;
    std::uint8_t to = slot.team;
    switch (scenario) {
        case 2:
            // A reconnect is tested first and accepted in any match phase, with the target left at
            // the current team. Otherwise the lobby is required and the target is the opposite
            // team, so a team-a player asks for team-b.
            if (reconnect) {
                phase = LobbyCommandPhase::Reconnect;
            } else if (match_phase == kLobby) {
                phase = LobbyCommandPhase::Initial;
                to = other_team(slot.team);
            }
            break;
        case 3:
            if (match_phase == kLobby) phase = LobbyCommandPhase::Initial;
            break;
        case 4:
            if (match_phase == kLobby && reconnect) phase = LobbyCommandPhase::Reconnect;
            break;
        case 5:
            // Waits until the match is running with a bot in the local slot, then asks for the
            // ship back by readying.
            if (match_phase == kPlaying && !slot.human) {
                phase = LobbyCommandPhase::ForcedStartReclaim;
            }
            break;
        default:
            break;
    }
    if (!phase) return Answer::NotTaken;
    // The phase and teams are kept because later steps need them to repeat the command and to
    // recognise its result.
    command_phase = phase;
    from_team = from;
    to_team = to;
    if (!write_lobby_line(log, 1, "lobby-scenario",
                          fmt::format("[lobby-scenario] command submitted phase={} from={} to={} "
                                      "playerId={} freshLobby=true",
                                      lobby_command_phase_name(*phase), lobby_team_name(from),
                                      lobby_team_name(to), slot.player))) {
        return silent();
    }
    apply_command(command, scenario, *phase, to);
    return Answer::Taken;
}

// Done requires one roster slot that is on the target team, ready and human at the same time. For
// scenario 2's first command, a player moved from team-a to team-b but not yet ready still gives
// NotDone, so step keeps repeating the command.
std::expected<NetworkLobbyAcceptance::Answer, LobbyFailure>
NetworkLobbyAcceptance::report_completion(drav_host_api::LogSink& log,
                                          const LobbyRosterSlot& slot) {
    if (completion_reported) return Answer::Done;
    if (!to_team || slot.team != *to_team || !slot.ready || !slot.human) return Answer::NotDone;
    completion_reported = true;
    const auto phase = scenario == 5 ? LobbyCommandPhase::ForcedStartReclaim
                       : reconnect   ? LobbyCommandPhase::Reconnect
                                     : LobbyCommandPhase::Initial;
    if (!write_lobby_line(log, 1, "lobby-scenario",
                          fmt::format("[lobby-scenario] replicated phase={} team={} ready=true "
                                      "controller=human playerId={} generation={}",
                                      lobby_command_phase_name(phase), lobby_team_name(slot.team),
                                      slot.player, generation.value_or(0)))) {
        return silent();
    }
    return Answer::Done;
}

// ---- The fleet proof.

std::string_view fleet_stage_name(PfV2Fleet::Stage stage) noexcept {
    switch (stage) {
        case PfV2Fleet::Stage::Begin:
            return "begin";
        case PfV2Fleet::Stage::Begun:
            return "begun";
        case PfV2Fleet::Stage::Confirmed:
            return "confirmed";
        case PfV2Fleet::Stage::Reassigned:
            return "reassigned";
        case PfV2Fleet::Stage::Deployed:
            return "deployed";
        case PfV2Fleet::Stage::ChasePublished:
            return "chase-published";
        case PfV2Fleet::Stage::Finished:
            return "finished";
    }
    return "begin";
}

// Switches the stage before writing the transition, so the new stage stands even when the write
// fails.
bool PfV2Fleet::set_state(drav_host_api::LogSink& log, Stage to) {
    const Stage from = stage;
    stage = to;
    return drav_scenarios::write_state_line(log, kFleetRunName, fleet_stage_name(from),
                                            fleet_stage_name(to));
}

// Gives 4 once the chase view has been published and 0 before that; the cockpit checks in
// observe_presentation start at the same stage.
std::uint8_t PfV2Fleet::view_request() const noexcept {
    return stage == Stage::ChasePublished || stage == Stage::Finished ? 4 : 0;
}

// Writes nothing and succeeds while there is no original owner, which prepare records in its first
// stage.
std::expected<void, LobbyFailure> PfV2Fleet::phase_line(drav_host_api::LogSink& log,
                                                        std::string_view phase,
                                                        const LobbyRosterSlot& slot) {
    if (!original_owner) return {};
    if (!write_lobby_line(log, 1, "vu-r2-fleet",
                          fmt::format("[vu-r2-fleet] phase={} frame={} owner={} team={} ready={} "
                                      "originalOwner={}",
                                      phase, kFleetFrame, slot.player, lobby_team_name(slot.team),
                                      slot.ready, *original_owner))) {
        return silent();
    }
    return {};
}

// Advances the lobby half of the proof by at most one stage per call: unready, change team, ready
// again, deploy. Requests are repeated while a stage waits, and leaving the lobby too early is a
// failure. From Deployed onwards it does nothing, because observe_presentation moves the later
// stages.
std::expected<void, LobbyFailure> PfV2Fleet::prepare(drav_host_api::LogSink& log,
                                                     std::uint8_t phase,
                                                     const LobbyRosterSlot& slot,
                                                     LobbyCommand& command) {
    const bool lobby = phase == kLobby;
    switch (stage) {
        case Stage::Begin:
            if (!lobby) return fleet_failure(log, "fleet proof must begin in the VU-R2 lobby");
            // Owner and frame are remembered as the reference for the checks after the team
            // change. The frame is cut to 32 characters here and again when compared, so longer
            // names match on that prefix.
            original_owner = slot.player;
            selected_frame = slot.frame.substr(0, 32);
            if (slot.team == 0) return fleet_failure(log, "fleet owner needs a formation");
            target_team = slot.team == kTeamA ? kTeamB : kTeamA;
            if (!set_state(log, Stage::Begun)) return silent();
            unready(command);
            return phase_line(log, "begin", slot);
        case Stage::Begun:
            // Still ready means the withdrawal has not reached the roster yet, so it is requested
            // again.
            if (slot.ready) {
                if (!lobby) return fleet_failure(log, kLeftLobby);
                unready(command);
                return {};
            }
            if (!set_state(log, Stage::Confirmed)) return silent();
            if (!lobby) return fleet_failure(log, kLeftLobby);
            unready(command);
            request_team(command, target_team);
            return phase_line(log, "confirmed", slot);
        case Stage::Confirmed:
            // The move counts once team, human control and frame all match in one roster slot. It
            // is tested before the lobby check below, so a move that is already visible is
            // accepted even if the lobby has just ended.
            if (slot.team == target_team && slot.human && selected_frame &&
                slot.frame.substr(0, 32) == *selected_frame) {
                // The moved slot must carry a new player id and still be unready: if player 3
                // began the proof, seeing player 3 on the target team fails it.
                if (slot.player == original_owner || slot.ready) {
                    return fleet_failure(log,
                                         "team reassignment lost the unready VU-R2 frame or kept "
                                         "the old owner");
                }
                reassigned_owner = slot.player;
                if (!set_state(log, Stage::Reassigned)) return silent();
                if (lobby) {
                    command.lobby_command = true;
                    command.ready = true;
                }
                return phase_line(log, "reassigned", slot);
            }
            if (!lobby) return fleet_failure(log, kLeftLobby);
            unready(command);
            request_team(command, target_team);
            return {};
        case Stage::Reassigned:
            if (lobby) {
                command.lobby_command = true;
                command.ready = true;
                return {};
            }
            // Game over and deploying are waited out; the retained slot is checked once the match
            // has moved past them.
            if (phase == kGameOver || phase == kDeploying) return {};
            if (slot.player != reassigned_owner || slot.team != target_team || !slot.human ||
                !slot.ready) {
                return fleet_failure(
                    log, "deployment did not retain the VU-R2 frame and reassigned human");
            }
            if (!set_state(log, Stage::Deployed)) return silent();
            return phase_line(log, "playing", slot);
        default:
            return {};
    }
}

// Judges one frame of the presentation half. A frame that is merely incomplete restarts the count,
// while a contradiction, such as a cockpit following another owner, fails the proof at once. These
// hard checks come before the generation test, so they also run when a generation is seen again.
std::expected<void, LobbyFailure> PfV2Fleet::observe_presentation(drav_host_api::LogSink& log,
                                                                  const FleetFrame& f) {
    if (stage != Stage::Deployed && stage != Stage::ChasePublished) return {};
    if (!reassigned_owner) return fleet_failure(log, "missing selected owner");
    bool valid = f.world_owner_alive && f.owner_presented && f.other_found;
    if (f.other_found && !f.other_hull) return fleet_failure(log, "invalid VU-R2 hull");
    valid = valid && f.hull_published && f.world_ui;
    // The chase view must show no cockpit parts at all. After it is published, a missing cockpit
    // frame is just an invalid sample, which leaves room for the view to change.
    if (stage == Stage::Deployed) {
        valid = valid && !f.cockpit_frame && f.interiors == 0 && f.panels == 0 && f.texts == 0;
    } else if (!f.cockpit_frame) {
        valid = false;
    } else {
        if (!f.cockpit_follows_owner) {
            return fleet_failure(log, "cockpit followed a different owner or frame");
        }
        if (!f.product) return fleet_failure(log, "missing selected product");
        if (f.placement_failure) return fleet_failure(log, *f.placement_failure);
        valid = valid && f.panels == 3 && f.texts >= 1 && f.interiors == 1;
    }
    // Each generation is judged once, by its first sample. If generation 40 is first seen invalid,
    // a later good sample of 40 is ignored and counting can resume at 41.
    if (last_generation == f.generation) return {};
    last_generation = f.generation;
    if (!valid) {
        validated_frames = 0;
        return {};
    }
    // Counts valid generations without a gap: eleven good ones followed by a bad one put the chase
    // count back to 0.
    ++validated_frames;
    const bool chase = stage == Stage::Deployed;
    if (validated_frames < (chase ? kChaseFrames : kCockpitFrames)) return {};
    if (!write_lobby_line(
            log, 1, "vu-r2-fleet",
            fmt::format("[vu-r2-fleet] published phase={} owner={} frame={} generation={} "
                        "validatedFrames={} fleetV2=true panels={}",
                        chase ? "chase" : "complete", *reassigned_owner, kFleetFrame, f.generation,
                        validated_frames, f.world_ui ? f.panels : 0))) {
        return silent();
    }
    // The cockpit count must start from zero, or the chase frames would be credited towards its
    // 60.
    validated_frames = 0;
    if (!set_state(log, chase ? Stage::ChasePublished : Stage::Finished)) return silent();
    return {};
}

}  // namespace drav_game_product::acceptance
