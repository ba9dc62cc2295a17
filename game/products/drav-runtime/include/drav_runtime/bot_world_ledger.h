#pragma once
// A pilot's ledger: what it did over its life, counted at the end of every pilot tick for the
// power-grid AI evidence. Nothing the bots decide reads it.

// Heavy includes: its observation holds the AI's command and objective target by value.

#include <cstdint>
#include <optional>

#include "drav_runtime/bot_world.h"

namespace drav_runtime::bot_world::ledger {

using planning::PilotLedger;

// What one pilot tick shows the record.
struct LedgerObservation {
    ai::ObjectiveTarget target{};  // of the assignment; none without one
    bool committed = false;        // the engagement's last result
    std::uint8_t combat_target = 0;
    bool recovering = false;  // an energy anchor is held
    // The pilot's own counters, differenced from one record to the next.
    std::uint64_t repeats = 0;      // the escalation's repeat count
    std::uint64_t escalations = 0;  // the escalation count
    std::uint64_t stall_episodes = 0;
    std::uint64_t launch_clears = 0;
    std::uint64_t diversions = 0;
    std::uint64_t diversion_expiries = 0;
    std::uint64_t longest_stall = 0;
    std::uint8_t transition_to = 255;  // the liveness's last transition, and its tick
    std::uint64_t transition_tick = 0;
    const std::optional<BotStructureAttackSnapshot>* attack = nullptr;
    std::uint32_t available_energy_milli = 0;
    bool firing_solution = false;  // the plasma cadence is active
    ai::BotCommand command{};
    float x = 0.0F;
    float z = 0.0F;
};

void record(PilotLedger& evidence, const LedgerObservation& o);

}  // namespace drav_runtime::bot_world::ledger
