// The cockpit screens' readings from the overlay record, the followed ship's combat facts and the
// tracking HUD's minimap record.

#include "drav_game_product/match_ui/cockpit_readings.h"

#include "drav_core/numeric.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/primitives.h"

#include <cmath>

namespace drav_game_product::match_ui::cockpit {
namespace {

using drav_client_network::InterpolatedShipFrame;

// Fills one line and passes on the result of write_fmt. Tone and meter are already changed when
// the text fails, so the caller must drop the line on false, as derive_readings does by returning
// nothing.
template <class... Args>
bool set(InstrumentReading& line, ReadingTone tone, std::optional<std::uint16_t> meter,
         fmt::format_string<Args...> format, Args&&... args) {
    line.tone = tone;
    line.meter = meter;
    line.text.clear();
    return line.text.write_fmt(format, std::forward<Args>(args)...);
}

// What the three screens show without facts; the other lines and the plot keep their defaults. The
// dereferences rely on both literals fitting into kReadingBytes.
PanelReadings no_signal() {
    PanelReadings r;
    r.lines[0].tone = ReadingTone::caution();
    r.lines[0].text = *drav_core::InlineText<kReadingBytes>::from("NO SIGNAL");
    r.lines[1].tone = ReadingTone::muted();
    r.lines[1].text = *drav_core::InlineText<kReadingBytes>::from("UNAVAILABLE");
    return r;
}

// Rounds down, so 999 reads 99 and a reading of 100 needs the full 1000.
std::uint16_t percent(std::uint16_t permille) noexcept {
    return static_cast<std::uint16_t>(permille / 10);
}

}  // namespace

std::uint32_t ReadingTone::colour() const noexcept {
    switch (kind) {
        case ReadingToneKind::Normal:
            return palette::kBright;
        case ReadingToneKind::Caution:
            return palette::kAmber;
        case ReadingToneKind::Critical:
            return palette::kRed;
        case ReadingToneKind::Muted:
            return palette::kMuted;
        case ReadingToneKind::Custom:
            return custom;
    }
    // Reached by a kind value outside the enumerators.
    return palette::kMuted;
}

// Part of the change detection in CockpitInstruments::publish. Two slots of kind 2 count as equal
// whatever their coordinates, because the plot does not draw them and a difference there would
// only cause a needless update.
bool operator==(const ContactPlotReadings& a, const ContactPlotReadings& b) noexcept {
    if (a.target != b.target) return false;
    for (std::size_t i = 0; i < a.contacts.size(); ++i) {
        const auto& x = a.contacts[i];
        const auto& y = b.contacts[i];
        if (x.kind == 2 && y.kind == 2) continue;
        if (x != y) return false;
    }
    return true;
}

// Shortens UTF-8 text to at most limit bytes without splitting a character. Bytes of the form
// 10xxxxxx continue a character, so the cut moves back past them. For "abé", four bytes, and a
// limit of 3, byte 3 is a continuation and byte 2 its lead, so "ab" remains.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) noexcept {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    return text.substr(0, end);
}

// Decides whether the screens may show live values; nullopt turns them into NO SIGNAL. The viewer
// needs a human-controlled lobby slot, and the followed ship must be the viewer's own.
std::optional<facts::CombatFacts> available_facts(const MatchUi& ui,
                                                  const InterpolatedShipFrame& subject) {
    if (ui.overlay_mode != 3 || !ui.viewer_known || !ui.lobby_state) return std::nullopt;
    const drav_protocol::LobbySlot* slot = nullptr;
    for (const auto& s : ui.lobby_state->slots()) {
        if (s.player_id == ui.viewer_player) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) return std::nullopt;
    // Session kind 2 passes without a look at the link; other kinds need link state 1 and a
    // confirmed authority.
    if (!(ui.session_kind == 2 || (ui.link_state == 1 && ui.authority_confirmed)))
        return std::nullopt;
    // With this state absent, combat_facts below takes the energy from the replicated ship's
    // packed word.
    if (ui.local_energy_state) return std::nullopt;
    if (subject.player.value != ui.viewer_player ||
        slot->controller != drav_protocol::LobbyController::Human)
        return std::nullopt;
    auto facts = facts::combat_facts(ui);
    // A ship that is not present or has no armor left also counts as no signal.
    if (!facts || !facts->ship.present || facts->ship.armor == 0 ||
        facts->ship.player != subject.player)
        return std::nullopt;
    return facts;
}

// Missing facts are a normal result with three NO SIGNAL screens. Nullopt means that a line could
// not be written, and publish turns that into an error.
std::optional<ScreenReadings> derive_readings(const MatchUi& ui,
                                              const InterpolatedShipFrame& subject,
                                              const arena_data::PreparedArenaData* arena,
                                              const std::optional<facts::CombatFacts>& facts) {
    if (!facts) return ScreenReadings{no_signal(), no_signal(), no_signal()};
    const auto& f = *facts;
    const auto& e = f.energy;
    ScreenReadings out{};
    constexpr auto amber = ReadingTone::of(palette::kAmber);

    // Propulsion.
    auto& p = out[0].lines;
    const auto& v = f.ship.velocity;
    // Velocity is in hundredths of a metre per second: (3000, 4000, 0) has length 5000 and reads
    // 50 M/S. Working in double keeps the squares from overflowing an integer.
    const double speed =
        std::sqrt(static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] +
                  static_cast<double>(v[2]) * v[2]) /
        100.0;
    const std::uint64_t metres = drav_core::numeric::f64_to_u64_saturating(std::round(speed));
    const std::string_view command = ui.propulsion_command < 0   ? "REV"
                                     : ui.propulsion_command > 0 ? "FWD"
                                                                 : "IDLE";
    // The chain stops at the first line that fails, and the half-filled result is then discarded.
    bool ok = set(p[0], amber, e.capacitor, "CAP {}%", percent(e.capacitor)) &&
              set(p[1], f.free_energy > 0 ? amber : ReadingTone::critical(), f.free_energy,
                  "FREE {}%", percent(f.free_energy)) &&
              set(p[2], amber, e.held, "HELD {}%", percent(e.held)) &&
              set(p[3], ReadingTone::normal(), std::nullopt, "{} M/S", metres) &&
              set(p[4], ReadingTone::muted(), std::nullopt, "CMD {}", command) &&
              set(p[5], ReadingTone::normal(), std::nullopt, "BOOST {}",
                  subject.status_flag_16 ? "ACTIVE" : "IDLE") &&
              set(p[6], ReadingTone::muted(), std::nullopt, "HEAT N/A");
    if (!ok) return std::nullopt;

    // Ship status.
    auto& s = out[1].lines;
    const bool shield_hit = ui.shield_hit_flash > 0.0f;
    const bool armor_hit = ui.armor_hit_flash > 0.0f;
    const std::string_view hit = shield_hit && armor_hit ? "SHIELD + ARMOR HIT"
                                 : shield_hit            ? "SHIELD HIT"
                                 : armor_hit             ? "ARMOR HIT"
                                                         : "NO RECENT HIT";
    const auto& minimap = ui.tracking.minimap;
    const bool has_minimap = minimap.sector_label.has_value();
    // Shortened beforehand, because a line that cannot be written would cost all three screens
    // their readings.
    const std::string_view target =
        ui.tracking.target.label ? cut_at_boundary(*ui.tracking.target.label, kTargetTextBytes)
                                 : std::string_view("NO SELECTED TARGET");
    const auto objective = objective::objective_copy_with_style(ui, arena, f.ship.position[0],
                                                                f.ship.position[2], true);
    ok = set(s[0], ReadingTone::of(shield_hit ? palette::kBright : palette::kTeal), f.ship.shield,
             "SHIELD {}%", percent(f.ship.shield)) &&
         set(s[1], ReadingTone::of(armor_hit ? palette::kAmber : palette::kGreen), f.ship.armor,
             "ARMOR {}%", percent(f.ship.armor)) &&
         set(s[2], armor_hit ? ReadingTone::critical() : ReadingTone::muted(), std::nullopt, "{}",
             hit) &&
         set(s[3], ReadingTone::normal(), std::nullopt, "{}", target) &&
         set(s[4], ReadingTone::muted(), std::nullopt, "CONTACTS {}",
             has_minimap ? "HEAD UP 500M" : "UNAVAILABLE") &&
         set(s[5], ReadingTone::normal(), std::nullopt, "SECTOR {}",
             has_minimap ? std::string_view(*minimap.sector_label) : "UNAVAILABLE") &&
         set(s[6], ReadingTone::muted(), std::nullopt, "{}",
             objective ? std::string_view(*objective) : "NO ACTIVE\nOBJECTIVE");
    if (!ok) return std::nullopt;
    if (has_minimap)
        out[1].plot = ContactPlotReadings{minimap.target_radar_point, minimap.cockpit_contacts};

    // Weapons.
    auto& w = out[2].lines;
    // In the order of the status codes that weapon_word assigns, 0 to 7; publish_weapon holds the
    // long forms.
    static constexpr std::array<std::string_view, 8> kStates{
        "RELEASE FIRE", "RELEASE FIRE", "FIRING",   "LOW ENERGY",
        "READY",        "RELEASE FIRE", "CHARGING", "HOLD CHARGE"};
    const bool beam = f.beam_selected();
    const std::uint32_t weapon_colour = f.weapon_alarm() ? palette::kRed
                                        : beam           ? palette::kTeal
                                                         : palette::kAmber;
    const std::uint8_t status = f.weapon_status();
    std::string cell_text;
    unsigned ready = 0;
    // A cell counts at exactly 1000. One at 999 shows 99% and is not ready.
    for (const auto c : e.cells)
        ready += c == 1000 ? 1 : 0;
    static constexpr std::array<std::string_view, 4> kSources{"NO SERVICE", "SHIP CHG",
                                                              "SHARED CHG", "ROCKET CHG"};
    std::string grid = "GRID N/A";
    if (ui.strategic_state) {
        const std::uint64_t flow_word =
            power::local_energy_flow(ui, arena, f.ship.position[0], f.ship.position[2]);
        // The low 32 bits hold a signed amount per tick, and the cast restores its sign. The next
        // two lines read the friendly and hostile flags at bits 32 and 40. A flow of 250 times 30
        // ticks a second gives 7500, shown as +7.50/S.
        const auto flow = static_cast<std::int32_t>(static_cast<std::uint32_t>(flow_word));
        const bool friendly = ((flow_word >> 32) & 1) != 0;
        const bool hostile = ((flow_word >> 40) & 1) != 0;
        const std::string_view label = friendly && !hostile ? "SUPPLY"
                                       : friendly           ? "CONTESTED"
                                       : hostile            ? "DRAIN"
                                                            : "OFF GRID";
        grid = fmt::format("{}\n{}/S", label, power::signed_energy_rate(std::int64_t{flow} * 30));
    }
    ok = set(w[0], ReadingTone::of(weapon_colour), f.weapon_level(), "{} {}%",
             beam ? "BEAM" : "PLASMA", percent(f.weapon_level())) &&
         set(w[1], ReadingTone::caution(), std::nullopt, "{}",
             status < kStates.size() ? kStates[status] : kStates[0]) &&
         set(w[2], ReadingTone::normal(), std::nullopt, "{} RKT",
             e.emp_selected ? "EMP" : "KINETIC") &&
         set(w[3], ReadingTone::normal(), std::nullopt, "{}|{}|{}%", percent(e.cells[0]),
             percent(e.cells[1]), percent(e.cells[2]));
    if (!ok) return std::nullopt;
    if (e.launch_committed) {
        ok = set(w[4], ReadingTone::caution(), std::nullopt, "CELL {} HELD",
                 static_cast<unsigned>(static_cast<std::uint8_t>(e.committed_index + 1)));
    } else if (e.recovery_ticks != 0) {
        ok = set(w[4], ReadingTone::caution(), std::nullopt, "RECOVER {}T", e.recovery_ticks);
    } else {
        ok = set(w[4], ReadingTone::caution(), std::nullopt, "{}/3 READY", ready);
    }
    ok = ok &&
         set(w[5], ReadingTone::muted(), std::nullopt, "{}",
             e.source < kSources.size() ? kSources[e.source] : kSources[0]) &&
         set(w[6], ReadingTone::muted(), std::nullopt, "{}", grid);
    if (!ok) return std::nullopt;
    return out;
}

}  // namespace drav_game_product::match_ui::cockpit
