// Camera volumes.

#include <utility>

#include "passes.h"

namespace arena_data::prepared {

using namespace tables;

// Turns the optional camera volume table into typed rows, kept in document order. An absent table
// and an empty one both give an empty vector. Space for all rows is reserved first, so a failed
// reservation becomes an error result, and the first bad row abandons the whole table.
Expected<std::vector<ArenaCameraVolume>> prepare_camera_volumes(std::optional<Value> rows) {
    std::vector<ArenaCameraVolume> volumes;
    if (!rows || rows->size() == 0) return volumes;
    if (!try_reserve(volumes, rows->size()))
        return std::unexpected(allocation_failed("prepared camera-volume allocation failed"));
    for (const Value row : rows->elements()) {
        if (!row.is_object())
            return std::unexpected(invalid("runtime camera volume must be an object"));
        ArenaCameraVolume v;
        DRAV_TRY_ASSIGN(v.index, required_u32(row, "index"));
        DRAV_TRY_ASSIGN(v.id, required_string(row, "id"));
        DRAV_TRY_ASSIGN(v.profile, required_string(row, "profile"));
        // Pairs each key with the address of the field it fills in the current v, so it has to be
        // rebuilt for every row. A new required 32-bit field needs just one more pair.
        const struct {
            std::string_view key;
            std::int32_t* target;
        } values[] = {
            {"priority", &v.priority},         {"centerX", &v.center_x},
            {"centerY", &v.center_y},          {"centerZ", &v.center_z},
            {"halfExtentX", &v.half_extent_x}, {"halfExtentY", &v.half_extent_y},
            {"halfExtentZ", &v.half_extent_z}, {"blendDistance", &v.blend_distance},
            {"boomHeight", &v.boom_height},    {"boomDistance", &v.boom_distance},
            {"lookAhead", &v.look_ahead},      {"targetHeight", &v.target_height},
        };
        for (const auto& value : values)
            DRAV_TRY_ASSIGN(*value.target, required_i32(row, value.key));
        DRAV_TRY_ASSIGN(v.spectator_allowed, required_bool(row, "spectatorAllowed"));
        // These four fields may be left out of a row, unlike the ones above.
        DRAV_TRY_ASSIGN(v.forward_x, optional_i32(row, "forwardX"));
        DRAV_TRY_ASSIGN(v.forward_z, optional_i32(row, "forwardZ"));
        DRAV_TRY_ASSIGN(v.bidirectional, optional_bool(row, "bidirectional"));
        DRAV_TRY_ASSIGN(v.hysteresis_milliseconds, optional_i32(row, "hysteresisMilliseconds"));
        // v is given up here, so nothing may use it or the pointers in values afterwards.
        volumes.push_back(std::move(v));
    }
    return volumes;
}

}  // namespace arena_data::prepared
