#pragma once
// The bounded 2D paint list of one frame: rectangles, lines, texts, rounded images and prewarm
// commands in canvas pixels, keyed by a UI key unique within the list. Texts and images sit in
// two side lists that commands refer to by index; all three lists are allocated when the list is
// built, and texts are stored inline, so pushing copies bytes and never allocates. A refused push
// changes none of the lists.

#include "drav_core/bounded_vec.h"
#include "drav_core/inline_text.h"
#include "drav_presentation/asset_locator.h"
#include "drav_presentation/capacities.h"
#include "drav_presentation/push_outcome.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace drav_presentation {

// x, y, width, height in canvas pixels; for a line the start and end points.
struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The common part of every command.
struct UiPaintBase {
    PixelRect rect;
    PixelRect clip;           // nothing is drawn outside it
    std::uint64_t key = 0;    // unique among the list's commands
    std::uint32_t color = 0;  // RGBA, red in the high byte
    float opacity = 1.0f;     // [0, 1], multiplied into the colour's alpha

    friend bool operator==(const UiPaintBase&, const UiPaintBase&) = default;
};

inline constexpr std::size_t kUiTextCapacity = 512;
inline constexpr std::size_t kUiFontFamilyCapacity = 64;

struct UiTextStyle {
    drav_core::InlineText<kUiFontFamilyCapacity> family;  // 1 to 64 bytes
    float size = 0.0f;                                    // finite, > 0
    float line_height = 0.0f;                             // finite, > 0
    float tracking = 0.0f;                                // finite
    std::int16_t weight = 400;
    std::uint16_t max_lines = 1;  // not 0
    // Layout options carried to the host's text layout unchanged.
    std::uint8_t align = 0;
    std::uint8_t overflow = 0;
    std::uint8_t italic = 0;

    bool is_valid() const noexcept;

    friend bool operator==(const UiTextStyle&, const UiTextStyle&) = default;
};

struct UiTextContent {
    drav_core::InlineText<kUiTextCapacity> text;
    UiTextStyle style;

    friend bool operator==(const UiTextContent&, const UiTextContent&) = default;
};

struct UiImageContent {
    AssetLocator image;

    friend bool operator==(const UiImageContent&, const UiImageContent&) = default;
};

// Kinds in list numbering; the host numbers them 1, 2, 5, 3, 6, 4.
enum class UiPaintKind : std::uint8_t {
    Rectangle = 0,
    Text = 1,
    TextPrewarm = 2,
    RoundedImage = 3,
    ImagePrewarm = 4,
    Line = 5,
};

struct UiPaintCommand {
    UiPaintKind kind = UiPaintKind::Rectangle;
    float corner_radius = 0.0f;          // rectangle, rounded image
    float outline_width = 0.0f;          // rectangle; 0 fills
    float thickness = 0.0f;              // line
    std::uint64_t text_index = 0;        // text, text prewarm
    std::uint64_t image_index = 0;       // rounded image, image prewarm
    std::array<float, 4> source_rect{};  // rounded image
    UiPaintBase base;

    friend bool operator==(const UiPaintCommand&, const UiPaintCommand&) = default;
};

// The three list lengths at one moment.
struct UiPaintCheckpoint {
    std::uint64_t commands = 0;
    std::uint64_t texts = 0;
    std::uint64_t images = 0;

    friend bool operator==(const UiPaintCheckpoint&, const UiPaintCheckpoint&) = default;
};

class UiPaintList {
  public:
    // Empty lists with the configuration's UI capacities.
    explicit UiPaintList(const PresentationCapacities& configuration);
    UiPaintList(std::uint64_t command_capacity, std::uint64_t text_capacity,
                std::uint64_t image_capacity);

    PushOutcome push_ui_rectangle(const UiPaintBase& base, float corner_radius,
                                  float outline_width);
    PushOutcome push_ui_line(const UiPaintBase& base, float thickness);
    PushOutcome push_ui_text(const UiPaintBase& base, std::string_view text,
                             const UiTextStyle& style);
    PushOutcome push_ui_text_prewarm(std::uint64_t key, std::int32_t width, std::int32_t height,
                                     std::string_view text, const UiTextStyle& style);
    PushOutcome push_ui_image_rounded(const UiPaintBase& base, const AssetLocator& image,
                                      const std::array<float, 4>& source_rect, float corner_radius);
    PushOutcome push_ui_image_prewarm(std::uint64_t key, const AssetLocator& image);

    UiPaintCheckpoint checkpoint() const noexcept;
    // Shortens each list to the checkpoint's length where it is longer.
    void restore(const UiPaintCheckpoint& checkpoint) noexcept;
    // Empties all three lists, keeping their storage.
    void clear() noexcept;

    std::span<const UiPaintCommand> commands() const noexcept { return commands_.span(); }
    std::span<const UiTextContent> texts() const noexcept { return texts_.span(); }
    std::span<const UiImageContent> images() const noexcept { return images_.span(); }
    std::uint64_t command_capacity() const noexcept { return commands_.capacity(); }
    std::uint64_t text_capacity() const noexcept { return texts_.capacity(); }
    std::uint64_t image_capacity() const noexcept { return images_.capacity(); }

  private:
    bool has_key(std::uint64_t key) const noexcept;
    PushOutcome append_text(const UiPaintCommand& command, std::string_view text,
                            const UiTextStyle& style);

    drav_core::BoundedVec<UiPaintCommand> commands_;
    drav_core::BoundedVec<UiTextContent> texts_;
    drav_core::BoundedVec<UiImageContent> images_;
};

}  // namespace drav_presentation
