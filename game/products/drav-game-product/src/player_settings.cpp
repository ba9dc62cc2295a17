/*
 * Turns the player's settings into one text line and back, and cleans the player's name. The line
 * is a version followed by "|key=value" fields. Encoding limits or normalizes some values as it
 * writes them; decoding refuses only an absent line or one without a readable version, and
 * otherwise replaces a missing or bad field without losing the rest. The name travels as
 * hexadecimal UTF-16 units, so its characters cannot clash with the separators, and it is cut
 * between grapheme clusters. The functions share no changing state.
 */
#include "drav_game_product/player_settings.h"
#include "drav_core/hex.h"

#include "drav_core/numeric.h"
#include "drav_core/utf8.h"
#include "drav_player_input/profile.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string_view>
#include <type_traits>

namespace drav_game_product::player_settings {

namespace {

namespace profile = drav_player_input::profile;

// Names of more than 384 hexadecimal digits (96 units) are not read.
constexpr std::size_t kMaxNameHexDigits = 4 * kMaxNameUtf16Units;

// The next scalar of `text` at `at`; a byte that starts no valid sequence reads as U+FFFD.
drav_core::utf8::Decoded next_scalar(std::string_view text, std::size_t at) noexcept {
    // Expects `at` to lie inside the text. The replacement has length 1, so the loops that add the
    // length always move forward, even through invalid bytes.
    if (const auto d = drav_core::utf8::decode_next(text.substr(at))) return *d;
    return {U'\uFFFD', 1};
}

// A scalar that has no UTF-8 encoding adds nothing.
void append_scalar(std::string& out, char32_t c) {
    if (const auto e = drav_core::utf8::encode(c)) out += e->view();
}

// Scalars from U+10000 take a surrogate pair in UTF-16, so an emoji such as U+1F600 counts as two
// units towards the name's limit.
std::size_t utf16_units(char32_t c) noexcept {
    return c >= 0x10000 ? 2 : 1;
}

// --- grapheme cluster classes ---

bool is_extending(char32_t c) noexcept {
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Both ends of a range belong to it. Besides combining marks, the table holds the zero-width
    // joiner, the variation selectors and the emoji skin tones, so these stay with the scalar
    // before them.
    static constexpr Range kRanges[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF},
        {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x0610, 0x061A},   {0x064B, 0x065F},
        {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0711, 0x0711},   {0x0730, 0x074A},
        {0x07A6, 0x07B0}, {0x07EB, 0x07F3}, {0x0816, 0x082D},   {0x08D3, 0x0903},
        {0x093A, 0x093C}, {0x093E, 0x094D}, {0x0951, 0x0957},   {0x0962, 0x0963},
        {0x0982, 0x0983}, {0x09BF, 0x09C0}, {0x09C7, 0x09C8},   {0x09CB, 0x09CC},
        {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200D, 0x200D},   {0x20D0, 0x20FF},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0100, 0xE01EF},
    };
    for (const Range& r : kRanges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

// The parts of a Korean syllable: leading consonant, vowel and trailing consonant, and the
// precomposed syllables without and with a trailing consonant.
enum class Hangul : std::uint8_t { None, L, V, T, LV, LVT };

Hangul hangul(char32_t c) noexcept {
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Hangul::L;
    if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Hangul::V;
    if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Hangul::T;
    // Precomposed syllables come in groups of 28, the first of which has no trailing consonant:
    // U+AC00 is LV, U+AC01 to U+AC1B are LVT, and U+AC1C is LV again.
    if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Hangul::LV : Hangul::LVT;
    return Hangul::None;
}

// Tells whether `c` continues the syllable that `p` belongs to. For example U+AC00 (LV) followed
// by U+11A8 (T) stays one cluster, while an LVT syllable accepts only a further T.
bool hangul_joins(char32_t p, char32_t c) noexcept {
    const Hangul hp = hangul(p);
    const Hangul hc = hangul(c);
    switch (hp) {
        case Hangul::L:
            return hc == Hangul::L || hc == Hangul::V || hc == Hangul::LV || hc == Hangul::LVT;
        case Hangul::V:
        case Hangul::LV:
            return hc == Hangul::V || hc == Hangul::T;
        case Hangul::T:
        case Hangul::LVT:
            return hc == Hangul::T;
        case Hangul::None:
            return false;
    }
    return false;
}

bool is_regional_indicator(char32_t c) noexcept {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Whether a cluster boundary lies between `p` and `c`; `ri_run` counts the regional
// indicators since the last boundary, `p` included.
bool boundary_between(char32_t p, char32_t c, std::size_t ri_run) noexcept {
    // Must come before the control test, which would otherwise split the pair of carriage return
    // and line feed.
    if (p == 13 && c == 10) return false;
    if (drav_core::utf8::is_control_scalar(p) || drav_core::utf8::is_control_scalar(c)) return true;
    if (is_extending(c)) return false;
    // Whatever follows a zero-width joiner stays in its cluster, which keeps joined emoji
    // together.
    if (p == 0x200D) return false;
    if (hangul_joins(p, c)) return false;
    // Flags are pairs of regional indicators. In a run of four, the second joins at a count of 1,
    // the third finds 2 and starts a new cluster, and the fourth joins again at 1.
    if (is_regional_indicator(p) && is_regional_indicator(c) && ri_run % 2 == 1) return false;
    return true;
}

// The settings' sets are ascending by bytes and hold no id twice.
std::string joined(const std::vector<std::string>& ids) {
    // Works on a copy, so the settings' own order is untouched: "b", "a", "b" is written as "a,b".
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i != 0) out += ',';
        out += sorted[i];
    }
    return out;
}

// The f32 product with 100, rounded half to even in the default rounding mode.
std::int32_t hundredths(float value) noexcept {
    // Halves show the rounding: 0.125 gives 12.5 and so 12, while 0.375 gives 37.5 and so 38.
    const float product = value * 100.0f;
    return drav_core::numeric::f32_to_i32_saturating(std::nearbyint(product));
}

// One UTF-16 unit (below 0x10000) as four lowercase hexadecimal digits.
void append_hex_unit(std::string& out, unsigned unit) {
    // The shifted unit is passed unmasked, so this relies on lower_digit() using the low four bits
    // alone.
    for (int shift = 12; shift >= 0; shift -= 4)
        out += drav_core::hex::lower_digit(unit >> shift);
}

std::string name_hex(std::string_view name) {
    std::string out;
    // An upper bound: a single byte gives at most four digits, and a four-byte scalar gives eight.
    out.reserve(name.size() * 4);
    for (std::size_t at = 0; at < name.size();) {
        const auto d = next_scalar(name, at);
        at += d.length;
        const char32_t c = d.scalar;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600. Its upper bits give 0xD83D and its low ten bits give 0xDE00,
            // so the text is "d83dde00".
            const char32_t v = c - 0x10000;
            append_hex_unit(out, static_cast<unsigned>(0xD800 + (v >> 10)));
            append_hex_unit(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
        } else {
            append_hex_unit(out, static_cast<unsigned>(c));
        }
    }
    return out;
}

// Reads one group of hexadecimal digits in either case, with an optional leading plus, so "+041"
// is 0x41 and a plus alone is refused. The callers pass four characters, which keeps the value
// within 0xFFFF.
std::optional<std::int64_t> hex_unit(std::string_view group) noexcept {
    if (!group.empty() && group.front() == '+') group.remove_prefix(1);
    if (group.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char ch : group) {
        const int digit = drav_core::hex::digit_value(ch, drav_core::hex::Digits::AnyCase);
        if (digit < 0) return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

// Finds the choice by comparing with the same words that encode() writes, so the two directions
// agree. The callers leave the fallback out of their choices, since an unmatched word gives it
// anyway.
template <class Enum, std::size_t N>
Enum word_value(std::optional<std::string_view> value, const std::array<Enum, N>& choices,
                Enum fallback) {
    if (!value) return fallback;
    for (const Enum e : choices)
        if (line_word(e) == *value) return e;
    return fallback;
}

// Absent gives on; present, only "1" is on.
bool flag_on(std::optional<std::string_view> value) noexcept {
    return !value || *value == "1";
}

}  // namespace

// These words are part of the stored line: changing one makes lines already saved read as the
// fallback. A value outside the cases gets "adaptive", the mode decode() falls back to.
std::string_view line_word(MusicPlayMode mode) noexcept {
    switch (mode) {
        case MusicPlayMode::Adaptive:
            return "adaptive";
        case MusicPlayMode::Shuffle:
            return "shuffle";
        case MusicPlayMode::Favourites:
            return "favourites";
        case MusicPlayMode::Album:
            return "album";
        case MusicPlayMode::Off:
            return "off";
    }
    return "adaptive";
}

std::string_view line_word(GameplayMusicPolicy policy) noexcept {
    switch (policy) {
        case GameplayMusicPolicy::Adaptive:
            return "adaptive";
        case GameplayMusicPolicy::Continuous:
            return "continuous";
        case GameplayMusicPolicy::Menus:
            return "menus";
    }
    return "adaptive";
}

std::string_view line_word(RecordingResolution resolution) noexcept {
    switch (resolution) {
        case RecordingResolution::P720:
            return "720p";
        case RecordingResolution::P1080:
            return "1080p";
        case RecordingResolution::Native:
            return "native";
    }
    return "1080p";
}

std::optional<std::string_view> field(std::string_view line, std::string_view key) noexcept {
    return profile::field(line, key);
}

// Clamps before narrowing to a byte: "300" gives 100 and "-5" gives 0, where a bare cast of 300
// would give 44. The fallback serves absent or unreadable numbers, not those out of range.
std::uint8_t bounded_percent(std::optional<std::string_view> value,
                             std::uint8_t fallback) noexcept {
    if (!value) return fallback;
    const auto number = profile::parse_signed(*value);
    if (!number) return fallback;
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*number, 0, 100));
}

// Any fault refuses the whole text, with no partial result and no replacement characters. An empty
// value is valid and gives an empty string.
std::optional<std::string> decode_utf16_hex(std::string_view value) {
    if (value.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t at = 0; at < value.size(); at += 4) {
        const auto unit = hex_unit(value.substr(at, 4));
        if (!unit) return std::nullopt;
        char32_t c = static_cast<char32_t>(*unit);
        // A low surrogate is valid only after a high one. Since a pair is consumed whole below,
        // one met here stands alone.
        if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 8 > value.size()) return std::nullopt;
            const auto low = hex_unit(value.substr(at + 4, 4));
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            // The reverse of name_hex(): for "d83dde00", 0x3D shifted by ten is 0xF400, and adding
            // 0x200 and 0x10000 gives U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(*low) - 0xDC00);
            // Skips the low half; the loop's own step skips the high one.
            at += 4;
        }
        append_scalar(out, c);
    }
    return out;
}

// Accepts lowercase ASCII letters, digits and inner hyphens. The comma and the bar are thus
// excluded, so an accepted id cannot break the list or the line it is stored in.
bool is_track_id(std::string_view text) noexcept {
    if (text.empty() || text.size() > kMaxTrackIdBytes) return false;
    const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    if (!alnum(text.front()) || !alnum(text.back())) return false;
    return std::all_of(text.begin(), text.end(), [&](char c) { return alnum(c) || c == '-'; });
}

// Drops bad pieces one by one and keeps the rest. An empty value yields a single empty piece,
// which is_track_id() refuses, so the list is empty.
std::vector<std::string> decode_track_ids(std::optional<std::string_view> value) {
    std::vector<std::string> ids;
    if (!value) return ids;
    std::string_view rest = *value;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // The limit counts accepted pieces before duplicates are removed, and pieces beyond it are
        // passed over.
        if (is_track_id(piece) && ids.size() < kMaxTrackIds) ids.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // unique() removes only neighbouring duplicates, so the sort must come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Gives byte offsets, with 0 first and the text's size last; empty text gives 0 alone. For "e",
// U+0301 and "x", which take 1, 2 and 1 bytes, the result is 0, 3, 4.
std::vector<std::size_t> local_name_grapheme_boundaries(std::string_view text) {
    std::vector<std::size_t> out{0};
    if (text.empty()) return out;
    auto first = next_scalar(text, 0);
    char32_t p = first.scalar;
    std::size_t at = first.length;
    std::size_t ri_run = is_regional_indicator(p) ? 1 : 0;
    while (at < text.size()) {
        const auto d = next_scalar(text, at);
        const char32_t c = d.scalar;
        if (boundary_between(p, c, ri_run)) {
            out.push_back(at);
            // Reset before `c` is counted, so a regional indicator that opens a cluster starts its
            // run at 1.
            ri_run = 0;
        }
        if (is_regional_indicator(c)) ++ri_run;
        p = c;
        at += d.length;
    }
    out.push_back(text.size());
    return out;
}

// Works in two passes: the first trims and collapses white space and drops control characters, the
// second cuts the result to whole clusters within both the cluster and the UTF-16 limits. A name
// left empty by either pass becomes the default name.
std::string normalize_local_player_name(std::string_view text) {
    std::string collapsed;
    bool pending_space = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto d = next_scalar(text, at);
        at += d.length;
        // Tested before the control test, so a scalar that is both white space and a control
        // separates words and does not vanish.
        if (drav_core::utf8::is_white_scalar(d.scalar)) {
            // The space is only noted here and written before the next visible scalar. Leading and
            // trailing white space therefore disappears, and a run between words becomes one
            // space.
            if (!collapsed.empty()) pending_space = true;
            continue;
        }
        if (drav_core::utf8::is_control_scalar(d.scalar)) continue;
        if (pending_space) collapsed += ' ';
        pending_space = false;
        append_scalar(collapsed, d.scalar);
    }
    if (collapsed.empty()) return std::string(kDefaultLocalName);

    const auto bounds = local_name_grapheme_boundaries(collapsed);
    std::size_t kept = 0;
    std::size_t units = 0;
    std::size_t scanned = 0;
    // Starts at 1 because the first boundary is always 0; each later one ends a cluster.
    for (std::size_t k = 1; k < bounds.size() && k <= kMaxNameClusters; ++k) {
        // The scan position and the unit count carry over from cluster to cluster, so a scalar is
        // measured once and `units` is the total up to this boundary.
        while (scanned < bounds[k]) {
            const auto d = next_scalar(collapsed, scanned);
            units += utf16_units(d.scalar);
            scanned += d.length;
        }
        // Stops with the previous boundary kept, so a cluster is taken whole or not at all. At 95
        // units, a cluster of two more would make 97, over the limit of 96, and the name ends at
        // 95.
        if (units > kMaxNameUtf16Units) break;
        kept = bounds[k];
    }
    // Reached when the first cluster alone exceeds the limit, such as a letter with a hundred
    // combining marks.
    if (kept == 0) return std::string(kDefaultLocalName);
    collapsed.resize(kept);
    // A cut right after an inner space would leave it trailing, and the next normalization
    // (the next start) would drop it: the name must read back as it was saved.
    if (collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

// Writes the fields in a fixed order behind the version. The view and motion values are limited
// here, while the volumes go out as stored and are limited when read back.
std::string PlayerSettings::encode() const {
    std::string out;
    out.reserve(kEncodeReserve);
    // Every field appends straight onto the reserved line.
    const auto put = [&out](std::string_view key, const auto& value) {
        out += '|';
        out += key;
        out += '=';
        // Numbers are formatted into a small local buffer; words, strings and views go through a
        // string_view.
        if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(value)>>) {
            const fmt::format_int digits(value);
            out.append(digits.data(), digits.size());
        } else {
            out += std::string_view(value);
        }
    };
    out += "v11";
    put("cf", unsigned{std::clamp<std::uint8_t>(cockpit_vertical_fov, 60, 100)});
    put("cm", unsigned{std::min<std::uint8_t>(impact_motion, 100)});
    put("ln", name_hex(local_name));
    put("m", unsigned{music_volume});
    put("f", unsigned{effects_volume});
    put("di", unsigned{doppler_volume});
    put("pm", line_word(music_play_mode));
    put("gp", line_word(gameplay_music_policy));
    put("np", now_playing_notices ? "1" : "0");
    put("fav", joined(favourite_tracks));
    put("off", joined(disabled_tracks));
    put("rr", line_word(recording_resolution));
    put("rf", recording_60_fps ? "60" : "30");
    put("rq", recording_high_quality ? "high" : "standard");
    put("ra", recording_game_audio ? "1" : "0");
    put("ri", recording_indicator ? "1" : "0");
    put("rm", recording_max_minutes);
    put("d", hundredths(bindings.dead_zone()));
    put("s", hundredths(bindings.sensitivity()));
    // The controller is tested for presence before it is dereferenced. One that cannot be stored
    // is written as an empty field, so the key is still on the line.
    const bool storable =
        selected_controller && profile::is_storable_controller_guid(*selected_controller);
    put("c", storable ? std::string_view(*selected_controller) : std::string_view());
    put("k", profile::encode_keyboard_bindings(bindings));
    put("p", profile::encode_controller_bindings(bindings));
    return out;
}

// Nothing is returned only for an absent line or an unreadable version. Past that point there is a
// result, and one damaged field costs no more than its own value.
std::optional<PlayerSettings> PlayerSettings::decode(std::optional<std::string_view> line) {
    if (!line) return std::nullopt;
    const auto version = profile::line_version(*line);
    if (!version) return std::nullopt;
    const std::string_view text = *line;

    // Starts from the type's defaults, which remain for fields that have no explicit fallback
    // below, such as the field of view, the name and the recording length.
    PlayerSettings s;
    const auto input = profile::decode_player_input_profile(text);
    s.bindings = input.bindings;
    if (const auto guid = input.selected_controller_guid()) s.selected_controller.emplace(*guid);

    if (const auto cf = field(text, "cf")) {
        if (const auto n = profile::parse_signed(*cf))
            s.cockpit_vertical_fov =
                static_cast<std::uint8_t>(std::clamp<std::int64_t>(*n, 60, 100));
    }
    s.impact_motion = bounded_percent(field(text, "cm"), 50);
    const auto ln = field(text, "ln");
    // The length is checked before decoding, so an overlong value is not decoded at all. A decoded
    // name is normalized again, which holds an edited line to the same limits as a typed name.
    if (ln && ln->size() % 4 == 0 && ln->size() <= kMaxNameHexDigits) {
        if (const auto name = decode_utf16_hex(*ln))
            s.local_name = normalize_local_player_name(*name);
    }
    s.music_volume = bounded_percent(field(text, "m"), 75);
    s.effects_volume = bounded_percent(field(text, "f"), 100);
    s.doppler_volume = bounded_percent(field(text, "di"), 75);
    s.music_play_mode = word_value(field(text, "pm"),
                                   std::array{MusicPlayMode::Shuffle, MusicPlayMode::Favourites,
                                              MusicPlayMode::Album, MusicPlayMode::Off},
                                   MusicPlayMode::Adaptive);
    // Version 1 lines carry the policy as a flag under "g": "1" means continuous, and anything
    // else, absence included, means menus. Comparing two optionals handles the absent field
    // without a dereference.
    if (*version == 1) {
        s.gameplay_music_policy = field(text, "g") == std::optional<std::string_view>("1")
                                      ? GameplayMusicPolicy::Continuous
                                      : GameplayMusicPolicy::Menus;
    } else {
        s.gameplay_music_policy =
            word_value(field(text, "gp"),
                       std::array{GameplayMusicPolicy::Continuous, GameplayMusicPolicy::Menus},
                       GameplayMusicPolicy::Adaptive);
    }
    s.now_playing_notices = flag_on(field(text, "np"));
    s.favourite_tracks = decode_track_ids(field(text, "fav"));
    s.disabled_tracks = decode_track_ids(field(text, "off"));
    s.recording_resolution = word_value(
        field(text, "rr"), std::array{RecordingResolution::P720, RecordingResolution::Native},
        RecordingResolution::P1080);
    const auto rf = field(text, "rf");
    // Tests for the lower setting, so an absent or unknown word gives 60 frames per second. The
    // quality below follows the same pattern.
    s.recording_60_fps = !(rf && *rf == "30");
    const auto rq = field(text, "rq");
    s.recording_high_quality = !(rq && *rq == "standard");
    s.recording_game_audio = flag_on(field(text, "ra"));
    s.recording_indicator = flag_on(field(text, "ri"));
    if (const auto rm = field(text, "rm")) {
        const auto n = profile::parse_unsigned(*rm);
        // Only these four lengths are taken; another number, such as 45, leaves the default. The
        // test also ensures that the value fits the narrower type.
        if (n && (*n == 15 || *n == 30 || *n == 60 || *n == 120))
            s.recording_max_minutes = static_cast<std::uint16_t>(*n);
    }
    return s;
}

}  // namespace drav_game_product::player_settings
