#include "support.h"

#include <gtest/gtest.h>

#include <map>

#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

namespace arena_test {

std::string content_path(std::string_view relative) {
    return std::string(DRAV_BINARY_DIR) + "/content/" + std::string(relative);
}

std::string read_bytes(const std::string& path) {
    SCOPED_TRACE("build the arena_content target");
    return drav_test::read_file(path);
}

std::string generated_arena_path(std::string_view id) {
    return content_path("arenas/" + std::string(id) + ".runtime-arena.json");
}

const std::string& generated_arena(std::string_view id) {
    static std::map<std::string, std::string, std::less<>> cache;
    auto found = cache.find(id);
    if (found == cache.end())
        found = cache.emplace(std::string(id), read_bytes(generated_arena_path(id))).first;
    return found->second;
}

const arena_data::PreparedArena& prepared_arena(std::string_view id) {
    static std::map<std::string, arena_data::PreparedArena, std::less<>> cache;
    auto found = cache.find(id);
    if (found == cache.end()) {
        auto arena = arena_data::arena::prepare(generated_arena(id));
        if (!arena) ADD_FAILURE() << id << ": " << arena.error();
        found =
            cache.emplace(std::string(id), arena ? std::move(*arena) : arena_data::PreparedArena{})
                .first;
    }
    return found->second;
}

std::vector<std::string> unframe(std::string_view framed) {
    std::vector<std::string> out;
    while (!framed.empty()) {
        const std::size_t line = framed.find('\n');
        if (line == std::string_view::npos) {
            ADD_FAILURE() << "unterminated frame header";
            break;
        }
        const std::size_t count = std::stoull(std::string(framed.substr(0, line)));
        out.emplace_back(framed.substr(line + 1, count));
        framed.remove_prefix(line + 1 + count);
    }
    return out;
}

std::string minimal_arena_json() {
    return R"({"arenaId":"minimal","collisionBoxes":[],"compatibility":{},)"
           R"("compilerVersion":"arena-compiler-v2","edgeRouteCellIndices":[],"edges":[],)"
           R"("grid":{"height":1,"tileSize":4,"width":1},"hangars":[],"modules":[],)"
           R"("navigation":{"blockedWords":[0],"height":1,"platformWords":[0],"walkableWords":[0],)"
           R"("width":1,"wordsPerRow":1},"schemaVersion":1,"socketEdgeIndices":[],"sockets":[],)"
           R"("sourceGameplaySha256":"0000000000000000000000000000000000000000000000000000000000000000",)"
           R"("spatial":{"chunkCollisionBoxIndices":[],"chunkModuleIndices":[],)"
           R"("chunkOwnedCollisionBoxIndices":[],"chunkSizeCells":4,"chunks":[{"cellMaxXExclusive":1,)"
           R"("cellMaxZExclusive":1,"cellMinX":0,"cellMinZ":0,"collisionBoxIndexCount":0,)"
           R"("firstCollisionBoxIndex":0,"firstModuleIndex":0,"firstOwnedCollisionBoxIndex":0,)"
           R"("index":0,"moduleIndexCount":0,"ownedCollisionBoxIndexCount":0}],"chunksHigh":1,)"
           R"("chunksWide":1,"staticCollisionResidency":"all-chunks"},"zones":[]})";
}

std::vector<std::string> mutate(std::string_view base, const std::vector<std::string>& cases,
                                std::string_view format) {
    std::string request = "{";
    if (base == "minimal")
        request += "\"base_value\":" + minimal_arena_json();
    else if (base.starts_with("{"))
        request += "\"base_value\":" + std::string(base);
    else
        request += "\"base\":\"" + generated_arena_path(base) + "\"";
    request += ",\"format\":\"" + std::string(format) + "\",\"cases\":[";
    for (std::size_t i = 0; i < cases.size(); ++i)
        request += (i ? "," : "") + cases[i];
    request += "]}";
    const auto result = drav_test::run_python("arena_mutate.py", {}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    auto documents = unframe(result.out);
    EXPECT_EQ(documents.size(), cases.size());
    documents.resize(cases.size());
    return documents;
}

void expect_admission(std::string_view base, std::span<const Mutation> table) {
    std::vector<std::string> cases;
    for (const Mutation& m : table)
        cases.emplace_back(m.edits);
    const auto documents = mutate(base, cases);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Mutation& m = table[i];
        SCOPED_TRACE(std::string(m.name));
        const auto admitted = arena_data::arena::prepare(documents[i]);
        if (!m.kind) {
            EXPECT_TRUE(admitted.has_value()) << admitted.error();
            continue;
        }
        ASSERT_FALSE(admitted.has_value()) << "admitted";
        EXPECT_EQ(admitted.error(), (arena_data::ArenaError{*m.kind, m.message}));
    }
}

}  // namespace arena_test
