#pragma once
// The arena form of canonical JSON: compact, object keys in byte order, numbers copied from their
// source text, strings escaped the standard way.

#include <string>

#include "drav_json/json.h"

namespace arena_data::canonical_json {

// Appends the canonical form of `value` to `out`. `value` comes from a parsed Document, whose
// depth the reader bounds, so writing cannot fail; `out` grows only past its capacity.
void write_canonical(drav_json::Value value, std::string& out);

}  // namespace arena_data::canonical_json
