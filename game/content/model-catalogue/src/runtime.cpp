/*
 * Reads the JSON model catalogue, checks it, and turns it into residency specs. Decoding runs in
 * two stages: the document is first read into plain records, where a wrong shape or type rejects
 * it whole, and then the limits, path order, lengths and digests are checked over those records.
 * Families are admitted last, against models that have already passed. The specs are built from
 * the models in catalogue order, so a model's position decides its resource id.
 */
#include "drav_model_catalogue/runtime.h"

#include "reading.h"

#include <array>
#include <limits>

namespace drav_model_catalogue {

using drav_json::Field;
using drav_json::Presence;
using drav_json::RecordReader;

namespace {

CatalogueResidencyError fail(CatalogueErrorKind kind) {
    return CatalogueResidencyError::of(kind);
}

// Compares ASCII ranges directly, so the locale has no say; spaces, backslashes, colons and
// percent signs are refused.
bool path_byte(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_';
}

// The position in this array is the index given to reader.get, so reordering entries means
// changing read_document too.
constexpr std::array<Field, 3> kDocumentFields{{
    {"schema", Presence::required},
    {"models", Presence::required},
    {"progressiveFamilies", Presence::optional},
}};
// Indexed by position in read_model, as with kDocumentFields.
constexpr std::array<Field, 4> kModelFields{{
    {"path", Presence::required},
    {"inputBytes", Presence::required},
    {"sha256", Presence::required},
    {"format", Presence::required},
}};

// Checks field types and the format name alone; the path's shape, the length limit and the digest
// are left to decode.
std::optional<RuntimeModel> read_model(drav_json::Value value) {
    RecordReader reader(kModelFields, drav_json::UnknownKeys::refuse, drav_json::ArrayForm::refuse);
    if (!reader.read(value)) return std::nullopt;
    RuntimeModel model;
    auto path = reading::text(reader.get(0));
    auto bytes = reading::u64(reader.get(1));
    auto sha = reading::text(reader.get(2));
    auto format = reading::text(reader.get(3));
    if (!path || !bytes || !sha || !format) return std::nullopt;
    if (*format == "glb") {
        model.format = RuntimeModelFormat::Glb;
    } else if (*format == "compiled-model-v1") {
        model.format = RuntimeModelFormat::CompiledModelV1;
    } else {
        return std::nullopt;
    }
    model.path = std::move(*path);
    model.input_bytes = *bytes;
    model.sha256 = std::move(*sha);
    return model;
}

// The document read into its records; none on any parse failure.
std::optional<RuntimeModelCatalogue> read_document(std::string_view bytes) {
    // Repeated keys are judged per record (the static authority ignores its unknown keys).
    const auto document =
        drav_json::parse(bytes, drav_json::ReadOptions(drav_json::DuplicateKeys::keep_all));
    if (!document) return std::nullopt;
    RecordReader reader(kDocumentFields, drav_json::UnknownKeys::refuse,
                        drav_json::ArrayForm::refuse);
    if (!reader.read(document->root())) return std::nullopt;
    RuntimeModelCatalogue catalogue;
    const auto schema = reading::u32(reader.get(0));
    const auto models = reader.get(1);
    if (!schema || !models || !models->is_array()) return std::nullopt;
    catalogue.schema = *schema;
    // The reservation is capped at one over the limit, so a huge array cannot demand a huge
    // allocation up front. The loop still reads each element, and decode refuses the excess count.
    catalogue.models.reserve(std::min<std::size_t>(models->size(), kMaxCatalogueModels + 1));
    for (drav_json::Value element : models->elements()) {
        auto model = read_model(element);
        if (!model) return std::nullopt;
        catalogue.models.push_back(std::move(*model));
    }
    // An absent key and an empty array both leave family_records empty; decode judges that against
    // the schema.
    if (const auto families = reader.get(2)) {
        if (!families->is_array()) return std::nullopt;
        for (drav_json::Value element : families->elements()) {
            auto family = reading::family_record(element);
            if (!family) return std::nullopt;
            catalogue.family_records.push_back(std::move(*family));
        }
    }
    return catalogue;
}

}  // namespace

// The extension must agree with the format, so a path ending in .glb is refused for a compiled
// model.
bool valid_model_path(std::string_view path, RuntimeModelFormat format) noexcept {
    const std::string_view extension = format == RuntimeModelFormat::Glb ? ".glb" : ".dvmt";
    if (path.size() < 7 || !path.starts_with("models/") || !path.ends_with(extension)) {
        return false;
    }
    for (char c : path) {
        if (!path_byte(c)) return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view segment = path.substr(start, end - start);
        // Splitting "models/a//b.glb" gives "models", "a" and then an empty segment, which is
        // refused here. Refusing dot segments keeps one spelling per path and stops it climbing
        // out of its folder.
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

std::expected<RuntimeModelCatalogue, CatalogueResidencyError> RuntimeModelCatalogue::decode(
    std::string_view document) {
    // Checked before parsing, so an oversized document costs no parse.
    if (document.size() > kMaxCatalogueBytes)
        return std::unexpected(fail(CatalogueErrorKind::InvalidModelCount));
    auto catalogue = read_document(document);
    if (!catalogue) return std::unexpected(fail(CatalogueErrorKind::InvalidModelPath));
    // Schema 1 must have no family records and schema 2 at least one. Other schema numbers also
    // get a value here but are refused by the next test.
    const bool families_fit = catalogue->schema == 1 ? catalogue->family_records.empty()
                                                     : !catalogue->family_records.empty();
    if ((catalogue->schema != 1 && catalogue->schema != 2) || catalogue->models.empty() ||
        catalogue->models.size() > kMaxCatalogueModels || !families_fit) {
        return std::unexpected(fail(CatalogueErrorKind::InvalidModelCount));
    }
    const RuntimeModel* previous = nullptr;
    for (const RuntimeModel& model : catalogue->models) {
        // Strictly ascending order rejects duplicates as well as disorder, and find_model's binary
        // search rests on it. The order is by byte: "models/a.glb" followed by "models/B.glb" is
        // refused, since 'B' is 0x42 and 'a' is 0x61.
        if (!valid_model_path(model.path, model.format) ||
            (previous != nullptr &&
             !(std::string_view(previous->path) < std::string_view(model.path)))) {
            return std::unexpected(fail(CatalogueErrorKind::InvalidModelPath));
        }
        const std::uint64_t limit = model.format == RuntimeModelFormat::Glb
                                        ? kMaxGlbInputBytes
                                        : kMaxCompiledModelInputBytes;
        // The limit itself is accepted; zero is not.
        if (model.input_bytes == 0 || model.input_bytes > limit) {
            return std::unexpected(fail(CatalogueErrorKind::InvalidInputLength));
        }
        if (!is_lower_hex_digest(model.sha256)) {
            return std::unexpected(fail(CatalogueErrorKind::InvalidDigest));
        }
        previous = &model;
    }
    // Runs after the loop so that families are matched against models already in order and
    // checked; its error is passed on unchanged.
    auto families = admit(catalogue->models, catalogue->family_records);
    if (!families) return std::unexpected(families.error());
    catalogue->families = std::move(*families);
    return std::move(*catalogue);
}

std::expected<std::vector<drav_residency::ResourceSpec>, CatalogueResidencyError>
RuntimeModelCatalogue::residency_specs(std::uint32_t source_kind, std::uint32_t format,
                                       std::uint64_t glb_prepared_bytes,
                                       std::uint64_t device_bytes) const {
    using drav_residency::ManifestError;
    using drav_residency::ManifestErrorKind;
    std::vector<drav_residency::ResourceSpec> specs;
    specs.reserve(models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        // Ids are one-based positions, so models[0] gets id 1. This bound keeps the cast to 32
        // bits from truncating, and inserting a model shifts the ids of those after it.
        if (i + 1 >= std::numeric_limits<std::uint32_t>::max()) {
            return std::unexpected(fail(CatalogueErrorKind::InvalidModelCount));
        }
        const RuntimeModel& model = models[i];
        const auto id = drav_residency::ResourceId::try_new(static_cast<std::uint32_t>(i + 1));
        const bool glb = model.format == RuntimeModelFormat::Glb;
        // The caller's figure applies to GLB models; compiled ones take a fixed constant.
        const std::uint64_t prepared = glb ? glb_prepared_bytes : kCompiledModelPreparedBytes;
        // Written as a subtraction because input_bytes + prepared could itself wrap around and
        // pass a plain comparison.
        if (prepared == 0 ||
            model.input_bytes > std::numeric_limits<std::uint64_t>::max() - prepared) {
            return std::unexpected(
                CatalogueResidencyError::from(ManifestError{ManifestErrorKind::InvalidLimits, id}));
        }
        // Decoded entries have passed the digest check already; the parse is still tested because
        // models can also be filled without decode.
        const auto digest = parse_lower_hex_digest(model.sha256);
        if (!digest) return std::unexpected(fail(CatalogueErrorKind::InvalidDigest));
        auto source = drav_residency::ResourceSource::try_new(source_kind, model.path);
        if (!source) {
            return std::unexpected(
                CatalogueResidencyError::from(ManifestError{ManifestErrorKind::InvalidSource, {}}));
        }
        drav_residency::ResourceSpec spec{
            *id,      std::move(*source),
            *digest,  glb ? drav_residency::kStorageModel : drav_residency::kStorageCompiledModel,
            format,   model.input_bytes,
            prepared, device_bytes,
            {}};
        specs.push_back(std::move(spec));
    }
    return specs;
}

}  // namespace drav_model_catalogue
