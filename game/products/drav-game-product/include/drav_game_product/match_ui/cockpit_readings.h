#pragma once
// What the three cockpit screens (propulsion, ship status, weapons) show, as plain values: seven
// lines per screen with a tone and an optional meter, and on the ship screen an optional contact
// plot. Texts live inline so that deriving and comparing readings allocates nothing; a screen is
// rebuilt only when its readings compare unequal to the ones it shows.

// Heavy includes: the readings hold inline texts and the tracking HUD's radar contacts by value and
// return the combat facts.

#include "drav_client_network/world_interpolation.h"
#include "drav_core/inline_text.h"
#include "drav_game_product/match_ui/combat.h"
#include "drav_game_product/match_ui/tracking_hud.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::match_ui {
class MatchUi;
}

namespace drav_game_product::match_ui::cockpit {

inline constexpr std::size_t kReadingBytes = 256;
inline constexpr std::size_t kReadingLines = 7;
inline constexpr std::size_t kTargetTextBytes = 240;

enum class ReadingToneKind : std::uint8_t {
    Normal = 0,
    Caution = 1,
    Critical = 2,
    Muted = 3,
    Custom = 4
};

// A tone; Custom carries its own RGBA colour.
struct ReadingTone {
    ReadingToneKind kind = ReadingToneKind::Muted;
    std::uint32_t custom = 0;

    static constexpr ReadingTone normal() noexcept { return {ReadingToneKind::Normal, 0}; }
    static constexpr ReadingTone caution() noexcept { return {ReadingToneKind::Caution, 0}; }
    static constexpr ReadingTone critical() noexcept { return {ReadingToneKind::Critical, 0}; }
    static constexpr ReadingTone muted() noexcept { return {ReadingToneKind::Muted, 0}; }
    static constexpr ReadingTone of(std::uint32_t rgba) noexcept {
        return {ReadingToneKind::Custom, rgba};
    }
    std::uint32_t colour() const noexcept;

    friend bool operator==(const ReadingTone& a, const ReadingTone& b) noexcept {
        return a.kind == b.kind && (a.kind != ReadingToneKind::Custom || a.custom == b.custom);
    }
};

struct InstrumentReading {
    ReadingTone tone;
    drav_core::InlineText<kReadingBytes> text;
    std::optional<std::uint16_t> meter;  // permille; above 1000 counts as 1000

    friend bool operator==(const InstrumentReading&, const InstrumentReading&) = default;
};

struct ContactPlotReadings {
    std::optional<std::pair<std::int32_t, std::int32_t>> target;
    std::array<tracking::RadarContact, tracking::kContactSlots> contacts{};

    // Empty slots (kind 2) compare equal whatever their x and y.
    friend bool operator==(const ContactPlotReadings& a, const ContactPlotReadings& b) noexcept;
};

struct PanelReadings {
    std::array<InstrumentReading, kReadingLines> lines{};
    std::optional<ContactPlotReadings> plot;

    friend bool operator==(const PanelReadings&, const PanelReadings&) = default;
};

using ScreenReadings = std::array<PanelReadings, 3>;

// The combat facts of the followed ship when every availability check passes.
std::optional<facts::CombatFacts> available_facts(
    const MatchUi& ui, const drav_client_network::InterpolatedShipFrame& subject);

// The three screens' readings, in screen order; none when a text does not fit its line.
std::optional<ScreenReadings> derive_readings(
    const MatchUi& ui, const drav_client_network::InterpolatedShipFrame& subject,
    const arena_data::PreparedArenaData* arena, const std::optional<facts::CombatFacts>& facts);

// The last character boundary at or before `limit` bytes of valid UTF-8.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) noexcept;

}  // namespace drav_game_product::match_ui::cockpit
