/*
 * Pushes invisible mesh instances for two fixed assets and every render resource in the ship
 * manifest, so the draft refers to those models whether or not anything on screen uses them. The
 * first failure ends the run and is returned, with the meshes pushed before it left in the draft.
 */
#include "drav_game_product/world_presentation/residency.h"

#include "drav_game_product/world_presentation/ship.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_game_product::world_presentation::residency {

namespace {

Published push_kept(drav_presentation::PresentationDraft& draft, std::uint64_t id,
                    Built<drav_presentation::AssetLocator> locator) {
    if (!locator) return std::unexpected(locator.error());
    auto identity = presentation_id(id);
    if (!identity) return std::unexpected(identity.error());
    drav_presentation::MeshInstance mesh(*identity, std::move(*locator));
    mesh.render_class = 0;
    mesh.visible = 0;
    if (!draft.push_mesh(mesh).is_accepted()) return std::unexpected(publish_code::kMeshRefused);
    return {};
}

}  // namespace

Published publish(drav_presentation::PresentationDraft& draft,
                  const drav_ship_data::PreparedShip* ship, bool enabled) {
    if (!enabled) return {};
    if (auto kept = push_kept(draft, publish_id::kResidencyCube, asset(kCubeAsset)); !kept)
        return kept;
    if (auto kept = push_kept(draft, publish_id::kResidencyRocket, asset(kRocketAsset)); !kept)
        return kept;
    // With no prepared ship the two fixed meshes still go out and the result is success.
    if (ship == nullptr) return {};
    const auto& resources = ship->manifest().renderResources;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        // The manifest index is the id offset, so resource 3 gets kResidencyResource + 3 and its
        // id holds while the manifest order does.
        if (auto kept = push_kept(draft, publish_id::kResidencyResource + i,
                                  ship::ship_asset(resources[i].path));
            !kept) {
            return kept;
        }
    }
    return {};
}

}  // namespace drav_game_product::world_presentation::residency
