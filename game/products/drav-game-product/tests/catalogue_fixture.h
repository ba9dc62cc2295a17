#pragma once
// Catalogue documents for tests: a valid base built from a few fields, edited per case.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace drav_game_product_test {

struct EntryText {
    std::string order, filename, arena_id, gameplay, artifact, schema, compiler, generator, ruleset,
        source;
};

// A digest text whose every digit is `digit`, or the given 64 digits.
std::string digest_of(char digit);

// Entry i: "arena-<i>" in "Maps/arena-<i>.runtime-arena.json" with digests made of i.
EntryText entry_text(std::size_t i);

struct CatalogueText {
    std::string schema = "1";
    std::string order = "\"explicit-arena-id-list-v1\"";
    std::string source_mode = "\"published\"";
    std::string default_id = "\"arena-0\"";  // empty: the key is left out
    std::string authority;                   // empty: the key is left out; set in the ctor
    std::vector<EntryText> maps;

    explicit CatalogueText(std::size_t count);
    std::string json() const;
};

std::string entry_json(const EntryText& entry);

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace drav_game_product_test
