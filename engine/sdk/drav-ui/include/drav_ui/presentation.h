#pragma once
// UiPresentationPublisher: turns a document's paint commands into the presentation's UI paint
// list. Clip pairs become one clip rectangle per entry, every entry gets a key derived from the
// node that painted it (stable while the node keeps its slot and generation), text styles become
// pixel sizes and image sources asset locators. A failed publication leaves the target list as
// it was.

#include "drav_presentation/asset_locator.h"
#include "drav_presentation/push_outcome.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/ui_paint.h"
#include "drav_ui/document.h"
#include "drav_ui/paint.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drav_presentation {
class PresentationDraft;
}

namespace drav_ui {

enum class PaintKind : std::uint8_t { Rectangle = 0, Text = 1, Image = 2, Line = 3 };

inline constexpr std::uint64_t kPaintKeyNodeLimit = 16384;

struct UiPublishSummary {
    std::uint64_t commands = 0;
    std::uint64_t published = 0;
    std::uint64_t max_clip_depth = 0;
    friend bool operator==(const UiPublishSummary&, const UiPublishSummary&) = default;
};

struct UiPublishError {
    enum class Kind : std::uint8_t {
        InvalidSurface,
        NodeIndexOutOfRange,
        TooManyPaints,
        GenerationConflict,
        ClipUnderflow,
        ClipMismatch,
        UnclosedClips,
        FontFamilyTooLong,
        ImageSource,
        ZeroKey,
        InvalidTextSize,
        InvalidFontWeight,
        InvalidMaxLines,
        Push,
    };
    Kind kind = Kind::InvalidSurface;
    PaintKind paint_kind = PaintKind::Rectangle;  // node and key errors
    std::uint64_t index = 0;                      // NodeIndexOutOfRange, TooManyPaints, Conflict
    std::uint32_t generation = 0;                 // TooManyPaints, GenerationConflict
    UiNodeHandle expected{};                      // ClipMismatch
    UiNodeHandle found{};                         // ClipMismatch
    std::uint64_t count = 0;  // NodeIndexOutOfRange: limit; UnclosedClips: open; FontFamily: max
    drav_presentation::AssetLocatorError image{};  // ImageSource
    drav_presentation::PushOutcome push{};         // Push

    static UiPublishError of(Kind kind) {
        UiPublishError e;
        e.kind = kind;
        return e;
    }
    friend bool operator==(const UiPublishError&, const UiPublishError&) = default;
};
std::string debug_string(const UiPublishError& error);
std::string debug_string(PaintKind kind);

class UiPresentationPublisher {
  public:
    struct ClipEntry {
        std::optional<UiNodeHandle> node;  // absent for the root entry
        drav_presentation::PixelRect rect;
    };
    struct PaintKeySlot {
        std::uint64_t epoch = 0;
        std::array<std::uint16_t, 4> counters{};
        std::uint32_t generation = 0;
    };
    using Result = std::expected<UiPublishSummary, UiPublishError>;

    explicit UiPresentationPublisher(std::uint8_t id);

    // The key and clip of one entry.
    std::expected<drav_presentation::UiPaintBase, UiPublishError> paint(
        std::uint64_t index, std::uint32_t generation, PaintKind kind,
        const drav_presentation::PixelRect& rect, std::uint32_t color, float alpha);

    Result publish_paints(std::span<const UiPaintCommand> commands, std::int32_t width,
                          std::int32_t height, float scale, float text_scale,
                          drav_presentation::UiPaintList& target);

    // Into the draft frame's screen UI list; on error the list is as before.
    Result publish(const UiDocumentUpdate& update, std::int32_t width, std::int32_t height,
                   float scale, float text_scale, drav_presentation::PresentationDraft& draft);

    // Into the draft frame's world-UI list, in the panel's pixels, recording the panel.
    Result publish_world_panel(const UiDocumentUpdate& update, float scale, float text_scale,
                               drav_presentation::WorldUiPanel panel,
                               drav_presentation::PresentationDraft& draft);

    std::uint64_t epoch() const noexcept { return epoch_; }
    std::size_t key_slots() const noexcept { return keys_.size(); }
    std::size_t open_clips() const noexcept { return clips_.size(); }

  private:
    std::vector<ClipEntry> clips_;
    std::vector<PaintKeySlot> keys_;
    std::uint64_t epoch_ = 0;
    std::uint8_t id_;
};

}  // namespace drav_ui

DRAV_UI_DEBUG_FORMATTER(drav_ui::UiPublishError);
