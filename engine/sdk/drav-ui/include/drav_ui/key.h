#pragma once
// UiKey: a node's identity among its siblings, and the node kinds whose names make the
// automatic keys. UiBuildError is the failure of every describing operation.

#include "drav_core/capacity_error.h"
#include "drav_core/inline_text.h"
#include "drav_ui/modifier.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace drav_ui {

enum class UiNodeKind : std::uint8_t {
    Root = 0,
    Box = 1,
    Row = 2,
    FlowRow = 3,
    Column = 4,
    ScrollColumn = 5,
    Stack = 6,
    Text = 7,
    Image = 8,
    Line = 9,
    Lines = 10,
    Spacer = 11,
};

// "root", "box", "row", "flow-row", …: the texts of automatic keys.
std::string_view kind_name(UiNodeKind kind) noexcept;

struct UiBuildError {
    enum class Kind : std::uint8_t {
        Capacity,
        Modifier,
        BlankKey,
        InvalidLimits,
        NodeCapacity,
        Depth,
        InvalidImageSource,
        InvalidTextLines,
        InvalidTextSelection,
        BlankAssetId,
        InvalidLine,
        InvalidScrollExtent,
    };
    Kind kind = Kind::BlankKey;
    drav_core::CapacityError capacity{};  // Capacity
    UiModifierError modifier{};           // Modifier
    std::uint64_t maximum = 0;            // NodeCapacity, Depth

    static UiBuildError of(Kind kind) { return UiBuildError{kind, {}, {}, 0}; }
    static UiBuildError key_capacity() { return UiBuildError{Kind::Capacity, {128}, {}, 0}; }
    static UiBuildError from(const UiModifierError& e) {
        return UiBuildError{Kind::Modifier, {}, e, 0};
    }

    friend bool operator==(const UiBuildError&, const UiBuildError&) = default;
};
std::string debug_string(const UiBuildError& error);

class UiKey {
  public:
    static constexpr std::size_t kCapacity = 128;

    // Blank (empty or only Unicode white space) → BlankKey, tested first; above 128 bytes →
    // Capacity.
    static std::expected<UiKey, UiBuildError> try_new(std::string_view text);
    static UiKey root();
    // The parent's text, ".", and the name as given; nothing is cut.
    static std::expected<UiKey, UiBuildError> child(const UiKey& parent, std::string_view name);
    // "@", the kind's name, ":", the index in decimal.
    static std::expected<UiKey, UiBuildError> automatic(UiNodeKind kind, std::uint64_t index);

    std::string_view as_str() const noexcept { return text_.as_str(); }

    friend bool operator==(const UiKey& a, const UiKey& b) noexcept { return a.text_ == b.text_; }

  private:
    drav_core::InlineText<kCapacity> text_;
};

// Empty, or made only of White_Space code points; text that is not UTF-8 is never blank.
bool is_blank(std::string_view text) noexcept;

// UiKey("…") with the text escaped as a string literal.
std::string debug_string(const UiKey& key);

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiBuildError);
DRAV_UI_DEBUG_FORMATTER(drav_ui::UiKey);
