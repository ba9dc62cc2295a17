// Saved profile lines are untrusted: both readers take any bytes, and a decoded line written
// back (when it fits the store) reads back as the same settings and the same input profile.

#include "drav_game_product/player_settings.h"
#include "drav_player_input/profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    using drav_game_product::PlayerSettings;
    namespace profile = drav_player_input::profile;

    const auto input = profile::decode_player_input_profile(line);
    const auto first = PlayerSettings::decode(line);
    if (!first) return 0;
    if (input.bindings != first->bindings) std::abort();
    const std::string again = first->encode();
    for (const char c : again)
        if (c < 32 || c > 126) std::abort();
    if (again.size() > profile::kProfileLineBytes) return 0;
    const auto second = PlayerSettings::decode(again);
    if (!second || !(*second == *first)) std::abort();
    const auto input_again = profile::decode_player_input_profile(again);
    if (input_again.bindings != first->bindings) std::abort();
    return 0;
}
