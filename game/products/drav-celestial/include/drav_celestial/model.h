#pragma once
// The sky of an arena: a primary body (a planet, optionally ringed), a sun and up to two
// secondary bodies over a star and nebula backdrop. Angles are degrees; radii are unitless.

#include <cstdint>
#include <string>
#include <vector>

namespace drav_celestial {

enum class CelestialFamily : std::uint8_t { Rocky = 0, GasGiant = 1, Eclipse = 2 };
enum class BodyKind : std::uint8_t { Rocky = 0, GasGiant = 1 };

struct CelestialEnvironmentBody {
    float radius = 0.0f;
    float azimuth = 0.0f;
    float elevation = 0.0f;
    BodyKind kind = BodyKind::Rocky;

    friend bool operator==(const CelestialEnvironmentBody&,
                           const CelestialEnvironmentBody&) = default;
};

inline constexpr std::size_t kMaxSecondaryBodies = 2;

struct CelestialEnvironment {
    std::string id;
    std::vector<CelestialEnvironmentBody> secondary_bodies;  // 0 to 2
    float seed = 0.0f;
    float star_seed = 0.0f;
    float nebula_seed = 0.0f;
    float body_seed = 0.0f;
    float primary_radius = 0.0f;
    float ring_outer = 0.0f;  // 0 without a ring
    float sun_radius = 0.0f;
    float shading_a = 0.0f;
    float shading_b = 0.0f;
    float lead_body_radius = 0.0f;
    float primary_azimuth = 0.0f;
    float primary_elevation = 0.0f;
    float ring_inclination = 0.0f;
    float sun_azimuth = 0.0f;
    float sun_elevation = 0.0f;
    CelestialFamily family = CelestialFamily::Rocky;

    friend bool operator==(const CelestialEnvironment&, const CelestialEnvironment&) = default;
};

}  // namespace drav_celestial
