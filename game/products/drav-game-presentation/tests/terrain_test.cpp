/*
 * Checks how an arena's terrain product becomes baked geometry, an owned input with a memory
 * reservation, and finally a list of arena instances. One small hand-made product is varied by
 * material version or by breaking a single field, so byte counts and errors can be worked out by
 * hand. The input reserves memory from a budget, bakes the geometry and hands out a shared reader
 * that encodes it. A fake budget shows when bytes are taken and given back, and Python computes
 * the SHA-256 that the locator must contain.
 */
#include "drav_game_presentation/terrain.h"

#include "arena_data/tables.h"
#include "drav_core/bounded_vec.h"
#include "drav_core/hex.h"
#include "drav_presentation/terrain_residency.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <string>

namespace drav_game_presentation {
namespace terrain_test {

namespace {

using drav_residency::ResourceError;

// Arbitrary but well-formed: 64 hex digits. Geometry hands it back as source_digest, while the
// name in the locator comes from the encoded bytes.
constexpr std::string_view kDigest =
    "5c1f00d0a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091";

// A 5 x 4 grid, spacing 2 m, origin (-6 m, 4 m), heights -300 to 900 mm.
arena_data::ArenaTerrainProduct product(int material_version) {
    arena_data::ArenaTerrainProduct p;
    auto& r = p.render;
    r.domain = {-6000, 4000, 2000, 5, 4};
    for (int i = 0; i < 20; ++i) {
        // The formula stays between 0 and 499, so points 3 and 17 alone set the extremes. They
        // must agree with the minimum and maximum declared below, or baking fails.
        r.heights_millimeters.push_back(i == 3 ? -300 : i == 17 ? 900 : (i * 37) % 500);
        r.normal_x_snorm16.push_back(static_cast<std::int16_t>(i * 10 - 100));
        r.normal_y_snorm16.push_back(32000);
        r.normal_z_snorm16.push_back(static_cast<std::int16_t>(-i));
    }
    // Splits each of the 3 x 4 cells into two triangles sharing a diagonal. The first cell gives
    // 0, 5, 1 and 1, 5, 6. In all that is 72 indices, or 288 bytes at four bytes each.
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t b = row * 5 + k;
            r.triangle_indices.insert(r.triangle_indices.end(),
                                      {b, b + 5, b + 1, b + 1, b + 5, b + 6});
        }
    }
    p.minimum_height_millimeters = -300;
    p.maximum_height_millimeters = 900;
    p.render_sha256 = std::string(kDigest);
    // Version 0 leaves the material out. Version 1 has point data only, version 2 adds the detail
    // texture, and a higher number gives a version that baking rejects.
    if (material_version > 0) {
        arena_data::ArenaTerrainMaterial m;
        m.version = static_cast<std::uint32_t>(material_version);
        // Four bytes for each of the 20 points.
        m.base_color_roughness.assign(80, 0x5a);
        if (material_version == 2) {
            m.detail_sample_spacing_millimeters = 1000;
            m.detail_sample_count_x = 9;  // (5 - 1) * 2000 / 1000 + 1
            m.detail_sample_count_z = 7;  // (4 - 1) * 2000 / 1000 + 1
            // One entry of three bytes for each of the 9 * 7 = 63 samples, 189 bytes in total.
            for (int t = 0; t < 63; ++t)
                m.normal_xy_ao.insert(m.normal_xy_ao.end(), {128, 127, 200});
        }
        r.material = m;
    }
    return p;
}

// Records every reservation and how many bytes are still held.
class FakeBudget final : public drav_residency::SourceMemoryBudget {
  public:
    // Gives its bytes back to the budget when destroyed, through a plain pointer. The budget must
    // therefore outlive every reservation, which is why the tests declare it first.
    struct Reservation final : drav_residency::SourceMemoryReservation {
        Reservation(FakeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        ~Reservation() override { budget_->held -= bytes_; }
        std::uint64_t bytes() const noexcept override { return bytes_; }
        FakeBudget* budget_;
        std::uint64_t bytes_;
    };

    std::expected<std::unique_ptr<drav_residency::SourceMemoryReservation>, ResourceError> reserve(
        std::uint64_t bytes) override {
        // Recorded before the refusal check, so a refused request is listed too but never counts
        // as held.
        requests.push_back(bytes);
        if (refuse) return std::unexpected(ResourceError::Budget);
        held += bytes;
        return std::make_unique<Reservation>(this, bytes);
    }

    std::vector<std::uint64_t> requests;
    std::uint64_t held = 0;
    bool refuse = false;
};

drav_residency::ResourceId rid(std::uint32_t v) {
    return drav_residency::ResourceId::try_new(v).value();
}

TEST(BakedTerrainGeometryFromProductTest, MaterialModes) {
    const auto none = baked_terrain_geometry(product(0));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->material().mode, drav_presentation::TerrainMaterialMode::None);
    EXPECT_EQ(none->source_digest(), kDigest);
    EXPECT_EQ(none->columns(), 5u);
    EXPECT_EQ(none->rows(), 4u);
    EXPECT_EQ(none->origin_x(), -6000);
    const auto v1 = baked_terrain_geometry(product(1));
    ASSERT_TRUE(v1.has_value());
    EXPECT_EQ(v1->material().mode, drav_presentation::TerrainMaterialMode::PerPoint);
    const auto v2 = baked_terrain_geometry(product(2));
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->material().mode, drav_presentation::TerrainMaterialMode::PerPointWithTexture);
    EXPECT_EQ(v2->material().texture_width, 9u);
    EXPECT_EQ(v2->material().texel_size, 1000u);
    EXPECT_EQ(baked_terrain_geometry(product(3)).error(), ResourceError::InvalidData);
    auto coarse_texture = product(2);
    // At 2000 mm spacing the texture would need (5 - 1) * 2000 / 2000 + 1 = 5 samples across, but
    // the counts still say 9 by 7.
    coarse_texture.render.material->detail_sample_spacing_millimeters = 2000;
    EXPECT_EQ(baked_terrain_geometry(coarse_texture).error(), ResourceError::InvalidData);
    auto off = product(0);
    // One millimeter above the tallest point is enough to be rejected, so the declared range must
    // match the heights exactly.
    off.maximum_height_millimeters = 901;
    EXPECT_EQ(baked_terrain_geometry(off).error(), ResourceError::InvalidData);
}

TEST(OwnedTerrainInputTest, SpecificationLimitsAndMesh) {
    FakeBudget budget;
    // The expected reservation is the material, 20 points at 10 bytes (a 4-byte height and three
    // 2-byte normals), 288 index bytes and 4096 more: 4853 in total.
    const auto input = OwnedTerrainInput::prepare(product(2), budget);
    ASSERT_TRUE(input.has_value());
    // n = 20, c = 12, material = 80 + 189 = 269.
    ASSERT_EQ(budget.requests, std::vector<std::uint64_t>{269u + 200u + 288u + 4096u});
    const auto spec = input->specification(rid(7), 18);
    ASSERT_TRUE(spec.has_value());
    // The encoded size is 132 bytes plus the three data parts, 889 here. The same sum gives the
    // prepared size its term 2 * (889 - 132) = 1514.
    const std::uint64_t length = 132 + 269 + 200 + 288;
    EXPECT_EQ(spec->input_bytes, length);
    EXPECT_EQ(spec->prepared_bytes, 128u * 20 + 288 + 4 * 189 + 2 * (length - 132) + 1'052'936);
    EXPECT_EQ(spec->device_bytes, 128u * 20 + 288 + 4 * 189 + 17'825'792);
    EXPECT_EQ(spec->storage, 7u);
    EXPECT_EQ(spec->format, 1u);
    EXPECT_TRUE(spec->dependencies.empty());
    EXPECT_EQ(spec->digest, input->digest());
    EXPECT_EQ(spec->source->kind(), 18u);
    EXPECT_EQ(spec->source->locator(), input->locator().as_str());
    EXPECT_TRUE(spec->valid_storage());
    // A source kind of 0 is refused, although the same id worked with kind 18.
    EXPECT_EQ(input->specification(rid(7), 0).error(), ResourceError::InvalidData);

    // Without a material the 269 bytes and the texture term drop out, which leaves 132 + 488 = 620
    // input bytes.
    const auto plain = OwnedTerrainInput::prepare(product(0), budget).value();
    const auto plain_spec = plain.specification(rid(8), 18).value();
    EXPECT_EQ(plain_spec.input_bytes, 132u + 200 + 288);
    EXPECT_EQ(plain_spec.prepared_bytes, 128u * 20 + 288 + 2 * (200 + 288) + 1'052'936);
    EXPECT_EQ(plain_spec.device_bytes, 128u * 20 + 288 + 17'825'792);

    // The mesh is placed at the middle of the grid and of the height range, not at the grid's
    // origin corner.
    const auto mesh = input->mesh(drav_presentation::PresentationId::try_new(3).value());
    EXPECT_TRUE(mesh.is_valid());
    // x = (-6000 + 4 * 2000 / 2) / 1000, y = (-300 + 900) / 2000, z = (4000 + 3 * 2000 / 2) / 1000.
    EXPECT_EQ(mesh.position, (drav_presentation::Vec3{-2.0f, 0.3f, 7.0f}));
    EXPECT_EQ(mesh.asset, input->locator());
    EXPECT_EQ(mesh.render_class, 2u);
    // Every bit is set, so no part is masked out.
    EXPECT_EQ(mesh.resources.part_mask, ~std::uint64_t{0});
    EXPECT_FALSE(mesh.resources.primary_resident.is_set());
    EXPECT_EQ(mesh.rotation, drav_presentation::Quaternion::identity());
    EXPECT_EQ(mesh.visible, 1);
}

// The reservation belongs to the shared reader, not to the input object that created it.
TEST(OwnedTerrainInputTest, TheReservationGoesWithTheLastReader) {
    FakeBudget budget;
    std::shared_ptr<const terrain::Reader> kept;
    {
        auto input = OwnedTerrainInput::prepare(product(1), budget);
        ASSERT_TRUE(input.has_value());
        ASSERT_EQ(budget.requests.size(), 1u);
        EXPECT_EQ(budget.held, budget.requests[0]);
        EXPECT_EQ(input->reader()->reserved_bytes(), budget.requests[0]);
        kept = input->reader();
    }
    // The input is gone at the end of the scope, but the kept reader still holds the full amount.
    // Only dropping that last reference returns it.
    EXPECT_EQ(budget.held, budget.requests[0]);
    kept.reset();
    EXPECT_EQ(budget.held, 0u);
}

// A product that is also broken shows the order of the steps: the budget error wins, so memory is
// reserved before baking is tried.
TEST(OwnedTerrainInputTest, RefusedReservationFailsBeforeAnyGeometry) {
    FakeBudget budget;
    budget.refuse = true;
    auto broken = product(2);
    broken.render_sha256 = "not a digest";  // would be InvalidData once baked
    EXPECT_EQ(OwnedTerrainInput::prepare(broken, budget).error(), ResourceError::Budget);
    budget.refuse = false;
    EXPECT_EQ(OwnedTerrainInput::prepare(broken, budget).error(), ResourceError::InvalidData);
    EXPECT_EQ(budget.held, 0u);  // the reservation of the failed bake went back
}

TEST(TerrainReaderTest, BytesHashToTheLocatorAndRefuseAShortBuffer) {
    FakeBudget budget;
    const auto input = OwnedTerrainInput::prepare(product(2), budget).value();
    const std::uint64_t length = input.specification(rid(1), 18)->input_bytes;
    // Room for exactly the promised number of bytes, so a reader that writes more than input_bytes
    // says would fail here.
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(length);
    ASSERT_EQ(input.reader()->read(out, {}), drav_host_api::GrantRead::Read);
    ASSERT_EQ(out.size(), length);
    // The bytes go to the script as one line of lower-case hex, and the first 64 characters of its
    // output are the digest.
    const auto oracle =
        drav_test::run_python("sha256_digests.py", {}, drav_core::hex::lower(out.span()) + "\n");
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    EXPECT_EQ("terrain/" + oracle.out.substr(0, 64) + ".dvbterrain", input.locator().as_str());
    // The decoder gives the geometry back.
    const auto decoded =
        drav_presentation::BakedTerrainGeometry::from_residency_bytes_cancellable(out.span(), {});
    ASSERT_TRUE(decoded.has_value());
    // Encoding and decoding must be lossless, texture included, since a version 2 product is used.
    EXPECT_TRUE(*decoded == input.reader()->geometry());

    // One byte short is refused, and the error names both the capacity offered and the length
    // needed.
    auto short_out = drav_core::BoundedVec<std::uint8_t>::with_capacity(length - 1);
    const auto refused = input.reader()->read(short_out, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              drav_host_api::HostResourceError::capacity_exceeded(length - 1, length));

    bool cancel = true;
    // The lambda captures nothing so that it converts to a function pointer. The flag reaches it
    // through the context pointer, so it must stay alive during the read.
    const drav_host_api::CancelTest test{[](void* c) noexcept { return *static_cast<bool*>(c); },
                                         &cancel};
    EXPECT_EQ(input.reader()->read(out, test), drav_host_api::GrantRead::Cancelled);
    // The buffer still held the bytes of the first read, so this shows that a cancelled read
    // clears it and leaves no old data.
    EXPECT_TRUE(out.empty());
}

TEST(ArenaTerrainInstancesTest, IdsFollowPositionsAndTheFirstFailureStops) {
    arena_data::PreparedArenaData arena;
    arena.terrain_products = {product(0), product(2)};
    const auto instances = arena_terrain_instances(arena);
    ASSERT_TRUE(instances.has_value());
    ASSERT_EQ(instances->size(), 2u);
    // Ids are the position plus one.
    EXPECT_EQ((*instances)[0].id.get(), 1u);
    EXPECT_EQ((*instances)[1].id.get(), 2u);
    EXPECT_EQ((*instances)[1].flag, 1);
    EXPECT_EQ((*instances)[1].geometry->material().texture_height, 7u);
    arena.terrain_products.push_back(product(3));
    arena.terrain_products.push_back(product(0));
    // The unsupported product sits at position 2, and the error carries that zero-based position,
    // not the id 3. The valid product after it does not rescue the call.
    EXPECT_EQ(arena_terrain_instances(arena).error(), ArenaTerrainError{2});
}

}  // namespace
}  // namespace terrain_test
}  // namespace drav_game_presentation
