/*
 * Flattens a sky environment into the material slots of one skybox mesh, and also prints that
 * environment as a single line of key=value text. Angles are rescaled to 0..1 over fixed ranges
 * and clamped, while radii, shading values and the main seed pass through as given. The slot order
 * is a contract: packed_parameters in celestial_body.cpp reads the slots back by position, so a
 * value moved here changes meaning there. The log line prints the environment's own values, before
 * any rescaling or clamping.
 */
#include "drav_game_presentation/celestial.h"

#include <algorithm>
#include <charconv>

namespace drav_game_presentation::celestial {

using drav_celestial::BodyKind;
using drav_celestial::CelestialEnvironment;
using drav_celestial::CelestialEnvironmentBody;
using drav_celestial::CelestialFamily;

namespace {

float clamp01(float v) noexcept {
    return std::clamp(v, 0.0f, 1.0f);
}

// Shortest digits that read back as the same binary32, never with an exponent.
std::string number(float v) {
    // Fixed notation is longest for the smallest binary32 values, about 48 characters with sign
    // and leading zeros, so 64 leaves room and the error code of to_chars is not consulted.
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return std::string(buffer, end.ptr);
}

std::string whole(float v) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 0);
    return std::string(buffer, end.ptr);
}

// Rocky leaves the switch instead of returning, so a value outside the enumerators also prints as
// rocky and the function has a result on each path.
const char* family_name(CelestialFamily family) {
    switch (family) {
        case CelestialFamily::GasGiant:
            return "gas-giant";
        case CelestialFamily::Eclipse:
            return "eclipse";
        case CelestialFamily::Rocky:
            break;
    }
    return "rocky";
}

const char* kind_name(BodyKind kind) {
    return kind == BodyKind::GasGiant ? "gas-giant" : "rocky";
}

// p, q and the packed radius of a secondary body; a missing one packs 0.5, 0.4, 0.
std::array<float, 3> pack_body(const CelestialEnvironmentBody* body) {
    if (body == nullptr) return {0.5f, 0.4f, 0.0f};
    // Azimuth maps -60..60 and elevation -24..36 onto 0..1, which makes the 0.5 and 0.4 of a
    // missing body stand for 0 degrees in both. A gas giant is marked by adding 0.25 to its
    // radius: 0.1 packs as 0.35.
    return {clamp01((body->azimuth + 60.0f) / 120.0f), clamp01((body->elevation + 24.0f) / 60.0f),
            body->kind == BodyKind::GasGiant ? body->radius + 0.25f : body->radius};
}

}  // namespace

std::expected<drav_presentation::MeshInstance, drav_presentation::AssetLocatorError> celestial_mesh(
    drav_presentation::PresentationId id, const CelestialEnvironment& e,
    drav_presentation::Vec3 centre, std::uint8_t preview_layer_mask,
    std::uint8_t preview_profile_code, float scale) {
    auto asset = drav_presentation::AssetLocator::try_new(kSkyboxAsset);
    if (!asset) return std::unexpected(asset.error());
    drav_presentation::MeshInstance mesh(id, std::move(*asset));
    mesh.position = centre;
    mesh.scale = {scale, scale, scale};
    mesh.render_class = kSkyRenderClass;

    drav_presentation::SurfaceTreatment treatment;
    // The seed stays unscaled. The angles follow with their own ranges: primary azimuth -45..45,
    // primary elevation -12..28, ring inclination 8..68 and sun azimuth -180..180. An inclination
    // of 38 becomes 0.5, and one below 8 is stored as 0.
    treatment.weights = {e.seed, clamp01((e.primary_azimuth + 45.0f) / 90.0f),
                         clamp01((e.primary_elevation + 12.0f) / 40.0f),
                         clamp01((e.ring_inclination - 8.0f) / 60.0f),
                         clamp01((e.sun_azimuth + 180.0f) / 360.0f)};
    treatment.value = static_cast<float>(static_cast<std::uint8_t>(e.family));
    treatment.mode = 2.0f;
    mesh.material.surface_treatment = treatment;
    mesh.material.procedural_material = drav_presentation::ProceduralMaterial{
        {e.primary_radius, e.ring_outer, e.sun_radius, e.shading_a}};
    // Only a gas giant sets the first value to 1; eclipse and rocky both give 0 here and are told
    // apart by the family number in the surface treatment.
    mesh.material.procedural_terrain = drav_presentation::ProceduralTerrain{
        e.family == CelestialFamily::GasGiant ? 1.0f : 0.0f, e.shading_b, e.lead_body_radius,
        clamp01((e.sun_elevation + 18.0f) / 54.0f)};
    // The seeds are scaled down by 9999999 to fit a colour channel, and a mask with its four low
    // bits set gives an alpha of exactly 1.
    mesh.material.debug_color = drav_presentation::DebugColor{
        e.star_seed / 9999999.0f, e.nebula_seed / 9999999.0f, e.body_seed / 9999999.0f,
        static_cast<float>(preview_layer_mask) / 15.0f};
    const auto& bodies = e.secondary_bodies;
    const auto first = pack_body(bodies.size() > 0 ? &bodies[0] : nullptr);
    auto second = pack_body(bodies.size() > 1 ? &bodies[1] : nullptr);
    // The profile code rides on the second radius, whose whole part is otherwise 0.
    second[2] += static_cast<float>(preview_profile_code);
    mesh.material.effect = drav_presentation::MeshEffect{
        0, {first[0], first[1], first[2], second[0], second[1], second[2]}};
    return mesh;
}

std::string celestial_environment_log(const CelestialEnvironment& e,
                                      std::uint8_t preview_layer_mask,
                                      std::uint8_t preview_profile_code) {
    std::string bodies;
    // Bodies are joined by a bar and their fields by colons, as in
    // rocky:0.1:10:-5|gas-giant:0.2:30:8. Without bodies the value after secondaryBodies= is
    // empty.
    for (const CelestialEnvironmentBody& body : e.secondary_bodies) {
        if (!bodies.empty()) bodies += '|';
        bodies += kind_name(body.kind);
        for (const float value : {body.radius, body.azimuth, body.elevation}) {
            bodies += ':';
            bodies += number(value);
        }
    }
    std::string line = "[celestial-environment] id=" + e.id;
    line += " compiler=celestial-environment-compiler-v8";
    line += " seed=" + whole(e.seed);
    line += " family=";
    line += family_name(e.family);
    line += " starSeed=" + whole(e.star_seed);
    line += " nebulaSeed=" + whole(e.nebula_seed);
    line += " bodySeed=" + whole(e.body_seed);
    line += " primaryRadius=" + number(e.primary_radius);
    line += " primaryAzimuth=" + number(e.primary_azimuth);
    line += " primaryElevation=" + number(e.primary_elevation);
    line += " ringOuter=" + number(e.ring_outer);
    line += " ringInclination=" + number(e.ring_inclination);
    line += " sunRadius=" + number(e.sun_radius);
    line += " sunAzimuth=" + number(e.sun_azimuth);
    line += " sunElevation=" + number(e.sun_elevation);
    line += " secondaryBodies=" + bodies;
    // to_string promotes the 8-bit value to int, so it prints as decimal digits; appending it
    // directly would add a raw character.
    line += " previewLayerMask=" + std::to_string(preview_layer_mask);
    line += " previewProfileCode=" + std::to_string(preview_profile_code);
    return line;
}

}  // namespace drav_game_presentation::celestial
