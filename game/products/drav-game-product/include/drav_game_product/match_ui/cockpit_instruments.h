#pragma once
// The cockpit's three in-world instrument screens (propulsion, ship status, weapons): retained UI
// documents of the toolkit, described and reconciled only when their readings change, laid out
// only on a layout mark, painted only on change, and published every frame onto world panels
// that sit on the instrument faces of the followed ship.

// Heavy includes: its three panels hold the UI presentation publisher by value and the instruments
// keep the screen readings.

#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/match_ui/cockpit_readings.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/model.h"
#include "drav_ui/document.h"
#include "drav_ui/presentation.h"

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace drav_game_product::match_ui {
class MatchUi;
}

namespace drav_game_product::match_ui::cockpit {

inline constexpr std::size_t kDocumentNodes = 96;
inline constexpr std::size_t kDocumentDepth = 8;
inline constexpr std::size_t kDocumentPaints = 128;
inline constexpr std::uint32_t kScreenHeight = 512;
inline constexpr std::uint64_t kFirstPanelId = 310000;

// Screen i's pixel width: the ship screen is twice as wide.
constexpr std::uint32_t screen_width(std::size_t screen) noexcept {
    return screen == 1 ? 640u : 320u;
}

// Layout rectangle in screen pixels, origin top-left, y down.
struct SurfaceRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

class InstrumentPanel {
  public:
    using Document = drav_ui::UiDocument<drav_ui::UiNoMessage>;

    // One screen's document: 96 nodes (a two-fold arena of 192 slots), depth 8, 128 paints.
    static InstrumentPanel create(std::uint8_t id);

    // Layout passes run so far.
    std::uint64_t layout_revision() const noexcept { return document_->layout_pass(); }
    // The readings changed and the description must be built again.
    bool dirty() const noexcept { return document_->rebuild_requested; }
    void mark_dirty() noexcept { document_->rebuild_requested = true; }
    const drav_ui::UiDocumentUpdate& last_update() const noexcept {
        return document_->last_update();
    }
    std::uint8_t id() const noexcept { return id_; }

    // Describes (when dirty), lays out and paints screen `screen` from its readings.
    std::expected<const drav_ui::UiDocumentUpdate*, drav_ui::UiDocumentError> update(
        std::size_t screen, const PanelReadings& readings);
    // Publishes the current paint list onto the world panel.
    drav_ui::UiPresentationPublisher::Result publish(const drav_ui::UiDocumentUpdate& update,
                                                     const drav_presentation::WorldUiPanel& panel,
                                                     drav_presentation::PresentationDraft& draft);

  private:
    InstrumentPanel(std::unique_ptr<Document> document, std::uint8_t id)
        : document_(std::move(document)), publisher_(id), id_(id) {}

    std::unique_ptr<Document> document_;
    drav_ui::UiPresentationPublisher publisher_;
    std::uint8_t id_;
};

struct CockpitError {
    friend bool operator==(const CockpitError&, const CockpitError&) = default;
};

class CockpitInstruments {
  public:
    CockpitInstruments();

    // One frame while the cockpit of the local player's own ship is shown.
    std::expected<void, CockpitError> publish(
        drav_presentation::PresentationDraft& draft, const MatchUi& overlay,
        const drav_client_network::InterpolatedShipFrame& subject,
        const drav_ship_data::ShipManifest& ship, float frame_time,
        const arena_data::PreparedArenaData* arena);
    // A frame without the cockpit: the next publish refreshes at once.
    void hide() noexcept;

    std::array<InstrumentPanel, 3> panels;
    std::optional<ScreenReadings> readings;
    float refresh_accumulator = 0.1f;
    std::uint8_t last_followed_player = 0;
    bool published = false;
    bool facts_present = false;
};

// Places screen `screen` on instrument `instrument` of a ship at `position` turned by the unit
// quaternion `rotation` (w, x, y, z).
drav_presentation::WorldUiPanel place_screen(
    std::size_t screen, const drav_ship_data::ShipCockpitInstrument& instrument,
    const std::array<float, 3>& position, const std::array<float, 4>& rotation);
// The quaternion divided by its length; none when the length is not finite or not above 1e-6.
std::optional<std::array<float, 4>> unit_rotation(const std::array<float, 4>& q) noexcept;

// The building blocks of the screens' descriptions.
namespace surface {
using Scope = drav_ui::UiScope<drav_ui::UiNoMessage>;
using Result = Scope::Result;

drav_ui::UiKey key(std::string_view name);
// Width, height, then offset: the node's box on the screen.
std::expected<drav_ui::UiModifier, drav_ui::UiBuildError> modifier(const SurfaceRect& rect);
// The head of a node the caller adds itself: the key with the rectangle's modifier.
std::expected<drav_ui::UiNodeProps<drav_ui::UiNoMessage>, drav_ui::UiBuildError> element(
    drav_ui::UiKey key, const SurfaceRect& rect);
// A text in family "ui" of the given size and colour, as many lines (1 to 4) as fit the height.
Result text(Scope& scope, drav_ui::UiKey key, const SurfaceRect& rect, std::string_view content,
            float size, std::uint32_t colour);
// A red box without content; refused with the depth-limit error in a scope at the limit.
Result rectangle(Scope& scope, drav_ui::UiKey key, const SurfaceRect& rect);
// A point of the 224-unit radar in 160-pixel plot pixels; none outside the round scope.
std::optional<std::pair<float, float>> plot_point(std::int32_t x, std::int32_t y);
// The round contact plot of the ship screen: grid, contact dots, the own chevron, the target.
Result contact_plot(Scope& scope, const ContactPlotReadings& plot);
}  // namespace surface

}  // namespace drav_game_product::match_ui::cockpit
