#pragma once

#include <expected>
#include <string>

#include "arena_data/portable_map_error.h"
#include "arena_data/tables.h"
#include "drav_json/json.h"

namespace arena_data::oxmap {

// The canonical form of a parsed manifest in a new buffer whose first reservation is 4 KiB.
std::expected<std::string, PortableMapError> canonical_manifest(drav_json::Value value);

namespace detail {

// Module packs by id bytes, then version bytes; a shorter text before its extensions.
bool pack_less(const ArenaModulePack& left, const ArenaModulePack& right);

}  // namespace detail
}  // namespace arena_data::oxmap
