/*
 * Builds three fixed skies from literal tables. Each public function fills a Row by position and
 * hands it, with a list of secondary bodies, to from, which copies it field by field into a fresh
 * environment. No state is shared between calls, so a caller may change the sky it receives.
 */
#include "drav_celestial/catalogue.h"

namespace drav_celestial::catalogue {

namespace {

using Body = CelestialEnvironmentBody;

// The presets fill these members by position, so swapping two floats here still compiles but moves
// their values into the wrong fields.
struct Row {
    const char* id;
    CelestialFamily family;
    float seed, star_seed, nebula_seed, body_seed;
    float primary_radius, ring_outer, sun_radius, shading_a, shading_b, lead_body_radius;
    float primary_azimuth, primary_elevation, ring_inclination, sun_azimuth, sun_elevation;
};

// lead_body_radius comes from the row and not from bodies, so editing a preset's first body leaves
// it unchanged.
CelestialEnvironment from(const Row& row, std::vector<Body> bodies) {
    CelestialEnvironment e;
    e.id = row.id;
    e.secondary_bodies = std::move(bodies);
    e.seed = row.seed;
    e.star_seed = row.star_seed;
    e.nebula_seed = row.nebula_seed;
    e.body_seed = row.body_seed;
    e.primary_radius = row.primary_radius;
    e.ring_outer = row.ring_outer;
    e.sun_radius = row.sun_radius;
    e.shading_a = row.shading_a;
    e.shading_b = row.shading_b;
    e.lead_body_radius = row.lead_body_radius;
    e.primary_azimuth = row.primary_azimuth;
    e.primary_elevation = row.primary_elevation;
    e.ring_inclination = row.ring_inclination;
    e.sun_azimuth = row.sun_azimuth;
    e.sun_elevation = row.sun_elevation;
    e.family = row.family;
    return e;
}

}  // namespace

// The values are decimal literals rounded once to binary32; the environment log lines of the
// presets are checked against an independent reference.
CelestialEnvironment titans_veil() {
    return from(
        {"celestial/titans-veil-v1", CelestialFamily::GasGiant, 5813.0f, 8104313.0f, 3950177.0f,
         5118203.0f, 0.32f, 1.62f, 0.028f, 1.0f, 1.55f, 0.055f, 16.0f, 6.0f, 28.0f, -132.0f, 18.0f},
        {{0.055f, 42.0f, 17.0f, BodyKind::Rocky}, {0.032f, -36.0f, -8.0f, BodyKind::GasGiant}});
}

// The 0.0 after 0.22 is ring_outer, so there is no ring. The first body, radius 0.05 at (8.8,
// 12.7), lies within a degree of the sun, radius 0.052 at (8, 13).
CelestialEnvironment cinder_eclipse() {
    return from(
        {"celestial/cinder-eclipse-v1", CelestialFamily::Eclipse, 9011.0f, 1730419.0f, 9101771.0f,
         6230881.0f, 0.22f, 0.0f, 0.052f, 0.68f, 1.1f, 0.05f, -8.0f, 11.0f, 22.0f, 8.0f, 13.0f},
        {{0.05f, 8.8f, 12.7f, BodyKind::Rocky}, {0.026f, -34.0f, -6.0f, BodyKind::Rocky}});
}

CelestialEnvironment orbital_foundry() {
    return from({"celestial/orbital-foundry-v1", CelestialFamily::Rocky, 2087.0f, 482119.0f,
                 7208511.0f, 2611073.0f, 0.155f, 0.0f, 0.022f, 0.42f, 0.8f, 0.028f, -18.0f, 8.0f,
                 24.0f, -142.0f, 18.0f},
                {{0.034f, 14.0f, 15.0f, BodyKind::Rocky}});
}

}  // namespace drav_celestial::catalogue
