/*
 * Edits a single text field as UTF-8 and maps keys with modifiers to edit actions. The state is a
 * string plus selection start, selection end and caret, all byte offsets that must sit on
 * character boundaries, with the caret at one end of the selection. Typed text goes through
 * input(), which enforces the character limit; moves and deletions go through edit(), which finds
 * its targets with the boundary helpers. Both report whether anything changed. text_edit_command
 * produces the action and its extend flag from a key, and host_editor_key_pressed checks physical
 * key state.
 */
#include "drav_ui/text_edit.h"

#include "drav_core/utf8.h"
#include "drav_host_api/input.h"
#include "drav_ui/editor_input.h"
#include "drav_ui/host_input.h"

#include <algorithm>

namespace drav_ui {

namespace utf8 = drav_core::utf8;

// The table is indexed by the enumerator's value without a bounds check, so a new action needs its
// name at the matching position.
std::string debug_string(UiTextEditAction action) {
    static constexpr const char* kNames[] = {"MovePrevious",
                                             "MoveNext",
                                             "MovePreviousWord",
                                             "MoveNextWord",
                                             "MoveLineStart",
                                             "MoveLineEnd",
                                             "DeletePrevious",
                                             "DeleteNext",
                                             "DeletePreviousWord",
                                             "DeleteNextWord",
                                             "SelectAll",
                                             "Copy",
                                             "Cut",
                                             "Paste"};
    return kNames[static_cast<std::size_t>(action)];
}

namespace text_edit {

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx, so masking the top two bits singles them out.
bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
// Bytes that do not decode count as not white, which lets the word scans treat them as part of a
// word. The offset must not exceed the text size, as substr would throw.
bool white_at(std::string_view text, std::size_t offset) {
    const auto d = utf8::decode_next(text.substr(offset));
    return d && utf8::is_white_space(d->scalar);
}
}  // namespace

// Moves at least one byte and then past continuation bytes, so a two-byte character at offset 0
// gives 2. At or beyond the end it returns the size.
std::size_t next_char_boundary(std::string_view text, std::size_t offset) noexcept {
    if (offset >= text.size()) return text.size();
    ++offset;
    while (offset < text.size() && is_continuation(text[offset]))
        ++offset;
    return offset;
}

std::size_t previous_char_boundary(std::string_view text, std::size_t offset) noexcept {
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && is_continuation(text[offset]))
        --offset;
    return offset;
}

// Skips white space first and then the word, stopping at the word's end. In "ab cd", offset 0
// gives 2 and offset 2 gives 5.
std::size_t next_word_boundary(std::string_view text, std::size_t offset) noexcept {
    while (offset < text.size() && white_at(text, offset))
        offset = next_char_boundary(text, offset);
    while (offset < text.size() && !white_at(text, offset))
        offset = next_char_boundary(text, offset);
    return offset;
}

// The mirror of the forward scan: it stops at a word's start. In "ab cd", offset 5 gives 3 and
// offset 3 gives 0.
std::size_t previous_word_boundary(std::string_view text, std::size_t offset) noexcept {
    while (offset > 0 && white_at(text, previous_char_boundary(text, offset)))
        offset = previous_char_boundary(text, offset);
    while (offset > 0 && !white_at(text, previous_char_boundary(text, offset)))
        offset = previous_char_boundary(text, offset);
    return offset;
}

}  // namespace text_edit

namespace {

// Characters of valid UTF-8 with no control character; none otherwise.
std::optional<std::size_t> plain_chars(std::string_view text) {
    std::size_t count = 0;
    while (!text.empty()) {
        const auto d = utf8::decode_next(text);
        if (!d) return std::nullopt;
        if (utf8::is_control_scalar(d->scalar)) return std::nullopt;
        ++count;
        text.remove_prefix(d->length);
    }
    return count;
}

// Counts every byte that is not a continuation byte, which equals the number of characters in
// valid UTF-8 and needs no decoding.
std::size_t chars_of(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

}  // namespace

// A limit of 0 is raised to 1, so a field can hold at least one character.
UiTextEditState::UiTextEditState(std::size_t max_chars)
    : max_chars_(std::clamp<std::size_t>(max_chars, 1, kMaxEditChars)) {}

std::string_view UiTextEditState::selected_text() const noexcept {
    return std::string_view(text_).substr(start_, end_ - start_);
}

// Replaces the selection with the typed text, or inserts at the caret if nothing is selected. Text
// with control characters, invalid UTF-8 or too many characters is refused whole, never cut short,
// and the state stays as it was.
bool UiTextEditState::input(std::string_view typed) {
    const auto typed_chars = plain_chars(typed);
    if (!typed_chars || *typed_chars > max_chars_) return false;
    // Selected characters are about to go, so they do not count. With a limit of 5, replacing
    // "ell" in "hello" by three characters gives 5 - 3 + 3 = 5 and passes.
    if (chars_of(text_) - chars_of(selected_text()) + *typed_chars > max_chars_) return false;
    // Built separately, so typed may even be a view into text_ itself.
    std::string next;
    next.reserve(text_.size() - (end_ - start_) + typed.size());
    next.append(text_, 0, start_);
    next.append(typed);
    next.append(text_, end_);
    const std::size_t caret = start_ + typed.size();
    // Has to be computed before the members are overwritten. Empty input without a selection
    // changes nothing and gives false, while empty input over a selection deletes it and gives
    // true.
    const bool changed = !typed.empty() || end_ != caret || caret_ != caret || next != text_;
    text_ = std::move(next);
    start_ = end_ = caret_ = caret;
    return changed;
}

// Applies one action and returns whether text, selection or caret changed. Only the moving actions
// look at extend.
bool UiTextEditState::edit(bool extend, UiTextEditAction action) {
    using A = UiTextEditAction;
    namespace te = text_edit;
    const std::string_view t = text_;
    switch (action) {
        case A::DeletePrevious:
        case A::DeleteNext:
        case A::DeletePreviousWord:
        case A::DeleteNextWord: {
            std::size_t from = start_;
            std::size_t to = end_;
            // An existing selection is deleted as it is, whichever delete action was asked for.
            // Only an empty one is widened from the caret, and at the edge of the text that yields
            // nothing to delete.
            if (from == to) {
                from = to = caret_;
                if (action == A::DeletePrevious) from = te::previous_char_boundary(t, caret_);
                if (action == A::DeleteNext) to = te::next_char_boundary(t, caret_);
                if (action == A::DeletePreviousWord) from = te::previous_word_boundary(t, caret_);
                if (action == A::DeleteNextWord) to = te::next_word_boundary(t, caret_);
                if (from == to) return false;
            }
            // This modifies the string that t views, so t must not be used afterwards.
            text_.erase(from, to - from);
            start_ = end_ = caret_ = from;
            return true;
        }
        case A::SelectAll: {
            const bool same = start_ == 0 && end_ == t.size() && caret_ == t.size();
            start_ = 0;
            end_ = caret_ = t.size();
            return !same;
        }
        case A::Copy:
        case A::Cut:
        case A::Paste:
            // Clipboard actions leave the state alone; the caller has to do that work, for
            // instance with selected_text() and input().
            return false;
        default:
            break;
    }
    const std::size_t old_start = start_, old_end = end_, old_caret = caret_;
    const bool selected = start_ != end_;
    // A plain step with a selection only collapses it to the edge on that side. With 2 to 5
    // selected, MovePrevious puts the caret at 2, not at 1.
    if (!extend && selected && (action == A::MovePrevious || action == A::MoveNext)) {
        const std::size_t at = action == A::MovePrevious ? start_ : end_;
        start_ = end_ = caret_ = at;
        return true;
    }
    std::size_t from = caret_;
    if (!extend && selected) {
        // Word moves start from the selection edge in the direction of travel, wherever the caret
        // was.
        if (action == A::MovePreviousWord || action == A::MoveLineStart) from = start_;
        if (action == A::MoveNextWord || action == A::MoveLineEnd) from = end_;
    }
    std::size_t target = from;
    switch (action) {
        case A::MovePrevious:
            target = te::previous_char_boundary(t, from);
            break;
        case A::MoveNext:
            target = te::next_char_boundary(t, from);
            break;
        case A::MovePreviousWord:
            target = te::previous_word_boundary(t, from);
            break;
        case A::MoveNextWord:
            target = te::next_word_boundary(t, from);
            break;
        case A::MoveLineStart:
            // The whole text counts as one line, so line start and line end are its first and last
            // offsets.
            target = 0;
            break;
        case A::MoveLineEnd:
            target = t.size();
            break;
        default:
            break;
    }
    // The anchor is the selection end away from the caret and stays fixed while extending. With 2
    // to 5 selected and the caret at 5, stepping back in ASCII text leaves 2 to 4.
    const std::size_t anchor = !selected ? caret_ : (caret_ == start_ ? end_ : start_);
    if (extend) {
        // The target may cross the anchor, so the two are ordered again to keep start_ no greater
        // than end_.
        start_ = std::min(anchor, target);
        end_ = std::max(anchor, target);
    } else {
        start_ = end_ = target;
    }
    caret_ = target;
    return !(caret_ == old_caret && start_ == old_start && end_ == old_end);
}

std::string debug_string(UiEditorKey key) {
    static constexpr const char* kNames[] = {
        "Tab", "Enter",     "Escape", "Left",  "Right",   "Up",    "Down", "Home",
        "End", "Backspace", "Delete", "A",     "C",       "O",     "S",    "V",
        "X",   "Z",         "Y",      "Shift", "Control", "Super", "Alt"};
    return kNames[static_cast<std::size_t>(key)];
}

// Returns the one or two host codes for a key; the span points to static storage and stays valid.
// Rows must follow the enumerator order, as in the name table above.
std::span<const std::uint32_t> host_key_codes(UiEditorKey key) noexcept {
    static constexpr std::uint32_t kCodes[kEditorKeyCount][2] = {
        {258, 0}, {257, 335}, {256, 0}, {263, 0},   {262, 0},   {265, 0},   {264, 0},  {268, 0},
        {269, 0}, {259, 0},   {261, 0}, {65, 0},    {67, 0},    {79, 0},    {83, 0},   {86, 0},
        {88, 0},  {90, 0},    {89, 0},  {340, 344}, {341, 345}, {343, 347}, {342, 346}};
    const auto& codes = kCodes[static_cast<std::size_t>(key)];
    // A zero in the second column means the key has a single code, so it is left out of the span.
    return {codes, codes[1] == 0 ? std::size_t{1} : std::size_t{2}};
}

// Translates a key press into an action, or nothing if the key has no editing meaning.
std::optional<UiTextEditCommand> text_edit_command(UiEditorKey key,
                                                   std::uint8_t modifiers) noexcept {
    using A = UiTextEditAction;
    namespace em = editor_modifier;
    const bool shift = (modifiers & em::kShift) != 0;
    // Control and Alt both select whole words, but Alt does not count as a command modifier, so
    // Alt with A gives no SelectAll.
    const bool word = (modifiers & (em::kControl | em::kAlt)) != 0;
    const bool super = (modifiers & em::kSuper) != 0;
    const bool command = (modifiers & (em::kControl | em::kSuper)) != 0;
    switch (key) {
        case UiEditorKey::Left:
            // Super wins over the word modifiers: Super and Control with Left goes to the line
            // start.
            return UiTextEditCommand{shift, super  ? A::MoveLineStart
                                            : word ? A::MovePreviousWord
                                                   : A::MovePrevious};
        case UiEditorKey::Right:
            return UiTextEditCommand{shift, super  ? A::MoveLineEnd
                                            : word ? A::MoveNextWord
                                                   : A::MoveNext};
        case UiEditorKey::Home:
            return UiTextEditCommand{shift, A::MoveLineStart};
        case UiEditorKey::End:
            return UiTextEditCommand{shift, A::MoveLineEnd};
        case UiEditorKey::Backspace:
            // Shift is ignored for deletions, and Super alone still removes a single character.
            return UiTextEditCommand{false, word ? A::DeletePreviousWord : A::DeletePrevious};
        case UiEditorKey::Delete:
            return UiTextEditCommand{false, word ? A::DeleteNextWord : A::DeleteNext};
        case UiEditorKey::A:
            if (command) return UiTextEditCommand{false, A::SelectAll};
            return std::nullopt;
        case UiEditorKey::C:
            if (command) return UiTextEditCommand{false, A::Copy};
            return std::nullopt;
        case UiEditorKey::X:
            if (command) return UiTextEditCommand{false, A::Cut};
            return std::nullopt;
        case UiEditorKey::V:
            if (command) return UiTextEditCommand{false, A::Paste};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

namespace host_input {
// Any one of the key's codes is enough, so either of the two Shift codes reports Shift as held.
bool host_editor_key_pressed(UiEditorKey key,
                             const drav_host_api::PhysicalInputSnapshot& snapshot) noexcept {
    for (const std::uint32_t code : host_key_codes(key))
        if (snapshot.key_held(code)) return true;
    return false;
}
}  // namespace host_input

}  // namespace drav_ui
