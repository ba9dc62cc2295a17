// Arena lifecycle, ship product installation, the read accessors and shutdown.

#include "drav_runtime/runtime.h"

#include "drav_core/invariant.h"

namespace drav_runtime {

// Copies the identifying fields out, so the result stays valid after the arena itself is moved
// elsewhere.
ArenaIdentity identity_of(const arena_data::PreparedArena& arena) {
    return ArenaIdentity{arena.arena_id, arena.artifact_sha256, arena.source_gameplay_sha256,
                         arena.schema_version};
}

// Differs from the client setup in three ways: the clock does not clamp, the runtime has physical
// authority, and ship products are present from the start. Because of the last,
// install_ship_catalogue refuses on this runtime.
DravRuntime DravRuntime::server_defaults(RuntimeShipProducts products,
                                         std::optional<std::uint64_t> bot_seed_override) {
    DravRuntime runtime;
    runtime.clock.clamp = false;
    runtime.hero_debris = true;
    runtime.ship_products = std::move(products);
    runtime.bot_seed_override = bot_seed_override;
    runtime.physical_authority = true;
    return runtime;
}

// Leaves ship_products empty, so a catalogue can still be installed, but only before initialize.
DravRuntime DravRuntime::client_defaults() {
    DravRuntime runtime;
    runtime.clock.clamp = true;
    runtime.hero_debris = true;
    return runtime;
}

// Calling it again while running succeeds and changes nothing. A stopped runtime cannot be started
// again.
std::expected<void, RuntimeError> DravRuntime::initialize() {
    if (phase == RuntimePhase::Stopped) {
        return std::unexpected(RuntimeError::invalid_lifecycle("initialize", phase));
    }
    phase = RuntimePhase::Running;
    return {};
}

std::expected<arena_data::PreparedArena, arena_data::ArenaError> DravRuntime::prepare_arena(
    std::string_view document) {
    return arena_data::arena::prepare(document);
}

// Everything that can be refused comes before the first member is changed, so an error leaves the
// old arena, its epoch and the deployable world in place. The old arena is handed back to the
// caller.
std::expected<ArenaReplacement, RuntimeError> DravRuntime::replace_arena(
    arena_data::PreparedArena next) {
    if (phase == RuntimePhase::Stopped) {
        return std::unexpected(RuntimeError::invalid_lifecycle("activate an arena", phase));
    }
    // An arena cannot be swapped under a match that still exists. The error names the epoch
    // recorded with that match, not the runtime's current one.
    if (power_grid_match) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::ArenaMatchRetained);
        error.arena_epoch = retained_match.arena_epoch;
        return std::unexpected(error);
    }
    // Taken now because next is moved into the member further down.
    ArenaIdentity identity = identity_of(next);
    auto fresh = AuthoritativeDeployableControlWorld::try_for(next.data);
    if (!fresh) {
        RuntimeError error = RuntimeError::of(RuntimeErrorKind::ArenaCollisionQuery);
        error.arena_query = fresh.error();
        return std::unexpected(error);
    }
    std::optional<ArenaIdentity> previous_identity;
    if (arena) previous_identity = identity_of(*arena);
    // Counts replacements, so 4 becomes 5, but stays at the largest value instead of wrapping to 0
    // and repeating old epochs.
    arena_epoch = arena_epoch == UINT64_MAX ? arena_epoch : arena_epoch + 1;
    // Moving from an optional leaves it engaged with a moved-from arena, which the next assignment
    // replaces.
    std::optional<arena_data::PreparedArena> previous_arena = std::move(arena);
    arena = std::move(next);
    deployable_control_world = std::move(*fresh);
    return ArenaReplacement{std::move(identity), arena_epoch, std::move(previous_identity),
                            std::move(previous_arena)};
}

// The same replacement for callers that do not want the old arena back; it is destroyed with the
// local result on return.
std::expected<ArenaActivation, RuntimeError> DravRuntime::activate_arena(
    arena_data::PreparedArena next) {
    auto replaced = replace_arena(std::move(next));
    if (!replaced) return std::unexpected(replaced.error());
    return ArenaActivation{std::move(replaced->identity), replaced->arena_epoch,
                           std::move(replaced->previous_identity)};
}

std::optional<ArenaIdentity> DravRuntime::active_arena() const {
    if (!arena) return std::nullopt;
    return identity_of(*arena);
}

std::expected<void, RuntimeError> DravRuntime::install_ship_catalogue(
    RuntimeShipProducts products) {
    // Products go in once, and only before initialize; a second install is refused with the same
    // lifecycle error.
    if (phase != RuntimePhase::Created || ship_products) {
        return std::unexpected(RuntimeError::invalid_lifecycle("install ship products", phase));
    }
    if (player_control_world) player_control_world->request_refresh();
    ship_products = std::move(products);
    return {};
}

// The pointer aims into the runtime's own products, so it must not be kept beyond them. Null means
// that no products are installed.
const drav_ship_data::PreparedShip* DravRuntime::active_ship() const {
    if (!ship_products) return nullptr;
    drav_core::check_invariant(ship_products->ship.has_value(),
                               "installed products always contain their default frame");
    return &*ship_products->ship;
}

std::optional<ShipProductView> DravRuntime::ship_product_view() const {
    if (!ship_products) return std::nullopt;
    return ship_products->view();
}

std::optional<PhysicalPlayerShipSnapshot> DravRuntime::physical_player_ship(
    drav_gameplay::PlayerId player) const {
    // The range test keeps an id beyond the ship slots from reaching the world.
    if (!physical_ship_world || player.value >= kShipSlots) return std::nullopt;
    return physical_ship_world->snapshot(player.value);
}

// Without a ship world the range gets a null pointer and is simply empty, so callers need no test
// of their own.
PhysicalPlayerShips DravRuntime::physical_player_ships() const {
    return PhysicalPlayerShips(physical_ship_world ? &*physical_ship_world : nullptr);
}

PhysicalPlayerShips::iterator::iterator(const AuthoritativePhysicalShipWorld* world,
                                        std::size_t slot)
    : world_(world), slot_(slot) {
    // Makes a fresh iterator land on an occupied slot or on the end, never on a gap.
    skip_empty();
}

void PhysicalPlayerShips::iterator::skip_empty() {
    // The bound is tested before the slot is read, and a null world counts as all gaps. With ships
    // in slots 1 and 3, begin stops at 1, the next step at 3, and the one after at kShipSlots,
    // which equals end.
    while (slot_ < kShipSlots && (world_ == nullptr || !world_->ships[slot_]))
        ++slot_;
}

// Valid only before end, where skip_empty has made sure of a world and a ship. The snapshot is
// returned by value.
PhysicalPlayerShipSnapshot PhysicalPlayerShips::iterator::operator*() const {
    return *world_->snapshot(slot_);
}

PhysicalPlayerShips::iterator& PhysicalPlayerShips::iterator::operator++() {
    ++slot_;
    skip_empty();
    return *this;
}

PhysicalPlayerShips::iterator PhysicalPlayerShips::begin() const {
    return iterator(world_, 0);
}

PhysicalPlayerShips::iterator PhysicalPlayerShips::end() const {
    return iterator(world_, kShipSlots);
}

void DravRuntime::shutdown() {
    ai_recorder.reset();
    bot_world.reset();
    bots_suspended = false;
    relay_construction_world.reset();
    // The arrow calls the deployable world's own reset and keeps the object, while the dotted
    // calls around it drop theirs.
    if (deployable_control_world) deployable_control_world->reset();
    player_control_world.reset();
    combat_world.reset();
    // Final: initialize, replace_arena and install_ship_catalogue all refuse in this phase.
    phase = RuntimePhase::Stopped;
}

}  // namespace drav_runtime
