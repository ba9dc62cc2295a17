#pragma once
// The parts of the asset preview's frame: the staged model as one mesh with the team's tint, the
// ship built from its manifest nodes, and the cockpit's instrument panels with their paint.

#include "drav_game_product/tooling/asset_preview.h"
#include "drav_presentation/scene.h"

#include <cstdint>
#include <expected>

namespace drav_presentation {
class PresentationDraft;
}
namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::tooling::asset_preview {

// Identity 1, "preview/asset.glb", the team's tint; 78 for a refused locator.
std::expected<drav_presentation::MeshInstance, std::uint32_t> preview_mesh(std::uint8_t team);

// Pushes one mesh per manifest node (identity 1 + node index; cockpit-only nodes in the cockpit
// view only), the cannon node at the launch's pitch. False on the first refusal.
bool publish_ship_meshes(drav_presentation::PresentationDraft& draft,
                         const drav_ship_data::PreparedShip& ship,
                         const AssetPreviewLaunch& launch);

namespace instruments {

// Appends one world-UI panel with five paint commands per cockpit instrument. False on the first
// refusal (no camera or world-UI list, an invalid panel, a key already used, a full list).
bool publish(drav_presentation::PresentationDraft& draft, const drav_ship_data::PreparedShip& ship);

}  // namespace instruments

}  // namespace drav_game_product::tooling::asset_preview
