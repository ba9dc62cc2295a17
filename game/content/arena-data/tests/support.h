#pragma once
// Shared pieces of the arena-data tests: the generated content, the Python oracles and the
// mutation tables.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/arena.h"

namespace arena_test {

// build/<preset>/content/<relative>, written by the arena_content target.
std::string content_path(std::string_view relative);
// The generated runtime arena of `id` ("rift-crucible", "iron-meridian"), read once.
const std::string& generated_arena(std::string_view id);
std::string generated_arena_path(std::string_view id);
// An admitted generated arena, prepared once per test binary.
const arena_data::PreparedArena& prepared_arena(std::string_view id);
std::string read_bytes(const std::string& path);

// Splits "<count>\n<bytes>" frames.
std::vector<std::string> unframe(std::string_view framed);

// A small valid arena without tables: a 1 x 1 grid of tile 4 and one empty chunk.
std::string minimal_arena_json();

// One row of a mutation table: edits for tools/oracles/arena_mutate.py (a JSON array) and the
// admission's answer: admitted when `kind` is empty.
struct Mutation {
    std::string_view name;
    std::string_view edits;
    std::optional<arena_data::ArenaErrorKind> kind;
    std::string_view message = {};
};

// Documents produced by the mutator for `cases` (JSON arrays of edits) on `base`, which is
// "rift-crucible", "iron-meridian" or "minimal".
std::vector<std::string> mutate(std::string_view base, const std::vector<std::string>& cases,
                                std::string_view format = "canonical");

// Admits every mutation of `base` and checks each answer.
void expect_admission(std::string_view base, std::span<const Mutation> table);

}  // namespace arena_test
