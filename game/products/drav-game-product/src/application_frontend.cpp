// The front end's side of the application: the actions it hands over each frame, the recording
// toggle, the title map switching with its fades and the return to the title.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/community/documents.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/match_ui_component.h"
#include "drav_game_product/network_support.h"
#include "drav_game_product/official_play.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/scenario_runs.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_host_api/product_host.h"
#include "drav_json/writer.h"
#include "drav_server/rendered/authority.h"
#include "official_text.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkMode;
using drav_host_api::CommunityHttpMethod;
using drav_host_api::GameplayRecordingState;
using frontend::FrontendAction;
using frontend::FrontendActionKind;
using frontend::OfficialRequestKind;

// Returned when a name, address, port or finished network configuration does not pass its
// validation, before any network is switched, and when a saved local name is too long for the
// local launch.
constexpr std::uint32_t kActionValueRefused = 81;
// Returned when a match or a direct join is asked for while the session has no local launch, which
// supplies the player name, server name and arena path.
constexpr std::uint32_t kNetworkNotReady = 82;
// The port a LAN host binds in start_authority. A direct join does not assume it, since its port
// comes with the action.
constexpr std::uint16_t kLanPort = 47070;
// The IPv4 wildcard address: the host listens on every local interface, so other machines on the
// network can reach it.
constexpr std::string_view kLanBindAddress = "0.0.0.0";
using official_text::kConnecting;

// Seconds a request rests in Queued before work starts. At 60 frames a second seven frames give
// about 0.117 and the eighth passes the limit.
constexpr float kQueueDelay = 0.12f;
constexpr float kFadeInSpeed = 1.0f / 0.22f;
constexpr float kFadeOutSpeed = 1.0f / 0.18f;

using enum FrontendArenaTransition;

// Arena lines: skipped when not a valid message, a refused write ignored.
void arena_line(drav_host_api::ProductHost& host, std::uint32_t level, std::string_view line) {
    (void)application_log::write(host, level, "arena", line);
}

// Supplies the last word of the fallback notice in toggle_recording. Unavailable and Failed have
// notices of their own there, so they need no word here and would give an empty one.
std::string_view recording_state_word(GameplayRecordingState state) {
    switch (state) {
        case GameplayRecordingState::Ready:
            return "READY";
        case GameplayRecordingState::Preparing:
            return "PREPARING";
        case GameplayRecordingState::Recording:
            return "RECORDING";
        case GameplayRecordingState::Finalizing:
            return "FINALIZING";
        default:
            return "";
    }
}

// Empty text counts as blank, because all_of holds for an empty range. The characters are compared
// directly, so bytes above 127 in UTF-8 text are plain non-blanks whatever the sign of char.
bool blank_text(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

}  // namespace

// ---- The settings notice of a profile save.

std::string_view save_profile_line(drav_host_api::PreferenceStore& store, std::string_view line) {
    // The answer for every refusal and failed write: the caller has already put the settings into
    // use, so only their storage is in doubt.
    constexpr std::string_view kSessionOnly = "ACTIVE FOR THIS SESSION // SAVE FAILED";
    if (line.size() > drav_host_api::PreferenceValue::kMaxBytes) return kSessionOnly;
    for (const char c : line) {
        // The cast matters where char is signed: the UTF-8 byte 0xC3 would read as -61 and be
        // refused as a control character, while as 195 it passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) return kSessionOnly;
    }
    const auto key = drav_host_api::PreferenceKey::try_new("player_profile_v1");
    const auto value = drav_host_api::PreferenceValue::try_new(line);
    if (!key || !value) return kSessionOnly;
    const auto written = store.write_preference(*key, *value);
    if (!written) return kSessionOnly;
    // Unchanged is a success with its own words, while Unavailable and NotPersisted share one
    // line, since in both the profile lives only as long as the session.
    switch (*written) {
        case drav_host_api::PreferenceWrite::Written:
            return "SAVED // ACTIVE NOW";
        case drav_host_api::PreferenceWrite::Unchanged:
            return "ACTIVE // NO CHANGE";
        case drav_host_api::PreferenceWrite::Unavailable:
        case drav_host_api::PreferenceWrite::NotPersisted:
            return "ACTIVE FOR THIS SESSION // PROFILE STORAGE LOCKED";
    }
    // Reached only if the store answers with a value outside the cases above.
    return kSessionOnly;
}

std::uint8_t cycle_graphics_quality(std::uint8_t quality, bool backwards) noexcept {
    // A quality outside 0 to 4 is stepped as if it were 0: forwards gives 1, backwards gives 4.
    if (quality > 4) return backwards ? 4 : 1;
    // Stepping back adds 4 instead of subtracting 1, so the remainder never sees a negative
    // number: 0 gives 4 and 3 gives 2. Forwards, 4 wraps to 0.
    return backwards ? static_cast<std::uint8_t>((quality + 4) % 5)
                     : static_cast<std::uint8_t>((quality + 1) % 5);
}

// ---- Title map switching.

void GameApplication::request_frontend_arena(std::int32_t step) {
    // Without a catalogue there is nothing to step through, and the request is dropped without a
    // message.
    if (!arena_->catalogue()) return;
    // The current arena is identified by its artifact hash, not its id, and the pointer is null
    // while no arena is active. The request only changes the front end's state;
    // poll_frontend_arena does the loading in later frames.
    front_->request_arena(
        arena_->catalogue()->entries(),
        arena_->owner().current ? &arena_->owner().current->arena.artifact_sha256 : nullptr, step);
}

namespace {

// Shared by Queued, Preparing and FadingIn, so a fade in that a new request interrupts still runs
// on towards full while the next map is waited for.
void fade_in(GameFrontend& fe, float dt) {
    fe.transition = std::min(fe.transition + dt * kFadeInSpeed, 1.0f);
}

// Ends a transition without touching the active arena. The prepared candidate is dropped too, so
// that a later activation cannot pick up a map left over from the failed attempt.
void fail_transition(Frontend& front, drav_host_api::ProductHost& host, std::string_view line) {
    front.screens().fail_arena_transition();
    front.prepared_arena().reset();
    arena_line(host, 3, line);
}

void advance_queued(GameFrontend& fe, float dt) {
    fade_in(fe, dt);
    fe.map_transition.timer += dt;
    // The small tolerance absorbs float rounding: steps that should add up to exactly 0.12 may end
    // a hair below it and would otherwise cost one more frame.
    if (fe.map_transition.timer + 0.00001f >= kQueueDelay) {
        fe.map_transition.timer = 0.0f;
        // A target whose map is already prepared skips Preparing. Two empty optionals also compare
        // equal, so a queue without a target goes to FadingOut, which finds no target and fades
        // back in.
        fe.map_transition.state =
            fe.map_transition.prepared == fe.map_transition.target ? FadingOut : Preparing;
    }
    // Sets the text in the frame that leaves Queued, because the Preparing case of
    // advance_map_transition first runs one frame later.
    if (fe.map_transition.state == Preparing && fe.map_transition.target) {
        fe.status_line = "PREPARING MAP // " + frontend_map_name(*fe.map_transition.target);
    }
}

// The state of this frame; true in the frame that enters Activating.
bool advance_map_transition(GameFrontend& fe, float dt) {
    // The usual path is Queued, Preparing, FadingOut, SwapPending, Activating, FadingIn, Idle.
    // This function moves the states that depend on time; take_prepared_map ends Preparing and
    // settle_activated_map ends Activating.
    switch (fe.map_transition.state) {
        case Idle:
            fe.transition = 1.0f;
            break;
        case Queued:
            advance_queued(fe, dt);
            break;
        case Preparing:
            fade_in(fe, dt);
            // The text is repeated each frame until the library has accepted the request; after
            // that the status line is left to whoever writes it next.
            if (!fe.map_transition.started && fe.map_transition.target) {
                fe.status_line = "PREPARING MAP // " + frontend_map_name(*fe.map_transition.target);
            }
            break;
        case FadingOut:
            fe.transition = std::max(fe.transition - dt * kFadeOutSpeed, 0.0f);
            // Snaps to exactly zero near the end. If the target has gone by then, there is nothing
            // to swap in and the current map fades back.
            if (fe.transition <= 0.0001f) {
                fe.transition = 0.0f;
                fe.map_transition.state = fe.map_transition.target ? SwapPending : FadingIn;
            }
            break;
        // A state of its own, so that the swap comes at the earliest one poll after the fade
        // reached zero, not in the same one. The target is checked again because it may have been
        // withdrawn in between.
        case SwapPending:
            if (!fe.map_transition.target) {
                fe.map_transition.state = FadingIn;
                break;
            }
            fe.map_transition.state = Activating;
            return true;
        // Nothing moves with time here: the poll that entered this state does the activation
        // itself, further down in poll_frontend_arena.
        case Activating:
            break;
        case FadingIn:
            fade_in(fe, dt);
            // The mirror of the fade out: close to full is taken as full, and only then does the
            // state rest at Idle.
            if (fe.transition >= 0.9999f) {
                fe.transition = 1.0f;
                fe.map_transition.state = Idle;
            }
            break;
        default:
            break;
    }
    return false;
}

// Keeps a finished preparation of the pending target; false when polling failed, which ends the
// frame's transition work.
bool take_prepared_map(Frontend& front, GameArenaLibrary* library,
                       drav_host_api::ProductHost& host) {
    // A missing library is not a failure at this point: true lets start_map_preparation run, which
    // reports it if a map is really waiting.
    if (!library) return true;
    auto& fe = front.screens();
    auto polled = library->poll_scene(SceneKind::Frontend);
    if (!polled) {
        fail_transition(
            front, host,
            "[arena] frontend map preparation failed error=" + debug_string(polled.error()));
        return false;
    }
    // Nothing has finished yet, which is the normal answer while a map loads.
    if (!*polled) return true;
    auto& ready = **polled;
    // The finished scene may carry another kind of target. Then the pointer is null, the id stays
    // empty and the result falls through to the discard below.
    const auto* target = std::get_if<FrontendTarget>(&ready.target);
    const std::string id = target != nullptr ? target->arena_id : std::string();
    // The selection can change while the library works. If map A finishes when the target is
    // already B, A is logged as stale and dropped, and the transition goes on waiting for B.
    if (target != nullptr && fe.map_transition.target == id) {
        fe.map_transition.prepared = id;
        // Only Preparing moves on. If the target is still Queued, the state stays and the id
        // recorded above lets advance_queued skip Preparing once the delay has run out.
        if (fe.map_transition.state == Preparing) fe.map_transition.state = FadingOut;
        fe.status_line = "COMMITTING MAP // " + frontend_map_name(id);
        // The candidate is moved out of the library's result, so the front end is its sole holder
        // until activation, a failure or a return to the title.
        front.prepared_arena() =
            PreparedFrontendArena{target->path, id, std::move(ready.candidate)};
    } else {
        arena_line(host, 1, "[arena] discarded stale frontend map preparation id=" + id);
    }
    return true;
}

// Gives null for a missing target, a missing catalogue and an unknown id alike; the caller tells
// these apart for its log line. The pointer refers into the catalogue and is good only while that
// stays unchanged.
const GameArenaCatalogueEntry* catalogue_entry(const std::optional<GameArenaCatalogue>& catalogue,
                                               const std::optional<std::string>& target) {
    if (!target || !catalogue) return nullptr;
    for (const auto& candidate : catalogue->entries()) {
        if (candidate.arena_id == *target) return &candidate;
    }
    return nullptr;
}

void start_map_preparation(Frontend& front, GameArenaLibrary* library,
                           const std::optional<GameArenaCatalogue>& catalogue,
                           drav_host_api::ProductHost& host) {
    auto& fe = front.screens();
    // Runs its body in Preparing until the request is accepted. As the state was advanced earlier
    // in the same poll, the request can go out in the very frame that left Queued.
    if (fe.map_transition.state != Preparing || fe.map_transition.started) return;
    const GameArenaCatalogueEntry* entry = catalogue_entry(catalogue, fe.map_transition.target);
    // Tested before the entry, since a missing target also yields a null entry and would otherwise
    // be logged as absent from the catalogue.
    if (!fe.map_transition.target) {
        fail_transition(front, host,
                        "[arena] frontend preparation had no pending target; current map retained");
    } else if (entry == nullptr) {
        fail_transition(
            front, host,
            "[arena] frontend target is absent from the admitted catalogue; current map retained");
    } else if (!library) {
        fail_transition(front, host,
                        "[arena] frontend map library is unavailable; current map retained");
    } else {
        // Copied so that the checks after the call compare against the map that was asked for.
        const std::string requested = entry->arena_id;
        const auto started = library->request_frontend(*entry);
        if (!started) {
            fail_transition(
                front, host,
                "[arena] frontend map request failed error=" + debug_string(started.error()));
        } else if (*started && fe.map_transition.target == requested &&
                   fe.map_transition.state == Preparing) {
            // Set only when the library accepted the request and the transition still waits for
            // that map. If the library answers false, the flag stays clear and the next frame asks
            // again.
            fe.map_transition.started = true;
        }
    }
}

// The activation needs the pending target prepared; false, the transition failed, otherwise.
bool prepared_map_ready(Frontend& front, drav_host_api::ProductHost& host) {
    auto& fe = front.screens();
    if (!fe.map_transition.target) {
        fe.fail_arena_transition();
        arena_line(host, 3,
                   "[arena] frontend activation had no pending target; current map retained");
        return false;
    }
    // A candidate may exist and still belong to an earlier target, so the ids are compared as
    // well; activating the wrong one would show a map other than the selected one.
    if (!front.prepared_arena() || front.prepared_arena()->arena_id != *fe.map_transition.target) {
        front.prepared_arena().reset();
        fe.fail_arena_transition();
        arena_line(host, 3, "[arena] frontend activation emitted without the prepared latest map");
        return false;
    }
    return true;
}

void settle_activated_map(GameFrontend& fe, const PreparedFrontendArena& prepared,
                          drav_host_api::ProductHost& host) {
    // Clears every trace of the finished request, so that the next one starts afresh. The local
    // play flag is raised here because an active arena now stands behind it.
    fe.map_transition.requested = prepared.arena_id;
    fe.map_transition.target.reset();
    fe.map_transition.prepared.reset();
    fe.map_transition.timer = 0.0f;
    // The new map starts at zero and is brought up by the FadingIn case from the next poll on.
    fe.transition = 0.0f;
    fe.map_transition.state = FadingIn;
    fe.map_request.reset();
    // Without this the next target would look already requested, and start_map_preparation would
    // return early and leave it in Preparing.
    fe.map_transition.started = false;
    fe.status_line = "MAP READY // " + frontend_map_name(prepared.arena_id);
    fe.local_play_ready = true;
    fe.title_cinematic.running_arena.reset();
    arena_line(host, 1,
               "[arena] frontend map ready id=" + prepared.arena_id + " path=" + prepared.path);
}

}  // namespace

std::expected<void, std::uint32_t> GameApplication::poll_frontend_arena(
    drav_host_api::ProductHost& host, float delta) {
    // A non-finite step counts as zero, and a long stall counts as 0.1 s, so a two-second hitch
    // while loading cannot jump over a whole fade.
    const float dt = std::isfinite(delta) ? std::clamp(delta, 0.0f, 0.1f) : 0.0f;
    // The order within a poll matters: time first, then finished results, then new requests, then
    // activation. The activation flag is true for one call only and is not stored anywhere.
    const bool activate = advance_map_transition(front_->screens(), dt);
    // Failures of a map switch end here as a normal return, since the current map stays in use and
    // the application can go on.
    if (!take_prepared_map(*front_, arena_->library(), host)) return {};
    start_map_preparation(*front_, arena_->library(), arena_->catalogue(), host);
    // Activation happens only in the frame that entered Activating.
    if (!activate || !prepared_map_ready(*front_, host)) return {};
    PreparedFrontendArena prepared = std::move(*front_->prepared_arena());
    // Moving from an optional leaves it engaged, so it has to be reset, or an emptied candidate
    // would still look prepared.
    front_->prepared_arena().reset();
    // Only the candidate goes to the owner; the path and id stay in the local copy for the steps
    // below.
    GameArenaCandidate& adopted = arena_->owner().adopt_pending(std::move(prepared.candidate));
    // A refused activation fails just the transition, unlike a presentation that cannot be
    // configured, which is returned to the caller as an error.
    if (!activate_arena_for_runtime(host, &adopted)) {
        front_->screens().fail_arena_transition();
        return {};
    }
    const auto configured =
        configure_arena_presentation(arena_->owner().current.get(), PresentationSettings{});
    if (!configured) return std::unexpected(configured.error());
    // start_authority takes its arena path from the local launch, so a local or LAN match started
    // next uses the map now shown on the title.
    if (arena_->local_launch()) arena_->local_launch()->arena_path = prepared.path;
    settle_activated_map(front_->screens(), prepared, host);
    return {};
}

// ---- Return to the title.

void GameApplication::advance_connection_attempt(drav_host_api::ProductHost& host, float seconds) {
    // The front end judges the join from the network's health and the elapsed time; this method
    // only carries out the ending it names. While the join goes on or once it is answered, there
    // is nothing to do.
    switch (front_->advance_join(host, client_->rendered_network_health(), seconds)) {
        case JoinEnd::None:
        case JoinEnd::Answered:
            return;
        case JoinEnd::SearchLan:
            (void)configure_rendered_network(host, RenderedNetworkConfig::discovery());
            return;
        // Drops the network and marks the session offline without return_to_title, so the screen
        // and the arena are left as the front end set them.
        case JoinEnd::GoQuiet:
            client_->retire_rendered_network(host);
            session_->set_network_kind(static_cast<std::uint8_t>(RenderedNetworkMode::Offline));
            return;
    }
}

// Also the clean-up after a failed network switch and a cancelled official request. Callers that
// want to show a message or another screen do so afterwards, because this ends by setting the
// title screen.
void GameApplication::return_to_title(drav_host_api::ProductHost& host) {
    front_->forget_join();
    official_->end_attempt();
    scenarios_->reset_full_match();
    // Servers and the content download are stopped before the client's network is retired and the
    // session left, so nothing keeps running for a match that is being torn down.
    session_->stop_servers(host);
    host.stop_content_download();
    client_->retire_rendered_network(host);
    session_->leave();
    // The server's map offer goes, and with it the arena it had the library prepare.
    session_->relay_records().requested_offer.reset();
    if (arena_->library()) arena_->library()->withdraw_requested();
    front_->prepared_arena().reset();
    // Written before the relay, the match overlay and the world are reset below.
    log_interpolation_summary(host);
    session_->reset_relay();
    match_ui_->overlay().reset();
    match_ui_->state() = LiveMatchUiState{};
    live_->leave_match();
    world_->retire(host);
    world_->reset();
    // Local play depends on a local launch being present, not on how the match ended, and the team
    // size goes back to the one configured there.
    front_->screens().local_play_ready = arena_->local_launch().has_value();
    if (arena_->local_launch())
        front_->screens().team_size = arena_->local_launch()->players_per_team;
    front_->screens().set_screen(FrontendScreen::Title);
    // The active arena survives the return, so the map selection restarts from its id, or from
    // none if no arena is active.
    front_->screens().reset_arena_transition(
        arena_->owner().current
            ? std::optional<std::string>(arena_->owner().current->arena.arena_id)
            : std::nullopt);
}

// ---- Recording.

void GameApplication::toggle_recording(drav_host_api::ProductHost& host) {
    const auto before = host.gameplay_recording_snapshot();
    // Kept apart from the result, so that a press which made no call is not reported as a request.
    bool called = false;
    bool succeeded = false;
    switch (before.state) {
        // A recording still being prepared is stopped too, so a second press shortly after the
        // first cancels it.
        case GameplayRecordingState::Preparing:
        case GameplayRecordingState::Recording:
            called = true;
            succeeded = host.stop_gameplay_recording();
            break;
        case GameplayRecordingState::Unavailable:
        case GameplayRecordingState::Finalizing:
            break;
        // Covers Ready as well as Failed, so a new recording can be started after one that failed.
        default: {
            const auto& s = front_->player_settings();
            const auto request = drav_host_api::GameplayRecordingRequest::pack(
                s.recording_max_minutes, s.recording_60_fps ? 60 : 30,
                static_cast<std::uint8_t>(s.recording_resolution), s.recording_high_quality ? 1 : 0,
                s.recording_game_audio ? 1 : 0);
            called = true;
            succeeded = host.start_gameplay_recording(request);
            break;
        }
    }
    // The state is read again because the notice describes where the call left the recorder. A
    // press during Finalizing makes no call, finds the same state and ends in the last branch with
    // "NOT AVAILABLE WHILE FINALIZING".
    const auto after = host.gameplay_recording_snapshot();
    std::string notice;
    if (called && succeeded && after.state == GameplayRecordingState::Preparing) {
        notice = "RECORDING REQUESTED // PREPARING WINDOW AND ENCODER";
    } else if (called && succeeded && after.state == GameplayRecordingState::Finalizing) {
        notice = "STOP REQUESTED // FINALIZING MP4";
    } else if (after.state == GameplayRecordingState::Unavailable) {
        notice = "RECORDING BACKEND UNAVAILABLE ON THIS PLATFORM";
    } else if (after.state == GameplayRecordingState::Failed) {
        // The recorder's own reason is preferred; the fixed text stands in when that reason is
        // empty or only white space.
        notice = blank_text(after.status_detail)
                     ? std::string("RECORDING FAILED SAFELY")
                     : drav_core::utf8::to_upper_ascii(after.status_detail);
    } else {
        notice = "RECORDING ACTION NOT AVAILABLE WHILE " +
                 std::string(recording_state_word(after.state));
    }
    front_->screens().accept_recording_snapshot(after, 0.0f);
    front_->screens().settings_menu.notice = std::move(notice);
}

// ---- The action bridge.

struct GameApplication::ActionBridge {
    // Made on the stack for one action and holding plain references, so it must not outlive the
    // apply_frontend_action call that built it.
    GameApplication& app;
    drav_host_api::ProductHost& host;

    // Switches to a network configuration; a failed switch returns to the title with the
    // front end's status line set, and the game goes on.
    std::expected<void, std::uint32_t> switch_network(const RenderedNetworkConfig& config) {
        const bool discovery = config.mode() == RenderedNetworkMode::Discovery;
        if (app.configure_rendered_network(host, config) != network_result::kSuccess) {
            app.return_to_title(host);
            // The reason in words, on the title and (through the status line's log) in the log.
            app.front_->screens().status_line = "NETWORK START FAILED";
            if (!app.session_->network_failure().empty()) {
                app.front_->screens().status_line +=
                    " // " + drav_core::utf8::to_upper_ascii(app.session_->network_failure());
            }
            // A failed switch is reported as success to keep the game running. A caller that needs
            // to know the outcome has to look at the current screen, as connect_direct does.
            return {};
        }
        // Discovery only listens for servers and stays on the screen it was started from; each
        // other mode goes straight into the match screen.
        if (!discovery) app.front_->screens().set_screen(FrontendScreen::InMatch);
        return {};
    }

    std::expected<void, std::uint32_t> start_authority(std::uint8_t team_size, bool lan) {
        // All values are checked before switch_network is called, so a refusal here leaves the
        // present network and screen as they were.
        if (!app.arena_->local_launch()) return std::unexpected(kNetworkNotReady);
        const auto& spec = *app.arena_->local_launch();
        const auto name = RenderedNetworkConfig::PlayerName::try_new(spec.player_name);
        if (!name) return std::unexpected(kActionValueRefused);
        // The factories return a result that may itself hold an error, and the optional only
        // bridges the two branches. Hence the double dereference: the first reaches the result,
        // the second the configuration.
        std::optional<RenderedNetworkConfig::Result> config;
        if (lan) {
            const auto bind = drav_host_api::NetworkEndpoint::try_new(kLanBindAddress, kLanPort);
            if (!bind) return std::unexpected(kActionValueRefused);
            config = RenderedNetworkConfig::host(*bind, *name, team_size, spec.server_name,
                                                 spec.arena_path, {}, std::nullopt);
        } else {
            config =
                RenderedNetworkConfig::local(*name, team_size, spec.server_name, spec.arena_path);
        }
        if (!*config) return std::unexpected(kActionValueRefused);
        return switch_network(**config);
    }

    std::expected<void, std::uint32_t> connect_direct(const std::string& address,
                                                      std::uint16_t port) {
        if (!app.arena_->local_launch()) return std::unexpected(kNetworkNotReady);
        // The address is tested on its own first, and port 0 is refused because it names no
        // reachable service.
        if (!drav_host_api::NetworkAddress::try_new(address) || port == 0) {
            return std::unexpected(kActionValueRefused);
        }
        const auto endpoint = drav_host_api::NetworkEndpoint::try_new(address, port);
        const auto name =
            RenderedNetworkConfig::PlayerName::try_new(app.arena_->local_launch()->player_name);
        if (!endpoint || !name) return std::unexpected(kActionValueRefused);
        // The join waits on the screen it was started from until the host answers.
        const FrontendScreen origin = app.front_->screens().current_screen();
        // Screen and selected option are read before the switch, which replaces the screen with
        // InMatch or the title.
        const std::size_t selected = app.front_->screens().selected_option;
        if (auto switched = switch_network(RenderedNetworkConfig::trusted(*endpoint, *name));
            !switched || app.front_->screens().current_screen() != FrontendScreen::InMatch) {
            // Two cases leave here: an error, and a switch that failed and is already back on the
            // title. In the second the returned value is a success, and no join may begin for a
            // network that never started.
            return switched;
        }
        // Only from here does advance_connection_attempt have a join to follow, with the origin to
        // go back to.
        app.front_->begin_join(frontend::endpoint_text(address, port), origin, selected);
        return {};
    }

    void start_request(CommunityRequestKind kind, CommunityHttpMethod method, std::string_view path,
                       std::string_view body = {}) {
        app.official_->lobby().authenticated_start(host, kind, method, path, body,
                                                   community::working_detail(kind));
    }

    // Hands the placement to the client network as one join attempt; a refused placement or a
    // network that does not start leaves the lobby with the rejection.
    void join_placed() {
        auto& lobby = app.official_->lobby();
        // Zero means no quick-play attempt was counted, and the lobby is then asked without an
        // attempt number.
        const std::optional<std::uint64_t> attempt =
            lobby.quick_play_attempts == 0
                ? std::nullopt
                : std::optional<std::uint64_t>(lobby.quick_play_attempts);
        auto taken = lobby.take_network_config_for_attempt(attempt);
        // A refusal and an empty answer are treated alike: either way there is no configuration to
        // connect with.
        if (!taken || !*taken) {
            lobby.network_handoff_failed();
            return;
        }
        // Called directly and not through switch_network, whose failure would return to the title;
        // here the player stays in the lobby, which shows the rejection.
        if (app.configure_rendered_network(host, **taken) != network_result::kSuccess) {
            lobby.network_handoff_failed();
            return;  // the configuration wipes its ticket and key as it is dropped
        }
        auto& quick_play = app.official_->quick_play();
        quick_play.start_attempt();
        app.front_->screens().official_message = std::string(kConnecting);
        // Stored as text so that the later progress lines can name the same endpoint. It is set
        // after start_attempt, which opens the new attempt.
        quick_play.endpoint = frontend::endpoint_text((**taken).endpoint());
        app.front_->screens().official_progress =
            frontend::official_progress_text(quick_play.endpoint, false, 0.0f);
        // Stays on the official screen instead of InMatch, since the connection has only been
        // started at this point.
        app.front_->screens().set_screen(FrontendScreen::OfficialPlay);
    }

    // The code serves only LinkDevice and JoinParty, and the flag only Cancel; the other requests
    // ignore both.
    void official(OfficialRequestKind request, bool back_to_title, const std::string& code) {
        auto& lobby = app.official_->lobby();
        switch (request) {
            case OfficialRequestKind::Open:
                lobby.open(host);
                break;
            case OfficialRequestKind::LinkDevice:
                lobby.link_device(host, code);
                break;
            case OfficialRequestKind::RefreshServers:
                lobby.load_servers(host);
                break;
            case OfficialRequestKind::QuickPlay:
                lobby.quick_play(host);
                break;
            case OfficialRequestKind::CreateParty:
                start_request(CommunityRequestKind::CreateParty, CommunityHttpMethod::Post,
                              "/api/v1/party");
                break;
            case OfficialRequestKind::JoinParty:
                lobby.join_party(host, code);
                break;
            case OfficialRequestKind::RefreshParty:
                start_request(CommunityRequestKind::RefreshParty, CommunityHttpMethod::Get,
                              "/api/v1/party");
                break;
            case OfficialRequestKind::PlaceParty:
                lobby.place_party(host);
                break;
            case OfficialRequestKind::CheckPlacement:
                start_request(CommunityRequestKind::PlacementStatus, CommunityHttpMethod::Get,
                              "/api/v1/party/placement");
                break;
            case OfficialRequestKind::JoinPlaced:
                join_placed();
                break;
            case OfficialRequestKind::RetryPlacement:
                lobby.retry(host);
                break;
            case OfficialRequestKind::Cancel: {
                // Must be read before return_to_title, which sets the title screen and would hide
                // where the player came from.
                const FrontendScreen from = app.front_->screens().current_screen();
                lobby.cancel();
                app.return_to_title(host);
                // Cleared after the return, along with the recovery state, so that the cancelled
                // attempt leaves no text behind on the official screen.
                app.front_->screens().official_message.clear();
                app.front_->screens().official_progress.clear();
                app.front_->screens().quick_play_recovery.reset();
                if (back_to_title) {
                    app.front_->screens().back_to_title(from);
                } else {
                    app.front_->screens().set_screen(FrontendScreen::OfficialPlay);
                }
                break;
            }
            case OfficialRequestKind::LeaveParty:
                start_request(CommunityRequestKind::LeaveParty, CommunityHttpMethod::Delete,
                              "/api/v1/party");
                break;
            case OfficialRequestKind::Unlink:
                lobby.unlink();
                break;
        }
    }

    std::expected<void, std::uint32_t> save_profile(PlayerSettings settings) {
        // Stored first, because each step below reads the settings from the front end and not from
        // the moved argument.
        app.front_->player_settings() = std::move(settings);
        app.session_->relay().accept_audio_settings(app.front_->player_settings().encode());
        const auto& controller = app.front_->player_settings().selected_controller;
        std::optional<std::string_view> chosen;
        // Only a name of 1 to 64 bytes is passed on; otherwise no controller is chosen. The view
        // points into the stored settings, which stay unchanged during the call.
        if (controller && !controller->empty() && controller->size() <= 64) chosen = *controller;
        app.client_->apply_player_input_settings(app.front_->player_settings().bindings, chosen);
        if (app.arena_->local_launch()) {
            if (app.front_->player_settings().local_name.size() >
                LocalLaunchSpec::kMaxPlayerNameBytes) {
                return std::unexpected(kActionValueRefused);
            }
            // Matches and direct joins take their player name from the local launch, so a new name
            // is used from the next one on.
            app.arena_->local_launch()->player_name = app.front_->player_settings().local_name;
        }
        app.front_->screens().settings_menu.notice =
            std::string(save_profile_line(host, app.front_->player_settings().encode()));
        return {};
    }

    void cycle_graphics(bool backwards) {
        const auto settings = host.graphics_settings();
        // Without settings from the host the defaults give the step its starting point.
        const drav_host_api::GraphicsSettings current =
            settings.value_or(drav_host_api::GraphicsSettings{});
        // A lock from the launch environment wins: nothing is saved, and the screen still gets the
        // host's current values.
        if (current.environment_locked) {
            app.front_->screens().accept_graphics_settings(settings);
            app.front_->screens().settings_menu.notice =
                "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED";
            return;
        }
        const auto next = static_cast<drav_host_api::GraphicsQuality>(cycle_graphics_quality(
            static_cast<std::uint8_t>(current.requested_quality), backwards));
        switch (host.save_graphics_quality(next)) {
            case drav_host_api::GraphicsQualitySaveOutcome::Unavailable:
            case drav_host_api::GraphicsQualitySaveOutcome::Failed:
                app.front_->screens().settings_menu.notice = "SETTINGS COULD NOT BE SAVED";
                break;
            case drav_host_api::GraphicsQualitySaveOutcome::Saved:
                app.front_->screens().settings_menu.notice = "SAVED // APPLIES NEXT LAUNCH";
                break;
            case drav_host_api::GraphicsQualitySaveOutcome::Unchanged:
                app.front_->screens().settings_menu.notice = "UNCHANGED // APPLIES NEXT LAUNCH";
                break;
            case drav_host_api::GraphicsQualitySaveOutcome::Locked:
                app.front_->screens().settings_menu.notice =
                    "LAUNCH OVERRIDE ACTIVE // SETTINGS LOCKED";
                break;
        }
        // Read back from the host and not taken from the requested value, so after a failed save
        // the menu shows what is really in force.
        app.front_->screens().accept_graphics_settings(host.graphics_settings());
    }

    void recording_action(std::uint8_t action) {
        // Taken before the action, because its latest clip explains a failure: with no clip there
        // was nothing to open, otherwise the platform refused.
        const auto before = host.gameplay_recording_snapshot();
        const bool done = host.perform_gameplay_recording_action(action);
        const auto after = host.gameplay_recording_snapshot();
        app.front_->screens().accept_recording_snapshot(after, 0.0f);
        const std::string_view not_done = before.latest_clip.empty()
                                              ? "NO FINISHED CLIP YET"
                                              : "PLATFORM ACTION COULD NOT BE OPENED";
        std::string_view notice;
        switch (action) {
            case 0:
                notice = done ? "LATEST CLIP REVEALED" : not_done;
                break;
            case 1:
                // The folder does not depend on a finished clip, so its failure has a text of its
                // own.
                notice = done ? "RECORDINGS FOLDER OPENED" : "RECORDINGS FOLDER IS NOT AVAILABLE";
                break;
            case 2:
                notice = done ? "SHARE SHEET OPENED" : not_done;
                break;
            default:
                notice = done ? "PRIVACY SETTINGS OPENED" : not_done;
                break;
        }
        app.front_->screens().settings_menu.notice = std::string(notice);
    }

    void copy_diagnostics(const std::string& text) {
        // The line is optional: written when valid, a refused write ignored.
        (void)application_log::write(host, 1, "quick-play-diagnostics",
                                     "[quick-play-diagnostics] " + text);
        // The feedback follows the clipboard alone; whether the log line was written does not
        // change it.
        app.front_->screens().clipboard_feedback(host.write_clipboard(text).has_value());
    }

    void edit_code(drav_ui::UiTextEditAction command) {
        app.front_->screens().community_clipboard(host, command);
    }
};

std::expected<void, std::uint32_t> GameApplication::apply_frontend_action(
    drav_host_api::ProductHost& host, FrontendAction action) {
    ActionBridge bridge{*this, host};
    switch (action.kind) {
        case FrontendActionKind::LocalMatch:
            return bridge.start_authority(action.players_per_team, false);
        // Local and LAN matches share one path, and the last argument alone decides whether the
        // authority binds a network port.
        case FrontendActionKind::HostLan:
            return bridge.start_authority(action.players_per_team, true);
        case FrontendActionKind::MapRequest:
            request_frontend_arena(action.direction);
            return {};
        case FrontendActionKind::DiscoverLan:
            return bridge.switch_network(RenderedNetworkConfig::discovery());
        case FrontendActionKind::ConnectDirect:
            return bridge.connect_direct(action.text, action.port);
        case FrontendActionKind::OfficialRequest:
            bridge.official(action.official_kind, action.flag, action.text);
            return {};
        case FrontendActionKind::OpenSettings:
            // The menu is opened first and then given fresh graphics and recording states from the
            // host, so it does not show those from its last visit.
            front_->screens().open_settings(front_->player_settings(), client_->input_snapshot(),
                                            action.flag);
            front_->screens().accept_graphics_settings(host.graphics_settings());
            front_->screens().accept_recording_snapshot(host.gameplay_recording_snapshot(), 0.0f);
            return {};
        case FrontendActionKind::SaveProfile:
            // An action without settings is ignored, as there is nothing to store and the present
            // profile stands.
            if (!action.settings) return {};
            return bridge.save_profile(std::move(*action.settings));
        case FrontendActionKind::Music:
            session_->relay().submit_music_command(std::move(action.music));
            return {};
        case FrontendActionKind::RecordingToggle:
            toggle_recording(host);
            return {};
        case FrontendActionKind::RecordingCommand:
            bridge.recording_action(action.value);
            return {};
        case FrontendActionKind::GraphicsQuality:
            // The value is read as a signed byte to carry a direction: 255 becomes -1 and steps
            // backwards, while 0 and 1 step forwards.
            bridge.cycle_graphics(static_cast<std::int8_t>(action.value) < 0);
            return {};
        case FrontendActionKind::LogDiagnostics:
            bridge.copy_diagnostics(action.text);
            return {};
        case FrontendActionKind::CodeClipboard:
            bridge.edit_code(action.edit);
            return {};
        case FrontendActionKind::ClipboardCopy:
            front_->screens().clipboard_feedback(host.write_clipboard(action.text).has_value());
            return {};
        case FrontendActionKind::ReturnToTitle:
            return_to_title(host);
            return {};
        case FrontendActionKind::Quit:
            (void)host.request_exit();
            return {};
        case FrontendActionKind::None:
            return {};
    }
    // Reached only for a kind outside the listed ones, which is then ignored like None.
    return {};
}

}  // namespace drav_game_product
