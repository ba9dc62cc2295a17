// The host's settings table: each type read from its text (valid, at its bounds, refused with its
// exact message), the defaults, the command line over the environment, the switches' readings of
// "off", the help listing every entry, and the snapshot the launch installs.

#include "settings.h"
#include "launch_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

namespace settings_test {

namespace {

using drav_native::bad_value;
using drav_native::setting_id;
using drav_native::switch_reading;

using Variables = std::map<std::string, std::string>;

// Feeds the reader from a map in place of the process environment, so the rows need neither setenv
// nor a child process. The overrides play the command line's part and keep their order, which
// matters when a name is repeated.
drav_native::settings_read read(const Variables& variables,
                                std::vector<std::pair<std::string, std::string>> overrides = {}) {
    return drav_native::read_settings(
        [&](std::string_view name) -> std::optional<std::string> {
            // The map is ordered by plain std::string comparison, so a string_view has to be
            // copied into a string before the lookup.
            const auto found = variables.find(std::string(name));
            // Unset must stay distinct from empty: an unset DRAV_WINDOW_WIDTH gives 1920 with no
            // problem, while an empty one is refused and reported before it gives 1920.
            if (found == variables.end()) return std::nullopt;
            return found->second;
        },
        overrides);
}

// What a read of one variable must give. `problem` is the exact refusal, "" when accepted.
struct ReadRow {
    const char* name;
    const char* text;
    setting_id id;
    // In a refused row, this field and the two below hold the default that the entry falls back
    // to, such as 1920 for a width of "0". The field that does not match the entry's kind is not
    // looked at.
    std::uint64_t integer = 0;  // integer entries
    double number = 0.0;        // number entries
    const char* value = "";     // text, path and choice entries
    const char* problem = "";
};

// Reads one variable alone and checks the four things a read leaves: that it was given, its raw
// text, whether it was valid, and the typed value. With one variable set, a refusal must yield
// exactly one problem.
void check_read(const ReadRow& row) {
    SCOPED_TRACE(std::string(row.name) + "=\"" + row.text + "\"");
    const auto result = read({{row.name, row.text}});
    const auto& settings = result.settings;
    EXPECT_TRUE(settings.given(row.id));
    // The raw text is kept even when it is refused, so a caller can still see what was typed while
    // the typed accessors return the default.
    EXPECT_EQ(settings.text(row.id), std::optional<std::string_view>(row.text));
    const bool refused = std::string_view(row.problem) != "";
    EXPECT_EQ(settings.valid(row.id), !refused);
    if (refused) {
        // The assertion guards the indexing below. On failure it leaves check_read, not the test,
        // so the remaining rows of the caller's loop still run.
        ASSERT_EQ(result.problems.size(), 1U);
        EXPECT_EQ(result.problems[0].id, row.id);
        EXPECT_EQ(result.problems[0].message, row.problem);
    } else {
        EXPECT_TRUE(result.problems.empty());
    }
    // The typed accessor follows the kind in the settings table, not the row, so a row must fill
    // the field that fits its entry. Refused rows come through here too, which is what proves the
    // fallback value.
    switch (drav_native::setting_of(row.id).kind) {
        case drav_native::setting_kind::integer:
            EXPECT_EQ(settings.integer(row.id), row.integer);
            break;
        case drav_native::setting_kind::number:
            EXPECT_DOUBLE_EQ(settings.number(row.id), row.number);
            break;
        // Text, path and choice entries share one accessor. The rows contain no switches; those
        // are checked through switch_on and on further down.
        default:
            EXPECT_EQ(settings.value(row.id), row.value);
            break;
    }
}

// The integer entries differ in how much stray text they tolerate, and the range is applied to the
// number that was read. A width of "  +640px" reads as 640 and passes, while "8193" reads fully
// but lies above 8192. The largest audio value is 2^64 - 1, the top of std::uint64_t; the text one
// higher must be refused and not wrap round to 0.
TEST(SettingsReader, IntegersTakeWholeDecimalsInTheirRange) {
    const ReadRow rows[] = {
        {"DRAV_WINDOW_WIDTH", "1280", setting_id::window_width, 1280},
        {"DRAV_WINDOW_WIDTH", "1", setting_id::window_width, 1},
        {"DRAV_WINDOW_WIDTH", "8192", setting_id::window_width, 8192},
        // Window sizes keep strtol's reading: blanks and a sign before, anything after.
        {"DRAV_WINDOW_WIDTH", "  +640px", setting_id::window_width, 640},
        {"DRAV_WINDOW_WIDTH", "0", setting_id::window_width, 1920, 0, "",
         "[settings] DRAV_WINDOW_WIDTH=\"0\" is not valid: expected an integer from 1 to 8192 "
         "(its leading digits are read); using the default (1920)"},
        {"DRAV_WINDOW_WIDTH", "8193", setting_id::window_width, 1920, 0, "",
         "[settings] DRAV_WINDOW_WIDTH=\"8193\" is not valid: expected an integer from 1 to 8192 "
         "(its leading digits are read); using the default (1920)"},
        {"DRAV_WINDOW_WIDTH", "px", setting_id::window_width, 1920, 0, "",
         "[settings] DRAV_WINDOW_WIDTH=\"px\" is not valid: expected an integer from 1 to 8192 "
         "(its leading digits are read); using the default (1920)"},
        {"DRAV_WINDOW_WIDTH", "-5", setting_id::window_width, 1920, 0, "",
         "[settings] DRAV_WINDOW_WIDTH=\"-5\" is not valid: expected an integer from 1 to 8192 "
         "(its leading digits are read); using the default (1920)"},
        {"DRAV_WINDOW_WIDTH", "", setting_id::window_width, 1920, 0, "",
         "[settings] DRAV_WINDOW_WIDTH=\"\" is not valid: expected an integer from 1 to 8192 "
         "(its leading digits are read); using the default (1920)"},
        // Whole digits only: no blank, sign or trailing text; leading zeros are digits.
        {"DRAV_AUDIO_MAX_SOURCES", "0007", setting_id::audio_max_sources, 7},
        {"DRAV_AUDIO_MAX_SOURCES", " 12", setting_id::audio_max_sources, 256, 0, "",
         "[settings] DRAV_AUDIO_MAX_SOURCES=\" 12\" is not valid: expected an integer from 0 to "
         "18446744073709551615; using the default (256)"},
        {"DRAV_AUDIO_MAX_SOURCES", "0", setting_id::audio_max_sources, 0},
        {"DRAV_AUDIO_MAX_SOURCES", "18446744073709551615", setting_id::audio_max_sources,
         18446744073709551615ULL},
        {"DRAV_AUDIO_MAX_SOURCES", "18446744073709551616", setting_id::audio_max_sources, 256, 0,
         "",
         "[settings] DRAV_AUDIO_MAX_SOURCES=\"18446744073709551616\" is not valid: expected an "
         "integer from 0 to 18446744073709551615; using the default (256)"},
        {"DRAV_NETWORK_DROP_EVERY", "1000000", setting_id::network_drop_every, 1000000},
        {"DRAV_NETWORK_DROP_EVERY", "1000001", setting_id::network_drop_every, 0, 0, "",
         "[settings] DRAV_NETWORK_DROP_EVERY=\"1000001\" is not valid: expected an integer from "
         "0 to 1000000 (its leading digits are read); using the default (0)"},
        {"DRAV_MAX_FRAMES", "120", setting_id::max_frames, 120},
        // Frame counts: blanks and a "+" before the digits, nothing after.
        {"DRAV_MAX_FRAMES", "  +7", setting_id::max_frames, 7},
        {"DRAV_MAX_FRAMES", "-1", setting_id::max_frames, 0, 0, "",
         "[settings] DRAV_MAX_FRAMES=\"-1\" is not valid: expected an integer from 0 to "
         "18446744073709551615; the launch stops"},
        {"DRAV_MAX_FRAMES", "120x", setting_id::max_frames, 0, 0, "",
         "[settings] DRAV_MAX_FRAMES=\"120x\" is not valid: expected an integer from 0 to "
         "18446744073709551615; the launch stops"},
    };
    // A refused frame count still reads as 0 here, because stopping is left to the launch: the
    // reader just reports the problem, with "the launch stops" where other entries name their
    // default.
    for (const ReadRow& row : rows)
        check_read(row);
}

// Several rows sit at the edges of a range. A frame rate of 0 or 1 is accepted but 0.5 falls in
// the gap between them, and "inf" is refused although it is above 0. The clock refuses "fixed060"
// for its leading zero, unlike the audio count, which takes "0007" as 7. Quotes in a title and a
// relative map path come back unchanged.
TEST(SettingsReader, NumbersAndCheckedTexts) {
    const ReadRow rows[] = {
        {"TESSERAN_CAPTURE_FPS", "30", setting_id::capture_fps, 0, 30.0},
        {"TESSERAN_CAPTURE_FPS", "0.5", setting_id::capture_fps, 0, 0.5},
        {"TESSERAN_CAPTURE_FPS", "0", setting_id::capture_fps, 0, 10.0, "",
         "[settings] TESSERAN_CAPTURE_FPS=\"0\" is not valid: expected a number above 0 (above 60 "
         "counts as 60); using the default (10)"},
        {"TESSERAN_CAPTURE_FPS", "inf", setting_id::capture_fps, 0, 10.0, "",
         "[settings] TESSERAN_CAPTURE_FPS=\"inf\" is not valid: expected a number above 0 (above "
         "60 counts as 60); using the default (10)"},
        {"DRAV_TARGET_FRAME_HZ", "0", setting_id::target_frame_hz, 0, 0.0},
        {"DRAV_TARGET_FRAME_HZ", "1", setting_id::target_frame_hz, 0, 1.0},
        {"DRAV_TARGET_FRAME_HZ", "1000", setting_id::target_frame_hz, 0, 1000.0},
        {"DRAV_TARGET_FRAME_HZ", "0.5", setting_id::target_frame_hz, 0, 0.0, "",
         "[settings] DRAV_TARGET_FRAME_HZ=\"0.5\" is not valid: expected 0 (unpaced) or 1 to "
         "1000; using the default (none)"},
        {"DRAV_TARGET_FRAME_HZ", "1000.5", setting_id::target_frame_hz, 0, 0.0, "",
         "[settings] DRAV_TARGET_FRAME_HZ=\"1000.5\" is not valid: expected 0 (unpaced) or 1 to "
         "1000; using the default (none)"},
        {"DRAV_HOST_CLOCK", "real", setting_id::host_clock, 0, 0, "real"},
        {"DRAV_HOST_CLOCK", "fixed1", setting_id::host_clock, 0, 0, "fixed1"},
        {"DRAV_HOST_CLOCK", "fixed1000", setting_id::host_clock, 0, 0, "fixed1000"},
        {"DRAV_HOST_CLOCK", "fixed1001", setting_id::host_clock, 0, 0, "real",
         "[settings] DRAV_HOST_CLOCK=\"fixed1001\" is not valid: expected real or fixed1 to "
         "fixed1000; using the default (real)"},
        {"DRAV_HOST_CLOCK", "fixed060", setting_id::host_clock, 0, 0, "real",
         "[settings] DRAV_HOST_CLOCK=\"fixed060\" is not valid: expected real or fixed1 to "
         "fixed1000; using the default (real)"},
        {"DRAV_WINDOW_TITLE", "Arena \"one\"", setting_id::window_title, 0, 0, "Arena \"one\""},
        {"DRAV_MAP_LIBRARY", "relative/maps", setting_id::map_library, 0, 0, "relative/maps"},
    };
    // A refused target rate falls back to 0.0, the same number that an accepted "0" gives, so the
    // number alone cannot tell them apart; the check of valid in check_read does.
    for (const ReadRow& row : rows)
        check_read(row);
}

// Choices are matched with their case, so "ultra" passes and "Ultra" does not. An empty quality is
// accepted without a problem and reads the same as its default, which the messages print as
// "none". The refusal lists the words in table order, so adding or moving a word changes the
// expected text.
TEST(SettingsReader, ChoicesTakeOnlyTheirWords) {
    const ReadRow rows[] = {
        {"DRAV_RENDER_QUALITY", "ultra", setting_id::render_quality, 0, 0, "ultra"},
        {"DRAV_RENDER_QUALITY", "medium", setting_id::render_quality, 0, 0, "medium"},
        {"DRAV_RENDER_QUALITY", "", setting_id::render_quality, 0, 0, ""},
        {"DRAV_RENDER_QUALITY", "Ultra", setting_id::render_quality, 0, 0, "",
         "[settings] DRAV_RENDER_QUALITY=\"Ultra\" is not valid: expected one of auto, adaptive, "
         "low, balanced, medium, high, ultra; using the default (none)"},
        {"DRAV_PARTICLE_SUBMISSION", "direct", setting_id::particle_submission, 0, 0, "direct"},
        {"DRAV_PARTICLE_SUBMISSION", "fast", setting_id::particle_submission, 0, 0, "auto",
         "[settings] DRAV_PARTICLE_SUBMISSION=\"fast\" is not valid: expected one of auto, "
         "indirect, direct; using the default (auto)"},
    };
    for (const ReadRow& row : rows)
        check_read(row);
}

// An empty map must leave every table entry not given and with a null c_text, even where a default
// exists: the default shows through the typed accessors, not through the raw text.
TEST(SettingsReader, UnsetEntriesHoldTheirDefaults) {
    const auto result = read({});
    const auto& s = result.settings;
    EXPECT_TRUE(result.problems.empty());
    // Walking the table covers entries that have no line of their own below, including ones added
    // later.
    for (const auto& entry : drav_native::setting_table()) {
        EXPECT_FALSE(s.given(entry.id)) << entry.name;
        EXPECT_EQ(s.c_text(entry.id), nullptr) << entry.name;
    }
    EXPECT_EQ(s.integer(setting_id::window_width), 1920U);
    EXPECT_EQ(s.integer(setting_id::window_height), 1080U);
    EXPECT_EQ(s.integer(setting_id::max_frames), 0U);
    EXPECT_EQ(s.integer(setting_id::audio_max_sources), 256U);
    EXPECT_EQ(s.integer(setting_id::network_drop_every), 0U);
    EXPECT_DOUBLE_EQ(s.number(setting_id::capture_fps), 10.0);
    EXPECT_EQ(s.value(setting_id::particle_submission), "auto");
    EXPECT_EQ(s.value(setting_id::host_clock), "real");
    // A default of none reads as an empty value, while c_text above is null for the same entry.
    EXPECT_EQ(s.value(setting_id::render_quality), "");
    // Unset switches: off, except the features that are on unless switched off.
    EXPECT_FALSE(s.on(setting_id::fullscreen));
    EXPECT_FALSE(s.on(setting_id::candidate));
    EXPECT_FALSE(s.on(setting_id::audio_disabled));
    // These four use readings that answer on for an unset variable, so their defaults come from
    // the switch reading.
    EXPECT_TRUE(s.on(setting_id::bloom));
    EXPECT_TRUE(s.on(setting_id::shadows));
    EXPECT_TRUE(s.on(setting_id::render_lod));
    EXPECT_TRUE(s.on(setting_id::render_mesh_culling));
}

// Overrides replace the environment entry by entry: the frame count goes from 5 to 7, while the
// width has no override and stays at 800. For the repeated quality the later pair wins, giving
// "high" over "low".
TEST(SettingsReader, TheCommandLineWinsOverTheEnvironmentAndTheLastWordWins) {
    const auto result = read({{"DRAV_MAX_FRAMES", "5"}, {"DRAV_WINDOW_WIDTH", "800"}},
                             {{"DRAV_MAX_FRAMES", "7"},
                              {"DRAV_RENDER_QUALITY", "low"},
                              {"DRAV_RENDER_QUALITY", "high"}});
    const auto& s = result.settings;
    EXPECT_EQ(s.integer(setting_id::max_frames), 7U);
    EXPECT_EQ(s.integer(setting_id::window_width), 800U);
    EXPECT_EQ(s.value(setting_id::render_quality), "high");
    // An empty override is a given empty text, not the environment's.
    const auto emptied = read({{"DRAV_WINDOW_TITLE", "Env"}}, {{"DRAV_WINDOW_TITLE", ""}});
    // Comparing the optional text matters here: an empty optional would mean the title was unset,
    // and "Env" would mean the empty override had been ignored.
    EXPECT_EQ(emptied.settings.text(setting_id::window_title), std::optional<std::string_view>(""));
}

// The same texts under every reading; the columns are what each reading must answer.
TEST(SettingsReader, EachSwitchReadingHasItsOwnOffWords) {
    // One row holds one text and the answer of all seven readings to it. The initializers are
    // positional, so the booleans must stay in the order of these fields, and a new reading needs
    // a new column in every row.
    struct Row {
        const char* text;  // null: unset
        bool common, any_case_false, exact_false, only_one, unless_zero, unless_off_word,
            unless_off_or_zero;
    };
    // The readings compare text, not numbers or general words for no. "False" is on under common,
    // which knows just "false" and "FALSE", but off under any_case_false. "off" counts as on under
    // common and off under unless_off_word. " 0" and "01" are not taken as 0 or 1, so only_one
    // answers off for both and the others answer on.
    const Row rows[] = {
        {nullptr, false, false, false, false, false, true, true},
        {"", false, false, false, false, false, true, true},
        {"0", false, false, false, false, false, false, false},
        {"1", true, true, true, true, true, true, true},
        {"false", false, false, false, false, true, false, true},
        {"FALSE", false, false, true, false, true, false, true},
        {"False", true, false, true, false, true, true, true},
        {"off", true, true, true, false, true, false, false},
        {"yes", true, true, true, false, true, true, true},
        {" 0", true, true, true, false, true, true, true},
        {"01", true, true, true, false, true, true, true},
    };
    for (const Row& r : rows) {
        // A null row has to become an empty optional before any string_view is built, since
        // building one from a null pointer is undefined. The trace below makes the same
        // distinction.
        const auto text =
            r.text == nullptr ? std::nullopt : std::optional<std::string_view>(r.text);
        SCOPED_TRACE(r.text == nullptr ? "(unset)" : r.text);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::common), r.common);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::any_case_false), r.any_case_false);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::exact_false), r.exact_false);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::only_one), r.only_one);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::unless_zero), r.unless_zero);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::unless_off_word), r.unless_off_word);
        EXPECT_EQ(drav_native::switch_on(text, switch_reading::unless_off_or_zero),
                  r.unless_off_or_zero);
    }
}

// Each switch keeps the reading its readers always gave it.
TEST(SettingsReader, SwitchesKeepTheirReadings) {
    // The reading is part of what a user's existing setup relies on. Moving DRAV_RENDER_LOD from
    // unless_off_or_zero to unless_off_word, for example, would make "false" turn it off where it
    // now leaves it on.
    const std::pair<const char*, switch_reading> rows[] = {
        {"TESSERAN_CANDIDATE", switch_reading::common},
        {"TESSERAN_HIDE_WINDOW", switch_reading::common},
        {"DRAV_FULLSCREEN", switch_reading::common},
        {"DRAV_HIDE_STATS", switch_reading::common},
        {"DRAV_PERF_LOG", switch_reading::common},
        {"DRAV_AUDIO_DISABLED", switch_reading::exact_false},
        {"DRAV_ARENA_REVERB_DISABLED", switch_reading::any_case_false},
        {"DRAV_ENGINE_BASS_TRIM_DISABLED", switch_reading::any_case_false},
        {"DRAV_BLOOM", switch_reading::unless_off_word},
        {"DRAV_SHADOWS", switch_reading::unless_off_word},
        {"DRAV_ADVANCED_MATERIALS", switch_reading::unless_off_word},
        {"DRAV_GPU_HAND_OVER", switch_reading::unless_off_word},
        {"DRAV_PARTICLE_BATCHES", switch_reading::unless_off_word},
        {"DRAV_RENDER_ROUTE_LINES", switch_reading::unless_off_word},
        {"DRAV_RENDER_LOD", switch_reading::unless_off_or_zero},
        {"DRAV_RENDER_MESH_CULLING", switch_reading::unless_off_or_zero},
        {"DRAV_WEAPON_FX_DIAGNOSTICS", switch_reading::unless_zero},
        {"DRAV_GPU_DRAW_GROUPS", switch_reading::only_one},
        {"DRAV_RENDER_RESOURCE_TRACE", switch_reading::only_one},
        {"DRAV_HEADLESS_HOST", switch_reading::only_one},
    };
    for (const auto& [name, reading] : rows) {
        const auto* entry = drav_native::find_setting(name);
        // The assertion stops the test at an unknown name, because the lines below dereference the
        // entry.
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->kind, drav_native::setting_kind::on_off) << name;
        EXPECT_EQ(entry->reading, reading) << name;
    }
    // Through the record: "FALSE" leaves the audio off switch on, and turns reverb's off.
    const auto s =
        read({{"DRAV_AUDIO_DISABLED", "FALSE"}, {"DRAV_ARENA_REVERB_DISABLED", "FALSE"}}).settings;
    EXPECT_TRUE(s.on(setting_id::audio_disabled));
    // on_as reads the same stored text under another reading: "FALSE" is not the exact word that
    // the audio switch looks for, so on answers true, while any_case_false accepts it as off.
    EXPECT_FALSE(s.on_as(setting_id::audio_disabled, switch_reading::any_case_false));
    EXPECT_FALSE(s.on(setting_id::arena_reverb_disabled));
}

TEST(SettingsReader, CommandLineWords) {
    using Pair = std::pair<std::string, std::string>;
    // An option is the variable's name in lower case with dashes and without a leading DRAV_,
    // while other prefixes stay: TESSERAN_CAPTURE_FPS becomes --tesseran-capture-fps, and HOME
    // becomes --home. The text splits at the first "=", so "--window-title=a=b" gives "a=b". A
    // missing "=", upper case, a single dash, a spelled-out drav- or an unknown name gives no
    // override.
    const std::pair<const char*, std::optional<Pair>> rows[] = {
        {"--max-frames=12", Pair{"DRAV_MAX_FRAMES", "12"}},
        {"--window-width=1280", Pair{"DRAV_WINDOW_WIDTH", "1280"}},
        {"--window-title=a=b", Pair{"DRAV_WINDOW_TITLE", "a=b"}},
        {"--window-title=", Pair{"DRAV_WINDOW_TITLE", ""}},
        {"--tesseran-capture-fps=5", Pair{"TESSERAN_CAPTURE_FPS", "5"}},
        {"--tesseran-disable-local-lighting=1", Pair{"DRAV_TESSERAN_DISABLE_LOCAL_LIGHTING", "1"}},
        {"--home=/h", Pair{"HOME", "/h"}},
        {"--max-frames", std::nullopt},
        {"--drav-max-frames=1", std::nullopt},
        {"--MAX-FRAMES=1", std::nullopt},
        {"-max-frames=1", std::nullopt},
        {"--bogus=1", std::nullopt},
    };
    for (const auto& [argument, expected] : rows)
        EXPECT_EQ(drav_native::setting_override_from_argument(argument), expected) << argument;
}

// Names that differ can still collide as options, because DRAV_ is dropped: DRAV_TESSERAN_X and
// TESSERAN_X would both become --tesseran-x. That is why the two sets are checked separately.
TEST(SettingsTable, NamesAndOptionNamesAreUnique) {
    std::set<std::string> names;
    std::set<std::string> options;
    for (const auto& entry : drav_native::setting_table()) {
        EXPECT_TRUE(names.insert(std::string(entry.name)).second) << entry.name;
        EXPECT_TRUE(options.insert(drav_native::setting_option_name(entry)).second) << entry.name;
        EXPECT_FALSE(entry.help.empty()) << entry.name;
        // A choice without words could accept no named value, and its help and refusals would have
        // nothing to list.
        if (entry.kind == drav_native::setting_kind::choice) {
            EXPECT_FALSE(entry.words.empty()) << entry.name;
        }
    }
    // The set drops duplicates, so this also ties the constant to the number of distinct names in
    // the table.
    EXPECT_EQ(names.size(), drav_native::kSettingCount);
}

// Checks the help text against the table itself, so a new entry is covered without a new row. The
// two exact samples at the end pin the layout, which the loop checks in pieces.
TEST(SettingsHelp, ListsEveryEntryInItsGroup) {
    const std::string help = drav_native::settings_help();
    const std::size_t hooks = help.find("\nTest and diagnostic hooks:\n");
    ASSERT_NE(help.find("\nSettings:\n"), std::string::npos);
    ASSERT_NE(hooks, std::string::npos);
    for (const auto& entry : drav_native::setting_table()) {
        // The dashes, the "=)" and the two spaces after it are part of the search, so a name that
        // merely begins with another entry's name cannot match.
        const std::string line = "  " + std::string(entry.name) + " (--" +
                                 drav_native::setting_option_name(entry) + "=)  ";
        const std::size_t at = help.find(line);
        ASSERT_NE(at, std::string::npos) << entry.name;
        // Both sides are booleans: an entry must stand after the hooks heading if it belongs to
        // the hook group, and before it if it does not.
        EXPECT_EQ(at > hooks, entry.group == drav_native::setting_group::hook) << entry.name;
        // The entry's block: its line and the indented help line below it.
        const std::size_t first_end = help.find('\n', at);
        // Searching from first_end + 1 finds the end of the second line. The block thus holds
        // exactly two lines, so an entry's help has to fit on one line to be found in it.
        const std::size_t end = help.find('\n', first_end + 1);
        const std::string block = help.substr(at, end + 1 - at);
        EXPECT_NE(block.find(entry.help), std::string::npos) << entry.name;
        const std::string fallback = entry.fallback.empty() ? "none" : std::string(entry.fallback);
        // The newline closes the match, so a default of 1 is not satisfied by a printed 1920.
        EXPECT_NE(block.find("; default " + fallback + "\n"), std::string::npos) << entry.name;
    }
    EXPECT_NE(help.find("  DRAV_WINDOW_WIDTH (--window-width=)  integer: an integer from 1 to "
                        "8192 (its leading digits are read); default 1920\n      Window width in "
                        "pixels"),
              std::string::npos);
    EXPECT_NE(help.find("  DRAV_RENDER_QUALITY (--render-quality=)  choice: one of auto, "
                        "adaptive, low, balanced, medium, high, ultra; default none\n"),
              std::string::npos);
}

// Without a launch each call sees the environment as it is now, and a text handed out earlier
// stays readable after the variable changed.
TEST(HostSettings, WithoutALaunchTheEnvironmentIsReadOnEachCall) {
    // The body changes the environment, which belongs to the whole process, so it runs in a child
    // and cannot disturb other tests. Its verdict comes back as the exit code, 0 for success.
    auto run = drav_launch_test::run_in_child({{{"DRAV_WINDOW_TITLE", "First"}}}, [] {
        // The pointer is fetched before the variable changes and read afterwards, so this checks
        // its lifetime as well as its text.
        const char* first = drav_native::host_settings().c_text(setting_id::window_title);
        ::setenv("DRAV_WINDOW_TITLE", "Second", 1);
        ::setenv("DRAV_MAX_FRAMES", "12", 1);
        // The settings are asked for again after both setenv calls; a result taken earlier would
        // not show that a new call sees the new values.
        const auto& now = drav_native::host_settings();
        const bool ok = std::string_view(first) == "First" &&
                        now.text_is(setting_id::window_title, "Second") &&
                        now.integer(setting_id::max_frames) == 12;
        return ok ? 0 : 1;
    });
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "") << "no warnings without a launch";
}

// Once installed, the snapshot is what the host reads, whatever the environment does later.
TEST(HostSettings, TheInstalledSnapshotIsReadOnce) {
    // One value comes from the environment and one from the command-line words, and both variables
    // are changed after the install. Reading 5 and "low" shows that neither source is consulted
    // again. Exit code 1 means the install was refused, 2 that a value was wrong.
    auto run = drav_launch_test::run_in_child({{{"DRAV_MAX_FRAMES", "5"}}}, [] {
        const std::pair<std::string, std::string> words[] = {{"DRAV_RENDER_QUALITY", "low"}};
        if (!drav_native::install_launch_settings(words)) return 1;
        ::setenv("DRAV_MAX_FRAMES", "6", 1);
        ::setenv("DRAV_RENDER_QUALITY", "ultra", 1);
        const auto& s = drav_native::host_settings();
        const bool ok =
            s.integer(setting_id::max_frames) == 5 && s.value(setting_id::render_quality) == "low";
        // The comparison is finished before this call, because s refers to the installed settings
        // that are cleared here.
        drav_native::clear_launch_settings();
        return ok ? 0 : 2;
    });
    EXPECT_EQ(run.exit_code, 0);
}

// Through the real launch: the option run's words, the installed snapshot and the refusals.
TEST(LaunchSettings, HelpSettingsPrintsTheTable) {
    auto run =
        drav_launch_test::run_configured_desktop({"--help-settings"}, {{}, "/", "/x/dravmark"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, drav_native::settings_help());
    // The recorder writes "record" on every run, even for a null record, so its absence shows that
    // the host run never started.
    EXPECT_EQ(run.files.count("record"), 0U);
}

// The frame count is set in both places and must end as 9, not 3, in the environment itself; the
// title exists on the command line alone and must be added there. Code that reads variables
// directly thus sees the same values as code that reads the settings.
TEST(LaunchSettings, CommandLineSettingsReachTheEnvironmentOfTheRun) {
    auto run = drav_launch_test::run_configured_desktop(
        {"--mode", "forge", "--max-frames=9", "--window-title=Forge Test"},
        {{{"DRAV_MAX_FRAMES", "3"}}, "/", "/x/dravmark"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string environment = run.files["final-environment"];
    EXPECT_EQ(drav_launch_test::variable(environment, "DRAV_MAX_FRAMES"), "9");
    EXPECT_EQ(drav_launch_test::variable(environment, "DRAV_WINDOW_TITLE"), "Forge Test");
}

// Neither "ten" nor "wide" starts with a digit, so both are refused, but the outcome depends on
// the entry. The frame count ends the launch with exit code 2, while the width prints a warning
// and the run goes on with 1920.
TEST(LaunchSettings, ARefusedValueStopsOrWarnsAsItsEntrySays) {
    auto stopped = drav_launch_test::run_configured_desktop(
        {"--mode", "forge"}, {{{"DRAV_MAX_FRAMES", "ten"}}, "/", "/x/dravmark"});
    EXPECT_EQ(stopped.exit_code, 2);
    // The whole error output is compared, so the refusal must be printed once and nothing may
    // follow it.
    EXPECT_EQ(stopped.err,
              "[settings] DRAV_MAX_FRAMES=\"ten\" is not valid: expected an integer from 0 to "
              "18446744073709551615; the launch stops\n");
    EXPECT_EQ(stopped.files.count("record"), 0U) << "no host run";

    // The bad value comes from the command line this time, yet the message names the variable and
    // not the option, just as for a value from the environment.
    auto warned = drav_launch_test::run_configured_desktop(
        {"--mode", "forge", "--window-width=wide"}, {{}, "/", "/x/dravmark"});
    EXPECT_EQ(warned.exit_code, 0);
    EXPECT_EQ(warned.err,
              "[settings] DRAV_WINDOW_WIDTH=\"wide\" is not valid: expected an integer from 1 to "
              "8192 (its leading digits are read); using the default (1920)\n");
    EXPECT_EQ(warned.files.count("record"), 1U) << "the host run starts";
}

}  // namespace

}  // namespace settings_test
