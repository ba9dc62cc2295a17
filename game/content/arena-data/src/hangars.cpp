// Hangars and their staging pads.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

// Checks that the rows are numbered contiguously and that their references stay inside the module,
// socket and zone tables. prepare_hangars copies the same three indices without comparing them to
// any table size, so the bounds are enforced only here. The first failure ends the check.
Status validate_hangars(Value rows, std::uint64_t module_count, std::uint64_t socket_count,
                        std::uint64_t zone_count) {
    DRAV_TRY(validate_index_table(rows, "hangar index table is not contiguous"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime hangar must be an object"));
        // The order of the entries is the order of checking, so a row with several bad references
        // reports the module first.
        const struct {
            std::string_view key;
            std::uint64_t limit;
            std::string_view message;
        } references[] = {
            {"moduleIndex", module_count, "hangar module index is outside the module table"},
            {"rootSocketIndex", socket_count, "hangar root socket is outside the socket table"},
            {"launchZoneIndex", zone_count, "hangar launch zone is outside the zone table"},
        };
        for (const auto& reference : references) {
            std::uint64_t index = 0;
            DRAV_TRY_ASSIGN(index, required_nonnegative(row, reference.key));
            // The limit is a count, so with 3 modules the indices 0 to 2 pass and 3 fails. An
            // empty table rejects every reference to it.
            if (index >= reference.limit) return std::unexpected(invalid(reference.message));
        }
    }
    return {};
}

}  // namespace arena

namespace prepared {

namespace {

using namespace tables;

// A missing "stagingPads" key and an empty array both give an empty list, not an error.
Expected<std::vector<ArenaSpawnPad>> prepare_pads(Value row) {
    std::vector<ArenaSpawnPad> pads;
    std::optional<Value> rows;
    DRAV_TRY_ASSIGN(rows, optional_array(row, "stagingPads"));
    if (!rows || rows->size() == 0) return pads;
    // Reserving the full size first turns a lack of memory for the list into an error value, and
    // the push_back calls below then never have to grow the vector.
    if (!try_reserve(pads, rows->size()))
        return std::unexpected(allocation_failed("prepared staging-pad allocation failed"));
    for (const Value element : rows->elements()) {
        if (!element.is_object())
            return std::unexpected(invalid("runtime staging pad must be an object"));
        // The id, worldY and materializationPlanId may be absent; the other fields are required.
        // Reading stops at the first bad field, and the pads gathered so far are dropped with it.
        ArenaSpawnPad pad;
        DRAV_TRY_ASSIGN(pad.index, required_u32(element, "index"));
        DRAV_TRY_ASSIGN(pad.id, optional_string(element, "id"));
        DRAV_TRY_ASSIGN(pad.world_x, required_i32(element, "worldX"));
        DRAV_TRY_ASSIGN(pad.world_y, optional_i32(element, "worldY"));
        DRAV_TRY_ASSIGN(pad.world_z, required_i32(element, "worldZ"));
        DRAV_TRY_ASSIGN(pad.facing_x, required_i32(element, "facingX"));
        DRAV_TRY_ASSIGN(pad.facing_z, required_i32(element, "facingZ"));
        DRAV_TRY_ASSIGN(pad.materialization_plan_id,
                        optional_string(element, "materializationPlanId"));
        pads.push_back(std::move(pad));
    }
    return pads;
}

}  // namespace

// Builds the hangar list in row order. One bad row or pad fails the whole call, so a caller never
// receives a partial list. An empty table returns early, before any allocation.
Expected<std::vector<ArenaHangar>> prepare_hangars(Value rows) {
    std::vector<ArenaHangar> hangars;
    if (rows.size() == 0) return hangars;
    if (!try_reserve(hangars, rows.size()))
        return std::unexpected(allocation_failed("prepared hangar allocation failed"));
    for (const Value row : rows.elements()) {
        if (!row.is_object()) return std::unexpected(invalid("runtime hangar must be an object"));
        ArenaHangar h;
        // The pads come first, so a bad pad is reported before a bad index.
        DRAV_TRY_ASSIGN(h.staging_pads, prepare_pads(row));
        DRAV_TRY_ASSIGN(h.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(h.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(h.team_slot, required_string(row, "teamSlot"));
        DRAV_TRY_ASSIGN(h.module_index, required_u32(row, "moduleIndex"));
        DRAV_TRY_ASSIGN(h.root_socket_index, required_u32(row, "rootSocketIndex"));
        DRAV_TRY_ASSIGN(h.launch_zone_index, required_u32(row, "launchZoneIndex"));
        DRAV_TRY_ASSIGN(h.defence_rule, required_string(row, "defenceRule"));
        // Pairs each key with a pointer to the member of h that receives it. The pointers are used
        // up before h is moved into the list, and that order must stay.
        const struct {
            std::string_view key;
            std::optional<std::int32_t>* target;
        } compiled[] = {
            {"compiledObjectiveWorldX", &h.compiled_objective_world_x},
            {"compiledObjectiveWorldY", &h.compiled_objective_world_y},
            {"compiledObjectiveWorldZ", &h.compiled_objective_world_z},
            {"compiledShieldWorldX", &h.compiled_shield_world_x},
            {"compiledShieldWorldY", &h.compiled_shield_world_y},
            {"compiledShieldWorldZ", &h.compiled_shield_world_z},
            {"compiledShieldHalfWidth", &h.compiled_shield_half_width},
            {"compiledShieldHalfHeight", &h.compiled_shield_half_height},
            {"compiledShieldHalfDepth", &h.compiled_shield_half_depth},
            {"compiledPowerTerminalWorldX", &h.compiled_power_terminal_world_x},
            {"compiledPowerTerminalWorldY", &h.compiled_power_terminal_world_y},
            {"compiledPowerTerminalWorldZ", &h.compiled_power_terminal_world_z},
            {"compiledPowerTerminalForwardX", &h.compiled_power_terminal_forward_x},
            {"compiledPowerTerminalForwardZ", &h.compiled_power_terminal_forward_z},
        };
        // Each value is optional by itself. A row may give some coordinates of a group and not
        // others, and nothing here checks that a group is complete, so code using them has to test
        // each one.
        for (const auto& value : compiled)
            DRAV_TRY_ASSIGN(*value.target, optional_i32(row, value.key));
        hangars.push_back(std::move(h));
    }
    return hangars;
}

}  // namespace prepared
}  // namespace arena_data
