/*
 * Reads and writes the player's input profile as one text line. The line is a version tag followed
 * by `|`-separated `key=value` fields: `k` for keys, `p` for the pad, `d` and `s` for dead zone
 * and sensitivity, `c` for the chosen controller. Loading fetches the line from the preference
 * store, checks it and decodes it over the default bindings, then migrates older versions. A bad
 * entry is dropped alone, while a bad version, length or encoding gives the defaults. The encoders
 * write the `k` and `p` values in the form the entry parsers read.
 */
#include "drav_player_input/profile.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <limits>

namespace drav_player_input::profile {

namespace {

using drav_host_api::GamepadAxis;
using drav_host_api::GamepadButton;

// Splits `text` at `separator`, calling `each` with every piece (an empty text is one piece).
template <class Each>
void split(std::string_view text, char separator, Each&& each) {
    // Empty pieces are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". The entry
    // parsers rely on this when they count parts.
    for (;;) {
        const std::size_t at = text.find(separator);
        each(text.substr(0, at));
        if (at == std::string_view::npos) return;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::uint64_t> parse_digits(std::string_view digits) noexcept {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. The largest value ends in 5, so with
        // 1844674407370955161 read so far a next digit of 5 passes and a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint8_t> parse_u8(std::string_view text, std::uint8_t maximum) noexcept {
    const auto value = parse_unsigned(text);
    // The comparison is made on the full 64-bit value, so 256 is refused rather than cut down to 0
    // by the cast.
    if (!value || *value > maximum) return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

std::optional<DravAction> parse_index(std::string_view text) noexcept {
    const auto value = parse_unsigned(text);
    // The bound comes before `action_at`, so an index this build does not know drops its entry.
    if (!value || *value >= kActionCount) return std::nullopt;
    return action::action_at(static_cast<std::size_t>(*value));
}

// A signed 32-bit key code; only a valid host key gives a key.
std::optional<HostKey> parse_key(std::string_view text) noexcept {
    // The encoder's -1 for an empty slot ends here as no key, and so does unreadable text. The
    // range test keeps the value inside 32 bits before `try_new` judges it.
    const auto value = parse_signed(text);
    if (!value || *value < 0 || *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return HostKey::try_new(*value);
}

// A change refused by the validation is skipped alone.
void try_keyboard(InputBindingProfile& profile, DravAction action,
                  const KeyboardBinding& binding) noexcept {
    // On refusal the profile keeps its former binding, so a later change still starts from a valid
    // profile.
    if (auto next = profile.with_keyboard(action, binding)) profile = *next;
}

void try_controller(InputBindingProfile& profile, DravAction action,
                    const ControllerBinding& binding) noexcept {
    if (auto next = profile.with_controller(action, binding)) profile = *next;
}

// Reads one "action,primary,secondary" entry: "0,67,-1" gives action 0 the key 67 and no second
// key. An entry replaces both slots of its action.
void apply_keyboard_entry(InputBindingProfile& profile, std::string_view entry) noexcept {
    std::array<std::string_view, 3> parts{};
    std::size_t count = 0;
    split(entry, ',', [&](std::string_view part) {
        // Counting goes on after the array is full, so a fourth part is noticed below without
        // being stored out of bounds.
        if (count < parts.size()) parts[count] = part;
        ++count;
    });
    if (count != 3) return;
    const auto action = parse_index(parts[0]);
    if (!action) return;
    KeyboardBinding binding{parse_key(parts[1]), parse_key(parts[2])};
    // The same key in both slots is kept once, as the primary.
    if (binding.primary && binding.primary == binding.secondary) binding.secondary.reset();
    // Validation would accept an empty binding for a required action that has a controller input.
    // This test is stricter and keeps the keys the profile already had.
    if (binding.empty() && action::is_required(*action)) return;
    try_keyboard(profile, *action, binding);
}

// Reads one pad entry: "3,n" unbinds action 3, "3,b,12" binds button 12, and "3,a,1,-1" binds the
// negative side of axis 1. Parts beyond those a form needs are ignored.
void apply_controller_entry(InputBindingProfile& profile, std::string_view entry) noexcept {
    std::array<std::string_view, 4> parts{};
    std::size_t count = 0;
    split(entry, ',', [&](std::string_view part) {
        if (count < parts.size()) parts[count] = part;
        ++count;
    });
    // `split` yields at least one piece, so `parts[0]` is set even for an empty entry, which then
    // fails as an index.
    const auto action = parse_index(parts[0]);
    if (!action || count < 2 || parts[1].size() != 1) return;
    ControllerBinding binding;
    switch (parts[1][0]) {
        case 'n':
            // A required action keeps its pad input here even if it also has a key, matching the
            // rule for keyboard entries.
            if (action::is_required(*action)) return;
            break;
        case 'b': {
            if (count < 3) return;
            // Button indexes run from 0 to 14; a larger one drops the entry.
            const auto button = parse_u8(parts[2], 14);
            if (!button) return;
            binding = ControllerInput::try_button(*button);
            break;
        }
        case 'a': {
            if (count < 4) return;
            const auto axis = parse_u8(parts[2], 5);
            const auto direction = parse_signed(parts[3]);
            if (!axis || !direction) return;
            binding = ControllerInput::try_axis(*axis, *direction);
            // An axis and direction that `try_axis` refuses must stop here: passed on, the empty
            // binding would unbind the action.
            if (!binding) return;
            break;
        }
        default:
            return;
    }
    try_controller(profile, *action, binding);
}

// --- migrations of older line versions ---

constexpr KeyboardBinding kOnlyC{HostKey::known(67), std::nullopt};

ControllerBinding button(GamepadButton b) noexcept {
    return ControllerInput::button(b);
}

bool is_button(const InputBindingProfile& p, DravAction a, GamepadButton b) noexcept {
    return p.controller(a) == button(b);
}

// Whether a gameplay action other than those given holds the key or the button.
bool gameplay_key_elsewhere(const InputBindingProfile& p, HostKey key,
                            std::initializer_list<DravAction> except) noexcept {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction a = action::action_at(i);
        // Only the gameplay domain matters: a menu action on the same key does not clash with a
        // gameplay one.
        if (action::action_domain(a) != action::kGameplayDomain) continue;
        if (std::find(except.begin(), except.end(), a) != except.end()) continue;
        if (p.keyboard(a).has(key)) return true;
    }
    return false;
}

// The pad counterpart of `gameplay_key_elsewhere`, with the same domain and exception rules.
bool gameplay_button_elsewhere(const InputBindingProfile& p, GamepadButton b,
                               std::initializer_list<DravAction> except) noexcept {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const DravAction a = action::action_at(i);
        if (action::action_domain(a) != action::kGameplayDomain) continue;
        if (std::find(except.begin(), except.end(), a) != except.end()) continue;
        if (is_button(p, a, b)) return true;
    }
    return false;
}

// One step of an upgrade. Both version limits are inclusive, `applies` is asked on the profile as
// it then stands, and `change` edits it in place. Plain function pointers let lambdas without
// captures fill a constexpr table.
struct Migration {
    std::uint8_t first_version;
    std::uint8_t last_version;
    bool (*applies)(const InputBindingProfile&) noexcept;
    void (*change)(InputBindingProfile&) noexcept;
};

bool always(const InputBindingProfile&) noexcept {
    return true;
}

// Rows in order; each condition reads the profile as the rows before it left it.
constexpr std::array<Migration, 9> kMigrations{{
    // The countermeasure moved to C and East.
    {1, 7, always,
     [](InputBindingProfile& p) noexcept { try_keyboard(p, DravAction::DecoyFlare, kOnlyC); }},
    {1, 7, always,
     [](InputBindingProfile& p) noexcept {
         // East is assigned first even if another action holds it. The rows below then settle the
         // clash, so they must stay after this one.
         try_controller(p, DravAction::DecoyFlare, button(GamepadButton::East));
     }},
    {1, 7,
     [](const InputBindingProfile& p) noexcept {
         // Matches C as the sole key. A `CaptureHangar` binding of C plus a second key is a
         // player's own choice and stays.
         return p.keyboard(DravAction::CaptureHangar) == kOnlyC;
     },
     [](InputBindingProfile& p) noexcept { try_keyboard(p, DravAction::CaptureHangar, {}); }},
    {1, 7,
     [](const InputBindingProfile& p) noexcept {
         // `CaptureHangar` is not excepted: if it still has C after the row above, the flare gives
         // the key up again.
         return gameplay_key_elsewhere(p, HostKey::known(67), {DravAction::DecoyFlare});
     },
     [](InputBindingProfile& p) noexcept { try_keyboard(p, DravAction::DecoyFlare, {}); }},
    {1, 7,
     [](const InputBindingProfile& p) noexcept {
         return is_button(p, DravAction::CaptureHangar, GamepadButton::East);
     },
     [](InputBindingProfile& p) noexcept {
         try_controller(p, DravAction::CaptureHangar, std::nullopt);
     }},
    {1, 7,
     [](const InputBindingProfile& p) noexcept {
         // `CaptureHangar` is excepted because the row above has already dealt with its hold on
         // East; any other gameplay action on East wins over the flare.
         return gameplay_button_elsewhere(p, GamepadButton::East,
                                          {DravAction::CaptureHangar, DravAction::DecoyFlare});
     },
     [](InputBindingProfile& p) noexcept {
         try_controller(p, DravAction::DecoyFlare, std::nullopt);
     }},
    // Version 5 swapped target acquisition and relay placement on the pad.
    {5, 5,
     [](const InputBindingProfile& p) noexcept {
         // All three buttons must match, so a layout with even one of them changed is left alone.
         return is_button(p, DravAction::AcquireTarget, GamepadButton::West) &&
                is_button(p, DravAction::PlaceRelay, GamepadButton::LeftBumper) &&
                is_button(p, DravAction::GuidedOrdnance, GamepadButton::RightBumper);
     },
     [](InputBindingProfile& p) noexcept {
         // For a moment both actions sit on the left bumper. That works because `with_controller`
         // does not check for conflicts.
         try_controller(p, DravAction::AcquireTarget, button(GamepadButton::LeftBumper));
         try_controller(p, DravAction::PlaceRelay, button(GamepadButton::West));
     }},
    // The scoreboard moved from Back to the d-pad.
    {1, 4,
     [](const InputBindingProfile& p) noexcept {
         // The move happens only while no other gameplay action uses the d-pad's up button, so it
         // cannot create a clash.
         return is_button(p, DravAction::ViewScoreboard, GamepadButton::Back) &&
                !gameplay_button_elsewhere(p, GamepadButton::DpadUp, {DravAction::ViewScoreboard});
     },
     [](InputBindingProfile& p) noexcept {
         try_controller(p, DravAction::ViewScoreboard, button(GamepadButton::DpadUp));
     }},
    // The weapon toggles took over the d-pad from target cycling.
    {1, 9,
     [](const InputBindingProfile& p) noexcept {
         // An action without an entry in the line still has its default binding here, so the test
         // covers defaults as well as stored values.
         return (is_button(p, DravAction::TogglePrimaryWeapon, GamepadButton::Back) ||
                 is_button(p, DravAction::TogglePrimaryWeapon, GamepadButton::DpadLeft)) &&
                is_button(p, DravAction::CycleWarhead, GamepadButton::North) &&
                is_button(p, DravAction::PreviousTarget, GamepadButton::DpadLeft) &&
                is_button(p, DravAction::NextTarget, GamepadButton::DpadRight);
     },
     [](InputBindingProfile& p) noexcept {
         try_controller(p, DravAction::TogglePrimaryWeapon, button(GamepadButton::DpadLeft));
         try_controller(p, DravAction::CycleWarhead, button(GamepadButton::DpadRight));
         // Target cycling loses its pad buttons, since the two toggles have just taken them.
         try_controller(p, DravAction::PreviousTarget, std::nullopt);
         try_controller(p, DravAction::NextTarget, std::nullopt);
     }},
}};

}  // namespace

// Finds the value for `key`. The result is a view into `line`, so the line must outlive it. When a
// key is repeated the last value wins, and "c=" gives an empty value, which differs from no value.
std::optional<std::string_view> field(std::string_view line, std::string_view key) noexcept {
    std::optional<std::string_view> found;
    bool first = true;
    split(line, '|', [&](std::string_view piece) {
        // The first piece is the version tag and is passed over even if it contains an equals
        // sign.
        if (first) {
            first = false;
            return;
        }
        const std::size_t equals = piece.find('=');
        // Only the first equals sign divides the piece; later ones belong to the value.
        if (equals == std::string_view::npos || piece.substr(0, equals) != key) return;
        found = piece.substr(equals + 1);
    });
    return found;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) noexcept {
    // One plus sign is allowed. A lone "+" leaves no digits, and `parse_digits` refuses that.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_digits(text);
}

std::optional<std::int64_t> parse_signed(std::string_view text) noexcept {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto magnitude = parse_digits(text);
    if (!magnitude) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (*magnitude > kMax + 1) return std::nullopt;
        // The lowest 64-bit number has a magnitude one above the highest, so it cannot be made by
        // negating a signed value and is returned directly.
        return *magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                      : -static_cast<std::int64_t>(*magnitude);
    }
    if (*magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

// Takes "v7" from "v7|k=..." and returns 7. A line with no separator is all tag. Version 0 and
// versions above `kCurrentVersion` give no value, which makes the decoder fall back to defaults.
std::optional<std::uint8_t> line_version(std::string_view line) noexcept {
    const std::string_view tag = line.substr(0, line.find('|'));
    if (tag.empty() || tag.front() != 'v') return std::nullopt;
    const auto version = parse_u8(tag.substr(1), 255);
    if (!version || *version < 1 || *version > kCurrentVersion) return std::nullopt;
    return version;
}

float parse_percent(std::optional<std::string_view> value, std::int64_t minimum,
                    std::int64_t maximum, std::int64_t fallback) noexcept {
    std::int64_t whole = fallback;
    if (value) {
        // A number out of range moves to the nearest limit, while a missing or unreadable one
        // takes the fallback: with limits 5 and 60, "70" becomes 0.60.
        if (const auto number = parse_signed(*value)) whole = std::clamp(*number, minimum, maximum);
    }
    // The results lie within 0 to 200, exact in a float.
    return static_cast<float>(whole) / 100.0f;
}

// Letters, digits and hyphens exclude the characters that divide the line, so a stored id cannot
// be mistaken for another field.
bool is_storable_controller_guid(std::string_view text) noexcept {
    if (text.empty() || text.size() > drav_host_api::ControllerGuid::kMaxBytes) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// Decodes in a fixed order: defaults, key entries, the early key change, pad entries, migrations,
// then shaping. Every line that passes the length and version checks starts from the defaults, so
// actions it does not mention keep them.
PlayerInputProfile decode_player_input_profile(std::optional<std::string_view> line) noexcept {
    if (!line) return PlayerInputProfile::defaults(InputProfileSource::missing());
    if (line->size() > kProfileLineBytes)
        return PlayerInputProfile::defaults(InputProfileSource::invalid());
    const auto version = line_version(*line);
    if (!version) return PlayerInputProfile::defaults(InputProfileSource::invalid());

    InputBindingProfile bindings;
    // Entries are applied from left to right, so a later entry for the same action replaces an
    // earlier one.
    if (const auto k = field(*line, "k"))
        split(*k, ';', [&](std::string_view entry) { apply_keyboard_entry(bindings, entry); });
    // Lines up to version 3 with key 258 as the primary for `AcquireTarget` get key 81 instead,
    // and the secondary slot is emptied.
    if (*version <= 3 &&
        bindings.keyboard(DravAction::AcquireTarget).primary == HostKey::known(258))
        try_keyboard(bindings, DravAction::AcquireTarget, {HostKey::known(81), std::nullopt});
    if (const auto p = field(*line, "p"))
        split(*p, ';', [&](std::string_view entry) { apply_controller_entry(bindings, entry); });
    // Runs after both binding fields are read, because the conditions look at the final stored
    // layout. A version 5 line is offered the rows for 1 to 7, 5 to 5 and 1 to 9, but not those
    // for 1 to 4.
    for (const Migration& row : kMigrations)
        if (*version >= row.first_version && *version <= row.last_version && row.applies(bindings))
            row.change(bindings);

    // Stored as whole percents: a missing `d` gives 0.22 and a missing `s` gives 1.0.
    const float dead_zone = parse_percent(field(*line, "d"), 5, 60, 22);
    const float sensitivity = parse_percent(field(*line, "s"), 50, 200, 100);
    const auto shaped = bindings.with_controller_shaping(dead_zone, sensitivity);
    // A refusal here discards the decoded bindings too, unlike a refused entry, which is dropped
    // alone.
    if (!shaped) return PlayerInputProfile::defaults(InputProfileSource::invalid());

    PlayerInputProfile profile{*shaped, std::nullopt, InputProfileSource::loaded(*version)};
    // An unusable controller id leaves the selection empty and keeps the rest of the profile.
    if (const auto c = field(*line, "c"); c && is_storable_controller_guid(*c))
        profile.selected_controller = drav_host_api::ControllerGuid::try_new(*c);
    return profile;
}

// Only a failed read is returned as an error. A store that is unavailable, a missing line and an
// invalid line all give default bindings, with the source telling which case it was.
std::expected<PlayerInputProfile, drav_host_api::HostPreferenceError> load_player_input_profile(
    drav_host_api::PreferenceStore& preferences) noexcept {
    const auto key = drav_host_api::PreferenceKey::try_new(kProfileKey);
    // The key is a constant of the allowed alphabet.
    if (!key) return PlayerInputProfile::defaults(InputProfileSource::unavailable());
    auto line = drav_core::BoundedVec<std::uint8_t>::with_capacity(kProfileLineBytes);
    const auto read = preferences.read_preference(*key, line);
    if (!read) return std::unexpected(read.error());
    switch (*read) {
        case drav_host_api::PreferenceRead::Unavailable:
            return PlayerInputProfile::defaults(InputProfileSource::unavailable());
        case drav_host_api::PreferenceRead::Missing:
            return PlayerInputProfile::defaults(InputProfileSource::missing());
        case drav_host_api::PreferenceRead::Found:
            break;
    }
    // The view borrows the buffer of `line`, which therefore has to stay alive until decoding is
    // done.
    const std::string_view text(reinterpret_cast<const char*>(line.data()), line.size());
    if (!drav_core::utf8::is_valid(text))
        return PlayerInputProfile::defaults(InputProfileSource::invalid());
    return decode_player_input_profile(text);
}

namespace {

// Decimal digits straight onto the line: these encoders run for every saved line, and a format
// string parsed per number cost more than the numbers themselves.
template <class Int>
void append_int(std::string& out, Int value) {
    // The digits live in the buffer of this local object, so they are copied to `out` before it
    // goes away.
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.size());
}

}  // namespace

// Writes an entry for every action in index order, such as "0,67,-1;1,...", including those still
// at their defaults. A later change of defaults thus does not alter a saved layout.
std::string encode_keyboard_bindings(const InputBindingProfile& bindings) {
    std::string out;
    out.reserve(kActionCount * 12);
    const auto code = [](const std::optional<HostKey>& key) {
        // An empty slot is written as -1, so each entry keeps its three parts;
        // `apply_keyboard_entry` refuses any other count.
        return key ? std::int32_t{key->code()} : std::int32_t{-1};
    };
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const KeyboardBinding& keys = bindings.keyboard(action::action_at(i));
        if (i != 0) out += ';';
        append_int(out, i);
        out += ',';
        append_int(out, code(keys.primary));
        out += ',';
        append_int(out, code(keys.secondary));
    }
    return out;
}

// Writes the three forms that `apply_controller_entry` reads, again one entry per action, so an
// unbound action is stored as such and does not return to its default.
std::string encode_controller_bindings(const InputBindingProfile& bindings) {
    std::string out;
    // An estimate that saves regrowth; a longer result still fits because the string grows.
    out.reserve(kActionCount * 9);
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const ControllerBinding& bound = bindings.controller(action::action_at(i));
        if (i != 0) out += ';';
        append_int(out, i);
        if (!bound) {
            out += ",n";
        } else if (bound->kind() == ControllerInput::Kind::Button) {
            out += ",b,";
            append_int(out, bound->index());
        } else {
            out += ",a,";
            append_int(out, bound->index());
            // What is neither empty nor a button is an axis, and its side is stored as -1 or 1 for
            // `try_axis` to read back.
            out += bound->kind() == ControllerInput::Kind::AxisNegative ? ",-1" : ",1";
        }
    }
    return out;
}

}  // namespace drav_player_input::profile
