// The cockpit's instrument panels in the asset preview: one world-UI panel per instrument of the
// cockpit cell, just in front of its frame, each painted with a frame, a title, a rule, the
// "NO SIGNAL" placeholder and the authoring caption.

#include "drav_core/numeric.h"
#include "drav_game_product/tooling/asset_preview_frame.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

#include <array>
#include <string_view>

namespace drav_game_product::tooling::asset_preview::instruments {
namespace {

using drav_core::numeric::f64_to_f32;
using drav_presentation::Vec3;

constexpr std::uint32_t kBright = 0x55D9'D0FFu;
constexpr std::uint32_t kDim = 0x2865'69FFu;
constexpr std::int32_t kPanelHeight = 512;
// Indexed by position modulo three, so a fourth instrument would reuse the first title.
constexpr std::array<std::string_view, 3> kTitles{"PROPULSION", "VU-R2 ZOZERARARI", "WEAPONS"};

Vec3 vec(const drav_ship_data::ShipVector3& v) noexcept {
    return {f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
}

Vec3 cross(Vec3 a, Vec3 b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// All panel text shares one line, one tracking and one alignment; callers vary only the family,
// size, line height and weight.
drav_presentation::UiTextStyle style(std::string_view family, float size, float line_height,
                                     std::int16_t weight) {
    drav_presentation::UiTextStyle style;
    style.family =
        drav_core::InlineText<drav_presentation::kUiFontFamilyCapacity>::from(family).value();
    style.size = size;
    style.line_height = line_height;
    style.tracking = 0.2f;
    style.weight = weight;
    style.max_lines = 1;
    style.align = 1;
    return style;
}

}  // namespace

// A false return can come after earlier instruments were pushed, and nothing is taken back here,
// so the draft may then hold part of the panels.
bool publish(drav_presentation::PresentationDraft& draft,
             const drav_ship_data::PreparedShip& ship) {
    const auto& cell = ship.manifest().cockpitCell;
    auto* world = draft.world_ui();
    if (!cell || world == nullptr || !draft.camera()) return false;
    for (std::size_t i = 0; i < cell->instruments.size(); ++i) {
        const auto& instrument = cell->instruments[i];
        // The second instrument gets twice the pixel width of the others at the same height.
        const std::int32_t width = i == 1 ? 640 : 320;
        const Vec3 position = vec(instrument.frame.position);
        const Vec3 forward = vec(instrument.frame.forward);
        const Vec3 up = vec(instrument.frame.up);
        drav_presentation::WorldUiPanel panel;
        // Ids start at 1 and follow the instrument's position in the cell.
        panel.id = i + 1;
        panel.pixel_width = static_cast<std::uint32_t>(width);
        panel.pixel_height = kPanelHeight;
        // The small step along forward keeps the panel from being coplanar with its frame, where
        // the two surfaces would compete in the depth test.
        panel.center = {position.x + forward.x * 0.0015f, position.y + forward.y * 0.0015f,
                        position.z + forward.z * 0.0015f};
        // The operand order matters: up (0,1,0) and forward (0,0,1) give (1,0,0), while swapping
        // them would flip the axis and mirror the panel.
        panel.right = cross(up, forward);
        panel.up = up;
        // Scaling to 0.94 leaves a margin of 3% of the instrument's size along each edge.
        panel.world_width = f64_to_f32(instrument.widthMetres) * 0.94f;
        panel.world_height = f64_to_f32(instrument.heightMetres) * 0.94f;
        // Checked before any painting, so a full panel list does not leave paint commands without
        // a panel.
        if (!panel.is_valid() || world->panels.size() >= world->panels.capacity()) return false;
        // The draft may already hold panels, so a clash of ids is refused rather than pushed
        // twice.
        for (const auto& existing : world->panels.span()) {
            if (existing.id == panel.id) return false;
        }

        auto& paint = world->paint;
        // Remembers where this panel's commands begin; the difference taken after painting gives
        // their count, so no other commands may be pushed in between.
        const auto first = paint.commands().size();
        const drav_presentation::PixelRect clip{0, 0, width, kPanelHeight};
        const auto base = [&](std::uint64_t k, drav_presentation::PixelRect rect,
                              std::uint32_t colour) {
            // Keys run from 101 to 105 for the first panel and from 201 for the second, and stay
            // distinct while k is below 100.
            return drav_presentation::UiPaintBase{rect, clip, 100 * (i + 1) + k, colour, 1.0f};
        };
        // The chain stops at the first refused command. Each rectangle gives up twice its left
        // inset in width and so stays centred: 320 pixels with an inset of 6 leaves 308.
        const bool painted =
            paint.push_ui_rectangle(base(1, {6, 6, width - 12, 500}, kDim), 0.0f, 3.0f)
                .is_accepted() &&
            paint
                .push_ui_text(base(2, {12, 24, width - 24, 40}, kBright), kTitles[i % 3],
                              style("ui-display", 24.0f, 30.0f, 600))
                .is_accepted() &&
            paint.push_ui_rectangle(base(3, {22, 78, width - 44, 2}, kDim), 0.0f, 0.0f)
                .is_accepted() &&
            paint
                .push_ui_text(base(4, {10, 210, width - 20, 50}, kBright), "NO SIGNAL",
                              style("ui", 32.0f, 40.0f, 400))
                .is_accepted() &&
            paint
                .push_ui_text(base(5, {10, 438, width - 20, 35}, kDim), "AUTHORING VIEW",
                              style("ui", 20.0f, 26.0f, 400))
                .is_accepted();
        if (!painted) return false;
        panel.paints = {first, paint.commands().size() - first};
        if (!world->panels.push(panel)) return false;
    }
    return true;
}

}  // namespace drav_game_product::tooling::asset_preview::instruments
