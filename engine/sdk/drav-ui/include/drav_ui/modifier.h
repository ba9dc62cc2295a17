/*
 * Describes how a node looks and behaves as one value built step by step. Each builder consumes a
 * UiModifier and returns either the longer list or an error, so a chain has to unwrap one result
 * before making the next call. Sizes, decoration and clipping leave the list through resolve as a
 * UiResolvedModifier, the form that painting carries per node. Input settings and semantics have
 * no field there; the last_ queries and elements() give access to them. When a node's modifier is
 * replaced, comparing the two lists yields a mask of the dirty flags.
 */
#pragma once
// UiModifier: the ordered, bounded list of elements that size, pad, offset, decorate, clip and
// fade a node and declare how it answers input. Later elements win; resolve folds the list into
// device pixels, dirty_impact_compared_with says what a change costs.

#include "drav_core/capacity_error.h"
#include "drav_ui/types.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace drav_ui {

// Dirty flags of a retained node.
namespace dirty {
inline constexpr std::uint8_t kChildren = 0x01;
inline constexpr std::uint8_t kMeasure = 0x02;
inline constexpr std::uint8_t kPlace = 0x04;
inline constexpr std::uint8_t kPaint = 0x08;
inline constexpr std::uint8_t kHitArea = 0x10;
inline constexpr std::uint8_t kSemantics = 0x20;
inline constexpr std::uint8_t kFocusOrder = 0x40;
// The OR of the seven single flags. An eighth would have to take 0x80, the last free bit of the
// byte, and be added here.
inline constexpr std::uint8_t kAll = 0x7F;
// Leaves out kFocusOrder, which has to be or-ed in separately: 0x3F | 0x40 = 0x7F.
inline constexpr std::uint8_t kStructure = 0x3F;  // children through semantics
inline constexpr std::uint8_t kLayout = 0x1E;     // measure, place, paint, hit area
// kFramed, kPlaced, kLayout and kStructure are nested, each containing the one before: 0x18, 0x1C,
// 0x1E, 0x3F.
inline constexpr std::uint8_t kPlaced = 0x1C;     // place, paint, hit area
inline constexpr std::uint8_t kFramed = 0x18;     // paint, hit area
}  // namespace dirty

// Counts elements, not distinct kinds: three Width elements take three of the 32 places although
// only the last one wins.
inline constexpr std::size_t kModifierCapacity = 32;

struct UiInteractionVisuals {
    std::uint32_t hover_overlay = 0xFFFFFF12u;
    std::uint32_t pressed_overlay = 0xFFFFFF26u;
    std::uint32_t focus_ring = 0x49E7C0FFu;
    float focus_ring_width = 2.0f;
    friend bool operator==(const UiInteractionVisuals&, const UiInteractionVisuals&) = default;
};

namespace element {
// The element structs are plain aggregates, so creating one checks nothing; a bad value is first
// noticed when then() receives it.
struct Width {
    float value;
    friend bool operator==(const Width&, const Width&) = default;
};
struct Height {
    float value;
    friend bool operator==(const Height&, const Height&) = default;
};
struct MinWidth {
    float value;
    friend bool operator==(const MinWidth&, const MinWidth&) = default;
};
struct MinHeight {
    float value;
    friend bool operator==(const MinHeight&, const MinHeight&) = default;
};
// Each axis is optional on its own, so one element can fill the width and say nothing about the
// height. An absent fraction is not the same as 0.
struct Fill {
    std::optional<float> width;
    std::optional<float> height;
    friend bool operator==(const Fill&, const Fill&) = default;
};
struct Weight {
    float weight;
    bool fill;
    friend bool operator==(const Weight&, const Weight&) = default;
};
struct Padding {
    // Same order as UiEdges, and positional braces depend on it: Padding{1, 2, 3, 4} has top 2 and
    // right 3.
    float left, top, right, bottom;
    friend bool operator==(const Padding&, const Padding&) = default;
};
struct Offset {
    float x, y;
    friend bool operator==(const Offset&, const Offset&) = default;
};
struct Background {
    std::uint32_t color;
    friend bool operator==(const Background&, const Background&) = default;
};
struct Border {
    float width;
    std::uint32_t color;
    float radius;
    friend bool operator==(const Border&, const Border&) = default;
};
struct Clip {
    float radius;
    friend bool operator==(const Clip&, const Clip&) = default;
};
struct Durov {
    float value;
    friend bool operator==(const Durov&, const Durov&) = default;
};
struct Focusable {
    // Owned text, so the element does not depend on the buffer behind the string_view given to
    // focusable().
    std::optional<std::string> focus_key;
    bool enabled;
    friend bool operator==(const Focusable&, const Focusable&) = default;
};
// Clickable{} gets the default visuals but enabled == false, since the flag has no initializer and
// empty braces zero it.
struct Clickable {
    UiInteractionVisuals visuals;
    bool enabled;
    friend bool operator==(const Clickable&, const Clickable&) = default;
};
struct Editable {
    bool enabled;
    friend bool operator==(const Editable&, const Editable&) = default;
};
// From here on the variant index and the kind number differ: Draggable is at index 15 with kind
// 16, Semantics at index 16 with kind 17. Use element_kind, not index(), where the kind number is
// meant.
struct Draggable {
    bool enabled;
    friend bool operator==(const Draggable&, const Draggable&) = default;
};
struct Semantics {
    std::string role;
    std::string label;
    friend bool operator==(const Semantics&, const Semantics&) = default;
};
}  // namespace element

// Alternatives in kind order (kind 15 does not exist).
using UiModifierElement =
    std::variant<element::Width, element::Height, element::MinWidth, element::MinHeight,
                 element::Fill, element::Weight, element::Padding, element::Offset,
                 element::Background, element::Border, element::Clip, element::Durov,
                 element::Focusable, element::Clickable, element::Editable, element::Draggable,
                 element::Semantics>;

// The kind number of an element: 0 to 14, then 16 and 17.
std::uint8_t element_kind(const UiModifierElement& e) noexcept;

struct UiModifierError {
    enum class Kind : std::uint8_t {
        Value,
        Capacity,
        InvalidFraction,
        InvalidWeight,
        InvalidDurov
    };
    Kind kind = Kind::InvalidDurov;
    UiValueError value{};                 // Value only
    drav_core::CapacityError capacity{};  // Capacity only

    // Compares the payloads whatever the kind is, so a payload the kind does not use should keep
    // its default, or two equal failures compare unequal.
    friend bool operator==(const UiModifierError&, const UiModifierError&) = default;
};
std::string debug_string(const UiModifierError& error);

struct UiBorderValue {
    float width;
    std::uint32_t color;
    float radius;  // logical units
    friend bool operator==(const UiBorderValue&, const UiBorderValue&) = default;
};

struct UiWeightValue {
    float weight;
    bool fill;
    friend bool operator==(const UiWeightValue&, const UiWeightValue&) = default;
};

struct UiEdges {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const UiEdges&, const UiEdges&) = default;
};

// An empty optional means nothing was set, which differs from a set value of 0. The fill fractions
// and the weight stay floats because turning them into pixels takes the parent's constraints,
// which resolve does not receive.
struct UiResolvedModifier {
    std::optional<std::int32_t> width;
    std::optional<std::int32_t> height;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    std::optional<float> fill_width;
    std::optional<float> fill_height;
    std::optional<UiWeightValue> weight;
    std::optional<std::uint32_t> background;
    std::optional<UiBorderValue> border;
    std::optional<std::int32_t> clip;
    UiEdges padding;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
    float durov = 1.0f;

    // With no Weight element the fill flag reads true.
    bool weight_fill() const noexcept { return weight ? weight->fill : true; }
    friend bool operator==(const UiResolvedModifier&, const UiResolvedModifier&) = default;
};

struct UiClickableValue {
    UiInteractionVisuals visuals;
    bool enabled;
};

// Declared ahead so that UiModifierResult can name the class that its own builders return.
class UiModifier;
using UiModifierResult = std::expected<UiModifier, UiModifierError>;

// MinWidth, Weight, Draggable and a Fill with a height have no builder of their own and go in
// through then(). The builders are &&-qualified, so a named modifier needs std::move; after a
// failure the result holds only the error, not the list so far.
class UiModifier {
  public:
    UiModifier() = default;

    // Validates and appends one element; the builders below all end here.
    UiModifierResult then(UiModifierElement element) &&;

    UiModifierResult width(float value) &&;
    UiModifierResult size(float width, float height) &&;
    UiModifierResult min_height(float value) &&;
    UiModifierResult fill_width(float fraction) &&;
    UiModifierResult padding_all(float value) &&;
    UiModifierResult padding(float left, float top, float right, float bottom) &&;
    UiModifierResult offset(float x, float y) &&;
    UiModifierResult background(std::uint32_t color) &&;
    UiModifierResult border(float width, std::uint32_t color, float radius) &&;
    UiModifierResult clip(float radius) &&;
    UiModifierResult durov(float value) &&;
    UiModifierResult clickable(bool enabled, UiInteractionVisuals visuals) &&;
    UiModifierResult focusable(bool enabled, std::optional<std::string_view> focus_key) &&;
    UiModifierResult editable(bool enabled) &&;
    UiModifierResult semantics(std::string_view role, std::string_view label) &&;

    std::optional<UiClickableValue> last_clickable() const noexcept;
    // Three states: test the inner bool, not just the optional, because an optional holding false
    // still converts to true. The focus key is not returned and has to be read from elements().
    std::optional<bool> last_focusable() const noexcept;
    std::optional<bool> last_editable() const noexcept;
    std::optional<bool> last_draggable() const noexcept;
    bool clips_children() const noexcept;

    // The result holds for this scale only; a new scale needs a new call.
    UiResolvedModifier resolve(float scale) const noexcept;
    std::uint8_t dirty_impact_compared_with(const UiModifier& other) const noexcept;

    // Refers to the modifier's own vector, so it must not outlive the modifier or be kept across a
    // builder call that consumes it.
    const std::vector<UiModifierElement>& elements() const noexcept { return elements_; }
    // The upper bound, not the fill level: with three elements this is 32 by default and
    // elements().size() is 3.
    std::size_t capacity() const noexcept { return capacity_; }

    // Numbers compare as numbers (NaN never equal), texts by bytes.
    friend bool operator==(const UiModifier&, const UiModifier&) = default;

  private:
    // Order is part of equality: Width then Padding is unequal to Padding then Width, even if both
    // resolve alike.
    std::vector<UiModifierElement> elements_;
    // Takes part in the defaulted ==, so equal lists with different bounds would compare unequal.
    std::size_t capacity_ = kModifierCapacity;
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiModifierError);
