// The hover glide run's sample of a ship.

#include "drav_runtime/hover_glide_acceptance.h"

#include "arena_data/collision_query.h"
#include "drav_runtime/physical_ship_world.h"
#include "drav_runtime/runtime.h"

namespace drav_runtime {

namespace {
using Kind = PhysicalShipWorldUpdateErrorKind;
// Terrain and static structures, as the hover model's support.
constexpr std::uint32_t kSupportCategories = 3;
}  // namespace

// Measures a live ship against the ground beneath it, for judging a hover glide. It needs a loaded
// arena and an active ship with armor left, and it changes neither.
std::expected<HoverGlideAcceptanceSample, PhysicalShipWorldUpdateError>
DravRuntime::hover_glide_acceptance_sample(drav_gameplay::PlayerId player) const {
    if (!arena)
        return std::unexpected(PhysicalShipWorldUpdateError::of(Kind::InvalidAcceptancePosition));
    const auto missing = std::unexpected(PhysicalShipWorldUpdateError::of(Kind::MissingPlayer));
    if (!physical_ship_world || player.value >= kShipSlots) return missing;
    const auto& slot = physical_ship_world->ships[player.value];
    // Written as a negated comparison so that a NaN armor is refused too; armor <= 0 would let it
    // pass.
    if (!slot || !slot->active || !(slot->vitality.armor > 0.0f)) return missing;
    const auto& ship = *slot;
    const auto& position = ship.transform.position;
    // The scratch is made anew for each call, so this const method shares no working memory with
    // the simulation.
    auto scratch = arena_data::ArenaCollisionQueryScratch::try_for(arena->data);
    if (!scratch) {
        auto error = PhysicalShipWorldUpdateError::of(Kind::Arena);
        error.arena = scratch.error();
        return std::unexpected(error);
    }
    arena_data::ArenaSupportQuery query;
    // The query covers a square centred on the ship, not a single point, so an edge under part of
    // the footprint still counts.
    query.center_x = position.x();
    query.center_z = position.z();
    query.half_extent_x = kHoverGlideFootprintHalfExtent;
    query.half_extent_z = kHoverGlideFootprintHalfExtent;
    query.category_mask = kSupportCategories;
    // The limit follows the ship's height: at y = 10 only tops up to 10 plus the reach are
    // considered, which keeps surfaces higher than that from passing as support.
    query.maximum_top = position.y() + kHoverGlideSupportReach;
    query.include_overhead_structures = false;
    const auto top = scratch->support_surface_top_within_including_terrain(arena->data, query);
    if (!top) {
        auto error = PhysicalShipWorldUpdateError::of(Kind::Arena);
        error.arena = top.error();
        return std::unexpected(error);
    }
    HoverGlideAcceptanceSample sample;
    sample.support_top = *top;
    sample.position = {position.x(), position.y(), position.z()};
    sample.surface_launch_count = ship.hover.surface_launch_count;
    sample.surface_airborne = ship.hover.surface_airborne;
    return sample;
}

}  // namespace drav_runtime
