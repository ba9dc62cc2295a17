// The hosted server's preparation arms the acceptance runs from the environment: the power-grid
// AI stress run (its record, the runtime's recorder, the bot seed and the bot-only observer) and
// the full-match performance run; a run whose conditions do not hold refuses the preparation.

#include "drav_runtime/simulation_seed.h"
#include "rendered_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace rendered_ai_arming_test {

namespace {

using namespace drav_rendered_test;
using Kind = drav_server::rendered::RenderedServerAuthorityError::Kind;

// Only the names listed here are cleared and restored. A test that sets a further variable has to
// add it, or its value stays in the process for the tests that follow.
constexpr const char* kVariables[] = {"DRAV_COMBAT_STRESS",
                                      "DRAV_BOT_ONLY",
                                      "DRAV_PLAYERS_PER_TEAM",
                                      "DRAV_COMBAT_STRESS_SEED",
                                      "DRAV_COMBAT_STRESS_TICKS",
                                      "DRAV_FULL_MATCH_PERFORMANCE",
                                      "TESSERAN_CANDIDATE",
                                      "DRAV_FRONTEND_SCENARIO",
                                      "DRAV_BOT_SEED"};

// Sets exactly the given variables of the list for the test's length, then restores them all.
class ScopedEnvironment {
  public:
    // The listed variables are all removed before the given ones are set, so a value from the
    // surrounding shell cannot arm or refuse a run. The environment belongs to the whole process,
    // so two of these objects must not overlap in different threads.
    explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
        for (const char* name : kVariables) {
            // The text is copied into saved_ before the variable is removed, because the pointer
            // from getenv need not stay valid after that.
            if (const char* old = std::getenv(name)) saved_[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // A name missing from saved_ was unset before and is unset again, not set to an empty text.
    // The difference matters: an empty DRAV_BOT_SEED refuses the preparation while an unset one
    // does not.
    ~ScopedEnvironment() {
        for (const char* name : kVariables) {
            const auto found = saved_.find(name);
            if (found == saved_.end())
                ::unsetenv(name);
            else
                ::setenv(name, found->second.c_str(), 1);
        }
    }
    // A copy would restore the environment a second time, possibly in the middle of a later test.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    std::map<std::string, std::string> saved_;
};

// The base values arm the stress run when the spec also has twelve players per team. An entry of
// extra replaces the base value of the same name: DRAV_BOT_ONLY=0 in extra wins over the 1 set
// here.
std::map<std::string, std::string> stress(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> values{{"DRAV_COMBAT_STRESS", "power-grid-ai-v2"},
                                              {"DRAV_BOT_ONLY", "1"},
                                              {"DRAV_PLAYERS_PER_TEAM", "12"}};
    for (auto& [name, value] : extra)
        values[name] = value;
    return values;
}

// The base values arm the full-match run for a local game with six per team. As in stress(), extra
// overrides them, so a refusal row needs to name only the condition it breaks.
std::map<std::string, std::string> full_match(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> values{
        {"DRAV_FULL_MATCH_PERFORMANCE", "1"}, {"DRAV_BOT_ONLY", "1"}, {"TESSERAN_CANDIDATE", "1"}};
    for (auto& [name, value] : extra)
        values[name] = value;
    return values;
}

}  // namespace

TEST(RenderedAcceptanceArming, TheStressRunArmsItsRecordTheRecorderAndTheObserver) {
    // The seed "+0077" is read as decimal 77: the plus sign and the leading zeros are accepted,
    // and the zeros do not make it octal. The environment has to be in place before prepare, which
    // reads it.
    const ScopedEnvironment env(
        stress({{"DRAV_COMBAT_STRESS_SEED", "+0077"}, {"DRAV_COMBAT_STRESS_TICKS", "1200"}}));
    Hosted h;
    // The spec's twelve per team has to match DRAV_PLAYERS_PER_TEAM; with six the same environment
    // is refused.
    auto authority = h.prepare(local_spec(12));
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->stress_run.has_value());
    EXPECT_EQ(*authority->stress_run, (drav_server::rendered::StressRunArming{77, 1200}));
    EXPECT_TRUE(authority->hooks().empty()) << "the run's publisher is the scenario hook's";
    EXPECT_TRUE(authority->runtime.ai_recorder.has_value());
    EXPECT_FALSE(authority->full_match_performance);
    const auto network = h.log.messages("network");
    // The observer shows only through its line in the network log, so that line is searched for by
    // its beginning.
    EXPECT_TRUE(std::any_of(network.begin(), network.end(), [](const std::string& line) {
        return line.starts_with("[power-grid-ai] rendered observer ready");
    })) << "the hosting seat does not watch";

    authority->shutdown(h.host);
}

// The rows break one condition at a time. The two runs refuse with different kinds,
// PowerGridAiConfiguration for the stress run and Configuration for the full match, so the kind
// tells which of them objected.
TEST(RenderedAcceptanceArming, RunsWhoseConditionsDoNotHoldRefuseThePreparation) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        std::uint8_t per_team;
        bool lan;
        std::optional<Kind> refusal;  // none: prepared
    };
    // Numbers are not all read alike: "012" per team is refused although it has the value 12,
    // while a seed may carry a sign and zeros. For the ticks, 600 is refused here and 1200 is
    // accepted in the test above.
    const Row rows[] = {
        {"stress", stress(), 12, false, std::nullopt},
        {"stress, six per team", stress(), 6, false, Kind::PowerGridAiConfiguration},
        {"stress, hosting on the LAN", stress(), 12, true, Kind::PowerGridAiConfiguration},
        {"stress, not bot-only", stress({{"DRAV_BOT_ONLY", "0"}}), 12, false,
         Kind::PowerGridAiConfiguration},
        {"stress, 012 per team", stress({{"DRAV_PLAYERS_PER_TEAM", "012"}}), 12, false,
         Kind::PowerGridAiConfiguration},
        {"stress, 600 ticks", stress({{"DRAV_COMBAT_STRESS_TICKS", "600"}}), 12, false,
         Kind::PowerGridAiConfiguration},
        {"stress, negative seed", stress({{"DRAV_COMBAT_STRESS_SEED", "-1"}}), 12, false,
         Kind::PowerGridAiConfiguration},
        {"another stress text arms nothing",
         {{"DRAV_COMBAT_STRESS", "Power-grid-ai-v2"}},
         2,
         false,
         std::nullopt},
        {"full match", full_match(), 6, false, std::nullopt},
        {"full match off", {{"DRAV_FULL_MATCH_PERFORMANCE", "0"}}, 2, false, std::nullopt},
        {"full match, other value", full_match({{"DRAV_FULL_MATCH_PERFORMANCE", "yes"}}), 6, false,
         Kind::Configuration},
        {"full match, twelve per team", full_match(), 12, false, Kind::Configuration},
        {"full match, not a candidate", full_match({{"TESSERAN_CANDIDATE", "0"}}), 6, false,
         Kind::Configuration},
        {"full match with a scenario", full_match({{"DRAV_FRONTEND_SCENARIO", "x"}}), 6, false,
         Kind::Configuration},
        {"full match with the stress run", full_match({{"DRAV_COMBAT_STRESS", "other"}}), 6, false,
         Kind::Configuration},
        {"full match on the LAN", full_match(), 6, true, Kind::Configuration},
        {"a negative bot seed", {{"DRAV_BOT_SEED", "-22"}}, 6, false, Kind::Configuration},
        {"an empty bot seed", {{"DRAV_BOT_SEED", ""}}, 6, false, Kind::Configuration},
    };
    for (const auto& row : rows) {
        const ScopedEnvironment env(row.env);
        Hosted h;
        const auto spec = row.lan ? lan_spec(row.per_team) : local_spec(row.per_team);
        // Called directly, because the refusal rows need the error that comes back.
        auto prepared = drav_server::rendered::RenderedServerAuthority::prepare(h.host, spec);
        if (row.refusal) {
            ASSERT_FALSE(prepared) << row.name;
            EXPECT_EQ(prepared.error().kind(), *row.refusal) << row.name;
            // Refused before the arena is read: nothing of the host is touched.
            EXPECT_EQ(h.resources.reads, 0) << row.name;
            EXPECT_EQ(h.physics.call_count(), 0u) << row.name;
            // A refused preparation leaves no authority, so there is nothing to shut down.
            continue;
        }
        ASSERT_TRUE(prepared) << row.name << ": " << debug_string(prepared.error());
        auto& authority = **prepared;
        // The expectation is worked out from the row's environment by the exact text, so
        // "Power-grid-ai-v2" with a capital letter is prepared like an ordinary game.
        const bool stressed = row.env.contains("DRAV_COMBAT_STRESS") &&
                              row.env.at("DRAV_COMBAT_STRESS") == "power-grid-ai-v2";
        EXPECT_EQ(authority.stress_run.has_value(), stressed) << row.name;
        // A value of "0" is accepted but arms nothing, whereas "yes" is refused; only "1" switches
        // the run on.
        const bool full_match = row.env.contains("DRAV_FULL_MATCH_PERFORMANCE") &&
                                row.env.at("DRAV_FULL_MATCH_PERFORMANCE") == "1";
        EXPECT_EQ(authority.full_match_performance, full_match) << row.name;
        // The run switches the runtime's counters on, every one of them zero.
        EXPECT_EQ(authority.runtime.full_match_counters.has_value(), full_match) << row.name;
        if (full_match) {
            EXPECT_EQ(authority.runtime.full_match_counters->observed_fixed_steps, 0u);
        }
        authority.shutdown(h.host);
    }
}

// The bots' seed: the arena's own unless one is asked for; the stress run's own seed wins.
TEST(RenderedAcceptanceArming, TheBotSeedAskedForSeedsTheBots) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        std::uint8_t per_team;
        std::optional<std::uint64_t> seed;  // none: the arena's own
    };
    // The last row asks for two seeds at once, 22 for the bots and 77 for the stress run, and 77
    // has to win.
    const Row rows[] = {
        {"unset", {}, 6, std::nullopt},
        {"22", {{"DRAV_BOT_SEED", "22"}}, 6, 22},
        {"+0043", {{"DRAV_BOT_SEED", "+0043"}}, 6, 43},
        {"the stress run's seed wins",
         stress({{"DRAV_BOT_SEED", "22"}, {"DRAV_COMBAT_STRESS_SEED", "77"}}), 12, 77},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScopedEnvironment env(row.env);
        Hosted h;
        auto prepared = drav_server::rendered::RenderedServerAuthority::prepare(
            h.host, local_spec(row.per_team));
        ASSERT_TRUE(prepared) << debug_string(prepared.error());
        auto& authority = **prepared;
        // With nothing asked for the override stays empty; the arena's seed is not copied into it.
        EXPECT_EQ(authority.runtime.bot_seed_override, row.seed);
        ASSERT_TRUE(authority.runtime.bot_world.has_value());
        ASSERT_TRUE(authority.runtime.arena.has_value());
        // The override alone does not prove that the bots use it, so the bot world's own seed is
        // compared too. For the unset row the expected value is computed from the id of the
        // prepared arena.
        EXPECT_EQ(authority.runtime.bot_world->seed(),
                  row.seed.value_or(drav_runtime::simulation_seed::arena_battle_seed(
                      authority.runtime.arena->arena_id)));
        authority.shutdown(h.host);
    }
}

}  // namespace rendered_ai_arming_test
