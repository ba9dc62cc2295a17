// Ship admission on arbitrary bytes: it must answer, never crash or hang, and an admitted ship
// must answer its queries.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drav_ship_data/prepared_ship.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto ship = drav_ship_data::prepare(bytes);
    if (!ship) {
        // Every refusal is one of the fixed messages.
        if (ship.error().message.empty()) __builtin_trap();
        return 0;
    }
    for (std::int32_t i = -2; i <= 2; ++i) {
        (void)ship->plasma_muzzle_frame(i, 0.05f);
        (void)ship->rocket_cell_frame(i);
    }
    (void)ship->cannon_pitch_node_frame(-1.0f);
    (void)ship->anchor_frame("cockpit", 0.0f);
    return 0;
}
