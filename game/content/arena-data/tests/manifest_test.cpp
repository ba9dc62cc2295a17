// `manifest.json`: canonical bytes only, then every field by its rule (kinds 10 to 17).

#include <gtest/gtest.h>

#include <string>

#include "arena_data/oxmap_manifest.h"
#include "support.h"

namespace manifest_test {

namespace {

using arena_data::PortableMapError;
namespace kind = arena_data::portable_map_kind;

// The artifact digest and the runtime arena digest share this value because the decoder wants the
// two equal; the case "runtime digest differs" breaks just that. The last byte, 0x58, is read back
// in DecodedFields, so a new value here must be followed there.
const std::string kHash = "3d0c0420a9c829344f9e2eb2bd537d81dad139f51d53359c88f6020787a70958";
// It must differ from kHash: the table also uses it as the wrong runtime digest, and with equal
// strings that case would decode. Its first byte, 0xb6, is checked in DecodedFields.
const std::string kGameplay = "b6d2de0c90f38cbf7b886c8e9b02c7a2fbbe038cce803986fe4246493ea63b51";

// A manifest whose values all pass, so that one edit breaks one rule. The keys are not in
// canonical order here, and the text must go through the mutator's canonical format before it
// decodes; the "compact" case without edits shows the refusal otherwise.
std::string base_manifest() {
    return R"({"packageVersion":1,"arenaSchemaVersion":1,"compilerVersion":"arena-compiler-v2",)"
           R"("rulesetVersion":"power-grid-v1","generatorVersion":"arena-gen-v2","artifactSha256":")" +
           kHash + R"(","runtimeArena":{"byteCount":1234,"path":"runtime-arena.json","sha256":")" +
           kHash +
           R"("},"mapId":"iron-meridian","title":"Iron Meridian","author":"Dravmark","gameplaySha256":")" +
           kGameplay +
           R"(","requiredModulePacks":[{"id":"power-grid-industrial","version":"1.7.0"}]})";
}

// One row of the table. `edits` is a JSON array of steps, each with a key path under "set" or
// "delete"; an index such as 0 in a path picks an array element. `name` and `message` are views,
// so they must point at literals or constants that outlive the table, while `edits` owns its text
// because some rows build it by concatenation.
struct ManifestCase {
    std::string_view name;
    std::string edits;
    std::optional<std::uint8_t> kind;  // none: decoded
    std::string_view message = {};
    std::string_view format = "canonical";
};

// Runs every case whose format is one of the two listed; a row with a third format name would
// match neither pass, so a new format has to be added to the loop as well. Cases are grouped by
// format to share a mutator call, which means they do not run strictly in table order.
void expect_manifests(const std::vector<ManifestCase>& cases) {
    // One mutator call per output format.
    for (const std::string_view format : {"canonical", "compact"}) {
        // These two vectors grow together, so documents[i] is the result for *selected[i] even
        // when rows of the other format lie in between. The pointers stay valid because `cases` is
        // not changed during the call.
        std::vector<std::string> edits;
        std::vector<const ManifestCase*> selected;
        for (const auto& c : cases) {
            if (c.format != format) continue;
            edits.push_back(c.edits);
            selected.push_back(&c);
        }
        // A table with rows in one format needs no mutator call for the other.
        if (edits.empty()) continue;
        const auto documents = arena_test::mutate(base_manifest(), edits, format);
        for (std::size_t i = 0; i < selected.size(); ++i) {
            const ManifestCase& c = *selected[i];
            SCOPED_TRACE(std::string(c.name));
            const auto decoded = arena_data::oxmap_manifest::decode_manifest(documents[i]);
            // For an accepted row success is all that is checked; the decoded values are compared
            // in DecodedFields. The streamed error() is evaluated only if the expectation fails,
            // that is, when there is an error to read.
            if (!c.kind) {
                EXPECT_TRUE(decoded.has_value()) << decoded.error();
                continue;
            }
            // Must be an ASSERT, since the next line reads error(). It returns from this helper,
            // so an unexpected success also ends the remaining rows of the run.
            ASSERT_FALSE(decoded.has_value());
            // Kind and message are both compared, so rewording a message in the decoder breaks
            // rows here. The extra parentheses keep the macro from splitting the braces at the
            // comma.
            EXPECT_EQ(decoded.error(), (PortableMapError{*c.kind, c.message}));
        }
    }
}

// One message serves the text fields for several faults: a wrong JSON type, empty or all-blank
// text, control characters and too many bytes.
constexpr std::string_view kText = "portable map manifest text field is invalid";

TEST(Manifest, Table) {
    // The longest title that is accepted. The next row puts one more 't' into the literal after
    // it, 256 + 1 = 257 bytes, and is refused.
    const std::string t256(256, 't');
    // An empty "set" path replaces the whole document, and "raw" puts in a token as written, so
    // that 1.0 reaches the decoder as 1.0. Blanks are judged over the whole title: U+3000 U+2028
    // U+00A0 alone is refused, yet U+2028 between two words passes. For packs, shape and order
    // faults are InvalidManifest, while a well-formed but unknown pair such as version 1.4.0 is
    // UnsupportedDependency. Version 1.2.0 followed by 1.6.0 passes; the same version twice fails,
    // so the order is strictly ascending.
    const std::vector<ManifestCase> cases = {
        {"base", "[]", {}},
        {"one added blank", R"([{"blank_after_first_comma":true}])", kind::InvalidManifest,
         "portable map manifest JSON is not canonical"},
        {"keys in another order", "[]", kind::InvalidManifest,
         "portable map manifest JSON is not canonical", "compact"},
        {"extra key", R"([{"set":["license"],"value":"cc"}])", kind::InvalidManifest,
         "portable map manifest contains an unknown field"},
        {"an array", R"([{"set":[],"value":[]}])", kind::InvalidManifest,
         "portable map manifest must be an object"},
        {"package version 2", R"([{"set":["packageVersion"],"value":2}])",
         kind::UnsupportedPackageVersion, "portable map package version is unsupported"},
        {"package version 1.0", R"([{"set":["packageVersion"],"raw":"1.0"}])",
         kind::InvalidManifest, "portable map manifest integer is invalid"},
        {"package version missing", R"([{"delete":["packageVersion"]}])", kind::InvalidManifest,
         "portable map manifest is missing a required field"},
        {"arena schema 2", R"([{"set":["arenaSchemaVersion"],"value":2}])",
         kind::UnsupportedArenaSchema, "portable map arena schema is unsupported"},
        {"compiler v1", R"([{"set":["compilerVersion"],"value":"arena-compiler-v1"}])",
         kind::UnsupportedCompiler, "portable map compiler is unsupported"},
        {"compiler number", R"([{"set":["compilerVersion"],"value":2}])", kind::InvalidManifest,
         kText},
        {"ruleset v2", R"([{"set":["rulesetVersion"],"value":"power-grid-v2"}])",
         kind::UnsupportedRuleset, "portable map ruleset is unsupported"},
        {"generator v1", R"([{"set":["generatorVersion"],"value":"arena-gen-v1"}])",
         kind::UnsupportedGenerator, "portable map generator is unsupported"},
        {"title of 256 bytes", R"([{"set":["title"],"value":")" + t256 + R"("}])", {}},
        {"title of 257 bytes", R"([{"set":["title"],"value":")" + t256 + R"(t"}])",
         kind::InvalidManifest, kText},
        {"title of three blanks", R"([{"set":["title"],"value":"   "}])", kind::InvalidManifest,
         kText},
        {"title of ideographic blanks", R"([{"set":["title"],"value":"\u3000\u2028\u00a0"}])",
         kind::InvalidManifest, kText},
        {"title with a leading blank", R"([{"set":["title"],"value":" Iron"}])", {}},
        {"title with a C1 control", R"([{"set":["title"],"value":"Iron\u0085"}])",
         kind::InvalidManifest, kText},
        {"title with a line separator", R"([{"set":["title"],"value":"Iron\u2028Meridian"}])", {}},
        {"empty author", R"([{"set":["author"],"value":""}])", kind::InvalidManifest, kText},
        {"map id with a line feed", R"([{"set":["mapId"],"value":"iron\nmeridian"}])",
         kind::InvalidManifest, kText},
        {"artifact upper case",
         R"([{"set":["artifactSha256"],"value":")" + std::string(64, 'A') + R"("}])",
         kind::InvalidSha256, "portable map manifest contains an invalid SHA-256 value"},
        {"artifact a number", R"([{"set":["artifactSha256"],"value":5}])", kind::InvalidManifest,
         "portable map hash must be text"},
        {"gameplay hash short", R"([{"set":["gameplaySha256"],"value":"abc"}])",
         kind::InvalidSha256, "portable map manifest contains an invalid SHA-256 value"},
        {"runtime digest differs",
         R"([{"set":["runtimeArena","sha256"],"value":")" + kGameplay + R"("}])",
         kind::InvalidManifest, "portable map runtime descriptor identity is invalid"},
        {"runtime path other", R"([{"set":["runtimeArena","path"],"value":"arena.json"}])",
         kind::InvalidManifest, "portable map runtime descriptor identity is invalid"},
        {"descriptor with a fourth key", R"([{"set":["runtimeArena","kind"],"value":"arena"}])",
         kind::InvalidManifest, "portable map content descriptor fields are invalid"},
        {"descriptor without a path", R"([{"delete":["runtimeArena","path"]}])",
         kind::InvalidManifest, "portable map content descriptor fields are invalid"},
        {"descriptor an array", R"([{"set":["runtimeArena"],"value":[]}])", kind::InvalidManifest,
         "portable map content descriptor must be an object"},
        {"byte count -1", R"([{"set":["runtimeArena","byteCount"],"value":-1}])",
         kind::InvalidManifest, "portable map manifest integer is invalid"},
        {"preview null", R"([{"set":["preview"],"value":null}])", kind::InvalidManifest,
         "portable map content descriptor must be an object"},
        {"preview thumbnail.png",
         R"([{"set":["preview"],"value":{"byteCount":8,"path":"thumbnail.png","sha256":")" + kHash +
             R"("}}])",
         kind::InvalidManifest, "portable map preview descriptor path is invalid"},
        {"preview",
         R"([{"set":["preview"],"value":{"byteCount":8,"path":"preview.png","sha256":")" +
             kGameplay + R"("}}])",
         {}},
        {"no packs", R"([{"set":["requiredModulePacks"],"value":[]}])", {}},
        {"packs 1.3.1 then 1.2.0",
         R"([{"set":["requiredModulePacks"],"value":[{"id":"power-grid-industrial","version":"1.3.1"},{"id":"power-grid-industrial","version":"1.2.0"}]}])",
         kind::InvalidManifest, "portable map dependencies are not unique canonical order"},
        {"pack twice",
         R"([{"set":["requiredModulePacks"],"value":[{"id":"power-grid-industrial","version":"1.2.0"},{"id":"power-grid-industrial","version":"1.2.0"}]}])",
         kind::InvalidManifest, "portable map dependencies are not unique canonical order"},
        {"packs ascending",
         R"([{"set":["requiredModulePacks"],"value":[{"id":"power-grid-industrial","version":"1.2.0"},{"id":"power-grid-industrial","version":"1.6.0"}]}])",
         {}},
        {"pack 1.4.0", R"([{"set":["requiredModulePacks",0,"version"],"value":"1.4.0"}])",
         kind::UnsupportedDependency, "portable map dependency is unsupported"},
        {"pack of another id", R"([{"set":["requiredModulePacks",0,"id"],"value":"castle-pack"}])",
         kind::UnsupportedDependency, "portable map dependency is unsupported"},
        {"pack version of 65 bytes",
         R"([{"set":["requiredModulePacks",0,"version"],"value":")" + std::string(65, '1') +
             R"("}])",
         kind::InvalidManifest, kText},
        {"pack with a third key", R"([{"set":["requiredModulePacks",0,"url"],"value":"x"}])",
         kind::InvalidManifest, "portable map dependency fields are invalid"},
        {"pack a number", R"([{"set":["requiredModulePacks",0],"value":5}])", kind::InvalidManifest,
         "portable map dependency must be an object"},
        {"packs an object", R"([{"set":["requiredModulePacks"],"value":{}}])",
         kind::InvalidManifest, "portable map dependencies must be an array"},
        {"packs missing", R"([{"delete":["requiredModulePacks"]}])", kind::InvalidManifest,
         "portable map manifest is missing a required field"},
    };
    expect_manifests(cases);
}

TEST(Manifest, DecodedFields) {
    // Both steps stand in one edits string and so change the same document; two strings would give
    // two documents.
    const auto documents = arena_test::mutate(
        base_manifest(),
        {R"([{"set":["title"],"value":" Iron"},{"set":["preview"],"value":{"byteCount":9,"path":"preview.png","sha256":")" +
         kGameplay + R"("}}])"});
    const auto decoded = arena_data::oxmap_manifest::decode_manifest(documents[0]);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The leading blank survives: the decoder accepts the title and hands it on untrimmed.
    EXPECT_EQ(decoded->title, " Iron");
    EXPECT_EQ(decoded->map_id, "iron-meridian");
    EXPECT_EQ(decoded->package_version, 1u);
    EXPECT_EQ(decoded->arena_schema_version, 1u);
    // 1234 comes from base_manifest(), while the 9 checked for the preview below comes from the
    // edit, so swapped descriptors would show.
    EXPECT_EQ(decoded->runtime_arena.byte_count, 1234u);
    EXPECT_EQ(decoded->runtime_arena.path, "runtime-arena.json");
    // The preview is optional and absent from base_manifest(), so it must be known to exist before
    // it is dereferenced.
    ASSERT_TRUE(decoded->preview.has_value());
    EXPECT_EQ(decoded->preview->byte_count, 9u);
    // Hex pairs are decoded from left to right: "b6" opens kGameplay and becomes byte 0, and "58"
    // closes kHash and becomes byte 31. Checking one byte at each end catches a reversed digest.
    EXPECT_EQ(decoded->gameplay_sha256[0], 0xb6);
    EXPECT_EQ(decoded->artifact_sha256[31], 0x58);
    // The size has to be settled before element 0 is read.
    ASSERT_EQ(decoded->required_module_packs.size(), 1u);
    EXPECT_EQ(decoded->required_module_packs[0].version, "1.7.0");
}

TEST(Manifest, MalformedAndTrailingBytes) {
    // Shared by the two inputs that are no JSON document at all: an object that is never closed
    // and empty input.
    const PortableMapError malformed{kind::InvalidManifest,
                                     "portable map manifest JSON is malformed"};
    EXPECT_EQ(arena_data::oxmap_manifest::decode_manifest("{").error(), malformed);
    EXPECT_EQ(arena_data::oxmap_manifest::decode_manifest("").error(), malformed);
    // No edits, so this is the canonical base document, which decodes as it stands; the newline
    // added below is then the sole fault.
    const auto documents = arena_test::mutate(base_manifest(), {"[]"});
    // JSON allows white space after the value, so this is not reported as malformed. It fails the
    // comparison with the canonical bytes instead, which is why the message differs from the two
    // above.
    EXPECT_EQ(
        arena_data::oxmap_manifest::decode_manifest(documents[0] + "\n").error(),
        (PortableMapError{kind::InvalidManifest, "portable map manifest JSON is not canonical"}));
}

}  // namespace

}  // namespace manifest_test
