#pragma once
// The catalogue's error value and the pieces every catalogue module shares: a catalogue model
// entry, the lookup over the ascending model list and the lower-case digest texts.

#include "drav_core/sha256.h"
#include "drav_residency/manifest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_model_catalogue {

enum class CatalogueErrorKind : std::uint8_t {
    Manifest,
    MissingInputLength,
    InvalidInputLength,
    InvalidDigest,
    InvalidModelPath,
    ConflictingModelMetadata,
    InvalidModelCount,
};
std::string_view name(CatalogueErrorKind kind) noexcept;

struct CatalogueResidencyError {
    CatalogueErrorKind kind = CatalogueErrorKind::InvalidModelPath;
    std::optional<drav_residency::ManifestError> manifest;  // only for Manifest

    static CatalogueResidencyError of(CatalogueErrorKind kind) noexcept { return {kind, {}}; }
    static CatalogueResidencyError from(const drav_residency::ManifestError& error) noexcept {
        return {CatalogueErrorKind::Manifest, error};
    }

    friend bool operator==(const CatalogueResidencyError&,
                           const CatalogueResidencyError&) = default;
};

// "InvalidDigest", "Manifest(InvalidLimits(ResourceId(3)))".
std::string debug_string(const CatalogueResidencyError& error);

enum class RuntimeModelFormat : std::uint8_t { Glb, CompiledModelV1 };
// "glb" or "compiled-model-v1".
std::string_view name(RuntimeModelFormat format) noexcept;

struct RuntimeModel {
    std::string path;
    std::uint64_t input_bytes = 0;
    std::string sha256;
    RuntimeModelFormat format = RuntimeModelFormat::Glb;

    friend bool operator==(const RuntimeModel&, const RuntimeModel&) = default;
};

// The model with exactly this path in a list ascending by path bytes, or null.
const RuntimeModel* find_model(std::span<const RuntimeModel> models,
                               std::string_view path) noexcept;

// Exactly 64 characters, each 0-9 or a-f.
bool is_lower_hex_digest(std::string_view text) noexcept;
// The 32 bytes 64 lower-case hexadecimal digits spell; none for any other text.
std::optional<drav_core::sha256::Digest> parse_lower_hex_digest(std::string_view text) noexcept;

}  // namespace drav_model_catalogue
