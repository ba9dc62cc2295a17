// The supported compatibility is arena data's: the versions its manifest reader accepts and its
// table of module packs. The set digest is the protocol's, the one the server offers with.

#include "drav_client/map_package.h"

#include "arena_data/oxmap_manifest.h"

#include <ostream>
#include <string_view>
#include <vector>

namespace drav_client::map_package {

namespace {

namespace supported = arena_data::oxmap_manifest;
using drav_protocol::MapOffer;
using drav_protocol::Sha256Digest;
using Digest = std::array<std::uint8_t, 32>;

// For the kinds that need no further detail. Archive errors go through from_archive instead, which
// keeps the reader's own error.
std::unexpected<ClientMapPackageError> fail(ClientMapPackageError::Kind kind) noexcept {
    return std::unexpected(ClientMapPackageError::of(kind));
}

// The digest of an arena's or manifest's packs; nothing when memory for it cannot be had.
std::optional<Sha256Digest> pack_set_digest(
    std::span<const arena_data::ArenaModulePack> packs) noexcept {
    std::vector<drav_protocol::ModulePackView> views;
    try {
        // Reserving up front is the one step that allocates. The push_back calls below stay within
        // that capacity, so they cannot throw out of this noexcept function.
        views.reserve(packs.size());
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    for (const auto& pack : packs)
        views.push_back({pack.id, pack.version});
    return drav_protocol::module_pack_set_sha256(views);
}

bool same_pack_set(std::span<const arena_data::ArenaModulePack> packs,
                   const Sha256Digest& offered) noexcept {
    const auto digest = pack_set_digest(packs);
    // A digest that could not be computed counts as a mismatch, so running out of memory never
    // accepts a pack set.
    return digest && *digest == offered;
}

// The offer carries only a digest, not the packs, so the supported sets are hashed and compared
// instead. Each candidate set holds exactly one pack, the supported id at one supported version;
// with two versions in the table, at most two digests are tried.
bool is_supported_pack_set(const Sha256Digest& offered) noexcept {
    for (const std::string_view version : supported::kSupportedModulePackVersions) {
        const drav_protocol::ModulePackView pack{supported::kSupportedModulePackId, version};
        const auto digest = drav_protocol::module_pack_set_sha256(std::span(&pack, 1));
        if (digest && *digest == offered) return true;
    }
    return false;
}

// Holds when the offer names a package by digest and non-zero size. The code that dereferences
// package_digest relies on this check having passed.
bool is_addressed(const MapOffer::Fields& offer) noexcept {
    return offer.transfer_policy != drav_protocol::MapTransferPolicy::Preinstalled &&
           offer.package_digest.has_value() && offer.package_bytes > 0;
}

// Step 5: the validated package names the offered map in every field.
bool names_offered_map(const arena_data::PreparedOxMap& prepared,
                       const MapOffer::Fields& offer) noexcept {
    // Dereferences package_digest without testing it, so callers must have checked is_addressed
    // first. The pack set comes last in the chain, so its allocation and hashing are skipped when
    // a plain field already differs.
    const auto& manifest = prepared.manifest;
    const auto& c = offer.compatibility;
    return manifest.map_id == offer.arena_id.as_str() &&
           manifest.gameplay_sha256 == offer.gameplay.to_bytes() &&
           manifest.artifact_sha256 == offer.artifact.to_bytes() &&
           prepared.package_sha256 == offer.package_digest->to_bytes() &&
           prepared.package_byte_count == offer.package_bytes &&
           manifest.package_version == c.package_version &&
           manifest.arena_schema_version == c.arena_schema_version &&
           manifest.compiler_version == c.compiler_version.as_str() &&
           manifest.ruleset_version == c.ruleset_version.as_str() &&
           manifest.generator_version == c.generator_version.as_str() &&
           same_pack_set(manifest.required_module_packs, c.module_pack_set);
}

}  // namespace

// Only Archive prints a nested detail, in parentheses; the other kinds print their bare name.
std::ostream& operator<<(std::ostream& out, const ClientMapPackageError& error) {
    switch (error.kind) {
        case ClientMapPackageError::Kind::NotAddressed:
            return out << "NotAddressed";
        case ClientMapPackageError::Kind::UnsupportedCompatibility:
            return out << "UnsupportedCompatibility";
        case ClientMapPackageError::Kind::IdentityMismatch:
            return out << "IdentityMismatch";
        case ClientMapPackageError::Kind::Archive:
            return out << "Archive(" << error.archive << ")";
    }
    // Reached for a value outside the listed kinds. With no default case above, a compiler can
    // warn when a new kind is left out of the switch.
    return out << "Unknown";
}

// Every field needs an exact match, with no older or newer version let through, so raising a
// supported constant also stops offers made with the previous value.
bool is_supported_map_compatibility(const drav_protocol::MapCompatibility& c) noexcept {
    return c.package_version == supported::kSupportedPackageVersion &&
           c.arena_schema_version == supported::kSupportedArenaSchemaVersion &&
           c.compiler_version.as_str() == supported::kSupportedCompilerVersion &&
           c.ruleset_version.as_str() == supported::kSupportedRulesetVersion &&
           c.generator_version.as_str() == supported::kSupportedGeneratorVersion &&
           is_supported_pack_set(c.module_pack_set);
}

// Checks run from cheap to costly: the offer itself, its compatibility, the byte count, then the
// archive reader and finally the manifest. The first failure decides the error kind, so a package
// of the wrong size for an unsupported offer reports UnsupportedCompatibility.
std::expected<arena_data::PreparedOxMap, ClientMapPackageError> prepare_addressed_map_package(
    std::span<const std::uint8_t> package, const MapOffer& offer) {
    using Kind = ClientMapPackageError::Kind;
    const auto& fields = offer.fields();
    // Must stay first, because the code below dereferences the package digest.
    if (!is_addressed(fields)) return fail(Kind::NotAddressed);
    if (!is_supported_map_compatibility(fields.compatibility))
        return fail(Kind::UnsupportedCompatibility);
    // Before the reader: a package of another size cannot be the offered one.
    if (package.size() != fields.package_bytes) return fail(Kind::IdentityMismatch);

    const arena_data::PortableMapExpectedIdentity expected{
        .byte_count = fields.package_bytes,
        .artifact_sha256 = fields.artifact.to_bytes(),
        .package_sha256 = fields.package_digest->to_bytes(),
    };
    // A view over the caller's bytes, not a copy, so the package buffer must stay alive and
    // unchanged while the reader runs.
    const std::string_view bytes(reinterpret_cast<const char*>(package.data()), package.size());
    auto prepared = arena_data::oxmap::prepare_oxmap(bytes, expected);
    if (!prepared) return std::unexpected(ClientMapPackageError::from_archive(prepared.error()));
    // The reader was given only the size and two digests, so the map id, gameplay digest, versions
    // and module packs are still to be compared with the offer.
    if (!names_offered_map(*prepared, fields)) return fail(Kind::IdentityMismatch);
    // The dereferenced result is an lvalue, so without the move the whole prepared map would be
    // copied into the return value.
    return std::move(*prepared);
}

// The counterpart for a map already on the client. There is no package here, so the arena's own
// id, digests and metadata are compared, and the package version is checked only against the
// supported one.
bool preinstalled_map_matches_arena(const arena_data::PreparedArena& arena,
                                    const MapOffer& offer) noexcept {
    const auto& fields = offer.fields();
    const auto& c = fields.compatibility;
    const auto& metadata = arena.data.metadata;
    // The generator and ruleset versions are optional in the metadata. Both are tested before
    // being dereferenced, and an arena lacking either one does not match.
    return fields.transfer_policy == drav_protocol::MapTransferPolicy::Preinstalled &&
           is_supported_map_compatibility(c) && arena.arena_id == fields.arena_id.as_str() &&
           arena.source_gameplay_sha256 == fields.gameplay.to_bytes() &&
           arena.artifact_sha256 == fields.artifact.to_bytes() &&
           arena.schema_version == c.arena_schema_version &&
           metadata.compiler_version == c.compiler_version.as_str() &&
           metadata.generator_version.has_value() && metadata.ruleset_version.has_value() &&
           *metadata.generator_version == c.generator_version.as_str() &&
           *metadata.ruleset_version == c.ruleset_version.as_str() &&
           same_pack_set(metadata.module_packs, c.module_pack_set);
}

}  // namespace drav_client::map_package
