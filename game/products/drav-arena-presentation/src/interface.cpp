/*
 * Publishes one frame's overlay into the presentation draft. publish first gives the cockpit its
 * chance to draw, then chooses between the front end and the match UI by the front end's screen,
 * and finally adds the capture panel whenever a front end exists. capture_panel asks capture_look
 * whether and how the capture state is shown, then pushes backing, title, pill, status detail and
 * key hint under fixed paint keys. The first refused push or failed publisher ends the frame with
 * an error code, and what was pushed before it is not taken back here.
 */
#include "drav_game_product/arena_presentation/interface.h"

#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_presentation/store.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace drav_game_product::arena_presentation::interface {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::UiPaintBase;
using drav_presentation::UiTextStyle;

// The panel's coordinates are written for this 2048 by 1152 space; its rectangles and text are
// clipped to it.
constexpr PixelRect kClip{0, 0, 2048, 1152};

struct CaptureLook {
    std::string_view title;
    std::uint32_t color;
    // An empty pill works as a marker, not as a blank label: capture_panel replaces it with
    // elapsed_text, which Recording relies on.
    std::string_view pill;  // empty: the elapsed time
};

// No value means that no panel is drawn, which capture_panel treats as success. Two states have a
// further condition: ClipSaved lasts only while its notice time is above zero, and Recording also
// needs recording_on, so turning that off hides the panel without a change of state.
std::optional<CaptureLook> capture_look(const GameFrontend& f) {
    switch (f.capture_state) {
        case CaptureState::ClipSaved:
            // Written as a negated comparison so that a NaN notice time hides the notice as well
            // as zero or a negative one.
            if (!(f.saved_notice_time > 0.0f)) return std::nullopt;
            return CaptureLook{"GAMEPLAY CAPTURE // CLIP SAVED", 0x5ce88fffu, "SAVED"};
        case CaptureState::Preparing:
            return CaptureLook{"GAMEPLAY CAPTURE // PREPARING", 0x49e7c0ffu, "PREPARING"};
        case CaptureState::Recording:
            if (!f.recording_on) return std::nullopt;
            return CaptureLook{"\u25CF  GAMEPLAY CAPTURE", 0xff4e5bffu, ""};
        case CaptureState::Finalizing:
            return CaptureLook{"GAMEPLAY CAPTURE // FINALIZING", 0x49e7c0ffu, "FINALIZING"};
        case CaptureState::Failed:
            return CaptureLook{"GAMEPLAY CAPTURE // NEEDS ATTENTION", 0xffbe4cffu, "FAILED"};
        case CaptureState::None:
            break;
    }
    return std::nullopt;
}

UiTextStyle style(float size, float line_height, std::int16_t weight, std::uint16_t lines) {
    UiTextStyle s;
    s.family = *drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>::from("ui");
    s.size = size;
    s.line_height = line_height;
    s.tracking = 0.2f;
    s.weight = weight;
    s.max_lines = lines;
    return s;
}

bool text(drav_presentation::PresentationDraft& draft, std::uint64_t key, PixelRect rect,
          std::uint32_t color, std::string_view content, const UiTextStyle& s) {
    // A refused push comes back as false, which the callers pass on by giving up the panel.
    return draft.push_ui_text(UiPaintBase{rect, kClip, key, color, 1.0f}, content, s).is_accepted();
}

bool capture_panel(drav_presentation::PresentationDraft& draft, const ArenaFrameInputs& inputs,
                   const GameFrontend& f) {
    const auto look = capture_look(f);
    if (!look) return true;
    if (!draft
             .push_ui_rectangle(
                 UiPaintBase{{24, 24, 460, 124}, kClip, 0xc000000000000001ull, 0x0c0f17eeu, 1.0f},
                 6.0f, 0.0f)
             .is_accepted() ||
        !draft
             .push_ui_rectangle(
                 UiPaintBase{{24, 24, 460, 124}, kClip, 0xc000000000000002ull, 0x4f6c81ffu, 1.0f},
                 6.0f, 1.0f)
             .is_accepted()) {
        return false;
    }
    if (!text(draft, 0xc000000000000003ull, {40, 44, 294, 16}, look->color, look->title,
              style(12.0f, 16.0f, 600, 1))) {
        return false;
    }
    const std::string elapsed = elapsed_text(f.elapsed_seconds);
    const std::string_view pill = look->pill.empty() ? std::string_view(elapsed) : look->pill;
    // The pill is drawn by the match UI, so a panel that is to be shown needs one even when the
    // front end owns the screen; with no look the function has returned before this test. The
    // pill's background is the look's colour with its low byte, the alpha, replaced by 0x2a:
    // 0x5ce88fff becomes 0x5ce88f2a.
    if (inputs.match_ui == nullptr ||
        !inputs.match_ui->push_label_pill(
            draft, 0xc000000000000004ull, 0xc000000000000006ull, 352.0f, 40.0f, 116.0f, 24.0f,
            {pill, 12.0f, 16.0f, 0.2f, 400}, (look->color & 0xFFFFFF00u) | 0x2au, look->color,
            look->color)) {
        return false;
    }
    if (!text(draft, 0xc000000000000007ull, {40, 68, 428, 44}, 0xebf6faffu,
              f.recording_status_detail(), style(16.0f, 22.0f, 500, 2))) {
        return false;
    }
    std::string hint = inputs.key_labels != nullptr
                           ? inputs.key_labels->keyboard_binding_label(f.capture_binding)
                           : std::string();
    hint += " START / STOP  \u2022  ";
    hint += f.format_recording_bytes(f.recorded_bytes);
    return text(draft, 0xc000000000000008ull, {40, 116, 428, 16}, 0x97b0bcffu, hint,
                style(12.0f, 16.0f, 500, 1));
}

}  // namespace

// Minutes are not wrapped into hours: 125 seconds give "02:05" and 6000 give "100:00". Zero,
// negative and NaN input fail the comparison and give "00:00".
std::string elapsed_text(float seconds) {
    const std::uint32_t whole =
        seconds > 0.0f ? drav_core::numeric::f32_to_u32_saturating(seconds) : 0u;
    char out[32];
    std::snprintf(out, sizeof out, "%02u:%02u", whole / 60u, whole % 60u);
    return out;
}

std::expected<void, std::uint16_t> publish(drav_presentation::PresentationDraft& draft,
                                           const ArenaFrameInputs& inputs,
                                           const arena_data::PreparedArenaData& arena, float dt,
                                           bool cockpit_allowed) {
    bool cockpit_drawn = false;
    if (cockpit_allowed && inputs.world != nullptr && inputs.match_ui_mode != 2 &&
        inputs.world->in_cockpit_view() && inputs.cockpit != nullptr &&
        inputs.match_ui != nullptr) {
        const auto subject = inputs.world->cockpit_subject();
        if (subject && subject->is_cockpit_player && inputs.catalogue.product_view != nullptr) {
            if (auto drawn = inputs.cockpit->publish(draft, *inputs.match_ui, *subject,
                                                     *inputs.catalogue.product_view, dt, arena);
                !drawn) {
                return drawn;
            }
            cockpit_drawn = true;
        }
    }
    // Runs on each path where the cockpit was not published without error, except the early return
    // above, so that a cockpit shown in an earlier frame is told to hide.
    if (!cockpit_drawn && inputs.cockpit != nullptr) inputs.cockpit->hide();

    // Does nothing successfully unless the mode is 1 and a match UI exists. It is a lambda because
    // two paths need it: no front end at all, and a front end on screen 6.
    const auto match_ui = [&]() -> std::expected<void, std::uint16_t> {
        if (inputs.match_ui_mode != 1 || inputs.match_ui == nullptr) return {};
        if (!inputs.match_ui->publish(draft, inputs)) return std::unexpected(kMatchUiFailed);
        return {};
    };
    GameFrontend* front = inputs.front_end;
    if (front == nullptr) return match_ui();
    // Any screen but 6 belongs to the front end and then requires a world; a null world is
    // reported with the same code as a failed front end publish. Screen 6 leaves the frame to the
    // match UI.
    if (front->screen != 6) {
        if (inputs.world == nullptr ||
            !front->publish(draft, inputs.catalogue, inputs.catalogue.product_view, arena)) {
            return std::unexpected(kFrontEndFailed);
        }
    } else if (auto shown = match_ui(); !shown) {
        return shown;
    }
    if (!capture_panel(draft, inputs, *front)) return std::unexpected(kCapturePanelFailed);
    return {};
}

}  // namespace drav_game_product::arena_presentation::interface

// Every float literal of this file, pinned to its bit pattern.
static_assert(drav_core::bit_cast<std::uint32_t>(0.2f) == 0x3e4ccccdu);
static_assert(drav_core::bit_cast<std::uint32_t>(6.0f) == 0x40c00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(12.0f) == 0x41400000u);
static_assert(drav_core::bit_cast<std::uint32_t>(16.0f) == 0x41800000u);
static_assert(drav_core::bit_cast<std::uint32_t>(22.0f) == 0x41b00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(24.0f) == 0x41c00000u);
static_assert(drav_core::bit_cast<std::uint32_t>(40.0f) == 0x42200000u);
static_assert(drav_core::bit_cast<std::uint32_t>(116.0f) == 0x42e80000u);
static_assert(drav_core::bit_cast<std::uint32_t>(352.0f) == 0x43b00000u);
