// Text editing: limits, refusals, word moves, selections, deletes, key commands and host keys.

#include "drav_ui/text_edit.h"
#include "drav_host_api/input.h"
#include "drav_ui/editor_input.h"
#include "drav_ui/host_input.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace text_edit_test {

namespace {

using namespace drav_ui;
using A = UiTextEditAction;

// Typing into an empty state leaves the caret after the last character, which the tests below
// start from. The limit max counts characters, not bytes.
UiTextEditState with_text(std::string_view text, std::size_t max = 100) {
    UiTextEditState s(max);
    EXPECT_TRUE(s.input(text));
    return s;
}

TEST(UiTextEditState, LimitsAreClampedAndCountCharacters) {
    // A limit outside 1 to 4096 is pulled to the nearest end instead of being refused.
    EXPECT_EQ(UiTextEditState(0).max_chars(), 1u);
    EXPECT_EQ(UiTextEditState(10000).max_chars(), 4096u);
    auto s = with_text("abcdefgh", 8);
    // The text is already at its limit of 8, so one more character is refused and nothing changes.
    // With everything selected the same state takes "xyz", because the limit applies to the
    // result: 8 - 8 + 3 = 3 characters.
    EXPECT_FALSE(s.input("i"));
    EXPECT_EQ(s.text(), "abcdefgh");
    EXPECT_TRUE(s.edit(false, A::SelectAll));
    EXPECT_TRUE(s.input("xyz"));
    EXPECT_EQ(s.text(), "xyz");
    EXPECT_EQ(s.caret(), 3u);
    UiTextEditState four(4);
    // Each of these characters takes four bytes in UTF-8, so the text is 16 bytes long and still
    // fits a limit of four characters.
    EXPECT_TRUE(four.input("\U0001F600\U0001F601\U0001F602\U0001F603"));
    EXPECT_EQ(four.text().size(), 16u);
    EXPECT_FALSE(UiTextEditState(3).input("abcd"));
}

TEST(UiTextEditState, ControlCharactersAreRefusedWhole) {
    // One bad character refuses the whole input, including the valid letters around it. U+0085 is
    // a control character of two bytes, which a check of single ASCII bytes would miss, and "\xc3"
    // is a lead byte without its continuation, so it isn't valid UTF-8.
    for (std::string_view bad : {"a\tb", "a\nb", "a\x7f", "a\u0085b", "\x1f", "\xc3"}) {
        auto s = with_text("keep");
        EXPECT_FALSE(s.input(bad)) << bad;
        EXPECT_EQ(s.text(), "keep");
    }
    auto s = with_text("ok");
    EXPECT_TRUE(s.input("\u00a0"));  // white space that is not a control character
}

TEST(UiTextEditState, EmptyInputChangesOnlyWhatItMoves) {
    auto s = with_text("abc");
    // The result tells whether something changed: empty input with no selection does nothing and
    // returns false, while with a selection it replaces the selected text by nothing.
    EXPECT_FALSE(s.input(""));
    EXPECT_TRUE(s.edit(false, A::SelectAll));
    EXPECT_TRUE(s.input(""));  // deletes the selection
    EXPECT_EQ(s.text(), "");
}

TEST(UiTextEditState, WordMoves) {
    // The text is 5 + 2 + 5 = 12 bytes. Going back stops at the start of a word: 12 to 7, then
    // over both blanks and "hello" to 0. Going forward stops at the end of a word: 0 to 5, then
    // over the blanks and "world" to 12. A move that can't go further returns false.
    auto s = with_text("hello  world");
    ASSERT_EQ(s.caret(), 12u);
    EXPECT_TRUE(s.edit(false, A::MovePreviousWord));
    EXPECT_EQ(s.caret(), 7u);
    EXPECT_TRUE(s.edit(false, A::MovePreviousWord));
    EXPECT_EQ(s.caret(), 0u);
    EXPECT_FALSE(s.edit(false, A::MovePreviousWord));
    EXPECT_TRUE(s.edit(false, A::MoveNextWord));
    EXPECT_EQ(s.caret(), 5u);
    EXPECT_TRUE(s.edit(false, A::MoveNextWord));
    EXPECT_EQ(s.caret(), 12u);
    // U+3000 is a blank of three bytes at offsets 1 to 3, so "b" sits at 4 and its end is 5.
    // Offsets are in bytes throughout.
    EXPECT_EQ(text_edit::next_word_boundary("a\u3000b", 1), 5u);
    // With no word before the caret the move runs through the blanks to 0.
    EXPECT_EQ(text_edit::previous_word_boundary("   ", 3), 0u);
}

TEST(UiTextEditState, DeletePreviousWordTakesTheBlanksToo) {
    // The caret is at 9; the move back passes two blanks and "bar" to reach 4, and everything from
    // 4 to 9 is removed.
    auto s = with_text("foo bar  ");
    EXPECT_TRUE(s.edit(false, A::DeletePreviousWord));
    EXPECT_EQ(s.text(), "foo ");
    EXPECT_EQ(s.caret(), 4u);
    auto t = with_text("ab");
    // The caret is at the end, so there is nothing after it to delete; the mirrored case at the
    // line start follows.
    EXPECT_FALSE(t.edit(false, A::DeleteNext));
    EXPECT_TRUE(t.edit(false, A::MoveLineStart));
    EXPECT_FALSE(t.edit(false, A::DeletePrevious));
    EXPECT_TRUE(t.edit(false, A::DeleteNextWord));
    EXPECT_EQ(t.text(), "");
}

// Two plain moves put the caret at 2, then three extending moves take it to 5 while the other end
// stays at 2. The selection tests start from this state, with the caret at the right end.
UiTextEditState selected_2_to_5() {
    auto s = with_text("abcdefg");
    EXPECT_TRUE(s.edit(false, A::MoveLineStart));
    EXPECT_TRUE(s.edit(false, A::MoveNext));
    EXPECT_TRUE(s.edit(false, A::MoveNext));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.edit(true, A::MoveNext));
    EXPECT_EQ(s.start(), 2u);
    EXPECT_EQ(s.end(), 5u);
    EXPECT_EQ(s.caret(), 5u);
    EXPECT_EQ(s.selected_text(), "cde");
    return s;
}

TEST(UiTextEditState, SelectionMoves) {
    auto extended = selected_2_to_5();
    // Extending backwards moves the caret end from 5 to 4 and shrinks the selection; the end at 2
    // stays fixed.
    EXPECT_TRUE(extended.edit(true, A::MovePrevious));
    EXPECT_EQ(extended.start(), 2u);
    EXPECT_EQ(extended.end(), 4u);
    EXPECT_EQ(extended.caret(), 4u);
    auto collapsed = selected_2_to_5();
    // A plain move with a selection collapses it to its near edge, here 2, and doesn't step one
    // character from the caret, which would give 4.
    EXPECT_TRUE(collapsed.edit(false, A::MovePrevious));
    EXPECT_EQ(collapsed.start(), 2u);
    EXPECT_EQ(collapsed.end(), 2u);
    EXPECT_EQ(collapsed.caret(), 2u);
    auto line_end = selected_2_to_5();
    EXPECT_TRUE(line_end.edit(false, A::MoveLineEnd));
    EXPECT_EQ(line_end.caret(), 7u);
    auto deleted = selected_2_to_5();
    // With a selection, deleting removes just the selected "cde" and no further character before
    // it.
    EXPECT_TRUE(deleted.edit(false, A::DeletePrevious));
    EXPECT_EQ(deleted.text(), "abfg");
    // Each of the two characters takes two bytes, so one step back goes from 4 to 2 and never
    // lands inside a character.
    auto multibyte = with_text("\u00e9\u00e9");
    EXPECT_TRUE(multibyte.edit(false, A::MovePrevious));
    EXPECT_EQ(multibyte.caret(), 2u);
    EXPECT_FALSE(multibyte.edit(false, A::Copy));
}

TEST(UiEditorKeys, Commands) {
    namespace em = editor_modifier;
    struct Case {
        UiEditorKey key;
        std::uint8_t flags;
        std::optional<UiTextEditCommand> expected;
    };
    // Shift extends a selection on movement keys but doesn't alter Backspace. Control or Alt turns
    // a step into a word move, and Super wins over Alt on Left, which gives the line start.
    // Letters need Control or Super to become commands, and Up, Down and Tab give none in these
    // cases.
    const Case cases[] = {
        {UiEditorKey::Backspace, em::kAlt, UiTextEditCommand{false, A::DeletePreviousWord}},
        {UiEditorKey::Backspace, em::kShift, UiTextEditCommand{false, A::DeletePrevious}},
        {UiEditorKey::Delete, em::kControl, UiTextEditCommand{false, A::DeleteNextWord}},
        {UiEditorKey::A, 0, std::nullopt},
        {UiEditorKey::A, em::kSuper, UiTextEditCommand{false, A::SelectAll}},
        {UiEditorKey::V, em::kControl, UiTextEditCommand{false, A::Paste}},
        {UiEditorKey::X, em::kControl, UiTextEditCommand{false, A::Cut}},
        {UiEditorKey::C, em::kSuper, UiTextEditCommand{false, A::Copy}},
        {UiEditorKey::Up, em::kShift, std::nullopt},
        {UiEditorKey::Down, 0, std::nullopt},
        {UiEditorKey::Left, em::kShift | em::kSuper | em::kAlt,
         UiTextEditCommand{true, A::MoveLineStart}},
        {UiEditorKey::Left, em::kControl, UiTextEditCommand{false, A::MovePreviousWord}},
        {UiEditorKey::Right, em::kShift, UiTextEditCommand{true, A::MoveNext}},
        {UiEditorKey::Right, em::kAlt, UiTextEditCommand{false, A::MoveNextWord}},
        {UiEditorKey::Home, em::kShift, UiTextEditCommand{true, A::MoveLineStart}},
        {UiEditorKey::End, 0, UiTextEditCommand{false, A::MoveLineEnd}},
        {UiEditorKey::Tab, em::kControl, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_edit_command(c.key, c.flags), c.expected) << debug_string(c.key);
}

TEST(UiEditorKeys, HostCodesAreGlfwKeyCodes) {
    // Rows are in the order of the UiEditorKey values, because the loop below casts the row index
    // to a key. A key added to the enum needs its row at the same position. Modifiers list the
    // left code before the right one.
    const std::vector<std::vector<int>> expected = {
        {GLFW_KEY_TAB},
        {GLFW_KEY_ENTER, GLFW_KEY_KP_ENTER},
        {GLFW_KEY_ESCAPE},
        {GLFW_KEY_LEFT},
        {GLFW_KEY_RIGHT},
        {GLFW_KEY_UP},
        {GLFW_KEY_DOWN},
        {GLFW_KEY_HOME},
        {GLFW_KEY_END},
        {GLFW_KEY_BACKSPACE},
        {GLFW_KEY_DELETE},
        {GLFW_KEY_A},
        {GLFW_KEY_C},
        {GLFW_KEY_O},
        {GLFW_KEY_S},
        {GLFW_KEY_V},
        {GLFW_KEY_X},
        {GLFW_KEY_Z},
        {GLFW_KEY_Y},
        {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT},
        {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL},
        {GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER},
        {GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT},
    };
    // The loop indexes expected by key number, so a size mismatch must end the test first; the
    // ASSERT on each row's size guards the inner index in the same way.
    ASSERT_EQ(expected.size(), kEditorKeyCount);
    for (std::size_t k = 0; k < kEditorKeyCount; ++k) {
        const auto key = static_cast<UiEditorKey>(k);
        const auto codes = host_key_codes(key);
        ASSERT_EQ(codes.size(), expected[k].size()) << debug_string(key);
        for (std::size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(codes[i], static_cast<std::uint32_t>(expected[k][i])) << debug_string(key);
    }
}

TEST(UiEditorKeys, HostSnapshotHeldKeys) {
    drav_host_api::HeldKeys held{};
    // Held keys are a bit set in 64-bit words: the quotient picks the word and the remainder the
    // bit. GLFW_KEY_A is 65, so it is bit 1 of word 1. The shifted one must be 64 bits wide, as
    // the remainder can reach 63.
    held[GLFW_KEY_RIGHT_CONTROL / 64] |= std::uint64_t{1} << (GLFW_KEY_RIGHT_CONTROL % 64);
    held[GLFW_KEY_A / 64] |= std::uint64_t{1} << (GLFW_KEY_A % 64);
    const auto snapshot = drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
        true, held, std::nullopt, {}, {}, {});
    ASSERT_TRUE(snapshot.has_value());
    // Only the right-hand key is down, which is enough: a key with several host codes counts as
    // pressed when one of them is held.
    EXPECT_TRUE(host_input::host_editor_key_pressed(UiEditorKey::Control, *snapshot));
    EXPECT_TRUE(host_input::host_editor_key_pressed(UiEditorKey::A, *snapshot));
    EXPECT_FALSE(host_input::host_editor_key_pressed(UiEditorKey::Shift, *snapshot));
    EXPECT_FALSE(host_input::host_editor_key_pressed(UiEditorKey::C, *snapshot));
    UiEditorKeyboardRouter router;
    router.held[3] = true;
    router.cancel();
    EXPECT_EQ(router.held, (std::array<bool, kEditorKeyCount>{}));
    EXPECT_EQ(debug_string(A::DeletePreviousWord), "DeletePreviousWord");
}

}  // namespace

}  // namespace text_edit_test
