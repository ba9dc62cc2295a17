#pragma once
// Whether a map is exactly the one the server offers: whether this client plays the offered
// compatibility at all, whether downloaded package bytes are the offered package, and whether an
// arena installed with the game is the offered preinstalled map. Pure checks without state or
// host calls, safe on any thread.

#include "arena_data/arena.h"
#include "arena_data/oxmap.h"
#include "arena_data/portable_map_error.h"
#include "drav_protocol/server_config.h"

#include <cstdint>
#include <expected>
#include <iosfwd>
#include <span>

namespace drav_client::map_package {

struct ClientMapPackageError {
    enum class Kind : std::uint8_t {
        NotAddressed,              // the offer names no downloadable package
        UnsupportedCompatibility,  // this client does not play the offered map
        IdentityMismatch,          // the bytes or the validated package are not the offered ones
        Archive,                   // the package reader refused the bytes
    };

    Kind kind = Kind::NotAddressed;
    arena_data::PortableMapError archive;  // the reader's refusal; Archive only

    static constexpr ClientMapPackageError of(Kind kind) noexcept { return {kind, {}}; }
    static constexpr ClientMapPackageError from_archive(arena_data::PortableMapError e) noexcept {
        return {Kind::Archive, e};
    }

    friend bool operator==(const ClientMapPackageError&, const ClientMapPackageError&) = default;
};

// "NotAddressed", ..., "Archive(PortableMapError { kind: 5, message: \"...\" })".
std::ostream& operator<<(std::ostream& out, const ClientMapPackageError& error);

bool is_supported_map_compatibility(const drav_protocol::MapCompatibility& compatibility) noexcept;

// The package checked against the offer; only the first failure is told.
std::expected<arena_data::PreparedOxMap, ClientMapPackageError> prepare_addressed_map_package(
    std::span<const std::uint8_t> package, const drav_protocol::MapOffer& offer);

// Whether an installed arena is the offered preinstalled map. Package terms are not compared.
bool preinstalled_map_matches_arena(const arena_data::PreparedArena& arena,
                                    const drav_protocol::MapOffer& offer) noexcept;

}  // namespace drav_client::map_package

namespace drav_client {
using map_package::ClientMapPackageError;
using map_package::is_supported_map_compatibility;
using map_package::preinstalled_map_matches_arena;
using map_package::prepare_addressed_map_package;
}  // namespace drav_client
