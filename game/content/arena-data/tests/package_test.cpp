// Map packages: the stored ZIP reader, the manifest and the package reader, against archives
// written by Python's zipfile, Info-ZIP's zip and the project's packer.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "arena_data/oxmap.h"
#include "arena_data/stored_zip.h"
#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "support.h"

namespace package_test {

namespace {

using arena_data::PortableMapError;
using arena_data::PortableMapExpectedIdentity;
namespace kind = arena_data::portable_map_kind;

// The path is pasted into the JSON request without escaping, so it must hold no quote or
// backslash. The same goes for preview_path().
std::string arena_path() {
    return arena_test::generated_arena_path("iron-meridian");
}
std::string preview_path() {
    return arena_test::content_path("previews/iron-meridian.png");
}

// `extra` is raw JSON that must start with its own comma, because it lands before the closing
// brace: passing ,"indent":true yields {"name":...,"file":"...","indent":true}. The other helpers
// with an `extra` argument follow the same convention, but each puts it at its own level.
std::string runtime_entry(std::string_view extra = "") {
    return R"({"name":"runtime-arena.json","file":")" + arena_path() + "\"" + std::string(extra) +
           "}";
}
// The preview's bytes come from a file; rows that need a preview of a given size or with wrong
// content write their own entry instead.
std::string preview_entry() {
    return R"({"name":"preview.png","raw":")" + preview_path() + "\"}";
}
// `extra` goes inside the inner "manifest" object, not beside "name", hence the double closing
// brace after it. `preview` decides what the manifest promises and packs nothing itself, so a row
// can promise a preview and leave it out.
std::string manifest_entry(bool preview, std::string_view extra = "") {
    return R"({"name":"manifest.json","manifest":{"arena":"runtime-arena.json","preview":)" +
           std::string(preview ? "\"preview.png\"" : "null") + std::string(extra) + "}}";
}
// `extra` sits next to "entries" and applies to the whole archive: its mode, appended bytes, a
// flipped CRC bit, the order of names or an exact size.
std::string fixture(std::string_view entries, std::string_view extra = "") {
    return R"({"entries":[)" + std::string(entries) + "]" + std::string(extra) + "}";
}
// The smallest accepted package: manifest and runtime arena, two entries.
std::string plain(std::string_view extra = "") {
    return fixture(manifest_entry(false) + "," + runtime_entry(), extra);
}
// All three entries, with names ascending: manifest.json, preview.png, runtime-arena.json.
std::string with_preview(std::string_view extra = "") {
    return fixture(manifest_entry(true) + "," + preview_entry() + "," + runtime_entry(), extra);
}

// Builds all archives in one script run and returns them in the order of `fixtures`. The checks
// are EXPECT because an ASSERT cannot return from a function with a result. After a failed run the
// resize still gives one string per fixture, so callers may index freely; a missing package is
// then empty and is refused with PackageBounds.
std::vector<std::string> build(const std::vector<std::string>& fixtures) {
    std::string request = "[";
    // The comma goes before each fixture but the first, so two fixtures a and b give [a,b].
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        request += (i ? "," : "") + fixtures[i];
    request += "]";
    const auto result = drav_test::run_python("zip_fixture.py", {}, request);
    EXPECT_EQ(result.status, 0) << result.err;
    auto packages = arena_test::unframe(result.out);
    EXPECT_EQ(packages.size(), fixtures.size());
    packages.resize(fixtures.size());
    return packages;
}

// One row of a package table. An empty `message` means that the kind alone is compared. `name` and
// `fixture` own their text because fixtures are put together at run time; `message` is a view and
// needs a literal or constant behind it.
struct PackageCase {
    std::string name;
    std::string fixture;
    std::optional<std::uint8_t> kind;  // none: accepted
    std::string_view message = {};
};

// Builds the archives for the whole table first, then prepares them one by one; packages[i]
// belongs to cases[i].
void expect_packages(const std::vector<PackageCase>& cases) {
    std::vector<std::string> fixtures;
    for (const auto& c : cases)
        fixtures.push_back(c.fixture);
    const auto packages = build(fixtures);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The empty identity sets no expected size or hash, so the outcome depends on the package
        // alone. ExpectedIdentity covers the other side.
        const auto prepared = arena_data::oxmap::prepare_oxmap(packages[i], {});
        if (!cases[i].kind) {
            EXPECT_TRUE(prepared.has_value()) << prepared.error();
            continue;
        }
        // Guards the error() calls below. On an unexpected success the helper returns and the
        // later rows are not run.
        ASSERT_FALSE(prepared.has_value());
        // Kind and message are compared apart, and the whole error is printed, so a wrong kind
        // also shows which message came with it.
        EXPECT_EQ(prepared.error().kind, *cases[i].kind) << prepared.error();
        if (!cases[i].message.empty()) {
            EXPECT_EQ(prepared.error().message, cases[i].message);
        }
    }
}

// Shared by the faults of the archive as a whole, from compression to entry order; those rows do
// not tell which check refused them.
constexpr std::string_view kNotCanonical = "portable map archive is not canonical stored ZIP";
// Goes with the kinds 0 and 1, which the tables write as plain numbers because the arena failure
// supplies them.
constexpr std::string_view kArenaInvalid = "portable map runtime arena is invalid";
// For a manifest and an arena that each pass alone but disagree, as on the map id or a ruleset the
// arena lacks.
constexpr std::string_view kMismatch = "portable map manifest does not match its runtime arena";

TEST(Packages, ArchiveTable) {
    // "zz.txt" sorts after the other names, so order is not the fault here, the count is. The
    // refusal is therefore NonCanonicalArchive, whereas a stray name among three entries is
    // UnexpectedEntry.
    const std::string four = fixture(manifest_entry(true) + "," + preview_entry() + "," +
                                     runtime_entry() + R"(,{"name":"zz.txt","text":"x"})");
    // Each row breaks one rule and keeps the earlier checks satisfied. "arena schema 2" sets the
    // manifest's schema back to 1, since otherwise the manifest would be refused before the arena.
    // "no runtime arena" has {} as its manifest and still reports the missing entry, so presence
    // is checked before content. "arena pack twice" sets 1.2.0 and 1.6.0 against 1.2.0 and 1.2.0:
    // both sides count two and each arena pack is in the manifest, so a comparison in one
    // direction would let it pass.
    const std::vector<PackageCase> cases = {
        {"plain", plain(), {}},
        {"with preview", with_preview(), {}},
        {"deflate", plain(R"(,"mode":"deflate")"), kind::NonCanonicalArchive, kNotCanonical},
        {"timestamp", plain(R"(,"mode":"timestamp")"), kind::NonCanonicalArchive, kNotCanonical},
        {"extra field", plain(R"(,"mode":"extra")"), kind::NonCanonicalArchive, kNotCanonical},
        {"archive comment", plain(R"(,"mode":"comment")"), kind::NonCanonicalArchive,
         kNotCanonical},
        {"one appended byte", plain(R"(,"append":"\u0000")"), kind::NonCanonicalArchive,
         kNotCanonical},
        {"one CRC bit flipped", plain(R"(,"flip_crc":true)"), kind::NonCanonicalArchive,
         kNotCanonical},
        {"four entries", four, kind::NonCanonicalArchive, kNotCanonical},
        {"names out of order",
         fixture(runtime_entry() + "," + manifest_entry(false), R"(,"order":"given")"),
         kind::NonCanonicalArchive, kNotCanonical},
        {"zip -0 -X", plain(R"(,"mode":"zip-cli")"), kind::NonCanonicalArchive, kNotCanonical},
        {"duplicate path",
         fixture(manifest_entry(false) + "," + runtime_entry() + "," + runtime_entry()),
         kind::DuplicatePath, "portable map archive contains a duplicate path"},
        {"folder in a name",
         fixture(manifest_entry(false) + R"(,{"name":"maps/arena.json","text":"{}"},)" +
                 runtime_entry()),
         kind::UnsafePath, "portable map archive entry path is unsafe"},
        {"..json",
         fixture(R"({"name":"..json","text":"{}"},)" + manifest_entry(false) + "," +
                 runtime_entry()),
         kind::UnsafePath, "portable map archive entry path is unsafe"},
        {"129-byte name",
         fixture(R"({"name":")" + std::string(129, 'a') + R"(","text":"{}"},)" +
                 manifest_entry(false) + "," + runtime_entry()),
         kind::UnsafePath, "portable map archive entry path is unsafe"},
        {"no runtime arena", fixture(R"({"name":"manifest.json","text":"{}"})"), kind::MissingEntry,
         "portable map archive is missing a required entry"},
        {"no manifest", fixture(runtime_entry()), kind::MissingEntry,
         "portable map archive is missing a required entry"},
        {"stray entry",
         fixture(manifest_entry(false) + R"(,{"name":"notes.txt","text":"x"},)" + runtime_entry()),
         kind::UnexpectedEntry, "portable map archive contains an unexpected entry"},
        // The entry set is judged before the preview entry is looked up: two entries where the
        // manifest promises three is an unexpected set, not a missing entry.
        {"preview promised, not packed",
         fixture(manifest_entry(true) + R"(,{"name":"preview.png","png":64,"omit":true},)" +
                 runtime_entry()),
         kind::UnexpectedEntry, "portable map archive contains an unexpected entry"},
        {"smallest preview",
         fixture(manifest_entry(true) + R"(,{"name":"preview.png","png":8},)" + runtime_entry()),
         {}},
        {"seven-byte preview",
         fixture(manifest_entry(true) + R"(,{"name":"preview.png","png":7},)" + runtime_entry()),
         kind::InvalidPreview, "portable map preview is not a bounded PNG"},
        {"preview without the signature",
         fixture(manifest_entry(true) + R"(,{"name":"preview.png","text":"JPEG0000data"},)" +
                 runtime_entry()),
         kind::InvalidPreview, "portable map preview is not a bounded PNG"},
        {"runtime byte count off",
         fixture(manifest_entry(false, R"(,"bump_byte_count":1)") + "," + runtime_entry()),
         kind::ByteCountMismatch, "portable map entry byte count does not match its manifest"},
        {"descriptor of zero bytes",
         fixture(
             manifest_entry(
                 false,
                 R"(,"set":{"artifactSha256":"0000000000000000000000000000000000000000000000000000000000000000","runtimeArena":{"byteCount":0,"path":"runtime-arena.json","sha256":"0000000000000000000000000000000000000000000000000000000000000000"}})") +
             "," + runtime_entry()),
         kind::ByteCountMismatch, "portable map entry byte count does not match its manifest"},
        {"arena with blanks",
         fixture(manifest_entry(false) + "," + runtime_entry(R"(,"indent":true)")),
         kind::InvalidManifest, "portable map runtime arena is not canonical"},
        {"map id differs",
         fixture(manifest_entry(false, R"(,"set":{"mapId":"other-map"})") + "," + runtime_entry()),
         kind::InvalidManifest, kMismatch},
        {"arena schema 2",
         fixture(manifest_entry(false, R"(,"set":{"arenaSchemaVersion":1})") + "," +
                 runtime_entry(R"(,"edits":[{"set":["schemaVersion"],"value":2}])")),
         1, kArenaInvalid},
        {"arena without a ruleset",
         fixture(manifest_entry(false) + "," +
                 runtime_entry(R"(,"edits":[{"delete":["compatibility","rulesetVersion"]}])")),
         kind::InvalidManifest, kMismatch},
        {"arena packs in another order",
         fixture(
             manifest_entry(false) + "," +
             runtime_entry(
                 R"(,"edits":[{"set":["compatibility","modulePacks"],"value":[{"id":"power-grid-industrial","version":"1.6.0"},{"id":"power-grid-industrial","version":"1.2.0"}]}])")),
         {}},
        {"arena pack twice",
         fixture(
             manifest_entry(
                 false,
                 R"(,"set":{"requiredModulePacks":[{"id":"power-grid-industrial","version":"1.2.0"},{"id":"power-grid-industrial","version":"1.6.0"}]})") +
             "," +
             runtime_entry(
                 R"(,"edits":[{"set":["compatibility","modulePacks"],"value":[{"id":"power-grid-industrial","version":"1.2.0"},{"id":"power-grid-industrial","version":"1.2.0"}]}])")),
         kind::InvalidManifest, "portable map dependencies do not match its runtime arena"},
        {"no packs anywhere",
         fixture(manifest_entry(false) + "," +
                 runtime_entry(R"(,"edits":[{"set":["compatibility","modulePacks"],"value":[]}])")),
         {}},
        {"manifest of 64 KiB + 1",
         fixture(R"({"name":"manifest.json","text":")" + std::string(65537, ' ') + R"("},)" +
                 runtime_entry()),
         kind::PackageBounds, "portable map package exceeds its bounded format"},
    };
    // The last row's manifest is 65536 + 1 blanks. It is no JSON either, yet the answer is
    // PackageBounds, so the size is judged before the text is parsed.
    expect_packages(cases);
}

// The entry hash is compared after the byte count: a descriptor of the right size and another
// digest is kind 19.
TEST(Packages, EntryHashAfterByteCount) {
    // Needed for its exact size: with the true byte count in the descriptor the size check passes
    // and the digest is what remains to fail.
    const std::string arena = arena_test::generated_arena("iron-meridian");
    // 64 hex digits, a well-formed SHA-256 value, so the manifest decoder has nothing to object
    // to.
    const std::string zeros(64, '0');
    // Both digests are changed together. With the runtime digest alone altered, the manifest would
    // already be refused because it differs from artifactSha256, and the entry hash would never be
    // compared.
    const std::string set = R"(,"set":{"artifactSha256":")" + zeros +
                            R"(","runtimeArena":{"byteCount":)" + std::to_string(arena.size()) +
                            R"(,"path":"runtime-arena.json","sha256":")" + zeros + R"("}})";
    const auto packages = build({fixture(manifest_entry(false, set) + "," + runtime_entry())});
    const auto prepared = arena_data::oxmap::prepare_oxmap(packages[0], {});
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error(),
              (PortableMapError{kind::EntryHashMismatch,
                                "portable map entry hash does not match its manifest"}));
}

TEST(Packages, NestingBoundInsidePackages) {
    // 65 arrays within each other, one level more than the parser takes, with all brackets closed
    // so that depth is the sole fault.
    std::string deep_manifest(65, '[');
    deep_manifest += std::string(65, ']');
    // One outer pair and 63 inner pairs make 64 levels, the deepest text that still parses.
    std::string manifest_64 = "[" + std::string(63, '[') + std::string(63, ']') + "]";
    // The brackets are placed at modules[0].notes, which is already three levels down: the root
    // object, the modules array and the module object. 3 + 62 = 65, one past the bound. "raw" is
    // used so that the brackets go in as JSON and not as a string.
    const std::string nested = R"(,"edits":[{"set":["modules",0,"notes"],"raw":")" +
                               std::string(62, '[') + std::string(62, ']') + R"("}])";
    // The same depth is reported differently by place: in the arena as an invalid arena of kind 0,
    // in the manifest as malformed JSON.
    const std::vector<PackageCase> cases = {
        {"arena 65 deep", fixture(manifest_entry(false) + "," + runtime_entry(nested)), 0,
         kArenaInvalid},
        {"manifest 65 deep",
         fixture(R"({"name":"manifest.json","text":")" + deep_manifest + R"("},)" +
                 runtime_entry()),
         kind::InvalidManifest, "portable map manifest JSON is malformed"},
        // 64 levels still parse; such a manifest fails only on its content.
        {"manifest 64 deep",
         fixture(R"({"name":"manifest.json","text":")" + manifest_64 + R"("},)" + runtime_entry()),
         kind::InvalidManifest, "portable map manifest must be an object"},
    };
    expect_packages(cases);
}

TEST(Packages, ExpectedIdentity) {
    // The second archive is deflated and would be refused as not canonical; it serves to show that
    // the expected size is checked earlier.
    const auto packages = build({plain(), plain(R"(,"mode":"deflate")")});
    const std::string& package = packages[0];
    // Taken over the package bytes as they are, headers included, unlike the artifact digest,
    // which belongs to the arena inside.
    const auto digest = drav_core::sha256::digest(package);
    const auto& arena = arena_test::prepared_arena("iron-meridian");
    // The order is byte count, artifact digest, package digest. The last two are both SHA-256
    // values, so swapping them would go unnoticed until the comparison fails.
    PortableMapExpectedIdentity all{static_cast<std::uint32_t>(package.size()),
                                    arena.artifact_sha256, digest};
    // All three expectations are set and true; the blocks below then set one at a time and make it
    // wrong.
    const auto accepted = arena_data::oxmap::prepare_oxmap(package, all);
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->package_sha256, digest);
    EXPECT_EQ(accepted->package_byte_count, package.size());
    EXPECT_EQ(accepted->arena.artifact_sha256, arena.artifact_sha256);
    EXPECT_EQ(accepted->manifest.map_id, "iron-meridian");
    EXPECT_FALSE(accepted->manifest.preview.has_value());

    // A byte count one off fails before any archive check, even for a broken archive.
    for (const std::string* p : {&packages[0], &packages[1]}) {
        // Without this check the deflated archive would give NonCanonicalArchive. The kind is the
        // one also used for entry sizes inside a package, so the message is what tells the two
        // apart.
        const auto off = arena_data::oxmap::prepare_oxmap(
            *p, {static_cast<std::uint32_t>(p->size() + 1), std::nullopt, std::nullopt});
        ASSERT_FALSE(off.has_value());
        EXPECT_EQ(off.error(),
                  (PortableMapError{
                      kind::ByteCountMismatch,
                      "portable map package byte count does not match its expected identity"}));
    }
    // A single bit of the last byte is flipped, so a comparison that stopped early would miss it.
    auto wrong = digest;
    wrong[31] ^= 1;
    const auto hash =
        arena_data::oxmap::prepare_oxmap(package, {std::nullopt, std::nullopt, wrong});
    ASSERT_FALSE(hash.has_value());
    EXPECT_EQ(hash.error(),
              (PortableMapError{kind::PackageHashMismatch,
                                "portable map package hash does not match its expected identity"}));
    // Here it is the top bit of the first byte, the other end of the digest. The package digest is
    // left unset, so the artifact comparison has to refuse on its own.
    auto artifact = arena.artifact_sha256;
    artifact[0] ^= 0x80;
    const auto art =
        arena_data::oxmap::prepare_oxmap(package, {std::nullopt, artifact, std::nullopt});
    ASSERT_FALSE(art.has_value());
    EXPECT_EQ(art.error(), (PortableMapError{
                               kind::ArtifactHashMismatch,
                               "portable map artifact hash does not match its expected identity"}));
}

TEST(Packages, SizeBound) {
    // 16 * 1024 * 1024 bytes, the largest package accepted.
    constexpr std::uint32_t kLimit = 16777216;
    // The preview takes 4194304 bytes, a quarter of the limit. That leaves 16777216 - 4194304 =
    // 12582912 for the arena, the manifest and the ZIP records, so the arena has to be large as
    // well for the package to reach its exact size.
    const std::string big = fixture(
        manifest_entry(true) + R"(,{"name":"preview.png","png":4194304},)" + runtime_entry(),
        R"(,"exact_size":16777216)");
    const auto packages = build({big});
    // If the fixture missed the size, the two checks below would no longer sit on either side of
    // the limit.
    ASSERT_EQ(packages[0].size(), kLimit);
    const auto accepted = arena_data::oxmap::prepare_oxmap(packages[0], {});
    ASSERT_TRUE(accepted.has_value()) << accepted.error();
    EXPECT_EQ(accepted->package_byte_count, kLimit);
    // Confirms that the bulk is real arena text: of the 12582912 bytes beside the preview, more
    // than 12000000 are canonical JSON.
    EXPECT_GT(accepted->arena.canonical_json.size(), 12000000u);
    // One byte past the limit. A trailing byte also makes an archive not canonical, as the table
    // shows, so PackageBounds here proves that the size is checked first.
    const auto over = arena_data::oxmap::prepare_oxmap(packages[0] + '\0', {});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), (PortableMapError{kind::PackageBounds,
                                              "portable map package exceeds its bounded format"}));
    // The bound has a lower end too: empty input is refused by size and not as a broken archive.
    const auto empty = arena_data::oxmap::prepare_oxmap("", {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().kind, kind::PackageBounds);
}

// The packer's own output: accepted, hashed as sha256sum hashes the file, and readable by
// Info-ZIP as stored MS-DOS entries of version 2.0 dated 1980-01-01.
TEST(Packages, PackerOutput) {
    // Two maps, each with and without a preview, give four packed files. They are read from the
    // content folder and not built here, so the packer must have written them beforehand.
    for (const char* id : {"rift-crucible", "iron-meridian"}) {
        for (const bool preview : {true, false}) {
            SCOPED_TRACE(std::string(id) + (preview ? " with preview" : " plain"));
            // The plain variant has its own suffix: rift-crucible.oxmap holds the preview and
            // rift-crucible.plain.oxmap does not.
            const std::string path = arena_test::content_path(
                "maps/" + std::string(id) + (preview ? ".oxmap" : ".plain.oxmap"));
            const std::string package = arena_test::read_bytes(path);
            const auto prepared = arena_data::oxmap::prepare_oxmap(package, {});
            ASSERT_TRUE(prepared.has_value()) << prepared.error();
            const auto sum = drav_test::run_python("arena_sha256sum.py", {path});
            ASSERT_EQ(sum.status, 0) << sum.err;
            // The digest is the first 64 characters of the output, 32 bytes in lower-case hex;
            // whatever follows it is cut off.
            EXPECT_EQ(drav_core::hex::lower(prepared->package_sha256), sum.out.substr(0, 64));
            EXPECT_EQ(prepared->package_byte_count, package.size());
            EXPECT_EQ(prepared->manifest.preview.has_value(), preview);
            // The arena must come out byte for byte as it was generated, not merely as equal JSON,
            // because its digest is taken over these bytes.
            EXPECT_EQ(prepared->arena.canonical_json, arena_test::generated_arena(id));
            EXPECT_EQ(prepared->manifest.title,
                      std::string(id) == "rift-crucible" ? "Rift Crucible" : "Iron Meridian");
            // Reads the same bytes again with the plain ZIP reader, to compare the raw entry with
            // what prepare_oxmap reports as the manifest.
            const auto archive = arena_data::stored_zip::read_archive(package);
            ASSERT_TRUE(archive.has_value());
            // The manifest comes first because entry names ascend and "manifest.json" sorts before
            // the other two.
            EXPECT_EQ(archive->entries()[0].name, "manifest.json");
            EXPECT_EQ(archive->entries()[0].data, prepared->manifest_json);
            const auto inspected = drav_test::run_python("zip_inspect.py", {path});
            ASSERT_EQ(inspected.status, 0) << inspected.err;
            // The number follows the entries: manifest, preview and runtime arena make 3, and
            // without the preview 2.
            EXPECT_EQ(inspected.out, preview ? "ok 3\n" : "ok 2\n");
        }
    }
    // The same files zipped by Info-ZIP are valid ZIP but not the canonical form.
    const auto cli = build({with_preview(R"(,"mode":"zip-cli")")});
    const auto refused = arena_data::oxmap::prepare_oxmap(cli[0], {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, kind::NonCanonicalArchive);
}

TEST(StoredZip, Crc32) {
    // The usual check value of CRC-32 as ZIP uses it: the nine digits must give CBF43926.
    EXPECT_EQ(arena_data::stored_zip::crc32(std::string_view("123456789")), 0xCBF43926u);
    // With no bytes to process the initial value and the final inversion cancel out, so the result
    // is 0.
    EXPECT_EQ(arena_data::stored_zip::crc32(std::string_view()), 0u);
    // Against zlib on random data.
    std::mt19937 random(5);
    // 4099 is 4096 + 3, so code that works in blocks of 4, 8 or 16 bytes is left with a tail of
    // three. The fixed seed makes each run use the same bytes.
    std::string data(4099, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    const auto result = drav_test::run_python("zip_crc.py", {}, data);
    ASSERT_EQ(result.status, 0) << result.err;
    // stoul reads the decimal number at the start of the output and stops at whatever follows,
    // such as a line end.
    EXPECT_EQ(arena_data::stored_zip::crc32(data), std::stoul(result.out));
}

TEST(StoredZip, ReaderBounds) {
    // The length is given explicitly so that the reader sees exactly three bytes; the calls below
    // depend on this count and on their order.
    arena_data::stored_zip::Reader reader(std::string_view("\x01\x02\x03", 3));
    // Four bytes are wanted and three are there. A failed peek must not move the position, or the
    // next read would fail too.
    EXPECT_FALSE(reader.peek_u32().has_value());
    // Takes two of the three bytes and leaves one.
    EXPECT_TRUE(reader.read_u16().has_value());
    EXPECT_FALSE(reader.read_text(2).has_value());
    // Guards against overflow: 2 + (2^64 - 1) wraps round to 1, which is below 3, so a check that
    // adds position and length would accept this read.
    EXPECT_FALSE(reader.read_text(~std::uint64_t{0}).has_value());
    // Still 2 after both refused reads: a failure consumes nothing.
    EXPECT_EQ(reader.position(), 2u);
    // The length is in range this time, so the byte 0xff, which UTF-8 never contains, is the
    // reason for the refusal.
    arena_data::stored_zip::Reader text(std::string_view("ab\xff", 3));
    EXPECT_FALSE(text.read_text(3).has_value());  // not UTF-8
    // Only the signature of the end record, four bytes, without the rest of its fields; the reader
    // has to notice the end of input.
    EXPECT_FALSE(arena_data::stored_zip::read_archive("PK\x05\x06").has_value());
}

TEST(StoredZip, EntryPathRule) {
    using arena_data::oxmap::validate_entry_path;
    // The limit counts bytes, not characters: 128 pass and 129 do not. Two dots in a row are
    // refused anywhere in a name, while one leading dot is fine. The escaped pairs are UTF-8: c2
    // 85 and c2 9f are the control characters U+0085 and U+009F, and c2 a0 is U+00A0, the first
    // character after that range, which is accepted.
    const std::pair<std::string, bool> names[] = {
        {"manifest.json", true},
        {"preview.png", true},
        {"\xc3\xa9t\xc3\xa9.png", true},
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"", false},
        {"maps/arena.json", false},
        {"maps\\arena.json", false},
        {"..json", false},
        {"a..b", false},
        {".hidden", true},
        {"tab\there", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},
        {"c1\xc2\x9f", false},
        {"nbsp\xc2\xa0", true},
    };
    for (const auto& [name, safe] : names) {
        const auto checked = validate_entry_path(name);
        EXPECT_EQ(checked.has_value(), safe) << name;
        // Tests the result and not `safe`, so error() is read only when there is one, even if the
        // expectation above has failed.
        if (!checked) {
            EXPECT_EQ(checked.error().kind, kind::UnsafePath) << name;
        }
    }
}

}  // namespace

}  // namespace package_test
