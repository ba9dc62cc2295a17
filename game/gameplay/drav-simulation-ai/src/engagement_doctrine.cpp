/*
 * Gives each bot a fixed temperament, judges a fight from it and keeps the resulting state steady
 * over time. SkillProfile::deterministic derives the numbers from a hash, EngagementPolicy::decide
 * weighs them against the situation without storing anything, and EngagementDoctrine::update
 * applies the decision to its state and timer. A fight or a retreat passes through Rejoin before
 * it returns to Strategic. Changes of state go through enter, which counts them and can fail on
 * overflow.
 */
#include "drav_simulation_ai/engagement_doctrine.h"
#include "drav_core/hex.h"

#include <limits>

namespace drav_simulation_ai {

namespace {

// The standard offset basis and prime of 32-bit FNV-1a. Other values would change the skill
// profile of every bot.
constexpr std::uint32_t kFnv32Offset = 2166136261U;
constexpr std::uint32_t kFnv32Prime = 16777619U;
constexpr std::uint64_t kRejoinTicks = 20;

}  // namespace

std::uint32_t fnv1a32(std::string_view bytes) {
    std::uint32_t h = kFnv32Offset;
    for (char c : bytes) {
        // The cast keeps bytes from 0x80 up from being sign-extended where char is signed, so the
        // hash is the same on each platform.
        h ^= static_cast<std::uint8_t>(c);
        h *= kFnv32Prime;
    }
    return h;
}

// The identity is hashed as 64 lowercase hex digits, then pilot and role are mixed in as two
// further FNV-1a bytes. Each trait reads the result at a different shift, so the same inputs give
// the same profile.
SkillProfile SkillProfile::deterministic(std::uint8_t pilot, std::uint8_t role,
                                         const std::array<std::uint8_t, 32>& identity) {
    std::array<char, 64> hex{};
    drav_core::hex::lower_into(identity, hex.data());
    std::uint32_t h = fnv1a32(std::string_view(hex.data(), hex.size()));
    h = (h ^ pilot) * kFnv32Prime;
    const std::uint32_t f = (h ^ role) * kFnv32Prime;
    static constexpr std::array<std::int32_t, 3> kAggressionBias{-20, 100, 40};
    static constexpr std::array<std::int32_t, 3> kCautionBias{80, -20, 40};
    // Roles beyond the three known ones carry no bias.
    const std::int32_t aggression_bias = role < 3 ? kAggressionBias[role] : 0;
    const std::int32_t caution_bias = role < 3 ? kCautionBias[role] : 0;
    SkillProfile profile;
    // The remainder is 0 to 180, so role 0 gets 600 to 780, role 1 gets 720 to 900 and role 2 gets
    // 660 to 840.
    profile.aggression = static_cast<std::uint16_t>(aggression_bias + std::int32_t(f % 181) + 620);
    profile.caution = static_cast<std::uint16_t>(std::int32_t((f >> 7) % 201) + caution_bias + 600);
    // The role part wraps at 256: role 2 adds 120, while role 5 adds 300 % 256 = 44.
    profile.reflex = static_cast<std::uint16_t>((f >> 14) % 181 + (role * 60U) % 256U + 600U);
    profile.retreat_permille = static_cast<std::uint16_t>((f >> 21) % 101 + 220);
    // This gives 72 to 90 ticks, the time a fight or a retreat is held before it may run out.
    profile.hold_ticks = (f >> 25) % 19 + 72;
    profile.kind = 2;
    return profile;
}

std::string_view to_string(EngagementState state) {
    switch (state) {
        case EngagementState::Strategic:
            return "strategic";
        case EngagementState::FavourableDuel:
            return "favourable_duel";
        case EngagementState::DefensiveIntercept:
            return "defensive_intercept";
        case EngagementState::Disengage:
            return "disengage";
        case EngagementState::Rejoin:
            return "rejoin";
    }
    return "strategic";
}

// The order of the tests is the priority: retreat comes before hold, and hold before a pressing
// threat. Only when none of them applies does the score decide.
EngagementState EngagementPolicy::decide(const SkillProfile& profile, std::uint8_t role,
                                         const EngagementSituation& s, bool hold) {
    const std::int64_t vitality = s.own_vitality_permille > 1000 ? 1000 : s.own_vitality_permille;
    if (vitality <= profile.retreat_permille) return EngagementState::Disengage;
    // The bot itself is not among allies_near, hence the + 1. One ally against three enemies is
    // outnumbered, against two it is not.
    const bool outnumbered = std::int32_t{s.allies_near} + 1 < std::int32_t{s.enemies_near};
    if (outnumbered && (s.own_vitality_permille < 700 || s.own_energy_permille < 300))
        return EngagementState::Disengage;
    if (hold) return EngagementState::Strategic;
    if (s.pressing || s.anchor_defence) return EngagementState::DefensiveIntercept;
    static constexpr std::array<std::int64_t, 3> kDesignatedPenalty{180, 220, 120};
    std::int64_t penalty = 0;
    if (s.designated) {
        penalty = role < 3 ? kDesignatedPenalty[role] : 0;
    } else {
        // Each point above 80 costs 8, up to 160: value 90 costs 80, and from 100 on the cap
        // holds.
        const std::int64_t excess = std::int64_t{s.assignment_value} - 80;
        penalty = excess > 0 ? 8 * excess : 0;
        if (penalty > 160) penalty = 160;
    }
    const std::int64_t target =
        s.target_vitality_permille > 1000 ? 1000 : s.target_vitality_permille;
    // Vitality 900, aggression 700, target 800 and caution 700 give 450 at equal numbers. One
    // enemy more leaves 270, still a duel; a penalty of 80 on top leaves 190, which is Strategic.
    const std::int64_t score = (std::int64_t{s.allies_near} - std::int64_t{s.enemies_near}) * 180 +
                               vitality + profile.aggression - target - profile.caution / 2 -
                               penalty;
    return score >= 250 ? EngagementState::FavourableDuel : EngagementState::Strategic;
}

std::string_view to_string(EngagementDoctrineError /*error*/) {
    return "engagement doctrine counter overflowed";
}

std::expected<void, EngagementDoctrineError> EngagementDoctrine::enter(EngagementState next,
                                                                       std::uint64_t next_until) {
    // Checked before anything is written, so a failed call leaves state and timer as they were.
    if (transitions == std::numeric_limits<std::uint64_t>::max())
        return std::unexpected(EngagementDoctrineError{});
    ++transitions;
    state = next;
    until = next_until;
    return {};
}

std::expected<EngagementState, EngagementDoctrineError> EngagementDoctrine::update(
    std::uint64_t now, EngagementState decision) {
    const auto later =
        [now](std::uint64_t ticks) -> std::expected<std::uint64_t, EngagementDoctrineError> {
        if (now > std::numeric_limits<std::uint64_t>::max() - ticks)
            return std::unexpected(EngagementDoctrineError{});
        return now + ticks;
    };
    // The end time is computed before enter is called, so an overflow in either step changes
    // nothing.
    const auto change =
        [&](EngagementState next,
            std::uint64_t ticks) -> std::expected<EngagementState, EngagementDoctrineError> {
        const auto end = later(ticks);
        if (!end) return std::unexpected(end.error());
        if (auto entered = enter(next, *end); !entered) return std::unexpected(entered.error());
        return state;
    };
    // The until tick itself no longer belongs to the state: at now == until the bot moves on to
    // Rejoin.
    const auto run_out = [&]() -> std::expected<EngagementState, EngagementDoctrineError> {
        if (now < until) return state;
        return change(EngagementState::Rejoin, kRejoinTicks);
    };
    const bool engaged_decision = decision == EngagementState::FavourableDuel ||
                                  decision == EngagementState::DefensiveIntercept;
    switch (state) {
        case EngagementState::Strategic:
            if (decision == EngagementState::Strategic) return state;
            return change(decision, profile.hold_ticks);
        case EngagementState::FavourableDuel:
        case EngagementState::DefensiveIntercept:
            // A decision for the other kind of fight does not change the state either; the bot
            // keeps the one it entered with.
            if (engaged_decision) {
                // Staying is no transition; only the timer is extended.
                const auto end = later(profile.hold_ticks);
                if (!end) return std::unexpected(end.error());
                until = *end;
                return state;
            }
            if (decision == EngagementState::Disengage)
                return change(EngagementState::Disengage, profile.hold_ticks);
            return run_out();
        case EngagementState::Disengage:
            // Repeated Disengage decisions do not extend the timer, but they hold the state past
            // its end. Rejoin follows once the decision changes and the timer is over.
            if (decision == EngagementState::Disengage) return state;
            return run_out();
        case EngagementState::Rejoin:
            if (now < until) return state;
            if (auto entered = enter(EngagementState::Strategic, now); !entered)
                return std::unexpected(entered.error());
            return state;
    }
    return state;
}

}  // namespace drav_simulation_ai
