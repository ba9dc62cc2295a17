/*
 * Gives the ship manifest checks one shared set of failure values, so a caller can branch on the
 * broad kind or compare against one exact constant. Functions such as artifact_identity and
 * cockpit_cell::validate return a ShipDataError on the error side of std::expected, and the
 * constants in the errors namespace are the values meant to travel there. The printing functions
 * turn a kind or an error into text where it is reported. An error owns nothing, so it can be
 * copied and kept for the life of the program. A new constant also has to be added to the list
 * behind all().
 */
#pragma once
// Every refusal of a ship manifest: a kind naming the family of the broken rule and a fixed
// lower-case message naming the rule. Errors are plain values holding static text.

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace drav_ship_data {

// The kind is coarse on purpose of branching: most constants share Validation, so telling two
// broken rules apart takes the message or a comparison with the constant itself.
enum class ShipDataErrorKind : std::uint8_t {
    // Among the constants below only admission_size carries this kind. The count errors, such as
    // node_count and anchor_count, are Validation.
    Capacity,
    // Covers more than syntax: trailing data and a root that is not an object belong here too, so
    // a manifest of just [] is refused with this kind although it is well-formed JSON.
    InvalidJson,
    // Carried by unsupported_schema alone. A manifest whose fields do not fit the schema gets
    // schema_mismatch, which is Validation.
    UnsupportedSchema,
    Validation,
    // For an artifact identity that is missing, is not a string or does not match the contents. A
    // badly spelled hexadecimal identity is Validation instead.
    Identity,
};

// A plain aggregate, which is what lets the constants below be built at compile time from a kind
// and a literal.
struct ShipDataError {
    ShipDataErrorKind kind;
    // The view does not keep its text alive, so it must point at a string literal or other static
    // storage; a view into a local std::string would dangle once the error is returned. It must
    // not be empty either, since the admission fuzz target traps on an empty message.
    std::string_view message;  // static text, never built at run time

    // Compares the characters of the message, not their address, so an error built elsewhere from
    // the same kind and the same words equals the constant. Changing the wording of a constant
    // therefore changes what it equals.
    friend constexpr bool operator==(const ShipDataError& a, const ShipDataError& b) {
        return a.kind == b.kind && a.message == b.message;
    }
};

// The variant name ("Validation").
std::string_view to_string(ShipDataErrorKind kind) noexcept;
// Debug form: ShipDataError { kind: Validation, message: "ship bounds are invalid" }
std::string to_debug_string(const ShipDataError& error);
// Display: the message alone.
std::ostream& operator<<(std::ostream& out, const ShipDataError& error);
// A scoped enum does not convert to an integer, so without this overload streaming a bare kind
// would not compile.
std::ostream& operator<<(std::ostream& out, ShipDataErrorKind kind);

// Each check pairs its kind with its message here, and nowhere else.
namespace errors {

using enum ShipDataErrorKind;

// Admission.
inline constexpr ShipDataError admission_size{Capacity,
                                              "ship manifest exceeds the bounded admission size"};
inline constexpr ShipDataError not_strict_json{InvalidJson, "ship manifest is not strict JSON"};
// The text parsed as JSON but its fields do not fit, which is why the kind is Validation and not
// InvalidJson.
inline constexpr ShipDataError schema_mismatch{
    Validation, "ship manifest fields do not match the runtime schema"};

// Strict parser and identity.
inline constexpr ShipDataError json_syntax{InvalidJson,
                                           "ship manifest contains invalid JSON syntax"};
inline constexpr ShipDataError json_literal{InvalidJson,
                                            "ship manifest contains an invalid JSON literal"};
inline constexpr ShipDataError json_number{InvalidJson, "ship manifest number is invalid"};
inline constexpr ShipDataError json_fraction{InvalidJson, "ship manifest fraction is invalid"};
inline constexpr ShipDataError json_exponent{InvalidJson, "ship manifest exponent is invalid"};
inline constexpr ShipDataError json_escape_incomplete{InvalidJson,
                                                      "ship manifest string escape is incomplete"};
inline constexpr ShipDataError json_string{InvalidJson, "ship manifest string is invalid"};
inline constexpr ShipDataError json_string_encoding{InvalidJson,
                                                    "ship manifest string encoding is invalid"};
inline constexpr ShipDataError json_array_separator{InvalidJson,
                                                    "ship manifest array separator is invalid"};
inline constexpr ShipDataError json_object_key{InvalidJson, "ship manifest object key is invalid"};
// CanonicalValue::find returns the first entry with a key, so without this refusal {"a":1,"a":2}
// would quietly read as 1 and the second value would go unnoticed.
inline constexpr ShipDataError json_duplicate_key{InvalidJson,
                                                  "ship manifest object contains a duplicate key"};
inline constexpr ShipDataError json_object_separator{InvalidJson,
                                                     "ship manifest object separator is invalid"};
// Parser::value stops after one value and leaves the rest unread, so leftovers need their own
// check. For {} x the object parses, then at_end finds the x.
inline constexpr ShipDataError trailing_data{InvalidJson, "ship manifest has trailing JSON data"};
// Comes after the trailing-data check in artifact_identity, so [] x reports trailing data and []
// alone reports this.
inline constexpr ShipDataError root_not_object{InvalidJson, "ship manifest root must be an object"};
inline constexpr ShipDataError identity_missing{Identity,
                                                "ship manifest is missing its artifact identity"};
inline constexpr ShipDataError identity_not_string{Identity,
                                                   "ship artifact identity must be a string"};
// The declared text is compared with a digest cut to 12 bytes, two digits a byte, hence 24 digits.
// The digest is taken with the artifactID entry blanked, because a manifest could not otherwise
// contain its own hash.
inline constexpr ShipDataError identity_mismatch{
    Identity, "ship artifact semantic identity does not match its contents"};

// Top-level values.
inline constexpr ShipDataError unsupported_ship{
    Validation, "ship manifest does not use a supported Zozerarari identity"};
inline constexpr ShipDataError unsupported_schema{UnsupportedSchema,
                                                  "unsupported Rodu Rerez runtime schema"};
inline constexpr ShipDataError material_profile{Validation, "ship material profile is unsupported"};
// Case matters because the identity is compared in one spelling: a byte of 0x0A is written 0a,
// never 0A.
inline constexpr ShipDataError not_lowercase_hex{Validation,
                                                 "ship identity is not lowercase hexadecimal"};
inline constexpr ShipDataError geometry_counts{Validation, "ship geometry counts are inconsistent"};
inline constexpr ShipDataError bounds_invalid{Validation, "ship bounds are invalid"};

// Shared rules.
inline constexpr ShipDataError identifier_invalid{Validation, "ship identifier is invalid"};
inline constexpr ShipDataError frame_position{Validation, "ship frame position is invalid"};
// Two axes are orthogonal when their dot product is zero, as for (1, 0, 0) and (0, 1, 0).
inline constexpr ShipDataError frame_axes{Validation, "ship frame axes are not orthogonal"};
// Finite and unit length are both required. (0.6, 0, 0.8) qualifies, since 0.36 + 0.64 = 1, while
// (1, 1, 0) does not, its squared length being 2.
inline constexpr ShipDataError direction_invalid{Validation,
                                                 "ship direction is not a finite unit vector"};
// The message is fixed text, so it cannot say which identifier was repeated or in which list.
inline constexpr ShipDataError identifiers_not_unique{Validation,
                                                      "ship identifiers are not unique"};
inline constexpr ShipDataError inconsistent_reference{Validation,
                                                      "ship manifest references inconsistent data"};

// Gameplay collision.
inline constexpr ShipDataError collision_product{Validation,
                                                 "ship gameplay collision product is invalid"};
inline constexpr ShipDataError shield_surface{Validation,
                                              "ship gameplay shield surface is invalid"};
inline constexpr ShipDataError collision_shape{Validation,
                                               "ship gameplay collision shape is invalid"};

// Nodes and joints.
inline constexpr ShipDataError node_count{Validation, "ship node count is invalid"};
inline constexpr ShipDataError root_node{Validation, "ship root node is invalid"};
inline constexpr ShipDataError node_resource_missing{Validation, "ship node resource is missing"};
inline constexpr ShipDataError node_without_modules{Validation, "ship node has no modules"};
inline constexpr ShipDataError node_module_missing{Validation, "ship node module is missing"};
inline constexpr ShipDataError node_module_drifted{Validation, "ship node module resource drifted"};
// Pairs with node_graph_modules: one refuses a module mounted twice, the other a module not
// mounted at all, so together they ask for exactly one mount per module.
inline constexpr ShipDataError module_mounted_twice{Validation,
                                                    "ship module is mounted more than once"};
inline constexpr ShipDataError node_parent{Validation, "ship node parent is invalid"};
// Separate from node_parent because parents can each name an existing node and still form a loop:
// with A under B and B under A, neither chain arrives at the root.
inline constexpr ShipDataError node_graph_root{Validation,
                                               "ship node graph does not reach its root"};
inline constexpr ShipDataError node_graph_modules{Validation,
                                                  "ship node graph does not mount every module"};
inline constexpr ShipDataError joint_count{Validation, "ship joint count is invalid"};
inline constexpr ShipDataError joint_contract{Validation, "ship joint contract is unsupported"};
inline constexpr ShipDataError joint_motion{Validation, "ship joint motion contract is invalid"};
inline constexpr ShipDataError joint_binding{Validation, "ship joint node binding is invalid"};
// The reverse direction of joint_binding: that one concerns a joint's reference to its node, this
// one an articulated node that no joint refers to.
inline constexpr ShipDataError node_without_joint{Validation, "ship articulated node has no joint"};

// Cockpit cell.
inline constexpr ShipDataError cockpit_cell{Validation, "cockpit cell must match the ship profile"};
inline constexpr ShipDataError cockpit_interior{
    Validation, "cockpit interior must be one fixed root-local node"};
inline constexpr ShipDataError cockpit_visibility{Validation,
                                                  "cockpit visibility must match the ship profile"};
inline constexpr ShipDataError cockpit_ownership{Validation, "cockpit ownership is invalid"};
inline constexpr ShipDataError cockpit_eye{
    Validation, "cockpit eye motion escapes its protected pressure cell"};
inline constexpr ShipDataError instrument_count{Validation, "cockpit instrument count is invalid"};
// Concerns the placement of an instrument, while instrument_count concerns how many there are. The
// geometric rule is in cockpit_cell::instrument_fits: inside the interior bounds and clear of the
// head box.
inline constexpr ShipDataError instrument_surface{Validation,
                                                  "cockpit instrument surface is invalid"};

// Anchors and sockets.
inline constexpr ShipDataError anchor_count{Validation, "ship anchor count is invalid"};
inline constexpr ShipDataError anchor_kind{Validation, "ship anchor kind is unsupported"};
inline constexpr ShipDataError anchor_clearance{Validation, "ship anchor clearance is invalid"};
inline constexpr ShipDataError anchor_modules{Validation, "ship anchor module binding is invalid"};
inline constexpr ShipDataError anchor_socket{Validation, "ship anchor socket binding is invalid"};
// Distinct from anchor_count, because a list of acceptable length can still lack one of these two
// anchors.
inline constexpr ShipDataError required_anchors{
    Validation, "ship requires centre-of-mass and main-engine anchors"};
inline constexpr ShipDataError socket_count{Validation, "ship socket count is invalid"};
inline constexpr ShipDataError equipment_socket{Validation, "ship equipment socket is invalid"};

// Actuators.
inline constexpr ShipDataError actuator_count{Validation, "ship actuator count is invalid"};
inline constexpr ShipDataError actuator_contract{Validation, "ship actuator contract is invalid"};
inline constexpr ShipDataError fx_frame_count{Validation,
                                              "ship physical FX frame count is invalid"};

// Modules and interfaces.
inline constexpr ShipDataError module_count{Validation, "ship module count is invalid"};
// Reports an empty kind, unlike anchor_kind, which reports a kind that is not supported.
inline constexpr ShipDataError module_kind{Validation, "ship module kind is empty"};
inline constexpr ShipDataError module_join_policy{Validation,
                                                  "ship module join policy is unsupported"};
inline constexpr ShipDataError module_material_zone{Validation,
                                                    "ship module material zone is unsupported"};
inline constexpr ShipDataError module_span{Validation, "ship module geometry span is invalid"};
// Each range has to start where the one before it ended: 0 to 30 followed by 30 to 90 is
// contiguous, 0 to 30 followed by 36 to 90 leaves a gap.
inline constexpr ShipDataError ranges_not_contiguous{Validation,
                                                     "ship geometry ranges are not contiguous"};
// Contiguous ranges can still stop short or run over. Ranges 0 to 30 and 30 to 90 join up, yet
// leave the last 30 elements of a 120-element resource unclaimed.
inline constexpr ShipDataError ranges_not_covering{
    Validation, "ship geometry ranges do not exactly cover their resource"};
inline constexpr ShipDataError assembly_interface{Validation, "ship assembly interface is invalid"};
inline constexpr ShipDataError interfaces_coverage{
    Validation, "ship assembly interfaces do not cover every child module"};

// Destruction.
inline constexpr ShipDataError destruction_budget{Validation,
                                                  "ship destruction product budget is invalid"};
inline constexpr ShipDataError destruction_binding{Validation,
                                                   "ship destruction component binding is invalid"};
inline constexpr ShipDataError destruction_bounds{Validation,
                                                  "ship destruction component bounds are invalid"};
inline constexpr ShipDataError destruction_shape_count{
    Validation, "ship destruction collision-shape count is invalid"};
inline constexpr ShipDataError destruction_shape{Validation,
                                                 "ship destruction collision shape is invalid"};
inline constexpr ShipDataError destruction_motion{Validation,
                                                  "ship destruction motion contract is invalid"};
inline constexpr ShipDataError destruction_fx{Validation, "ship destruction FX anchor is invalid"};

// Flight, topology and scale.
inline constexpr ShipDataError topology{Validation, "ship topology is not production ready"};
inline constexpr ShipDataError flight{Validation, "ship flight contract is invalid"};
inline constexpr ShipDataError physical_scale{Validation,
                                              "ship physical-scale contract is invalid"};

// Render resources.
inline constexpr ShipDataError render_resource_count{Validation,
                                                     "ship render-resource count is invalid"};
inline constexpr ShipDataError artifact_path_unsafe{Validation, "ship artifact path is unsafe"};
inline constexpr ShipDataError outside_artifact{Validation,
                                                "ship render resource is outside its artifact"};
inline constexpr ShipDataError render_resource_geometry{Validation,
                                                        "ship render-resource geometry is invalid"};
inline constexpr ShipDataError root_resource_drifted{Validation,
                                                     "ship root render resource identity drifted"};
inline constexpr ShipDataError aggregates_drifted{Validation,
                                                  "ship render-resource aggregates drifted"};

// Every error above, once each.
std::span<const ShipDataError> all() noexcept;

}  // namespace errors

}  // namespace drav_ship_data
