/*
 * Builds catalogue JSON by joining strings, so that a test can alter one value and leave the rest
 * valid. CatalogueText fills its maps through entry_text, the test edits fields, and json() then
 * writes the top-level keys and calls entry_json for each map. Every field holds a ready JSON
 * token, quotes included, and nothing is escaped or checked, so a number, null or broken text can
 * stand in any place.
 */
#include "catalogue_fixture.h"

namespace drav_game_product_test {

std::string digest_of(char digit) {
    return std::string(64, digit);
}

EntryText entry_text(std::size_t i) {
    const std::string id = "arena-" + std::to_string(i);
    const std::string file = id + ".runtime-arena.json";
    // Distinct digests per entry: the position in hexadecimal fills the last digits.
    auto digest = [&](char lead) {
        std::string text(64, lead);
        const std::string hex = [&] {
            static constexpr char digits[] = "0123456789abcdef";
            std::string h;
            // Counting from i + 1 keeps the text from being empty for entry 0. For i = 15, v = 16
            // gives '0', then v = 1 puts '1' before it: "10".
            for (std::size_t v = i + 1; v > 0; v /= 16)
                h.insert(h.begin(), digits[v % 16]);
            return h;
        }();
        text.replace(64 - hex.size(), hex.size(), hex);
        return text;
    };
    // The order must follow EntryText's declaration; all members are strings, so a swap would
    // still compile.
    return {std::to_string(i),
            "\"" + file + "\"",
            "\"" + id + "\"",
            "\"" + digest('a') + "\"",
            "\"" + digest('b') + "\"",
            "1",
            "\"arena-compiler-v2\"",
            "\"gen-1\"",
            "\"rules-1\"",
            "\"Maps/" + file + "\""};
}

CatalogueText::CatalogueText(std::size_t count) {
    authority = "\"" + digest_of('c') + "\"";
    for (std::size_t i = 0; i < count; ++i)
        maps.push_back(entry_text(i));
}

std::string entry_json(const EntryText& e) {
    return "{\"order\":" + e.order + ",\"filename\":" + e.filename + ",\"arenaId\":" + e.arena_id +
           ",\"sourceGameplaySha256\":" + e.gameplay + ",\"artifactSha256\":" + e.artifact +
           ",\"schemaVersion\":" + e.schema + ",\"compilerVersion\":" + e.compiler +
           ",\"generatorVersion\":" + e.generator + ",\"rulesetVersion\":" + e.ruleset +
           ",\"source\":" + e.source + "}";
}

std::string CatalogueText::json() const {
    std::string text =
        "{\"schemaVersion\":" + schema + ",\"order\":" + order + ",\"sourceMode\":" + source_mode;
    // An empty string drops the key here; the other fields are written even when empty.
    if (!default_id.empty()) text += ",\"defaultArenaId\":" + default_id;
    if (!authority.empty()) text += ",\"orderAuthoritySha256\":" + authority;
    text += ",\"maps\":[";
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (i > 0) text += ",";
        text += entry_json(maps[i]);
    }
    return text + "]}";
}

}  // namespace drav_game_product_test
