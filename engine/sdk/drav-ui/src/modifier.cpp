/*
 * Builds a bounded, ordered chain of UI modifier elements and folds it into plain layout and paint
 * values. The builder methods go through then(), which checks the element and the capacity, and
 * they hand the chain on inside the result. Order matters on reading: the last_ queries scan from
 * the end, while resolve() walks from the front. Two tables are indexed by an alternative's
 * position in UiModifierElement, so they must change together with that variant.
 */
#include "drav_ui/modifier.h"

#include "drav_ui/display.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_ui {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The kind number leaves the variant index near the end: index 14 gives 14, but index 15 gives 16
// and index 16 gives 17.
constexpr std::uint8_t kKindOfIndex[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17};
// Catches an alternative added without a table entry, but not a reordering, which keeps the count
// equal while the entries no longer match.
static_assert(std::size(kKindOfIndex) == std::variant_size_v<UiModifierElement>);

constexpr std::uint8_t kImpactOfIndex[] = {
    0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E, 0x1E,  // sizes, fill, weight, padding
    0x1C,                                      // offset
    0x08, 0x08,                                // background, border
    0x18,                                      // clip
    0x08,                                      // durov
    0x70, 0x78, 0x60, 0x30,                    // focusable, clickable, editable, draggable
    0x20,                                      // semantics
};
static_assert(std::size(kImpactOfIndex) == std::variant_size_v<UiModifierElement>);

// An empty fraction passes because that axis is not filled; 0 and 1 are accepted, while NaN and
// infinity fail isfinite.
bool fraction_ok(const std::optional<float>& f) {
    return !f || (std::isfinite(*f) && *f >= 0.0f && *f <= 1.0f);
}

UiModifierError error_of(UiModifierError::Kind kind) {
    return UiModifierError{kind, {}, {}};
}

// Searches backwards so that a later element overrides an earlier one of the same type. The
// pointer aims into the vector, so it must be used before the chain changes.
template <class T>
const T* last_of(const std::vector<UiModifierElement>& elements) {
    for (auto it = elements.rbegin(); it != elements.rend(); ++it)
        if (const T* e = std::get_if<T>(&*it)) return e;
    return nullptr;
}

}  // namespace

std::uint8_t element_kind(const UiModifierElement& e) noexcept {
    return kKindOfIndex[e.index()];
}

std::string debug_string(const UiModifierError& error) {
    using K = UiModifierError::Kind;
    switch (error.kind) {
        case K::Value:
            return fmt::format("Value({})", debug_string(error.value));
        case K::Capacity:
            return fmt::format("Capacity({})", error.capacity);
        case K::InvalidFraction:
            return "InvalidFraction";
        case K::InvalidWeight:
            return "InvalidWeight";
        case K::InvalidDurov:
            return "InvalidDurov";
    }
    return "UiModifierError";
}

// Validation precedes the capacity check, so a bad element offered to a full chain reports its own
// error and not Capacity. A refusal leaves this object's chain untouched, since only the final
// return moves it out.
UiModifierResult UiModifier::then(UiModifierElement e) && {
    using K = UiModifierError::Kind;
    if (const auto* d = std::get_if<element::Durov>(&e)) {
        if (!(std::isfinite(d->value) && d->value >= 0.0f && d->value <= 1.0f))
            return std::unexpected(error_of(K::InvalidDurov));
    } else if (const auto* w = std::get_if<element::Weight>(&e)) {
        if (!(std::isfinite(w->weight) && w->weight > 0.0f))
            return std::unexpected(error_of(K::InvalidWeight));
    } else if (const auto* f = std::get_if<element::Fill>(&e)) {
        if (!fraction_ok(f->width) || !fraction_ok(f->height))
            return std::unexpected(error_of(K::InvalidFraction));
    }
    if (elements_.size() >= capacity_)
        return std::unexpected(UiModifierError{K::Capacity, {}, {capacity_}});
    // Avoids repeated regrowth for short chains: a capacity of 3 reserves 3 slots, a capacity of
    // 100 reserves 8.
    if (elements_.capacity() == 0) elements_.reserve(std::min<std::size_t>(capacity_, 8));
    elements_.push_back(std::move(e));
    return std::move(*this);
}

UiModifierResult UiModifier::width(float value) && {
    return std::move(*this).then(element::Width{value});
}
// Needs two free slots. The first step moves the chain into sized, so if the height is then
// refused, the caller gets only the error and the chain, width included, is destroyed.
UiModifierResult UiModifier::size(float w, float h) && {
    UiModifierResult sized = std::move(*this).then(element::Width{w});
    if (!sized) return sized;
    return std::move(*sized).then(element::Height{h});
}
UiModifierResult UiModifier::min_height(float value) && {
    return std::move(*this).then(element::MinHeight{value});
}
// The empty height keeps a height fill set by an earlier element, because resolve() copies only
// the axes that hold a value.
UiModifierResult UiModifier::fill_width(float fraction) && {
    return std::move(*this).then(element::Fill{fraction, std::nullopt});
}
UiModifierResult UiModifier::padding_all(float v) && {
    return std::move(*this).then(element::Padding{v, v, v, v});
}
UiModifierResult UiModifier::padding(float l, float t, float r, float b) && {
    return std::move(*this).then(element::Padding{l, t, r, b});
}
UiModifierResult UiModifier::offset(float x, float y) && {
    return std::move(*this).then(element::Offset{x, y});
}
UiModifierResult UiModifier::background(std::uint32_t color) && {
    return std::move(*this).then(element::Background{color});
}
UiModifierResult UiModifier::border(float w, std::uint32_t color, float radius) && {
    return std::move(*this).then(element::Border{w, color, radius});
}
UiModifierResult UiModifier::clip(float radius) && {
    return std::move(*this).then(element::Clip{radius});
}
UiModifierResult UiModifier::durov(float value) && {
    return std::move(*this).then(element::Durov{value});
}
UiModifierResult UiModifier::clickable(bool enabled, UiInteractionVisuals visuals) && {
    return std::move(*this).then(element::Clickable{visuals, enabled});
}
// The key is copied into an owned string, so the element does not depend on the caller's buffer.
UiModifierResult UiModifier::focusable(bool enabled, std::optional<std::string_view> key) && {
    std::optional<std::string> owned;
    if (key) owned.emplace(*key);
    return std::move(*this).then(element::Focusable{std::move(owned), enabled});
}
UiModifierResult UiModifier::editable(bool enabled) && {
    return std::move(*this).then(element::Editable{enabled});
}
UiModifierResult UiModifier::semantics(std::string_view role, std::string_view label) && {
    return std::move(*this).then(element::Semantics{std::string(role), std::string(label)});
}

std::optional<UiClickableValue> UiModifier::last_clickable() const noexcept {
    if (const auto* c = last_of<element::Clickable>(elements_))
        return UiClickableValue{c->visuals, c->enabled};
    return std::nullopt;
}
// An empty result means there is no such element, unlike false, where the last one is present but
// disabled.
std::optional<bool> UiModifier::last_focusable() const noexcept {
    if (const auto* e = last_of<element::Focusable>(elements_)) return e->enabled;
    return std::nullopt;
}
std::optional<bool> UiModifier::last_editable() const noexcept {
    if (const auto* e = last_of<element::Editable>(elements_)) return e->enabled;
    return std::nullopt;
}
std::optional<bool> UiModifier::last_draggable() const noexcept {
    if (const auto* e = last_of<element::Draggable>(elements_)) return e->enabled;
    return std::nullopt;
}
bool UiModifier::clips_children() const noexcept {
    return last_of<element::Clip>(elements_) != nullptr;
}

// Folds the chain front to back. Sizes, fill, weight, colours, border and clip take the last value
// given, minimums keep the largest, padding and offset add up, and Durov values multiply.
UiResolvedModifier UiModifier::resolve(float scale) const noexcept {
    UiResolvedModifier r;
    const auto px = [scale](float v) { return density_pixels(scale, v); };
    // Skips zero and negative steps, so padding cannot shrink: 4 then -2 stays 4, 4 then 8 gives
    // 12. The 64-bit sum is capped before narrowing.
    const auto add_positive = [](std::int32_t& side, std::int32_t v) {
        if (v > 0)
            side =
                static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{side} + v, kI32Max));
    };
    // Offsets may move either way, so 10 then -4 gives 6; clamping at both ends prevents
    // wraparound.
    const auto add_saturating = [](std::int32_t& a, std::int32_t v) {
        a = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(std::int64_t{a} + v, -kI32Max - 1, kI32Max));
    };
    for (const auto& e : elements_) {
        // The generic lambda at the end takes the elements without a handler of their own. It
        // would also take a new alternative, so forgetting a handler here raises no compile error.
        std::visit(Overloaded{
                       [&](const element::Width& w) { r.width = std::max(px(w.value), 0); },
                       [&](const element::Height& h) { r.height = std::max(px(h.value), 0); },
                       [&](const element::MinWidth& m) {
                           r.min_width = std::max(r.min_width, px(m.value));
                       },
                       [&](const element::MinHeight& m) {
                           r.min_height = std::max(r.min_height, px(m.value));
                       },
                       [&](const element::Fill& f) {
                           if (f.width) r.fill_width = f.width;
                           if (f.height) r.fill_height = f.height;
                       },
                       [&](const element::Weight& w) {
                           r.weight = UiWeightValue{w.weight, w.fill};
                       },
                       [&](const element::Padding& p) {
                           add_positive(r.padding.left, px(p.left));
                           add_positive(r.padding.top, px(p.top));
                           add_positive(r.padding.right, px(p.right));
                           add_positive(r.padding.bottom, px(p.bottom));
                       },
                       [&](const element::Offset& o) {
                           add_saturating(r.offset_x, px(o.x));
                           add_saturating(r.offset_y, px(o.y));
                       },
                       [&](const element::Background& b) { r.background = b.color; },
                       [&](const element::Border& b) {
                           // Width and radius stay unconverted here;
                           // PaintContext::record_closing() turns them into pixels, so converting
                           // them here too would scale twice.
                           r.border = UiBorderValue{b.width, b.color, b.radius};
                       },
                       [&](const element::Clip& c) { r.clip = std::max(px(c.radius), 0); },
                       [&](const element::Durov& d) { r.durov *= d.value; },
                       [](const auto&) {},
                   },
                   e);
    }
    return r;
}

// Unites the bits of the elements in both chains, not just of those that differ: a changed
// background beside an unchanged padding yields 0x08 | 0x1E = 0x1E. Both chains are read because a
// removed element appears in only one.
std::uint8_t UiModifier::dirty_impact_compared_with(const UiModifier& other) const noexcept {
    if (*this == other) return 0;
    std::uint8_t mask = 0;
    for (const auto& e : elements_)
        mask |= kImpactOfIndex[e.index()];
    for (const auto& e : other.elements_)
        mask |= kImpactOfIndex[e.index()];
    return mask;
}

}  // namespace drav_ui
