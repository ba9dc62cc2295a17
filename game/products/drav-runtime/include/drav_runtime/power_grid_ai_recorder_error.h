#pragma once
// The power-grid AI evidence recorder's error, apart from the recorder so that the runtime's
// error record can hold it without the evidence records.

#include <cstdint>
#include <string>
#include <string_view>

namespace drav_runtime {

struct PowerGridAiRecorderError {
    enum class Kind : std::uint8_t {
        RunLength = 0,
        AlreadyInstalled = 1,
        IncompleteAuthorityGraph = 2,
        Roster = 3,
        SeedMismatch = 4,
        QueueFull = 5,
        PilotMissing = 6,
        PhysicalShipMissing = 7,
        GateFailed = 8,
    };
    Kind kind = Kind::RunLength;
    std::uint64_t expected = 0;    // RunLength: the ticks; SeedMismatch: the given seed
    std::uint64_t actual = 0;      // SeedMismatch: the bot world's seed
    std::uint8_t index = 0;        // PilotMissing, PhysicalShipMissing
    std::uint8_t gate = 0;         // GateFailed: the lowest failing code of the final check
    std::string_view gate_text{};  // GateFailed: its text, as the check gives it

    static PowerGridAiRecorderError of(Kind kind) { return {kind}; }
    std::string message() const;
    bool operator==(const PowerGridAiRecorderError&) const = default;
};

}  // namespace drav_runtime
