#pragma once
// Hexadecimal renderings of byte strings (digests, keys) for the modules that print them.

#include <cstdint>
#include <span>
#include <string>

namespace drav_core::hex {

// Two lower-case digits per byte, e.g. {0x0A, 0xFF} -> "0aff".
std::string lower(std::span<const std::uint8_t> bytes);

}  // namespace drav_core::hex
