#pragma once
// A collapsing tower's two secondary bursts: whether a tower product carries the four secondary
// profiles once each, and where a destruction component's burst shows.

#include <array>
#include <span>

namespace arena_data {
struct ArenaSocket;
struct ArenaInfrastructureProduct;
struct ArenaInfrastructureDestructionComponent;
}  // namespace arena_data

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

}  // namespace drav_game_product::world_presentation::tower_collapse
