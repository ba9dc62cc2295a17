// The profile line is saved data read back at every start: decoding takes any bytes without
// failing, and the input part of a line survives its own lists.

#include "drav_player_input/profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    using namespace drav_player_input;
    const PlayerInputProfile first = profile::decode_player_input_profile(line);
    if (first.source.kind != InputProfileSource::Kind::Loaded) return 0;
    // Written back with the current version and read again, the input part is unchanged.
    std::string again = "v11|d=";
    again += std::to_string(static_cast<int>(first.bindings.dead_zone() * 100.0f + 0.5f));
    again += "|s=";
    again += std::to_string(static_cast<int>(first.bindings.sensitivity() * 100.0f + 0.5f));
    again += "|c=";
    if (const auto guid = first.selected_controller_guid()) again += *guid;
    again += "|k=" + profile::encode_keyboard_bindings(first.bindings);
    again += "|p=" + profile::encode_controller_bindings(first.bindings);
    PlayerInputProfile second = profile::decode_player_input_profile(again);
    second.source = first.source;
    if (!(second == first)) std::abort();
    return 0;
}
