#include "drav_model_catalogue/residency.h"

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

const RuntimeModel* find_model(std::span<const RuntimeModel> models,
                               std::string_view path) noexcept {
    // std::string_view compares bytes as unsigned characters, the catalogue's order.
    const auto at = std::lower_bound(
        models.begin(), models.end(), path,
        [](const RuntimeModel& model, std::string_view key) { return model.path < key; });
    if (at == models.end() || at->path != path) return nullptr;
    return &*at;
}

namespace {
int lower_hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

bool is_lower_hex_digest(std::string_view text) noexcept {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return lower_hex_value(c) >= 0; });
}

std::optional<drav_core::sha256::Digest> parse_lower_hex_digest(std::string_view text) noexcept {
    if (!is_lower_hex_digest(text)) return std::nullopt;
    drav_core::sha256::Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        digest[i] = static_cast<std::uint8_t>(lower_hex_value(text[2 * i]) * 16 +
                                              lower_hex_value(text[2 * i + 1]));
    }
    return digest;
}

}  // namespace drav_model_catalogue
