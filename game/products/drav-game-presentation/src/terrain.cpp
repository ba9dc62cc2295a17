/*
 * Converts arena terrain products into baked geometry and offers it as a resource that can be
 * budgeted, read and drawn. Preparation reserves memory, builds the geometry, hashes its encoding
 * and names the resource after that hash. The resulting input shares one reader, which holds both
 * geometry and reservation and encodes the bytes on demand. The specification and mesh use the
 * same locator, so they refer to the same resource. A separate path turns a whole arena into
 * instances without any budget.
 */
#include "drav_game_presentation/terrain.h"

#include "arena_data/tables.h"
#include "drav_core/bits.h"
#include "drav_core/bounded_vec.h"
#include "drav_core/hex.h"
#include "drav_core/numeric.h"
#include "drav_presentation/terrain_residency.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace drav_game_presentation {

using drav_core::numeric::i128;
using drav_core::numeric::u128;
using drav_presentation::BakedTerrainDescriptor;
using drav_presentation::BakedTerrainGeometry;
using drav_presentation::TerrainMaterialMode;
using drav_residency::ResourceError;
namespace residency = drav_presentation::terrain::residency;

namespace {

// Copies the vector, so the geometry does not depend on the lifetime of the arena product.
template <class T>
drav_presentation::TerrainBlock<T> share(const std::vector<T>& values) {
    return std::make_shared<const std::vector<T>>(values);
}

// Source memory held for one baked terrain: the arrays as encoded plus a page of bookkeeping.
std::uint64_t reservation_bytes(const arena_data::ArenaTerrainProduct& product) noexcept {
    const auto& domain = product.render.domain;
    // Widened to 128 bits before multiplying, so large sample counts cannot wrap and pass as a
    // small request.
    const u128 n = u128{domain.sample_count_x} * domain.sample_count_z;
    // The zero test comes first because subtracting 1 from an unsigned zero would wrap to a huge
    // cell count.
    const u128 c = domain.sample_count_x == 0 || domain.sample_count_z == 0
                       ? 0
                       : u128{domain.sample_count_x - 1u} * (domain.sample_count_z - 1u);
    u128 material = 0;
    if (product.render.material) {
        material = product.render.material->base_color_roughness.size() +
                   product.render.material->normal_xy_ao.size();
    }
    // A sample takes 10 bytes, 4 for the height and 2 for each of three normal parts; a cell takes
    // six 4-byte indices. A 3 by 3 grid without material has 9 samples and 4 cells: 90 + 96 + 4096
    // = 4282 bytes.
    const u128 total = material + 10 * n + 24 * c + 4096;
    // Beyond 64 bits no budget can grant it; the saturated request is refused like any other.
    return total > std::numeric_limits<std::uint64_t>::max()
               ? std::numeric_limits<std::uint64_t>::max()
               : static_cast<std::uint64_t>(total);
}

constexpr double kTwoTo64 = 18446744073709551616.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kTwoTo64) == 0x43f0000000000000ull);
constexpr double kMillimetresPerMetreTwice = 2000.0;
static_assert(drav_core::bit_cast<std::uint64_t>(kMillimetresPerMetreTwice) ==
              0x409f400000000000ull);

double i128_to_f64(i128 v) noexcept {
    if (v >= std::numeric_limits<std::int64_t>::min() &&
        v <= std::numeric_limits<std::int64_t>::max()) {
        return drav_core::numeric::i64_to_f64(static_cast<std::int64_t>(v));
    }
    // Unreachable for a validated grid (at most 262,144 points); kept total for any input.
    const double high = drav_core::numeric::i64_to_f64(static_cast<std::int64_t>(v >> 64));
    // The shift keeps the sign in the high half, and the low half is taken as unsigned, so high *
    // 2^64 + low restores the value: 2^64 + 5 splits into 1 and 5.
    const double low = drav_core::numeric::u64_to_f64(static_cast<std::uint64_t>(v));
    return high * kTwoTo64 + low;
}

// Adapts a CancelTest to a plain function pointer with a context. The context must point to a live
// CancelTest, which is called as const.
bool cancelled(void* context) noexcept {
    return (*static_cast<const drav_host_api::CancelTest*>(context))();
}

}  // namespace

// Fills a descriptor from the product and lets try_new accept or reject it. A digest that does not
// fit, an unknown material version or a rejected descriptor all give InvalidData. Without a
// material the descriptor keeps its default material settings.
std::expected<BakedTerrainGeometry, ResourceError> baked_terrain_geometry(
    const arena_data::ArenaTerrainProduct& product) {
    const arena_data::ArenaTerrainRender& render = product.render;
    BakedTerrainDescriptor d;
    if (!d.source_digest.write_str(product.render_sha256)) {
        return std::unexpected(ResourceError::InvalidData);
    }
    d.heights = share(render.heights_millimeters);
    d.normal_x = share(render.normal_x_snorm16);
    d.normal_y = share(render.normal_y_snorm16);
    d.normal_z = share(render.normal_z_snorm16);
    d.indices = share(render.triangle_indices);
    d.origin_x = render.domain.origin_x_millimeters;
    d.origin_z = render.domain.origin_z_millimeters;
    d.spacing = render.domain.sample_spacing_millimeters;
    d.columns = render.domain.sample_count_x;
    d.rows = render.domain.sample_count_z;
    d.min_height = product.minimum_height_millimeters;
    d.max_height = product.maximum_height_millimeters;
    if (render.material) {
        const arena_data::ArenaTerrainMaterial& m = *render.material;
        d.material.point_bytes = share(m.base_color_roughness);
        // Version 1 has bytes per point alone; version 2 adds the detail texture with its size and
        // spacing.
        if (m.version == 1) {
            d.material.mode = TerrainMaterialMode::PerPoint;
        } else if (m.version == 2) {
            d.material.mode = TerrainMaterialMode::PerPointWithTexture;
            d.material.texture = share(m.normal_xy_ao);
            // A negative spacing becomes 0, since a direct cast to unsigned would turn it into a
            // huge value.
            d.material.texel_size =
                m.detail_sample_spacing_millimeters < 0
                    ? 0
                    : static_cast<std::uint64_t>(m.detail_sample_spacing_millimeters);
            d.material.texture_width = m.detail_sample_count_x;
            d.material.texture_height = m.detail_sample_count_z;
        } else {
            return std::unexpected(ResourceError::InvalidData);
        }
    }
    auto geometry = BakedTerrainGeometry::try_new(std::move(d));
    if (!geometry) return std::unexpected(ResourceError::InvalidData);
    return std::move(*geometry);
}

namespace terrain {

std::uint64_t Reader::reserved_bytes() const noexcept {
    return reservation_ ? reservation_->bytes() : 0;
}

// Encodes the geometry into the caller's buffer. The buffer is cleared at the start and again
// after a cancelled or failed write, so partial bytes do not reach the caller. The size error
// reports both the capacity and the length needed.
drav_host_api::GrantReadOutcome Reader::read(
    drav_core::BoundedVec<std::uint8_t>& out,
    const drav_host_api::CancelTest& cancel) const noexcept {
    const std::uint64_t needed = residency::encoded_length(*geometry_);
    out.clear();
    const auto too_small =
        drav_host_api::HostResourceError::capacity_exceeded(out.capacity(), needed);
    // Checked before writing, so a buffer that is too small costs no encoding work.
    if (needed > residency::kMaxBytes || needed > out.capacity()) {
        return std::unexpected(too_small);
    }
    residency::BufferSink sink(out);
    // The callback context is a plain void pointer, so const is removed here and put back inside
    // cancelled.
    const drav_presentation::CancelCheck check{&cancelled,
                                               const_cast<drav_host_api::CancelTest*>(&cancel)};
    switch (residency::write(*geometry_, sink, check)) {
        case residency::WriteOutcome::Complete:
            return drav_host_api::GrantRead::Read;
        case residency::WriteOutcome::Cancelled:
            out.clear();
            return drav_host_api::GrantRead::Cancelled;
        case residency::WriteOutcome::Full:
            break;
    }
    out.clear();
    return std::unexpected(too_small);
}

}  // namespace terrain

std::expected<OwnedTerrainInput, ResourceError> OwnedTerrainInput::prepare(
    const arena_data::ArenaTerrainProduct& product, drav_residency::SourceMemoryBudget& budget) {
    // Reserved before the arrays are copied, so a refused budget stops the work before that memory
    // is used.
    auto reservation = budget.reserve(reservation_bytes(product));
    if (!reservation) return std::unexpected(reservation.error());
    auto geometry = baked_terrain_geometry(product);
    if (!geometry) return std::unexpected(ResourceError::InvalidData);
    auto shared = std::make_shared<const BakedTerrainGeometry>(std::move(*geometry));
    if (residency::encoded_length(*shared) > residency::kMaxBytes) {
        return std::unexpected(ResourceError::Budget);
    }
    // Must run before shared is moved into the reader. Equal encodings give equal digests and
    // therefore the same locator.
    const drav_core::sha256::Digest digest = residency::digest(*shared);
    auto locator = drav_presentation::AssetLocator::try_new(
        "terrain/" + drav_core::hex::lower(digest) + ".dvbterrain");
    if (!locator) return std::unexpected(ResourceError::InvalidData);
    // The reservation moves into the reader, so it is held as long as someone shares the reader.
    auto reader =
        std::make_shared<const terrain::Reader>(std::move(shared), std::move(*reservation));
    return OwnedTerrainInput(std::move(reader), digest, std::move(*locator));
}

// Derives the memory sizes from the grid. For 9 points, 4 cells and no texture, device_bytes is
// 128 * 9 + 96 + 17,825,792 = 17,827,040. The prepared size also counts the encoded payload,
// without its header, twice.
std::expected<drav_residency::ResourceSpec, ResourceError> OwnedTerrainInput::specification(
    drav_residency::ResourceId id, std::uint32_t source_kind) const {
    auto source = drav_residency::ResourceSource::try_new(source_kind, locator_.as_str());
    if (!source) return std::unexpected(ResourceError::InvalidData);
    const BakedTerrainGeometry& g = reader_->geometry();
    // Bounded by the 64 MiB encoding and 262,144 points and cells: none of these overflow.
    const std::uint64_t n = g.points();
    const std::uint64_t index_bytes = 4 * (6 * g.cells());
    const std::uint64_t length = residency::encoded_length(g);
    const std::uint64_t texture_bytes =
        g.material().mode == TerrainMaterialMode::PerPointWithTexture
            ? 4 * static_cast<std::uint64_t>(g.material().texture->size())
            : 0;
    drav_residency::ResourceSpec spec{id,
                                      std::move(source),
                                      digest_,
                                      drav_residency::kStorageBakedTerrain,
                                      drav_residency::kFormatDefault,
                                      length,
                                      0,
                                      0,
                                      {}};
    spec.prepared_bytes =
        128 * n + index_bytes + texture_bytes + 2 * (length - residency::kHeaderBytes) + 1'052'936;
    spec.device_bytes = 128 * n + index_bytes + texture_bytes + 17'825'792;
    return spec;
}

// Places the mesh at the centre of the terrain's bounds, in metres.
drav_presentation::MeshInstance OwnedTerrainInput::mesh(
    drav_presentation::PresentationId id) const {
    const BakedTerrainGeometry& g = reader_->geometry();
    drav_presentation::MeshInstance mesh(id, locator_);
    // Twice the centre in millimetres, exact in 128 bits; halved with the metre conversion.
    const i128 x2 = 2 * i128{g.origin_x()} + i128{g.columns() - 1u} * g.spacing();
    const i128 y2 = i128{g.min_height()} + g.max_height();
    const i128 z2 = 2 * i128{g.origin_z()} + i128{g.rows() - 1u} * g.spacing();
    namespace n = drav_core::numeric;
    mesh.position = {n::f64_to_f32(i128_to_f64(x2) / kMillimetresPerMetreTwice),
                     n::f64_to_f32(i128_to_f64(y2) / kMillimetresPerMetreTwice),
                     n::f64_to_f32(i128_to_f64(z2) / kMillimetresPerMetreTwice)};
    mesh.resources.part_mask = drav_presentation::kAllMeshParts;
    mesh.render_class = 2;  // map surface
    return mesh;
}

// Stops at the first product that cannot be converted and returns its index, so the caller gets
// either a full list or none.
std::expected<std::vector<drav_presentation::BakedTerrainInstance>, ArenaTerrainError>
arena_terrain_instances(const arena_data::PreparedArenaData& arena) {
    std::vector<drav_presentation::BakedTerrainInstance> instances;
    instances.reserve(arena.terrain_products.size());
    for (std::size_t i = 0; i < arena.terrain_products.size(); ++i) {
        auto geometry = baked_terrain_geometry(arena.terrain_products[i]);
        if (!geometry) return std::unexpected(ArenaTerrainError{i});
        // Ids are the product index plus one, so they start at 1 and follow the order of the
        // products.
        instances.push_back({std::make_shared<const BakedTerrainGeometry>(std::move(*geometry)),
                             drav_presentation::PresentationId::try_new(i + 1).value(), 1});
    }
    return instances;
}

}  // namespace drav_game_presentation
