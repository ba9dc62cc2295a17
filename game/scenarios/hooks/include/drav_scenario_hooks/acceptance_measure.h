#pragma once
// The measure mode of the server-staged runs: under DRAV_ACCEPTANCE_MEASURE=1 a run writes, where
// it judges its evidence, one "[acceptance-measure] fixture=<name> quantity=<key> value=<v>
// limit=<l>" line per judged quantity, whatever the verdict. tools/playtest/thresholds.py reads
// them into the limits record.

#include "drav_host_api/log.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace drav_scenario_hooks::acceptance_measure {

// Whether DRAV_ACCEPTANCE_MEASURE is "1".
bool enabled() noexcept;

struct Quantity {
    std::string_view key;
    float value;
    float limit;
};

// The line of one quantity; value and limit in their shortest decimal form.
std::string line(std::string_view fixture, const Quantity& quantity);

// When measuring, writes the line of each quantity at level 1 under `target`; a refused line is
// dropped (measuring never changes a run's verdict).
void report(drav_host_api::LogSink& log, std::string_view target, std::string_view fixture,
            std::initializer_list<Quantity> quantities);

}  // namespace drav_scenario_hooks::acceptance_measure
