// The placement preview: support height, the placement rules and the overlay's surface.

#include "drav_game_product/game_controls/deployable_operator.h"

#include "arena_data/tables.h"
#include "drav_core/numeric.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace drav_game_product::game_controls {
namespace {

using drav_core::numeric::i128;
using drav_core::numeric::u128;

// The configuration number is the index into this table, so the order of the rows matters. Row 0
// also answers for numbers past the end, see turret_configuration. The last two rows share their
// numbers and differ only in name.
constexpr std::array<TurretConfiguration, 4> kConfigurations{{
    {360, 12000, 6000, "CANNON"},
    {300, 15000, 7500, "LASER"},
    {900, 20520, 23940, "BALLISTIC"},
    {900, 20520, 23940, "EMP"},
}};

// The limits are squares in mm², so distances are compared without a square root: 96 m is 96000
// mm, and 96000 squared is 9216000000.
constexpr u128 kSpacingSquared = 9'216'000'000u;         // 96 m
constexpr u128 kOperatorRangeSquared = 32'400'000'000u;  // 180 m
// The extra 999999 covers the rest of the last square metre: every squared distance that divides
// down to 57600 m² still counts as full service.
constexpr u128 kFullServiceSquared = 57'600'999'999u;    // 240 m
constexpr u128 kServiceEndSquared = 230'400'000'000u;    // 480 m
// This lies slightly past kServiceEndSquared, so a node at exactly 480 m is still found, but with
// a service of 0.
constexpr u128 kSupportReachSquared = 230'400'999'999u;  // 480 m and a little
constexpr std::string_view kShipExclusion = "above-deck-ship-exclusion";

// The square of a horizontal distance in mm², wide enough for any two i64 coordinates in range.
u128 squared_distance(std::int64_t ax, std::int64_t az, std::int64_t bx, std::int64_t bz) noexcept {
    const auto magnitude = [](std::int64_t a, std::int64_t b) -> u128 {
        // Both values are widened before the subtraction, because the difference of two i64 values
        // can overflow an i64.
        const i128 d = static_cast<i128>(a) - b;
        return static_cast<u128>(d < 0 ? -d : d);
    };
    const u128 dx = magnitude(ax, bx);
    const u128 dz = magnitude(az, bz);
    return dx * dx + dz * dz;
}

// C++ division truncates toward zero, so a negative inexact quotient must be stepped down once:
// -5500 / 1000 gives -5 and becomes -6. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// The mirror case of floor_div: only a positive inexact quotient needs the step, so 5500 / 1000
// goes from 5 to 6, while -5500 / 1000 is already right at -5.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) == (b < 0))) ++q;
    return q;
}

std::int32_t saturate_i32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Service is in thousandths and capped at 1000, and a quarter of it is the progress per tick. The
// division rounds up: a base of 12000 takes 48 ticks at service 1000 (q = 250) and 96 at service
// 500 (q = 125). A service below 4 makes q zero, and the result 0 then means that no progress is
// possible, not that the work is instant.
std::uint32_t ticks_for(std::uint32_t base, std::uint16_t service) noexcept {
    const std::uint32_t q = std::min<std::uint32_t>(service, 1000) / 4;
    if (q == 0) return 0;
    return (base + q - 1) / q;
}

std::uint32_t team_count(const StrategicState& state, std::uint8_t team) noexcept {
    std::uint32_t count = 0;
    for (const auto& d : state.deployables()) {
        if (d.fields().team == team) ++count;
    }
    return count;
}

}  // namespace

// A number outside the table falls back to row 0, so callers may pass any byte without checking it
// first.
const TurretConfiguration& turret_configuration(std::uint8_t configuration) noexcept {
    return kConfigurations[configuration < kConfigurations.size() ? configuration : 0];
}

std::uint32_t build_ticks(std::uint8_t configuration, std::uint16_t service) noexcept {
    const std::uint32_t ticks = ticks_for(turret_configuration(configuration).build_base, service);
    // The fixed 30 ticks are added only to a real duration. Adding them to 0 would turn the mark
    // for no progress into a short build time.
    return ticks == 0 ? 0 : ticks + 30;
}

std::uint32_t recharge_ticks(std::uint8_t configuration, std::uint16_t service) noexcept {
    return ticks_for(turret_configuration(configuration).recharge_base, service);
}

// The sequence wraps from kLatestSequence to 1 and never yields 0.
std::uint32_t next_sequence(std::uint32_t latest) noexcept {
    return latest >= kLatestSequence ? 1u : latest + 1u;
}

namespace placement {

// Accepts "player-", an optional plus sign and one to three digits, so "player-7", "player-+7" and
// "player-007" all match player 7. The number is compared at full width: "player-263" does not
// match 7, although 263 would wrap to 7 in a byte.
bool player_actor_matches(std::string_view actor, std::uint8_t player) noexcept {
    constexpr std::string_view kPrefix = "player-";
    if (!actor.starts_with(kPrefix)) return false;
    std::string_view digits = actor.substr(kPrefix.size());
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // The limit of three digits keeps the value at 999 or less, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 3) return false;
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value == player;
}

// Takes the team of the first ship whose actor matches the viewer. Ships of team 0 are passed
// over, so a returned team is never 0, and nullopt means that the viewer has no ship with a team.
std::optional<std::uint8_t> local_team(std::uint8_t viewer, const StrategicState& state) noexcept {
    for (const auto& ship : state.ships()) {
        const auto& f = ship.fields();
        if (f.team != 0 && player_actor_matches(f.actor.as_str(), viewer)) return f.team;
    }
    return std::nullopt;
}

// When the viewer operates several deployables, the first in the state's order is returned. The
// pointer refers to an element of that list and must not outlive it.
const StrategicDeployable* operator_deployable(std::uint8_t viewer,
                                               const StrategicState& state) noexcept {
    for (const auto& d : state.deployables()) {
        if (player_actor_matches(d.fields().operator_actor.as_str(), viewer)) return &d;
    }
    return nullptr;
}

bool deployable_too_close(const StrategicState& state, bool replace_mode, std::int64_t excluded,
                          std::int32_t x, std::int32_t z) noexcept {
    for (const auto& d : state.deployables()) {
        // The excluded id counts only in replace mode. Otherwise the caller passes 0, which must
        // not hide a deployable that happens to have that id.
        if (replace_mode && d.id() == excluded) continue;
        const auto& p = d.fields().position;
        // The test is strict and ignores height: exactly 96 m apart is allowed, one millimetre
        // less is not.
        if (squared_distance(x, z, p[0], p[2]) < kSpacingSquared) return true;
    }
    return false;
}

// Tells whether a placement at x, z would touch a ship exclusion volume or a staging pad's area.
// Arena data that contradicts itself, such as an unknown module, a socket of the wrong kind or a
// negative extent, makes the answer true for every position, so that broken data blocks placement
// and does not open it.
bool protected_footprint(const arena_data::PreparedArenaData& arena, std::int32_t x,
                         std::int32_t z) noexcept {
    for (const auto& socket : arena.sockets) {
        if (!socket.deployment_assembly_index) continue;
        const std::uint32_t module = *socket.deployment_assembly_index;
        if (module >= arena.infrastructure_products.size()) return true;
        const auto& product = arena.infrastructure_products[module];
        if (product.socket_kind != socket.kind) return true;
        for (const auto& volume : product.envelopes) {
            if (volume.id != kShipExclusion) continue;
            if (volume.half_extent_x_millimeters < 0 || volume.half_extent_z_millimeters < 0) {
                return true;
            }
            // Socket positions are in whole metres and volume offsets in millimetres. The sum is
            // made in i64 because the scaled position may not fit an i32.
            const std::int64_t cx =
                std::int64_t{socket.world_x} * 1000 + volume.center_x_millimeters;
            const std::int64_t cz =
                std::int64_t{socket.world_z} * 1000 + volume.center_z_millimeters;
            const std::int64_t ax = cx - x;
            const std::int64_t az = cz - z;
            // Two boxes overlap when their centres are no further apart than the sum of their half
            // extents on both axes. Touching edges count as overlap.
            if ((ax < 0 ? -ax : ax) <=
                    std::int64_t{volume.half_extent_x_millimeters} + kHalfFootprint &&
                (az < 0 ? -az : az) <=
                    std::int64_t{volume.half_extent_z_millimeters} + kHalfFootprint) {
                return true;
            }
            break;  // only the first such volume of a module counts
        }
    }
    for (const auto& hangar : arena.hangars) {
        for (const auto& pad : hangar.staging_pads) {
            const std::int64_t dx = std::int64_t{x} - std::int64_t{pad.world_x} * 1000;
            const std::int64_t dz = std::int64_t{z} - std::int64_t{pad.world_z} * 1000;
            // The offset is turned into the pad's own frame: along points where the pad faces, and
            // across is sideways. For a facing of (0, 1) along is dz and across is -dx, so a point
            // 41 m ahead is still protected and one 42 m ahead is not. The limits are true
            // millimetres only while the facing has unit length.
            const std::int64_t along = dx * pad.facing_x + dz * pad.facing_z;
            const std::int64_t across = dz * pad.facing_x - dx * pad.facing_z;
            if (along >= -17625 && along <= 41625 && (across < 0 ? -across : across) <= 19625) {
                return true;
            }
        }
    }
    return false;
}

// Converts a millimetre placement to a box in whole metres. The sides round outward so that the
// box covers the whole footprint. The bottom rounds up, so the box does not reach below y: with y
// = 2300 it spans 3 to 18.
arena_data::ArenaIntegerBox placement_aabb(std::int32_t x, std::int32_t y,
                                           std::int32_t z) noexcept {
    const std::int64_t px = x;
    const std::int64_t py = y;
    const std::int64_t pz = z;
    return {saturate_i32(floor_div(px - kHalfFootprint, 1000)),
            saturate_i32(ceil_div(py, 1000)),
            saturate_i32(floor_div(pz - kHalfFootprint, 1000)),
            saturate_i32(ceil_div(px + kHalfFootprint, 1000)),
            saturate_i32(ceil_div(py + 15000, 1000)),
            saturate_i32(ceil_div(pz + kHalfFootprint, 1000))};
}

}  // namespace placement

DeployableOperatorControl::DeployableOperatorControl() = default;
DeployableOperatorControl::~DeployableOperatorControl() = default;
DeployableOperatorControl::DeployableOperatorControl(DeployableOperatorControl&&) noexcept =
    default;
DeployableOperatorControl& DeployableOperatorControl::operator=(
    DeployableOperatorControl&&) noexcept = default;

std::uint32_t DeployableOperatorControl::personal_count(
    bool enabled, std::uint8_t viewer, const StrategicState* state) const noexcept {
    if (!enabled || state == nullptr) return 0;
    std::uint32_t count = 0;
    for (const auto& d : state->deployables()) {
        if (placement::player_actor_matches(d.fields().operator_actor.as_str(), viewer)) ++count;
    }
    return count;
}

// Picks the nearest usable node of the viewer's team and derives its service from the distance.
// State sockets and arena sockets are paired by position, so both lists must have the same order.
// The shorter one bounds the loop. Any missing input returns the default node.
SupportingNode DeployableOperatorControl::supporting_node(
    std::int32_t px, std::int32_t pz, bool enabled, std::uint8_t viewer,
    const StrategicState* state, const arena_data::PreparedArenaData* arena) const noexcept {
    SupportingNode best;
    if (!enabled || state == nullptr || arena == nullptr) return best;
    const auto team = placement::local_team(viewer, *state);
    if (!team) return best;
    const auto sockets = state->sockets();
    const std::size_t count = std::min(sockets.size(), arena->sockets.size());
    std::uint64_t best_key = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& s = sockets[i];
        const auto& a = arena->sockets[i];
        if (s.owner != *team || !s.powered || s.health == 0 || s.construction != 1000) continue;
        // The result carries the socket as 16 bits, so a larger index is skipped rather than cut
        // short.
        if (a.index > 0xFFFF) continue;
        const u128 d2 = squared_distance(px, pz, std::int64_t{a.world_x} * 1000,
                                         std::int64_t{a.world_z} * 1000);
        if (d2 > kSupportReachSquared) continue;
        // Candidates are ranked by whole square metres. Within the same square metre the lower
        // socket number wins, which keeps the choice independent of the list order.
        const auto key = static_cast<std::uint64_t>(d2 / 1'000'000u);
        const auto socket = static_cast<std::uint16_t>(a.index);
        if (best.found && (key > best_key || (key == best_key && socket >= best.socket))) continue;
        std::uint16_t service = 0;
        if (d2 <= kFullServiceSquared) {
            service = 1000;
        } else if (d2 < kServiceEndSquared) {
            // Service falls in a line with the squared distance, from 1000 at 240 m to 0 at 480 m.
            // At 360 m the key is 129600, and (230400 - 129600) * 1000 / 172800 gives 583. The
            // strict bound above keeps the key below 230400, so the unsigned subtraction cannot
            // wrap.
            service = static_cast<std::uint16_t>((230400u - key) * 1000u / 172800u);
        }
        best = {true, socket, service};
        best_key = key;
    }
    return best;
}

// Keeps one query scratch per arena and rebuilds it when the arena's address or its number of
// collision boxes changes. False means that no scratch exists afterwards, so callers must not
// dereference scratch_ then.
bool DeployableOperatorControl::ensure_collision(const arena_data::PreparedArenaData& arena) {
    if (scratch_ && scratch_arena_ == &arena &&
        scratch_->mark_count() == arena.collision_boxes.size()) {
        return true;
    }
    // The old scratch and its arena are dropped before the new one is tried, so a failure leaves
    // no scratch that belongs to another arena.
    scratch_.reset();
    scratch_arena_ = nullptr;
    auto made = arena_data::ArenaCollisionQueryScratch::try_for(arena);
    if (!made) return false;
    scratch_ = std::make_unique<arena_data::ArenaCollisionQueryScratch>(std::move(*made));
    scratch_arena_ = &arena;
    return true;
}

// Sets y to the higher of the best collision box and the terrain under the footprint. When the
// arena, the scratch or any ground is missing, y keeps its last value and on_support is 0. Call it
// after x or z changes and before preview, which relies on y, on_support and support_box.
void DeployableOperatorControl::update_support_height(const arena_data::PreparedArenaData* arena) {
    on_support = 0;
    if (arena == nullptr) return;
    if (!ensure_collision(*arena)) return;
    const float cx = static_cast<float>(x) / 1000.0f;
    const float cz = static_cast<float>(z) / 1000.0f;
    arena_data::ArenaSupportQuery query;
    query.center_x = cx;
    query.center_z = cz;
    query.half_extent_x = 5.625f;
    query.half_extent_z = 5.625f;
    query.category_mask = 1;
    query.maximum_top = 1'000'000.0f;
    std::optional<arena_data::ArenaSupportSurface> support;
    // The first test asks whether the query itself worked, the second whether it found a surface.
    if (auto found = scratch_->support_surface_within(*arena, query); found && *found) {
        support = **found;
    }
    std::optional<float> terrain;
    for (const auto& product : arena->terrain_products) {
        auto top = arena_data::collision_query::terrain::heightfield_maximum_within(product, cx, cz,
                                                                                    5.625f, 5.625f);
        if (!top) break;
        if (*top && (!terrain || **top > *terrain)) terrain = **top;
    }
    float height = 0.0f;
    // On equal height the box wins over the terrain. Its index is then remembered, so that preview
    // can leave out the box that the turret stands on.
    if (support && (!terrain || support->top >= *terrain)) {
        on_support = 1;
        support_box = support->collision_box_index;
        height = support->top;
    } else if (terrain) {
        height = *terrain;
    } else {
        return;
    }
    y = drav_core::numeric::f32_to_i32_saturating(height * 1000.0f);
}

// Applies the placement rules in order, and the first one broken decides the status. A placement
// that breaks several rules therefore reports only the earliest, and moving a check changes what
// the player is told.
std::uint8_t DeployableOperatorControl::preview(bool enabled, std::uint8_t viewer,
                                                const StrategicState* state,
                                                const arena_data::PreparedArenaData* arena) {
    if (!enabled || state == nullptr || arena == nullptr) return kPreviewUnavailable;
    const auto team = placement::local_team(viewer, *state);
    if (!team) return kPreviewUnavailable;
    const std::int64_t width = std::int64_t{arena->grid_width} * arena->tile_size * 1000;
    const std::int64_t depth = std::int64_t{arena->grid_height} * arena->tile_size * 1000;
    // The whole footprint must lie inside the grid, not just its centre. The upper bounds are
    // summed in i64 so that a large coordinate cannot overflow.
    if (x < kHalfFootprint || z < kHalfFootprint || std::int64_t{x} + kHalfFootprint > width ||
        std::int64_t{z} + kHalfFootprint > depth) {
        return kPreviewOutside;
    }
    if (!operator_position) return kPreviewUnavailable;
    if (squared_distance(operator_position->x, operator_position->z, x, z) >
        kOperatorRangeSquared) {
        return kPreviewBeyondOperator;
    }
    bool replace_mode = false;
    std::int64_t excluded = 0;
    // At the personal limit a placement becomes a replacement of the viewer's first deployable,
    // provided its cooldown is over. That deployable is then left out of the spacing and overlap
    // tests. The team limit is not consulted, since a replacement adds none to the team.
    if (personal_count(enabled, viewer, state) >= kPersonalCapacity) {
        const auto* own = placement::operator_deployable(viewer, *state);
        if (own == nullptr) return kPreviewPersonalCapacity;
        if (own->fields().cooldown != 0) return kPreviewCoolingDown;
        replace_mode = true;
        excluded = own->id();
    } else if (team_count(*state, *team) >= kTeamCapacity) {
        return kPreviewTeamCapacity;
    }
    if (placement::deployable_too_close(*state, replace_mode, excluded, x, z)) {
        return kPreviewSpacing;
    }
    if (!supporting_node(x, z, enabled, viewer, state, arena).found) return kPreviewNoNode;
    if (placement::protected_footprint(*arena, x, z)) return kPreviewProtected;
    for (const auto& d : state->deployables()) {
        if (replace_mode && d.id() == excluded) continue;
        const auto& p = d.fields().position;
        // In spite of its name this is true when the two values are within the limit, touching
        // included. True on all three axes means that the boxes meet.
        const auto apart = [](std::int64_t a, std::int64_t b, std::int64_t limit) {
            const std::int64_t diff = a - b;
            return (diff < 0 ? -diff : diff) <= limit;
        };
        if (apart(p[0], x, 11250) && apart(p[1], y, 15000) && apart(p[2], z, 11250)) {
            return kPreviewObstructed;
        }
    }
    if (!ensure_collision(*arena)) return kPreviewObstructed;
    // The supporting box is exempt, because the turret rests on it and would otherwise be blocked
    // by its own ground.
    const auto hit = scratch_->any_collision_intersects_aabb_except(
        *arena, placement::placement_aabb(x, y, z), 14,
        on_support != 0 ? std::optional<std::uint32_t>(support_box) : std::nullopt);
    // A query that fails counts as a hit, so an unknown answer never shows as clear.
    if (!hit || *hit) return kPreviewObstructed;
    return kPreviewClear;
}

// Builds the surface in a local and assigns it once at the end, so old values cannot linger. While
// the preview is inactive only the feedback is carried and everything else is at its default.
void DeployableOperatorControl::publish_surface(bool enabled, std::uint8_t viewer,
                                                const StrategicState* state,
                                                const arena_data::PreparedArenaData* arena) {
    PreviewSurface out;
    out.feedback = feedback;
    if (preview_active) {
        if (request_pending()) {
            out.request_pending = 1;
            out.request_sequence = request.sequence;
        }
        const auto node = supporting_node(x, z, enabled, viewer, state, arena);
        if (node.found) {
            out.grid_node_present = 1;
            out.grid_node = node.socket;
            out.service = node.service;
        }
        out.x = x;
        out.y = y;
        out.z = z;
        out.yaw = yaw;
        // Both durations depend on the service, so the node lookup above has to come first.
        out.build_ticks = build_ticks(configuration, out.service);
        out.recharge_ticks = recharge_ticks(configuration, out.service);
        out.range = turret_configuration(configuration).range;
        out.active = 1;
        out.configuration = configuration;
        out.status = preview(enabled, viewer, state, arena);
        // The counts are capped at 255 before the cast, since 256 would otherwise show as 0.
        out.personal_count = static_cast<std::uint8_t>(
            std::min<std::uint32_t>(personal_count(enabled, viewer, state), 255));
        if (enabled && state != nullptr) {
            if (const auto team = placement::local_team(viewer, *state)) {
                out.team_count = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>(team_count(*state, *team), 255));
            }
        }
    }
    surface = out;
}

void DeployableOperatorControl::reset() {
    feedback.reset();
    surface = {};
    // These are zeroed separately, so a reset surface reads 0 here whatever defaults the type has.
    // The next publish_surface starts from those defaults again.
    surface.range = 0;
    surface.personal_capacity = 0;
    surface.team_capacity = 0;
    on_support = 0;
    support_box = 0;
    request = {};
    operator_position.reset();
    application_marker.reset();
    x = y = z = yaw = 0;
    latest_revision = 0;
    feedback_timer = 0.0f;
    preview_active = false;
    configuration = 0;
    // The scratch and the arena address go together, which makes the next ensure_collision build
    // afresh.
    scratch_.reset();
    scratch_arena_ = nullptr;
}

}  // namespace drav_game_product::game_controls
