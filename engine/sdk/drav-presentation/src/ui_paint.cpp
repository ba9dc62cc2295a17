/*
 * Builds a bounded list of UI draw commands in which no two share a key. Every push refuses a key
 * already in the list before it looks at the room left. Commands sit in one vector, while texts
 * and images sit in two side vectors that commands reach by index, so the three must grow, shrink
 * and clear in step. A caller can take a checkpoint, push more, and restore to drop what was
 * appended since.
 */
#include "drav_presentation/ui_paint.h"

#include "float_checks.h"

#include <fmt/core.h>

#include <cmath>

namespace drav_presentation {

std::string debug_string(const PushOutcome& outcome) {
    switch (outcome.kind) {
        case PushOutcomeKind::Invalid:
            return "Invalid";
        case PushOutcomeKind::Duplicate:
            return "Duplicate";
        case PushOutcomeKind::CapacityExhausted:
            // The number is the limit that was hit: that of the commands, the texts, the images or
            // the bytes of one text. A list full at 8 commands gives "CapacityExhausted(8)".
            return fmt::format("CapacityExhausted({})", outcome.capacity);
        case PushOutcomeKind::Accepted:
            return "Accepted";
    }
    // Reached only when kind matches none of the cases above; without it the function would run
    // off its end, which is undefined behaviour.
    return "Invalid";
}

namespace {

using detail::finite_nonnegative;
using detail::finite_positive;

// A clip of zero size passes, so an element clipped to nothing is still accepted.
bool valid_clip_and_opacity(const UiPaintBase& base) noexcept {
    // Negative zero passes the opacity range; NaN fails it.
    return base.clip.width >= 0 && base.clip.height >= 0 && base.opacity >= 0.0f &&
           base.opacity <= 1.0f;
}

// Rectangles, texts and images: the rectangle's size must not be negative.
bool valid_base(const UiPaintBase& base) noexcept {
    return base.rect.width >= 0 && base.rect.height >= 0 && valid_clip_and_opacity(base);
}

// Lines: the third and fourth numbers are the end point, which must not be negative.
bool valid_line_base(const UiPaintBase& base) noexcept {
    // The rectangle test serves because the end point sits in the width and height fields. The
    // first two numbers are not tested, so a line may start at a negative position.
    return valid_base(base);
}

}  // namespace

// Tracking need only be finite, so zero and negative values pass. A max_lines of 0 is refused and
// does not mean unlimited.
bool UiTextStyle::is_valid() const noexcept {
    return !family.empty() && finite_positive(size) && finite_positive(line_height) &&
           std::isfinite(tracking) && max_lines != 0;
}

UiPaintList::UiPaintList(const PresentationCapacities& configuration)
    : UiPaintList(configuration.ui_command_capacity, configuration.ui_text_capacity,
                  configuration.ui_image_capacity) {}

// A text or image takes a slot in commands_ as well as one in its own vector. With room for 10
// commands and 4 texts, the fifth text is refused although commands_ still has space.
UiPaintList::UiPaintList(std::uint64_t command_capacity, std::uint64_t text_capacity,
                         std::uint64_t image_capacity)
    : commands_(drav_core::BoundedVec<UiPaintCommand>::with_capacity(command_capacity)),
      texts_(drav_core::BoundedVec<UiTextContent>::with_capacity(text_capacity)),
      images_(drav_core::BoundedVec<UiImageContent>::with_capacity(image_capacity)) {}

// Keys are shared by all kinds, so a prewarm with key 7 blocks a rectangle with key 7. The scan is
// linear, so filling a list of n commands costs on the order of n * n comparisons.
bool UiPaintList::has_key(std::uint64_t key) const noexcept {
    for (const UiPaintCommand& command : commands_) {
        if (command.base.key == key) return true;
    }
    return false;
}

PushOutcome UiPaintList::push_ui_rectangle(const UiPaintBase& base, float corner_radius,
                                           float outline_width) {
    if (!finite_nonnegative(corner_radius) || !finite_nonnegative(outline_width) ||
        !valid_base(base)) {
        return PushOutcome::invalid();
    }
    // Tested before the room left, so a repeated key on a full list reads as Duplicate, not
    // CapacityExhausted.
    if (has_key(base.key)) return PushOutcome::duplicate();
    UiPaintCommand command;
    command.kind = UiPaintKind::Rectangle;
    command.corner_radius = corner_radius;
    command.outline_width = outline_width;
    command.base = base;
    // A rectangle goes into one vector only, so no room check is needed beforehand.
    if (!commands_.push(command)) return PushOutcome::capacity_exhausted(commands_.capacity());
    return PushOutcome::accepted();
}

PushOutcome UiPaintList::push_ui_line(const UiPaintBase& base, float thickness) {
    if (!finite_positive(thickness) || !valid_line_base(base)) return PushOutcome::invalid();
    if (has_key(base.key)) return PushOutcome::duplicate();
    UiPaintCommand command;
    command.kind = UiPaintKind::Line;
    command.thickness = thickness;
    command.base = base;
    if (!commands_.push(command)) return PushOutcome::capacity_exhausted(commands_.capacity());
    return PushOutcome::accepted();
}

// Both capacity checks run before anything is appended, so a refusal leaves no orphan text.
PushOutcome UiPaintList::append_text(const UiPaintCommand& command, std::string_view text,
                                     const UiTextStyle& style) {
    // When both vectors are full, the capacity reported is that of the commands.
    if (commands_.size() >= commands_.capacity()) {
        return PushOutcome::capacity_exhausted(commands_.capacity());
    }
    if (texts_.size() >= texts_.capacity()) {
        return PushOutcome::capacity_exhausted(texts_.capacity());
    }
    UiTextContent content;
    // Both callers limit the length first, and content is still local, so a refusal here leaves
    // both vectors unchanged.
    if (!content.text.write_str(text)) return PushOutcome::invalid();  // not UTF-8
    content.style = style;
    UiPaintCommand stored = command;
    // Read before the push, so it names the slot the text is about to take: with 3 texts stored it
    // is 3. The results of both pushes can be dropped because room was checked above.
    stored.text_index = texts_.size();
    (void)texts_.push(std::move(content));
    (void)commands_.push(stored);
    return PushOutcome::accepted();
}

PushOutcome UiPaintList::push_ui_text(const UiPaintBase& base, std::string_view text,
                                      const UiTextStyle& style) {
    if (!style.is_valid()) return PushOutcome::invalid();
    // Counts bytes, not characters. It comes before the base check, so a text that is too long
    // with a bad rectangle reads as CapacityExhausted.
    if (text.size() > kUiTextCapacity) return PushOutcome::capacity_exhausted(kUiTextCapacity);
    if (!valid_base(base)) return PushOutcome::invalid();
    if (has_key(base.key)) return PushOutcome::duplicate();
    UiPaintCommand command;
    command.kind = UiPaintKind::Text;
    command.base = base;
    return append_text(command, text, style);
}

PushOutcome UiPaintList::push_ui_text_prewarm(std::uint64_t key, std::int32_t width,
                                              std::int32_t height, std::string_view text,
                                              const UiTextStyle& style) {
    // Stricter than a drawn text, whose rectangle may have zero width or height.
    if (width <= 0 || height <= 0 || !style.is_valid()) return PushOutcome::invalid();
    if (text.size() > kUiTextCapacity) return PushOutcome::capacity_exhausted(kUiTextCapacity);
    if (has_key(key)) return PushOutcome::duplicate();
    UiPaintCommand command;
    command.kind = UiPaintKind::TextPrewarm;
    // Not run through valid_base: only width, height and key come from the caller, and the two
    // sizes were tested above.
    command.base = UiPaintBase{{0, 0, width, height}, {}, key, 0, 0.0f};
    return append_text(command, text, style);
}

PushOutcome UiPaintList::push_ui_image_rounded(const UiPaintBase& base, const AssetLocator& image,
                                               const std::array<float, 4>& source_rect,
                                               float corner_radius) {
    // The source rectangle need only be finite, so negative values and values above 1 pass.
    for (const float v : source_rect) {
        if (!std::isfinite(v)) return PushOutcome::invalid();
    }
    if (!finite_nonnegative(corner_radius) || !valid_base(base)) return PushOutcome::invalid();
    if (has_key(base.key)) return PushOutcome::duplicate();
    // Both vectors must have room before the image is stored, or a full command list would leave
    // an image that no command refers to.
    if (commands_.size() >= commands_.capacity()) {
        return PushOutcome::capacity_exhausted(commands_.capacity());
    }
    if (images_.size() >= images_.capacity()) {
        return PushOutcome::capacity_exhausted(images_.capacity());
    }
    UiPaintCommand command;
    command.kind = UiPaintKind::RoundedImage;
    command.corner_radius = corner_radius;
    command.image_index = images_.size();
    command.source_rect = source_rect;
    command.base = base;
    (void)images_.push(UiImageContent{image});
    (void)commands_.push(command);
    return PushOutcome::accepted();
}

PushOutcome UiPaintList::push_ui_image_prewarm(std::uint64_t key, const AssetLocator& image) {
    if (has_key(key)) return PushOutcome::duplicate();
    if (commands_.size() >= commands_.capacity()) {
        return PushOutcome::capacity_exhausted(commands_.capacity());
    }
    if (images_.size() >= images_.capacity()) {
        return PushOutcome::capacity_exhausted(images_.capacity());
    }
    UiPaintCommand command;
    command.kind = UiPaintKind::ImagePrewarm;
    command.image_index = images_.size();
    command.base = UiPaintBase{{}, {}, key, 0, 0.0f};
    (void)images_.push(UiImageContent{image});
    (void)commands_.push(command);
    return PushOutcome::accepted();
}

// Three sizes are enough to undo pushes, because a push only appends and leaves earlier entries as
// they were.
UiPaintCheckpoint UiPaintList::checkpoint() const noexcept {
    return {commands_.size(), texts_.size(), images_.size()};
}

// Meant for a checkpoint of this same list with no clear since. Going from sizes {7, 3, 1} back to
// {5, 2, 1} drops two commands and one text together, so the remaining indexes stay in range and
// the dropped keys can be used again.
void UiPaintList::restore(const UiPaintCheckpoint& checkpoint) noexcept {
    commands_.truncate(checkpoint.commands);
    texts_.truncate(checkpoint.texts);
    images_.truncate(checkpoint.images);
}

// Keys live in the commands, so this frees them all as well.
void UiPaintList::clear() noexcept {
    commands_.clear();
    texts_.clear();
    images_.clear();
}

}  // namespace drav_presentation
