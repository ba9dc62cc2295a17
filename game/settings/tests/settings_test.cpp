/*
 * Checks how game settings are read from process environment variables: raw bytes are classified
 * as unset, UTF-8 text or not UTF-8, and then read as a switch, a word choice, an integer or a
 * number. Most tests walk a table of inputs with expected results, and the trace message names the
 * row that failed. Some pass texts straight to the parsing functions, while others set the real
 * variable first and look the setting up by its id. The environment is shared by the whole
 * process, so those tests hold a scoped guard that puts the old value back. The last two tests
 * check the settings table itself and the help text made from it.
 */
#include "drav_game_settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace drav_game_settings;

// Neither 0xff nor 0xfe can occur anywhere in valid UTF-8, so this string fails decoding at its
// first byte.
constexpr const char* kNotUtf8 = "\xff\xfe";

// Sets (or unsets, with nullptr) one variable for the test's lifetime.
class ScopedVariable {
  public:
    // The name comes from the settings table, so a test refers to a variable by its id and cannot
    // misspell it.
    ScopedVariable(Setting id, const char* value) : name_(name(id)) {
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may stop being valid after setenv or unsetenv.
        if (const char* old = std::getenv(name_.c_str())) previous_ = old;
        apply(value);
    }
    // An empty optional means the variable did not exist, so it is unset again. A variable that
    // existed with an empty value is set back to "", which the readings under test treat
    // differently from unset.
    ~ScopedVariable() { apply(previous_ ? previous_->c_str() : nullptr); }
    // A copy would restore the same variable a second time, possibly after another guard had
    // changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void apply(const char* value) {
        // Null has to be handled apart, since setenv needs a real string. The final argument 1 in
        // the other branch makes setenv replace an existing value.
        if (value == nullptr)
            ::unsetenv(name_.c_str());
        else
            ::setenv(name_.c_str(), value, 1);
    }
    std::string name_;
    std::optional<std::string> previous_;
};

// Null is tested first because a std::string cannot be built from it. Quotes keep an empty text,
// shown as "", distinct from <unset> and make stray spaces visible.
std::string shown(const char* text) {
    return text == nullptr ? "<unset>" : "\"" + std::string(text) + "\"";
}

TEST(GameSettingsValue, ClassifiesTheBytes) {
    const Value unset = Value::of(nullptr);
    EXPECT_EQ(unset.state(), Value::State::unset);
    EXPECT_FALSE(unset.given());
    EXPECT_FALSE(unset.bytes());
    // Unset matches no text, not even the empty one.
    EXPECT_FALSE(unset.is(""));

    const Value empty = Value::of("");
    EXPECT_EQ(empty.state(), Value::State::text);
    EXPECT_TRUE(empty.given());
    // The expected side is an optional that holds an empty view, so a result with no text at all
    // would fail here.
    EXPECT_EQ(empty.text(), std::optional<std::string_view>(""));
    EXPECT_TRUE(empty.is(""));

    const Value bad = Value::of(kNotUtf8);
    EXPECT_EQ(bad.state(), Value::State::not_utf8);
    EXPECT_TRUE(bad.given());
    EXPECT_FALSE(bad.text());
    // The raw bytes stay available even though there is no text. The match below still fails
    // against those very bytes, because only valid text can match.
    EXPECT_EQ(bad.bytes(), std::optional<std::string_view>(kNotUtf8));
    EXPECT_FALSE(bad.is(kNotUtf8));

    const Value word = Value::of("é1");
    EXPECT_EQ(word.state(), Value::State::text);
    EXPECT_TRUE(word.is("é1"));
    // A match needs the whole text, so a leading part is not enough.
    EXPECT_FALSE(word.is("é"));
}

// Each reading over the same texts: the readings the game's variables have always had.
TEST(GameSettingsSwitch, ReadingsTakeTheirTexts) {
    struct Case {
        const char* text;
        bool only_one, text_unless_off, unless_false_any_case, unless_off_or_zero, unless_zero;
    };
    // Columns follow the field order of Case. Matching is on exact text, not numeric value: "0" is
    // off under all five readings, but "00" is off only under only_one. Under text_unless_off the
    // texts "", "0" and "false" are off, while "off" and "FALSE" are on. Bytes that are not UTF-8
    // count as off in the first two columns and on in the other three.
    const Case cases[] = {
        {nullptr, false, false, false, true, true}, {"", false, false, false, true, true},
        {"1", true, true, true, true, true},        {"0", false, false, false, false, false},
        {"false", false, false, false, true, true}, {"FALSE", false, true, false, true, true},
        {"FaLsE", false, true, false, true, true},  {"off", false, true, true, false, true},
        {"OFF", false, true, true, true, true},     {"yes", false, true, true, true, true},
        {" 1", false, true, true, true, true},      {"1 ", false, true, true, true, true},
        {"01", false, true, true, true, true},      {"00", false, true, true, true, true},
        {kNotUtf8, false, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        const Value value = Value::of(c.text);
        EXPECT_EQ(switch_on(value, SwitchReading::only_one), c.only_one);
        EXPECT_EQ(switch_on(value, SwitchReading::text_unless_off), c.text_unless_off);
        EXPECT_EQ(switch_on(value, SwitchReading::unless_false_any_case), c.unless_false_any_case);
        EXPECT_EQ(switch_on(value, SwitchReading::unless_off_or_zero), c.unless_off_or_zero);
        EXPECT_EQ(switch_on(value, SwitchReading::unless_zero), c.unless_zero);
    }
}

// The variables whose readings differ, read from the process environment under the entry's own.
TEST(GameSettingsSwitch, EachVariableKeepsItsReading) {
    struct Case {
        Setting id;
        const char* text;
        bool on;
    };
    // Rows are picked to tell the readings apart. For example, "false" leaves render_lod on but
    // turns beam_audio_evidence off, and "FALSE" turns audio_disabled off but leaves
    // beam_audio_evidence on.
    const Case cases[] = {
        {Setting::candidate, "1", true},
        {Setting::candidate, "true", false},
        {Setting::candidate, nullptr, false},
        {Setting::acceptance_measure, "1", true},
        {Setting::acceptance_measure, "yes", false},
        {Setting::render_resource_trace, "1", true},
        {Setting::render_resource_trace, "on", false},
        {Setting::hangar_materialization_capture, "1", true},
        {Setting::hangar_materialization_capture, "0", false},
        {Setting::audio_disabled, nullptr, false},
        {Setting::audio_disabled, "", false},
        {Setting::audio_disabled, "FALSE", false},
        {Setting::audio_disabled, "yes", true},
        {Setting::audio_disabled, kNotUtf8, true},
        {Setting::render_lod, nullptr, true},
        {Setting::render_lod, "off", false},
        {Setting::render_lod, "0", false},
        {Setting::render_lod, "false", true},
        {Setting::render_lod, kNotUtf8, true},
        {Setting::beam_audio_evidence, "FALSE", true},
        {Setting::beam_audio_evidence, "false", false},
        {Setting::beam_audio_evidence, kNotUtf8, false},
        {Setting::power_grid_event_logs, nullptr, true},
        {Setting::power_grid_event_logs, "0", false},
        {Setting::power_grid_event_logs, "", true},
        {Setting::power_grid_event_logs, kNotUtf8, true},
        {Setting::frontend_showcase_acceptance, "1", true},
        {Setting::full_match_performance, "2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.id)) + "=" + shown(c.text));
        // Must come before the lookup, which reads the live environment. The guard ends with each
        // pass of the loop, so no row sees the value of the one before.
        const ScopedVariable variable(c.id, c.text);
        EXPECT_EQ(switch_on(c.id), c.on);
    }
}

TEST(GameSettingsChoice, ReadingsTakeTheirTexts) {
    constexpr std::string_view kWords[] = {"side", "front"};
    // The expected index; -1 none; -2 refused.
    struct Case {
        const char* text;
        int strict, blank_unset, text_only, words_or_none;
    };
    // The four readings differ only on input that is not a listed word. Empty text is refused by
    // strict and text_only, and bytes that are not UTF-8 are refused by strict alone.
    // words_or_none refuses nothing and turns "other" into none. Case and trailing spaces count,
    // so "Side" and "side " do not match "side".
    const Case cases[] = {
        {nullptr, -1, -1, -1, -1},  {"side", 0, 0, 0, 0},      {"front", 1, 1, 1, 1},
        {"", -2, -1, -2, -1},       {"Side", -2, -2, -2, -1},  {"side ", -2, -2, -2, -1},
        {kNotUtf8, -2, -1, -1, -1}, {"other", -2, -2, -2, -1},
    };
    // A Choice has two layers: the outer one fails on refusal, and the inner optional is empty
    // when no word was chosen. Refusal is tested first because a refused choice has no inner value
    // to read. "front" gives 1, its position in kWords.
    const auto index = [&](const char* text, ChoiceReading reading) {
        const Choice chosen = choice(Value::of(text), kWords, reading);
        if (!chosen) return -2;
        return *chosen ? static_cast<int>(**chosen) : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.text));
        EXPECT_EQ(index(c.text, ChoiceReading::strict), c.strict);
        EXPECT_EQ(index(c.text, ChoiceReading::blank_unset), c.blank_unset);
        EXPECT_EQ(index(c.text, ChoiceReading::text_only), c.text_only);
        EXPECT_EQ(index(c.text, ChoiceReading::words_or_none), c.words_or_none);
    }
}

// The indices the game's readers take as values: the words keep their order.
TEST(GameSettingsChoice, VariablesPickTheirWordsInOrder) {
    struct Case {
        Setting id;
        const char* text;
        int index;  // -1 none, -2 refused
    };
    // An index is the word's position in the setting's list, so reordering or inserting words
    // changes the results here. "overflow-65" must stay eighth to give 7. The empty and non-UTF-8
    // rows also pin the reading: rocket_detonation_review takes both as none,
    // progressive_lod_scene refuses only the empty one, and explosion_visual_fixture refuses the
    // non-UTF-8 bytes.
    const Case cases[] = {
        {Setting::rocket_detonation_review, "none", 0},
        {Setting::rocket_detonation_review, "kinetic", 1},
        {Setting::rocket_detonation_review, "emp", 2},
        {Setting::rocket_detonation_review, "", -1},
        {Setting::rocket_detonation_review, kNotUtf8, -1},
        {Setting::rocket_detonation_review, "plasma", -2},
        {Setting::damage_warning_visual_target, "power-core-b", 3},
        {Setting::damage_warning_visual_target, "", -1},
        {Setting::damage_warning_visual_scenario, "disconnected-v1", 3},
        {Setting::damage_warning_visual_scenario, "", -2},
        {Setting::hangar_materialization_accessibility, "reduced-flash", 0},
        {Setting::hangar_materialization_accessibility, "reduced-intensity", 1},
        {Setting::hangar_materialization_accessibility, "full", -1},
        {Setting::progressive_lod_scene, "moving-v1", 1},
        {Setting::progressive_lod_scene, kNotUtf8, -1},
        {Setting::progressive_lod_scene, "", -2},
        {Setting::explosion_visual_fixture, "overflow-65", 7},
        {Setting::explosion_visual_fixture, kNotUtf8, -2},
        {Setting::weapon_launch_origin_view, "distant-chase", 4},
        {Setting::sustained_beam_visual_profile, "no-contact", 1},
        {Setting::relay_deployment_view, "tactical", 2},
        {Setting::relay_deployment_view, nullptr, -1},
        {Setting::arena_residency_scenario, "frontend-play-v1", 1},
        {Setting::network_beam_scenario, "owner-contact-v1", 0},
        {Setting::network_ramming_scenario, "", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.id)) + "=" + shown(c.text));
        const ScopedVariable variable(c.id, c.text);
        const Choice chosen = choice(c.id);
        const int index = !chosen ? -2 : *chosen ? static_cast<int>(**chosen) : -1;
        EXPECT_EQ(index, c.index);
        // A scenario parameter reads the same, a refusal as the start-up's code 84.
        const auto scenario = scenario_choice(c.id);
        if (c.index == -2) {
            // ASSERT leaves the test at once, so error() is read only when there is an error. The
            // guard's destructor still runs on that early return.
            ASSERT_FALSE(scenario);
            EXPECT_EQ(scenario.error(), 84u);
            EXPECT_EQ(kScenarioRefused, 84u);
        } else {
            ASSERT_TRUE(scenario);
            // Compares the inner optionals, so an unset variable must come through as none and not
            // as a refusal.
            EXPECT_EQ(*scenario, *chosen);
        }
    }
}

TEST(GameSettingsInteger, ReadsDigitsWithinTheRange) {
    const Entry& seed = entry(Setting::combat_stress_seed);
    const Entry& ticks = entry(Setting::combat_stress_ticks);
    const Entry& bot_seed = entry(Setting::bot_seed);
    // 2^64 - 1, or 18446744073709551615, the largest value the result can hold.
    constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const Entry* entry;
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    // One leading plus and leading zeros are accepted, and "007" is decimal 7. The text one above
    // kMost gives no value instead of wrapping to 0. The ticks rows show that both ends of the
    // range 1200 to 7200 are included: 1200 and 7200 pass, 1199 and 7201 do not.
    const Case cases[] = {
        {&seed, "0", 0},
        {&seed, "24024", 24024},
        {&seed, "+7", 7},
        {&seed, "007", 7},
        {&seed, "18446744073709551615", kMost},
        {&seed, "18446744073709551616", std::nullopt},
        {&seed, "99999999999999999999", std::nullopt},
        {&seed, "", std::nullopt},
        {&seed, "+", std::nullopt},
        {&seed, "-1", std::nullopt},
        {&seed, "++1", std::nullopt},
        {&seed, " 1", std::nullopt},
        {&seed, "1 ", std::nullopt},
        {&seed, "1e3", std::nullopt},
        {&ticks, "1200", 1200},
        {&ticks, "+7200", 7200},
        {&ticks, "1199", std::nullopt},
        {&ticks, "7201", std::nullopt},
        {&ticks, "4294967296", std::nullopt},
        {&bot_seed, "22", 22},
        {&bot_seed, "18446744073709551615", kMost},
        {&bot_seed, "-22", std::nullopt},
        {&bot_seed, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry->name) + "=\"" + std::string(c.text) + "\"");
        EXPECT_EQ(integer(*c.entry, c.text), c.value);
    }
}

TEST(GameSettingsNumber, ReadsOnlyWholeFiniteTexts) {
    struct Case {
        std::string_view text;
        std::optional<double> value;
    };
    // A bare leading or trailing point is fine, as in ".5" and "3.", and so is one sign. Infinity
    // and NaN are refused by name, and "1e999" because it is too large for a double. Hexadecimal,
    // a decimal comma and surrounding spaces are refused too.
    const Case cases[] = {
        {"1", 1.0},
        {"4", 4.0},
        {"+2.5", 2.5},
        {"-2", -2.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"1e0", 1.0},
        {"3.", 3.0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"+inf", std::nullopt},
        {"1e999", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + std::string(c.text) + "\"");
        // Exact comparison works because each expected value, such as 2.5 or 0.5, has an exact
        // binary form.
        EXPECT_EQ(number(c.text), c.value);
    }
}

TEST(GameSettingsText, IsTheUtf8TextOnly) {
    {
        const ScopedVariable variable(Setting::combat_stress, "power-grid-ai-v2");
        EXPECT_EQ(text(Setting::combat_stress),
                  std::optional<std::string_view>("power-grid-ai-v2"));
        EXPECT_TRUE(read(Setting::combat_stress).given());
    }
    {
        const ScopedVariable variable(Setting::combat_stress, kNotUtf8);
        // No text does not mean unset: here the variable is present but unreadable. Only given()
        // separates this case from the one in the next block.
        EXPECT_FALSE(text(Setting::combat_stress));
        EXPECT_TRUE(read(Setting::combat_stress).given());
        EXPECT_EQ(read(Setting::combat_stress).bytes(), std::optional<std::string_view>(kNotUtf8));
    }
    {
        const ScopedVariable variable(Setting::combat_stress, nullptr);
        EXPECT_FALSE(text(Setting::combat_stress));
        EXPECT_FALSE(read(Setting::combat_stress).given());
    }
}

TEST(GameSettingsTable, EntriesAreWhole) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table().size(); ++i) {
        const Entry& e = table()[i];
        SCOPED_TRACE(std::string(e.name));
        // Each entry must sit at the position equal to its id, so a new Setting needs its entry at
        // the matching place in the table.
        EXPECT_EQ(static_cast<std::size_t>(e.id), i);
        EXPECT_TRUE(e.name.starts_with("DRAV_") || e.name.starts_with("TESSERAN_"));
        // insert reports false for a name already seen, which catches duplicates.
        EXPECT_TRUE(names.insert(e.name).second);
        // Compares addresses, so find must return the table's own element and not a copy.
        EXPECT_EQ(find(e.name), &e);
        EXPECT_FALSE(e.help.empty());
        if (e.kind == Kind::Switch) {
            // The default the table states is what an unset variable reads as.
            const bool unset_on = switch_on(Value::of(nullptr), e.reading);
            EXPECT_EQ(e.fallback, unset_on ? "on" : "off");
        }
        if (e.kind == Kind::Choice) {
            EXPECT_FALSE(e.words.empty());
            // A set drops repeats, so equal sizes mean no word is listed twice and each word has a
            // single index.
            EXPECT_EQ(std::set<std::string_view>(e.words.begin(), e.words.end()).size(),
                      e.words.size());
        } else {
            EXPECT_TRUE(e.words.empty());
        }
        if (e.kind == Kind::Integer) {
            EXPECT_LE(e.least, e.most);
            if (!e.fallback.empty()) {
                // The default goes through the same parser and range check as a user's text, so
                // one outside least to most fails here.
                EXPECT_TRUE(integer(e, e.fallback));
            }
        }
        if (e.kind == Kind::Number && !e.fallback.empty()) {
            EXPECT_TRUE(number(e.fallback));
        }
    }
    // The position check in the loop would still pass if entries were missing at the end of the
    // table, and this count catches that.
    EXPECT_EQ(table().size(), kSettingCount);
    EXPECT_EQ(find("DRAV_NOT_A_GAME_SETTING"), nullptr);
}

TEST(GameSettingsTable, HelpListsEveryEntryUnderItsGroup) {
    const std::string text = help();
    const std::size_t hooks = text.find("Test and diagnostic hooks:\n");
    ASSERT_EQ(text.find("Settings:\n"), 0U);
    // Without this stop, a missing heading would leave hooks at npos, the largest size_t, and no
    // entry could compare as lying after it.
    ASSERT_NE(hooks, std::string::npos);
    for (const Entry& e : table()) {
        SCOPED_TRACE(std::string(e.name));
        // The leading spaces and the trailing " (" tie the match to a whole name on its own line,
        // so a name that merely begins a longer one is not mistaken for it.
        const std::size_t at = text.find("  " + std::string(e.name) + " (");
        ASSERT_NE(at, std::string::npos);
        // Works in both directions: hooks must come after the second heading and other entries
        // before it.
        EXPECT_EQ(at > hooks, e.group == Group::Hook);
        // The search starts at the entry's own line, so help text that appears only earlier does
        // not count.
        EXPECT_NE(text.find(e.help, at), std::string::npos);
        for (const std::string_view word : e.words)
            EXPECT_NE(text.find(word, at), std::string::npos);
    }
    // Full lines, with their line breaks, pin the exact layout of name, kind and default.
    EXPECT_NE(text.find("  DRAV_RENDER_LOD (switch, default on)\n"), std::string::npos);
    EXPECT_NE(text.find("  DRAV_COMBAT_STRESS_TICKS (integer, default 7200)\n"), std::string::npos);
    EXPECT_NE(text.find("Range: 1200 to 7200."), std::string::npos);
}

}  // namespace
