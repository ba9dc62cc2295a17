#include "shapes.h"

#include <algorithm>
#include <cmath>

namespace drav_physics_layer {

namespace {

bool finite3(const float* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool slope_is_unit_axis(std::int32_t x, std::int32_t z) {
    const bool along_x = (x == 1 || x == -1) && z == 0;
    const bool along_z = (z == 1 || z == -1) && x == 0;
    return along_x || along_z;
}

// A box keeps its collision margin inside its extents; a thin one needs a smaller margin than
// Bullet's default or its inner box would turn inside out.
std::unique_ptr<btCollisionShape> make_box(const btVector3& half) {
    auto box = std::make_unique<btBoxShape>(half);
    const btScalar thinnest = std::min({half.x(), half.y(), half.z()});
    const btScalar margin = std::min(box->getMargin(), thinnest * btScalar(0.5));
    if (margin < box->getMargin()) box->setMargin(margin);
    return box;
}

// The wedge inside the box: the whole bottom face, the top edge on the side the slope axis
// points to. A hull adds its margin outside its points, so it gets none.
std::unique_ptr<btCollisionShape> make_ramp(const btVector3& half, std::int32_t slope_x,
                                            std::int32_t slope_z) {
    auto hull = std::make_unique<btConvexHullShape>();
    const btScalar hx = half.x();
    const btScalar hy = half.y();
    const btScalar hz = half.z();
    for (const btScalar sx : {-hx, hx})
        for (const btScalar sz : {-hz, hz})
            hull->addPoint(btVector3(sx, -hy, sz), false);
    if (slope_x != 0) {
        const btScalar x = slope_x > 0 ? hx : -hx;
        hull->addPoint(btVector3(x, hy, -hz), false);
        hull->addPoint(btVector3(x, hy, hz), false);
    } else {
        const btScalar z = slope_z > 0 ? hz : -hz;
        hull->addPoint(btVector3(-hx, hy, z), false);
        hull->addPoint(btVector3(hx, hy, z), false);
    }
    hull->setMargin(0);
    hull->recalcLocalAabb();
    return hull;
}

}  // namespace

bool box_record_valid(const PhysicsLibraryBox& box) {
    if (!finite3(box.minimum) || !finite3(box.maximum) || !finite3(box.center)) return false;
    for (int axis = 0; axis < 3; ++axis) {
        const float half = (box.maximum[axis] - box.minimum[axis]) * 0.5f;
        if (!(half > 0.0f) || !std::isfinite(half)) return false;
        if (!std::isfinite(box.center[axis] + (box.maximum[axis] + box.minimum[axis]) * 0.5f))
            return false;
    }
    switch (box.kind) {
        case kPhysicsLibraryBox:
        case kPhysicsLibrarySphere:
        case kPhysicsLibraryBoxCluster:
            return box.slope_axis_x == 0 && box.slope_axis_z == 0;
        case kPhysicsLibraryRamp:
            return slope_is_unit_axis(box.slope_axis_x, box.slope_axis_z);
        default:
            return false;
    }
}

std::unique_ptr<ShapeSet> build_shape_set(const PhysicsLibraryBox* boxes, std::uint32_t count) {
    if (boxes == nullptr || count == 0 || count > kPhysicsLibraryMaxBoxes) return nullptr;
    for (std::uint32_t i = 0; i < count; ++i)
        if (!box_record_valid(boxes[i])) return nullptr;
    auto set = std::make_unique<ShapeSet>();
    set->compound = std::make_unique<btCompoundShape>(true, static_cast<int>(count));
    set->children.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const PhysicsLibraryBox& box = boxes[i];
        // With corners at minus and plus the half extents (the usual form) both of these are
        // exact: the half extents and the centre come back bit for bit.
        btVector3 half;
        btVector3 center;
        for (int axis = 0; axis < 3; ++axis) {
            half[axis] = (box.maximum[axis] - box.minimum[axis]) * 0.5f;
            center[axis] = box.center[axis] + (box.maximum[axis] + box.minimum[axis]) * 0.5f;
        }
        std::unique_ptr<btCollisionShape> child;
        switch (box.kind) {
            case kPhysicsLibrarySphere:
                child = std::make_unique<btSphereShape>(std::max({half.x(), half.y(), half.z()}));
                break;
            case kPhysicsLibraryRamp:
                child = make_ramp(half, box.slope_axis_x, box.slope_axis_z);
                break;
            default:
                child = make_box(half);
                break;
        }
        btTransform local;
        local.setIdentity();
        local.setOrigin(center);
        set->compound->addChildShape(local, child.get());
        set->children.push_back(std::move(child));
    }
    return set;
}

}  // namespace drav_physics_layer
