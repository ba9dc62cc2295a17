/*
 * Sizes the string at two characters per byte, then fills it in place.
 */
#include "drav_core/hex.h"

namespace drav_core::hex {

std::string lower(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    lower_into(bytes, out.data());
    return out;
}

}  // namespace drav_core::hex
