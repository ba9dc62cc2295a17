// `manifest.json` of a map package.

#include "arena_data/oxmap_manifest.h"

#include <algorithm>

#include "arena_data/arena.h"
#include "arena_data/canonical_json.h"
#include "drav_core/utf8.h"
#include "drav_json/json.h"
#include "manifest_internal.h"
#include "readers.h"

namespace arena_data {

namespace {

using drav_json::Value;
template <class T>
using Result = std::expected<T, PortableMapError>;

// InvalidManifest is the general kind; faults that callers can tell apart, such as an unsupported
// version or a bad hash, build their error with a kind of their own.
constexpr PortableMapError manifest_error(std::string_view message) {
    return {portable_map_kind::InvalidManifest, message};
}

constexpr PortableMapError kMissing =
    manifest_error("portable map manifest is missing a required field");
constexpr PortableMapError kBadInteger = manifest_error("portable map manifest integer is invalid");
constexpr PortableMapError kBadText = manifest_error("portable map manifest text field is invalid");
constexpr PortableMapError kInvalidSha{portable_map_kind::InvalidSha256,
                                       "portable map manifest contains an invalid SHA-256 value"};

// The complete set of top-level keys. decode_manifest rejects any other key, so a new field must
// be added here as well as read there. Being listed does not make a key required: "preview" may be
// absent.
constexpr std::string_view kManifestKeys[] = {"packageVersion",
                                              "arenaSchemaVersion",
                                              "compilerVersion",
                                              "rulesetVersion",
                                              "generatorVersion",
                                              "artifactSha256",
                                              "runtimeArena",
                                              "preview",
                                              "mapId",
                                              "title",
                                              "author",
                                              "gameplaySha256",
                                              "requiredModulePacks"};

// Matches the code points with the Unicode White_Space property. In text_value the control
// characters among them, 0x09 to 0x0D and 0x85, are already refused before this is asked, so there
// it decides about spaces and separators.
bool blank_character(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// A bounded, non-blank text without control characters; kept exactly as written.
Result<std::string> text_value(Value value, std::size_t limit) {
    if (!value.is_string()) return std::unexpected(kBadText);
    std::string_view text = value.string();
    // The limit counts bytes, not characters: a limit of 64 leaves room for 21 characters of three
    // bytes each.
    if (text.size() > limit) return std::unexpected(kBadText);
    // Stays true until the first character that is not blank. Empty text never enters the loop and
    // is therefore refused as blank too.
    bool blank = true;
    for (std::string_view rest = text; !rest.empty();) {
        // Decoding one scalar at a time also rejects malformed UTF-8, and the control test below
        // sees whole code points, so the range 127 to 159 is not confused with the continuation
        // bytes of longer characters.
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded) return std::unexpected(kBadText);
        const char32_t c = decoded->scalar;
        if (c < 32 || (c >= 127 && c <= 159)) return std::unexpected(kBadText);
        blank = blank && blank_character(c);
        rest.remove_prefix(decoded->length);
    }
    if (blank) return std::unexpected(kBadText);
    return std::string(text);
}

// Absence is reported here for all the required readers, so they only need errors for a value of
// the wrong type or content.
Result<Value> required(Value object, std::string_view key) {
    const auto value = object.find(key);
    if (!value) return std::unexpected(kMissing);
    return *value;
}

Result<std::uint32_t> required_u32(Value object, std::string_view key) {
    // The object is only a starting value for the macro to assign over; the same pattern recurs in
    // the readers below.
    Value value = object;
    DRAV_TRY_ASSIGN(value, required(object, key));
    const auto number = value.to_u32();
    if (!number) return std::unexpected(kBadInteger);
    return *number;
}

Result<std::string> required_text(Value object, std::string_view key, std::size_t limit) {
    Value value = object;
    DRAV_TRY_ASSIGN(value, required(object, key));
    return text_value(value, limit);
}

// A value that is not text gives InvalidManifest, while text that does not decode as a digest
// gives InvalidSha256.
Result<std::array<std::uint8_t, 32>> hash_value(Value value) {
    if (!value.is_string())
        return std::unexpected(manifest_error("portable map hash must be text"));
    const auto digest = arena::decode_sha256(value.string());
    if (!digest) return std::unexpected(kInvalidSha);
    return *digest;
}

Result<std::array<std::uint8_t, 32>> required_hash(Value object, std::string_view key) {
    Value value = object;
    DRAV_TRY_ASSIGN(value, required(object, key));
    return hash_value(value);
}

Result<OxMapContentDescriptor> decode_descriptor(Value value) {
    if (!value.is_object())
        return std::unexpected(manifest_error("portable map content descriptor must be an object"));
    // Exactly three members with these three names present leaves no room for an unknown one, so
    // extra fields need no separate scan.
    if (value.size() != 3 || !value.find("byteCount") || !value.find("path") ||
        !value.find("sha256"))
        return std::unexpected(
            manifest_error("portable map content descriptor fields are invalid"));
    OxMapContentDescriptor descriptor;
    DRAV_TRY_ASSIGN(descriptor.path, required_text(value, "path", 128));
    DRAV_TRY_ASSIGN(descriptor.byte_count, required_u32(value, "byteCount"));
    DRAV_TRY_ASSIGN(descriptor.sha256, required_hash(value, "sha256"));
    return descriptor;
}

Result<OxMapContentDescriptor> required_descriptor(Value object, std::string_view key) {
    Value value = object;
    DRAV_TRY_ASSIGN(value, required(object, key));
    return decode_descriptor(value);
}

// Returns the packs in strictly ascending pack_less order, which validate_runtime_identity needs
// for its direct comparison with a sorted list. An empty array is valid and gives an empty list; a
// missing one is an error.
Result<std::vector<ArenaModulePack>> required_module_packs(Value object) {
    Value rows = object;
    DRAV_TRY_ASSIGN(rows, required(object, "requiredModulePacks"));
    if (!rows.is_array())
        return std::unexpected(manifest_error("portable map dependencies must be an array"));
    std::vector<ArenaModulePack> packs;
    if (rows.size() != 0) {
        try {
            packs.reserve(rows.size());
        } catch (const std::exception&) {
            return std::unexpected(PortableMapError{portable_map_kind::ValidationAllocationFailed,
                                                    "portable map dependency allocation failed"});
        }
    }
    for (const Value row : rows.elements()) {
        if (!row.is_object())
            return std::unexpected(manifest_error("portable map dependency must be an object"));
        if (row.size() != 2 || !row.find("id") || !row.find("version"))
            return std::unexpected(manifest_error("portable map dependency fields are invalid"));
        ArenaModulePack pack;
        DRAV_TRY_ASSIGN(pack.id, required_text(row, "id", 128));
        DRAV_TRY_ASSIGN(pack.version, required_text(row, "version", 64));
        // Tested before the order, so an unknown pack is reported as an unsupported dependency
        // even when it is also out of place.
        if (!oxmap_manifest::known_pack(pack))
            return std::unexpected(PortableMapError{portable_map_kind::UnsupportedDependency,
                                                    "portable map dependency is unsupported"});
        // One test refuses both disorder and repeats, because an equal pack is not less than the
        // previous one: versions "1", "2" pass, while "2", "1" and "1", "1" fail.
        if (!packs.empty() && !oxmap::detail::pack_less(packs.back(), pack))
            return std::unexpected(
                manifest_error("portable map dependencies are not unique canonical order"));
        packs.push_back(std::move(pack));
    }
    return packs;
}

// A required version text that must equal `supported`, else the version's own kind.
Result<std::string> version_text(Value object, std::string_view key, std::string_view supported,
                                 PortableMapError unsupported) {
    // Support means exact equality, with no range or prefix match. Text that is blank or longer
    // than 128 bytes fails earlier as a bad text field, not as an unsupported version.
    std::string text;
    DRAV_TRY_ASSIGN(text, required_text(object, key, 128));
    if (text != supported) return std::unexpected(unsupported);
    return text;
}

}  // namespace

// The id is fixed and the version must be one of the listed ones, compared as whole text.
bool oxmap_manifest::known_pack(const ArenaModulePack& pack) noexcept {
    return pack.id == kSupportedModulePackId &&
           std::ranges::find(kSupportedModulePackVersions, pack.version) !=
               kSupportedModulePackVersions.end();
}

// Orders by id, then by version, both as plain text, so "1.10" comes before "1.9". The check on
// the manifest's list and the sort of the arena's packs both use this function; if the two orders
// differed, matching lists would be refused.
bool oxmap::detail::pack_less(const ArenaModulePack& left, const ArenaModulePack& right) {
    if (left.id != right.id) return left.id < right.id;
    return left.version < right.version;
}

std::expected<std::string, PortableMapError> oxmap::canonical_manifest(drav_json::Value value) {
    std::string bytes;
    try {
        // A starting capacity, not a limit; longer output makes the string grow.
        bytes.reserve(4096);
    } catch (const std::exception&) {
        return std::unexpected(PortableMapError{portable_map_kind::ValidationAllocationFailed,
                                                "portable map validation allocation failed"});
    }
    canonical_json::write_canonical(value, bytes);
    return bytes;
}

// Parses the text, proves it canonical, refuses unknown keys, then reads the fields one by one and
// stops at the first fault. The result describes the archive's contents but is not compared with
// them here; prepare_oxmap does that with the entries and the prepared arena.
std::expected<OxMapManifest, PortableMapError> oxmap_manifest::decode_manifest(
    std::string_view bytes) {
    // A repeated key does not fail the parse under last_wins; such text still has to pass the byte
    // comparison with its canonical form below.
    drav_json::ReadOptions options(drav_json::DuplicateKeys::last_wins);
    options.max_depth = kMaxJsonDepth;
    const auto parsed = drav_json::parse(bytes, options);
    if (!parsed) return std::unexpected(manifest_error("portable map manifest JSON is malformed"));
    const Value root = parsed->root();
    std::string canonical;
    DRAV_TRY_ASSIGN(canonical, oxmap::canonical_manifest(root));
    // Writing the parsed value again must give the input bytes, so one manifest has one accepted
    // spelling. This runs before the object test, so a top-level array in canonical form gets the
    // "must be an object" message.
    if (canonical != bytes)
        return std::unexpected(manifest_error("portable map manifest JSON is not canonical"));
    if (!root.is_object())
        return std::unexpected(manifest_error("portable map manifest must be an object"));
    // Runs before the version checks, so a manifest of another package version that also carries a
    // new key is reported as having an unknown field.
    for (const drav_json::Member m : root.members())
        if (std::find(std::begin(kManifestKeys), std::end(kManifestKeys), m.key) ==
            std::end(kManifestKeys))
            return std::unexpected(
                manifest_error("portable map manifest contains an unknown field"));

    OxMapManifest manifest;
    DRAV_TRY_ASSIGN(manifest.package_version, required_u32(root, "packageVersion"));
    if (manifest.package_version != oxmap_manifest::kSupportedPackageVersion)
        return std::unexpected(PortableMapError{portable_map_kind::UnsupportedPackageVersion,
                                                "portable map package version is unsupported"});
    DRAV_TRY_ASSIGN(manifest.arena_schema_version, required_u32(root, "arenaSchemaVersion"));
    if (manifest.arena_schema_version != oxmap_manifest::kSupportedArenaSchemaVersion)
        return std::unexpected(PortableMapError{portable_map_kind::UnsupportedArenaSchema,
                                                "portable map arena schema is unsupported"});
    DRAV_TRY_ASSIGN(manifest.compiler_version,
                    version_text(root, "compilerVersion", oxmap_manifest::kSupportedCompilerVersion,
                                 {portable_map_kind::UnsupportedCompiler,
                                  "portable map compiler is unsupported"}));
    DRAV_TRY_ASSIGN(manifest.ruleset_version,
                    version_text(root, "rulesetVersion", oxmap_manifest::kSupportedRulesetVersion,
                                 {portable_map_kind::UnsupportedRuleset,
                                  "portable map ruleset is unsupported"}));
    DRAV_TRY_ASSIGN(
        manifest.generator_version,
        version_text(
            root, "generatorVersion", oxmap_manifest::kSupportedGeneratorVersion,
            {portable_map_kind::UnsupportedGenerator, "portable map generator is unsupported"}));
    DRAV_TRY_ASSIGN(manifest.artifact_sha256, required_hash(root, "artifactSha256"));
    DRAV_TRY_ASSIGN(manifest.runtime_arena, required_descriptor(root, "runtimeArena"));
    // The path is fixed because prepare_oxmap looks the arena up under this literal name. The two
    // hashes must agree because the expected identity is compared with artifactSha256, while the
    // entry's bytes are compared with the descriptor's hash.
    if (manifest.runtime_arena.path != "runtime-arena.json" ||
        manifest.runtime_arena.sha256 != manifest.artifact_sha256)
        return std::unexpected(
            manifest_error("portable map runtime descriptor identity is invalid"));
    // The one optional field. When it is absent, manifest.preview stays empty and
    // validate_entry_set accepts two entries instead of three. A null value is not absence: it
    // reaches decode_descriptor and fails as no object.
    if (const auto preview = root.find("preview")) {
        OxMapContentDescriptor descriptor;
        DRAV_TRY_ASSIGN(descriptor, decode_descriptor(*preview));
        if (descriptor.path != "preview.png")
            return std::unexpected(
                manifest_error("portable map preview descriptor path is invalid"));
        manifest.preview = std::move(descriptor);
    }
    DRAV_TRY_ASSIGN(manifest.map_id, required_text(root, "mapId", 128));
    DRAV_TRY_ASSIGN(manifest.title, required_text(root, "title", 256));
    DRAV_TRY_ASSIGN(manifest.author, required_text(root, "author", 128));
    DRAV_TRY_ASSIGN(manifest.gameplay_sha256, required_hash(root, "gameplaySha256"));
    DRAV_TRY_ASSIGN(manifest.required_module_packs, required_module_packs(root));
    return manifest;
}

}  // namespace arena_data
