#include "drav_player_input/profile.h"

#include "drav_core/bounded_vec.h"

namespace drav_player_input::profile {

std::expected<PlayerInputProfile, drav_host_api::HostPreferenceError> load_player_input_profile(
    drav_host_api::PreferenceStore& preferences) noexcept {
    const auto key = drav_host_api::PreferenceKey::try_new(kProfileKey);
    if (!key) return PlayerInputProfile::defaults(ProfileSource::Invalid);
    auto line = drav_core::BoundedVec<std::uint8_t>::with_capacity(kProfileLineBytes);
    const auto read = preferences.read_preference(*key, line);
    if (!read) return std::unexpected(read.error());
    switch (*read) {
        case drav_host_api::PreferenceRead::Unavailable:
            return PlayerInputProfile::defaults(ProfileSource::Unavailable);
        case drav_host_api::PreferenceRead::Missing:
            return PlayerInputProfile::defaults(ProfileSource::Missing);
        case drav_host_api::PreferenceRead::Found:
            break;
    }
    // The line's decoding comes with the bindings; until then a stored line gives the defaults.
    return PlayerInputProfile::defaults(ProfileSource::Invalid);
}

}  // namespace drav_player_input::profile
