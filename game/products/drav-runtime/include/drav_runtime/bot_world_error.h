#pragma once
// The bot world's start and update errors. Each carries its kind and the finished text, so the
// runtime's error record can hold one by value without knowing the bots' libraries.

#include <cstdint>
#include <string_view>

#include "drav_core/inline_text.h"

namespace drav_runtime::bot_world {

enum class BotWorldStartErrorKind : std::uint8_t {
    RuntimeStopped = 0,
    AlreadyActive = 1,
    ArenaMissing = 2,
    ShipMissing = 3,
    MatchMissing = 4,
    PlayerControlMissing = 5,
    InvalidRoster = 6,
    ObjectiveBuffer = 7,
    Director = 8,
    CollisionQuery = 9,
    Navigation = 10,
};

enum class BotWorldUpdateErrorKind : std::uint8_t {
    ObjectiveBuffer = 0,
    Director = 1,
    Mission = 2,
    Navigation = 3,
    Safety = 4,
    Executor = 5,
    Command = 6,
    CollisionQuery = 7,
    AttackBudget = 8,
    EngagementDoctrine = 9,
    EngagementReservation = 10,
    CutLease = 11,
    Composition = 12,
    CompositionDuring = 13,
};

// Long enough for the longest wrapped text with its numbers.
using BotErrorText = drav_core::InlineText<160>;

struct BotWorldStartError {
    BotWorldStartErrorKind kind = BotWorldStartErrorKind::InvalidRoster;
    BotErrorText text{};

    static BotWorldStartError of(BotWorldStartErrorKind kind, std::string_view text);
    std::string_view message() const { return text.as_str(); }
    friend bool operator==(const BotWorldStartError&, const BotWorldStartError&) = default;
};

struct BotWorldUpdateError {
    BotWorldUpdateErrorKind kind = BotWorldUpdateErrorKind::Composition;
    BotErrorText text{};

    static BotWorldUpdateError of(BotWorldUpdateErrorKind kind, std::string_view text);
    // "bot world composition is inconsistent"
    static BotWorldUpdateError composition();
    // "bot world composition is inconsistent during <stage>"
    static BotWorldUpdateError composition_during(std::string_view stage);
    std::string_view message() const { return text.as_str(); }
    friend bool operator==(const BotWorldUpdateError&, const BotWorldUpdateError&) = default;
};

}  // namespace drav_runtime::bot_world

namespace drav_runtime {
using bot_world::BotWorldStartError;
using bot_world::BotWorldUpdateError;
}  // namespace drav_runtime
