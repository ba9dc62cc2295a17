/*
 * Turns ship data errors into text and gathers the errors namespace's values in one table.
 * Streaming an error prints its message alone, while to_debug_string adds the kind and quotes the
 * message. Both the debug text and the stream operator for kinds take their names from to_string.
 * The table is handed out as a read-only view, so callers can walk it without a copy.
 */
#include "drav_ship_data/errors.h"

#include <array>
#include <ostream>

namespace drav_ship_data {

std::string_view to_string(ShipDataErrorKind kind) noexcept {
    // There is no default label, so a compiler can warn when a new enumerator has no case here.
    switch (kind) {
        case ShipDataErrorKind::Capacity:
            return "Capacity";
        case ShipDataErrorKind::InvalidJson:
            return "InvalidJson";
        case ShipDataErrorKind::UnsupportedSchema:
            return "UnsupportedSchema";
        case ShipDataErrorKind::Validation:
            return "Validation";
        case ShipDataErrorKind::Identity:
            return "Identity";
    }
    // Reached only by a value that matches no case, such as one cast from an integer.
    return "Unknown";
}

std::string to_debug_string(const ShipDataError& error) {
    std::string out = "ShipDataError { kind: ";
    out += to_string(error.kind);
    out += ", message: \"";
    for (const char c : error.message) {
        // Escapes quotes and backslashes, so a"b comes out as a\"b and the closing quote stays
        // unambiguous. Other characters, line breaks among them, pass through unchanged.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += "\" }";
    return out;
}

std::ostream& operator<<(std::ostream& out, const ShipDataError& error) {
    return out << error.message;
}

std::ostream& operator<<(std::ostream& out, ShipDataErrorKind kind) {
    return out << to_string(kind);
}

namespace errors {

namespace {

// Element type and length are deduced from the list, so an added entry needs no count to be
// updated. The list is kept by hand: an error left out still compiles but does not show up through
// all().
constexpr std::array all_errors = {
    admission_size,
    not_strict_json,
    schema_mismatch,
    json_syntax,
    json_literal,
    json_number,
    json_fraction,
    json_exponent,
    json_escape_incomplete,
    json_string,
    json_string_encoding,
    json_array_separator,
    json_object_key,
    json_duplicate_key,
    json_object_separator,
    trailing_data,
    root_not_object,
    identity_missing,
    identity_not_string,
    identity_mismatch,
    unsupported_ship,
    unsupported_schema,
    material_profile,
    not_lowercase_hex,
    geometry_counts,
    bounds_invalid,
    identifier_invalid,
    frame_position,
    frame_axes,
    direction_invalid,
    identifiers_not_unique,
    inconsistent_reference,
    collision_product,
    shield_surface,
    collision_shape,
    node_count,
    root_node,
    node_resource_missing,
    node_without_modules,
    node_module_missing,
    node_module_drifted,
    module_mounted_twice,
    node_parent,
    node_graph_root,
    node_graph_modules,
    joint_count,
    joint_contract,
    joint_motion,
    joint_binding,
    node_without_joint,
    cockpit_cell,
    cockpit_interior,
    cockpit_visibility,
    cockpit_ownership,
    cockpit_eye,
    instrument_count,
    instrument_surface,
    anchor_count,
    anchor_kind,
    anchor_clearance,
    anchor_modules,
    anchor_socket,
    required_anchors,
    socket_count,
    equipment_socket,
    actuator_count,
    actuator_contract,
    fx_frame_count,
    module_count,
    module_kind,
    module_join_policy,
    module_material_zone,
    module_span,
    ranges_not_contiguous,
    ranges_not_covering,
    assembly_interface,
    interfaces_coverage,
    destruction_budget,
    destruction_binding,
    destruction_bounds,
    destruction_shape_count,
    destruction_shape,
    destruction_motion,
    destruction_fx,
    topology,
    flight,
    physical_scale,
    render_resource_count,
    artifact_path_unsafe,
    outside_artifact,
    render_resource_geometry,
    root_resource_drifted,
    aggregates_drifted,
};

}  // namespace

// The array has static storage, so the span stays valid for the whole program.
std::span<const ShipDataError> all() noexcept {
    return all_errors;
}

}  // namespace errors

}  // namespace drav_ship_data
