#pragma once
// `manifest.json` of a map package: stored in the arena's canonical JSON byte for byte.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena_data/portable_map_error.h"
#include "arena_data/tables.h"

namespace arena_data {

struct OxMapContentDescriptor {
    std::string path;
    std::array<std::uint8_t, 32> sha256{};
    std::uint32_t byte_count = 0;
};

struct OxMapManifest {
    std::string map_id;
    std::string title;
    std::string author;
    std::string compiler_version;
    std::string ruleset_version;
    std::string generator_version;
    std::vector<ArenaModulePack> required_module_packs;
    OxMapContentDescriptor runtime_arena;
    std::array<std::uint8_t, 32> gameplay_sha256{};
    std::array<std::uint8_t, 32> artifact_sha256{};
    std::optional<OxMapContentDescriptor> preview;
    std::uint32_t package_version = 0;
    std::uint32_t arena_schema_version = 0;
};

namespace oxmap_manifest {

// What this build plays: a manifest naming anything else is refused, and so is a map offer.
inline constexpr std::uint32_t kSupportedPackageVersion = 1;
inline constexpr std::uint32_t kSupportedArenaSchemaVersion = 1;
inline constexpr std::string_view kSupportedCompilerVersion = "arena-compiler-v2";
inline constexpr std::string_view kSupportedRulesetVersion = "power-grid-v1";
inline constexpr std::string_view kSupportedGeneratorVersion = "arena-gen-v2";
// The only module pack a package may require, and the versions of it this build plays.
inline constexpr std::string_view kSupportedModulePackId = "power-grid-industrial";
inline constexpr std::array<std::string_view, 5> kSupportedModulePackVersions = {
    "1.2.0", "1.3.1", "1.5.0", "1.6.0", "1.7.0"};

bool known_pack(const ArenaModulePack& pack) noexcept;

std::expected<OxMapManifest, PortableMapError> decode_manifest(std::string_view bytes);

}  // namespace oxmap_manifest
}  // namespace arena_data
