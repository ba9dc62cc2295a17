#pragma once
// The gate every loader of a ship's model files passes a render-resource path through.
//
// Admission judges paths only as far as the artifact identity needs (it accepts
// "attachments//x.glb" or "attachments/a\b.glb"); this rule is the one that decides whether a path
// may be opened beneath the ship's folder.

#include <cstddef>
#include <string_view>

namespace drav_ship_data {

// Longest path that still fits "models/ship/vu-r2-zozerarari/" + path in an asset locator.
inline constexpr std::size_t max_loadable_path_bytes = 211;

// True for 1 to 211 bytes of valid UTF-8 made of "/"-separated segments, none empty, "." or "..",
// with no backslash, colon, NUL or other control character.
bool loadable_render_resource_path(std::string_view path) noexcept;

}  // namespace drav_ship_data
