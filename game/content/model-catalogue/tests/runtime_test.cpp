/*
 * Renders small catalogue documents from fixture models and checks what
 * RuntimeModelCatalogue::decode makes of them: the models it yields, or the kind of error it
 * reports. The refusal tests go through decode_error, so an expectation or table row can state
 * acceptance and refusal in the same form. Model fields such as format and input_bytes hold raw
 * JSON text, which lets a case write a value the decoder must refuse. The last two tests turn
 * decoded catalogues into residency specs and pin the debug texts of the errors.
 */
#include "drav_model_catalogue/runtime.h"

#include "catalogue_fixture.h"
#include "drav_core/hex.h"

#include <gtest/gtest.h>

namespace drav_model_catalogue {
namespace runtime_test {

namespace {

using testing::DocumentJson;
using testing::glb;
using testing::ModelJson;
using Kind = CatalogueErrorKind;

// The schema is JSON text too, so later cases reuse this document and overwrite it with 2 or 3.
DocumentJson schema1(std::vector<ModelJson> models) {
    DocumentJson document;
    document.schema = "1";
    document.models = std::move(models);
    return document;
}

// An empty result means the document was accepted, so comparing with std::nullopt asserts success.
std::optional<Kind> decode_error(const std::string& text) {
    const auto decoded = RuntimeModelCatalogue::decode(text);
    if (decoded) return std::nullopt;
    return decoded.error().kind;
}

TEST(RuntimeCatalogueDecode, ReadsModelsInOrder) {
    DocumentJson document = schema1({glb("models/a.glb"), glb("models/b/c.glb")});
    // 536870912 is 2^29, the largest length a glb model may state, so this also shows the bound
    // surviving the decode unchanged.
    document.models[1].input_bytes = "536870912";
    // Whitespace on either side of the document is allowed; other trailing text is refused in
    // RefusesDocumentShapes.
    const auto decoded = RuntimeModelCatalogue::decode(" \n" + document.render() + "\t ");
    ASSERT_TRUE(decoded) << debug_string(decoded.error());
    EXPECT_EQ(decoded->schema, 1u);
    ASSERT_EQ(decoded->models.size(), 2u);
    EXPECT_EQ(decoded->models[1].path, "models/b/c.glb");
    EXPECT_EQ(decoded->models[1].input_bytes, 536'870'912u);
    EXPECT_EQ(decoded->models[1].sha256, testing::digest_of("models/b/c.glb"));
    EXPECT_TRUE(decoded->families.empty());
    ASSERT_NE(decoded->find("models/b/c.glb"), nullptr);
    EXPECT_EQ(decoded->find("models/b/c.glb")->path, "models/b/c.glb");
    // find matches whole paths, so a leading directory of a listed model gives null.
    EXPECT_EQ(decoded->find("models/b"), nullptr);
}

// A document padded with blanks to an exact length.
std::string padded_to(std::size_t length) {
    std::string text = schema1({glb("models/a.glb")}).render();
    // The length must not be below the rendered size: the unsigned subtraction would wrap to a
    // huge count and append would throw.
    text.append(length - text.size(), ' ');
    return text;
}

TEST(RuntimeCatalogueDecode, SizeBoundComesBeforeParsing) {
    // The blanks count towards the bound: a text of exactly kMaxCatalogueBytes decodes, and one
    // more blank is refused.
    EXPECT_EQ(decode_error(padded_to(kMaxCatalogueBytes)), std::nullopt);
    EXPECT_EQ(decode_error(padded_to(kMaxCatalogueBytes + 1)), Kind::InvalidModelCount);
    // Not even valid JSON: still the count error, since nothing was parsed.
    EXPECT_EQ(decode_error(std::string(kMaxCatalogueBytes + 1, '{')), Kind::InvalidModelCount);
}

TEST(RuntimeCatalogueDecode, RefusesDocumentShapes) {
    const std::string valid = schema1({glb("models/a.glb")}).render();
    ModelJson fifth = glb("models/a.glb");
    // The extra text is spliced in beside the model's own four keys: path, format, input_bytes and
    // sha256.
    fifth.extra = ",\"extra\":1";
    ModelJson upper = glb("models/a.glb");
    upper.format = "\"GLB\"";
    ModelJson fractional = glb("models/a.glb");
    // The value is a whole number, but its spelling is not an integer, and that alone must refuse
    // it.
    fractional.input_bytes = "1.0";
    ModelJson repeated = glb("models/a.glb");
    // The second path equals the first, so the repetition itself is the fault, not a conflict of
    // values.
    repeated.extra = ",\"path\":\"models/a.glb\"";
    // Shape is judged before counts: the unknown-key row also has no models, yet it expects
    // InvalidModelPath and not InvalidModelCount. Likewise schema -1 is a shape error, while
    // schema 3 in the next test parses and gets the count error.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"blanks", "  \n "},
        {"trailing", valid + "x"},
        {"two objects", valid + valid},
        {"fifth key", schema1({fifth}).render()},
        {"upper-case format", schema1({upper}).render()},
        {"integer written 1.0", schema1({fractional}).render()},
        {"repeated key", schema1({repeated}).render()},
        {"unknown document key", "{\"schema\":1,\"models\":[],\"x\":0}"},
        {"array form", "[1,[]]"},
        {"schema as string", "{\"schema\":\"1\",\"models\":[]}"},
        {"negative schema", "{\"schema\":-1,\"models\":[]}"},
        {"models missing", "{\"schema\":1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(c.text), Kind::InvalidModelPath) << c.name;
}

TEST(RuntimeCatalogueDecode, SchemaFamiliesAndCount) {
    std::vector<ModelJson> many;
    for (int i = 0; i < 257; ++i) {
        char name[32];
        // Zero padding keeps byte order equal to numeric order. Without it m10 would sort before
        // m2, and the list would fail the path order check before showing anything about the
        // count.
        std::snprintf(name, sizeof name, "models/m%03d.glb", i);
        many.push_back(glb(name));
    }
    // The first 256 models are the largest accepted list; the full 257 go one past it.
    std::vector<ModelJson> full(many.begin(), many.begin() + 256);
    DocumentJson empty_families = schema1({glb("models/a.glb")});
    // An empty list is a different case from families left unset. Schema 1 accepts both, and
    // schema 2 refuses both with the count error.
    empty_families.families = std::vector<testing::FamilyJson>{};
    DocumentJson schema2_empty = empty_families;
    schema2_empty.schema = "2";
    DocumentJson schema2_absent = schema1({glb("models/a.glb")});
    schema2_absent.schema = "2";
    DocumentJson schema3 = schema1({glb("models/a.glb")});
    schema3.schema = "3";
    const struct {
        const char* name;
        std::string text;
        std::optional<Kind> error;
    } cases[] = {
        {"256 models", schema1(full).render(), std::nullopt},
        {"257 models", schema1(many).render(), Kind::InvalidModelCount},
        {"no models", schema1({}).render(), Kind::InvalidModelCount},
        {"schema 1, empty families", empty_families.render(), std::nullopt},
        {"schema 2, empty families", schema2_empty.render(), Kind::InvalidModelCount},
        {"schema 2, no families", schema2_absent.render(), Kind::InvalidModelCount},
        {"schema 3", schema3.render(), Kind::InvalidModelCount},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(c.text), c.error) << c.name;
}

TEST(RuntimeCatalogueDecode, PathRule) {
    // The format is set apart from the path, so a row can pair an extension with the wrong format.
    const auto with_path = [](const std::string& path, const std::string& format) {
        ModelJson model = glb(path);
        model.format = "\"" + format + "\"";
        return schema1({model}).render();
    };
    const struct {
        std::string path;
        std::string format;
        bool accepted;
    } cases[] = {
        {"models/.glb", "glb", true},
        {"models/a/b_c-d.e.glb", "glb", true},
        {"models/a.dvmt", "compiled-model-v1", true},
        {"models/a.glb", "compiled-model-v1", false},
        {"models/a.dvmt", "glb", false},
        {"models//a.glb", "glb", false},
        {"models/./a.glb", "glb", false},
        {"models/../a.glb", "glb", false},
        {"models/a b.glb", "glb", false},
        {"Models/a.glb", "glb", false},
        {"other/a.glb", "glb", false},
        {"models.glb", "glb", false},
        {"models/a+b.glb", "glb", false},
        {"/models/a.glb", "glb", false},
    };
    for (const auto& c : cases) {
        // Wrapping the kind in std::optional gives both arms of the conditional a common type with
        // std::nullopt.
        EXPECT_EQ(decode_error(with_path(c.path, c.format)),
                  c.accepted ? std::nullopt : std::optional(Kind::InvalidModelPath))
            << c.path << " " << c.format;
    }
}

TEST(RuntimeCatalogueDecode, PathOrderIsByBytes) {
    // 'B' is 0x42 and 'a' is 0x61, so upper case comes first; an order that ignored case would
    // reverse these two results.
    EXPECT_EQ(decode_error(schema1({glb("models/B.glb"), glb("models/a.glb")}).render()),
              std::nullopt);
    EXPECT_EQ(decode_error(schema1({glb("models/a.glb"), glb("models/B.glb")}).render()),
              Kind::InvalidModelPath);
    // Equal neighbours are refused, so paths must rise strictly and no path can appear twice.
    EXPECT_EQ(decode_error(schema1({glb("models/a.glb"), glb("models/a.glb")}).render()),
              Kind::InvalidModelPath);
    // A prefix sorts first.
    EXPECT_EQ(decode_error(schema1({glb("models/a.glb"), glb("models/a.glb/b.glb")}).render()),
              std::nullopt);
}

TEST(RuntimeCatalogueDecode, InputBytesAndDigest) {
    const auto one = [](const std::string& bytes, const std::string& format,
                        const std::string& digest) {
        // The extension follows the format, since a mismatch would be reported as InvalidModelPath
        // and hide the length or digest under test.
        ModelJson model = glb(format == "glb" ? "models/a.glb" : "models/a.dvmt");
        model.input_bytes = bytes;
        model.format = "\"" + format + "\"";
        // An empty digest argument keeps the fixture's own digest; it does not test an empty one.
        if (!digest.empty()) model.sha256 = digest;
        return decode_error(schema1({model}).render());
    };
    const std::string good = testing::digest_of("x");
    std::string upper = good;
    // Only the case of the letters is wrong here: the length stays the same and A and F are hex
    // digits.
    upper[0] = 'A';
    upper[1] = 'F';
    EXPECT_EQ(one("0", "glb", ""), Kind::InvalidInputLength);
    EXPECT_EQ(one("536870912", "glb", ""), std::nullopt);
    EXPECT_EQ(one("536870913", "glb", ""), Kind::InvalidInputLength);
    // The limit depends on the format: 2^29 bytes for glb but 2^26, or 67108864, for
    // compiled-model-v1, so the glb maximum is eight times too large here.
    EXPECT_EQ(one("536870912", "compiled-model-v1", ""), Kind::InvalidInputLength);
    EXPECT_EQ(one("67108864", "compiled-model-v1", ""), std::nullopt);
    EXPECT_EQ(one("67108864", "glb", ""), std::nullopt);
    // This is 2^64, one past the largest 64-bit unsigned value, so it is refused as a malformed
    // document and not as a length out of range.
    EXPECT_EQ(one("18446744073709551616", "glb", ""), Kind::InvalidModelPath);
    EXPECT_EQ(one("1", "glb", upper), Kind::InvalidDigest);
    EXPECT_EQ(one("1", "glb", good.substr(1)), Kind::InvalidDigest);
    EXPECT_EQ(one("1", "glb", good + "0"), Kind::InvalidDigest);
    EXPECT_EQ(one("1", "glb", good.substr(1) + "g"), Kind::InvalidDigest);
}

TEST(RuntimeCatalogueDecode, ChecksRunModelByModel) {
    ModelJson bad_digest = glb("models/a.glb");
    bad_digest.sha256 = "00";
    ModelJson bad_length = glb("models/b.glb");
    bad_length.input_bytes = "0";
    // The second model is faulty too: its path sorts before models/a.glb, because '.' is below
    // 'g'. Getting the first model's digest error shows that paths are not all checked up front.
    EXPECT_EQ(decode_error(schema1({bad_digest, glb("models/a..b/.glb")}).render()),
              Kind::InvalidDigest);
    EXPECT_EQ(decode_error(schema1({bad_digest, glb("models//b.glb")}).render()),
              Kind::InvalidDigest);
    // Within one model the length is judged before the digest.
    bad_length.sha256 = "00";
    EXPECT_EQ(decode_error(schema1({bad_length}).render()), Kind::InvalidInputLength);
}

TEST(RuntimeCatalogueSpecs, IdsStorageAndLimits) {
    // The compiled model sits between two glb models, so the loop below also shows that ids follow
    // catalogue order whatever the storage.
    ModelJson compiled = glb("models/b.dvmt");
    compiled.format = "\"compiled-model-v1\"";
    compiled.input_bytes = "7";
    const auto catalogue = RuntimeModelCatalogue::decode(
        schema1({glb("models/a.glb"), compiled, glb("models/c.glb")}).render());
    ASSERT_TRUE(catalogue);
    const auto specs = catalogue->residency_specs(18, 1, 1234, 5678);
    ASSERT_TRUE(specs) << debug_string(specs.error());
    ASSERT_EQ(specs->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const auto& spec = (*specs)[i];
        EXPECT_EQ(spec.id.get(), i + 1);
        ASSERT_TRUE(spec.source);
        EXPECT_EQ(spec.source->kind(), 18u);
        EXPECT_EQ(spec.source->locator(), catalogue->models[i].path);
        EXPECT_EQ(drav_core::hex::lower(spec.digest), catalogue->models[i].sha256);
        EXPECT_EQ(spec.format, 1u);
        EXPECT_EQ(spec.device_bytes, 5678u);
        EXPECT_TRUE(spec.dependencies.empty());
        EXPECT_TRUE(spec.valid_storage());
    }
    EXPECT_EQ((*specs)[0].storage, drav_residency::kStorageModel);
    EXPECT_EQ((*specs)[0].prepared_bytes, 1234u);
    EXPECT_EQ((*specs)[1].storage, drav_residency::kStorageCompiledModel);
    // A compiled model ignores the prepared size passed in (1234) and takes 67108864, the same
    // figure as its input limit.
    EXPECT_EQ((*specs)[1].prepared_bytes, 67'108'864u);
    EXPECT_EQ((*specs)[1].input_bytes, 7u);

    // A GLB prepared size of 0 fails at the first GLB model, whose id is 2 here.
    const auto compiled_first =
        RuntimeModelCatalogue::decode(schema1({compiled, glb("models/c.glb")}).render());
    ASSERT_TRUE(compiled_first);
    const auto zero = compiled_first->residency_specs(18, 1, 0, 5678);
    ASSERT_FALSE(zero);
    EXPECT_EQ(debug_string(zero.error()), "Manifest(InvalidLimits(ResourceId(2)))");

    // The two calls differ by one byte and fix the edge of the range: a prepared size 100 below
    // the 64-bit maximum fits, 99 below does not, and the first model is blamed.
    const auto huge = catalogue->residency_specs(18, 1, UINT64_MAX - 100, 0);
    ASSERT_TRUE(huge) << debug_string(huge.error());
    const auto over = catalogue->residency_specs(18, 1, UINT64_MAX - 99, 0);
    ASSERT_FALSE(over);
    EXPECT_EQ(debug_string(over.error()), "Manifest(InvalidLimits(ResourceId(1)))");

    // The first argument is the source kind, and 0 is refused with an error that names no resource
    // id.
    const auto no_class = catalogue->residency_specs(0, 1, 1, 1);
    ASSERT_FALSE(no_class);
    EXPECT_EQ(debug_string(no_class.error()), "Manifest(InvalidSource)");
}

TEST(CatalogueResidencyError, DebugTexts) {
    EXPECT_EQ(debug_string(CatalogueResidencyError::of(Kind::InvalidDigest)), "InvalidDigest");
    EXPECT_EQ(debug_string(CatalogueResidencyError::of(Kind::MissingInputLength)),
              "MissingInputLength");
    EXPECT_EQ(debug_string(CatalogueResidencyError::of(Kind::ConflictingModelMetadata)),
              "ConflictingModelMetadata");
    // A manifest error is printed nested inside Manifest(...), with its resource id, while the
    // catalogue's own kinds above print as bare names.
    EXPECT_EQ(debug_string(
                  CatalogueResidencyError::from({drav_residency::ManifestErrorKind::InvalidLimits,
                                                 drav_residency::ResourceId::try_new(3)})),
              "Manifest(InvalidLimits(ResourceId(3)))");
}

}  // namespace
}  // namespace runtime_test
}  // namespace drav_model_catalogue
