#pragma once
// The combat HUD of the match layer and the helpers other HUD parts share: the viewer ship's
// combat facts, the objective copy, the local energy flow and its rate text, the meters, the
// weapon and ordnance sections, and the deployable-operator panel with its friendly-turret list.

#include "drav_presentation/push_outcome.h"
#include "drav_presentation/ui_paint.h"
#include "drav_protocol/snapshot.h"
#include "drav_protocol/strategic_state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace arena_data {
struct PreparedArenaData;
}

namespace drav_game_product::match_ui {

class MatchUi;

// The viewer ship's energy: a local prediction or the replicated packed word.
struct EnergyBlock {
    bool launch_committed = false;
    std::uint8_t committed_index = 0;
    std::uint16_t capacitor = 0;  // permille
    std::array<std::uint16_t, 3> cells{};
    std::uint16_t recovery_ticks = 0;
    std::uint16_t held = 0;  // permille
    bool emp_selected = false;
    std::uint8_t source = 0;  // 0 none, 1 ship, 2 shared, 3 ordnance

    friend bool operator==(const EnergyBlock&, const EnergyBlock&) = default;
};

namespace facts {

inline constexpr std::uint32_t kBeamSelected = 1u << 17;
inline constexpr std::uint32_t kBeamFiring = 1u << 18;
inline constexpr std::uint32_t kPowerStarved = 1u << 19;

struct CombatFacts {
    drav_protocol::ReplicatedShip::Fields ship;
    std::uint32_t weapon_flags = 0;
    bool charging = false;
    bool charge_hold = false;
    std::uint16_t charge = 0;
    bool charge_capped = false;
    std::uint16_t beam_use = 0;
    EnergyBlock energy;
    std::uint16_t free_energy = 0;
    std::uint64_t weapon_word = 0;

    bool beam_selected() const noexcept { return (weapon_flags & kBeamSelected) != 0; }
    bool power_starved() const noexcept { return (weapon_flags & kPowerStarved) != 0; }
    bool low_energy() const noexcept { return free_energy < (beam_selected() ? 25 : 10); }
    std::uint16_t weapon_level() const noexcept {
        return static_cast<std::uint16_t>(weapon_word & 0xFFFF);
    }
    std::uint8_t weapon_status() const noexcept {
        return static_cast<std::uint8_t>(weapon_word >> 16);
    }
    bool weapon_active() const noexcept { return ((weapon_word >> 32) & 1) != 0; }
    bool weapon_alarm() const noexcept { return ((weapon_word >> 40) & 1) != 0; }
};

// The energy block of the replicated packed word, with the capacitor and the EMP selection.
EnergyBlock unpack_energy(std::uint64_t word, std::uint16_t capacitor, bool emp) noexcept;
// The weapon word: level, status, beam, active and alarm bits.
std::uint64_t weapon_word(std::uint32_t flags, bool charging, bool charge_hold,
                          std::uint16_t charge, bool capped, std::uint16_t beam_use,
                          std::uint16_t free_energy) noexcept;
std::optional<CombatFacts> combat_facts(const MatchUi& ui);

}  // namespace facts

namespace objective {
// The objective line of the viewer's team at (x, z) centimetres; none without one.
std::optional<std::string> objective_copy_with_style(const MatchUi& ui,
                                                     const arena_data::PreparedArenaData* arena,
                                                     std::int32_t x, std::int32_t z, bool compact);
}  // namespace objective

namespace power {
// Low 32 bits the signed flow per strategic tick, bit 32 a friendly source in range, bit 40 a
// hostile field present.
std::uint64_t local_energy_flow(const MatchUi& ui, const arena_data::PreparedArenaData* arena,
                                std::int32_t x, std::int32_t z);
// "0.00", "+7.50", "-0.05": milli-units per second as a signed rate.
std::string signed_energy_rate(std::int64_t milli_per_second);
// The thrust percentage of a starved ship: 15 at no free energy, 100 at 200.
std::uint32_t starved_thrust(std::uint16_t free_energy) noexcept;
}  // namespace power

namespace combat {
using drav_presentation::PushOutcome;
using drav_presentation::UiPaintList;

PushOutcome publish_match_strip(UiPaintList& list, const MatchUi& ui);
PushOutcome publish_objective_banner(UiPaintList& list, const MatchUi& ui,
                                     const arena_data::PreparedArenaData* arena,
                                     const facts::CombatFacts& facts);
PushOutcome publish_energy_line(UiPaintList& list, const MatchUi& ui,
                                const arena_data::PreparedArenaData* arena,
                                const facts::CombatFacts& facts);
PushOutcome publish_meter(UiPaintList& list, std::uint64_t key, std::int32_t y,
                          std::string_view label, std::uint16_t value, std::uint32_t fill);
PushOutcome publish_vitals(UiPaintList& list, const MatchUi& ui, const facts::CombatFacts& facts);
PushOutcome publish_weapon(UiPaintList& list, std::int32_t y, const facts::CombatFacts& facts);
// The clock pill's text: minutes and seconds of the countdown, truncated.
std::string clock_text(std::uint32_t milliseconds);
}  // namespace combat

namespace ordnance {
drav_presentation::PushOutcome publish_ordnance(drav_presentation::UiPaintList& list,
                                                std::int32_t y, const facts::CombatFacts& facts);
}  // namespace ordnance

namespace deployable_operator {
// Up to six of the team's turrets, two to a line: "P7 CAN LIVE 100%  |  TEAM LAS FAB 40%".
std::string friendly_turret_copy(std::span<const drav_protocol::StrategicDeployable> deployables,
                                 std::optional<std::uint8_t> team);
std::string_view status_text(std::uint8_t status) noexcept;
drav_presentation::PushOutcome publish_panel(drav_presentation::UiPaintList& list,
                                             const MatchUi& ui);
}  // namespace deployable_operator

}  // namespace drav_game_product::match_ui
