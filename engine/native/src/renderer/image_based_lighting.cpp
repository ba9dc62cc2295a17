/*
 * Fills three small lookup images by numerical integration on the CPU and hashes them into one
 * identity. The build function picks a row of sizes and sample counts, allocates the images and
 * runs one integrator per texel or row. Each integrator spreads its samples with the radical
 * inverse, turns them into directions around a normal and stores clamped bytes. The irradiance and
 * specular integrators read the sky function, while the BRDF one does not depend on the sky. The
 * caller owns the images until the destroy function frees them.
 */
#include "renderer/image_based_lighting.h"

#include "drav_core/hex.h"
#include "drav_core/sha256.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <span>
#include <string>

namespace drav_native {

namespace {

constexpr double kPiDouble = 3.14159265358979323846;

// The table below fills these by position. levels must be at least 2, because specular_texel
// divides by levels - 1.
struct Quality {
    std::uint32_t irradianceRows;
    std::uint32_t levels;
    std::uint32_t specularRows;
    std::uint32_t brdfSide;
    std::uint32_t samples;
    std::uint32_t brdfSamples;
};

// Indexed by quality - 1. Quality 1 takes 8 * 4 = 32 bytes of irradiance, 4 * 16 * 4 = 256 of
// specular and 32 * 32 * 4 = 4096 of BRDF.
constexpr Quality kQualities[2] = {{8, 4, 16, 32, 48, 64}, {16, 5, 32, 64, 96, 128}};

// A zero vector stays zero instead of becoming NaN.
void normalise(double v[3]) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0) {
        for (int i = 0; i < 3; ++i)
            v[i] /= length;
    }
}

void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void tangent_frame(const double n[3], double t[3], double b[3]) {
    const double up_y[3] = {0.0, 1.0, 0.0};
    const double up_x[3] = {1.0, 0.0, 0.0};
    // Y crossed with a normal almost parallel to it is close to zero and gives no stable
    // direction, so X takes over near the poles. With n of unit length, b comes out as a unit
    // vector without normalising.
    cross(std::fabs(n[1]) < 0.999 ? up_y : up_x, n, t);
    normalise(t);
    cross(n, t, b);
}

// Clamping first keeps the cast in range; 0.5 becomes floor(127.5 + 0.5) = 128.
std::uint8_t quantise(double value) {
    // Round half away from zero of a value in [0, 255].
    return static_cast<std::uint8_t>(std::floor(std::clamp(value, 0.0, 1.0) * 255.0 + 0.5));
}

void store(std::uint8_t* texel, const double rgb[3]) {
    texel[0] = quantise(rgb[0]);
    texel[1] = quantise(rgb[1]);
    texel[2] = quantise(rgb[2]);
    texel[3] = 255;
}

// Averages the sky over the hemisphere around a normal at the row's centre height: row 0 of 8 has
// y = -0.875, so the table runs from down to up. The normal can stay in the XY plane because the
// sky does not change around the Y axis. Directions are drawn with a density proportional to the
// cosine, so the plain mean already carries that weight and yields irradiance divided by pi.
void irradiance_row(std::uint32_t row, std::uint32_t rows, std::uint32_t n, std::uint8_t* out) {
    const double y = ((row + 0.5) / rows) * 2.0 - 1.0;
    const double normal[3] = {std::sqrt(std::max(1.0 - y * y, 0.0)), y, 0.0};
    double t[3];
    double b[3];
    tangent_frame(normal, t, b);
    double sum[3] = {0.0, 0.0, 0.0};
    for (std::uint32_t k = 0; k < n; ++k) {
        const double phi = 2.0 * kPiDouble * k / n;
        const double xi = ibl_radical_inverse(k);
        const double cos_theta = std::sqrt(std::max(1.0 - xi, 0.0));
        const double sin_theta = std::sqrt(xi);
        double d[3];
        for (int i = 0; i < 3; ++i) {
            d[i] = t[i] * sin_theta * std::cos(phi) + b[i] * sin_theta * std::sin(phi) +
                   normal[i] * cos_theta;
        }
        const double length = std::sqrt(dot(d, d));
        double radiance[3];
        environmentRadiance(length <= 1e-6 ? 1.0 : d[1] / length, radiance);
        for (int i = 0; i < 3; ++i)
            sum[i] += radiance[i];
    }
    for (double& s : sum)
        s /= n;
    store(out, sum);
}

// Prefilters the sky for one roughness, with the view direction taken equal to the normal. Four
// levels stand for roughness 0, 1/3, 2/3 and 1. Each sampled half vector reflects the normal into
// a light direction, whose radiance is weighted by its cosine to the normal.
void specular_texel(std::uint32_t level, std::uint32_t levels, std::uint32_t row,
                    std::uint32_t rows, std::uint32_t n, std::uint8_t* out) {
    const double roughness = static_cast<double>(level) / (levels - 1);
    const double y = ((row + 0.5) / rows) * 2.0 - 1.0;
    const double normal[3] = {std::sqrt(std::max(1.0 - y * y, 0.0)), y, 0.0};
    double sum[3] = {0.0, 0.0, 0.0};
    double weight = 0.0;
    for (std::uint32_t l = 0; l < n; ++l) {
        double h[3];
        importanceSampleGgx(static_cast<double>(l) / n, ibl_radical_inverse(l), roughness, normal,
                            h);
        const double vh = dot(normal, h);
        double light[3];
        for (int i = 0; i < 3; ++i)
            light[i] = 2.0 * vh * h[i] - normal[i];
        const double length = std::sqrt(dot(light, light));
        if (length <= 1e-6) {
            light[0] = 0.0;
            light[1] = 1.0;
            light[2] = 0.0;
        } else {
            for (double& v : light)
                v /= length;
        }
        const double w = std::max(dot(normal, light), 0.0);
        if (w > 0.0) {
            double radiance[3];
            environmentRadiance(light[1], radiance);
            for (int i = 0; i < 3; ++i)
                sum[i] += w * radiance[i];
            weight += w;
        }
    }
    // With no usable sample weight the division would blow up, so the texel takes the sky straight
    // along the normal.
    if (weight <= 1e-6) {
        environmentRadiance(y, sum);
    } else {
        for (double& s : sum)
            s /= weight;
    }
    store(out, sum);
}

// Integrates the specular BRDF for one roughness (row) and one view cosine (column), split into a
// scale and a bias for the reflectance at normal incidence. Texel centres keep nv above zero: the
// first of 32 columns has 0.015625.
void brdf_texel(std::uint32_t row, std::uint32_t column, std::uint32_t side, std::uint32_t m,
                std::uint8_t* out) {
    const double roughness = (row + 0.5) / side;
    const double nv = (column + 0.5) / side;
    const double normal[3] = {0.0, 0.0, 1.0};
    const double view[3] = {std::sqrt(std::max(1.0 - nv * nv, 0.0)), 0.0, nv};
    const double k = roughness * roughness / 2.0;
    double scale = 0.0;
    double bias = 0.0;
    for (std::uint32_t s = 0; s < m; ++s) {
        double h[3];
        importanceSampleGgx(static_cast<double>(s) / m, ibl_radical_inverse(s), roughness, normal,
                            h);
        const double v = dot(view, h);
        double light[3];
        for (int i = 0; i < 3; ++i)
            light[i] = 2.0 * v * h[i] - view[i];
        const double length = std::sqrt(dot(light, light));
        if (length <= 1e-6) continue;
        const double nl = std::max(light[2] / length, 0.0);
        const double nh = std::max(h[2], 0.0);
        // Skipped samples add nothing but still count in the division by m, since light below the
        // surface contributes zero to the integral.
        if (!(nl > 0.0) || !(nh > 0.0) || !(v > 0.0)) continue;
        const double g =
            nv / std::max(nv * (1.0 - k) + k, 1e-6) * nl / std::max(nl * (1.0 - k) + k, 1e-6);
        const double gv = g * v / std::max(nh * nv, 1e-6);
        const double fc = std::pow(1.0 - v, 5.0);
        scale += (1.0 - fc) * gv;
        bias += fc * gv;
    }
    out[0] = quantise(scale / m);
    out[1] = quantise(bias / m);
    out[2] = 0;
    out[3] = 255;
}

std::string image_hex(const std::uint8_t* pixels, std::uint64_t bytes) {
    const auto digest = drav_core::sha256::digest(std::span(pixels, bytes));
    return drav_core::hex::lower(std::span(digest.data(), digest.size()));
}

}  // namespace

// Blends ground to horizon for y below 0 and horizon to zenith above, then adds a glow that peaks
// at y = 0. There red is 0.24 + 0.08 * 0.72 = 0.2976.
void environmentRadiance(double y, double out[3]) {
    const double a = std::clamp(0.5 * y + 0.5, 0.0, 1.0);
    static constexpr double kGround[3] = {0.14, 0.085, 0.06};
    static constexpr double kHorizon[3] = {0.24, 0.29, 0.39};
    static constexpr double kZenith[3] = {0.34, 0.53, 0.82};
    static constexpr double kGlow[3] = {0.72, 0.86, 1.0};
    const double glow = 0.08 * std::exp(-18.0 * y * y);
    for (int i = 0; i < 3; ++i) {
        if (a < 0.5) {
            const double t = 2.0 * a;
            out[i] = t * kHorizon[i] + (1.0 - t) * kGround[i];
        } else {
            const double c = 2.0 * (a - 0.5);
            out[i] = c * kZenith[i] + (1.0 - c) * kHorizon[i];
        }
        out[i] += glow * kGlow[i];
    }
}

double ibl_radical_inverse(std::uint32_t k) {
    std::uint32_t bits = k;
    // Swaps ever different bit groups, halves first, until the order is reversed: k = 1, 2, 3 give
    // 0.5, 0.25, 0.75. The result stays below 1.
    bits = (bits << 16U) | (bits >> 16U);
    bits = ((bits & 0x55555555U) << 1U) | ((bits & 0xAAAAAAAAU) >> 1U);
    bits = ((bits & 0x33333333U) << 2U) | ((bits & 0xCCCCCCCCU) >> 2U);
    bits = ((bits & 0x0F0F0F0FU) << 4U) | ((bits & 0xF0F0F0F0U) >> 4U);
    bits = ((bits & 0x00FF00FFU) << 8U) | ((bits & 0xFF00FF00U) >> 8U);
    return static_cast<double>(bits) * 2.3283064365386963e-10;
}

// Maps two numbers in [0, 1) to a half vector around a unit normal, u1 giving the angle around it
// and u2 the tilt; u2 = 0 returns the normal itself. The floor on alpha keeps roughness 0 a very
// narrow lobe instead of a degenerate one.
void importanceSampleGgx(double u1, double u2, double roughness, const double normal[3],
                         double out[3]) {
    const double alpha = std::max(roughness * roughness, 0.001);
    const double cos2 = (1.0 - u2) / std::max((alpha * alpha - 1.0) * u2 + 1.0, 1e-6);
    const double cos_theta = std::sqrt(cos2);
    const double sin_theta = std::sqrt(std::max(1.0 - cos2, 0.0));
    const double phi = 2.0 * kPiDouble * u1;
    double t[3];
    double b[3];
    tangent_frame(normal, t, b);
    for (int i = 0; i < 3; ++i) {
        out[i] = t[i] * sin_theta * std::cos(phi) + b[i] * sin_theta * std::sin(phi) +
                 normal[i] * cos_theta;
    }
    normalise(out);
}

bool buildEnvironmentIblProduct(std::uint32_t quality, IblProduct* p) {
    // The record is overwritten without freeing, so a product that still holds images must be
    // destroyed before it is rebuilt.
    if (p == nullptr) return false;
    *p = IblProduct{};
    if (quality != 1 && quality != 2) return false;
    const Quality& q = kQualities[quality - 1];
    p->irradianceWidth = 1;
    p->irradianceHeight = q.irradianceRows;
    p->specularWidth = q.levels;
    p->specularHeight = q.specularRows;
    p->roughnessLevels = q.levels;
    p->brdfWidth = q.brdfSide;
    p->brdfHeight = q.brdfSide;
    p->irradianceBytes = std::uint64_t{q.irradianceRows} * 4;
    p->specularBytes = std::uint64_t{q.levels} * q.specularRows * 4;
    p->brdfBytes = std::uint64_t{q.brdfSide} * q.brdfSide * 4;
    p->irradiance = new (std::nothrow) std::uint8_t[p->irradianceBytes];
    p->specular = new (std::nothrow) std::uint8_t[p->specularBytes];
    p->brdf = new (std::nothrow) std::uint8_t[p->brdfBytes];
    // One failed allocation releases the others; deleting a null pointer does nothing, so the mix
    // needs no separate handling.
    if (p->irradiance == nullptr || p->specular == nullptr || p->brdf == nullptr) {
        destroyEnvironmentIblProduct(p);
        return false;
    }
    for (std::uint32_t row = 0; row < q.irradianceRows; ++row) {
        irradiance_row(row, q.irradianceRows, q.samples, p->irradiance + row * 4);
    }
    for (std::uint32_t row = 0; row < q.specularRows; ++row) {
        for (std::uint32_t level = 0; level < q.levels; ++level) {
            specular_texel(level, q.levels, row, q.specularRows, q.samples,
                           p->specular + (std::uint64_t{row} * q.levels + level) * 4);
        }
    }
    for (std::uint32_t row = 0; row < q.brdfSide; ++row) {
        for (std::uint32_t column = 0; column < q.brdfSide; ++column) {
            brdf_texel(row, column, q.brdfSide, q.brdfSamples,
                       p->brdf + (std::uint64_t{row} * q.brdfSide + column) * 4);
        }
    }
    return true;
}

// Zeroing the record afterwards makes a second call harmless.
void destroyEnvironmentIblProduct(IblProduct* p) {
    if (p == nullptr) return;
    delete[] p->irradiance;
    delete[] p->specular;
    delete[] p->brdf;
    *p = IblProduct{};
}

// Hashes pixel bytes alone, not the dimensions. The order of the images is part of the identity,
// and p must not be null.
void environment_ibl_product_identity(const IblProduct* p, char out[65]) {
    std::string texts;
    for (const auto& [pixels, bytes] :
         {std::pair{p->irradiance, p->irradianceBytes}, std::pair{p->specular, p->specularBytes},
          std::pair{p->brdf, p->brdfBytes}}) {
        texts += image_hex(pixels, bytes);
        texts.push_back('\0');
    }
    const std::string identity =
        image_hex(reinterpret_cast<const std::uint8_t*>(texts.data()), texts.size());
    // The 64 hex digits plus the terminator fill out exactly.
    std::memcpy(out, identity.c_str(), 65);
}

}  // namespace drav_native
