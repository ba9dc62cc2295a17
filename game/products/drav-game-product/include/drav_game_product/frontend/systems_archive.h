#pragma once
// The systems archive's position in the archive catalogue (subject, focus, state) with its orbit
// camera and state animation, and the three navigation operations. Plain values; the archive
// step of the front end and the launch scenario drive it.

#include "drav_game_product/frontend/archive.h"
#include "drav_presentation/push_outcome.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace drav_presentation {
class PresentationDraft;
}

namespace drav_game_product::frontend {

struct SystemsArchive {
    std::size_t subject = 0;
    std::size_t focus = 0;
    std::size_t state = 0;
    float orbit_yaw = -0.64f;
    float orbit_pitch = 0.24f;
    float orbit_distance_scale = 1.0f;
    float state_progress = 1000.0f;
    float state_progress_target = 1000.0f;
    float archive_seconds = 0.0f;
    bool orbit_touched = false;
    bool clean_capture = false;

    // The next product state of subjects with states; nothing for the others.
    void cycle_state();
    // First state, the focus it names, its progress and the subject's default camera.
    void reset_subject_view();
    // The focus the state names, else 0.
    static std::size_t preferred_focus_index(std::size_t subject, std::size_t state);

    const archive::ArchiveSubject& current() const;

    // The copy panel's anchors: where the focus block, the product line and the state block
    // begin.
    struct CopyAnchors {
        std::int32_t focus_top = 0;
        std::int32_t product_line_top = 0;
        std::int32_t state_top = 0;
    };
    // Name, class line, role, engineering, support lines, then the focus block, the product
    // line and the state block.
    static drav_presentation::PushOutcome publish_archive_subject_copy(
        std::size_t focus, std::size_t state, drav_presentation::PresentationDraft& draft,
        const archive::ArchiveSubject& subject, std::size_t position_in_category,
        std::size_t category_size, std::string_view product_identity, CopyAnchors anchors);
    static drav_presentation::PushOutcome publish_archive_focus(
        std::size_t focus, drav_presentation::PresentationDraft& draft,
        std::span<const archive::ArchiveFocus> focuses, std::int32_t top);
    static drav_presentation::PushOutcome publish_archive_state(
        std::size_t state, drav_presentation::PresentationDraft& draft,
        std::span<const archive::ArchiveState> states, std::int32_t top);
    static drav_presentation::PushOutcome publish_archive_actions(
        std::size_t state, drav_presentation::PresentationDraft& draft,
        std::span<const archive::ArchiveState> states, std::int32_t button_top,
        std::int32_t hint_top);
};

}  // namespace drav_game_product::frontend
