// The player settings line: the default line and 1,000 random settings against the independent
// encoder in tools/oracles/player_profile.py, the decode rules field by field, the controller
// GUID that may not add fields, the local name's normalization and grapheme boundaries (checked
// against the regex module's \X in tools/oracles/grapheme_boundaries.py), and the round trip of
// random lines.

#include "drav_game_product/player_settings.h"

#include "drav_core/bits.h"
#include "drav_core/utf8.h"
#include "drav_player_input/profile.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

#include <bit>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drav_game_product::GameplayMusicPolicy;
using drav_game_product::MusicPlayMode;
using drav_game_product::PlayerSettings;
using drav_game_product::RecordingResolution;
using drav_game_product::player_settings::decode_track_ids;
using drav_game_product::player_settings::decode_utf16_hex;
using drav_game_product::player_settings::field;
using drav_game_product::player_settings::local_name_grapheme_boundaries;
using drav_game_product::player_settings::normalize_local_player_name;
using drav_player_input::ControllerInput;
using drav_player_input::DravAction;
using drav_player_input::HostKey;
using drav_player_input::InputBindingProfile;

// A final newline adds no entry, so "a\n" and "a" both give one line, while an empty line in the
// middle is kept. The callers rely on this when they compare the number of lines with the number
// of inputs.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

// Each scalar is encoded and the result dereferenced unchecked, so callers must pass Unicode
// scalar values and no surrogates. The view is appended within the same expression, while the
// temporary it comes from is still alive.
std::string utf8(std::u32string_view scalars) {
    std::string out;
    for (const char32_t c : scalars)
        out += drav_core::utf8::encode(c)->view();
    return out;
}

// --- the default line and the oracle -----------------------------------------------------------

TEST(PlayerSettingsLine, TheDefaultLineEqualsTheOraclesAndDecodesBack) {
    const auto r = drav_test::run_python("player_profile.py", {"default"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = lines_of(r.out);
    ASSERT_EQ(expected.size(), 1u);
    const std::string line = PlayerSettings{}.encode();
    EXPECT_EQ(line, expected[0]);
    // Pins the whole line's length besides its text, so a new field or a longer default has to be
    // acknowledged here. The ln value checked below is "Operator" as eight UTF-16 units of four
    // hex digits each.
    EXPECT_EQ(line.size(), 947u);
    EXPECT_TRUE(line.starts_with("v11|cf=72|cm=50|ln=004f00700065007200610074006f0072|m=75|"));
    // A k entry is action index, primary key and secondary key, with -1 for an empty slot. A p
    // entry for an axis is action index, a, axis index and direction. The empty c stands for no
    // selected controller.
    EXPECT_NE(line.find("|d=22|s=100|c=|k=0,87,-1;"), std::string::npos);
    EXPECT_NE(line.find("|p=0,a,1,-1;"), std::string::npos);
    const auto decoded = PlayerSettings::decode(line);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, PlayerSettings{});
}

// JSON for the oracle: texts as \u escapes of their UTF-16 units.
std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto d = drav_core::utf8::decode_next(text.substr(at));
        at += d->length;
        char32_t c = d->scalar;
        const auto unit = [&out](unsigned u) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", u);
            out += buffer;
        };
        // Scalars above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
        // bits give 0xD800 + 0x3D = D83D and its lower ten bits 0xDC00 + 0x200 = DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xD800 + (c >> 10));
            unit(0xDC00 + (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out + "\"";
}

std::string json_ids(const std::vector<std::string>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += (i ? "," : "") + json_text(ids[i]);
    return out + "]";
}

std::string bool_text(bool b) {
    return b ? "true" : "false";
}

// One drawn case in both forms: the settings that the C++ encoder gets and the JSON from which the
// oracle builds its own line. Both come from the same object, so a field added to one has to be
// added to the other.
struct RandomSettings {
    PlayerSettings settings;
    std::string json;
};

constexpr std::u32string_view kNameAlphabet = U"aZ 7\u00e9\u0301\u1100\u1161\uac00\U0001F600\t-";
constexpr std::string_view kIdAlphabet = "abcxyz019-";
constexpr std::string_view kGuidAlphabet = "Ab9-|_\xc3\xa9";

// Valid settings drawn at random; required actions keep a key and their pad input, as settings
// the menu saves do (the reader gives an unbound required action its defaults back).
RandomSettings random_settings(drav_test::SplitMix64& rng) {
    // Starts from the defaults and draws field after field from one generator. Adding, removing or
    // moving a draw therefore changes all that follow it, and with them the cases that a given
    // seed produces.
    PlayerSettings s;
    s.cockpit_vertical_fov = rng.between<std::uint8_t>(60, 100);
    s.impact_motion = rng.between<std::uint8_t>(0, 100);
    std::u32string raw_name;
    for (int i = rng.between(0, 40); i > 0; --i)
        raw_name += kNameAlphabet[rng.below(kNameAlphabet.size())];
    // The raw name may hold tabs, doubled spaces or nothing at all. It is normalized before it is
    // stored, because a decoded name comes back normalized and the round trip compares the two for
    // equality.
    s.local_name = normalize_local_player_name(utf8(raw_name));
    s.music_volume = rng.between<std::uint8_t>(0, 100);
    s.effects_volume = rng.between<std::uint8_t>(0, 100);
    s.doppler_volume = rng.between<std::uint8_t>(0, 100);
    // The casts here and below cover the enum values from 0 up to the bound, so a new enum value
    // is drawn only once its bound is raised.
    s.music_play_mode = static_cast<MusicPlayMode>(rng.below(5));
    s.gameplay_music_policy = static_cast<GameplayMusicPolicy>(rng.below(3));
    s.now_playing_notices = rng.below(2) == 1;
    // The ids are joined and passed through decode_track_ids, which sorts them and removes
    // duplicates. Without that the settings could hold a list that decoding returns in another
    // order, and the comparison would fail.
    for (auto* set : {&s.favourite_tracks, &s.disabled_tracks}) {
        std::string ids;
        for (int i = rng.between(0, 15); i > 0; --i) {
            // An id begins with a letter and ends in q, so a dash from the alphabet can only fall
            // inside it; the decoder refuses a dash at either end. With at most ten characters
            // between, an id stays far below the limit of 48.
            std::string id(1, 'a' + static_cast<char>(rng.below(26)));
            for (int j = rng.between(0, 10); j > 0; --j)
                id += kIdAlphabet[rng.below(kIdAlphabet.size())];
            id += 'q';
            ids += (ids.empty() ? "" : ",") + id;
        }
        *set = decode_track_ids(ids);
    }
    s.recording_resolution = static_cast<RecordingResolution>(rng.below(3));
    s.recording_60_fps = rng.below(2) == 1;
    s.recording_high_quality = rng.below(2) == 1;
    s.recording_game_audio = rng.below(2) == 1;
    s.recording_indicator = rng.below(2) == 1;
    constexpr std::uint16_t kMinutes[] = {15, 30, 60, 120};
    // These four are the lengths the reader accepts; another number, such as 45, would come back
    // as 60 and break the round trip.
    s.recording_max_minutes = kMinutes[rng.below(4)];
    InputBindingProfile b;
    // Dead zone and sensitivity are drawn as whole hundredths within the limits the reader clamps
    // to, 0.05 to 0.6 and 0.5 to 2. The line stores whole percentages, so values with finer steps
    // would not survive the round trip.
    b = *b.with_controller_shaping(static_cast<float>(rng.between(5, 60)) / 100.0f,
                                   static_cast<float>(rng.between(50, 200)) / 100.0f);
    // Each pass tries to rebind one of the 47 actions, on the keyboard or on the pad. The same
    // action may be drawn again, and then the later binding replaces the earlier one.
    for (int i = rng.between(0, 30); i > 0; --i) {
        const auto action = drav_player_input::action::action_at(rng.below(std::size_t{47}));
        if (rng.below(2) == 0) {
            auto primary = HostKey::try_new(rng.between(30, 350));
            auto secondary = HostKey::try_new(rng.between(30, 350));
            // Both slots must not hold the same key, so the second is emptied when the draws
            // match. If neither code gave a key, both are empty already and the next line decides
            // whether the action may stay unbound.
            if (primary && primary == secondary) secondary.reset();
            if (drav_player_input::action::is_required(action) && !primary && !secondary) continue;
            // The profile may refuse a binding; b is replaced only when a new profile comes back
            // and otherwise keeps its last state.
            if (auto next = b.with_keyboard(action, {primary, secondary})) b = *next;
        } else {
            drav_player_input::ControllerBinding pad;
            switch (rng.below(3)) {
                case 0:
                    // Case 0 leaves pad empty and so unbinds the action, which is skipped for
                    // required ones because the reader would restore their defaults.
                    if (drav_player_input::action::is_required(action)) continue;
                    break;
                case 1:
                    pad = ControllerInput::try_button(rng.below(15));
                    break;
                default:
                    pad = ControllerInput::try_axis(rng.below(6), rng.below(2) ? 1 : -1);
            }
            if (auto next = b.with_controller(action, pad)) b = *next;
        }
    }
    s.bindings = b;
    if (rng.below(3) != 0) {
        std::string guid;
        for (int i = rng.between(1, 66); i > 0; --i)
            guid += kGuidAlphabet[rng.below(kGuidAlphabet.size())];
        // The alphabet holds the two bytes of an accented letter separately, so a draw can split
        // them. Such texts are dropped, since json_text needs valid UTF-8. Texts with a bar or an
        // underscore stay in on purpose of the test: the encoder has to write them as an empty
        // field.
        if (drav_core::utf8::is_valid(guid)) s.selected_controller = guid;
    }

    std::ostringstream j;
    // The one-byte numbers are widened with unsigned{}, because a stream would print a
    // std::uint8_t as a character: 72 would come out as H. Dead zone and sensitivity go over as
    // the bits of their floats, so the oracle rounds the very same single-precision value and not
    // a decimal copy.
    j << "{\"cf\":" << unsigned{s.cockpit_vertical_fov} << ",\"cm\":" << unsigned{s.impact_motion}
      << ",\"ln\":" << json_text(s.local_name) << ",\"m\":" << unsigned{s.music_volume}
      << ",\"f\":" << unsigned{s.effects_volume} << ",\"di\":" << unsigned{s.doppler_volume}
      << ",\"pm\":\"" << line_word(s.music_play_mode) << "\",\"gp\":\""
      << line_word(s.gameplay_music_policy) << "\",\"np\":" << bool_text(s.now_playing_notices)
      << ",\"fav\":" << json_ids(s.favourite_tracks) << ",\"off\":" << json_ids(s.disabled_tracks)
      << ",\"rr\":\"" << line_word(s.recording_resolution)
      << "\",\"rf\":" << bool_text(s.recording_60_fps)
      << ",\"rq\":" << bool_text(s.recording_high_quality)
      << ",\"ra\":" << bool_text(s.recording_game_audio)
      << ",\"ri\":" << bool_text(s.recording_indicator) << ",\"rm\":" << s.recording_max_minutes
      << ",\"d_bits\":" << drav_core::bit_cast<std::uint32_t>(b.dead_zone())
      << ",\"s_bits\":" << drav_core::bit_cast<std::uint32_t>(b.sensitivity())
      << ",\"c\":" << (s.selected_controller ? json_text(*s.selected_controller) : "null")
      << ",\"k\":[";
    // One pair per action in index order, so the position in the list is the action's number. An
    // empty slot is written as -1, as in the settings line.
    for (std::size_t i = 0; i < 47; ++i) {
        const auto& keys = b.keyboard(drav_player_input::action::action_at(i));
        j << (i ? "," : "") << "[" << (keys.primary ? int{keys.primary->code()} : -1) << ","
          << (keys.secondary ? int{keys.secondary->code()} : -1) << "]";
    }
    j << "],\"p\":[";
    for (std::size_t i = 0; i < 47; ++i) {
        // An unbound action is null, a button is ["b", index] and an axis is ["a", index,
        // direction]. Axis 1 pushed the negative way, for example, becomes ["a",1,-1].
        const auto& pad = b.controller(drav_player_input::action::action_at(i));
        j << (i ? "," : "");
        if (!pad)
            j << "null";
        else if (pad->kind() == ControllerInput::Kind::Button)
            j << "[\"b\"," << unsigned{pad->index()} << "]";
        else
            j << "[\"a\"," << unsigned{pad->index()} << ","
              << (pad->kind() == ControllerInput::Kind::AxisNegative ? -1 : 1) << "]";
    }
    j << "]}";
    return {s, j.str()};
}

TEST(PlayerSettingsLine, AThousandRandomSettingsEncodeAsTheOracleAndDecodeBack) {
    // The fixed seed makes a failing case come back on the next run. All cases go to one Python
    // process, one JSON object per line, and answers are matched to settings by position; the size
    // check must therefore come before the loop.
    drav_test::SplitMix64 rng{47};
    std::vector<RandomSettings> all;
    std::string input;
    for (int i = 0; i < 1000; ++i) {
        all.push_back(random_settings(rng));
        input += all.back().json + "\n";
    }
    const auto r = drav_test::run_python("player_profile.py", {}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = lines_of(r.out);
    ASSERT_EQ(expected.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(all[i].json);
        const std::string line = all[i].settings.encode();
        ASSERT_EQ(line, expected[i]);
        // Printable ASCII, whatever the controller's text held.
        for (const char c : line)
            ASSERT_TRUE(c >= 32 && c <= 126);
        auto decoded = PlayerSettings::decode(line);
        ASSERT_TRUE(decoded.has_value());
        // A controller text that may not be stored is encoded as an empty field, so it cannot come
        // back. Only that field of the expected settings is cleared; everything else has to match.
        PlayerSettings want = all[i].settings;
        if (want.selected_controller &&
            !drav_player_input::profile::is_storable_controller_guid(*want.selected_controller))
            want.selected_controller.reset();
        ASSERT_EQ(*decoded, want);
    }
}

// --- decoding ----------------------------------------------------------------------------------

TEST(PlayerSettingsDecode, VersionTagsAndNumbers) {
    struct Case {
        const char* line;
        bool decoded;
        std::uint8_t fov;
        std::uint8_t impact;
        std::uint8_t music;
    };
    // The defaults are 72, 50 and 75. A number that parses is clamped, so cf=50 gives 60; one that
    // does not fit 64 bits counts as unreadable and leaves the default, so the two large negative
    // values give 72 and 60. Of repeated fields the last counts, a part without an equals sign
    // changes nothing, and keys are case-sensitive.
    const Case cases[] = {
        {"v12|cf=90", false, 0, 0, 0},
        {"v0|cf=90", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"v+5|cf=90", true, 90, 50, 75},
        {"v11|cf=50", true, 60, 50, 75},
        {"v11|cf=101", true, 100, 50, 75},
        {"v11|cf=abc", true, 72, 50, 75},
        {"v11|cf=-99999999999999999999", true, 72, 50, 75},
        {"v11|cf=-9223372036854775808", true, 60, 50, 75},
        {"v11|cm=-5", true, 72, 0, 75},
        {"v11|cm=250", true, 72, 100, 75},
        {"v11|cm=+7", true, 72, 7, 75},
        {"v11|cm=+", true, 72, 50, 75},
        {"v11|cm=", true, 72, 50, 75},
        {"v11|m=10|m=20", true, 72, 50, 20},
        {"v11|m=10|m", true, 72, 50, 10},
        {"v11|M=10", true, 72, 50, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto s = PlayerSettings::decode(c.line);
        ASSERT_EQ(s.has_value(), c.decoded);
        // Refused lines have no settings to compare, and the zeros in their rows are only fillers.
        if (!s) continue;
        EXPECT_EQ(s->cockpit_vertical_fov, c.fov);
        EXPECT_EQ(s->impact_motion, c.impact);
        EXPECT_EQ(s->music_volume, c.music);
    }
    // An absent line is refused like an empty one, so the caller gets no settings instead of
    // defaults.
    EXPECT_FALSE(PlayerSettings::decode(std::nullopt).has_value());
}

TEST(PlayerSettingsDecode, WordsFlagsAndMinutes) {
    struct Case {
        const char* line;
        MusicPlayMode mode;
        GameplayMusicPolicy policy;
        bool notices;
        RecordingResolution resolution;
        bool fps60;
        bool high;
        bool audio;
        bool indicator;
        std::uint16_t minutes;
    };
    using M = MusicPlayMode;
    using G = GameplayMusicPolicy;
    using R = RecordingResolution;
    // Unknown words leave the default, and case matters: Shuffle gives Adaptive. The flags differ
    // in how they treat odd values: np=2, an empty ra and ri=yes turn off, while rf=45 and rq=HIGH
    // stay on. Version 1 without g gives Menus, not the Adaptive of later versions.
    const Case cases[] = {
        {"v11", M::Adaptive, G::Adaptive, true, R::P1080, true, true, true, true, 60},
        {"v11|pm=album|gp=menus|np=0|rr=native|rf=30|rq=standard|ra=0|ri=0|rm=120", M::Album,
         G::Menus, false, R::Native, false, false, false, false, 120},
        {"v11|pm=Shuffle|gp=menu|np=2|rr=720P|rf=45|rq=HIGH|ra=|ri=yes|rm=45", M::Adaptive,
         G::Adaptive, false, R::P1080, true, true, false, false, 60},
        {"v11|pm=off|gp=continuous|rr=720p|rf=60|rq=high|rm=+15", M::Off, G::Continuous, true,
         R::P720, true, true, true, true, 15},
        {"v11|pm=favourites|rm=65596", M::Favourites, G::Adaptive, true, R::P1080, true, true, true,
         true, 60},
        {"v11|pm=shuffle|rm=-30", M::Shuffle, G::Adaptive, true, R::P1080, true, true, true, true,
         60},
        // Version 1 reads g and not gp; version 2 the other way round.
        {"v1|g=1|gp=menus", M::Adaptive, G::Continuous, true, R::P1080, true, true, true, true, 60},
        {"v1|g=0|gp=continuous", M::Adaptive, G::Menus, true, R::P1080, true, true, true, true, 60},
        {"v1|gp=continuous", M::Adaptive, G::Menus, true, R::P1080, true, true, true, true, 60},
        {"v2|g=1", M::Adaptive, G::Adaptive, true, R::P1080, true, true, true, true, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto s = PlayerSettings::decode(c.line);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->music_play_mode, c.mode);
        EXPECT_EQ(s->gameplay_music_policy, c.policy);
        EXPECT_EQ(s->now_playing_notices, c.notices);
        EXPECT_EQ(s->recording_resolution, c.resolution);
        EXPECT_EQ(s->recording_60_fps, c.fps60);
        EXPECT_EQ(s->recording_high_quality, c.high);
        EXPECT_EQ(s->recording_game_audio, c.audio);
        EXPECT_EQ(s->recording_indicator, c.indicator);
        EXPECT_EQ(s->recording_max_minutes, c.minutes);
    }
}

TEST(PlayerSettingsDecode, TrackIdSets) {
    using Ids = std::vector<std::string>;
    struct Case {
        std::optional<std::string_view> value;
        Ids ids;
    };
    // Results are unique and in byte order, where a dash sorts before digits and digits before
    // letters: 1a, a--b, a-b, a1. The limit of fifteen applies in input order before sorting, so
    // of the sixteen letters from p down to a it is the last, a, that is lost.
    const Case cases[] = {
        {std::nullopt, {}},
        {"", {}},
        {"b,a,a,zz-,-x,Upper", {"a", "b"}},
        {"a1,1a,a-b,a--b", {"1a", "a--b", "a-b", "a1"}},
        {std::string_view("p,o,n,m,l,k,j,i,h,g,f,e,d,c,b,a"),
         {"b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}},
        // Duplicates count toward the fifteen.
        {"a,a,a,a,a,a,a,a,a,a,a,a,a,a,a,b", {"a"}},
        {std::string_view("x,,y, z"), {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string(*c.value) : "absent");
        EXPECT_EQ(decode_track_ids(c.value), c.ids);
    }
    // 48 characters are the longest id accepted; with one more the id is dropped, not shortened.
    const std::string long_id(48, 'a');
    EXPECT_EQ(decode_track_ids(long_id), Ids{long_id});
    EXPECT_EQ(decode_track_ids(long_id + "a"), Ids{});
    const auto s = PlayerSettings::decode("v11|fav=b,a,a,zz-,-x,Upper|off=c");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->favourite_tracks, (Ids{"a", "b"}));
    EXPECT_EQ(s->disabled_tracks, Ids{"c"});
}

TEST(PlayerSettingsDecode, LocalNames) {
    // A name holds at most 96 UTF-16 units of four digits, 384 in all. This text is one digit
    // over, while the one below fills the limit exactly.
    const std::string long_name(385, '0');
    const std::string longest = [] {
        std::string s;
        for (int i = 0; i < 96; ++i)
            s += "0041";
        return s;
    }();
    struct Case {
        std::string line;
        std::string name;
    };
    // Bad input costs the whole name and gives Operator: a length that is no multiple of four, a
    // digit outside hex, a lone surrogate or a 97th unit. Upper-case digits and a plus sign inside
    // a unit are accepted, so +041 reads as A. A name that decodes is then normalized: 23 letters,
    // a space and B are cut to 24 clusters, and the space left at the end goes too.
    const Case cases[] = {
        {"v11|ln=0041", "A"},
        {"v11|ln=" + long_name, "Operator"},
        {"v11|ln=004100", "Operator"},
        {"v11|ln=d800", "Operator"},
        {"v11|ln=0041d800", "Operator"},
        {"v11|ln=dc000041", "Operator"},
        {"v11|ln=d83dde00", utf8(U"\U0001F600")},
        {"v11|ln=00C9+041", utf8(U"\u00c9A")},
        {"v11|ln=004g", "Operator"},
        {"v11|ln=", "Operator"},
        {"v11|ln=0020000900200041002000200042", "A B"},
        {"v11|ln=" + longest, std::string(24, 'A')},
        {"v11|ln=" + longest + "0041", "Operator"},
        {"v11|ln=" + longest.substr(0, 92) + "00200042", std::string(23, 'A')},
        {"v11", "Operator"},
    };
    for (const Case& c : cases) {
        // The longest lines run to nearly 400 characters, so the trace shows only their start.
        SCOPED_TRACE(c.line.substr(0, 60));
        const auto s = PlayerSettings::decode(c.line);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->local_name, c.name);
    }
    EXPECT_EQ(decode_utf16_hex("0041d83dde00"), utf8(U"A\U0001F600"));
    // Called directly, the decoder reports failure as an empty result; the fallback to Operator
    // belongs to the settings decoder. Here a high surrogate is followed by a plain letter, and
    // below a unit is one digit short.
    EXPECT_FALSE(decode_utf16_hex("d83d0041").has_value());
    EXPECT_FALSE(decode_utf16_hex("041").has_value());
}

TEST(PlayerSettingsDecode, TheInputPartAndTheControllerComeFromTheInputDecoder) {
    // Shaping outside its limits is clamped, 3 percent to 0.05 and 250 percent to 2. The k list
    // names only action 13, which gets key 67 as its primary; CaptureHangar, which it does not
    // name, ends without keys.
    const auto s = PlayerSettings::decode("v7|d=3|s=250|k=13,67,-1|c=03000000-5e04");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->bindings.dead_zone(), 0.05f);
    EXPECT_EQ(s->bindings.sensitivity(), 2.0f);
    EXPECT_EQ(s->bindings.keyboard(DravAction::DecoyFlare).primary, HostKey::known(67));
    EXPECT_TRUE(s->bindings.keyboard(DravAction::CaptureHangar).empty());
    EXPECT_EQ(s->selected_controller, "03000000-5e04");
    // One text is too long and the other has an underscore. Either is dropped alone: the dead zone
    // and sensitivity of the same line are still read and clamped, 61 to 0.6 and -4 to 0.5.
    for (const std::string& c : {std::string(65, 'a'), std::string("a_b")}) {
        const auto t = PlayerSettings::decode("v11|d=61|s=-4|c=" + c);
        ASSERT_TRUE(t.has_value());
        EXPECT_FALSE(t->selected_controller.has_value());
        EXPECT_EQ(t->bindings.dead_zone(), 0.6f);
        EXPECT_EQ(t->bindings.sensitivity(), 0.5f);
    }
}

TEST(PlayerSettingsLine, AControllerTextCannotAddFieldsOrBytes) {
    struct Case {
        const char* guid;
        const char* written;
    };
    // The first text would, if written as it stands, end the c field and add m=0. As the last of
    // repeated fields counts, the music volume would then read back as 0; the check for 75 below
    // would catch that. The others try bytes outside ASCII, a space and a well-formed GUID.
    const Case cases[] = {
        {"ab|m=0", ""},
        {"\xc3\xa9t\xc3\xa9", ""},
        {"a b", ""},
        {"03000000-5e04-0000-8e02-000000000000", "03000000-5e04-0000-8e02-000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid);
        PlayerSettings s;
        s.selected_controller = c.guid;
        const std::string line = s.encode();
        EXPECT_EQ(field(line, "c"), c.written);
        for (const char ch : line)
            ASSERT_TRUE(ch >= 32 && ch <= 126);
        const auto back = PlayerSettings::decode(line);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->music_volume, 75);
        // An empty written field must read back as no controller, not as one with an empty text.
        EXPECT_EQ(back->selected_controller.has_value(), *c.written != '\0');
    }
}

TEST(PlayerSettingsLine, ValuesBeyondTheirRangesAreWrittenClampedAndShapingRounds) {
    PlayerSettings s;
    // The encoder clamps on its own and does not rely on the settings having come from the
    // decoder: 200 and 255 are both written as 100, and 3 further below as 60.
    s.cockpit_vertical_fov = 200;
    s.impact_motion = 255;
    s.recording_max_minutes = 120;
    s.bindings = *s.bindings.with_controller_shaping(0.345f, 1.235f);
    const std::string line = s.encode();
    EXPECT_EQ(field(line, "cf"), "100");
    EXPECT_EQ(field(line, "cm"), "100");
    EXPECT_EQ(field(line, "rm"), "120");
    // 34.5 and 123.5 as single-precision products: the nearest whole number, halves to even.
    EXPECT_EQ(field(line, "d"), "34");
    EXPECT_EQ(field(line, "s"), "124");
    s.cockpit_vertical_fov = 3;
    EXPECT_EQ(field(s.encode(), "cf"), "60");
}

// --- names and grapheme clusters ---------------------------------------------------------------

TEST(LocalPlayerName, NormalizationCollapsesSpaceDropsControlsAndCuts) {
    struct Case {
        std::string text;
        std::string name;
    };
    // Fifty emoji, each one cluster but two UTF-16 units and four bytes, show that the cut at 24
    // counts clusters: the result has 48 units and 96 bytes.
    std::u32string astral(50, U'\U0001F600');
    // Runs of white space, wide and no-break spaces included, become one space and vanish at the
    // ends; control characters inside a word go without leaving a gap. The literal with \x01 is
    // split in two because B is a hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"  Ace\tPilot", "Ace Pilot"},
        {std::string(30, 'x'), std::string(24, 'x')},
        {utf8(astral), utf8(std::u32string(24, U'\U0001F600'))},
        {" \t\x01\x7f \r\n", "Operator"},
        {"", "Operator"},
        {"A\x01"
         "B",
         "AB"},
        {utf8(U"a\u3000\u00a0b\u2028"), "a b"},
        {utf8(U"\u0085x\u009fy"), "xy"},
        // 24 clusters of e and two marks: 72 units fit.
        {utf8(std::u32string(30, U'e').insert(1, U"\u0301\u0302")),
         utf8(U"e\u0301\u0302") + std::string(23, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(normalize_local_player_name(c.text), c.name);
    }
    // A cut right after an inner space does not leave the space trailing, so the name reads
    // back as saved.
    EXPECT_EQ(normalize_local_player_name(std::string(23, 'x') + " yz"), std::string(23, 'x'));
    // The cut result passes through a second time unchanged, which is what lets a saved name equal
    // the decoded one.
    EXPECT_EQ(normalize_local_player_name(std::string(23, 'x')), std::string(23, 'x'));
    // One cluster longer than 96 units does not fit at all.
    std::u32string heavy = U"e";
    heavy += std::u32string(96, U'\u0301');
    EXPECT_EQ(normalize_local_player_name(utf8(heavy)), "Operator");
    // 20 letters and a cluster of 80 marks: the cut keeps the letters.
    std::u32string mixed(20, U'a');
    // The 21 clusters are within the limit of 24, but 20 + 1 + 80 = 101 units exceed 96. The cut
    // falls back to the last cluster border that fits and does not split the marked letter.
    mixed += U"b" + std::u32string(80, U'\u0301');
    EXPECT_EQ(normalize_local_player_name(utf8(mixed)), std::string(20, 'a'));
}

TEST(LocalPlayerName, GraphemeBoundaries) {
    using B = std::vector<std::size_t>;
    struct Case {
        const char* name;
        std::string text;
        B bounds;
    };
    // Bounds are byte offsets into the UTF-8 text, from 0 to its size; an empty text has the
    // single bound 0. Regional indicators pair up from the left, so three of four bytes each give
    // 0, 8 and 12. The joined emoji sequence is 4 + 3 + 4 + 3 + 4 = 18 bytes without an inner
    // border.
    const Case cases[] = {
        {"e and an acute", utf8(U"e\u0301x"), {0, 3, 4}},
        {"Hangul L V T", utf8(U"\u1100\u1161\u11a8x"), {0, 9, 10}},
        {"Hangul LV T", utf8(U"\uac00\u11a8\uac01"), {0, 6, 9}},
        {"Hangul LVT T, LVT V", utf8(U"\uac01\u11a8\u1161"), {0, 6, 9}},
        {"CR LF", "a\r\nb", {0, 1, 3, 4}},
        {"LF CR", "a\n\rb", {0, 1, 2, 3, 4}},
        {"a control before a mark", utf8(U"\u0001\u0301"), {0, 1, 3}},
        {"ZWJ sequence", utf8(U"\U0001F468\u200d\U0001F469\u200d\U0001F467"), {0, 18}},
        {"three regional indicators", utf8(U"\U0001F1EB\U0001F1F7\U0001F1E9"), {0, 8, 12}},
        {"four regional indicators", utf8(U"\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA"), {0, 8, 16}},
        {"empty", "", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(local_name_grapheme_boundaries(c.text), c.bounds);
    }
}

TEST(LocalPlayerName, BoundariesAgreeWithTheRegexModuleOnLatinHangulAndFlags) {
    // Pieces are strung together without regard to sense, so a mark may open a text and Hangul
    // parts may come in the wrong order; both sides must still agree on every border.
    constexpr std::u32string_view kPieces[] = {
        U"a",      U"Z",          U"\u00e9",     U"\u0301",     U"\u0308",
        U"\u0327", U"\u1100",     U"\u1161",     U"\u11a8",     U"\uac00",
        U"\uac01", U"\U0001F1EB", U"\U0001F1F7", U"\U0001F1E9", U" ",
    };
    drav_test::SplitMix64 rng{2047};
    std::vector<std::string> texts;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        std::u32string text;
        for (int j = rng.between(1, 12); j > 0; --j)
            text += kPieces[rng.below(std::size(kPieces))];
        texts.push_back(utf8(text));
        input += json_text(texts.back()) + "\n";
    }
    const auto r = drav_test::run_python("grapheme_boundaries.py", {}, input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto expected = lines_of(r.out);
    ASSERT_EQ(expected.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        // Offsets are joined with single spaces, as in "0 3 4", to match the oracle's output line
        // as text.
        std::string got;
        for (const std::size_t b : local_name_grapheme_boundaries(texts[i]))
            got += (got.empty() ? "" : " ") + std::to_string(b);
        EXPECT_EQ(got, expected[i]);
    }
}

// --- random lines ------------------------------------------------------------------------------

constexpr std::string_view kKeys[] = {"cf", "cm", "ln",  "m",   "f",  "di", "pm", "gp",
                                      "g",  "np", "fav", "off", "rr", "rf", "rq", "ra",
                                      "ri", "rm", "d",   "s",   "c",  "k",  "p",  "x"};

// Picks one of four value shapes without looking at the key, so a key list can land in a name
// field or name digits in a number field. The free characters include the bar and the equals sign,
// so a value can also open further fields.
std::string random_value(drav_test::SplitMix64& rng) {
    constexpr std::string_view kChars = "0123456789abcdef+-,;=|vnbaAZ_ ";
    std::string out;
    switch (rng.below(4)) {
        case 0:
            for (int i = rng.between(0, 5); i > 0; --i)
                out += kChars[rng.below(kChars.size())];
            break;
        case 1:  // a key list entry or two
            // The ranges overshoot on purpose of coverage: actions run from -2 to 48 although
            // valid indexes are 0 to 46, and -1 is the mark for an empty key slot.
            for (int i = rng.between(1, 3); i > 0; --i)
                out += std::to_string(rng.between(-2, 48)) + "," +
                       std::to_string(rng.between(-2, 350)) + "," +
                       std::to_string(rng.between(-2, 350)) + ";";
            break;
        case 2:  // a pad entry
            out = std::to_string(rng.between(0, 47)) + "," + "nba"[rng.below(3)] + "," +
                  std::to_string(rng.between(0, 15)) + "," + std::to_string(rng.between(-2, 2));
            break;
        default:  // hexadecimal name units
            for (int i = rng.between(0, 8); i > 0; --i) {
                char unit[16];
                // Units are drawn from all 16-bit values, surrogates included, so some names are
                // refused and fall back to Operator.
                std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(rng.below(0x10000)));
                out += unit;
            }
    }
    return out;
}

TEST(PlayerSettingsLine, RandomPrintableLinesDecodeAndReencodeToAFixedPoint) {
    drav_test::SplitMix64 rng{100000};
    int checked = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string line;
        // About one line in eight is plain printable noise. The rest have a version tag, with 0
        // and 12 among them, which the decoder refuses, followed by fields that may repeat.
        if (rng.below(8) == 0) {
            for (int j = rng.between(0, 60); j > 0; --j)
                line += static_cast<char>(rng.between(32, 126));
        } else {
            line = "v" + std::to_string(rng.between(0, 12));
            for (int j = rng.between(0, 12); j > 0; --j)
                line +=
                    "|" + std::string(kKeys[rng.below(std::size(kKeys))]) + "=" + random_value(rng);
        }
        // The cut can fall in the middle of a field or number, so broken endings are tested as
        // well.
        if (line.size() > 2047) line.resize(2047);
        SCOPED_TRACE(line);
        const auto first = PlayerSettings::decode(line);
        if (!first) continue;
        // The input itself is not compared, since decoding may correct it: v11|cf=50 is written
        // back with cf=60. From then on nothing may change, so the second decode must equal the
        // first and its encoding must repeat the same line.
        const std::string again = first->encode();
        // Longer lines are never stored.
        if (again.size() > 2047) continue;
        const auto second = PlayerSettings::decode(again);
        ASSERT_TRUE(second.has_value());
        ASSERT_EQ(*second, *first);
        ASSERT_EQ(second->encode(), again);
        ++checked;
    }
    // Refused and overlong lines are skipped without a failure. This floor keeps the test from
    // passing when the decoder refuses nearly everything.
    EXPECT_GT(checked, 50000);
}

}  // namespace
