#pragma once
// The refusal of a portable map package. The kind numbers are an interface: the client passes
// them on unchanged and numbers its own cases above 24.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace arena_data {

// Kinds 0 to 3 repeat the ArenaErrorKind of the package's runtime arena.
namespace portable_map_kind {
inline constexpr std::uint8_t PackageBounds = 4;
inline constexpr std::uint8_t NonCanonicalArchive = 5;
inline constexpr std::uint8_t DuplicatePath = 6;
inline constexpr std::uint8_t UnsafePath = 7;
inline constexpr std::uint8_t MissingEntry = 8;
inline constexpr std::uint8_t UnexpectedEntry = 9;
inline constexpr std::uint8_t InvalidManifest = 10;
inline constexpr std::uint8_t UnsupportedPackageVersion = 11;
inline constexpr std::uint8_t UnsupportedArenaSchema = 12;
inline constexpr std::uint8_t UnsupportedCompiler = 13;
inline constexpr std::uint8_t UnsupportedRuleset = 14;
inline constexpr std::uint8_t UnsupportedGenerator = 15;
inline constexpr std::uint8_t UnsupportedDependency = 16;
inline constexpr std::uint8_t InvalidSha256 = 17;
inline constexpr std::uint8_t ByteCountMismatch = 18;
inline constexpr std::uint8_t EntryHashMismatch = 19;
inline constexpr std::uint8_t InvalidPreview = 20;
inline constexpr std::uint8_t ArtifactHashMismatch = 21;
inline constexpr std::uint8_t PackageHashMismatch = 22;
inline constexpr std::uint8_t ValidationAllocationFailed = 24;
}  // namespace portable_map_kind

struct PortableMapError {
    std::uint8_t kind = 0;
    std::string_view message;  // a string literal

    friend bool operator==(const PortableMapError&, const PortableMapError&) = default;
};

// PortableMapError { kind: 5, message: "portable map archive is not canonical stored ZIP" }
std::string to_debug_string(const PortableMapError& error);
std::ostream& operator<<(std::ostream& out, const PortableMapError& error);

}  // namespace arena_data
