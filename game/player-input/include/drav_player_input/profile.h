#pragma once
// The player's input profile as the host keeps it in its preferences ("player_profile_v1").
//
// Not complete yet: the profile carries no bindings or settings and the stored line is read but
// not decoded; only the loader's failure, which ends the client's initialization, is final.

#include "drav_host_api/input.h"
#include "drav_host_api/preferences.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace drav_player_input::profile {

inline constexpr std::string_view kProfileKey = "player_profile_v1";
inline constexpr std::size_t kProfileLineBytes = 2047;

enum class ProfileSource : std::uint8_t { Unavailable, Missing, Invalid, Loaded };

struct PlayerInputProfile {
    ProfileSource source = ProfileSource::Missing;
    std::uint8_t version = 0;
    std::optional<drav_host_api::ControllerGuid> selected_controller;

    static PlayerInputProfile defaults(ProfileSource source) noexcept { return {source, 0, {}}; }
};

// The store's own error fails the load; a store that has no value gives the defaults.
std::expected<PlayerInputProfile, drav_host_api::HostPreferenceError> load_player_input_profile(
    drav_host_api::PreferenceStore& preferences) noexcept;

// The player's settings: for now only the defaults the game starts with (the profile line's
// decoder and encoder fill the rest).
struct PlayerSettings {
    std::string local_name = "Operator";
    PlayerInputProfile input = PlayerInputProfile::defaults(ProfileSource::Missing);
};

}  // namespace drav_player_input::profile

namespace drav_player_input {
using profile::PlayerInputProfile;
using profile::PlayerSettings;
}  // namespace drav_player_input
