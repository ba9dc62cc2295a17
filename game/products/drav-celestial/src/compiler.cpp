/*
 * Computes a sky from one integer without random state, so equal seeds give equal skies. The
 * reduced seed s picks the family, feeds the three derived seeds and yields ten fractions from 0
 * to 1. Each fraction slides values between limits that mostly depend on the family. Some
 * fractions drive several values, which therefore vary together, and later fields build on earlier
 * ones, so the order of assignments matters.
 */
#include "drav_celestial/compiler.h"

#include "drav_celestial/catalogue.h"

#include <algorithm>
#include <array>
#include <string>

namespace drav_celestial::compiler {

namespace {

// (b - a) is rounded to binary32 before the multiply, so lerp(0.45, 1.2, t) scales by 0.75000006.
float lerp(float a, float b, float t) noexcept {
    const float span = b - a;
    return span * t + a;
}

constexpr std::array<std::int32_t, 10> kUnitOffsets = {134623,  245489,  372193,  578087,  799819,
                                                       1037389, 1179931, 1369987, 1512529, 1670909};

// The product reaches about 6.6e11, so it needs 64 bits. With s = 2087 and offset 23982941 the sum
// is 160,758,660 and the result 758,660.
float derived_seed(std::int64_t s, std::int64_t offset) noexcept {
    // Below 2^24, so the conversion is exact.
    return static_cast<float>((65537 * s + offset) % kSeedModulus);
}

}  // namespace

// A C++ remainder takes the sign of the dividend: -1 stays -1 and becomes 9,999,999, while
// -10,000,000 gives 0 and needs no shift. Adding after the remainder cannot overflow.
std::int64_t normalise_seed(std::optional<std::int64_t> seed) noexcept {
    if (!seed) return kDefaultSeed;
    const std::int64_t remainder = *seed % kSeedModulus;
    return remainder < 0 ? remainder + kSeedModulus : remainder;
}

CelestialEnvironment compile_map_seed(std::optional<std::int64_t> seed) {
    const std::int64_t s = normalise_seed(seed);
    static constexpr std::array<CelestialFamily, 4> kFamilies = {
        CelestialFamily::GasGiant, CelestialFamily::Eclipse, CelestialFamily::Rocky,
        CelestialFamily::Rocky};
    // s is never negative, so the index stays within 0 to 3; 2087 % 4 is 3, which is Rocky.
    const CelestialFamily family = kFamilies[static_cast<std::size_t>(s % 4)];

    std::array<float, 10> u{};
    for (std::size_t k = 0; k < u.size(); ++k) {
        // The largest sum is 371,670,872, which fits 32 bits. For s = 2087 and k = 0, 211842 %
        // 10000 is 1842, so u[0] is about 0.184. Seeds 10,000 apart share all ten fractions and
        // the family.
        const std::int32_t h = (37 * static_cast<std::int32_t>(s) + kUnitOffsets[k]) % 10000;
        u[k] = static_cast<float>(h) / 9999.0f;
    }

    CelestialEnvironment e;
    e.id = "celestial/map-seed-" + std::to_string(s);
    e.family = family;
    e.seed = static_cast<float>(s);
    e.star_seed = derived_seed(s, 23982941);
    e.nebula_seed = derived_seed(s, 26286979);
    e.body_seed = derived_seed(s, 29009933);

    const bool gas = family == CelestialFamily::GasGiant;
    const bool eclipse = family == CelestialFamily::Eclipse;
    e.primary_radius = gas       ? lerp(0.2f, 0.27f, u[0])
                       : eclipse ? lerp(0.16f, 0.22f, u[0])
                                 : lerp(0.145f, 0.205f, u[0]);
    e.sun_radius = eclipse ? lerp(0.045f, 0.06f, u[1]) : lerp(0.018f, 0.034f, u[1]);
    e.shading_a = eclipse ? lerp(0.48f, 0.82f, u[2]) : lerp(0.34f, 0.72f, u[2]);
    e.shading_b = gas ? lerp(1.2f, 1.85f, u[3]) : lerp(0.75f, 1.3f, u[3]);
    e.ring_outer = gas ? lerp(1.48f, 1.78f, u[3]) : 0.0f;
    e.primary_azimuth = eclipse ? lerp(-24.0f, -15.0f, u[5]) : lerp(-22.0f, 22.0f, u[5]);
    e.primary_elevation = eclipse ? lerp(4.0f, 12.0f, u[6]) : lerp(3.0f, 15.0f, u[6]);
    e.ring_inclination = gas ? lerp(22.0f, 38.0f, u[7]) : lerp(18.0f, 32.0f, u[7]);
    // Outside an eclipse this reads primary_azimuth, which must already be set. The result lies
    // between about -172 and -96, so it needs no wrapping at -180.
    e.sun_azimuth =
        eclipse ? lerp(4.0f, 12.0f, u[8]) : e.primary_azimuth - lerp(118.0f, 150.0f, u[8]);
    e.sun_elevation = eclipse ? lerp(10.0f, 18.0f, u[9]) : lerp(10.0f, 24.0f, u[9]);

    if (eclipse) {
        // The eclipsing body sits beside the sun, just smaller than its disc.
        e.secondary_bodies.push_back(
            {e.sun_radius * 0.96f, std::min(e.sun_azimuth + lerp(0.45f, 1.2f, u[4]), 60.0f),
             std::max(e.sun_elevation - lerp(0.15f, 0.55f, u[3]), -24.0f), BodyKind::Rocky});
        e.secondary_bodies.push_back({lerp(0.022f, 0.032f, u[0]), lerp(-42.0f, -30.0f, u[5]),
                                      lerp(-9.0f, -3.0f, u[6]), BodyKind::Rocky});
    } else {
        const float radius = gas ? lerp(0.034f, 0.062f, u[4]) : lerp(0.021f, 0.047f, u[4]);
        e.secondary_bodies.push_back(
            {radius, std::clamp(e.primary_azimuth + lerp(22.0f, 34.0f, u[4]), -60.0f, 60.0f),
             std::min(e.primary_elevation + lerp(7.0f, 13.0f, u[3]), 36.0f), BodyKind::Rocky});
        if (gas) {
            e.secondary_bodies.push_back({lerp(0.026f, 0.038f, u[1]), lerp(-42.0f, -30.0f, u[5]),
                                          lerp(-10.0f, -4.0f, u[6]), BodyKind::GasGiant});
        }
    }
    // Both branches above push at least one body, so front() has an element to read.
    e.lead_body_radius = e.secondary_bodies.front().radius;
    return e;
}

}  // namespace drav_celestial::compiler
