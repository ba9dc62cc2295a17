/*
 * Keeps the archive view's state index, focus index, progress and orbit pose in step with the
 * catalogue entry that the subject index selects. Cycling moves to the next state and changes only
 * the progress target, while a reset returns to state 0 and sets progress and target together.
 * Both put the orbit back to the subject's defaults.
 */
#include "drav_game_product/frontend/systems_archive.h"

#include <cstdio>
#include <cstdlib>

namespace drav_game_product::frontend {
namespace {

// An empty identity means focus 0; one that the subject does not contain stops the program.
std::size_t named_focus(const archive::ArchiveSubject& subject,
                        const archive::ArchiveState& state) {
    if (state.default_focus.empty()) return 0;
    const auto index = archive::focus_index(subject, state.default_focus);
    if (!index) {
        std::fputs("Archive state focus identities are catalogue-owned\n", stderr);
        std::abort();
    }
    return *index;
}

}  // namespace

const archive::ArchiveSubject& SystemsArchive::current() const {
    return archive::subjects()[subject];
}

void SystemsArchive::cycle_state() {
    const auto& s = current();
    if (s.states.empty()) return;
    // With three states, 2 wraps to 0; the empty check above keeps the modulo from dividing by
    // zero.
    state = (state + 1) % s.states.size();
    focus = named_focus(s, s.states[state]);
    state_progress_target = s.states[state].progress;
    orbit_yaw = s.default_yaw;
    orbit_pitch = s.default_pitch;
    orbit_distance_scale = 1.0f;
    orbit_touched = false;
}

void SystemsArchive::reset_subject_view() {
    const auto& s = current();
    state = 0;
    if (!s.states.empty()) {
        focus = named_focus(s, s.states[0]);
        state_progress = state_progress_target = s.states[0].progress;
    } else {
        focus = 0;
        state_progress = state_progress_target = 1000.0f;
    }
    orbit_yaw = s.default_yaw;
    orbit_pitch = s.default_pitch;
    orbit_distance_scale = 1.0f;
    orbit_touched = false;
}

std::size_t SystemsArchive::preferred_focus_index(std::size_t subject, std::size_t state) {
    const auto& s = archive::subjects()[subject];
    // A state past the end, or a subject without states, gives focus 0.
    if (state >= s.states.size()) return 0;
    return named_focus(s, s.states[state]);
}

}  // namespace drav_game_product::frontend
