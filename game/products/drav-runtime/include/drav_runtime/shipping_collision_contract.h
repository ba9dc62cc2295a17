#pragma once
// The self-check of the ship collision contract compiled into the program: the manifest is
// admitted, its gameplay hull converted as the physical ship world converts it, and four fixed
// probes run against the hull compound and the shield sphere with the simulation's own contact
// functions. A report exists only when every probe gave the expected answer.

#include <array>
#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_runtime::shipping_collision_contract {

// The step that failed; kept inside the product (the export reports only that it failed).
enum class CollisionContractFailure : std::uint8_t {
    Admission,        // the manifest is not an admissible ship
    CollisionShapes,  // a gameplay shape does not convert to a physics box
    ProductIdentity,  // not 24 lower-case hexadecimal characters
    ShapeCount,       // more boxes than a hull compound holds
    OldAabbCorner,    // the hull reaches into the region it must stay out of
    AdmittedHull,     // the hull does not reach into the region it must reach
    ShieldOutside,    // a point just outside the shield touches it
    ShieldInside,     // a point just inside the shield does not
};

// "ship manifest admission", ... : the failing step in a few words, for logs and tests.
std::string_view describe(CollisionContractFailure failure) noexcept;

// What the report proves about the ship; all four probes passed.
struct CollisionContractReport {
    std::array<char, 24> product_identity{};  // lower-case hexadecimal
    std::uint32_t shape_count = 0;
    std::uint32_t shield_radius_millimeters = 0;
};

// Over the ship manifest compiled into the program.
std::expected<CollisionContractReport, CollisionContractFailure>
shipping_collision_contract_report();

// Over the given manifest bytes.
std::expected<CollisionContractReport, CollisionContractFailure> shipping_collision_contract_report(
    std::string_view manifest_bytes);

}  // namespace drav_runtime::shipping_collision_contract
