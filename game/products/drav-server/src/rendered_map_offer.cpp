/*
 * Turns a prepared arena into the map offer a client is shown, in two stages. The first builds and
 * validates an offer for a map that is already installed, with no package to fetch. The second
 * copies that offer's fields, lays the transfer's values over them and validates the result again,
 * so a changed offer passes the same checks as a plain one. Failures come back as values, since
 * the functions are noexcept.
 */
#include "drav_server/rendered/map_offer.h"

#include "drav_core/sha256.h"
#include "drav_server/rendered/error.h"

#include <new>
#include <vector>

namespace drav_server::rendered {

namespace {

using drav_protocol::ProtocolText;
using drav_protocol::Sha256Digest;
using drav_protocol::cbor::ProtocolCodecError;
using Kind = RenderedServerAuthorityError::Kind;

std::unexpected<ProtocolCodecError> missing(std::string_view field) noexcept {
    return std::unexpected(ProtocolCodecError::missing(field));
}

}  // namespace

std::expected<drav_protocol::MapOffer, ProtocolCodecError> preinstalled_map_offer(
    const arena_data::PreparedArena& arena,
    std::span<const std::uint8_t, 32> artifact_sha256) noexcept {
    const auto& meta = arena.data.metadata;
    // Both versions are optional in the metadata and are dereferenced further down, so they have
    // to be tested before the text conversions.
    if (!meta.generator_version) return missing("generatorVersion");
    if (!meta.ruleset_version) return missing("rulesetVersion");
    // A text that ProtocolText refuses is reported under the same field name as an absent one, so
    // the caller cannot tell the two apart.
    const auto arena_id = ProtocolText<128>::try_new(arena.arena_id);
    if (!arena_id) return missing("arenaId");
    const auto compiler = ProtocolText<128>::try_new(meta.compiler_version);
    if (!compiler) return missing("compilerVersion");
    const auto ruleset = ProtocolText<128>::try_new(*meta.ruleset_version);
    if (!ruleset) return missing("rulesetVersion");
    const auto generator = ProtocolText<128>::try_new(*meta.generator_version);
    if (!generator) return missing("generatorVersion");
    std::vector<drav_protocol::ModulePackView> packs;
    // An exception leaving a noexcept function would end the process. Once the reserve has
    // succeeded, the loop's push_backs fit the capacity and cannot reallocate.
    try {
        packs.reserve(meta.module_packs.size());
    } catch (const std::bad_alloc&) {
        return missing("mapOffer");
    }
    for (const auto& pack : meta.module_packs)
        packs.push_back({pack.id, pack.version});
    const auto pack_set = drav_protocol::module_pack_set_sha256(packs);
    if (!pack_set) return missing("mapOffer");
    if (arena.schema_version == 0) return missing("mapOffer");
    drav_protocol::MapOffer::Fields fields{
        Sha256Digest::from_bytes(arena.source_gameplay_sha256),
        Sha256Digest::from_bytes(artifact_sha256),
        0,
        {*pack_set, 1, arena.schema_version, *compiler, *ruleset, *generator},
        0,
        *arena_id,
        drav_protocol::MapTransferPolicy::Preinstalled,
        std::nullopt};
    const auto offer = drav_protocol::MapOffer::try_new(fields);
    if (!offer) return missing("mapOffer");
    return *offer;
}

std::expected<drav_protocol::MapOffer, RenderedServerAuthorityError> with_transfer(
    const drav_protocol::MapOffer& offer, const drav_protocol::MapTransfer& transfer) noexcept {
    auto fields = offer.fields();
    fields.package_bytes = transfer.package_bytes;
    fields.content_port = transfer.content_port;
    fields.package_digest = transfer.package_digest;
    fields.transfer_policy = transfer.transfer_policy;
    const auto changed = drav_protocol::MapOffer::try_new(fields);
    if (!changed) return std::unexpected(RenderedServerAuthorityError::of(Kind::MapAdmission));
    return *changed;
}

std::expected<drav_protocol::MapOffer, RenderedServerAuthorityError> rendered_map_offer(
    const arena_data::PreparedArena& arena, const drav_protocol::MapTransfer& transfer) noexcept {
    // The artifact digest covers the canonical JSON; the gameplay digest beside it in the offer is
    // taken from the arena as stored.
    const auto artifact = drav_core::sha256::digest(arena.canonical_json);
    const auto offer = preinstalled_map_offer(arena, artifact);
    if (!offer) return std::unexpected(RenderedServerAuthorityError::of(Kind::MapAdmission));
    return with_transfer(*offer, transfer);
}

}  // namespace drav_server::rendered
