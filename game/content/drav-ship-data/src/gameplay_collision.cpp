/*
 * Derives two values from gameplay collision data: a short hex identity of a product, and the
 * smallest whole-millimetre shield radius that encloses its shapes with a margin. For the
 * identity, Layout writes the fields into one byte string, which is hashed with SHA-256 and cut
 * short. The radius comes from the farthest box corner. Both functions depend on their arguments
 * alone.
 */
#include "drav_ship_data/gameplay_collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "drav_core/bits.h"
#include "drav_core/hex.h"
#include "drav_core/math.h"
#include "drav_core/numeric.h"
#include "drav_core/sha256.h"

namespace drav_ship_data::gameplay_collision {

namespace {

// 31 bytes and a terminating zero: 32 in all.
constexpr char identity_label[32] = "drav.ship.gameplay-collision.v2";

// Collects the bytes to be hashed. Integers go out lowest byte first whatever the host's byte
// order, so 0x0102 in 16 bits becomes 02 01.
class Layout {
  public:
    Layout() { bytes_.reserve(1024); }

    void raw(const void* data, std::size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
    }
    template <class U>
    void unsigned_le(U value) {
        for (std::size_t i = 0; i < sizeof(U); ++i)
            bytes_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    // The length in front keeps neighbouring texts apart: without it, "ab" then "c" would give the
    // same bytes as "a" then "bc".
    void text(std::string_view t) {
        unsigned_le<std::uint64_t>(t.size());
        bytes_.append(t);
    }
    // The bit pattern, so that -0 and 0 differ.
    void f64(double v) { unsigned_le(drav_core::bit_cast<std::uint64_t>(v)); }
    void vector(const ShipVector3& v) {
        f64(v.x);
        f64(v.y);
        f64(v.z);
    }
    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace

// The order and width of these writes define the identity, so moving a line or changing an integer
// member's type changes the result. productIdentity is not written, so a stored identity has no
// influence.
std::string gameplay_collision_identity(const ShipGameplayCollisionProduct& product) {
    Layout layout;
    layout.raw(identity_label, sizeof identity_label);
    layout.text(product.id);
    layout.text(product.method);
    layout.text(product.equipmentPolicy);
    layout.f64(product.maximumOutwardErrorMetres);
    const ShipGameplayShieldSurface& shield = product.shieldSurface;
    layout.text(shield.id);
    layout.text(shield.kind);
    layout.vector(shield.center);
    layout.unsigned_le(shield.radiusMillimeters);
    layout.unsigned_le(shield.hullMarginPermille);
    layout.unsigned_le<std::uint64_t>(product.shapes.size());
    for (const ShipGameplayCollisionShape& shape : product.shapes) {
        layout.text(shape.id);
        layout.text(shape.kind);
        layout.vector(shape.center);
        layout.vector(shape.halfExtents);
    }
    drav_core::sha256::Hasher hasher;
    hasher.update(layout.bytes());
    const auto digest = std::move(hasher).finish();
    // Twelve bytes give 24 hex digits.
    return drav_core::hex::lower(std::span(digest).first(12));
}

// Measures from the origin, not from a shield centre. No shapes, a margin below 1000 (a factor of
// 1) or unusable numbers give nullopt.
std::optional<std::uint32_t> required_shield_radius_millimeters(
    std::span<const ShipGameplayCollisionShape> shapes, std::uint16_t margin_permille) {
    using drav_core::math::f64_fma;
    if (shapes.empty() || margin_permille < 1000) return std::nullopt;
    double r = 0.0;
    for (const ShipGameplayCollisionShape& shape : shapes) {
        const ShipVector3& c = shape.center;
        const ShipVector3& h = shape.halfExtents;
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) ||
            !std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z))
            return std::nullopt;
        // Farthest reach from the origin on this axis: a centre of -1.5 with half extent 0.5
        // reaches 2.
        const double ex = std::fabs(c.x) + h.x;
        const double ey = std::fabs(c.y) + h.y;
        const double ez = std::fabs(c.z) + h.z;
        // Written so that NaN fails too.
        if (!(std::isfinite(ex) && ex > 0.0) || !(std::isfinite(ey) && ey > 0.0) ||
            !(std::isfinite(ez) && ez > 0.0))
            return std::nullopt;
        // Distance to the farthest corner; reaches 2, 1 and 2 give 3. Regrouping the terms could
        // change the last bit and, through ceil, the radius.
        const double d = drav_core::math::f64_sqrt(f64_fma(ex, ex, f64_fma(ey, ey, ez * ez)));
        r = std::max(r, d);
        // Finite reaches can still overflow when squared, for example 1e200.
        if (!std::isfinite(d)) return std::nullopt;
    }
    const double margin = drav_core::numeric::u64_to_f64(margin_permille);
    // The thousand from metres to millimetres cancels the thousandth in permille, so one product
    // does both: 2.5 metres at 1100 gives 2750. Rounding up keeps the margin whole.
    const double v = std::ceil(r * margin);
    // Also refuses NaN, and keeps the value within 32 bits for the cast.
    if (!(v >= 1.0 && v <= 4294967295.0)) return std::nullopt;
    return static_cast<std::uint32_t>(drav_core::numeric::f64_to_u64_saturating(v));
}

}  // namespace drav_ship_data::gameplay_collision
