/*
 * Shared conversions for the publish code: they wrap identities and asset paths, whose failures
 * all become kBuilder, and translate between float arrays, ship data and presentation types. They
 * hold no state.
 */
#include "drav_game_product/world_presentation/publish_values.h"

#include "drav_core/numeric.h"
#include "drav_ship_data/prepared_ship.h"

namespace drav_game_product::world_presentation {

// Stricter than installed(): the ship must also be the one product whose parts the publish code
// knows.
bool PublishCatalogue::meshed() const noexcept {
    return installed() && ship->manifest().shipID == kShipProduct;
}

// Teams 0 and 255 mean no team and get no tint; team 1 is green and any other value is red.
std::optional<drav_presentation::DebugColor> team_tint(std::uint8_t team) noexcept {
    if (team == 0 || team == 255) return std::nullopt;
    if (team == 1) return drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f};
    return drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f};
}

Built<drav_presentation::PresentationId> presentation_id(std::uint64_t value) noexcept {
    auto id = drav_presentation::PresentationId::try_new(value);
    if (!id) return std::unexpected(publish_code::kBuilder);
    return *id;
}

Built<drav_presentation::AssetLocator> asset(std::string_view path) noexcept {
    auto locator = drav_presentation::AssetLocator::try_new(path);
    if (!locator) return std::unexpected(publish_code::kBuilder);
    return std::move(*locator);
}

drav_presentation::Vec3 vec3(const std::array<float, 3>& v) noexcept {
    return {v[0], v[1], v[2]};
}

drav_presentation::Quaternion quat(const std::array<float, 4>& q) noexcept {
    return {q[0], q[1], q[2], q[3]};
}

// The inverse of quat; both keep w first, so a round trip preserves the order.
std::array<float, 4> quat_array(const drav_presentation::Quaternion& q) noexcept {
    return {q.w, q.x, q.y, q.z};
}

// Ship data is in double precision and is narrowed here to the floats used for presentation.
std::array<float, 3> ship_vector(const drav_ship_data::ShipVector3& v) noexcept {
    using drav_core::numeric::f64_to_f32;
    return {f64_to_f32(v.x), f64_to_f32(v.y), f64_to_f32(v.z)};
}

}  // namespace drav_game_product::world_presentation
