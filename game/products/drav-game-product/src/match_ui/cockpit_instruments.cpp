// CockpitInstruments::publish: the refresh decision, change detection, placement on the
// instrument faces, the retained screen update and the world-panel publication; and the screens'
// descriptions with the surface helpers.

#include "drav_game_product/match_ui/cockpit_instruments.h"

#include "drav_core/numeric.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/meter.h"
#include "drav_game_product/match_ui/primitives.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace drav_game_product::match_ui::cockpit {
namespace {

using drav_ui::UiBuildError;
using drav_ui::UiKey;
using drav_ui::UiModifier;
using drav_ui::UiNodeKind;
using drav_ui::UiNodeProps;
using drav_ui::UiNoMessage;
using Scope = drav_ui::UiScope<UiNoMessage>;
using Result = Scope::Result;
using Vec3f = std::array<float, 3>;

// Indexed by screen number: 0 propulsion, 1 ship, 2 weapons. publish matches these against the
// manifest's instrument roles, and kHeadings and the readings filled by derive_readings follow the
// same order, so a reorder has to touch all three.
constexpr std::array<std::string_view, 3> kRoles{"propulsion", "ship", "weapons"};
constexpr std::array<std::string_view, 3> kHeadings{"PROPULSION", "SHIP STATUS", "WEAPONS"};
// publish returns an error for a ship with another id, before it looks at the instruments.
constexpr std::string_view kShipId = "vu-r2-zozerarari";

std::unexpected<UiBuildError> modifier_error(const drav_ui::UiModifierError& e) {
    return std::unexpected(UiBuildError::from(e));
}

Vec3f vec(const drav_ship_data::ShipVector3& v) noexcept {
    return {drav_core::numeric::f64_to_f32(v.x), drav_core::numeric::f64_to_f32(v.y),
            drav_core::numeric::f64_to_f32(v.z)};
}

Vec3f instrument_cross(const Vec3f& a, const Vec3f& b) noexcept {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// q · v · q⁻¹ for a unit quaternion (w, x, y, z).
Vec3f instrument_rotate(const std::array<float, 4>& q, const Vec3f& v) noexcept {
    // Expands the product as v + w·t2 + u × t2 with t2 = 2(u × v), which needs a unit quaternion;
    // unit_rotation supplies one. Example: q = (0.707, 0, 0, 0.707) and v = (1, 0, 0) give t2 =
    // (0, 1.414, 0), c = (-1, 0, 0) and the result (0, 1, 0), a quarter turn about z.
    const float w = q[0];
    const Vec3f u{q[1], q[2], q[3]};
    const Vec3f t = instrument_cross(u, v);
    const Vec3f t2{2.0f * t[0], 2.0f * t[1], 2.0f * t[2]};
    const Vec3f c = instrument_cross(u, t2);
    return {v[0] + w * t2[0] + c[0], v[1] + w * t2[1] + c[1], v[2] + w * t2[2] + c[2]};
}

// Row rectangles and text sizes of the narrow and the wide screens.
struct Row {
    SurfaceRect rect;
    float size;
};
// At size 32 a line takes 38 pixels, so the 54 high rows hold one line and the 76 high last row
// holds two, which the weapons screen's grid reading needs.
constexpr std::array<Row, 7> kNarrowRows{{{{20, 72, 280, 54}, 32},
                                          {{20, 132, 280, 54}, 32},
                                          {{20, 192, 280, 54}, 32},
                                          {{20, 252, 280, 54}, 32},
                                          {{20, 312, 280, 54}, 32},
                                          {{20, 372, 280, 54}, 32},
                                          {{20, 432, 280, 76}, 32}}};
// The last two rows start at x 220 to leave the lower left corner to the contact plot, which
// covers x 32 to 192 and y 344 to 504. The 108 high last row holds three lines of size 30.
constexpr std::array<Row, 7> kWideRows{{{{24, 60, 592, 62}, 40},
                                        {{24, 126, 592, 62}, 40},
                                        {{24, 198, 592, 38}, 32},
                                        {{24, 242, 592, 42}, 32},
                                        {{24, 294, 592, 38}, 32},
                                        {{220, 342, 396, 38}, 32},
                                        {{220, 396, 396, 108}, 30}}};

// Adds one reading. Without a meter the text takes the whole row in its tone; with one, the text
// turns muted and shorter, and the tone moves to the bar below it.
Result row(Scope& scope, std::size_t index, const Row& r, const InstrumentReading& reading) {
    const UiKey key = surface::key(fmt::format("row-{}", index));
    const std::string_view content = reading.text.as_str();
    if (!reading.meter)
        return surface::text(scope, key, r.rect, content, r.size, reading.tone.colour());
    // The 14 pixels go to a 12 pixel bar and a 2 pixel gap. In the first narrow row the text ends
    // at y 112 and the bar runs from 114 to 126.
    const SurfaceRect shortened{r.rect.x, r.rect.y, r.rect.width, r.rect.height - 14.0f};
    if (auto t = surface::text(scope, key, shortened, content, r.size, palette::kMuted); !t)
        return t;
    const auto X = drav_core::numeric::f32_to_i32_saturating(r.rect.x);
    const auto Y = drav_core::numeric::f32_to_i32_saturating(r.rect.y + r.rect.height - 12.0f);
    const auto Wt = drav_core::numeric::f32_to_i32_saturating(r.rect.width);
    constexpr float kRadius = 24.0f / 7.0f;
    auto track_key = UiKey::child(key, "track");
    if (!track_key) return std::unexpected(track_key.error());
    auto track_modifier = meter_track_modifier(kRadius, {X, Y, Wt, 12}, palette::kRow);
    if (!track_modifier) return std::unexpected(track_modifier.error());
    if (auto t = scope.add(
            UiNodeProps<UiNoMessage>::keyed(std::move(*track_key), std::move(*track_modifier)),
            UiNodeKind::Box, drav_ui::content::None{}, {});
        !t)
        return t;
    // Thousandths of a pixel, with the meter capped at 1000 so that the fill cannot outgrow its
    // track. Below 1000 there is no whole pixel to draw and the fill node is left out: at width
    // 280 a meter of 3 gives 840 and no fill, 4 gives 1120 and one pixel.
    const std::int64_t m = std::int64_t{std::min<std::uint16_t>(*reading.meter, 1000)} * Wt;
    if (m < 1000) return {};
    auto fill_key = UiKey::child(key, "fill");
    if (!fill_key) return std::unexpected(fill_key.error());
    auto fill_modifier = meter_track_modifier(
        kRadius, {X, Y, static_cast<std::int32_t>(m / 1000), 12}, reading.tone.colour());
    if (!fill_modifier) return std::unexpected(fill_modifier.error());
    return scope.add(
        UiNodeProps<UiNoMessage>::keyed(std::move(*fill_key), std::move(*fill_modifier)),
        UiNodeKind::Box, drav_ui::content::None{}, {});
}

// End points are fractions of rect, as the plot's grid with its 0.5 centre lines shows. One
// rejected segment fails the node before anything is added to the scope.
Result lines_node(Scope& scope, std::string_view name, const SurfaceRect& rect,
                  std::span<const std::array<float, 4>> segments, std::uint32_t colour,
                  float width) {
    std::vector<drav_ui::UiLineSegment> parts;
    for (const auto& s : segments) {
        auto segment = drav_ui::UiLineSegment::try_new({s[0], s[1]}, {s[2], s[3]});
        if (!segment) return std::unexpected(segment.error());
        parts.push_back(*segment);
    }
    auto head = surface::element(surface::key(name), rect);
    if (!head) return std::unexpected(head.error());
    return scope.lines(std::move(*head), parts, colour, width);
}

// Describes one whole screen: the framed card, the heading, the reading rows, then the plot. The
// first child that fails ends the callback with its error.
Result describe(Scope& scope, std::size_t screen, const PanelReadings& readings) {
    const float W = static_cast<float>(screen_width(screen));
    // A step runs only if the one before it succeeded, so the first error is the one that reaches
    // the check below.
    auto m = UiModifier{}.size(W, static_cast<float>(kScreenHeight));
    if (m) m = std::move(*m).background(palette::kCard);
    if (m) m = std::move(*m).border(2.0f, palette::kFrame, 0.0f);
    if (m) m = std::move(*m).clip(0.0f);
    if (!m) return modifier_error(m.error());
    const auto& rows = screen == 1 ? kWideRows : kNarrowRows;
    return scope.container(
        UiNodeProps<UiNoMessage>::keyed(surface::key("panel"), std::move(*m)), UiNodeKind::Box,
        drav_ui::content::None{}, [&](Scope& panel) -> Result {
            if (auto r = surface::text(panel, surface::key("heading"), {20, 18, W - 40, 38},
                                       kHeadings[screen], 32.0f, palette::kBright);
                !r)
                return r;
            // Both row tables have seven entries, so kReadingLines must not exceed that.
            for (std::size_t i = 0; i < kReadingLines; ++i)
                if (auto r = row(panel, i, rows[i], readings.lines[i]); !r) return r;
            // The plot is empty when derive_readings found no minimap; the corner kept for it then
            // stays blank.
            if (screen == 1 && readings.plot) return surface::contact_plot(panel, *readings.plot);
            return {};
        });
}

}  // namespace

namespace surface {

// For names built in code. A name that UiKey refuses breaks an invariant instead of returning an
// error, so free text must not be passed here.
UiKey key(std::string_view name) {
    auto k = UiKey::try_new(name);
    drav_ui::check_invariant(k.has_value(), "static cockpit widget key");
    return *k;
}

// Splits failures in two: a non-finite rectangle breaks an invariant, while a value refused by
// UiModifier comes back as a build error.
std::expected<UiModifier, UiBuildError> modifier(const SurfaceRect& rect) {
    drav_ui::check_invariant(std::isfinite(rect.width) && std::isfinite(rect.height),
                             "finite bounded cockpit layout");
    auto m = UiModifier{}.size(rect.width, rect.height);
    drav_ui::check_invariant(std::isfinite(rect.x) && std::isfinite(rect.y),
                             "finite bounded cockpit layout");
    if (m) m = std::move(*m).offset(rect.x, rect.y);
    if (!m) return modifier_error(m.error());
    return std::move(*m);
}

// Maps a point of the 224 unit radar square onto the 160 pixel plot and rejects what lies outside
// the inscribed circle. (168, 56) scales to (0.75, 0.25), a squared distance of 0.125 from the
// centre, and lands on (120, 40). (0, 112) is exactly on the rim and kept; the corner (0, 0) has
// 0.5 and is dropped.
std::optional<std::pair<float, float>> plot_point(std::int32_t x, std::int32_t y) {
    const float nx = drav_core::numeric::i32_to_f32(x) / 224.0f;
    const float ny = drav_core::numeric::i32_to_f32(y) / 224.0f;
    const float dx = nx - 0.5f;
    const float dy = ny - 0.5f;
    if (!(dx * dx + dy * dy <= 0.25f)) return std::nullopt;
    return std::pair{nx * 160.0f, ny * 160.0f};
}

std::expected<UiNodeProps<UiNoMessage>, UiBuildError> element(UiKey key, const SurfaceRect& rect) {
    auto m = modifier(rect);
    if (!m) return std::unexpected(m.error());
    return UiNodeProps<UiNoMessage>::keyed(std::move(key), std::move(*m));
}

Result text(Scope& scope, UiKey key, const SurfaceRect& rect, std::string_view content, float size,
            std::uint32_t colour) {
    drav_ui::check_invariant(std::isfinite(size) && std::isfinite(size + 6.0f),
                             "finite bounded cockpit layout");
    auto m = modifier(rect);
    if (!m) return std::unexpected(m.error());
    drav_ui::UiTextOptions options;
    options.style.family = drav_ui::make_shared_text("ui");
    options.style.size = size;
    options.style.line_height = size + 6.0f;
    options.style.weight = 400;
    options.style.color = colour;
    // Whole lines that fit at size + 6 pixels each, kept between 1 and 4: 40 pixels at size 32
    // give 1, 108 at size 30 give 3. A box too low for its text still gets one line.
    const float lines = std::floor(rect.height / (size + 6.0f));
    options.max_lines = std::clamp(drav_core::numeric::f32_to_i32_saturating(lines), 1, 4);
    options.overflow = 1;
    return scope.text(UiNodeProps<UiNoMessage>::keyed(std::move(key), std::move(*m)), content,
                      std::move(options));
}

// The depth is checked first so that the error can carry the limit in maximum. contact_plot uses
// this for the target marker.
Result rectangle(Scope& scope, UiKey key, const SurfaceRect& rect) {
    if (scope.depth() >= scope.depth_limit()) {
        UiBuildError e = UiBuildError::of(UiBuildError::Kind::Depth);
        e.maximum = scope.depth_limit();
        return std::unexpected(e);
    }
    auto m = modifier(rect);
    if (!m) return std::unexpected(m.error());
    auto red = std::move(*m).background(palette::kRed);
    if (!red) return modifier_error(red.error());
    return scope.add(UiNodeProps<UiNoMessage>::keyed(std::move(key), std::move(*red)),
                     UiNodeKind::Box, drav_ui::content::None{}, {});
}

Result contact_plot(Scope& scope, const ContactPlotReadings& plot) {
    // A radius of 80 on a 160 pixel square makes it a disc, and the clip cuts markers that
    // overhang the rim.
    auto m = UiModifier{}.size(160.0f, 160.0f);
    if (m) m = std::move(*m).offset(32.0f, 344.0f);
    if (m) m = std::move(*m).border(2.0f, palette::kFrame, 80.0f);
    if (m) m = std::move(*m).clip(80.0f);
    if (!m) return modifier_error(m.error());
    return scope.container(
        UiNodeProps<UiNoMessage>::keyed(surface::key("plot"), std::move(*m)), UiNodeKind::Box,
        drav_ui::content::None{}, [&](Scope& inner) -> Result {
            const std::array<std::array<float, 4>, 2> grid{
                {{0.0f, 0.5f, 1.0f, 0.5f}, {0.5f, 0.0f, 0.5f, 1.0f}}};
            if (auto r = lines_node(inner, "grid", {0, 0, 160, 160}, grid, palette::kFrame, 1.0f);
                !r)
                return r;
            // Keys carry the slot index, so the contact in slot 4 stays contact-4 when earlier
            // slots are skipped.
            for (std::size_t k = 0; k < plot.contacts.size(); ++k) {
                const auto& c = plot.contacts[k];
                // Kind 2 is a slot with nothing to draw. The operator== of ContactPlotReadings
                // ignores such slots too, so the two must change together.
                if (c.kind == 2) continue;
                const auto point = surface::plot_point(c.x, c.y);
                if (!point) continue;
                // Half of the 6 pixel size is subtracted to centre the dot on its point; the clip
                // of 3 below makes it round.
                auto dot =
                    surface::modifier({point->first - 3.0f, point->second - 3.0f, 6.0f, 6.0f});
                if (!dot) return std::unexpected(dot.error());
                auto styled =
                    std::move(*dot).background(c.kind == 1 ? palette::kTeal : palette::kRed);
                if (styled) styled = std::move(*styled).clip(3.0f);
                if (!styled) return modifier_error(styled.error());
                if (auto r = inner.add(
                        UiNodeProps<UiNoMessage>::keyed(surface::key(fmt::format("contact-{}", k)),
                                                        std::move(*styled)),
                        UiNodeKind::Box, drav_ui::content::None{}, {});
                    !r)
                    return r;
            }
            // The 20 pixel box at 70 is centred on the middle of the disc, (80, 80). Its heading
            // is fixed at zero because the plot is read head up.
            const auto chevron = tracking::support::minimap_marker_segments(0.0f);
            if (auto r =
                    lines_node(inner, "local", {70, 70, 20, 20}, chevron, palette::kGreen, 2.0f);
                !r)
                return r;
            // No target, or one outside the disc, still makes a finished plot and not an error.
            // The marker gets no clip of its own, which leaves it square among the round contacts.
            if (!plot.target) return {};
            const auto target = surface::plot_point(plot.target->first, plot.target->second);
            if (!target) return {};
            return rectangle(inner, key("target"),
                             {target->first - 3.0f, target->second - 3.0f, 6.0f, 6.0f});
        });
}

}  // namespace surface

InstrumentPanel InstrumentPanel::create(std::uint8_t id) {
    auto document = Document::create(kDocumentNodes, kDocumentDepth, kDocumentPaints);
    drav_ui::check_invariant(document.has_value(), "cockpit document");
    return InstrumentPanel(std::move(*document), id);
}

// publish calls this whenever the screen can be placed, also when its readings did not change.
std::expected<const drav_ui::UiDocumentUpdate*, drav_ui::UiDocumentError> InstrumentPanel::update(
    std::size_t screen, const PanelReadings& readings) {
    return document_->update_impl(screen_width(screen), kScreenHeight, nullptr,
                                  [&](Scope& scope) { return describe(scope, screen, readings); });
}

drav_ui::UiPresentationPublisher::Result InstrumentPanel::publish(
    const drav_ui::UiDocumentUpdate& update, const drav_presentation::WorldUiPanel& panel,
    drav_presentation::PresentationDraft& draft) {
    return publisher_.publish_world_panel(update, 1.0f, 1.0f, panel, draft);
}

// Scales to unit length: (0, 0, 0, 2) becomes (0, 0, 0, 1). A NaN, infinite or near-zero length
// gives nullopt, since dividing by it would yield useless axes.
std::optional<std::array<float, 4>> unit_rotation(const std::array<float, 4>& q) noexcept {
    const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (!std::isfinite(length) || !(length > 1e-6f)) return std::nullopt;
    return std::array<float, 4>{q[0] / length, q[1] / length, q[2] / length, q[3] / length};
}

// Turns an instrument's ship-space frame into a world panel. The rotation must have unit length,
// or instrument_rotate distorts the offset and the axes.
drav_presentation::WorldUiPanel place_screen(
    std::size_t screen, const drav_ship_data::ShipCockpitInstrument& instrument,
    const std::array<float, 3>& position, const std::array<float, 4>& rotation) {
    const Vec3f centre = vec(instrument.frame.position);
    const Vec3f forward = vec(instrument.frame.forward);
    const Vec3f up = vec(instrument.frame.up);
    // Lifts the panel 0.0015 along forward off the instrument face; in the same plane the two
    // surfaces would compete for depth.
    const Vec3f p{centre[0] + 0.0015f * forward[0], centre[1] + 0.0015f * forward[1],
                  centre[2] + 0.0015f * forward[2]};
    // The operand order matters: up (0, 1, 0) and forward (0, 0, 1) give right (1, 0, 0). Swapped,
    // the screen would be mirrored.
    const Vec3f r = instrument_cross(up, forward);
    const Vec3f wp = instrument_rotate(rotation, p);
    const Vec3f wr = instrument_rotate(rotation, r);
    const Vec3f wu = instrument_rotate(rotation, up);
    drav_presentation::WorldUiPanel panel;
    panel.id = kFirstPanelId + screen;
    panel.pixel_width = screen_width(screen);
    panel.pixel_height = kScreenHeight;
    // The centre is a point and takes the ship's position; right and up are directions and are
    // just rotated.
    panel.center = {position[0] + wp[0], position[1] + wp[1], position[2] + wp[2]};
    panel.right = {wr[0], wr[1], wr[2]};
    panel.up = {wu[0], wu[1], wu[2]};
    // The factor 0.94 leaves a rim of 3 percent on each side: a face 0.5 m wide gets a 0.47 m
    // panel.
    panel.world_width = drav_core::numeric::f64_to_f32(instrument.widthMetres) * 0.94f;
    panel.world_height = drav_core::numeric::f64_to_f32(instrument.heightMetres) * 0.94f;
    return panel;
}

CockpitInstruments::CockpitInstruments()
    : panels{InstrumentPanel::create(31), InstrumentPanel::create(32),
             InstrumentPanel::create(33)} {}

// Forces a refresh on the next publish, since a skip needs published to be set. The readings stay,
// so a screen whose values are the same after the break is not marked dirty again.
void CockpitInstruments::hide() noexcept {
    published = false;
    facts_present = false;
    refresh_accumulator = 0.1f;
}

std::expected<void, CockpitError> CockpitInstruments::publish(
    drav_presentation::PresentationDraft& draft, const MatchUi& overlay,
    const drav_client_network::InterpolatedShipFrame& subject,
    const drav_ship_data::ShipManifest& ship, float frame_time,
    const arena_data::PreparedArenaData* arena) {
    // Refresh decision.
    const float t = frame_time > 0.0f ? frame_time : 0.0f;
    // Capped at a tenth of a second, so a long stall leads to one refresh and no backlog. With
    // frames of 0.016 s the seventh after a refresh is the next one: six add up to 0.096, the
    // seventh reaches the cap.
    refresh_accumulator = std::min(refresh_accumulator + t, 0.1f);
    const auto facts = available_facts(overlay, subject);
    // A change of the followed player, or facts appearing or vanishing, refreshes at once instead
    // of waiting for the interval. That is why the facts are fetched before the decision, on
    // skipped frames too.
    const bool skip = published && refresh_accumulator < 0.1f &&
                      subject.player.value == last_followed_player &&
                      facts.has_value() == facts_present;
    if (!skip) {
        auto next = derive_readings(overlay, subject, arena, facts);
        // Returns before the bookkeeping below is touched, so the next call tries to refresh
        // again.
        if (!next) return std::unexpected(CockpitError{});
        // Change detection: marks are only added here.
        if (!readings) {
            for (auto& panel : panels)
                panel.mark_dirty();
            readings = std::move(next);
        } else {
            bool any = false;
            for (std::size_t i = 0; i < 3; ++i) {
                // Compared per screen, so a changing weapon value does not mark the other two.
                if ((*next)[i] == (*readings)[i]) continue;
                panels[i].mark_dirty();
                any = true;
            }
            if (any) readings = std::move(next);
        }
        refresh_accumulator = 0.0f;
    }
    // Set before the placement checks: published means that the readings are current, not that a
    // screen was drawn.
    last_followed_player = subject.player.value;
    published = true;
    facts_present = facts.has_value();

    // Placement, then each screen's update and publication.
    if (!ship.cockpitCell || ship.shipID != kShipId) return std::unexpected(CockpitError{});
    // A slightly off-unit orientation (an unnormalised projection, prediction drift) is
    // normalised; one without a usable length shows no screens this frame.
    const auto rotation = unit_rotation(subject.rotation);
    // Runs whether or not the readings were refreshed, because the ship moves between refreshes.
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& instruments = ship.cockpitCell->instruments;
        // Matched by role name, so the order of instruments in the manifest is free; the first
        // match wins.
        const auto found = std::find_if(instruments.begin(), instruments.end(),
                                        [&](const auto& x) { return x.role == kRoles[i]; });
        if (found == instruments.end()) return std::unexpected(CockpitError{});
        // Comes after the lookup, so a manifest that lacks a role is an error even on a frame
        // without a usable rotation.
        if (!rotation) continue;
        const auto panel = place_screen(i, *found, subject.position, *rotation);
        // An invalid placement drops this screen and lets the others go on. The failures below end
        // the call, and screens already put into the draft are not taken back.
        if (!panel.is_valid()) continue;
        auto update = panels[i].update(i, (*readings)[i]);
        if (!update) return std::unexpected(CockpitError{});
        if (!panels[i].publish(**update, panel, draft)) return std::unexpected(CockpitError{});
    }
    return {};
}

}  // namespace drav_game_product::match_ui::cockpit
