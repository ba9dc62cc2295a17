// The settings screens' label functions and the small word tables they share.

#include "drav_game_product/frontend/settings.h"

#include <fmt/format.h>
#include <array>
#include <cmath>

namespace drav_game_product::settings {

// The enumerator's numeric value is the index, so the table has to follow the order of
// SettingsScreen; index 9 gives "camera". A value past the end yields an empty view instead of a
// read beyond the table.
std::string_view screen_word(SettingsScreen screen) noexcept {
    static constexpr std::array<std::string_view, kSettingsScreenCount> kWords{
        "hub",   "profile",  "audio",      "music", "recording",
        "clips", "keyboard", "controller", "",      "camera"};
    const auto index = static_cast<std::size_t>(screen);
    return index < kWords.size() ? kWords[index] : std::string_view{};
}

// Takes the host's report whole or not at all: with no report, a tier above 3 or a quality above
// 4, the default snapshot is returned and none of the fields are copied. The two limits match the
// word tables below, whose last indices are 4 for qualities and 3 for tiers.
GraphicsSettingsSnapshot GraphicsSettingsSnapshot::from_host(
    const std::optional<drav_host_api::GraphicsSettings>& settings) noexcept {
    GraphicsSettingsSnapshot snapshot;
    if (!settings || settings->active_tier > 3 ||
        static_cast<std::uint8_t>(settings->requested_quality) > 4) {
        return snapshot;
    }
    snapshot.fallback_mask = settings->fallback_reasons;
    snapshot.preference = settings->requested_quality;
    snapshot.active_tier = settings->active_tier;
    snapshot.locked = settings->environment_locked;
    return snapshot;
}

// Index 0 doubles as the fallback, so a value outside the table reads "ADAPTIVE".
std::string_view quality_profile_word(drav_host_api::GraphicsQuality quality) noexcept {
    static constexpr std::array<std::string_view, 5> kWords{"ADAPTIVE", "LOW", "BALANCED", "HIGH",
                                                            "ULTRA"};
    const auto index = static_cast<std::size_t>(quality);
    return index < kWords.size() ? kWords[index] : kWords[0];
}

// Tiers have no adaptive entry, so the same word sits one index lower than in
// quality_profile_word: "HIGH" is tier 2 but quality 3. An absent or too large tier reads
// "UNKNOWN".
std::string_view active_tier_word(std::optional<std::uint8_t> tier) noexcept {
    static constexpr std::array<std::string_view, 4> kWords{"LOW", "BALANCED", "HIGH", "ULTRA"};
    if (!tier || *tier >= kWords.size()) return "UNKNOWN";
    return kWords[*tier];
}

// Codes 48 to 57 and 65 to 90 equal the ASCII digits and capital letters, so the code itself is
// the character: 65 gives "A".
std::string key_label(std::uint16_t code) {
    if ((code >= 48 && code <= 57) || (code >= 65 && code <= 90)) {
        return std::string(1, static_cast<char>(code));
    }
    // Subtracting 289 makes the numbering start at 1: 290 gives "F1" and 314 gives "F25".
    if (code >= 290 && code <= 314) return fmt::format("F{}", code - 289);
    switch (code) {
        case 32:
            return "SPACE";
        case 256:
            return "ESC";
        // Two codes share this label, as 340 and 344 share "SHIFT", so the text alone does not
        // tell which of the two is bound.
        case 257:
        case 335:
            return "ENTER";
        case 258:
            return "TAB";
        case 259:
            return "BACKSPACE";
        case 261:
            return "DELETE";
        case 262:
            return "RIGHT";
        case 263:
            return "LEFT";
        case 264:
            return "DOWN";
        case 265:
            return "UP";
        case 266:
            return "PAGE UP";
        case 267:
            return "PAGE DOWN";
        case 268:
            return "HOME";
        case 269:
            return "END";
        case 340:
        case 344:
            return "SHIFT";
        default:
            // An unlisted code still gets a distinct label, such as "KEY 300" being impossible but
            // "KEY 320" possible, since 290 to 314 were taken above.
            return fmt::format("KEY {}", code);
    }
}

// With both slots filled the primary comes first, as in "W / UP"; a lone key is shown without
// saying which slot it is in.
std::string keyboard_binding_label(const KeyboardBinding& binding) {
    if (binding.primary && binding.secondary) {
        return key_label(binding.primary->code()) + " / " + key_label(binding.secondary->code());
    }
    if (binding.primary) return key_label(binding.primary->code());
    if (binding.secondary) return key_label(binding.secondary->code());
    return "UNBOUND";
}

// The input's index goes straight into the tables, so it must be below kGamepadButtonCount for a
// button and below kGamepadAxisCount for an axis. An axis label carries its direction: index 1,
// negative, reads "LEFTY -".
std::string controller_binding_label(const ControllerBinding& binding) {
    static constexpr std::array<std::string_view, drav_host_api::kGamepadButtonCount> kButtons{
        "SOUTH",       "EAST",   "WEST",      "NORTH",    "LEFTBUMPER",
        "RIGHTBUMPER", "BACK",   "START",     "GUIDE",    "LEFTSTICK",
        "RIGHTSTICK",  "DPADUP", "DPADRIGHT", "DPADDOWN", "DPADLEFT"};
    static constexpr std::array<std::string_view, drav_host_api::kGamepadAxisCount> kAxes{
        "LEFTX", "LEFTY", "RIGHTX", "RIGHTY", "LEFTTRIGGER", "RIGHTTRIGGER"};
    if (!binding) return "UNBOUND";
    using Kind = ControllerInput::Kind;
    switch (binding->kind()) {
        case Kind::Button:
            return std::string(kButtons[binding->index()]);
        case Kind::AxisNegative:
            return fmt::format("{} -", kAxes[binding->index()]);
        case Kind::AxisPositive:
            return fmt::format("{} +", kAxes[binding->index()]);
    }
    return "UNBOUND";
}

// Minutes are not carried into hours: 75.9 is floored to 75 and reads "1:15", and 3600 reads
// "60:00".
std::string format_time(float seconds) {
    // NaN fails the comparison and counts as 0, as a negative value does.
    double whole = seconds >= 0.0f ? std::floor(static_cast<double>(seconds)) : 0.0;
    // 2^64: the first whole number that does not fit 64 bits (infinity fails too).
    if (!(whole < 18446744073709551616.0)) whole = 0.0;
    const auto total = static_cast<std::uint64_t>(whole);
    return fmt::format("{}:{:02}", total / 60, total % 60);
}

// Names come out in bit order, lowest first. A mask of 0x205 gives "HDR COLOR", "BLOOM FILTERING"
// and "UNKNOWN 0X200"; a mask of 0 gives an empty list.
std::vector<std::string> graphics_fallback_reason_names(std::uint32_t mask) {
    static constexpr std::array<std::string_view, 9> kNames{
        "HDR COLOR",    "SHADOW DEPTH",     "BLOOM FILTERING", "IMAGE SIZE",         "GPU MEMORY",
        "DISPLAY SIZE", "FEATURE OVERRIDE", "BLOOM SETUP",     "DESCRIPTOR CAPACITY"};
    std::vector<std::string> names;
    for (std::size_t bit = 0; bit < kNames.size(); ++bit) {
        if ((mask >> bit & 1u) != 0) names.emplace_back(kNames[bit]);
    }
    // 0x1FF covers bits 0 to 8, one for each of the nine names. A tenth name needs a wider mask
    // here, or its bit would be listed twice.
    const std::uint32_t rest = mask & ~0x1FFu;
    if (rest != 0) names.push_back(fmt::format("UNKNOWN 0X{:X}", rest));
    return names;
}

// The primary code fills the low 16 bits and the secondary the high 16, with 0 standing for an
// empty slot. Codes 65 and 290 pack to 65 + 290 * 65536 = 19005505.
std::uint32_t pack_keyboard_binding(const KeyboardBinding& binding) noexcept {
    const std::uint32_t primary = binding.primary ? binding.primary->code() : 0u;
    const std::uint32_t secondary = binding.secondary ? binding.secondary->code() : 0u;
    return primary | secondary << 16;
}

// Reverses pack_keyboard_binding half by half; HostKey::try_new decides whether each half becomes
// a key.
KeyboardBinding unpack_keyboard_binding(std::uint32_t packed) noexcept {
    return {drav_player_input::HostKey::try_new(packed & 0xFFFFu),
            drav_player_input::HostKey::try_new(packed >> 16)};
}

std::string SettingsKeyLabels::keyboard_binding_label(std::uint32_t binding) const {
    // The qualified name is needed: inside this method the plain name finds the member, which
    // hides the free function.
    return settings::keyboard_binding_label(unpack_keyboard_binding(binding));
}

}  // namespace drav_game_product::settings
