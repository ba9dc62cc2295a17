// The arena's canonical form is drav_json's compact writer with the standard escapes and object
// members stably sorted by key bytes.

#include "arena_data/canonical_json.h"

#include <cassert>

#include "drav_json/writer.h"

namespace arena_data::canonical_json {

namespace {

// Byte order, a prefix first: char_traits<char> compares as unsigned char.
bool byte_less(std::string_view left, std::string_view right) {
    return left < right;
}

}  // namespace

void write_canonical(drav_json::Value value, std::string& out) {
    drav_json::Writer writer(out, drav_json::EscapeStyle::standard);
    [[maybe_unused]] const auto written = drav_json::write_value(value, writer, &byte_less);
    assert(written && "parsed documents are within the writer's depth");
}

}  // namespace arena_data::canonical_json
