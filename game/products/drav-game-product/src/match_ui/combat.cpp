// The combat HUD: the match strip, the objective banner, the energy line, the vitals card with
// its weapon and ordnance sections, and the deployable-operator panel.

#include "drav_game_product/match_ui/combat.h"

#include "../draw_push.h"
#include "arena_data/tables.h"
#include "drav_game_product/arena_presentation/strategic_scene.h"
#include "drav_game_product/match_ui/match_ui.h"
#include "drav_game_product/match_ui/meter.h"
#include "drav_game_product/power_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace drav_game_product::match_ui {
namespace {

using drav_presentation::PixelRect;
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;
using namespace primitives;

constexpr PushOutcome kAccepted = PushOutcome::accepted();
// The vitals card's fill: the card colour nearly opaque, so that its muted labels keep 4.5:1
// over pale terrain as well as over the night sky.
constexpr std::uint32_t kVitalsCard = 0x0E151EE6u;

// The team (1 or 2) of the viewer's roster slot, 0 when unknown.
std::uint8_t roster_team_of(const MatchUi& ui) {
    // viewer_team reports an unknown team as 255. It becomes 0 here, the value that the objective
    // and power code tests for no team.
    const std::uint8_t team = ui.viewer_team();
    return team == 255 ? 0 : team;
}

// Uses the same numbers as roster_team_of, so the results can be compared; a slot in neither team
// gives 0.
std::uint8_t slot_team(const drav_protocol::LobbySlot& slot) {
    switch (slot.team) {
        case drav_protocol::LobbyTeam::TeamA:
            return 1;
        case drav_protocol::LobbyTeam::TeamB:
            return 2;
        default:
            return 0;
    }
}

// Looks the player up in the lobby roster, since the replicated ships are matched to teams by
// player id. Without a lobby, or for a player not listed, the result is 0 and matches neither
// team.
std::uint8_t team_of_player(const MatchUi& ui, std::uint8_t player) {
    if (!ui.lobby_state) return 0;
    for (const auto& slot : ui.lobby_state->slots()) {
        if (slot.player_id == player) return slot_team(slot);
    }
    return 0;
}

// Takes 64 bits so that the squared distances in local_energy_flow do not overflow.
std::int64_t squared(std::int64_t v) {
    return v * v;
}

}  // namespace

// ---- Combat facts.

namespace facts {

// Splits the replicated word: three cells of ten bits from bit 0, the held amount at bits 30 to
// 39, the launch field at 40, recovery ticks at 42 to 47 and the source at 48. Ten bits reach
// 1023, above the full scale of 1000, which is why the meters cap their widths.
EnergyBlock unpack_energy(std::uint64_t word, std::uint16_t capacitor, bool emp) noexcept {
    EnergyBlock e;
    e.cells = {static_cast<std::uint16_t>(word & 0x3FF),
               static_cast<std::uint16_t>((word >> 10) & 0x3FF),
               static_cast<std::uint16_t>((word >> 20) & 0x3FF)};
    e.held = static_cast<std::uint16_t>((word >> 30) & 0x3FF);
    // Zero means no launch and n means cell n - 1: a field of 2 commits index 1. Index 0 is also
    // the value without a launch, so readers must test launch_committed first.
    const auto launch = static_cast<std::uint8_t>((word >> 40) & 0x3);
    e.launch_committed = launch != 0;
    e.committed_index = launch == 0 ? 0 : static_cast<std::uint8_t>(launch - 1);
    e.recovery_ticks = static_cast<std::uint16_t>((word >> 42) & 0x3F);
    e.source = static_cast<std::uint8_t>((word >> 48) & 0x3);
    e.capacitor = capacitor;
    e.emp_selected = emp;
    return e;
}

// Reduces the weapon state to one word: level in the low 16 bits, status at 16, beam at 24, active
// at 32 and alarm at 40. A beam with use 400, not firing, not starved and with 500 free energy
// gives level 600, status 4 and no alarm.
std::uint64_t weapon_word(std::uint32_t flags, bool charging, bool charge_hold,
                          std::uint16_t charge, bool capped, std::uint16_t beam_use,
                          std::uint16_t free_energy) noexcept {
    const bool beam = (flags & kBeamSelected) != 0;
    const bool firing = (flags & kBeamFiring) != 0;
    const bool starved = (flags & kPowerStarved) != 0;
    // The beam counts as low below 25 free energy, the other weapon below 10.
    const bool low = free_energy < (beam ? 25 : 10);
    // What remains of the burst. Use at or above 1000 gives zero, so the subtraction cannot go
    // negative and wrap in 16 bits.
    const std::uint16_t beam_level =
        beam_use >= 1000 ? 0 : static_cast<std::uint16_t>(1000 - beam_use);
    std::uint16_t level = 0;
    std::uint8_t status = 0;
    bool active = false;
    bool alarm = false;
    // The order sets the priority: starvation hides a used-up burst, and both hide firing, so the
    // player is told the reason that stops the weapon.
    if (beam) {
        if (starved) {
            status = 0;
            level = beam_level;
            active = firing || charging;
            alarm = true;
        } else if (beam_use >= 1000) {
            status = 1;
            level = 0;
            active = firing || charging;
            alarm = true;
        } else if (firing) {
            status = 2;
            level = beam_level;
            active = true;
            alarm = low;
        } else {
            status = low ? 3 : 4;
            level = beam_level;
            active = charging;
            alarm = low;
        }
    } else if (charging || charge_hold || capped) {
        // Capped outranks charging. The level is the charge only while charging; a hold or cap
        // without a charge shows zero.
        status = capped ? 5 : 6;
        level = charging ? charge : 0;
        active = firing || charging;
        alarm = low || capped;
    } else {
        // Nothing is charging here, so the status says either low energy or ready to tap or hold.
        status = low ? 3 : 7;
        level = 0;
        active = firing;
        alarm = low;
    }
    return std::uint64_t{level} | std::uint64_t{status} << 16 | std::uint64_t{beam} << 24 |
           std::uint64_t{active} << 32 | std::uint64_t{alarm} << 40;
}

// Gathers the viewer's own ship, energy and weapon state for the HUD, the cockpit and the
// objective text. Nullopt when the viewer is unknown, no world frame has arrived or the frame
// lacks a ship of that player; an absent ship is not filtered out here.
std::optional<CombatFacts> combat_facts(const MatchUi& ui) {
    if (!ui.viewer_known || !ui.world_frame) return std::nullopt;
    const drav_protocol::ReplicatedShip* found = nullptr;
    for (const auto& ship : ui.world_frame->ships()) {
        if (ship.player().value == ui.viewer_player) {
            found = &ship;
            break;
        }
    }
    if (found == nullptr) return std::nullopt;
    const auto& f = found->fields();
    CombatFacts out;
    out.ship = f;
    out.weapon_flags = f.mechanical_state;
    out.charging = f.primary_charge.has_value();
    out.charge_hold = f.primary_charge_flag;
    out.charge_capped = f.primary_charge_flag;
    out.charge = f.primary_charge.value_or(0);
    out.beam_use = f.beam_load;
    // A local energy state takes precedence over the replicated word.
    out.energy = ui.local_energy_state
                     ? *ui.local_energy_state
                     : unpack_energy(f.ordnance_state, f.energy, ui.emp_warhead_selected);
    // Held energy is not available to spend. The comparison guards the unsigned subtraction: 800
    // with 300 held leaves 500, and 200 with 300 held leaves 0 instead of a huge number.
    out.free_energy = out.energy.capacitor > out.energy.held
                          ? static_cast<std::uint16_t>(out.energy.capacitor - out.energy.held)
                          : 0;
    // Comes last because the low-energy test inside needs the free energy worked out above.
    out.weapon_word = weapon_word(out.weapon_flags, out.charging, out.charge_hold, out.charge,
                                  out.charge_capped, out.beam_use, out.free_energy);
    return out;
}

}  // namespace facts

// ---- Objective.

namespace objective {

// Picks the single most urgent instruction: a live team order first, then the enemy hangar from
// its defence through its core to the capture. Nullopt means nothing to show. The compact form
// breaks its text into two lines for the cockpit row.
std::optional<std::string> objective_copy_with_style(const MatchUi& ui,
                                                     const arena_data::PreparedArenaData* arena,
                                                     std::int32_t x, std::int32_t z, bool compact) {
    if (!ui.strategic_state || !ui.lobby_state) return std::nullopt;
    const std::uint8_t c = roster_team_of(ui);
    if (c == 0) return std::nullopt;
    const auto& state = *ui.strategic_state;
    const auto& match = state.match();
    const auto& designation = match.designations[c - 1];
    // An order counts while its socket index is in range and the structure there is of kind 1 or 2
    // with health left. Otherwise the search falls through to the hangar, so a destroyed target
    // does not linger on the banner.
    if (designation.socket && *designation.socket < state.sockets().size()) {
        const auto& socket = state.sockets()[*designation.socket];
        if ((socket.structure == 1 || socket.structure == 2) && socket.health > 0) {
            const std::string_view name = socket.structure == 2 ? "POWER CORE" : "RELAY";
            if (compact) return fmt::format("TEAM ORDER\nDESTROY {}", name);
            return fmt::format(
                "TEAM ORDER // DESTROY DESIGNATED {} // STRIKE WING ASSIGNED // {} CLEAR", name,
                ui.clear_action_prompt.label());
        }
    }
    // The enemy hangar is found by its owner, not by its side, and an unowned one is passed over.
    // With two candidates the lower index wins.
    std::optional<std::uint32_t> side;
    for (std::uint32_t i = 0; i < 2; ++i) {
        const std::uint8_t team = match.hangars[i].owner;
        if (team != 0 && team != c) {
            side = i;
            break;
        }
    }
    // Hangar objectives need the arena; a team order above can be shown without it.
    if (!side || arena == nullptr) return std::nullopt;
    const std::string_view slot = *side == 0 ? "team-a" : "team-b";
    const arena_data::ArenaHangar* hangar = nullptr;
    for (const auto& h : arena->hangars) {
        if (h.team_slot == slot) {
            hangar = &h;
            break;
        }
    }
    // Guards the socket lookups below, which use this index.
    if (hangar == nullptr || hangar->root_socket_index >= arena->sockets.size()) {
        return std::nullopt;
    }
    const auto& record = match.hangars[*side];
    const std::uint8_t defence = arena_presentation::hangars::hangar_defence(
        *arena, *side, hangar->root_socket_index, &state);
    // Zero and one have their own messages; a higher value means that the hangar lies open and the
    // checks on its core and capture follow.
    if (defence == 0) {
        return std::string(compact ? "CUT ENEMY\nPOWER BRANCHES"
                                   : "OBJECTIVE // CUT ENEMY POWER BRANCHES // BASE FORTIFIED");
    }
    if (defence == 1) {
        return std::string(compact
                               ? "BREAK LAST\nPOWER BRANCH"
                               : "OBJECTIVE // BREAK THE LAST DEFENCE BRANCH // BASE VULNERABLE");
    }
    // Tested before the capture, so the capture messages appear once the core is at zero.
    if (record.health > 0) {
        if (compact) return fmt::format("DESTROY CORE\nHEALTH {}", record.health);
        return fmt::format("TOWERS SECURED // DESTROY EXPOSED HANGAR CORE // CORE {}",
                           record.health);
    }
    // Progress is in thousandths and rounds down: 455 shows 45%. Another team's capture does not
    // end here but falls through to the distance check.
    if (record.capture_team == c) {
        const unsigned percent = record.capture_progress / 10u;
        if (compact) return fmt::format("HOLD POSITION\nCAPTURING {}%", percent);
        return fmt::format("CAPTURING ENEMY HANGAR // HOLD POSITION // {}%", percent);
    }
    const auto& socket = arena->sockets[hangar->root_socket_index];
    // The ship's position is in hundredths of the socket's unit. 8100 is 90 squared and the rim
    // counts as inside: offsets of 54 and 72 give 2916 + 5184 = 8100. Height plays no part.
    const float dx = static_cast<float>(x) / 100.0f - static_cast<float>(socket.world_x);
    const float dz = static_cast<float>(z) / 100.0f - static_cast<float>(socket.world_z);
    const bool within = std::fma(dx, dx, dz * dz) <= 8100.0f;
    if (within) {
        return std::string(compact ? "HOLD POSITION\nTO CAPTURE"
                                   : "HANGAR DISABLED // CAPTURE STARTS AUTOMATICALLY // HOLD "
                                     "POSITION TO WIN");
    }
    return std::string(compact ? "ENTER ENEMY\nHANGAR TO WIN"
                               : "OBJECTIVE // ENTER THE DISABLED ENEMY HANGAR // CAPTURE STARTS "
                                 "AUTOMATICALLY");
}

}  // namespace objective

// ---- Power.

namespace power {

// Works out the energy gained or lost per tick at a position. Supply comes from the nearest
// powered socket of the viewer's team, a hostile field reduces it, and the own hangar sets a floor
// last. The signed flow goes into the low 32 bits, with flags for a friendly source at bit 32 and
// a hostile one at bit 40.
std::uint64_t local_energy_flow(const MatchUi& ui, const arena_data::PreparedArenaData* arena,
                                std::int32_t x, std::int32_t z) {
    if (!ui.strategic_state) return 0;
    const auto& state = *ui.strategic_state;
    const std::uint8_t e = roster_team_of(ui);
    // Whole units of the socket grid; the division drops the fraction towards zero, so -150
    // becomes -1.
    const std::int64_t px = x / 100;
    const std::int64_t pz = z / 100;
    const auto sockets = state.sockets();
    const std::size_t arena_sockets = arena == nullptr ? 0 : arena->sockets.size();
    // Both lists are read with the same index, so the shorter one sets the limit; without an arena
    // it is zero.
    const std::size_t count = std::min(sockets.size(), arena_sockets);

    std::optional<std::int64_t> friendly_d2;
    std::int64_t flow = 0;
    if (e != 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (sockets[i].owner != e || !sockets[i].powered) continue;
            const auto& a = arena->sockets[i];
            const std::int64_t d2 = squared(pz - a.world_z) + squared(px - a.world_x);
            // 230400 is 480 squared: a socket at that distance or farther gives no supply.
            if (d2 >= 230400) continue;
            if (!friendly_d2 || d2 < *friendly_d2) friendly_d2 = d2;
        }
        if (friendly_d2) {
            // Full supply of 250 up to 240 units, whose square is 57600. Beyond that it falls in
            // step with the squared distance: 115200 gives 115200 * 1000 / 691200 = 166. Near the
            // edge the division would reach zero, and the minimum of 1 keeps a supplied ship above
            // it.
            flow = *friendly_d2 < 57601
                       ? 250
                       : std::max<std::int64_t>(1, (230400 - *friendly_d2) * 1000 / 691200);
        }
    }
    std::optional<power_field::HostilePowerField> hostile;
    // Also computed for a viewer without a team, so such a viewer can still see a drain.
    if (arena != nullptr) {
        hostile = power_field::hostile_power_field(
            arena->sockets, state, e, static_cast<std::int32_t>(px), static_cast<std::int32_t>(pz));
    }
    const std::int64_t drain = hostile ? std::int64_t{hostile->drain} : 0;
    if (!friendly_d2) {
        flow = hostile ? -drain : 0;
    } else if (hostile) {
        // The nearer source decides the limit. With a flow of 250 and a drain of 400 the sum is
        // -150: nearer to the hostile source that becomes -50, nearer to the friendly one, or at
        // equal distance, half the supply, 125.
        const std::int64_t o = flow - drain;
        if (static_cast<std::int64_t>(hostile->distance_squared) < *friendly_d2) {
            flow = std::max<std::int64_t>(o, -50);
        } else {
            flow = std::max<std::int64_t>(flow / 2, o);
            // Keeps the friendly side of a contested area positive: half of a flow of 1 would be
            // zero.
            if (flow < 2) flow = 1;
        }
    }
    if (e != 0 && arena != nullptr) {
        for (const auto& hangar : arena->hangars) {
            std::uint32_t side = 0;
            if (hangar.team_slot == "team-a") {
                side = 0;
            } else if (hangar.team_slot == "team-b") {
                side = 1;
            } else {
                continue;
            }
            const auto& record = state.match().hangars[side];
            // The hangar must be the viewer's and have health; the line after the next also wants
            // its root socket owned and powered.
            if (record.owner != e || record.health == 0) continue;
            const std::uint32_t root = hangar.root_socket_index;
            if (root >= count || sockets[root].owner != e || !sockets[root].powered) continue;
            const auto& a = arena->sockets[root];
            // 32400 is 180 squared. Such a root socket already counted as a friendly source above,
            // so the friendly flag is set and the floor of 125 matters where a hostile field
            // pulled the flow lower.
            if (squared(pz - a.world_z) + squared(px - a.world_x) < 32401) {
                flow = std::max<std::int64_t>(flow, 125);
            }
        }
    }
    // Narrowed to 32 bits before widening again; otherwise the sign bits of a negative flow would
    // overwrite the two flags.
    const auto low = static_cast<std::uint32_t>(static_cast<std::int32_t>(flow));
    return std::uint64_t{low} | std::uint64_t{friendly_d2.has_value()} << 32 |
           std::uint64_t{hostile.has_value()} << 40;
}

// Takes thousandths and shows two decimals, cutting the rest: 7500 becomes +7.50, -1500 becomes
// -1.50 and 5 becomes +0.00. Zero has no sign.
std::string signed_energy_rate(std::int64_t v) {
    if (v == 0) return "0.00";
    // Adding one before the negation lets the smallest 64-bit value through, which has no positive
    // counterpart.
    const std::uint64_t magnitude =
        v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    return fmt::format("{}{}.{:02}", v > 0 ? "+" : "-", magnitude / 1000, (magnitude % 1000) / 10);
}

// A straight line from 15 percent at zero to 100 percent at 200 free energy and above: 100 gives
// (85000 + 30000) / 2000 = 57.
std::uint32_t starved_thrust(std::uint16_t free_energy) noexcept {
    return (std::min<std::uint32_t>(free_energy, 200) * 850 + 30000) / 2000;
}

}  // namespace power

// ---- Drawing.

namespace combat {

// Drops the fraction of a second and has no hours: 3700000 ms reads 61:40.
std::string clock_text(std::uint32_t milliseconds) {
    const std::uint32_t seconds = milliseconds / 1000;
    return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

// Puts the viewer's team on the left and the other on the right. An unknown viewer gets team 1 on
// the left. Name and colour belong to the team, not to the side, so they move with it.
PushOutcome publish_match_strip(UiPaintList& list, const MatchUi& ui) {
    const std::uint8_t ay = ui.viewer_team() == 2 ? 2 : 1;
    const std::uint8_t az = ay == 1 ? 2 : 1;
    const auto name = [](std::uint8_t t) { return t == 1 ? "CROWN" : "ROOTS"; };
    const auto color = [](std::uint8_t t) { return t == 1 ? palette::kGreen : palette::kRed; };
    // Ships present out of roster slots. A ship finds its team through the roster, so without a
    // lobby both numbers are zero even when ships are in the world.
    const auto counts = [&](std::uint8_t t) {
        std::uint32_t active = 0;
        std::uint32_t slots = 0;
        if (ui.lobby_state) {
            for (const auto& slot : ui.lobby_state->slots()) {
                if (slot_team(slot) == t) ++slots;
            }
        }
        if (ui.world_frame) {
            for (const auto& ship : ui.world_frame->ships()) {
                if (ship.fields().present && team_of_player(ui, ship.player().value) == t) ++active;
            }
        }
        return fmt::format("{} {}/{}", name(t), active, slots);
    };
    const auto total = [&](std::uint8_t t) -> std::string {
        if (!ui.strategic_state) return "0";
        const std::int64_t score = t == 1 ? ui.strategic_state->match().team_a_score
                                          : ui.strategic_state->match().team_b_score;
        // The score is kept in thousandths and shown in whole points.
        return fmt::format("{}", score / 1000);
    };
    const auto count_style = text_style("ui", 14.0f, 18.0f, 400);
    const auto total_style = text_style("ui", 21.0f, 26.0f, 400);
    DRAV_PUSH(push_panel(list, {24, 24, 156, 56}));
    DRAV_PUSH(push_text(list, 300005, {32, 32, 140, 18}, color(ay), counts(ay), count_style));
    DRAV_PUSH(push_text(list, 300006, {32, 54, 140, 18}, color(az), counts(az), count_style));
    // Centres the 320 pixel strip: a canvas of 1280 puts it at 480. The offsets below count from
    // here, and the clock pill at 131 with width 58 has its middle at 160, the middle of the
    // strip.
    const auto x0 = static_cast<std::int32_t>((std::int64_t{ui.canvas_width} - 320) / 2);
    DRAV_PUSH(push_rect(list, 300001, {x0, 24, 320, 42}, palette::kPanel, 0.0f));
    DRAV_PUSH(push_text(list, 300002, {x0 + 16, 32, 56, 26}, color(ay), total(ay), total_style));
    const std::string clock =
        ui.lobby_state ? clock_text(ui.lobby_state->countdown_millis()) : std::string("00:00");
    LabelPill pill;
    pill.rect = {x0 + 131, 33, 58, 24};
    pill.text = clock;
    pill.fill_key = 300007;
    pill.text_key = 300003;
    pill.style = text_style("ui", 12.0f, 16.0f, 400);
    pill.fill = 0x49E7C02Au;
    pill.outline = palette::kTeal;
    pill.text_color = palette::kTeal;
    DRAV_PUSH(push_label_pill(list, pill));
    return push_text(list, 300008, {x0 + 264, 32, 40, 26}, color(az), total(az),
                     text_style("ui", 21.0f, 26.0f, 400, 1, 2));
}

PushOutcome publish_objective_banner(UiPaintList& list, const MatchUi& ui,
                                     const arena_data::PreparedArenaData* arena,
                                     const facts::CombatFacts& facts) {
    const auto copy = objective::objective_copy_with_style(ui, arena, facts.ship.position[0],
                                                           facts.ship.position[2], false);
    // No objective leaves the banner out and is not a failure.
    if (!copy) return kAccepted;
    const std::int64_t canvas = ui.canvas_width;
    // A margin of 24 on both sides, up to 760 pixels. The two branches meet at 328, where 328 - 48
    // is also 280, so the width does not jump; a narrower canvas keeps 280.
    const std::int64_t w = canvas < 328 ? 280 : std::min<std::int64_t>(canvas - 48, 760);
    const auto x = static_cast<std::int32_t>((canvas - w) / 2);
    const auto width = static_cast<std::int32_t>(w);
    DRAV_PUSH(
        push_outlined(list, 300300, {x, 86, width, 34}, palette::kPanel, palette::kAmber, 6.0f));
    return push_text(list, 300301, {x + 12, 94, width - 24, 18}, palette::kAmber, *copy,
                     text_style("ui", 14.0f, 18.0f, 400, 1, 1));
}

PushOutcome publish_energy_line(UiPaintList& list, const MatchUi& ui,
                                const arena_data::PreparedArenaData* arena,
                                const facts::CombatFacts& facts) {
    // Low energy is treated like a set starved flag and switches both the text and the colour.
    const bool starved = facts.power_starved() || facts.low_energy();
    // A viewer with a team sees the line at all times; without one it takes starvation, the beam
    // or a charge to bring it up.
    const bool shown = starved || facts.beam_selected() || roster_team_of(ui) != 0 ||
                       facts.charging || facts.charge_hold;
    if (!shown) return kAccepted;
    const std::uint64_t flow =
        power::local_energy_flow(ui, arena, facts.ship.position[0], facts.ship.position[2]);
    const auto per_tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(flow));
    const std::string rate = power::signed_energy_rate(std::int64_t{per_tick} * 30);
    const bool friendly = ((flow >> 32) & 1) != 0;
    const bool hostile = ((flow >> 40) & 1) != 0;
    // The long form stands alone; the short one is appended to the starvation message, which
    // leaves less room for it.
    std::string long_form;
    std::string short_form;
    if (friendly && hostile) {
        long_form = fmt::format("GRID CONTESTED // {} ENERGY/S", rate);
        short_form = fmt::format("CONTESTED // {}/S", rate);
    } else if (friendly) {
        long_form = fmt::format("FRIENDLY GRID // {} ENERGY/S", rate);
        short_form = fmt::format("SUPPLIED // {}/S", rate);
    } else if (hostile) {
        long_form = fmt::format("HOSTILE GRID // {} ENERGY/S", rate);
        short_form = fmt::format("DRAIN // {}/S", rate);
    } else {
        long_form = "OFF GRID // NO ENERGY FLOW";
        short_form = "OFF GRID // 0/S";
    }
    const std::string text =
        starved ? fmt::format("POWER STARVED // THRUST {}% // WEAPONS OFFLINE // {}",
                              power::starved_thrust(facts.free_energy), short_form)
                : long_form;
    // Uses the same lower bound of 498 as publish_vitals, so the line stays inside the card on a
    // low canvas: it lies 208 pixels below the card's top.
    const std::int32_t y = std::max(ui.canvas_height, 498) - 50;
    return push_text(list, 302000, {36, y, 296, 16}, starved ? palette::kRed : palette::kTeal, text,
                     text_style("ui", 9.0f, 13.0f, 600));
}

// Draws a label, a percentage, a track and a fill, and uses up the keys from key to key + 3.
// Callers must leave that range free; publish_vitals steps by 10.
PushOutcome publish_meter(UiPaintList& list, std::uint64_t key, std::int32_t y,
                          std::string_view label, std::uint16_t value, std::uint32_t fill) {
    const auto style = text_style("ui", 10.0f, 14.0f, 600);
    DRAV_PUSH(push_text(list, key, {36, y, 224, 16}, palette::kMuted, label, style));
    DRAV_PUSH(push_text(list, key + 3, {284, y, 48, 16}, palette::kMuted,
                        fmt::format("{}%", value / 10), text_style("ui", 10.0f, 14.0f, 600, 1, 2)));
    DRAV_PUSH(push_rect(list, key + 1, {36, y + 17, 296, 7}, palette::kRow, 2.0f));
    // 4 is the first value that gives a whole pixel: 4 * 296 / 1000 is 1, while 3 gives 0. Below
    // it the fill is left out.
    if (value < 4) return kAccepted;
    // Capped at 1000 so that a larger value does not run past the track.
    const auto width = static_cast<std::int32_t>(std::min<std::uint32_t>(value, 1000) * 296 / 1000);
    return push_rect(list, key + 2, {36, y + 17, width, 7}, fill, 2.0f);
}

// Draws the weapon block at fixed offsets from the card's top y. The alarm colour outranks the
// weapon's own and also tints the status text, so name, bar and status change together.
PushOutcome publish_weapon(UiPaintList& list, std::int32_t y, const facts::CombatFacts& facts) {
    const std::uint32_t color = facts.weapon_alarm()    ? palette::kRed
                                : facts.beam_selected() ? palette::kTeal
                                                        : palette::kAmber;
    const auto style = text_style("ui", 10.0f, 14.0f, 600);
    DRAV_PUSH(push_text(list, 300201, {36, y + 103, 188, 16}, color,
                        facts.beam_selected() ? "SHIELD BEAM" : "PLASMA CANNON", style));
    DRAV_PUSH(push_text(list, 300202, {282, y + 103, 50, 16}, palette::kMuted,
                        facts.weapon_active() ? "ACTIVE" : "READY",
                        text_style("ui", 10.0f, 14.0f, 600, 1, 2)));
    DRAV_PUSH(push_rect(list, 300203, {36, y + 122, 296, 7}, palette::kRow, 2.0f));
    const std::uint16_t level = facts.weapon_level();
    // The same first whole pixel as in publish_meter, since the bar is 296 wide here too.
    if (level > 3) {
        const auto width =
            static_cast<std::int32_t>(std::min<std::uint32_t>(level, 1000) * 296 / 1000);
        DRAV_PUSH(push_rect(list, 300204, {36, y + 122, width, 7}, color, 2.0f));
    }
    std::string status;
    // The codes come from weapon_word; the cockpit's kStates holds the short texts in the same
    // order, so a new code has to be added in both places.
    switch (facts.weapon_status()) {
        case 0:
            status = "STARVED // RELEASE FIRE";
            break;
        case 1:
            status = "BURST LIMIT // RELEASE FIRE";
            break;
        case 2: {
            // A full level of 1000 stands for three seconds, so times 3 gives milliseconds, and 50
            // rounds to the nearest tenth: 555 gives 1665 + 50 = 1715, shown as 1.7S.
            const std::uint32_t e = std::uint32_t{level} * 3 + 50;
            status = fmt::format("ACTIVE // {}.{}S REMAINING", e / 1000, (e / 100) % 10);
            break;
        }
        case 3:
            status = "LOW ENERGY";
            break;
        case 4:
            status = "READY // 3.0S MAX BURST";
            break;
        case 5:
            status = "CHARGE CAPPED // RELEASE FIRE";
            break;
        case 6:
            status = "CHARGING // RELEASE TO FIRE";
            break;
        default:
            status = "TAP FIRE // HOLD TO CHARGE";
            break;
    }
    return push_text(list, 300205, {36, y + 135, 296, 16}, color, status, style);
}

// Lays out the 234 pixel card from its top: meters at 12, 42 and 72, the weapon from 103, the
// ordnance from 154. The energy line, drawn separately, lands at 208.
PushOutcome publish_vitals(UiPaintList& list, const MatchUi& ui, const facts::CombatFacts& facts) {
    // Ends 24 pixels above the lower edge: a height of 720 gives a top of 462. A canvas lower than
    // 498 is treated as 498, which keeps the card from climbing above 240.
    const std::int32_t y0 = std::max(ui.canvas_height, 498) - 258;
    DRAV_PUSH(push_outlined(list, 300100, {24, y0, 320, 234}, kVitalsCard, palette::kFrame, 8.0f));
    DRAV_PUSH(publish_meter(list, 300110, y0 + 12, "SHIELD", facts.ship.shield,
                            ui.shield_hit_flash > 0.0f ? palette::kBright : palette::kTeal));
    DRAV_PUSH(publish_meter(list, 300120, y0 + 42, "ARMOR", facts.ship.armor,
                            ui.armor_hit_flash > 0.0f ? palette::kAmber : palette::kGreen));
    // The label carries the stored and held amounts, while the bar and the percentage on the right
    // show what is free.
    DRAV_PUSH(publish_meter(list, 300130, y0 + 72,
                            fmt::format("CAP {}% // HELD {}% // FREE", facts.energy.capacitor / 10,
                                        facts.energy.held / 10),
                            facts.free_energy, palette::kAmber));
    DRAV_PUSH(publish_weapon(list, y0, facts));
    return ordnance::publish_ordnance(list, y0, facts);
}

}  // namespace combat

namespace ordnance {

// Draws the three cell bars and the service status on the vitals card. y is the card's top, as in
// publish_weapon.
PushOutcome publish_ordnance(UiPaintList& list, std::int32_t y, const facts::CombatFacts& facts) {
    const auto& e = facts.energy;
    for (std::int32_t i = 0; i < 3; ++i) {
        // Bars 92 wide at a pitch of 100 start at 36, 136 and 236. A cell takes two keys, track
        // and fill, so the three use 300150 to 300155 and stay clear of the text keys from 300160.
        const std::int32_t x = 36 + 100 * i;
        const auto key = static_cast<std::uint64_t>(300150 + 2 * i);
        DRAV_PUSH(push_rect(list, key, {x, y + 173, 92, 7}, palette::kFrame, 2.0f));
        const std::uint16_t charge = e.cells[static_cast<std::size_t>(i)];
        // At a width of 92 a charge of 11 is the first to fill a pixel: 11 * 92 / 1000 is 1, while
        // 10 gives 0.
        if (charge > 10) {
            // The index alone is not enough, since it is also 0 when no launch is committed.
            const bool committed = e.launch_committed && e.committed_index == i;
            const auto width =
                static_cast<std::int32_t>(std::min<std::uint32_t>(charge, 1000) * 92 / 1000);
            DRAV_PUSH(push_rect(list, key + 1, {x, y + 173, width, 7},
                                committed ? palette::kRed : palette::kAmber, 2.0f));
        }
    }
    const auto style = text_style("ui", 10.0f, 14.0f, 600);
    DRAV_PUSH(push_text(list, 300160, {36, y + 154, 188, 16}, palette::kAmber,
                        fmt::format("ORDNANCE // {}", e.emp_selected ? "EMP" : "KINETIC"), style));
    // Counts exact matches with 1000, as the cockpit's ready count does.
    const auto ready = std::count(e.cells.begin(), e.cells.end(), std::uint16_t{1000});
    DRAV_PUSH(push_text(list, 300162, {244, y + 154, 88, 16}, palette::kMuted,
                        fmt::format("{}/3 READY", ready),
                        text_style("ui", 10.0f, 14.0f, 600, 1, 2)));
    std::string_view source;
    switch (e.source) {
        case 1:
            source = "SHIP CHARGE";
            break;
        case 2:
            source = "SHARED CHARGE";
            break;
        case 3:
            source = "ORDNANCE CHARGE";
            break;
        // Source 0 leaves the text empty, which the status below takes as no service.
        default:
            break;
    }
    std::string main;
    // Ordered by urgency: a committed launch, then recovery, then full cells, then whatever is
    // charging. The last text remains for cells that are not full and have no source.
    if (e.launch_committed) {
        main = fmt::format("CELL {} COMMITTED", e.committed_index + 1);
    } else if (e.recovery_ticks > 0) {
        main = fmt::format("LAUNCH RECOVERY {}T", e.recovery_ticks);
    } else if (ready == 3) {
        main = "CELLS READY";
    } else if (!source.empty()) {
        main = std::string(source);
    } else {
        main = "SERVICE INTERRUPTED";
    }
    // Appends the source unless it is already the main text. Source 1 with cells still charging
    // reads SHIP CHARGE once; with 12 recovery ticks it reads LAUNCH RECOVERY 12T // SHIP CHARGE.
    const std::string status =
        !source.empty() && source != main ? fmt::format("{} // {}", main, source) : main;
    return push_text(list, 300161, {36, y + 186, 296, 16}, palette::kMuted, status, style);
}

}  // namespace ordnance

// ---- Deployable operator.

namespace deployable_operator {

// The position in the table is the status code, and publish_panel colours by the same order: up to
// 6 red, 7 to 9 amber, 10 green. A code past the end reads as unavailable.
std::string_view status_text(std::uint8_t status) noexcept {
    static constexpr std::array<std::string_view, 11> kTexts{
        "PLACEMENT UNAVAILABLE",
        "OUTSIDE PLAYABLE AREA",
        "BEYOND 180 M OPERATOR RANGE",
        "96 M TURRET SPACING REQUIRED",
        "NO VISIBLE POWER-GRID SERVICE",
        "PLACEMENT OBSTRUCTED",
        "PROTECTED STAGING AREA",
        "PERSONAL CAPACITY REACHED",
        "TEAM CAPACITY REACHED",
        "REPLACEMENT COOLING DOWN",
        "PLACEMENT CLEAR // READY TO CONFIRM",
    };
    return kTexts[status < kTexts.size() ? status : 0];
}

// Lists the team's turrets, two to a line and at most six, which fills the three lines that
// publish_panel reserves. An unknown team and an empty list give the same text.
std::string friendly_turret_copy(std::span<const drav_protocol::StrategicDeployable> deployables,
                                 std::optional<std::uint8_t> team) {
    if (!team || *team == 0) return "NONE DEPLOYED";
    std::string out;
    std::size_t listed = 0;
    for (const auto& d : deployables) {
        // Counts listed turrets and not visited ones, so the other team's entries do not use up
        // places.
        if (listed == 6) break;
        const auto& f = d.fields();
        if (f.team != *team) continue;
        // Actor ids are checked UTF-8 on receipt; a text shorter than the prefix is not a player.
        const std::string_view actor = f.operator_actor.as_str();
        // Shortens a player's actor id: player-12 becomes P12. Anything without that prefix is
        // shown as TEAM.
        const std::string owner = actor.size() >= 7 && actor.starts_with("player-")
                                      ? "P" + std::string(actor.substr(7))
                                      : std::string("TEAM");
        static constexpr std::array<std::string_view, 4> kConfigs{"CAN", "LAS", "BAL", "EMP"};
        const std::string_view config =
            f.configuration < kConfigs.size() ? kConfigs[f.configuration] : "UNK";
        std::string_view state;
        switch (f.lifecycle) {
            // Code 0 has two faces: a pause of 1 or 2 shows PAUSE in place of FAB.
            case 0:
                state = f.pause == 1 || f.pause == 2 ? "PAUSE" : "FAB";
                break;
            case 1:
                state = "COMM";
                break;
            case 2:
                state = "LIVE";
                break;
            case 3:
                state = "DOWN";
                break;
            case 4:
                state = "RET";
                break;
            default:
                state = "UNK";
                break;
        }
        // A negative charge counts as zero. The product is formed in 64 bits and capped at the
        // 32-bit maximum, and a capacity below 1 is raised to 1 to avoid dividing by zero. A
        // charge of 300 out of 400 gives 30000 / 400 = 75%.
        const std::uint64_t current = static_cast<std::uint32_t>(std::max(f.charge, 0));
        const std::uint64_t product =
            std::min<std::uint64_t>(current * 100, std::numeric_limits<std::uint32_t>::max());
        const std::uint64_t cap = product / static_cast<std::uint64_t>(std::max(f.capacity, 1));
        // The separator goes before an entry, so the text does not end in one: a bar before the
        // second, fourth and sixth, a line break before the third and fifth.
        if (listed > 0) out += listed % 2 == 0 ? "\n" : "  |  ";
        out += fmt::format("{} {} {} {}%", owner, config, state, cap);
        ++listed;
    }
    return listed == 0 ? std::string("NONE DEPLOYED") : out;
}

// Draws the operator panel at the right edge; without an operator record there is nothing to draw.
PushOutcome publish_panel(UiPaintList& list, const MatchUi& ui) {
    if (!ui.operator_record) return kAccepted;
    const auto& r = *ui.operator_record;
    // Between 280 and 430 pixels wide. On a canvas of 1280 w is 430, xr 850 and x 822, so the
    // panel ends at 1252, 28 pixels from the edge. The lower bound of 52 on xr keeps x at 24 or
    // more on a narrow canvas.
    const std::int32_t w = std::min(std::max(ui.canvas_width, 328) - 48, 430);
    const std::int32_t xr =
        static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{ui.canvas_width} - w, 52));
    const std::int32_t x = xr - 28;
    // Centres the 410 pixel panel but keeps its top at 64 or below: a height of 720 gives 155, a
    // height of 500 would give 45 and gets 64.
    const std::int32_t y0 = static_cast<std::int32_t>(
        std::max<std::int64_t>(64, (std::int64_t{ui.canvas_height} - 410) / 2));
    // A pending request outranks the status, here and in the state text below.
    const std::uint32_t color = r.request_pending != 0 ? 0x63B8FFFFu
                                : r.status <= 6        ? palette::kRed
                                : r.status <= 9        ? palette::kAmber
                                                       : palette::kGreen;
    static constexpr std::array<std::string_view, 4> kKinds{"CANNON", "LASER", "BALLISTIC", "EMP"};
    const std::string_view kind = kKinds[r.kind < kKinds.size() ? r.kind : 0];
    const std::string state = r.request_pending != 0
                                  ? fmt::format("REQUEST {} PENDING", r.request_number)
                                  : std::string(status_text(r.status));
    const std::string node =
        r.node_present != 0 ? fmt::format("GRID NODE {:02}", r.node) : std::string("NO GRID NODE");
    DRAV_PUSH(push_rect(list, 500001, {x, y0, w, 410}, palette::kRow, 8.0f));
    // Reuses the fill's number with kOutlineBit added, so fill and outline have separate keys.
    DRAV_PUSH(push_rect(list, 500001 | kOutlineBit, {x, y0, w, 410}, color, 8.0f, 1.0f));
    DRAV_PUSH(push_text(list, 500002, {x + 22, y0 + 18, w - 44, 28}, palette::kBright,
                        "DEPLOYABLE OPERATOR", text_style("ui", 20.0f, 26.0f, 700)));
    DRAV_PUSH(push_text(list, 500003, {x + 22, y0 + 54, w - 44, 24}, color,
                        fmt::format("{} // {}", kind, state), text_style("ui", 15.0f, 20.0f, 650)));
    DRAV_PUSH(push_text(list, 500004, {x + 22, y0 + 92, w - 44, 20}, palette::kMuted,
                        fmt::format("{} // SERVICE {}%", node, r.service / 10),
                        text_style("ui", 13.0f, 18.0f, 500)));
    const auto detail = text_style("ui", 12.0f, 17.0f, 450);
    DRAV_PUSH(push_text(list, 500005, {x + 22, y0 + 120, w - 44, 20}, palette::kMuted,
                        fmt::format("BUILD {} TICKS // RANGE {} // RECHARGE {} TICKS",
                                    r.build_ticks, r.range, r.recharge_ticks),
                        detail));
    DRAV_PUSH(
        push_text(list, 500006, {x + 22, y0 + 148, w - 44, 20}, palette::kMuted,
                  fmt::format("PERSONAL {}/{} // TEAM {}/{} // YAW {} DEG", r.personal_used,
                              r.personal_capacity, r.team_used, r.team_capacity, r.yaw / 1000),
                  detail));
    DRAV_PUSH(push_panel_with_outline(list, {xr - 10, y0 + 186, w - 36, 50}));
    // The status text appears here even while a request is pending, when the line at the top shows
    // the request instead.
    DRAV_PUSH(push_text(list, 500008, {xr + 2, y0 + 193, w - 60, 36}, color, status_text(r.status),
                        text_style("ui", 13.0f, 18.0f, 650, 2, 1)));
    DRAV_PUSH(push_text(list, 500009, {xr - 4, y0 + 253, w - 48, 40}, palette::kMuted,
                        "[ / ] OR BUMPERS CONFIG // ENTER / A PLACE\nDELETE / X RECYCLE // "
                        "ESC / B EXIT",
                        text_style("ui", 11.0f, 16.0f, 450, 2, 1)));
    // Positions are in thousandths and lose their fraction here.
    DRAV_PUSH(push_text(list, 500010, {xr - 4, y0 + 300, w - 48, 16}, palette::kMuted,
                        fmt::format("X {} // Y {} // Z {}", r.x / 1000, r.y / 1000, r.z / 1000),
                        text_style("ui", 10.0f, 14.0f, 400, 1, 1)));
    DRAV_PUSH(push_text(list, 500011, {x + 22, y0 + 326, w - 44, 16}, palette::kMuted,
                        "FRIENDLY TURRETS // OWNER / CONFIG / STATE / CAP",
                        text_style("ui", 10.0f, 14.0f, 600)));
    // An unknown team stays empty, and friendly_turret_copy then reports none deployed.
    std::optional<std::uint8_t> team;
    if (const std::uint8_t t = ui.viewer_team(); t != 255) team = t;
    const std::string turrets = ui.strategic_state
                                    ? friendly_turret_copy(ui.strategic_state->deployables(), team)
                                    : std::string("NONE DEPLOYED");
    return push_text(list, 500012, {x + 22, y0 + 346, w - 44, 51}, palette::kBright, turrets,
                     text_style("ui", 11.0f, 16.0f, 500, 3));
}

}  // namespace deployable_operator

// ---- Prompts.

ActionPrompt ActionPrompt::of_binding(const drav_player_input::InputBindingProfile& bindings,
                                      drav_player_input::DravAction action,
                                      std::uint8_t family) noexcept {
    using Kind = drav_player_input::ControllerInput::Kind;
    // Packs what label needs: bit 0 for a bound key, its code from bit 16, the controller kind at
    // 32, its index at 40 and the family at 48. Both devices are stored, and the family decides
    // which one label shows.
    std::uint64_t packed = std::uint64_t{family} << 48;
    const auto& keys = bindings.keyboard(action);
    // The secondary key stands in when there is no primary. Bit 0 marks the binding itself, so
    // that an unbound key is not mistaken for one with code 0.
    if (const auto key = keys.primary ? keys.primary : keys.secondary) {
        packed |= std::uint64_t{1} | std::uint64_t{key->code()} << 16;
    }
    std::uint8_t kind = kUnbound;
    std::uint8_t index = 0;
    if (const auto& pad = bindings.controller(action)) {
        // 2 is a button, 1 a positive axis and 0 the remaining kind, which label shows with a
        // minus sign.
        kind = pad->kind() == Kind::Button ? 2 : pad->kind() == Kind::AxisPositive ? 1 : 0;
        index = pad->index();
    }
    return {packed | std::uint64_t{kind} << 32 | std::uint64_t{index} << 40};
}

// Reads the layout written by of_binding and looks at one device only: the key for the keyboard
// family, the controller binding for the others. A missing binding or an index outside the tables
// gives UNBOUND.
std::string ActionPrompt::label(std::uint64_t packed) {
    const auto family = static_cast<std::uint8_t>(packed >> 48);
    if (family != kKeyboardFamily) {
        const auto kind = static_cast<std::uint8_t>(packed >> 32);
        const auto index = static_cast<std::uint8_t>(packed >> 40);
        if (kind == 0 || kind == 1) {
            static constexpr std::array<std::string_view, 6> kAxes{
                "LEFT X", "LEFT Y", "RIGHT X", "RIGHT Y", "LEFT TRIGGER", "RIGHT TRIGGER"};
            if (index >= kAxes.size()) return "UNBOUND";
            return fmt::format("{} {}", kAxes[index], kind == 1 ? "+" : "\u2212");
        }
        if (kind != 2) return "UNBOUND";
        // Rows are button indexes 0 to 3 and columns are families, because the same position has a
        // different name on each: index 0 is CROSS in family 0 and B in family 2.
        static constexpr std::array<std::array<std::string_view, 4>, 4> kFaces{{
            {"CROSS", "A", "B", "A"},
            {"CIRCLE", "B", "A", "B"},
            {"SQUARE", "X", "Y", "X"},
            {"TRIANGLE", "Y", "X", "Y"},
        }};
        static constexpr std::array<std::array<std::string_view, 4>, 2> kMenus{{
            {"CREATE", "VIEW", "MINUS", "BACK"},
            {"OPTIONS", "MENU", "PLUS", "START"},
        }};
        // Holds the names from index 4 on that do not depend on the family. The two empty places
        // are indexes 6 and 7, which kMenus answers first.
        static constexpr std::array<std::string_view, 11> kShared{"LEFT BUMPER",
                                                                  "RIGHT BUMPER",
                                                                  "",
                                                                  "",
                                                                  "GUIDE",
                                                                  "LEFT STICK",
                                                                  "RIGHT STICK",
                                                                  "D-PAD UP",
                                                                  "D-PAD RIGHT",
                                                                  "D-PAD DOWN",
                                                                  "D-PAD LEFT"};
        // An unknown family falls back to column 1.
        const std::size_t f = family < 4 ? family : 1;
        if (index < 4) return std::string(kFaces[index][f]);
        if (index == 6 || index == 7) return std::string(kMenus[index - 6u][f]);
        // The index is at least 4 here, so the subtraction cannot wrap: 4 gives LEFT BUMPER, 14
        // gives D-PAD LEFT and 15 is past the end.
        if (index - 4u < kShared.size()) return std::string(kShared[index - 4u]);
        return "UNBOUND";
    }
    if ((packed & 1) == 0) return "UNBOUND";
    const auto code = static_cast<std::uint16_t>(packed >> 16);
    using namespace key_code;
    // Letter codes equal their ASCII characters, so the cast is the label.
    if (code >= kA && code <= kZ) return std::string(1, static_cast<char>(code));
    switch (code) {
        case kSpace:
            return "SPACE";
        case kMinus:
            return "MINUS";
        case kEqual:
            return "EQUAL";
        case kLeftBracket:
            return "[";
        case kRightBracket:
            return "]";
        case kEscape:
            return "ESC";
        case kEnter:
        case kKpEnter:
            return "ENTER";
        case kTab:
            return "TAB";
        case kBackspace:
            return "BACKSPACE";
        case kDelete:
            return "DELETE";
        case kRight:
            return "RIGHT";
        case kLeft:
            return "LEFT";
        case kDown:
            return "DOWN";
        case kUp:
            return "UP";
        case kPageUp:
            return "PAGE UP";
        case kPageDown:
            return "PAGE DOWN";
        case kHome:
            return "HOME";
        case kF10:
            return "F10";
        case kKpSubtract:
            return "KP SUBTRACT";
        case kKpAdd:
            return "KP ADD";
        case kLeftShift:
            return "L SHIFT";
        default:
            // A key without a name still gets a distinct label from its code.
            return fmt::format("KEY {}", code);
    }
}

}  // namespace drav_game_product::match_ui

namespace drav_game_product::match_ui {

// Builds the box of a meter's track or fill; the cockpit rows use it for both, with different
// widths and colours. The clip comes last and rounds the background's corners.
std::expected<drav_ui::UiModifier, drav_ui::UiBuildError> meter_track_modifier(
    float radius, const drav_presentation::PixelRect& rect, std::uint32_t color) {
    namespace element = drav_ui::element;
    // Passes a failed result through untouched, so the chain below runs to its end and reports the
    // first error.
    auto with = [](drav_ui::UiModifierResult m,
                   drav_ui::UiModifierElement e) -> drav_ui::UiModifierResult {
        if (!m) return m;
        return std::move(*m).then(std::move(e));
    };
    // Checked up front, so a NaN or infinite radius is reported as a non-finite value before any
    // element is added.
    if (!std::isfinite(radius)) {
        drav_ui::UiModifierError error;
        error.kind = drav_ui::UiModifierError::Kind::Value;
        error.value = drav_ui::UiValueError{drav_ui::UiValueError::Kind::NonFinite, "f32"};
        return std::unexpected(drav_ui::UiBuildError::from(error));
    }
    drav_ui::UiModifierResult m = drav_ui::UiModifier{};
    m = with(std::move(m), element::Width{static_cast<float>(rect.width)});
    m = with(std::move(m), element::Height{static_cast<float>(rect.height)});
    m = with(std::move(m), element::Offset{static_cast<float>(rect.x), static_cast<float>(rect.y)});
    m = with(std::move(m), element::Background{color});
    m = with(std::move(m), element::Clip{radius});
    if (!m) return std::unexpected(drav_ui::UiBuildError::from(m.error()));
    return std::move(*m);
}

}  // namespace drav_game_product::match_ui
