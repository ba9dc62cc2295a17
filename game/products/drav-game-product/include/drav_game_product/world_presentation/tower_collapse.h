#pragma once
// A collapsing tower's two secondary bursts: whether a tower product carries the four secondary
// profiles once each, and where a destruction component's burst shows.

#include "drav_game_product/world_presentation/publish_values.h"
#include "drav_presentation/particles.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace arena_data {
struct ArenaSocket;
struct ArenaInfrastructureProduct;
struct ArenaInfrastructureDestructionComponent;
}  // namespace arena_data

namespace arena_data {
struct PreparedArenaData;
}
namespace drav_presentation {
class PresentationDraft;
}
namespace drav_runtime {
struct RenderedTowerDebrisState;
}
namespace drav_game_product::world_presentation {
struct CollapseBurst;
}

namespace drav_game_product::world_presentation::tower_collapse {

// True when the four components' secondary profiles are 0, 1, 2 and 3 once each.
bool has_exact_secondary_profiles(
    std::span<const arena_data::ArenaInfrastructureDestructionComponent> components) noexcept;

// The socket's position plus the component's local centre and its scaled collision centre, lifted
// by `fraction` of the component's scaled half height; the base is the socket's own height or the
// product's root height.
std::array<float, 3> component_burst_position(
    const arena_data::ArenaSocket& socket, const arena_data::ArenaInfrastructureProduct& product,
    const arena_data::ArenaInfrastructureDestructionComponent& component, float fraction) noexcept;

// The idle secondary fragment emitter of slot 0 to 3; 820 above, 80 for a refused locator.
Built<drav_presentation::ParticleEmitter> retained_secondary_fragment_emitter(std::uint32_t slot);

struct TowerBox {
    std::array<float, 3> minimum{};
    std::array<float, 3> maximum{};
};

// The union of the scaled destruction component boxes; none for a product without destruction
// components or a bound that is not finite.
std::optional<TowerBox> tower_box(const arena_data::ArenaInfrastructureProduct& product) noexcept;

// The emitter of slot k shaped around the burst's tower; 820 for a socket, product or destruction
// data that does not exist or a box that is not finite.
Built<drav_presentation::ParticleEmitter> shaped_secondary_fragment_emitter(
    std::uint32_t slot, const CollapseBurst& burst, const arena_data::PreparedArenaData& arena);

// The strategic world's bodies as the fragments read them.
struct StrategicBodies {
    std::span<const drav_runtime::RenderedTowerDebrisState> bodies;
    bool present = false;
};

// One mesh per destruction component of the burst's tower; 819 for an inconsistent socket,
// product or component and for a refused push, 80 for a refused locator.
Published publish_fragments(drav_presentation::PresentationDraft& draft, const CollapseBurst& burst,
                            const arena_data::PreparedArenaData& arena,
                            const StrategicBodies& strategic);

// The fall delay of a destruction profile (0 to 3) and its fade window.
float fall_delay(std::uint8_t profile) noexcept;
float fade_opacity(std::uint8_t profile, float elapsed) noexcept;

}  // namespace drav_game_product::world_presentation::tower_collapse
