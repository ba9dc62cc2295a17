#pragma once
// The staged publication that ends every arena frame: the model residency's work around the
// store's staged mesh publication (poll, plan, map every mesh onto resident models, publish,
// carry the plans over, release), then the sector prefetch. A function of its explicit inputs,
// so the arena presentation wraps it and tests drive it directly.

#include "drav_presentation/scene.h"
#include "drav_presentation/store.h"

#include <cstdint>
#include <expected>
#include <optional>

namespace drav_ship_data {
class PreparedShip;
}

namespace drav_game_product::model_residency {

class GameModelResidency;

// The first of a slot's five reserved ids; slot s owns kLayerCopyBase + 5 s + 0 to 4.
inline constexpr std::uint64_t kLayerCopyBase = 0xE003000000000001ull;
// Largest 5 × slot that keeps a slot's ids in the reserved range.
inline constexpr std::uint64_t kMaxLayerCopyOffset = 0xFFFFFFFFFFFEull;
inline constexpr std::uint32_t kLayerCopyRenderClass = 10;

struct StagedPublicationInputs {
    bool scene_withheld = false;
    std::uint32_t display_height = 0;  // drawable pixels; 0 when the host answers none
    std::uint8_t scene_kind = 0;       // 0: live arena
    std::optional<drav_presentation::Vec3> viewer;
    float dt = 0.0f;
    const drav_ship_data::PreparedShip* local_ship = nullptr;
    bool ship_catalogue_ready = false;
};

// Written into the arena presentation after a publication with a model residency.
struct SceneCompletion {
    bool complete = false;
    bool completed_while_withheld = false;  // latched; cleared only by the presentation
};

enum class StagedPublicationError : std::uint8_t {
    Poll,      // a session failure of the poll step
    Planning,  // the progressive scene refused the frame
    Mapping,   // a demand failed or a copy was refused
    Release,   // a session failure of the release step
    Prefetch,  // a session failure of the sector prefetch
};

// Publishes the store's back frame. Without a residency the frame goes out as pushed (UI only
// while withheld); with one, every mesh is bound to its resident models first. On a failure
// before the exchange the front frame stays as it was.
std::expected<void, StagedPublicationError> publish_staged_resources(
    drav_presentation::PresentationStore& store, drav_presentation::MeshStagingBuffer& staging,
    GameModelResidency* residency, const StagedPublicationInputs& inputs,
    SceneCompletion& completion);

// The residency's frame operation inside the above, from the poll step to the release step;
// answers whether the scene is complete.
std::expected<bool, StagedPublicationError> publish_for_admission(
    GameModelResidency& residency, drav_presentation::PresentationStore& store,
    drav_presentation::MeshStagingBuffer& staging, const StagedPublicationInputs& inputs);

}  // namespace drav_game_product::model_residency
