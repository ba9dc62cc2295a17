/*
 * Turns error kinds, formats and digests into text and back, and looks models up by path. The
 * catalogue's decoding leans on the digest check here for each entry, and building residency specs
 * leans on the parser to turn that same text into bytes. The lookup is a binary search, so it
 * depends on the path order that decoding enforces.
 */
#include "drav_model_catalogue/residency.h"
#include "drav_core/hex.h"

#include <algorithm>

namespace drav_model_catalogue {

std::string_view name(CatalogueErrorKind kind) noexcept {
    switch (kind) {
        case CatalogueErrorKind::Manifest:
            return "Manifest";
        case CatalogueErrorKind::MissingInputLength:
            return "MissingInputLength";
        case CatalogueErrorKind::InvalidInputLength:
            return "InvalidInputLength";
        case CatalogueErrorKind::InvalidDigest:
            return "InvalidDigest";
        case CatalogueErrorKind::InvalidModelPath:
            return "InvalidModelPath";
        case CatalogueErrorKind::ConflictingModelMetadata:
            return "ConflictingModelMetadata";
        case CatalogueErrorKind::InvalidModelCount:
            return "InvalidModelCount";
    }
    return "InvalidModelPath";
}

std::string debug_string(const CatalogueResidencyError& error) {
    std::string text(name(error.kind));
    // Manifest errors alone carry a nested cause, written in parentheses after the kind.
    if (error.kind == CatalogueErrorKind::Manifest && error.manifest) {
        text += '(';
        text += drav_residency::debug_string(*error.manifest);
        text += ')';
    }
    return text;
}

std::string_view name(RuntimeModelFormat format) noexcept {
    return format == RuntimeModelFormat::Glb ? "glb" : "compiled-model-v1";
}

// Needs models in ascending path order; on an unsorted span the search can miss a path that is
// present.
const RuntimeModel* find_model(std::span<const RuntimeModel> models,
                               std::string_view path) noexcept {
    // std::string_view compares bytes as unsigned characters, the catalogue's order.
    const auto at = std::lower_bound(
        models.begin(), models.end(), path,
        [](const RuntimeModel& model, std::string_view key) { return model.path < key; });
    // The search stops at the first path not less than the key, which may be a different, greater
    // one.
    if (at == models.end() || at->path != path) return nullptr;
    return &*at;
}

bool is_lower_hex_digest(std::string_view text) noexcept {
    return drav_core::hex::is_text(text, 64);
}

std::optional<drav_core::sha256::Digest> parse_lower_hex_digest(std::string_view text) noexcept {
    drav_core::sha256::Digest digest{};
    if (!drav_core::hex::decode_into(text, digest)) return std::nullopt;
    return digest;
}

}  // namespace drav_model_catalogue
