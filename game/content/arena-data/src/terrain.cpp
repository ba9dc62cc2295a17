// Terrain products: the admission's count check and the building of the prepared records.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

namespace {

// The limit counts the primary product together with its patches, so at most 31 patches are
// possible.
constexpr std::uint64_t kMaxTerrainProducts = 32;

// Checks one product's array lengths against its sample grid and adds its vertices and indices to
// the running totals. The array elements themselves are not looked at here; the prepare step
// converts them.
Status check_terrain_product(Value product, TerrainTotals& totals) {
    if (!product.is_object())
        return std::unexpected(invalid("runtime terrain product must be an object"));
    Value render = product;
    Value collision = product;
    Value render_domain = product;
    DRAV_TRY_ASSIGN(render, required_object(product, "render"));
    DRAV_TRY_ASSIGN(collision, required_object(product, "collision"));
    DRAV_TRY_ASSIGN(render_domain, required_object(render, "domain"));
    std::uint64_t count_x = 0;
    std::uint64_t count_z = 0;
    DRAV_TRY_ASSIGN(count_x, required_positive(render_domain, "sampleCountX"));
    DRAV_TRY_ASSIGN(count_z, required_positive(render_domain, "sampleCountZ"));
    std::uint64_t samples = 0;
    // The product sets the length required of the arrays below, so a wrapped value would let short
    // arrays pass. A 5 by 4 grid needs 20 entries in each.
    if (__builtin_mul_overflow(count_x, count_z, &samples))
        return std::unexpected(invalid("runtime terrain vertex count overflows"));
    for (const std::string_view key :
         {"heightsMillimeters", "normalXSnorm16", "normalYSnorm16", "normalZSnorm16"}) {
        Value array = product;
        DRAV_TRY_ASSIGN(array, required_array(render, key));
        if (array.size() != samples)
            return std::unexpected(invalid("runtime terrain render array length is invalid"));
    }
    Value indices = product;
    DRAV_TRY_ASSIGN(indices, required_array(render, "triangleIndices"));
    // Three indices form a triangle. An empty index array also satisfies this.
    if (indices.size() % 3 != 0)
        return std::unexpected(invalid("runtime terrain triangle index count is invalid"));
    Value collision_domain = product;
    DRAV_TRY_ASSIGN(collision_domain, required_object(collision, "domain"));
    for (const auto& [key, render_count] :
         {std::pair<std::string_view, std::uint64_t>{"sampleCountX", count_x},
          std::pair<std::string_view, std::uint64_t>{"sampleCountZ", count_z}}) {
        std::uint64_t count = 0;
        // Zero is let through at this point but fails the comparison, as the render counts were
        // required to be positive.
        DRAV_TRY_ASSIGN(count, required_nonnegative(collision_domain, key));
        if (count != render_count)
            return std::unexpected(
                invalid("runtime terrain render and collision domains disagree"));
    }
    Value heights = product;
    DRAV_TRY_ASSIGN(heights, required_array(collision, "heightsMillimeters"));
    if (heights.size() != samples)
        return std::unexpected(invalid("runtime terrain render and collision domains disagree"));
    // The totals run across the products of a document, so their sum can overflow even when each
    // product fits. The caller drops the totals on error, so a partly updated state does not get
    // out.
    if (__builtin_add_overflow(totals.vertex_count, samples, &totals.vertex_count))
        return std::unexpected(invalid("runtime terrain vertex count overflows"));
    if (__builtin_add_overflow(totals.index_count, std::uint64_t{indices.size()},
                               &totals.index_count))
        return std::unexpected(invalid("runtime terrain index count overflows"));
    return {};
}

}  // namespace

// Settles the shape of the patch list before looking into a product, so an overlong list is
// refused without walking its contents. Without a primary product or patches, the totals come back
// as constructed.
Expected<TerrainTotals> validate_terrain_products(Value document) {
    const auto primary = member(document, "terrainGeometry");
    std::optional<Value> patches;
    if (const auto value = member(document, "terrainGeometryPatches")) {
        if (!value->is_array())
            return std::unexpected(invalid("runtime arena optional array field is invalid"));
        // An absent list and an empty one are different: a document without patches must leave the
        // field out.
        if (value->size() == 0)
            return std::unexpected(invalid("runtime terrain patch list must not be empty"));
        if (!primary)
            return std::unexpected(invalid("runtime terrain patches require a primary product"));
        // The added one is the primary product, known to exist after the check above. 31 patches
        // give 32 and pass, 32 give 33 and fail.
        if (value->size() + 1 > kMaxTerrainProducts)
            return std::unexpected(invalid("runtime terrain product count exceeds the safe range"));
        patches = *value;
    }
    TerrainTotals totals;
    if (primary) {
        // The count is raised after the check succeeds, so product_count covers checked products
        // only.
        DRAV_TRY(check_terrain_product(*primary, totals));
        ++totals.product_count;
    }
    if (patches) {
        for (const Value patch : patches->elements()) {
            DRAV_TRY(check_terrain_product(patch, totals));
            ++totals.product_count;
        }
    }
    return totals;
}

}  // namespace arena

namespace prepared {

using namespace tables;

// Strict decoder: no line breaks or spaces, padding only at the very end, and unused bits must be
// zero. Each byte sequence therefore has one accepted text. Empty text decodes to an empty vector.
Expected<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(invalid("runtime material Base64 length is invalid"));
    std::vector<std::uint8_t> bytes;
    if (text.empty()) return bytes;
    // Four characters carry three bytes. Padding makes the real result up to two bytes shorter, so
    // this is an upper limit and the indexed writes below stay inside it.
    if (!try_reserve(bytes, text.size() / 4 * 3))
        return std::unexpected(allocation_failed("prepared material allocation failed"));
    // Within the reserved capacity: sized once, written by index and cut to the bytes decoded
    // (a material runs to megabytes, one append per byte cost more than the decoding).
    bytes.resize(text.size() / 4 * 3);
    std::uint8_t* const out = bytes.data();
    std::size_t written = 0;
    // Gives the 6-bit value of a character, or -1 for anything else, including the equals sign.
    // Padding in the first or second place of a group is thus reported as an alphabet error.
    const auto sextet = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    constexpr ArenaError kAlphabet = invalid("runtime material Base64 alphabet is invalid");
    constexpr ArenaError kPadding = invalid("runtime material Base64 padding is invalid");
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        const int s1 = sextet(text[at]);
        if (s1 < 0) return std::unexpected(kAlphabet);
        const int s2 = sextet(text[at + 1]);
        if (s2 < 0) return std::unexpected(kAlphabet);
        // Three bytes are spread over four sextets. TWFu gives 19, 22, 5, 46: the first byte is 19
        // << 2 | 22 >> 4 = 77, the second (22 << 4 | 5 >> 2) & 0xFF = 97, the third (5 << 6 | 46)
        // & 0xFF = 110, the text Man.
        out[written++] = static_cast<std::uint8_t>((s1 << 2) | (s2 >> 4));
        if (text[at + 2] == '=') {
            // Two padding characters leave one byte, and the low four bits of the second sextet
            // carry nothing. TQ== passes because Q is 16, whereas TR== fails because R is 17 and
            // leaves a bit set.
            if (!last || (s2 & 0x0F) != 0 || text[at + 3] != '=') return std::unexpected(kPadding);
            break;
        }
        const int s3 = sextet(text[at + 2]);
        if (s3 < 0) return std::unexpected(kAlphabet);
        out[written++] = static_cast<std::uint8_t>(((s2 << 4) | (s3 >> 2)) & 0xFF);
        if (text[at + 3] == '=') {
            // One padding character leaves two bytes and two unused bits in the third sextet: TWE=
            // ends in 4 and passes, TWF= ends in 5 and fails.
            if (!last || (s3 & 0x03) != 0) return std::unexpected(kPadding);
            break;
        }
        const int s4 = sextet(text[at + 3]);
        if (s4 < 0) return std::unexpected(kAlphabet);
        out[written++] = static_cast<std::uint8_t>(((s3 << 6) | s4) & 0xFF);
    }
    // Drops the room reserved for padded positions: TWFuTQ== is sized for 6 bytes and keeps 4.
    bytes.resize(written);
    return bytes;
}

// Used for both the render and the collision domain of a product, so a change to the required
// fields affects both.
Expected<ArenaTerrainDomain> prepare_terrain_domain(Value domain) {
    ArenaTerrainDomain d;
    DRAV_TRY_ASSIGN(d.origin_x_millimeters, required_i64(domain, "originXMillimeters"));
    DRAV_TRY_ASSIGN(d.origin_z_millimeters, required_i64(domain, "originZMillimeters"));
    DRAV_TRY_ASSIGN(d.sample_spacing_millimeters, required_i64(domain, "sampleSpacingMillimeters"));
    DRAV_TRY_ASSIGN(d.sample_count_x, required_u32(domain, "sampleCountX"));
    DRAV_TRY_ASSIGN(d.sample_count_z, required_u32(domain, "sampleCountZ"));
    return d;
}

Expected<std::optional<ArenaTerrainMaterial>> prepare_terrain_material(std::optional<Value> value) {
    // No material is a valid state and comes back as an empty optional within a successful result.
    // A material that is present but broken is an error.
    if (!value) return std::optional<ArenaTerrainMaterial>();
    if (!value->is_object())
        return std::unexpected(invalid("runtime terrain material must be an object"));
    ArenaTerrainMaterial material;
    std::string base;
    DRAV_TRY_ASSIGN(base, required_string(*value, "baseColorRoughnessRgba8Base64"));
    // Decoded before the version is judged: a bad text is reported even for an unknown version.
    DRAV_TRY_ASSIGN(material.base_color_roughness, decode_base64(base));
    std::string version;
    DRAV_TRY_ASSIGN(version, required_string(*value, "materialVersion"));
    if (version == "terrain-material-v1") {
        // Version 1 has just the base texture; the normal and detail fields keep the values they
        // were constructed with, and any such fields in the document are not read.
        material.version = 1;
    } else if (version == "terrain-material-v2") {
        // Version 2 makes the second texture and the detail grid mandatory, so leaving out one of
        // these fields fails the whole material.
        material.version = 2;
        std::string normal;
        DRAV_TRY_ASSIGN(normal, required_string(*value, "normalXYAoRgb8Base64"));
        DRAV_TRY_ASSIGN(material.normal_xy_ao, decode_base64(normal));
        DRAV_TRY_ASSIGN(material.detail_sample_spacing_millimeters,
                        required_i64(*value, "detailSampleSpacingMillimeters"));
        DRAV_TRY_ASSIGN(material.detail_sample_count_x, required_u32(*value, "detailSampleCountX"));
        DRAV_TRY_ASSIGN(material.detail_sample_count_z, required_u32(*value, "detailSampleCountZ"));
    } else {
        return std::unexpected(invalid("runtime terrain material version is unsupported"));
    }
    return std::optional<ArenaTerrainMaterial>(std::move(material));
}

// Converts one product into a record that owns its data. Array lengths are not compared with the
// sample counts here; arena::check_terrain_product does that, so code using the record depends on
// that check having passed.
Expected<ArenaTerrainProduct> prepare_terrain_product(Value product) {
    if (!product.is_object())
        return std::unexpected(invalid("runtime terrain product must be an object"));
    Value render = product;
    Value collision = product;
    DRAV_TRY_ASSIGN(render, required_object(product, "render"));
    DRAV_TRY_ASSIGN(collision, required_object(product, "collision"));
    ArenaTerrainProduct p;
    DRAV_TRY_ASSIGN(p.product_version, required_u32(product, "productVersion"));
    DRAV_TRY_ASSIGN(p.kernel_version, required_string(product, "kernelVersion"));
    DRAV_TRY_ASSIGN(p.source_graph_sha256, required_string(product, "sourceGraphSha256"));
    DRAV_TRY_ASSIGN(p.render_sha256, required_string(product, "renderSha256"));
    DRAV_TRY_ASSIGN(p.collision_sha256, required_string(product, "collisionSha256"));
    Value domain = product;
    DRAV_TRY_ASSIGN(domain, required_object(render, "domain"));
    DRAV_TRY_ASSIGN(p.render.domain, prepare_terrain_domain(domain));
    DRAV_TRY_ASSIGN(p.render.material, prepare_terrain_material(member(render, "material")));
    // Holds each source array in turn. Every fetch must directly precede its conversion, or a
    // table would be filled from the previous array.
    Value array = product;
    DRAV_TRY_ASSIGN(array, required_array(render, "heightsMillimeters"));
    // The element type is chosen per table: heights go through the 32-bit signed conversion,
    // normals through the 16-bit one and triangle indices through the unsigned 32-bit one.
    DRAV_TRY_ASSIGN(p.render.heights_millimeters, prepare_i32_array(array));
    DRAV_TRY_ASSIGN(array, required_array(render, "normalXSnorm16"));
    DRAV_TRY_ASSIGN(p.render.normal_x_snorm16, prepare_i16_array(array));
    DRAV_TRY_ASSIGN(array, required_array(render, "normalYSnorm16"));
    DRAV_TRY_ASSIGN(p.render.normal_y_snorm16, prepare_i16_array(array));
    DRAV_TRY_ASSIGN(array, required_array(render, "normalZSnorm16"));
    DRAV_TRY_ASSIGN(p.render.normal_z_snorm16, prepare_i16_array(array));
    DRAV_TRY_ASSIGN(array, required_array(render, "triangleIndices"));
    DRAV_TRY_ASSIGN(p.render.triangle_indices, prepare_u32_array(array));
    // The collision domain is read from its own object and not copied from the render domain,
    // because the count check compares only the two sample counts, not origin or spacing.
    DRAV_TRY_ASSIGN(domain, required_object(collision, "domain"));
    DRAV_TRY_ASSIGN(p.collision_domain, prepare_terrain_domain(domain));
    DRAV_TRY_ASSIGN(p.category_bits, required_u32(collision, "categoryBits"));
    DRAV_TRY_ASSIGN(p.minimum_height_millimeters,
                    required_i32(collision, "minimumHeightMillimeters"));
    DRAV_TRY_ASSIGN(p.maximum_height_millimeters,
                    required_i32(collision, "maximumHeightMillimeters"));
    DRAV_TRY_ASSIGN(array, required_array(collision, "heightsMillimeters"));
    DRAV_TRY_ASSIGN(p.collision_heights_millimeters, prepare_i32_array(array));
    return p;
}

// Puts the primary product at index 0 when there is one, followed by the patches in document
// order, so patch k is found at index k + 1.
Expected<std::vector<ArenaTerrainProduct>> prepare_terrain_products(Value document) {
    std::optional<Value> patches;
    DRAV_TRY_ASSIGN(patches, optional_array(document, "terrainGeometryPatches"));
    const auto primary = member(document, "terrainGeometry");
    // Both parts are optional here; the rule that patches need a primary product belongs to
    // validate_terrain_products and is not repeated.
    const std::size_t count = (patches ? patches->size() : 0) + (primary ? 1 : 0);
    std::vector<ArenaTerrainProduct> products;
    // A document without terrain is valid and gives an empty vector with no allocation.
    if (count == 0) return products;
    // With the exact count reserved, the moves into the vector below do not trigger a further
    // allocation of its storage.
    if (!try_reserve(products, count))
        return std::unexpected(allocation_failed("prepared terrain product allocation failed"));
    if (primary) {
        ArenaTerrainProduct product;
        DRAV_TRY_ASSIGN(product, prepare_terrain_product(*primary));
        products.push_back(std::move(product));
    }
    if (patches) {
        for (const Value patch : patches->elements()) {
            ArenaTerrainProduct product;
            DRAV_TRY_ASSIGN(product, prepare_terrain_product(patch));
            products.push_back(std::move(product));
        }
    }
    return products;
}

}  // namespace prepared
}  // namespace arena_data
