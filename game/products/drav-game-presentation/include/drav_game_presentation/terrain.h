#pragma once
// The arena side of baked terrain: a prepared arena's terrain products become validated
// geometries (for frames) and residency inputs (DVBT0001 bytes named by their SHA-256, read back
// through the shared terrain reader on residency worker threads).

#include "drav_host_api/resource_grants.h"
#include "drav_presentation/scene.h"
#include "drav_presentation/terrain.h"
#include "drav_residency/resource.h"
#include "drav_residency/source_memory.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

namespace arena_data {
struct ArenaTerrainProduct;
struct PreparedArenaData;
}  // namespace arena_data

namespace drav_game_presentation {

// The product's render half as a geometry; InvalidData when it does not validate.
std::expected<drav_presentation::BakedTerrainGeometry, drav_residency::ResourceError>
baked_terrain_geometry(const arena_data::ArenaTerrainProduct& product);

namespace terrain {

// Produces a baked terrain's residency bytes on a worker thread. It owns the geometry and the
// source-memory reservation that accounts for it; both go with the last holder.
class Reader final : public drav_host_api::WorkerResourceReader {
  public:
    Reader(std::shared_ptr<const drav_presentation::BakedTerrainGeometry> geometry,
           std::unique_ptr<drav_residency::SourceMemoryReservation> reservation) noexcept
        : geometry_(std::move(geometry)), reservation_(std::move(reservation)) {}

    // Complete: Read. Cancelled: Cancelled. A buffer too small: Capacity with the buffer's
    // capacity and the encoded length.
    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override;

    const drav_presentation::BakedTerrainGeometry& geometry() const noexcept { return *geometry_; }
    std::uint64_t reserved_bytes() const noexcept;

  private:
    std::shared_ptr<const drav_presentation::BakedTerrainGeometry> geometry_;
    std::unique_ptr<drav_residency::SourceMemoryReservation> reservation_;
};

}  // namespace terrain

class OwnedTerrainInput {
  public:
    // Reserves source memory for the encoded arrays first, then bakes, bounds and hashes.
    static std::expected<OwnedTerrainInput, drav_residency::ResourceError> prepare(
        const arena_data::ArenaTerrainProduct& product, drav_residency::SourceMemoryBudget& budget);

    // The baked-terrain resource description: storage 7, format 1, the exact encoded length as
    // input bytes and the preparation's and device's limits; InvalidData when the locator is no
    // valid source.
    std::expected<drav_residency::ResourceSpec, drav_residency::ResourceError> specification(
        drav_residency::ResourceId id, std::uint32_t source_kind) const;

    // The mesh drawing the terrain at its grid centre.
    drav_presentation::MeshInstance mesh(drav_presentation::PresentationId id) const;

    const std::shared_ptr<const terrain::Reader>& reader() const noexcept { return reader_; }
    const drav_core::sha256::Digest& digest() const noexcept { return digest_; }
    const drav_presentation::AssetLocator& locator() const noexcept { return locator_; }

  private:
    OwnedTerrainInput(std::shared_ptr<const terrain::Reader> reader,
                      drav_core::sha256::Digest digest, drav_presentation::AssetLocator locator)
        : reader_(std::move(reader)), digest_(digest), locator_(std::move(locator)) {}

    std::shared_ptr<const terrain::Reader> reader_;
    drav_core::sha256::Digest digest_;
    drav_presentation::AssetLocator locator_;
};

// The first terrain product that does not bake.
struct ArenaTerrainError {
    std::size_t product_index = 0;

    friend bool operator==(const ArenaTerrainError&, const ArenaTerrainError&) = default;
};

// Every terrain product of the arena in order as a shared geometry in an instance with id =
// position + 1 and flag 1; drawn from the frames when no model residency exists.
std::expected<std::vector<drav_presentation::BakedTerrainInstance>, ArenaTerrainError>
arena_terrain_instances(const arena_data::PreparedArenaData& arena);

}  // namespace drav_game_presentation
