// The front-end component: the screens' frame, a join in progress and the front end's log lines.

#include "drav_game_product/frontend_component.h"

#include "application_log.h"
#include "drav_client_network/client_network.h"
#include "drav_core/utf8_case.h"
#include "drav_game_product/arena_catalogue.h"
#include "drav_game_product/arena_owner.h"
#include "drav_game_product/frontend/rendering.h"

#include <fmt/core.h>

#include <algorithm>

namespace drav_game_product {

using enum FrontendArenaTransition;

// Looks up the arena's display name by id and passes it through the ASCII upper-caser.
// request_arena shows the result in its queuing status line.
std::string frontend_map_name(std::string_view arena_id) {
    return drav_core::utf8::to_upper_ascii(frontend::rendering::arena_display_name(arena_id));
}

PreparedFrontendArena::PreparedFrontendArena(std::string path_, std::string arena_id_,
                                             std::unique_ptr<GameArenaCandidate> candidate_)
    : path(std::move(path_)), arena_id(std::move(arena_id_)), candidate(std::move(candidate_)) {}
// Destroying or move-assigning the owned candidate needs the complete GameArenaCandidate type, so
// the special members are defaulted here, after the includes, instead of wherever the class is
// used.
PreparedFrontendArena::PreparedFrontendArena(PreparedFrontendArena&&) noexcept = default;
PreparedFrontendArena& PreparedFrontendArena::operator=(PreparedFrontendArena&&) noexcept = default;
PreparedFrontendArena::~PreparedFrontendArena() = default;

Frontend::Frontend() = default;
Frontend::~Frontend() = default;

// Copies the context's readiness flags and arena details into the screens before running them, so
// the step works on this call's values. Without an arena the title argument stays empty, while the
// shown arena id and identity keep what an earlier call left there.
frontend::FrontendAction Frontend::update(const FrontendContext& context, float delta) {
    screens_.local_play_ready = context.local_play_ready;
    screens_.title_cinematic.title_residency_ready = context.title_residency_ready;
    std::optional<frontend::TitleArena> title;
    if (context.arena) {
        const auto& arena = *context.arena;
        title = frontend::TitleArena{arena.identity, arena.width_cells, arena.depth_cells,
                                     arena.unit_size};
        screens_.shown_arena_id = arena.arena_id;
        screens_.shown_arena_identity = arena.artifact_sha256;
    }
    return screens_.update(context.input, delta, title);
}

// Moves the map selection one entry through the catalogue and queues, keeps or cancels the
// transition to it. It only records what is wanted: state, target and selection change here, but
// no arena is loaded or swapped.
void Frontend::request_arena(std::span<const GameArenaCatalogueEntry> entries,
                             const std::array<std::uint8_t, 32>* current_identity,
                             std::int32_t step) {
    if (entries.size() < 2) return;
    auto& fe = screens_;
    const std::size_t count = entries.size();
    // A null identity, or one that matches no entry, leaves the first catalogue entry standing in
    // for the current arena.
    std::size_t current = 0;
    if (current_identity != nullptr) {
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].artifact_sha256 == *current_identity) {
                current = i;
                break;
            }
        }
    }
    // Refreshed only while idle. Once a transition is under way this keeps the arena it set out
    // from, which is how a later press can be recognised as going back.
    if (fe.map_transition.state == Idle) fe.map_transition.requested = entries[current].arena_id;
    std::size_t start = current;
    // A pending selection becomes the starting point, so quick presses add up instead of each
    // counting from the arena on show. An index past the end of the map list is never
    // dereferenced.
    if (fe.map_request) {
        // The selection indexes the front end's map list, which follows the catalogue.
        const std::string& selected = fe.arenas.size() > *fe.map_request
                                          ? fe.arenas[*fe.map_request].arena_id
                                          : std::string();
        for (std::size_t i = 0; i < count; ++i) {
            if (entries[i].arena_id == selected) start = i;
        }
    }
    // Wraps at both ends, and a step of zero counts as forward. With three entries, start 0 and
    // step -1 give 2, while start 2 and step 1 give 0.
    const std::size_t wanted =
        step < 0 ? (start == 0 ? count - 1 : start - 1) : (start + 1) % count;
    const std::string& wanted_id = entries[wanted].arena_id;
    // The catalogue index can't be used for the map list directly, so the wanted id is looked up
    // there again.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < fe.arenas.size(); ++i) {
        if (fe.arenas[i].arena_id == wanted_id) {
            found = i;
            break;
        }
    }

    // An arena being activated is past recall: the pending selection is dropped, and the target
    // and prepared_ are left for the activation to finish with.
    if (fe.map_transition.state == Activating) {
        fe.map_request.reset();
        return;
    }
    // The selection has come back to the arena the transition began from, so it is cancelled. With
    // two maps, a second press does this: the first queues entry 1, the next steps from 1 back to
    // 0.
    if (fe.map_transition.requested == wanted_id) {
        fe.map_transition.target.reset();
        fe.map_transition.prepared.reset();
        fe.map_transition.timer = 0.0f;
        fe.map_transition.started = false;
        // A picture already faded in, within rounding, is snapped to 1 and goes idle; one caught
        // part-way has to fade back in first.
        if (fe.transition >= 0.9999f) {
            fe.transition = 1.0f;
            fe.map_transition.state = Idle;
        } else {
            fe.map_transition.state = FadingIn;
        }
        fe.map_request.reset();
    } else {
        // A new target discards the progress made for the old one. Asking again for the same
        // target leaves a transition already queued or preparing alone, so its work isn't
        // restarted.
        if (fe.map_transition.target != wanted_id) {
            fe.map_transition.target = wanted_id;
            fe.map_transition.prepared.reset();
            fe.map_transition.started = false;
            fe.map_transition.timer = 0.0f;
            fe.map_transition.state = Queued;
        } else if (fe.map_transition.state < Queued || fe.map_transition.state > Activating) {
            fe.map_transition.state = Queued;
            fe.map_transition.timer = 0.0f;
        }
        // A wanted arena absent from the map list is still queued as the target, but leaves no
        // selection, so the next press counts from the current arena.
        if (found) {
            fe.map_request = *found;
        } else {
            fe.map_request.reset();
        }
        fe.status_line = "QUEUING MAP // " + frontend_map_name(wanted_id);
    }
    // Frees a candidate built for a target that was cancelled or replaced. The target is tested
    // before it is dereferenced, because the cancelling branch above has just emptied it.
    if (prepared_ &&
        (!fe.map_transition.target || prepared_->arena_id != *fe.map_transition.target)) {
        prepared_.reset();
    }
}

// Shows the first connecting text at zero seconds, then starts the join. The texts must be built
// before the last line, which moves the shown name away; emplace also replaces a join still in
// progress.
void Frontend::begin_join(std::string shown, FrontendScreen origin, std::size_t selected_option) {
    screens_.set_screen(origin);
    screens_.selected_option = selected_option;
    screens_.connection_status = frontend::connecting_text(shown, 0.0f);
    screens_.status_line = screens_.connection_status;
    join_.emplace(std::move(shown), origin);
}

// Steps the join once and tells the caller how it ended, or None while it waits or when there is
// none. Each ending clears join_, so it is reported once.
JoinEnd Frontend::advance_join(drav_host_api::LogSink& log,
                               const drav_client_network::RenderedNetworkHealth& health,
                               float seconds) {
    if (!join_) return JoinEnd::None;
    auto step = join_->step(screens_.current_screen(), health, seconds);
    using frontend::ConnectionOutcome;
    switch (step.outcome) {
        case ConnectionOutcome::Waiting:
            screens_.connection_status = step.status;
            screens_.status_line = std::move(step.status);
            return JoinEnd::None;
        case ConnectionOutcome::Answered:
            join_.reset();
            screens_.set_screen(FrontendScreen::InMatch);
            return JoinEnd::Answered;
        case ConnectionOutcome::Refused:
        case ConnectionOutcome::TimedOut:
        case ConnectionOutcome::Abandoned:
            break;
    }
    // Both values are read before the reset, which destroys the join that holds the origin.
    const FrontendScreen origin = join_->origin();
    const bool on_origin = screens_.current_screen() == origin;
    join_.reset();
    (void)application_log::write(
        log, 1, "frontend",
        fmt::format("[frontend] join ended outcome={} status=\"{}\"",
                    step.outcome == ConnectionOutcome::Refused    ? "refused"
                    : step.outcome == ConnectionOutcome::TimedOut ? "timed-out"
                                                                  : "abandoned",
                    step.status));
    // The failure text replaces the status only if the player is still on the screen that began
    // the join; elsewhere it would overwrite an unrelated message. The log line above reads the
    // status before it is moved from here.
    if (on_origin) {
        screens_.connection_status = step.status;
        screens_.status_line = std::move(step.status);
    }
    // The LAN directory searches again; anywhere else the network goes quiet.
    return on_origin && origin == FrontendScreen::LanServers ? JoinEnd::SearchLan
                                                             : JoinEnd::GoQuiet;
}

// Logs what changed since the last call by comparing the screens with logged_. Failed writes of
// the frontend lines are ignored; the result is false only when a title-cinematic line can't be
// written.
bool Frontend::publish(drav_host_api::LogSink& log) {
    auto& logged = logged_;
    const auto& front = screens_;
    if (front.current_screen() != logged.screen || front.status_line != logged.status) {
        const std::string line =
            fmt::format("[frontend] screen={} from={} status=\"{}\"",
                        frontend::screen_name(front.current_screen()),
                        frontend::screen_name(logged.screen), front.status_line);
        (void)application_log::write(log, 1, "frontend", line);
        // Updated after the line is formatted, since its "from" field needs the previous screen. A
        // change of status alone logs the same screen twice.
        logged.screen = front.current_screen();
        logged.status = front.status_line;
    }
    // The title menu's moves too, so that a log tells which presses reached the game.
    if (front.current_screen() == FrontendScreen::Title &&
        front.selected_option != logged.title_option) {
        (void)application_log::write(
            log, 1, "frontend",
            fmt::format("[frontend] selection screen={} option={}",
                        frontend::screen_name(FrontendScreen::Title), front.selected_option));
    }
    // Recorded on every screen, not just the title, so returning to the title logs a selection
    // only if the option differs from the last one seen anywhere.
    logged.title_option = front.selected_option;
    const bool rows_changed =
        !std::ranges::equal(front.lan_servers, logged.lan_rows, {}, &frontend::LanServerRow::label);
    // Only labels are compared, so other changes to a row go unlogged. Changes made while another
    // screen is up stay pending, as the remembered rows are replaced only here.
    if (front.current_screen() == FrontendScreen::LanServers && rows_changed) {
        logged.lan_rows.clear();
        std::string line = fmt::format("[frontend] lan-servers rows={}", front.lan_servers.size());
        for (const auto& row : front.lan_servers) {
            logged.lan_rows.push_back(row.label);
            line += fmt::format(" \"{}\"", row.label);
        }
        (void)application_log::write(log, 1, "frontend", line);
    }
    for (auto line : {screens_.take_title_acceptance_shot_log(),
                      screens_.take_title_acceptance_capture_log()}) {
        if (line && !application_log::write(log, 1, "title-cinematic", *line)) return false;
    }
    return true;
}

}  // namespace drav_game_product
