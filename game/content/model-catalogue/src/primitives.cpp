/*
 * Serves the locator, size and digest of each built-in primitive model from one fixed table, and
 * builds a residency resource description from such a row. The accessors and residency_spec all go
 * through primitive(), so they cannot disagree about a model.
 */
#include "drav_model_catalogue/primitives.h"

#include "primitive_models.h"

#include <algorithm>
#include <limits>

namespace drav_model_catalogue {

namespace {

struct Primitive {
    std::string_view locator;
    std::uint64_t input_bytes;
    drav_core::sha256::Digest digest;
};

drav_core::sha256::Digest to_digest(const std::uint8_t (&bytes)[32]) {
    drav_core::sha256::Digest digest{};
    std::copy(std::begin(bytes), std::end(bytes), digest.begin());
    return digest;
}

// The enumerator's value is the row index and is not range-checked, so the rows must keep the
// order of PrimitiveModel. The table is static, which keeps the reference that digest() returns
// valid after the call.
const Primitive& primitive(PrimitiveModel model) noexcept {
    static const Primitive table[] = {
        {"models/cube.glb", generated::k_cube_bytes, to_digest(generated::k_cube_sha256)},
        {"models/plane.glb", generated::k_plane_bytes, to_digest(generated::k_plane_sha256)},
        {"models/blocks/default/block-default.glb", generated::k_default_block_bytes,
         to_digest(generated::k_default_block_sha256)},
    };
    return table[static_cast<std::size_t>(model)];
}

}  // namespace

std::string_view locator(PrimitiveModel model) noexcept {
    return primitive(model).locator;
}

std::uint64_t input_bytes(PrimitiveModel model) noexcept {
    return primitive(model).input_bytes;
}

const drav_core::sha256::Digest& digest(PrimitiveModel model) noexcept {
    return primitive(model).digest;
}

std::expected<drav_residency::ResourceSpec, CatalogueResidencyError> residency_spec(
    PrimitiveModel model, drav_residency::ResourceId id, std::uint32_t source_kind,
    std::uint32_t format, std::uint64_t prepared_bytes, std::uint64_t device_bytes) {
    using drav_residency::ManifestError;
    using drav_residency::ManifestErrorKind;
    const Primitive& entry = primitive(model);
    auto source = drav_residency::ResourceSource::try_new(source_kind, entry.locator);
    if (!source) {
        return std::unexpected(
            CatalogueResidencyError::from(ManifestError{ManifestErrorKind::InvalidSource, {}}));
    }
    // Subtracting from the maximum tests whether input plus prepared bytes would exceed 64 bits
    // without doing an addition that could wrap. If prepared_bytes were the maximum, any input
    // size above 0 would be refused. Unlike the source error above, this one carries the resource
    // id.
    if (prepared_bytes == 0 ||
        entry.input_bytes > std::numeric_limits<std::uint64_t>::max() - prepared_bytes) {
        return std::unexpected(
            CatalogueResidencyError::from(ManifestError{ManifestErrorKind::InvalidLimits, id}));
    }
    return drav_residency::ResourceSpec{
        id,     std::move(*source), entry.digest,   drav_residency::kStorageModel,
        format, entry.input_bytes,  prepared_bytes, device_bytes,
        {}};
}

}  // namespace drav_model_catalogue
