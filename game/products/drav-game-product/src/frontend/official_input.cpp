// The official screen's input step: the frame's pointer, editor keys, typed text and menu
// actions go into the retained document; the one message of the frame becomes the front end's
// action.

#include "drav_core/utf8.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend/official_document.h"
#include "drav_host_api/input.h"
#include "drav_presentation/scene.h"
#include "drav_ui/editor_input.h"
#include "drav_ui/host_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace drav_game_product::frontend {
namespace {

using drav_player_input::DravAction;
using drav_ui::UiEditorKey;
using drav_ui::UiNavigationKey;
using drav_ui::UiPointerKind;
using Events = drav_ui::UiInputResult<OfficialMessage>;

constexpr std::string_view kIncompleteCode =
    "Enter all 8 characters from your code before continuing.";

std::int32_t saturate(double value) {
    // NaN fails each comparison below and would reach the cast. Converting NaN or a value outside
    // the integer's range is undefined in C++, so those cases are settled first. Values in range
    // are cut towards zero: 12.9 gives 12 and -0.5 gives 0.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// Gives a point whenever the pointer has a position, not just on a release, because the document
// also needs plain moves.
std::optional<drav_presentation::CanvasPoint> canvas_point(
    const drav_host_api::PhysicalInputSnapshot& input) {
    const auto position = input.pointer().position();
    const auto surface = input.surface();
    if (!position || !surface || surface->width == 0 || surface->height == 0) return std::nullopt;
    const double w = surface->width;
    const double h = surface->height;
    // On a 2560 by 1080 surface the ratios are 1.25 and 0.9375. The smaller one makes the canvas
    // 1920 wide, with bars of 320 on the left and right.
    const double scale = std::min(w / 2048.0, h / 1152.0);
    const drav_presentation::CanvasMapping mapping{scale, (w - 2048.0 * scale) / 2.0,
                                                   (h - 1152.0 * scale) / 2.0, 2048, 1152};
    return mapping.to_canvas(position->x, position->y);
}

bool held(UiEditorKey key, const drav_host_api::PhysicalInputSnapshot& input) {
    return drav_ui::host_input::host_editor_key_pressed(key, input);
}

// The numbers are positions in UiEditorKey and must follow its order. Keys 3 and 4 can both edit
// and navigate: editor_key() tries them as an edit first and falls back to navigation.
bool is_edit_key(std::size_t k) {
    return k == 3 || k == 4 || (k >= 7 && k <= 16);
}

UiNavigationKey navigation_key(UiEditorKey key, std::uint8_t modifiers) {
    switch (key) {
        case UiEditorKey::Tab:
            return (modifiers & drav_ui::editor_modifier::kShift) != 0 ? UiNavigationKey::Previous
                                                                       : UiNavigationKey::Next;
        case UiEditorKey::Enter:
            return UiNavigationKey::Activate;
        case UiEditorKey::Escape:
            return UiNavigationKey::Cancel;
        case UiEditorKey::Left:
            return UiNavigationKey::Left;
        case UiEditorKey::Right:
            return UiNavigationKey::Right;
        case UiEditorKey::Up:
            return UiNavigationKey::Up;
        // Whatever is not named above counts as Down, so callers have to keep other keys out, as
        // editor_key() does with its test for k above 6.
        default:
            return UiNavigationKey::Down;
    }
}

// The frame's input steps over the retained document. Every dispatch's events are applied as
// they come; the last message any of them carries is the frame's message.
struct OfficialInputSteps {
    OfficialUi& official;
    const FrontendFrame& frame;
    drav_ui::UiDocument<OfficialMessage>& doc;
    std::optional<OfficialMessage> message{};

    void apply(const Events& result) {
        if (auto m = official.apply_events(result.events)) message = *m;
    }

    void release_focus() {
        // With the latches cleared, a key that is still down when interaction returns counts as
        // newly pressed.
        official.editor_latch.fill(false);
        (void)doc.dispatch_pointer(UiPointerKind::Cancel, 0, 0);
    }

    // False when the document refuses a pointer event: the frame then ends without a message.
    bool pointer() {
        const auto point = canvas_point(frame.input);
        // No position is not a refusal: the frame goes on, so the keyboard works without a
        // pointer.
        if (!point) return true;
        const std::int32_t x = saturate(point->x);
        const std::int32_t y = saturate(point->y);
        const auto dispatch = [&](UiPointerKind kind) {
            auto result = doc.dispatch_pointer(kind, x, y);
            if (!result) return false;
            apply(*result);
            return true;
        };
        // Move goes first so the document knows the place before the button changes. Down comes
        // before Up, so a press and release within one frame still arrive in the right order.
        if (!dispatch(UiPointerKind::Move)) return false;
        if (frame.input.pointer().primary_pressed() && !dispatch(UiPointerKind::Down)) return false;
        if (frame.input.pointer().primary_released() && !dispatch(UiPointerKind::Up)) return false;
        return true;
    }

    std::uint8_t held_modifiers() const {
        std::uint8_t modifiers = 0;
        if (held(UiEditorKey::Shift, frame.input)) modifiers |= drav_ui::editor_modifier::kShift;
        if (held(UiEditorKey::Control, frame.input)) {
            modifiers |= drav_ui::editor_modifier::kControl;
        }
        if (held(UiEditorKey::Super, frame.input)) modifiers |= drav_ui::editor_modifier::kSuper;
        if (held(UiEditorKey::Alt, frame.input)) modifiers |= drav_ui::editor_modifier::kAlt;
        return modifiers;
    }

    // A key acts only in the frame it goes down. The keys' results are applied after all keys
    // have been dispatched.
    void editor_keys(std::uint8_t modifiers) {
        std::vector<Events> results;
        results.reserve(64);
        for (std::size_t k = 0; k < OfficialUi::kEditorKeys; ++k) {
            const bool down = held(static_cast<UiEditorKey>(k), frame.input);
            bool& latched = official.editor_latch[k];
            // A key going down in frame 1 acts and is latched, in frame 2 it is still down and is
            // skipped, and once it is up the latch opens for the next press. Holding a key
            // therefore does not repeat it.
            if (latched && !down) latched = false;
            if (!down || latched) continue;
            latched = true;
            editor_key(k, modifiers, results);
        }
        // Applied in key order, so when two keys in one frame both carry a message, the one with
        // the higher number wins.
        for (const auto& result : results)
            apply(result);
    }

    // Tries a key in three ways, in this order: as a text edit in the focused field, as Enter
    // submitting a code, then as navigation. The first that fits ends the method, so one press has
    // one effect.
    void editor_key(std::size_t k, std::uint8_t modifiers, std::vector<Events>& results) {
        const auto key = static_cast<UiEditorKey>(k);
        const auto focused = doc.router.focused;
        const bool field_focused =
            focused && drav_ui::hit_testing::is_editable(doc.arena(), *focused);
        if (is_edit_key(k)) {
            if (const auto command = drav_ui::text_edit_command(key, modifiers);
                command && field_focused) {
                Events result;
                result.target = result.focused = focused;
                result.handled = true;
                // The edit is built here as an event aimed at the focused field, so it travels
                // through apply() like the events the document returns.
                result.events.push(
                    drav_ui::input_event::Edit{*focused, command->extend, command->action});
                results.push_back(std::move(result));
                return;
            }
        }
        // Keys above 6 have no navigation meaning, so without a focused field or a matching
        // command they do nothing.
        if (k > 6) return;
        // Enter in a code field submits the code instead of activating the focused element. The
        // kind of field shown decides between linking a device and joining a party.
        if (key == UiEditorKey::Enter && field_focused && official.view &&
            official.view->code_field != OfficialCodeField::None) {
            Events result;
            result.target = result.focused = focused;
            result.handled = true;
            result.events.push(drav_ui::input_event::Message<OfficialMessage>{
                OfficialMessage::action(official.view->code_field == OfficialCodeField::DeviceLink
                                            ? OfficialOption::LinkDevice
                                            : OfficialOption::JoinParty)});
            results.push_back(std::move(result));
            return;
        }
        if (auto result = doc.dispatch_navigation(navigation_key(key, modifiers)))
            results.push_back(std::move(*result));
    }

    // Typed text goes in unless Control or Super is held.
    void typed_text(std::uint8_t modifiers) {
        // With a shortcut held, the letter belongs to the shortcut: a paste would otherwise also
        // type its "v".
        if ((modifiers & (drav_ui::editor_modifier::kControl | drav_ui::editor_modifier::kSuper)) !=
            0) {
            return;
        }
        std::string typed;
        for (const char32_t c : frame.input.text().codepoints()) {
            if (const auto encoded = drav_core::utf8::encode(c)) typed.append(encoded->view());
        }
        if (!typed.empty()) apply(doc.text_input(typed));
    }

    // Navigation by action; the keys themselves came as editor keys.
    void action_navigation() {
        const auto pressed = [&](DravAction action) { return frame.actions[action].pressed; };
        // A press of the Up key has already been dispatched by editor_keys(). Without the second
        // test one press would navigate twice; with it the action counts when it comes from
        // another binding. Down and activate work the same way.
        if (pressed(DravAction::UiUp) && !held(UiEditorKey::Up, frame.input)) {
            if (auto r = doc.dispatch_navigation(UiNavigationKey::Previous)) apply(*r);
        }
        if (pressed(DravAction::UiDown) && !held(UiEditorKey::Down, frame.input)) {
            if (auto r = doc.dispatch_navigation(UiNavigationKey::Next)) apply(*r);
        }
        if (pressed(DravAction::UiActivate) && !held(UiEditorKey::Enter, frame.input)) {
            if (auto r = doc.dispatch_navigation(UiNavigationKey::Activate)) apply(*r);
        }
    }
};

// The shown field's code becomes the code entry; false when there is none to act on.
bool take_code(GameFrontend& frontend) {
    auto& official = frontend.official;
    if (!official.view || official.view->code_field == OfficialCodeField::None) return false;
    auto* field = official.shown_field();
    if (field == nullptr) return false;
    // An empty field is not an error yet: its placeholder and helper say what to type. Only a
    // code begun and left short is.
    if (field->text().empty()) return false;
    // size() counts bytes, which equals characters for a plain ASCII code. A code of 7 or 9 bytes
    // is refused, and the rebuild lets the validation text appear.
    if (field->text().size() != 8) {
        official.validation = std::string(kIncompleteCode);
        official.mark_rebuild();
        return false;
    }
    frontend.code_entry = field->text();
    return true;
}

FrontendAction activate_option(GameFrontend& frontend, OfficialOption option) {
    // The code is taken first. If that fails the option stops here, with the selection and the
    // clipboard feedback untouched.
    if ((option == OfficialOption::LinkDevice || option == OfficialOption::JoinParty) &&
        !take_code(frontend)) {
        return {};
    }
    frontend.official.clipboard_feedback.reset();
    const auto options = frontend.official_options();
    // activate_official() takes no argument, so the option is turned into its row in the current
    // list and passed through selected_option. An option no longer in the list does nothing.
    const auto at = std::find_if(options.begin(), options.end(),
                                 [&](const auto& entry) { return entry.first == option; });
    if (at == options.end()) return {};
    frontend.selected_option = static_cast<std::size_t>(at - options.begin());
    return frontend.activate_official();
}

FrontendAction message_action(GameFrontend& frontend, const OfficialMessage& message) {
    auto& official = frontend.official;
    using Kind = OfficialMessage::Kind;
    switch (message.kind) {
        case Kind::Action:
            return activate_option(frontend, message.option());
        case Kind::ShowPartyCode:
        case Kind::ClosePartyCode:
            official.clipboard_feedback.reset();
            // Both messages share this path: showing sets the flag, closing clears it. An old
            // validation text is dropped either way, so it does not reappear with the next entry.
            official.party_code_entry_open = message.kind == Kind::ShowPartyCode;
            official.validation.reset();
            official.mark_rebuild();
            return {};
        case Kind::PasteCode:
            official.clipboard_feedback.reset();
            return FrontendAction::code_clipboard(drav_ui::UiTextEditAction::Paste);
        case Kind::Clipboard:
            official.clipboard_feedback.reset();
            return FrontendAction::code_clipboard(message.edit());
        case Kind::CopyAccountLink:
            official.clipboard_feedback.reset();
            if (!official.view) return {};
            return FrontendAction::clipboard_copy(official.view->account_link);
        case Kind::CopyPartyCode:
            official.clipboard_feedback.reset();
            // The party may be gone by the time its copy button acts, so it is checked here before
            // its invite code is read.
            if (!frontend.community || !frontend.community->party) return {};
            return FrontendAction::clipboard_copy(frontend.community->party->invite_code);
    }
    return {};
}

}  // namespace

FrontendAction GameFrontend::official_step(const FrontendFrame& frame) {
    OfficialInputSteps steps{official, frame, *official.document().ui};
    // Without interaction the frame's input is ignored, and held keys and the pointer are let go.
    if (!frame.input.interaction()) {
        steps.release_focus();
        return {};
    }
    if (!steps.pointer()) return {};
    const std::uint8_t modifiers = steps.held_modifiers();
    // The pointer step has run by now, so a click that moves the focus decides which field these
    // keys and the text after them reach.
    steps.editor_keys(modifiers);
    steps.typed_text(modifiers);
    steps.action_navigation();
    if (!steps.message) return {};
    return message_action(*this, *steps.message);
}

}  // namespace drav_game_product::frontend
