#pragma once
// Reader of portable map packages (`.oxmap`) from other players: proves a package consistent from
// its outer SHA-256 down to the runtime arena's canonical form. The program never writes them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "arena_data/arena.h"
#include "arena_data/oxmap_manifest.h"
#include "arena_data/portable_map_error.h"
#include "arena_data/stored_zip.h"

namespace arena_data {

struct PortableMapExpectedIdentity {
    std::optional<std::uint32_t> byte_count;
    std::optional<std::array<std::uint8_t, 32>> artifact_sha256;
    std::optional<std::array<std::uint8_t, 32>> package_sha256;
};

struct PreparedOxMap {
    PreparedArena arena;
    OxMapManifest manifest;
    std::string manifest_json;
    std::array<std::uint8_t, 32> package_sha256{};
    std::uint32_t package_byte_count = 0;
};

namespace oxmap {

inline constexpr std::uint64_t kMaxPackageBytes = 16777216;
inline constexpr std::uint64_t kMaxManifestBytes = 65536;
inline constexpr std::uint64_t kMaxRuntimeArenaBytes = 12582912;
inline constexpr std::uint64_t kMinPreviewBytes = 8;
inline constexpr std::uint64_t kMaxPreviewBytes = 4194304;

std::expected<PreparedOxMap, PortableMapError> prepare_oxmap(
    std::string_view package, const PortableMapExpectedIdentity& expected);

// Flat names only: 1 to 128 bytes, no "/" or "\", no "..", no code point below 32 or 127 to 159.
std::expected<void, PortableMapError> validate_entry_path(std::string_view name) noexcept;
std::expected<std::string_view, PortableMapError> required_entry(
    std::span<const stored_zip::StoredZipEntry> entries, std::string_view name) noexcept;
std::expected<void, PortableMapError> validate_entry_set(
    std::span<const stored_zip::StoredZipEntry> entries, const OxMapManifest& manifest) noexcept;
std::expected<void, PortableMapError> validate_descriptor(const OxMapContentDescriptor& descriptor,
                                                          std::string_view data) noexcept;
std::expected<void, PortableMapError> validate_runtime_identity(const OxMapManifest& manifest,
                                                                const PreparedArena& arena);

}  // namespace oxmap
}  // namespace arena_data
