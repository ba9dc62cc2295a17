/*
 * Checks the cockpit part of a ship manifest: the single cockpit-only node, the interior node with
 * its render resource, the instrument faces, the eye anchor and the collision shape around the
 * head. validate runs its checks in a fixed order and returns the error of the first that fails,
 * so later steps can rely on the pointers and bounds found earlier. For each face it calls
 * instrument_fits, which holds the geometry test, with the interior resource's bounds and the head
 * motion bounds. Nothing here changes the manifest or keeps state between calls.
 */
#include "drav_ship_data/cockpit_cell.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "drav_core/bits.h"
#include "drav_ship_data/validation_support.h"

namespace drav_ship_data::cockpit_cell {

namespace {

using Result = std::expected<void, ShipDataError>;

// Distance by which the head bounds must stay inside every face of the collision box. validate
// shrinks the box by it on all six sides.
constexpr double cell_margin = 0.08;
// Pins the exact double the literal yields, so a toolchain that rounds it differently fails the
// build instead of shifting the accepted range.
static_assert(drav_core::bit_cast<std::uint64_t>(cell_margin) == 0x3FB47AE147AE147B);
// Instrument faces: width 0.08 to 2 metres, height 0.1 to 1 metre.
constexpr double min_instrument_width = 0.08;
static_assert(drav_core::bit_cast<std::uint64_t>(min_instrument_width) == 0x3FB47AE147AE147B);
constexpr double max_instrument_width = 2.0;
constexpr double min_instrument_height = 0.1;
static_assert(drav_core::bit_cast<std::uint64_t>(min_instrument_height) == 0x3FB999999999999A);
constexpr double max_instrument_height = 1.0;

struct Profile {
    std::string_view id;
    std::string_view role;
};

// Order matters: validate compares instrument i of the manifest with entry i here, so the same
// three in another order are refused.
constexpr std::array<Profile, 3> instrument_profile = {{
    {"status-port", "propulsion"},
    {"status-centre", "ship"},
    {"status-starboard", "weapons"},
}};

Result fail(const ShipDataError& error) {
    return std::unexpected(error);
}

// Both ends belong to the range. NaN in any argument makes a comparison false, so NaN lies outside
// every range.
bool within(double v, double lo, double hi) {
    return lo <= v && v <= hi;
}

// Compares exactly, with no tolerance: origin, forward along +z, up along +y. A negative zero
// still passes, since it equals 0.0.
bool is_identity(const ShipFrame& f) {
    return f.position.x == 0.0 && f.position.y == 0.0 && f.position.z == 0.0 &&
           f.forward.x == 0.0 && f.forward.y == 0.0 && f.forward.z == 1.0 && f.up.x == 0.0 &&
           f.up.y == 1.0 && f.up.z == 0.0;
}

}  // namespace

// Treats the face as a flat rectangle and tests its axis-aligned box, not its true outline. A
// tilted face can therefore be refused although the rectangle itself would clear the head. The
// extents are right only if forward and up are unit vectors at right angles.
bool instrument_fits(const ShipCockpitInstrument& instrument, const ShipBounds& interior,
                     const ShipBounds& head) noexcept {
    const ShipVector3& p = instrument.frame.position;
    const ShipVector3& f = instrument.frame.forward;
    const ShipVector3& u = instrument.frame.up;
    const double w = instrument.widthMetres;
    const double h = instrument.heightMetres;
    // Up cross forward, the direction the width runs along. Forward (0, 0, 1) and up (0, 1, 0)
    // give (1, 0, 0).
    const ShipVector3 r{f.z * u.y - f.y * u.z, f.x * u.z - f.z * u.x, f.y * u.x - f.x * u.y};
    // Half the box size on each axis, summed from the width's and the height's share. An untilted
    // face 0.4 wide and 0.2 high gives (0.2, 0.1, 0), as the face has no thickness.
    const ShipVector3 e{0.5 * (std::fabs(r.x) * w + std::fabs(u.x) * h),
                        0.5 * (std::fabs(r.y) * w + std::fabs(u.y) * h),
                        0.5 * (std::fabs(r.z) * w + std::fabs(u.z) * h)};
    const ShipVector3 lower{p.x - e.x, p.y - e.y, p.z - e.z};
    const ShipVector3 upper{p.x + e.x, p.y + e.y, p.z + e.z};
    const ShipVector3& bmin = interior.minimum;
    const ShipVector3& bmax = interior.maximum;
    const bool inside = within(lower.x, bmin.x, bmax.x) && within(lower.y, bmin.y, bmax.y) &&
                        within(lower.z, bmin.z, bmax.z) && within(upper.x, bmin.x, bmax.x) &&
                        within(upper.y, bmin.y, bmax.y) && within(upper.z, bmin.z, bmax.z);
    if (!inside) return false;
    // One axis with a gap is enough to keep two boxes apart. Faces that just touch count as apart,
    // because the comparisons include equality.
    return upper.x <= head.minimum.x || head.maximum.x <= lower.x || upper.y <= head.minimum.y ||
           head.maximum.y <= lower.y || upper.z <= head.minimum.z || lower.z >= head.maximum.z;
}

Result validate(const ShipManifest& m) {
    // The key may be left out when the manifest is read, so its absence is caught here, before the
    // dereference below.
    if (!m.cockpitCell) return fail(errors::cockpit_cell);
    const ShipCockpitCell& cell = *m.cockpitCell;

    std::size_t cockpit_only = 0;
    for (const ShipNode& n : m.nodes)
        cockpit_only += n.cockpitOnly ? 1 : 0;
    // Zero fails as well as two or more. As the interior must be cockpitOnly too, it has to be
    // this one node.
    if (cockpit_only != 1) return fail(errors::cockpit_visibility);

    if (auto r = validation_support::bounds(cell.headMotionBounds); !r) return r;

    const ShipNode* interior = nullptr;
    for (const ShipNode& n : m.nodes)
        if (n.id == cell.interiorNodeID) {
            interior = &n;
            break;
        }
    if (interior == nullptr) return fail(errors::inconsistent_reference);
    bool jointed = false;
    for (const ShipJoint& j : m.joints)
        jointed = jointed || j.childNodeID == interior->id;
    // An identity frame directly under ship-root, with no joint to move it, makes interior
    // coordinates equal ship-root coordinates, so the tests below need no transform. The order
    // inside the condition matters: the parent is tested before it is dereferenced, and the size
    // before front().
    const bool fixed = interior->id == "cockpit-interior" && interior->cockpitOnly &&
                       interior->parentNodeID && *interior->parentNodeID == "ship-root" &&
                       !jointed && interior->mountedModuleIDs.size() == 1 &&
                       interior->mountedModuleIDs.front() == "cockpit-interior" &&
                       is_identity(interior->localFrame);
    if (!fixed) return fail(errors::cockpit_interior);

    // Equal sizes must be certain before the loop below indexes cell.instruments by the profile's
    // index.
    if (cell.instruments.size() != instrument_profile.size()) return fail(errors::instrument_count);

    const ShipRenderResource* resource = nullptr;
    for (const ShipRenderResource& r : m.renderResources)
        if (r.id == interior->renderResourceID) {
            resource = &r;
            break;
        }
    if (resource == nullptr) return fail(errors::inconsistent_reference);

    for (std::size_t i = 0; i < instrument_profile.size(); ++i) {
        const ShipCockpitInstrument& instrument = cell.instruments[i];
        // Comes first because instrument_fits computes with forward and up as it finds them.
        if (auto r = validation_support::frame(instrument.frame); !r) return r;
        const bool ok =
            instrument.id == instrument_profile[i].id &&
            instrument.role == instrument_profile[i].role &&
            within(instrument.widthMetres, min_instrument_width, max_instrument_width) &&
            within(instrument.heightMetres, min_instrument_height, max_instrument_height) &&
            instrument_fits(instrument, resource->bounds, cell.headMotionBounds);
        if (!ok) return fail(errors::instrument_surface);
    }

    // Both ids are fixed, so the lookups below can search for the literals.
    if (cell.eyeAnchorID != "cockpit" || cell.collisionShapeID != "cockpit-cell")
        return fail(errors::cockpit_ownership);

    const ShipGameplayCollisionShape* shape = nullptr;
    for (const ShipGameplayCollisionShape& s : m.gameplayCollision.shapes)
        if (s.id == "cockpit-cell") {
            shape = &s;
            break;
        }
    if (shape == nullptr) return fail(errors::inconsistent_reference);
    const ShipAnchor* eye = nullptr;
    for (const ShipAnchor& a : m.anchors)
        if (a.id == "cockpit") {
            eye = &a;
            break;
        }
    if (eye == nullptr) return fail(errors::inconsistent_reference);

    bool canopy = false;
    for (const std::string& id : eye->mountedModuleIDs)
        canopy = canopy || id == "canopy-module";
    if (eye->nodeID != "ship-root" || eye->kind != "cockpit" || !canopy)
        return fail(errors::cockpit_eye);

    const ShipVector3& c = shape->center;
    const ShipVector3& h = shape->halfExtents;
    // The collision box shrunk by the margin. A centre of 0 and a half extent of 0.5 leave -0.42
    // to 0.42. With a half extent below the margin, lo exceeds hi and no value passes.
    const ShipVector3 lo{c.x - h.x + cell_margin, c.y - h.y + cell_margin, c.z - h.z + cell_margin};
    const ShipVector3 hi{c.x + h.x - cell_margin, c.y + h.y - cell_margin, c.z + h.z - cell_margin};
    const ShipBounds& head = cell.headMotionBounds;
    const ShipVector3& eye_at = eye->frame.position;
    // With both corners inside the shrunk box, the whole head box is inside. The eye must lie in
    // the head box, so it keeps the margin as well.
    const bool protected_cell =
        within(head.minimum.x, lo.x, hi.x) && within(head.minimum.y, lo.y, hi.y) &&
        within(head.minimum.z, lo.z, hi.z) && within(head.maximum.x, lo.x, hi.x) &&
        within(head.maximum.y, lo.y, hi.y) && within(head.maximum.z, lo.z, hi.z) &&
        within(eye_at.x, head.minimum.x, head.maximum.x) &&
        within(eye_at.y, head.minimum.y, head.maximum.y) &&
        within(eye_at.z, head.minimum.z, head.maximum.z);
    if (!protected_cell) return fail(errors::cockpit_eye);
    return {};
}

}  // namespace drav_ship_data::cockpit_cell
