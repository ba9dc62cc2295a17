#pragma once
// The game ship's manifest compiled into the program, byte for byte the packaged
// ship.runtime.json (library drav_compiled_ship_manifest, generated at build time).

#include <string_view>

namespace drav_ship_data {

std::string_view compiled_ship_manifest() noexcept;

}  // namespace drav_ship_data
