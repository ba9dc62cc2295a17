// The map package reader: outer bounds and hash, the archive, the manifest, the entries against
// the manifest, and last the runtime arena against everything before it.

#include "arena_data/oxmap.h"

#include <algorithm>

#include "drav_core/sha256.h"
#include "drav_core/try.h"
#include "manifest_internal.h"

namespace arena_data::oxmap {

namespace {

template <class T>
using Result = std::expected<T, PortableMapError>;

// Used both for the whole package and for a manifest or runtime arena that is too large, so the
// error kind alone does not tell which of them broke its limit.
constexpr PortableMapError kBounds{portable_map_kind::PackageBounds,
                                   "portable map package exceeds its bounded format"};
constexpr PortableMapError kMissingEntry{portable_map_kind::MissingEntry,
                                         "portable map archive is missing a required entry"};

// The eight bytes that open a PNG file. Only this prefix is compared, so a match says nothing
// about the image data behind it.
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

}  // namespace

// Scans in archive order and returns the first match. It does not look for a second entry of that
// name; the count in validate_entry_set covers that case.
std::expected<std::string_view, PortableMapError> required_entry(
    std::span<const stored_zip::StoredZipEntry> entries, std::string_view name) noexcept {
    for (const auto& entry : entries)
        if (entry.name == name) return entry.data;
    return std::unexpected(kMissingEntry);
}

// Count and names are checked here, but not that the names differ. Together with the
// required_entry lookups in prepare_oxmap this still leaves each entry exactly once: with a
// preview declared, two manifests and one arena pass here as three known names, then fail when the
// preview is looked up.
std::expected<void, PortableMapError> validate_entry_set(
    std::span<const stored_zip::StoredZipEntry> entries, const OxMapManifest& manifest) noexcept {
    constexpr PortableMapError kUnexpected{portable_map_kind::UnexpectedEntry,
                                           "portable map archive contains an unexpected entry"};
    if (entries.size() != (manifest.preview ? 3u : 2u)) return std::unexpected(kUnexpected);
    for (const auto& entry : entries) {
        const bool expected = entry.name == "manifest.json" ||
                              entry.name == manifest.runtime_arena.path ||
                              (manifest.preview && entry.name == manifest.preview->path);
        if (!expected) return std::unexpected(kUnexpected);
    }
    return {};
}

// The length is compared first, so data of the wrong size reports ByteCountMismatch and is never
// hashed.
std::expected<void, PortableMapError> validate_descriptor(const OxMapContentDescriptor& descriptor,
                                                          std::string_view data) noexcept {
    if (data.size() != descriptor.byte_count)
        return std::unexpected(
            PortableMapError{portable_map_kind::ByteCountMismatch,
                             "portable map entry byte count does not match its manifest"});
    if (drav_core::sha256::digest(data) != descriptor.sha256)
        return std::unexpected(
            PortableMapError{portable_map_kind::EntryHashMismatch,
                             "portable map entry hash does not match its manifest"});
    return {};
}

std::expected<void, PortableMapError> validate_runtime_identity(const OxMapManifest& manifest,
                                                                const PreparedArena& arena) {
    constexpr PortableMapError kMismatch{portable_map_kind::InvalidManifest,
                                         "portable map manifest does not match its runtime arena"};
    const ArenaArtifactMetadata& metadata = arena.data.metadata;
    // The two optional versions are tested for presence before they are dereferenced, so the order
    // of these conditions matters. An arena without a ruleset or generator version counts as a
    // mismatch.
    if (manifest.map_id != arena.arena_id ||
        manifest.arena_schema_version != arena.schema_version ||
        manifest.compiler_version != metadata.compiler_version ||
        manifest.gameplay_sha256 != arena.source_gameplay_sha256 ||
        manifest.artifact_sha256 != arena.artifact_sha256 || !metadata.ruleset_version ||
        *metadata.ruleset_version != manifest.ruleset_version || !metadata.generator_version ||
        *metadata.generator_version != manifest.generator_version)
        return std::unexpected(kMismatch);
    // A sorted copy makes the comparison independent of the order in the arena: versions "2", "1"
    // become "1", "2". The manifest's list is already strictly ascending by pack_less, so a pack
    // repeated in the arena can't match it.
    std::vector<ArenaModulePack> packs;
    try {
        packs.reserve(metadata.module_packs.size());
        packs.assign(metadata.module_packs.begin(), metadata.module_packs.end());
    } catch (const std::exception&) {
        return std::unexpected(PortableMapError{portable_map_kind::ValidationAllocationFailed,
                                                "portable map validation allocation failed"});
    }
    std::sort(packs.begin(), packs.end(), detail::pack_less);
    if (packs != manifest.required_module_packs)
        return std::unexpected(
            PortableMapError{portable_map_kind::InvalidManifest,
                             "portable map dependencies do not match its runtime arena"});
    return {};
}

// Each check returns at once on failure, so the order decides which error a package with several
// faults reports. It goes from outside in: package size and hash, archive, manifest, entry
// contents, and last the parsed arena, whose checks rely on the manifest being decoded.
std::expected<PreparedOxMap, PortableMapError> prepare_oxmap(
    std::string_view package, const PortableMapExpectedIdentity& expected) {
    if (package.empty() || package.size() > kMaxPackageBytes) return std::unexpected(kBounds);
    // Each field of the expected identity is optional, and an absent one skips its comparison.
    if (expected.byte_count && *expected.byte_count != package.size())
        return std::unexpected(PortableMapError{
            portable_map_kind::ByteCountMismatch,
            "portable map package byte count does not match its expected identity"});
    // Computed even when no hash is expected, because the result stores it.
    const auto package_sha256 = drav_core::sha256::digest(package);
    if (expected.package_sha256 && *expected.package_sha256 != package_sha256)
        return std::unexpected(
            PortableMapError{portable_map_kind::PackageHashMismatch,
                             "portable map package hash does not match its expected identity"});

    stored_zip::StoredZipEntries archive;
    DRAV_TRY_ASSIGN(archive, stored_zip::read_archive(package));
    const auto entries = archive.entries();
    std::string_view manifest_bytes;
    std::string_view runtime_bytes;
    DRAV_TRY_ASSIGN(manifest_bytes, required_entry(entries, "manifest.json"));
    DRAV_TRY_ASSIGN(runtime_bytes, required_entry(entries, "runtime-arena.json"));
    // Both limits are applied before the manifest is parsed and before the arena is hashed or
    // parsed.
    if (runtime_bytes.size() > kMaxRuntimeArenaBytes || manifest_bytes.size() > kMaxManifestBytes)
        return std::unexpected(kBounds);

    OxMapManifest manifest;
    DRAV_TRY_ASSIGN(manifest, oxmap_manifest::decode_manifest(manifest_bytes));
    // This has to follow decoding, since the manifest says whether a preview belongs in the
    // archive and so whether two or three entries are right.
    DRAV_TRY(validate_entry_set(entries, manifest));
    DRAV_TRY(validate_descriptor(manifest.runtime_arena, runtime_bytes));
    if (manifest.preview) {
        std::string_view preview;
        DRAV_TRY_ASSIGN(preview, required_entry(entries, manifest.preview->path));
        DRAV_TRY(validate_descriptor(*manifest.preview, preview));
        if (preview.size() < kMinPreviewBytes || preview.size() > kMaxPreviewBytes ||
            preview.substr(0, kPngSignature.size()) != kPngSignature)
            return std::unexpected(PortableMapError{portable_map_kind::InvalidPreview,
                                                    "portable map preview is not a bounded PNG"});
    }
    // decode_manifest has required artifactSha256 to equal the runtime descriptor's hash, and
    // validate_descriptor has matched that hash to the bytes. Comparing the manifest field is
    // therefore enough to tie the expected hash to the actual arena.
    if (expected.artifact_sha256 && *expected.artifact_sha256 != manifest.artifact_sha256)
        return std::unexpected(
            PortableMapError{portable_map_kind::ArtifactHashMismatch,
                             "portable map artifact hash does not match its expected identity"});

    // On failure the arena error's own kind number is carried through, while the message is a
    // general one.
    auto arena = arena::prepare(runtime_bytes);
    if (!arena)
        return std::unexpected(PortableMapError{static_cast<std::uint8_t>(arena.error().kind),
                                                "portable map runtime arena is invalid"});
    // The arena must be byte for byte its own canonical form, so the same content in another
    // layout, with a different hash, is refused.
    if (arena->canonical_json != runtime_bytes)
        return std::unexpected(PortableMapError{portable_map_kind::InvalidManifest,
                                                "portable map runtime arena is not canonical"});
    DRAV_TRY(validate_runtime_identity(manifest, *arena));

    // The moves come after the last check that reads arena and manifest. The manifest text is
    // copied because manifest_bytes is only a view, and the cast to 32 bits relies on the
    // kMaxPackageBytes check at the start.
    PreparedOxMap map{std::move(*arena), std::move(manifest), std::string(manifest_bytes),
                      package_sha256, static_cast<std::uint32_t>(package.size())};
    return map;
}

}  // namespace arena_data::oxmap
