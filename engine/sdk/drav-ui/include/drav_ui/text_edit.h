#pragma once
// Single-line editable text held by a screen: the text, a selection and a caret, and a limit in
// characters. Input routing delivers typed text and edit actions; the screen applies them here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace drav_ui {

enum class UiTextEditAction : std::uint8_t {
    MovePrevious,
    MoveNext,
    MovePreviousWord,
    MoveNextWord,
    MoveLineStart,
    MoveLineEnd,
    DeletePrevious,
    DeleteNext,
    DeletePreviousWord,
    DeleteNextWord,
    SelectAll,
    Copy,
    Cut,
    Paste,
};
std::string debug_string(UiTextEditAction action);

inline constexpr std::size_t kMaxEditChars = 4096;

class UiTextEditState {
  public:
    // max_chars is clamped to 1..4096.
    explicit UiTextEditState(std::size_t max_chars);

    std::string_view selected_text() const noexcept;
    // Replaces the selection with typed or pasted text; control characters and overlong results
    // are refused whole. True when something changed.
    bool input(std::string_view text);
    bool edit(bool extend, UiTextEditAction action);

    const std::string& text() const noexcept { return text_; }
    std::size_t start() const noexcept { return start_; }
    std::size_t end() const noexcept { return end_; }
    std::size_t caret() const noexcept { return caret_; }
    std::size_t max_chars() const noexcept { return max_chars_; }

  private:
    std::string text_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    std::size_t caret_ = 0;
    std::size_t max_chars_;
};

namespace text_edit {
// Words are maximal runs of characters that are not Unicode white space.
std::size_t next_word_boundary(std::string_view text, std::size_t offset) noexcept;
std::size_t previous_word_boundary(std::string_view text, std::size_t offset) noexcept;
std::size_t next_char_boundary(std::string_view text, std::size_t offset) noexcept;
std::size_t previous_char_boundary(std::string_view text, std::size_t offset) noexcept;
}  // namespace text_edit

}  // namespace drav_ui
