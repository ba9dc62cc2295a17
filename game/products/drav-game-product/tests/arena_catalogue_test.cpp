/*
 * Exercises the arena catalogue decoder from JSON text in memory through to resolved entries or a
 * kind of refusal. Most documents come from CatalogueText, whose fields hold raw JSON fragments; a
 * test edits a valid catalogue, renders it with json() and passes it to decode. The refusal table
 * pins which error kind a fault yields, while the acceptance table and the size and path tests
 * cover the permitted side of the same limits. The last test instead reads the packaged catalogue
 * from disk and compares its entries with those printed by a Python script.
 */
#include "drav_game_product/arena_catalogue.h"

#include "catalogue_fixture.h"
#include "drav_core/hex.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

namespace arena_catalogue_test {

namespace {

using drav_game_product::GameArenaCatalogue;
using drav_game_product::GameArenaCatalogueError;
using drav_game_product_test::bytes_of;
using drav_game_product_test::CatalogueText;
using drav_game_product_test::entry_json;
using Error = GameArenaCatalogueError;

// Nothing has to exist at this path: the decoder receives the document bytes separately and uses
// the path as text, resolving entry sources against its directory.
constexpr std::string_view kPath = "/games/dravmark/MapCatalogue.json";

auto decode(const std::string& text, std::string_view path = kPath) {
    return GameArenaCatalogue::decode(bytes_of(text), path);
}

// Adds the quotes but escapes nothing, so the text must not contain quotes, backslashes or control
// characters unless broken JSON is wanted.
std::string json_text(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Entry 1 is inspected rather than entry 0, so an index mistake in resolving or copying fields
// would show. Its source "Maps/arena-1.runtime-arena.json" is joined to "/games/dravmark", the
// catalogue's directory without its file name.
TEST(ArenaCatalogue, AValidDocumentResolvesEntriesBesideTheCatalogue) {
    const auto catalogue = decode(CatalogueText(3).json());
    ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
    ASSERT_EQ(catalogue->entries().size(), 3u);
    EXPECT_EQ(catalogue->default_index(), 0u);
    const auto& second = catalogue->entries()[1];
    EXPECT_EQ(second.path, "/games/dravmark/Maps/arena-1.runtime-arena.json");
    EXPECT_EQ(second.filename, "arena-1.runtime-arena.json");
    EXPECT_EQ(second.arena_id, "arena-1");
    EXPECT_EQ(second.compiler_version, "arena-compiler-v2");
    EXPECT_EQ(second.generator_version, "gen-1");
    EXPECT_EQ(second.ruleset_version, "rules-1");
    // The first and last bytes differ (0xaa and 0xa2), so a reversed or shortened digest would
    // fail here.
    EXPECT_EQ(second.source_gameplay_sha256[0], 0xaa);
    EXPECT_EQ(second.source_gameplay_sha256[31], 0xa2);
    EXPECT_EQ(second.artifact_sha256[31], 0xb2);
    EXPECT_EQ(second.clone(), second);
}

// One refusal: the edit is applied to a fresh three-entry catalogue, and decoding the result must
// give exactly the expected kind.
struct Case {
    const char* name;
    std::function<void(CatalogueText&)> edit;
    Error expected;
};

TEST(ArenaCatalogue, RefusalsByKind) {
    // Edits assign raw JSON, so "2" is a number while "\"1\"" is a string. That separates two
    // kinds of refusal: a value of the wrong JSON type or form, such as 1.0 for the schema, is
    // MalformedDocument, whereas a well-formed but unaccepted value, such as schema 2, gets a more
    // specific kind.
    const Case cases[] = {
        {"schema 2", [](auto& c) { c.schema = "2"; }, Error::UnsupportedCatalogue},
        {"schema with fraction", [](auto& c) { c.schema = "1.0"; }, Error::MalformedDocument},
        {"source mode", [](auto& c) { c.source_mode = "\"draft\""; }, Error::UnsupportedCatalogue},
        {"order mode case", [](auto& c) { c.order = "\"Explicit-Arena-Id-List-v1\""; },
         Error::UnsupportedCatalogue},
        {"no maps", [](auto& c) { c.maps.clear(); }, Error::UnsupportedCatalogue},
        {"129 maps", [](auto& c) { c = CatalogueText(129); }, Error::UnsupportedCatalogue},
        {"orders 0 then 2", [](auto& c) { c.maps[1].order = "2"; }, Error::InvalidEntry},
        {"order as text", [](auto& c) { c.maps[1].order = "\"1\""; }, Error::MalformedDocument},
        {"names differing in case",
         [](auto& c) {
             // Filename and source change together because the last source segment must equal the
             // filename exactly; otherwise InvalidEntry would come first. The directory differs
             // too, so only the filename, compared without regard to case, collides with entry 0.
             c.maps[1].filename = json_text("ARENA-0.runtime-arena.json");
             c.maps[1].source = json_text("Other/ARENA-0.runtime-arena.json");
         },
         Error::DuplicateEntry},
        {"suffix in other case",
         [](auto& c) {
             // Both fields carry the altered suffix and still agree with each other, leaving the
             // suffix's case as the only fault.
             c.maps[1].filename = json_text("arena-1.Runtime-Arena.json");
             c.maps[1].source = json_text("Maps/arena-1.Runtime-Arena.json");
         },
         Error::InvalidEntry},
        {"name with a slash",
         [](auto& c) { c.maps[1].filename = json_text("a/b.runtime-arena.json"); },
         Error::InvalidEntry},
        {"empty source segment",
         [](auto& c) { c.maps[1].source = json_text("Maps//arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"dot segment",
         [](auto& c) { c.maps[1].source = json_text("./arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"dot-dot segment",
         [](auto& c) { c.maps[1].source = json_text("../arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"absolute source",
         [](auto& c) { c.maps[1].source = json_text("/Maps/arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"source with a colon",
         [](auto& c) { c.maps[1].source = json_text("C:Maps/arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"last segment in other case",
         [](auto& c) { c.maps[1].source = json_text("Maps/Arena-1.runtime-arena.json"); },
         Error::InvalidEntry},
        {"upper-case arena id", [](auto& c) { c.maps[1].arena_id = json_text("Arena-1"); },
         Error::InvalidEntry},
        {"97-byte arena id", [](auto& c) { c.maps[1].arena_id = json_text(std::string(97, 'a')); },
         Error::InvalidEntry},
        {"blank in generator", [](auto& c) { c.maps[1].generator = json_text("gen 1"); },
         Error::InvalidEntry},
        {"compiler version", [](auto& c) { c.maps[1].compiler = json_text("arena-compiler-v3"); },
         Error::InvalidEntry},
        {"entry schema 2", [](auto& c) { c.maps[1].schema = "2"; }, Error::InvalidEntry},
        {"upper-case digest", [](auto& c) { c.maps[1].artifact = json_text(std::string(64, 'B')); },
         Error::InvalidEntry},
        {"same gameplay digest", [](auto& c) { c.maps[2].gameplay = c.maps[0].gameplay; },
         Error::DuplicateEntry},
        {"same artifact digest", [](auto& c) { c.maps[2].artifact = c.maps[1].artifact; },
         Error::DuplicateEntry},
        {"duplicate before a later invalid entry",
         [](auto& c) {
             // Entry 1 repeats an id and entry 2 is invalid by itself. Expecting DuplicateEntry
             // fixes the order of checks: duplicates are looked for as entries are read, not after
             // all of them have been validated.
             c.maps[1].arena_id = c.maps[0].arena_id;
             c.maps[2].generator = json_text("bad blank");
         },
         Error::DuplicateEntry},
        {"upper-case authority", [](auto& c) { c.authority = json_text(std::string(64, 'C')); },
         Error::InvalidOrder},
        {"explicit list without authority", [](auto& c) { c.authority.clear(); },
         Error::InvalidOrder},
        {"default names the second entry", [](auto& c) { c.default_id = json_text("arena-1"); },
         Error::InvalidOrder},
        {"default breaks the id rule", [](auto& c) { c.default_id = json_text("Arena-0"); },
         Error::InvalidOrder},
        {"lexical with a default",
         [](auto& c) {
             // The authority is removed so that the remaining default id is the only thing this
             // ordering can object to.
             c.order = json_text("lexical-relative-path");
             c.authority.clear();
         },
         Error::InvalidOrder},
        {"lexical out of order",
         [](auto& c) {
             // Default and authority are cleared first, since either could be refused before the
             // order is examined. Swapping source and filename together keeps each pair consistent
             // and gives the sequence arena-0, arena-2, arena-1.
             c.order = json_text("lexical-relative-path");
             c.authority.clear();
             c.default_id.clear();
             std::swap(c.maps[1].source, c.maps[2].source);
             std::swap(c.maps[1].filename, c.maps[2].filename);
         },
         Error::InvalidOrder},
        {"default-first with authority",
         [](auto& c) { c.order = json_text("default-first-then-lexical"); }, Error::InvalidOrder},
        {"unknown key in an entry", [](auto& c) { c.maps[0].source += ",\"extra\":1"; },
         Error::MalformedDocument},
        {"default of the wrong type", [](auto& c) { c.default_id = "7"; },
         Error::MalformedDocument},
    };
    // Each case starts from a new catalogue, so edits cannot add up. An unexpected acceptance ends
    // the test, because there is no error to compare; a wrong kind is recorded and the loop goes
    // on.
    for (const auto& test : cases) {
        CatalogueText catalogue(3);
        test.edit(catalogue);
        const auto result = decode(catalogue.json());
        ASSERT_FALSE(result.has_value()) << test.name;
        EXPECT_EQ(result.error(), test.expected) << test.name;
    }
}

// The counterpart of Case for edits that must leave the catalogue decodable, so no error kind is
// needed.
struct Accepted {
    const char* name;
    std::function<void(CatalogueText&)> edit;
};

// These cases show what each ordering mode asks for: the explicit list ignores path order, the
// lexical mode sorts all entries and has no default, and the default-first mode sorts only what
// follows the first entry.
TEST(ArenaCatalogue, AcceptedOrderings) {
    const Accepted cases[] = {
        {"any order under the explicit list",
         [](auto& c) {
             // This gives the same path sequence that the lexical mode refuses, 0, 2, 1. The arena
             // ids are not swapped, so an id need not match its filename.
             std::swap(c.maps[1].source, c.maps[2].source);
             std::swap(c.maps[1].filename, c.maps[2].filename);
         }},
        {"lexical with a null default",
         [](auto& c) {
             // A JSON null counts as no value here; a text default in this mode is refused with
             // InvalidOrder.
             c.order = json_text("lexical-relative-path");
             c.default_id = "null";
             c.authority = "null";
         }},
        {"a prefix sorts first; upper case before lower case",
         [](auto& c) {
             c.order = json_text("lexical-relative-path");
             c.default_id.clear();
             c.authority.clear();
             // The first source is a complete prefix of the second, so it sorts before it. The
             // third follows because comparison is by byte: 'M' is 0x4D and 'm' is 0x6D. Each last
             // segment still equals its entry's filename.
             c.maps[0].source = json_text("M/arena-0.runtime-arena.json");
             c.maps[1].source =
                 json_text("M/arena-0.runtime-arena.json/arena-1.runtime-arena.json");
             c.maps[2].source = json_text("m/arena-2.runtime-arena.json");
         }},
        {"default first, the rest lexical",
         [](auto& c) {
             // "z/..." sorts after both "Maps/..." sources, yet the document is accepted because
             // the default entry in first place is exempt. Only arena-1 and arena-2 are compared.
             c.order = json_text("default-first-then-lexical");
             c.authority.clear();
             c.maps[0].source = json_text("z/arena-0.runtime-arena.json");
         }},
    };
    for (const auto& test : cases) {
        CatalogueText catalogue(3);
        test.edit(catalogue);
        const auto result = decode(catalogue.json());
        EXPECT_TRUE(result.has_value()) << test.name << ": " << result.error();
    }
    // With one entry, nothing follows the default, and an empty remainder counts as ordered.
    CatalogueText single(1);
    single.order = json_text("default-first-then-lexical");
    single.authority.clear();
    EXPECT_TRUE(decode(single.json()).has_value());
    // 128 entries is the largest accepted count; the refusal table holds the matching case of 129.
    EXPECT_TRUE(decode(CatalogueText(128).json()).has_value());
}

TEST(ArenaCatalogue, DocumentBytesAndJsonShape) {
    const std::string valid = CatalogueText(2).json();
    // Padding with trailing blanks brings the document to exactly 262144 bytes (256 KiB).
    // Whitespace counts towards the limit, so one more blank is refused for size even though the
    // JSON stays valid.
    std::string largest = valid + std::string(262144 - valid.size(), ' ');
    EXPECT_TRUE(decode(largest).has_value());
    EXPECT_EQ(decode(largest + " ").error(), Error::DocumentSize);
    EXPECT_EQ(decode("").error(), Error::DocumentSize);
    // Only zero bytes count as a size error; a document of nothing but whitespace passes the size
    // check and fails in parsing.
    EXPECT_EQ(decode(" \t\r\n").error(), Error::MalformedDocument);
    // A UTF-8 byte order mark is not skipped. The form feed below is refused as well, since JSON
    // whitespace is only blank, tab, carriage return and line feed.
    EXPECT_EQ(decode("\xEF\xBB\xBF" + valid).error(), Error::MalformedDocument);
    EXPECT_EQ(decode(valid + "\f").error(), Error::MalformedDocument);
    EXPECT_EQ(decode(valid + " x").error(), Error::MalformedDocument);
    EXPECT_TRUE(decode("\r\n\t " + valid + "\n").has_value());

    std::string repeated = valid;
    // Position 1 is just after the opening brace, so the inserted member comes first and the
    // document's own sourceMode becomes the repeat.
    repeated.insert(1, "\"sourceMode\":\"published\",");
    EXPECT_EQ(decode(repeated).error(), Error::MalformedDocument);
    std::string unknown = valid;
    unknown.insert(1, "\"extra\":null,");
    EXPECT_EQ(decode(unknown).error(), Error::MalformedDocument);

    CatalogueText missing_source(2);
    std::string text = missing_source.json();
    // Finds the last entry's source and erases up to that entry's closing brace. This relies on
    // source being the entry's final member; members after it would be removed too.
    const auto at = text.rfind(",\"source\":");
    text.erase(at, text.find('}', at) - at);
    EXPECT_EQ(decode(text).error(), Error::MalformedDocument);
}

TEST(ArenaCatalogue, ThePositionalFormReadsLikeTheKeyedOne) {
    const CatalogueText keyed(2);
    // Fixes the order of the ten positional elements of an entry. The fields are already JSON
    // text, so they are joined without further quoting.
    auto entry_array = [](const drav_game_product_test::EntryText& e) {
        return "[" + e.order + "," + e.filename + "," + e.arena_id + "," + e.gameplay + "," +
               e.artifact + "," + e.schema + "," + e.compiler + "," + e.generator + "," +
               e.ruleset + "," + e.source + "]";
    };
    // The top-level array holds schema, order mode, source mode, default id, authority and
    // entries. The first entry is an array and the second an object, so both forms must be
    // readable within one document.
    const std::string positional = "[1,\"explicit-arena-id-list-v1\",\"published\",\"arena-0\"," +
                                   keyed.authority + ",[" + entry_array(keyed.maps[0]) + "," +
                                   entry_json(keyed.maps[1]) + "]]";
    const auto from_array = decode(positional);
    const auto from_object = decode(keyed.json());
    ASSERT_TRUE(from_array.has_value()) << from_array.error();
    ASSERT_TRUE(from_object.has_value());
    EXPECT_TRUE(std::ranges::equal(from_array->entries(), from_object->entries()));

    // The entry array stops after its order and filename, two of the ten elements; a short array
    // is refused rather than filled with defaults.
    const std::string nine = "[1,\"explicit-arena-id-list-v1\",\"published\",\"arena-0\"," +
                             keyed.authority + ",[[0,\"arena-0.runtime-arena.json\"]]]";
    EXPECT_EQ(decode(nine).error(), Error::MalformedDocument);
}

TEST(ArenaCatalogue, CataloguePaths) {
    const std::string valid = CatalogueText(1).json();
    // Refused are a file directly under "/", a relative path, backslashes, a control byte, empty
    // text and a drive letter without a following slash.
    for (const char* path : {"/x.json", "games/MapCatalogue.json", "C:\\games\\MapCatalogue.json",
                             "/games/Map\x7f.json", "", "C:x/MapCatalogue.json"}) {
        EXPECT_EQ(decode(valid, path).error(), Error::InvalidCataloguePath) << path;
    }
    // "/a/" is three bytes, so 4094 more make 4097, one over the limit, while 4093 make exactly
    // 4096. The accepted name also shows that no particular file name or extension is required.
    EXPECT_EQ(decode(valid, "/a/" + std::string(4094, 'x')).error(), Error::InvalidCataloguePath);
    EXPECT_TRUE(decode(valid, "/a/" + std::string(4093, 'x')).has_value());
    // A file directly under a drive root is accepted, unlike "/x.json", and its entries resolve to
    // "C:/" plus their source.
    const auto drive = decode(valid, "C:/x.json");
    ASSERT_TRUE(drive.has_value());
    EXPECT_EQ(drive->entries()[0].path, "C:/Maps/arena-0.runtime-arena.json");
    // The path is checked before the document.
    EXPECT_EQ(decode("{", "relative").error(), Error::InvalidCataloguePath);
}

TEST(ArenaCatalogue, HelperRules) {
    using namespace drav_game_product::arena_catalogue;
    // One digit short and one non-hexadecimal letter: length and alphabet are checked separately.
    EXPECT_FALSE(decode_sha256(std::string(63, 'a')).has_value());
    EXPECT_FALSE(decode_sha256(std::string(64, 'g')).has_value());
    const auto digest = decode_sha256("0f" + std::string(62, '0'));
    ASSERT_TRUE(digest.has_value());
    // The first character of a pair is the high half of the byte; reading "0f" the other way round
    // would give 0xf0.
    EXPECT_EQ((*digest)[0], 0x0f);
    // Equal neighbours count as ordered, and a prefix must come before the longer text, so "ab"
    // then "a" fails. An empty list is ordered.
    const std::string_view ordered[] = {"a", "a", "ab", "b"};
    const std::string_view unordered[] = {"ab", "a"};
    EXPECT_TRUE(lexically_ordered(ordered));
    EXPECT_FALSE(lexically_ordered(unordered));
    EXPECT_TRUE(lexically_ordered({}));
    // An id may start with a digit and contain slash, dot, underscore and hyphen later on, but it
    // may not start with a hyphen.
    EXPECT_TRUE(valid_arena_id("0a/b.c_d-e"));
    EXPECT_FALSE(valid_arena_id("-a"));
}

// The packaged catalogue, and the same document as Python writes it compactly, against an
// independent reading of its entries.
TEST(ArenaCatalogue, PackagedCatalogueMatchesTheOracle) {
    // The package directory must be given as an absolute path, because the decoder refuses
    // relative catalogue paths.
    const std::filesystem::path packaged =
        std::filesystem::path(DRAV_PACKAGE_DIR) / "MapCatalogue.json";
    ASSERT_TRUE(std::filesystem::exists(packaged));
    drav_test::TempDir dir;
    const auto dumped = dir.path() / "MapCatalogue.json";
    // This run does two jobs: it prints the packaged entries and writes the compact copy to the
    // temporary directory. It must therefore succeed before the second run and the loop below read
    // that copy.
    const auto oracle = drav_test::run_python("arena_catalogue_entries.py",
                                              {packaged.string(), "--dumps", dumped.string()});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    const auto dumped_oracle =
        drav_test::run_python("arena_catalogue_entries.py", {dumped.string()});
    ASSERT_EQ(dumped_oracle.status, 0) << dumped_oracle.err;
    // Each file is paired with the script output for that same file, because the printed entry
    // paths depend on the directory the catalogue lies in.
    for (const auto& [file, expected] :
         {std::pair{packaged, oracle.out}, std::pair{dumped, dumped_oracle.out}}) {
        const std::string bytes = drav_test::read_file(file);
        const auto catalogue = decode(bytes, file.string());
        ASSERT_TRUE(catalogue.has_value()) << catalogue.error();
        std::ostringstream lines;
        auto text = [](const std::array<std::uint8_t, 32>& d) { return drav_core::hex::lower(d); };
        for (std::size_t i = 0; i < catalogue->entries().size(); ++i) {
            const auto& e = catalogue->entries()[i];
            // The layout must match the script's output byte for byte, including the lower-case
            // digests and the newline after every entry, since the whole text is compared at once.
            lines << "entry " << i << " " << e.path << " " << e.arena_id << " "
                  << text(e.source_gameplay_sha256) << " " << text(e.artifact_sha256) << "\n";
        }
        EXPECT_EQ(lines.str(), expected);
        // Asks for at least two entries, so that the comparison also covers order and numbering
        // beyond the first one.
        EXPECT_GE(catalogue->entries().size(), 2u);
    }
}

}  // namespace

}  // namespace arena_catalogue_test
