#pragma once
// The map a hosted match offers in every "server-config": the prepared arena's identity and
// compatibility, with the transfer terms under which its package may be fetched.

#include "arena_data/arena.h"
#include "drav_protocol/cbor.h"
#include "drav_protocol/server_config.h"

#include <array>
#include <cstdint>
#include <expected>
#include <span>

namespace drav_server::rendered {

class RenderedServerAuthorityError;

// The arena's offer with the preinstalled terms. Checks generator, ruleset, arena id, compiler,
// ruleset text, generator text, pack digest, then schema; the first failure names its field.
std::expected<drav_protocol::MapOffer, drav_protocol::cbor::ProtocolCodecError>
preinstalled_map_offer(const arena_data::PreparedArena& arena,
                       std::span<const std::uint8_t, 32> artifact_sha256) noexcept;

// The preinstalled offer with `transfer` in place of its terms; any refusal is MapAdmission.
std::expected<drav_protocol::MapOffer, RenderedServerAuthorityError> rendered_map_offer(
    const arena_data::PreparedArena& arena, const drav_protocol::MapTransfer& transfer) noexcept;

// `offer` with `transfer` in place of its terms; MapAdmission when they do not make an offer.
std::expected<drav_protocol::MapOffer, RenderedServerAuthorityError> with_transfer(
    const drav_protocol::MapOffer& offer, const drav_protocol::MapTransfer& transfer) noexcept;

}  // namespace drav_server::rendered
