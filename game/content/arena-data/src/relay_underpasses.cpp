// Relay underpasses: the passages beneath relay sockets with their routes and lights.

#include <utility>

#include "passes.h"

namespace arena_data {

namespace arena {

namespace {

// This bound also keeps the pairwise comparison of light identities small: 16 lights need at most
// 120 comparisons.
constexpr std::size_t kMaxUnderpassLights = 16;

// Checks identities and value ranges of one underpass's lights. The caller has already limited
// their number and verified their indices. Each light is compared with the ones before it, so
// every pair is covered once.
Status validate_light_identities(Value lights) {
    std::size_t position = 0;
    for (const Value light : lights.elements()) {
        if (!light.is_object())
            return std::unexpected(
                invalid("runtime relay underpass practical light must be an object"));
        std::string_view id;
        std::string_view emitter;
        DRAV_TRY_ASSIGN(id, required_string(light, "id"));
        DRAV_TRY_ASSIGN(emitter, required_string(light, "emitterSolidId"));
        // An empty id or emitter is treated like a duplicate: it shares the error below and keeps
        // the loop from running.
        bool duplicated = id.empty() || emitter.empty();
        for (std::size_t earlier = 0; earlier < position && !duplicated; ++earlier) {
            // The members are dereferenced without a check because every earlier light has already
            // passed both required_string calls above. Ids are compared with ids and emitters with
            // emitters, so an id may equal another light's emitter.
            const Value other = lights[earlier];
            duplicated = other.find("id")->string() == id ||
                         other.find("emitterSolidId")->string() == emitter;
        }
        if (duplicated)
            return std::unexpected(invalid(
                "runtime relay underpass practical-light identities are empty or duplicated"));
        // values runs parallel to kKeys, and the tests below use fixed positions: 3 to 5
        // direction, 6 to 8 colour, 9 intensity, 11 range and 12 cone cosine. Position 10, the
        // priority, may be any integer. Inserting a key in the middle shifts these numbers, and
        // adding one also needs a longer values array.
        std::int64_t values[13] = {};
        constexpr std::string_view kKeys[] = {"worldX",
                                              "worldY",
                                              "worldZ",
                                              "directionXPermille",
                                              "directionYPermille",
                                              "directionZPermille",
                                              "colorRedMilli",
                                              "colorGreenMilli",
                                              "colorBlueMilli",
                                              "intensityMilli",
                                              "priority",
                                              "range",
                                              "outerConeCosineMilli"};
        for (std::size_t k = 0; k < std::size(kKeys); ++k)
            DRAV_TRY_ASSIGN(values[k], required_integer(light, kKeys[k]));
        // Only a vector with all three parts 0 is refused, because it points nowhere. A direction
        // of (0, -1000, 0) is accepted, and no particular length is required.
        const bool zero_direction = values[3] == 0 && values[4] == 0 && values[5] == 0;
        bool colour_out = false;
        // Each colour channel may run from 0 to 4000, both ends included.
        for (std::size_t k = 6; k < 9; ++k)
            colour_out = colour_out || values[k] < 0 || values[k] > 4000;
        // Intensity and range must be above 0, and the cone cosine must lie from 1 to 999, so 0
        // and 1000 are both refused.
        if (zero_direction || colour_out || values[9] <= 0 || values[11] <= 0 || values[12] < 1 ||
            values[12] > 999)
            return std::unexpected(
                invalid("runtime relay underpass practical-light values are outside the compiled "
                        "contract"));
        ++position;
    }
    return {};
}

// Checks run from references to sizes, archetype, enclosure, route and lights, and the first
// failure is returned. The counts are the lengths of the tables that the row refers to.
Status validate_underpass(Value row, std::uint64_t module_count, std::uint64_t socket_count,
                          std::uint64_t camera_volume_count) {
    // Each entry pairs a key with its table length and its message, and they are tested in this
    // order. A length of 0 refuses every index, so an underpass cannot exist without at least one
    // module, one socket and one camera volume.
    const struct {
        std::string_view key;
        std::uint64_t limit;
        std::string_view message;
    } references[] = {
        {"moduleIndex", module_count, "relay underpass module is outside the module table"},
        {"relaySocketIndex", socket_count, "relay underpass socket is outside the socket table"},
        {"cameraVolumeIndex", camera_volume_count,
         "relay underpass camera volume is outside the camera table"},
    };
    for (const auto& reference : references) {
        std::uint64_t index = 0;
        DRAV_TRY_ASSIGN(index, required_nonnegative(row, reference.key));
        if (index >= reference.limit) return std::unexpected(invalid(reference.message));
    }
    // The values are read only to be tested and are then dropped. prepare_underpass reads them
    // again into i32 fields.
    for (const std::string_view key : {"relayClearanceHalfWidth", "relayClearanceHalfHeight",
                                       "relayClearanceHalfDepth", "routeHalfWidth"})
        DRAV_TRY(required_positive(row, key));
    for (const std::string_view key : {"relayWorldX", "relayWorldY", "relayWorldZ"})
        DRAV_TRY(required_integer(row, key));
    std::string_view id;
    DRAV_TRY_ASSIGN(id, required_string(row, "id"));
    if (id.empty()) return std::unexpected(invalid("runtime relay underpass id is empty"));
    std::string_view archetype;
    DRAV_TRY_ASSIGN(archetype, required_string(row, "archetype"));
    // One flag is enough because the next test leaves only two archetypes, so further down a false
    // value means hard-choke.
    const bool open_flank = archetype == "open-flank";
    if (!open_flank && archetype != "hard-choke")
        return std::unexpected(invalid("runtime relay underpass archetype is invalid"));
    Value enclosure = row;
    DRAV_TRY_ASSIGN(enclosure, required_array(row, "enclosureModuleIndices"));
    // This loop proves that every entry is an unsigned integer within the module table, and the
    // next loop relies on that. With two loops, a bad reference anywhere is reported before any
    // ordering error.
    for (const Value entry : enclosure.elements()) {
        const auto index = entry.to_u64();
        if (!index || *index >= module_count)
            return std::unexpected(
                invalid("relay underpass enclosure module is outside the module table"));
    }
    // Starts empty so that the first index is accepted whatever it is, including 0.
    std::optional<std::uint64_t> previous;
    for (const Value entry : enclosure.elements()) {
        const std::uint64_t index = *entry.to_u64();
        // Requires strictly rising indices, which rules out duplicates without a search: 2, 5, 7
        // passes, while 2, 5, 5 fails at the third entry.
        if (previous && index <= *previous)
            return std::unexpected(
                invalid("runtime relay underpass enclosure indices are not unique and ordered"));
        previous = index;
    }
    // An open flank must list no enclosure modules, and a hard choke must list at least two. A
    // single module is therefore wrong for both.
    if ((open_flank && enclosure.size() != 0) || (!open_flank && enclosure.size() < 2))
        return std::unexpected(
            invalid("runtime relay underpass archetype and enclosure table disagree"));
    Value samples = row;
    DRAV_TRY_ASSIGN(samples, required_array(row, "routeSamples"));
    // A route needs a start and an end, so one sample is not enough.
    if (samples.size() < 2)
        return std::unexpected(
            invalid("runtime relay underpass route requires at least two samples"));
    for (const Value sample : samples.elements()) {
        if (!sample.is_object())
            return std::unexpected(
                invalid("runtime relay underpass route sample must be an object"));
        std::string_view sample_id;
        DRAV_TRY_ASSIGN(sample_id, required_string(sample, "id"));
        // Sample ids must not be empty, but they are not compared with each other.
        if (sample_id.empty())
            return std::unexpected(invalid("runtime relay underpass route sample id is empty"));
        for (const std::string_view key : {"worldX", "worldY", "worldZ"})
            DRAV_TRY(required_integer(sample, key));
    }
    Value lights = row;
    DRAV_TRY_ASSIGN(lights, required_array(row, "practicalLights"));
    // The count is checked before the lights are walked, so an oversized list never reaches the
    // pairwise comparison.
    if (lights.size() > kMaxUnderpassLights)
        return std::unexpected(
            invalid("runtime relay underpass practical-light count exceeds the compiled bound"));
    DRAV_TRY(validate_index_table(
        lights, "runtime relay underpass practical-light index table is not contiguous"));
    return validate_light_identities(lights);
}

}  // namespace

// The index check comes first and also ensures that each row is an object. Takes the array itself,
// not an optional, so a caller with an absent table has nothing to pass here.
Status validate_relay_underpasses(Value rows, std::uint64_t module_count,
                                  std::uint64_t socket_count, std::uint64_t camera_volume_count) {
    DRAV_TRY(validate_index_table(rows, "relay underpass index table is not contiguous"));
    for (const Value row : rows.elements())
        DRAV_TRY(validate_underpass(row, module_count, socket_count, camera_volume_count));
    return {};
}

}  // namespace arena

namespace prepared {

using namespace tables;

namespace {

// Copies one row into typed fields and checks only types and widths. Table bounds, enclosure order
// and light ranges are not tested again, so the row must have passed validate_underpass.
Expected<ArenaRelayUnderpass> prepare_underpass(Value row) {
    if (!row.is_object())
        return std::unexpected(invalid("runtime indexed table entry must be an object"));
    ArenaRelayUnderpass u;
    DRAV_TRY_ASSIGN(u.index, required_u32(row, "index"));
    DRAV_TRY_ASSIGN(u.module_index, required_u32(row, "moduleIndex"));
    DRAV_TRY_ASSIGN(u.relay_socket_index, required_u32(row, "relaySocketIndex"));
    DRAV_TRY_ASSIGN(u.camera_volume_index, required_u32(row, "cameraVolumeIndex"));
    // The first pass only required a positive 64-bit number. A half width of 3000000000 passes
    // there and fails here, because it exceeds i32.
    DRAV_TRY_ASSIGN(u.relay_clearance_half_width, required_i32(row, "relayClearanceHalfWidth"));
    DRAV_TRY_ASSIGN(u.relay_clearance_half_height, required_i32(row, "relayClearanceHalfHeight"));
    DRAV_TRY_ASSIGN(u.relay_clearance_half_depth, required_i32(row, "relayClearanceHalfDepth"));
    DRAV_TRY_ASSIGN(u.route_half_width, required_i32(row, "routeHalfWidth"));
    DRAV_TRY_ASSIGN(u.relay_world_x, required_i32(row, "relayWorldX"));
    DRAV_TRY_ASSIGN(u.relay_world_y, required_i32(row, "relayWorldY"));
    DRAV_TRY_ASSIGN(u.relay_world_z, required_i32(row, "relayWorldZ"));
    DRAV_TRY_ASSIGN(u.id, required_string(row, "id"));
    std::string archetype;
    DRAV_TRY_ASSIGN(archetype, required_string(row, "archetype"));
    // Turns the text into the enumerator. The names must stay in step with those accepted in
    // validate_underpass, since one added only there would pass the first pass and fail here.
    if (archetype == "open-flank")
        u.archetype = ArenaUnderpassArchetype::OpenFlank;
    else if (archetype == "hard-choke")
        u.archetype = ArenaUnderpassArchetype::HardChoke;
    else
        return std::unexpected(invalid("runtime underpass archetype is unsupported"));
    // Reused for the enclosure, the route and the lights in turn, so each list has to be consumed
    // before the next read.
    Value array = row;
    DRAV_TRY_ASSIGN(array, required_array(row, "enclosureModuleIndices"));
    DRAV_TRY_ASSIGN(u.enclosure_module_indices, prepare_u32_array(array));
    DRAV_TRY_ASSIGN(array, required_array(row, "routeSamples"));
    if (array.size() != 0 && !try_reserve(u.route_samples, array.size()))
        return std::unexpected(allocation_failed("prepared underpass route allocation failed"));
    for (const Value element : array.elements()) {
        if (!element.is_object())
            return std::unexpected(invalid("runtime underpass route sample must be an object"));
        // A new sample is made for every element, so moving it into the list leaves nothing behind
        // for the next one.
        UnderpassRouteSample s;
        DRAV_TRY_ASSIGN(s.id, required_string(element, "id"));
        DRAV_TRY_ASSIGN(s.world_x, required_i32(element, "worldX"));
        DRAV_TRY_ASSIGN(s.world_y, required_i32(element, "worldY"));
        DRAV_TRY_ASSIGN(s.world_z, required_i32(element, "worldZ"));
        u.route_samples.push_back(std::move(s));
    }
    DRAV_TRY_ASSIGN(array, required_array(row, "practicalLights"));
    if (array.size() != 0 && !try_reserve(u.practical_lights, array.size()))
        return std::unexpected(
            allocation_failed("prepared underpass practical-light allocation failed"));
    for (const Value element : array.elements()) {
        if (!element.is_object())
            return std::unexpected(invalid("runtime underpass practical light must be an object"));
        ArenaUnderpassPracticalLight l;
        DRAV_TRY_ASSIGN(l.index, required_u32(element, "index"));
        DRAV_TRY_ASSIGN(l.id, required_string(element, "id"));
        DRAV_TRY_ASSIGN(l.emitter_solid_id, required_string(element, "emitterSolidId"));
        // Pairs each key with the address of its field in l. Since the name and the target sit
        // together, the order is free and need not match kKeys in the first pass. The pointers
        // refer to this iteration's l, so the table is rebuilt for each light.
        const struct {
            std::string_view key;
            std::int32_t* target;
        } values[] = {
            {"worldX", &l.world_x},
            {"worldY", &l.world_y},
            {"worldZ", &l.world_z},
            {"directionXPermille", &l.direction_x_permille},
            {"directionYPermille", &l.direction_y_permille},
            {"directionZPermille", &l.direction_z_permille},
            {"colorRedMilli", &l.color_red_milli},
            {"colorGreenMilli", &l.color_green_milli},
            {"colorBlueMilli", &l.color_blue_milli},
            {"intensityMilli", &l.intensity_milli},
            {"range", &l.range},
            {"outerConeCosineMilli", &l.outer_cone_cosine_milli},
            {"priority", &l.priority},
        };
        // The first number that is missing or does not fit i32 ends the whole underpass, not just
        // this light.
        for (const auto& value : values)
            DRAV_TRY_ASSIGN(*value.target, required_i32(element, value.key));
        // The move comes after the last use of the pointers above, which still refer to the local
        // light and not to the stored one.
        u.practical_lights.push_back(std::move(l));
    }
    return u;
}

}  // namespace

// An absent table and an empty one both give an empty vector, so later code cannot tell them
// apart. Otherwise rows keep their order, and one failing row discards those already built.
Expected<std::vector<ArenaRelayUnderpass>> prepare_relay_underpasses(std::optional<Value> rows) {
    std::vector<ArenaRelayUnderpass> underpasses;
    if (!rows || rows->size() == 0) return underpasses;
    if (!try_reserve(underpasses, rows->size()))
        return std::unexpected(allocation_failed("prepared relay-underpass allocation failed"));
    for (const Value row : rows->elements()) {
        ArenaRelayUnderpass underpass;
        DRAV_TRY_ASSIGN(underpass, prepare_underpass(row));
        underpasses.push_back(std::move(underpass));
    }
    return underpasses;
}

}  // namespace prepared
}  // namespace arena_data
