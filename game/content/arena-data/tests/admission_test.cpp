// Admission of whole documents: the top level, the canonical form and digest, the shared readers
// of the second pass, and the nesting bound.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "arena_data/arena.h"
#include "arena_data/canonical_json.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_json/json.h"
#include "drav_test/python.h"
#include "support.h"

namespace admission_test {

namespace {

using arena_data::ArenaError;
using arena_data::ArenaErrorKind;
using arena_test::expect_admission;
using arena_test::Mutation;

// Most tests here edit a known arena document, pass it to arena::prepare and compare the outcome.
// The tables go through expect_admission: a row holds a label, a JSON list of edits and the
// expected error kind with its message, and empty braces in place of a kind mean that the document
// is admitted. The other tests call prepare themselves to look at prepared values, canonical bytes
// and digests, or at errors for text that no edit list can express. These short names keep the
// rows readable.
constexpr auto kInvalidJson = ArenaErrorKind::InvalidJson;
constexpr auto kUnsupported = ArenaErrorKind::UnsupportedSchema;
constexpr auto kFailed = ArenaErrorKind::ValidationFailed;

// The longest arena id that is still admitted; the table adds one more letter to step over the
// limit.
const std::string k159(159, 'a');

TEST(Admission, TopLevelTable) {
    // The raw string is closed around k159 so that the id can be spliced in; the next line puts
    // one more a before the closing quote, which makes 160 bytes.
    const std::string id159 = R"([{"set":["arenaId"],"value":")" + k159 + R"("}])";
    const std::string id160 = R"([{"set":["arenaId"],"value":")" + k159 + R"(a"}])";
    // Edits with raw carry a number's own spelling, for cases where the spelling or size is the
    // point. 9223372036854775808 is one more than a signed 64-bit integer holds. Two grid sides of
    // 4294967296 multiply to 2^64, one more than an unsigned 64-bit integer holds, although each
    // side fits by itself. A width of -1 and a width of 0 give different messages, because -1
    // already fails as a nonnegative integer and 0 only as a positive one.
    const Mutation table[] = {
        {"generated", "[]", {}},
        {"unknown key", R"([{"set":["bogus"],"value":1}])", kFailed,
         "runtime arena contains an unknown top-level field"},
        {"missing zones", R"([{"delete":["zones"]}])", kFailed,
         "runtime arena is missing a required top-level field"},
        {"missing source hash", R"([{"delete":["sourceGameplaySha256"]}])", kFailed,
         "runtime arena is missing a required top-level field"},
        {"empty object", R"([{"set":[],"value":{}}])", kFailed,
         "runtime arena is missing a required top-level field"},
        {"array document", R"([{"set":[],"value":[]}])", kInvalidJson,
         "runtime arena JSON is malformed"},
        {"compatibility array", R"([{"set":["compatibility"],"value":[]}])", kFailed,
         "runtime arena compatibility must be an object"},
        {"seed null", R"([{"set":["presentationSeed"],"value":null}])", kFailed,
         "runtime presentation seed must be an integer"},
        {"seed 1.5", R"([{"set":["presentationSeed"],"raw":"1.5"}])", kFailed,
         "runtime presentation seed must be an integer"},
        {"seed 2^63", R"([{"set":["presentationSeed"],"raw":"9223372036854775808"}])", kFailed,
         "runtime presentation seed must be an integer"},
        {"seed -5", R"([{"set":["presentationSeed"],"value":-5}])", {}},
        {"seed absent", R"([{"delete":["presentationSeed"]}])", {}},
        {"terrain null", R"([{"set":["terrainGeometry"],"value":null}])", kFailed,
         "runtime terrain fields must be omitted instead of null"},
        {"patches null", R"([{"set":["terrainGeometryPatches"],"value":null}])", kFailed,
         "runtime terrain fields must be omitted instead of null"},
        {"schema 1.0", R"([{"set":["schemaVersion"],"raw":"1.0"}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"schema text", R"([{"set":["schemaVersion"],"value":"1"}])", kFailed,
         "runtime arena integer field is missing or invalid"},
        {"schema 2", R"([{"set":["schemaVersion"],"value":2}])", kUnsupported,
         "unsupported runtime arena schema"},
        {"schema -1", R"([{"set":["schemaVersion"],"value":-1}])", kUnsupported,
         "unsupported runtime arena schema"},
        {"compiler v1", R"([{"set":["compilerVersion"],"value":"arena-compiler-v1"}])",
         kUnsupported, "unsupported runtime arena compiler"},
        {"compiler number", R"([{"set":["compilerVersion"],"value":2}])", kFailed,
         "runtime arena string field is missing or invalid"},
        {"arena id 159 bytes", id159, {}},
        {"arena id 160 bytes", id160, kFailed, "runtime arena id is invalid"},
        {"arena id upper case", R"([{"set":["arenaId"],"value":"Iron-meridian"}])", kFailed,
         "runtime arena id is invalid"},
        {"arena id empty", R"([{"set":["arenaId"],"value":""}])", kFailed,
         "runtime arena id is invalid"},
        {"arena id with NUL", R"([{"set":["arenaId"],"value":"iron\u0000"}])", kFailed,
         "runtime arena id is invalid"},
        {"arena id mixed", R"([{"set":["arenaId"],"value":"a-b.c/d_e9"}])", {}},
        {"arena id number", R"([{"set":["arenaId"],"value":7}])", kFailed,
         "runtime arena string field is missing or invalid"},
        {"gameplay hash upper case",
         R"([{"set":["sourceGameplaySha256"],"value":"ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789"}])",
         kFailed, "source gameplay hash must be lowercase SHA-256"},
        {"gameplay hash 63 digits",
         R"([{"set":["sourceGameplaySha256"],"value":"abcdef0123456789abcdef0123456789abcdef0123456789abcdef012345678"}])",
         kFailed, "source gameplay hash must be lowercase SHA-256"},
        {"gameplay hash number", R"([{"set":["sourceGameplaySha256"],"value":1}])", kFailed,
         "runtime arena string field is missing or invalid"},
        {"grid array", R"([{"set":["grid"],"value":[]}])", kFailed,
         "runtime arena object field is missing or invalid"},
        {"grid width 0", R"([{"set":["grid","width"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"grid width -1", R"([{"set":["grid","width"],"value":-1}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"grid width 32.0", R"([{"set":["grid","width"],"raw":"32.0"}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"grid height 0", R"([{"set":["grid","height"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"grid overflow",
         R"([{"set":["grid","width"],"raw":"4294967296"},{"set":["grid","height"],"raw":"4294967296"}])",
         kFailed, "runtime arena grid size overflows"},
        {"tile 0", R"([{"set":["grid","tileSize"],"value":0}])", kFailed,
         "runtime arena positive integer field is invalid"},
        {"tile 1000001", R"([{"set":["grid","tileSize"],"value":1000001}])", kFailed,
         "runtime arena tile size is outside the safe range"},
        {"modules object", R"([{"set":["modules"],"value":{}}])", kFailed,
         "runtime arena array field is missing or invalid"},
        {"camera volumes object", R"([{"set":["cameraVolumes"],"value":{}}])", kFailed,
         "runtime arena optional array field is invalid"},
        {"camera volumes null", R"([{"set":["cameraVolumes"],"value":null}])", {}},
        {"underpasses number", R"([{"set":["relayUnderpasses"],"value":5}])", kFailed,
         "runtime arena optional array field is invalid"},
        {"underpasses empty", R"([{"set":["relayUnderpasses"],"value":[]}])", {}},
        {"socket edge index at the edge count",
         R"([{"set":["socketEdgeIndices",0],"length":["edges"]}])", kFailed,
         "socket edge index is outside the edge table"},
        {"socket edge index -1", R"([{"set":["socketEdgeIndices",0],"value":-1}])", kFailed,
         "socket edge index is outside the edge table"},
        // iron-meridian's grid is 64 x 64 cells.
        {"route cell 4095", R"([{"set":["edgeRouteCellIndices",0],"value":4095}])", {}},
        {"route cell 4096", R"([{"set":["edgeRouteCellIndices",0],"value":4096}])", kFailed,
         "power route cell is outside the arena grid"},
        {"zones 0, 2", R"([{"set":["zones",1,"index"],"value":2}])", kFailed,
         "zone index table is not contiguous"},
        {"zone row a number", R"([{"set":["zones",0],"value":5}])", kFailed,
         "runtime indexed table entry must be an object"},
        {"zone without index", R"([{"delete":["zones",0,"index"]}])", kFailed,
         "runtime arena nonnegative integer field is missing or invalid"},
        {"camera volumes 0, 2", R"([{"set":["cameraVolumes",1,"index"],"value":2}])", kFailed,
         "camera volume index table is not contiguous"},
    };
    // Limits are tested from both sides where the table can do so: on 64 x 64 cells, index 4095 is
    // the last and 4096 is refused. Setting an index to the length of edges gives the first
    // position past the table, whatever the arena's size. Null is accepted for cameraVolumes but
    // refused for the terrain fields, so the two kinds of optional field must not share one rule.
    expect_admission("iron-meridian", table);
}

// Repeats the tile limit on the smallest document, where no other content of a full arena can
// influence the result, and then checks what the absent parts turn into.
TEST(Admission, MinimalArenaAndTileBound) {
    const Mutation table[] = {
        {"minimal", "[]", {}},
        {"tile 1000000", R"([{"set":["grid","tileSize"],"value":1000000}])", {}},
        {"tile 1000001", R"([{"set":["grid","tileSize"],"value":1000001}])", kFailed,
         "runtime arena tile size is outside the safe range"},
    };
    expect_admission("minimal", table);
    // Optional tables left out build empty lists.
    const auto arena = arena_data::arena::prepare(arena_test::minimal_arena_json());
    // An assertion, not an expectation, because the lines below read through arena and must not
    // run without a value.
    ASSERT_TRUE(arena.has_value()) << arena.error();
    EXPECT_TRUE(arena->data.camera_volumes.empty());
    EXPECT_TRUE(arena->data.relay_underpasses.empty());
    EXPECT_TRUE(arena->data.infrastructure_products.empty());
    EXPECT_TRUE(arena->data.terrain_products.empty());
    EXPECT_TRUE(arena->data.metadata.module_packs.empty());
    // Absent version and seed fields stay without a value, so a reader can tell them apart from an
    // empty text or a seed of 0.
    EXPECT_FALSE(arena->data.metadata.generator_version.has_value());
    EXPECT_FALSE(arena->data.metadata.ruleset_version.has_value());
    EXPECT_FALSE(arena->data.metadata.presentation_seed.has_value());
    // The summary counts have to agree with the empty terrain list.
    EXPECT_EQ(arena->terrain_product_count, 0u);
    EXPECT_EQ(arena->terrain_vertex_count, 0u);
}

// Covers the fields inside compatibility and the bit words. Nearly everything in compatibility may
// be missing or null, but a value that is present must have the right type. A module pack may
// carry additional keys, whereas the top level refuses unknown ones.
TEST(Admission, PreparedReadersTable) {
    // A word may be written as a signed or an unsigned 64-bit integer, so the accepted range runs
    // from -2^63 to 2^64 - 1. The last rows lie just outside it: 18446744073709551616 is 2^64, and
    // -9223372036854775809 is one below -2^63. A fraction such as 1.5 is refused even though its
    // size would fit.
    const Mutation table[] = {
        {"empty compatibility", R"([{"set":["compatibility"],"value":{}}])", {}},
        {"ruleset null", R"([{"set":["compatibility","rulesetVersion"],"value":null}])", {}},
        {"ruleset number", R"([{"set":["compatibility","rulesetVersion"],"value":7}])", kFailed,
         "runtime optional string field is invalid"},
        {"generator number", R"([{"set":["compatibility","generatorVersion"],"value":[]}])",
         kFailed, "runtime optional string field is invalid"},
        {"module packs object", R"([{"set":["compatibility","modulePacks"],"value":{}}])", kFailed,
         "runtime optional array field is invalid"},
        {"module packs null", R"([{"set":["compatibility","modulePacks"],"value":null}])", {}},
        {"pack without version", R"([{"delete":["compatibility","modulePacks",0,"version"]}])",
         kFailed, "runtime string field is missing or invalid"},
        {"pack a number", R"([{"set":["compatibility","modulePacks",0],"value":5}])", kFailed,
         "runtime module pack must be an object"},
        {"pack with extra keys",
         R"([{"set":["compatibility","modulePacks",0,"origin"],"value":1}])",
         {}},
        {"word 2^64 - 1",
         R"([{"set":["navigation","platformWords",0],"raw":"18446744073709551615"}])",
         {}},
        {"word -1", R"([{"set":["navigation","walkableWords",0],"value":-1}])", {}},
        {"word 1.5", R"([{"set":["navigation","blockedWords",0],"raw":"1.5"}])", kFailed,
         "runtime navigation word is invalid"},
        {"word 2^64", R"([{"set":["zones",0,"cellWords",0],"raw":"18446744073709551616"}])",
         kFailed, "runtime navigation word is invalid"},
        {"word -2^63 - 1", R"([{"set":["zones",0,"cellWords",0],"raw":"-9223372036854775809"}])",
         kFailed, "runtime navigation word is invalid"},
    };
    expect_admission("iron-meridian", table);
}

// The tables show only whether a document is admitted; this test reads the values that come out of
// such edits.
TEST(Admission, PreparedValuesOfOptionalFields) {
    // Each string is an edit list of its own and yields one document, in the same order: the first
    // sets optional fields to null, the second writes extreme words.
    const auto documents = arena_test::mutate(
        "iron-meridian",
        {R"([{"set":["cameraVolumes"],"value":null},{"set":["compatibility","rulesetVersion"],"value":null}])",
         R"([{"set":["navigation","walkableWords",0],"value":-1},{"set":["navigation","platformWords",0],"raw":"18446744073709551615"}])"});
    const auto without = arena_data::arena::prepare(documents[0]);
    ASSERT_TRUE(without.has_value()) << without.error();
    // Null has to behave like a missing table: an empty list and a count of zero.
    EXPECT_EQ(without->camera_volume_count, 0u);
    EXPECT_TRUE(without->data.camera_volumes.empty());
    EXPECT_FALSE(without->data.metadata.ruleset_version.has_value());
    // Setting rulesetVersion to null must leave its neighbour generatorVersion untouched.
    ASSERT_TRUE(without->data.metadata.generator_version.has_value());
    EXPECT_EQ(*without->data.metadata.generator_version, "arena-gen-v2");

    const auto words = arena_data::arena::prepare(documents[1]);
    ASSERT_TRUE(words.has_value()) << words.error();
    // Both spellings end as the same 64 set bits: -1 by its two's complement pattern, and 2^64 - 1
    // directly.
    EXPECT_EQ(words->data.navigation.walkable_words[0], ~std::uint64_t{0});
    EXPECT_EQ(words->data.navigation.platform_words[0], ~std::uint64_t{0});
}

// The generated files are already in canonical form, so admission must return them byte for byte.
// If the writer or the generator changes its formatting, this test shows it.
TEST(Admission, GeneratedArenasKeepTheirBytesAndIdentity) {
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        // Adds the arena's id to any failure message within the loop.
        SCOPED_TRACE(id);
        const std::string& bytes = arena_test::generated_arena(id);
        const auto& arena = arena_test::prepared_arena(id);
        EXPECT_EQ(arena.canonical_json, bytes);
        // The digest covers the document's bytes, so another spelling in the canonical form would
        // also change the artifact's identity.
        EXPECT_EQ(arena.artifact_sha256, drav_core::sha256::digest(bytes));
        EXPECT_EQ(arena.arena_id, id);
        EXPECT_EQ(arena.schema_version, 1u);
        EXPECT_EQ(arena.data.metadata.compiler_version, "arena-compiler-v2");
        // The size is asserted first because the next line reads element 0.
        ASSERT_EQ(arena.data.metadata.module_packs.size(), 1u);
        EXPECT_EQ(arena.data.metadata.module_packs[0],
                  (arena_data::ArenaModulePack{"power-grid-industrial", "1.7.0"}));
    }
}

// Python's json module, re-serialising with blanks and shuffled keys, must not change the
// admitted form: canonical bytes and digest are Python's sorted compact dump and its SHA-256.
TEST(CanonicalJson, GeneratedArenasAgainstPython) {
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        SCOPED_TRACE(id);
        // The script supplies an independent answer, so a mistake in the C++ writer cannot also
        // hide in the expected value.
        const auto result = drav_test::run_python(
            "arena_canonical.py", {"shuffle", arena_test::generated_arena_path(id), "7"});
        ASSERT_EQ(result.status, 0) << result.err;
        // Frame 0 is the rearranged document to admit, frame 1 the canonical text expected for it,
        // and frame 2 the digest as lowercase hex.
        const auto frames = arena_test::unframe(result.out);
        ASSERT_EQ(frames.size(), 3u);
        // If the rearranged text equalled the canonical one, the comparisons below would pass
        // without the writer having reordered anything.
        ASSERT_NE(frames[0], frames[1]);
        const auto arena = arena_data::arena::prepare(frames[0]);
        ASSERT_TRUE(arena.has_value()) << arena.error();
        EXPECT_EQ(arena->canonical_json, frames[1]);
        EXPECT_EQ(drav_core::hex::lower(arena->artifact_sha256), frames[2]);
    }
}

// Parses and rewrites a bare document without the arena checks, so that the corpus can use small
// values which are no arenas. A failed parse is recorded as a test failure and gives an empty
// string; ASSERT_TRUE cannot be used here because it needs a function that returns void.
std::string canonical_of(std::string_view document) {
    // Repeated keys are let through, with the last one winning, which the corpus case with two a
    // keys relies on.
    const auto parsed =
        drav_json::parse(document, drav_json::ReadOptions(drav_json::DuplicateKeys::last_wins));
    EXPECT_TRUE(parsed.has_value());
    std::string out;
    if (parsed) arena_data::canonical_json::write_canonical(parsed->root(), out);
    return out;
}

TEST(CanonicalJson, FixedCorpus) {
    // The views point at string literals, which outlive the test. The NUL in the corpus is written
    // as the six characters of its escape, so it does not cut a view short.
    struct Case {
        std::string_view input;
        std::string_view canonical;
    };
    // Byte order can be followed by the codes: Z is 0x5A, a is 0x61 and z is 0x7A, while the first
    // UTF-8 byte of the accented letter is 0xC3 and so sorts after all of them. The pair grid and
    // gridX shows that the shorter key comes first even when its value is longer. Numbers are
    // copied as text, so 1.50 keeps its final zero and -0 its sign.
    const Case cases[] = {
        // Numbers keep their text.
        {"[1.50, 1E5, -0, 1, 1.0, 1e0]", "[1.50,1E5,-0,1,1.0,1e0]"},
        // The standard escapes only: 0x1F as \u001f, tab as \t, solidus and 0x7F raw,
        // non-ASCII kept as UTF-8.
        {"\"\\u001f\\t/\\/\\u007f\\u00e9\\b\\f\\n\\r\\\"\\\\\\u0000\"",
         "\"\\u001f\\t//\x7f\xc3\xa9\\b\\f\\n\\r\\\"\\\\\\u0000\""},
        // Keys in byte order, a prefix first, upper case before lower case; the last of a
        // repeated key wins.
        {"{ \"b\" : 1, \"a\" : 2, \"aa\" : 3, \"Z\" : 4, \"a\" : 5 }",
         "{\"Z\":4,\"a\":5,\"aa\":3,\"b\":1}"},
        {"{\"grid\":{\"x\":[]},\"gridX\":{}}", "{\"grid\":{\"x\":[]},\"gridX\":{}}"},
        {" [ true , false , null , { } , [ ] ] ", "[true,false,null,{},[]]"},
        {"{\"\xc3\xa9\":1,\"z\":2}", "{\"z\":2,\"\xc3\xa9\":1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(canonical_of(c.input), c.canonical) << c.input;
}

// 1, 1.0 and 1e0 are three different artifacts.
TEST(CanonicalJson, NumberFormsAreDistinctArtifacts) {
    // Equal digests collapse into one entry, so a final size of 3 proves that the three differ
    // from each other.
    std::set<std::array<std::uint8_t, 32>> digests;
    for (const char* form : {"1", "1.0", "1e0"}) {
        std::string document = arena_test::minimal_arena_json();
        // 18 is the length of the searched text: 15 for the quoted key, 1 for the colon and 2 for
        // the braces. The minimal document must contain exactly this spelling; otherwise find
        // returns npos and replace throws.
        document.replace(document.find("\"compatibility\":{}"), 18,
                         std::string("\"compatibility\":{\"note\":") + form + "}");
        const auto arena = arena_data::arena::prepare(document);
        ASSERT_TRUE(arena.has_value()) << arena.error();
        // The extra key has to survive in the canonical form with its number spelled as given,
        // since that is where the digests get their difference.
        EXPECT_NE(arena->canonical_json.find(std::string("\"note\":") + form + "}"),
                  std::string::npos);
        digests.insert(arena->artifact_sha256);
    }
    EXPECT_EQ(digests.size(), 3u);
}

// Documents from other players must not reach the stack's end: nesting deeper than 64 is
// malformed JSON.
TEST(Admission, NestingBound) {
    // Both halves of the test expect this same error, so excessive depth is reported no
    // differently from other malformed text.
    const ArenaError malformed{kInvalidJson, "runtime arena JSON is malformed"};
    // Arrays and objects are both tried, as each of them can add a level of nesting.
    for (const std::string_view opener : {std::string_view("["), std::string_view("{\"a\":")}) {
        std::string deep;
        deep.reserve(opener.size() * 1000000);
        // The million openers are never closed, so the text would be malformed in any case. What
        // matters is that prepare returns this error instead of exhausting the stack on the way
        // down.
        for (int i = 0; i < 1000000; ++i)
            deep += opener;
        const auto admitted = arena_data::arena::prepare(deep);
        ASSERT_FALSE(admitted.has_value());
        EXPECT_EQ(admitted.error(), malformed);
    }
    // Nested arrays in a module (root 1, modules 2, module 3): 61 arrays reach depth 64.
    const auto nested = [](int arrays) {
        // The opening brackets are followed by as many closing ones, so the value is well formed
        // and depth alone decides: nested(2) gives [[]].
        std::string value(static_cast<std::size_t>(arrays), '[');
        value += std::string(static_cast<std::size_t>(arrays), ']');
        return R"([{"set":["modules",0,"notes"],"raw":")" + value + R"("}])";
    };
    // 3 + 61 = 64 levels are still admitted, and 3 + 62 = 65 are one too many.
    const auto documents = arena_test::mutate("iron-meridian", {nested(61), nested(62)});
    const auto at_64 = arena_data::arena::prepare(documents[0]);
    // Admission here also shows that the additional notes key in a module is no obstacle, so the
    // refusal below can only come from the extra level.
    EXPECT_TRUE(at_64.has_value()) << at_64.error();
    const auto at_65 = arena_data::arena::prepare(documents[1]);
    ASSERT_FALSE(at_65.has_value());
    EXPECT_EQ(at_65.error(), malformed);
}

// Whitespace after the document is allowed, but anything else after it makes the whole text
// malformed.
TEST(Admission, TrailingBytesAndDebugForm) {
    std::string document = arena_test::minimal_arena_json();
    EXPECT_TRUE(arena_data::arena::prepare(document + " \n\t").has_value());
    const auto trailing = arena_data::arena::prepare(document + " x");
    ASSERT_FALSE(trailing.has_value());
    // Compares the complete debug text, so a change to its layout, the kind's name or the
    // message's quoting fails here.
    EXPECT_EQ(to_debug_string(trailing.error()),
              "ArenaError { kind: InvalidJson, message: \"runtime arena JSON is malformed\" }");
    // Empty input is an error as well, not an arena without content.
    EXPECT_FALSE(arena_data::arena::prepare("").has_value());
}

}  // namespace

}  // namespace admission_test
