/*
 * Turns a list of UI paint commands into paints on a draft's UI list or on a world panel's paint
 * list. Both publish entry points take a checkpoint, run the shared publish_paints pass, and roll
 * the list back if that pass fails. The pass walks the commands in order, keeps a stack of
 * intersected clip rectangles, and gives each paint a 64-bit key built from publisher id, node and
 * per-kind counter. The clip stack and key slots are members reused between passes, so one
 * publisher must not run two passes at once. An epoch number tells which key slots belong to the
 * current pass.
 */
#include "drav_ui/presentation.h"
#include "integer_steps.h"

#include "drav_core/numeric.h"
#include "drav_presentation/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace drav_ui {

namespace numeric = drav_core::numeric;
namespace dp = drav_presentation;

namespace {

using Error = UiPublishError;
using K = UiPublishError::Kind;

// Adds through unsigned arithmetic, because signed overflow is undefined behaviour while unsigned
// wraps. 2147483647 + 1 gives -2147483648 here.
std::int32_t wrap_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrap_sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

using integer_steps::f32;

// Rounds to nearest with halves going up, so 2.5 becomes 3 and -2.5 becomes -2. The saturating
// conversion keeps huge values inside the 32-bit range.
std::int32_t rounded(float v) {
    return numeric::f32_to_i32_saturating(std::floor(v + 0.5f));
}

dp::PixelRect pixel(const UiFrame& f) {
    return {f.x, f.y, f.width, f.height};
}

Error push_error(dp::PushOutcome outcome) {
    Error e = Error::of(K::Push);
    e.push = outcome;
    return e;
}

// Scales and checks a text style, returning the first failure found: size or line height, then max
// lines, family length and weight. Nothing is pushed here, so the caller decides what to do with
// the error.
std::expected<dp::UiTextStyle, Error> convert_style(const UiTextStyle& style,
                                                    std::int32_t max_lines, std::uint8_t overflow,
                                                    float scale, float text_scale) {
    // Size and line height follow both scales and land on whole numbers: 13 * 1.5 * 1.0 = 19.5
    // becomes 20. A tiny size such as 0.4 rounds to 0 and is refused below.
    const std::int32_t size = rounded(style.size * scale * text_scale);
    const std::int32_t line = rounded(style.line_height * scale * text_scale);
    if (size <= 0 || line <= 0) return std::unexpected(Error::of(K::InvalidTextSize));
    if (max_lines <= 0) return std::unexpected(Error::of(K::InvalidMaxLines));
    const std::string_view family = text_of(style.family);
    // The limit is counted in bytes of the family name, not in characters, and is reported back in
    // the error's count.
    if (family.size() > dp::kUiFontFamilyCapacity) {
        Error e = Error::of(K::FontFamilyTooLong);
        e.count = dp::kUiFontFamilyCapacity;
        return std::unexpected(e);
    }
    // The weight is stored in 16 bits below, so a larger value would lose its high bits.
    if (style.weight >= 65536) return std::unexpected(Error::of(K::InvalidFontWeight));
    // Letter spacing follows scale but not text_scale, and unlike size it may be zero or negative.
    const std::int32_t spacing = rounded(style.letter_spacing * scale);
    dp::UiTextStyle out;
    out.family.write_str(family);  // an empty or refused family is caught by the list as invalid
    out.size = f32(size);
    out.line_height = f32(line);
    out.tracking = f32(spacing);
    out.weight = static_cast<std::int16_t>(static_cast<std::uint16_t>(style.weight));
    // Capped rather than refused: 70000 lines become 65535, the largest value the 16-bit field
    // holds.
    out.max_lines = static_cast<std::uint16_t>(std::min(max_lines, 65535));
    out.align = style.align;
    out.overflow = overflow;
    out.italic = style.italic ? 1 : 0;
    return out;
}

}  // namespace

std::string debug_string(PaintKind kind) {
    switch (kind) {
        case PaintKind::Rectangle:
            return "Rectangle";
        case PaintKind::Text:
            return "Text";
        case PaintKind::Image:
            return "Image";
        case PaintKind::Line:
            return "Line";
    }
    // Reached only for a value outside the four enumerators, since each case above returns.
    return "PaintKind";
}

// Formats only the fields that belong to the kind. The count field is shared and changes meaning:
// a node limit for NodeIndexOutOfRange, a number of open clips for UnclosedClips, a maximum length
// for FontFamilyTooLong.
std::string debug_string(const UiPublishError& e) {
    switch (e.kind) {
        case K::InvalidSurface:
            return "InvalidSurface";
        case K::NodeIndexOutOfRange:
            return fmt::format("NodeIndexOutOfRange {{ kind: {}, index: {}, limit: {} }}",
                               debug_string(e.paint_kind), e.index, e.count);
        case K::TooManyPaints:
            return fmt::format("TooManyPaints {{ kind: {}, index: {}, generation: {} }}",
                               debug_string(e.paint_kind), e.index, e.generation);
        case K::GenerationConflict:
            return fmt::format("GenerationConflict {{ kind: {}, index: {}, generation: {} }}",
                               debug_string(e.paint_kind), e.index, e.generation);
        case K::ClipUnderflow:
            return "ClipUnderflow";
        case K::ClipMismatch:
            return fmt::format("ClipMismatch {{ expected: {}, found: {} }}",
                               debug_string(e.expected), debug_string(e.found));
        case K::UnclosedClips:
            return fmt::format("UnclosedClips({})", e.count);
        case K::FontFamilyTooLong:
            return fmt::format("FontFamilyTooLong {{ maximum: {} }}", e.count);
        case K::ImageSource:
            return e.image.kind == dp::AssetLocatorErrorKind::Invalid
                       ? std::string("ImageSource(Invalid)")
                       : fmt::format("ImageSource(Capacity({}))", e.image.capacity);
        case K::ZeroKey:
            return fmt::format("ZeroKey {{ kind: {} }}", debug_string(e.paint_kind));
        case K::InvalidTextSize:
            return "InvalidTextSize";
        case K::InvalidFontWeight:
            return "InvalidFontWeight";
        case K::InvalidMaxLines:
            return "InvalidMaxLines";
        case K::Push:
            return fmt::format("Push({})", dp::debug_string(e.push));
    }
    return "UiPublishError";
}

// The id ends up in the top byte of each paint key, so publishers with different ids cannot
// produce equal keys. The reservations only save early reallocations; both vectors can still grow.
UiPresentationPublisher::UiPresentationPublisher(std::uint8_t id) : id_(id) {
    clips_.reserve(64);
    keys_.reserve(2048);
}

// Builds the common part of a paint: frame, current clip, key, colour and alpha. A successful call
// uses up one counter value for that node and kind, so calling it twice for one paint would shift
// the keys of later ones.
std::expected<dp::UiPaintBase, UiPublishError> UiPresentationPublisher::paint(
    std::uint64_t index, std::uint32_t generation, PaintKind kind, const dp::PixelRect& rect,
    std::uint32_t color, float alpha) {
    // Must come before the resize below, which would otherwise grow the table to whatever index a
    // command carries.
    if (index >= kPaintKeyNodeLimit) {
        Error e = Error::of(K::NodeIndexOutOfRange);
        e.paint_kind = kind;
        e.index = index;
        e.count = kPaintKeyNodeLimit;
        return std::unexpected(e);
    }
    if (keys_.size() < index + 1) keys_.resize(index + 1);
    // The reference stays valid because keys_ is not resized again during this call.
    PaintKeySlot& slot = keys_[index];
    // A matching epoch means the node already painted in this pass. Its generation must then
    // agree, because one index cannot stand for two different nodes in the same pass.
    if (slot.epoch == epoch_) {
        if (slot.generation != generation) {
            Error e = Error::of(K::GenerationConflict);
            e.paint_kind = kind;
            e.index = index;
            e.generation = generation;
            return std::unexpected(e);
        }
    } else {
        // First use in this pass: the slot is reset here, counters included, so the whole table
        // need not be cleared before each pass.
        slot = PaintKeySlot{epoch_, {}, generation};
    }
    const std::uint16_t counter = slot.counters[static_cast<std::size_t>(kind)];
    // The counter has eight bits in the key, so values 0 to 255 are usable. The 257th paint of one
    // kind on one node fails instead of spilling into the kind bits.
    if (counter > 255) {
        Error e = Error::of(K::TooManyPaints);
        e.paint_kind = kind;
        e.index = index;
        e.generation = generation;
        return std::unexpected(e);
    }
    slot.counters[static_cast<std::size_t>(kind)] = static_cast<std::uint16_t>(counter + 1);
    // Layout from the top: 8 bits id, 32 bits generation, 14 bits index, 2 bits kind, 8 bits
    // counter. Id 1, generation 2, index 3, kind value 1 and counter 5 give 0x0100000002000D05.
    // Since counters follow command order, the same commands yield the same keys on the next pass.
    const std::uint64_t key = (std::uint64_t{id_} << 56) | (std::uint64_t{generation} << 24) |
                              (index << 10) |
                              (std::uint64_t{static_cast<std::uint8_t>(kind)} << 8) | counter;
    // Happens only when id, generation, index, kind value and counter are all zero, so a publisher
    // with a nonzero id cannot get here.
    if (key == 0) {
        Error e = Error::of(K::ZeroKey);
        e.paint_kind = kind;
        return std::unexpected(e);
    }
    // During a pass the surface clip stays at the bottom of the stack, so this guards against a
    // call made outside one.
    if (clips_.empty()) return std::unexpected(Error::of(K::ClipUnderflow));
    return dp::UiPaintBase{rect, clips_.back().rect, key, color, alpha};
}

// Runs one whole pass into target. On error it stops at once and leaves the paints already pushed,
// so the caller has to restore its checkpoint. The clip stack may also keep entries then; the next
// pass clears them.
UiPresentationPublisher::Result UiPresentationPublisher::publish_paints(
    std::span<const UiPaintCommand> commands, std::int32_t width, std::int32_t height, float scale,
    float text_scale, dp::UiPaintList& target) {
    // An empty surface is a success with nothing published, and its commands are not checked at
    // all. Being tested before the negative sizes, 0 by -5 also ends here.
    if (width == 0 || height == 0) return UiPublishSummary{commands.size(), 0, 0};
    clips_.clear();
    // A new epoch makes the slots of earlier passes stale. When the number wraps to 0, old slots
    // could match reused values, so the table is wiped and counting restarts at 1.
    if (++epoch_ == 0) {
        std::fill(keys_.begin(), keys_.end(), PaintKeySlot{});
        epoch_ = 1;
    }
    if (width < 0 || height < 0) return std::unexpected(Error::of(K::InvalidSurface));
    // The bottom entry is the surface itself and has no node, which is why ClipPop refuses to
    // remove it.
    clips_.push_back(ClipEntry{std::nullopt, {0, 0, width, height}});
    if (commands.empty()) {
        clips_.clear();
        return UiPublishSummary{0, 0, 1};
    }
    std::uint64_t published = 0;
    // Counts the surface clip too, so a pass without any ClipPush reports a depth of 1.
    std::uint64_t depth = 1;
    const auto accepted = [&](dp::PushOutcome outcome) -> std::expected<void, Error> {
        if (!outcome.is_accepted()) return std::unexpected(push_error(outcome));
        ++published;
        return {};
    };
    for (const UiPaintCommand& command : commands) {
        // Starts out as success, so clip commands, which push no paint, pass the check after the
        // chain.
        std::expected<void, Error> step;
        if (const auto* push = std::get_if<paint_command::ClipPush>(&command)) {
            // Refers into clips_, so it must not be used after the push_back below, which may
            // reallocate.
            const dp::PixelRect& top = clips_.back().rect;
            const UiFrame& r = push->rect;
            const std::int32_t x0 = std::max(r.x, top.x);
            const std::int32_t y0 = std::max(r.y, top.y);
            // Intersects by edges. In a 100 by 100 surface, a clip at x 80 with width 50 has its
            // right edge at min(130, 100) = 100, leaving a width of 20.
            const std::int32_t x1 = std::min(wrap_add(r.x, r.width), wrap_add(top.x, top.width));
            const std::int32_t y1 = std::min(wrap_add(r.y, r.height), wrap_add(top.y, top.height));
            // A clip wholly outside its parent gets extent 0 instead of a negative one. It is
            // still pushed, so that its ClipPop finds a partner.
            clips_.push_back(
                ClipEntry{push->node,
                          {x0, y0, std::max(wrap_sub(x1, x0), 0), std::max(wrap_sub(y1, y0), 0)}});
        } else if (const auto* pop = std::get_if<paint_command::ClipPop>(&command)) {
            // Also protects the dereference below: only the surface entry lacks a node, and it is
            // the sole entry when the size is 1.
            if (clips_.size() <= 1) return std::unexpected(Error::of(K::ClipUnderflow));
            const UiNodeHandle open = *clips_.back().node;
            // Clips must close in reverse order of opening, by the same node handle.
            if (!(open == pop->node)) {
                Error e = Error::of(K::ClipMismatch);
                e.expected = open;
                e.found = pop->node;
                return std::unexpected(e);
            }
            clips_.pop_back();
        } else if (const auto* rect = std::get_if<paint_command::Rectangle>(&command)) {
            auto base = paint(rect->node.index, rect->node.generation, PaintKind::Rectangle,
                              pixel(rect->rect), rect->color, rect->durov);
            if (!base) return std::unexpected(base.error());
            step = accepted(target.push_ui_rectangle(*base, f32(rect->radius), f32(rect->stroke)));
        } else if (const auto* text = std::get_if<paint_command::Text>(&command)) {
            auto base = paint(text->node.index, text->node.generation, PaintKind::Text,
                              pixel(text->rect), text->style.color, text->durov);
            if (!base) return std::unexpected(base.error());
            auto style =
                convert_style(text->style, text->max_lines, text->overflow, scale, text_scale);
            if (!style) return std::unexpected(style.error());
            step = accepted(target.push_ui_text(*base, text_of(text->text), *style));
        } else if (const auto* image = std::get_if<paint_command::Image>(&command)) {
            auto base = paint(image->node.index, image->node.generation, PaintKind::Image,
                              pixel(image->rect), image->tint, image->durov);
            if (!base) return std::unexpected(base.error());
            auto locator = dp::AssetLocator::try_new(text_of(image->source));
            if (!locator) {
                Error e = Error::of(K::ImageSource);
                e.image = locator.error();
                return std::unexpected(e);
            }
            step = accepted(target.push_ui_image_rounded(*base, *locator, image->source_rect,
                                                         f32(image->radius)));
        } else if (const auto* line = std::get_if<paint_command::Line>(&command)) {
            // The rectangle carries the two end points here, not a position and a size.
            auto base = paint(line->node.index, line->node.generation, PaintKind::Line,
                              {line->start.x, line->start.y, line->end.x, line->end.y}, line->color,
                              line->durov);
            if (!base) return std::unexpected(base.error());
            step = accepted(target.push_ui_line(*base, f32(line->width)));
        }
        if (!step) return std::unexpected(step.error());
        depth = std::max<std::uint64_t>(depth, clips_.size());
    }
    // Anything above the surface entry is a ClipPush without its ClipPop. Three entries left mean
    // two unclosed clips.
    if (clips_.size() > 1) {
        Error e = Error::of(K::UnclosedClips);
        e.count = clips_.size() - 1;
        return std::unexpected(e);
    }
    clips_.clear();
    return UiPublishSummary{commands.size(), published, depth};
}

namespace {
// An update without a command list counts as an empty one, so it publishes successfully with no
// paints.
std::span<const UiPaintCommand> commands_of(const UiDocumentUpdate& update) {
    if (!update.commands) return {};
    return {update.commands->data(), update.commands->size()};
}
}  // namespace

UiPresentationPublisher::Result UiPresentationPublisher::publish(const UiDocumentUpdate& update,
                                                                 std::int32_t width,
                                                                 std::int32_t height, float scale,
                                                                 float text_scale,
                                                                 dp::PresentationDraft& draft) {
    dp::UiPaintList& list = draft.ui();
    // Restored on error, as a panel publication is, so no half screen reaches the host.
    const dp::UiPaintCheckpoint checkpoint = list.checkpoint();
    auto summary = publish_paints(commands_of(update), width, height, scale, text_scale, list);
    // Only the list is rolled back; the advanced epoch stays, which is harmless because the next
    // pass advances it again.
    if (!summary) list.restore(checkpoint);
    return summary;
}

// Publishes an update as a panel in the world. All checks on the draft and the panel come before
// the first paint, so those failures need no rollback.
UiPresentationPublisher::Result UiPresentationPublisher::publish_world_panel(
    const UiDocumentUpdate& update, float scale, float text_scale, dp::WorldUiPanel panel,
    dp::PresentationDraft& draft) {
    constexpr std::uint32_t kI32Limit = 0x80000000u;
    // The sizes are unsigned but publish_paints takes signed ones, so 0x80000000 and above would
    // turn negative in the casts below.
    if (panel.pixel_width >= kI32Limit || panel.pixel_height >= kI32Limit)
        return std::unexpected(Error::of(K::InvalidSurface));
    dp::WorldUiFrame* world = draft.world_ui();
    if (!draft.camera().has_value() || world == nullptr)
        return std::unexpected(push_error(dp::PushOutcome::invalid()));
    if (!panel.is_valid()) return std::unexpected(push_error(dp::PushOutcome::invalid()));
    // Panel ids must be unique within the frame; a linear search is enough to find a repeat.
    for (const auto& existing : world->panels.span())
        if (existing.id == panel.id)
            return std::unexpected(push_error(dp::PushOutcome::duplicate()));
    if (world->panels.size() >= world->panels.capacity())
        return std::unexpected(
            push_error(dp::PushOutcome::capacity_exhausted(world->panels.capacity())));
    const dp::UiPaintCheckpoint checkpoint = world->paint.checkpoint();
    auto summary = publish_paints(commands_of(update), static_cast<std::int32_t>(panel.pixel_width),
                                  static_cast<std::int32_t>(panel.pixel_height), scale, text_scale,
                                  world->paint);
    if (!summary) {
        world->paint.restore(checkpoint);
        return summary;
    }
    // Records which slice of the shared paint list belongs to this panel, as start and count. If
    // the list went from 40 to 52 commands, the panel gets 40 and 12.
    panel.paints = dp::WorldUiPanelPaints{checkpoint.commands,
                                          world->paint.checkpoint().commands - checkpoint.commands};
    // Without the restore, a failed push would leave paints in the list that no panel refers to.
    if (auto pushed = world->panels.push(panel); !pushed) {
        world->paint.restore(checkpoint);
        return std::unexpected(
            push_error(dp::PushOutcome::capacity_exhausted(world->panels.capacity())));
    }
    return summary;
}

}  // namespace drav_ui
