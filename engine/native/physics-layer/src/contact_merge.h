#pragma once
// Turns one step's contact manifolds into one collision record per body pair.
//
// Manifolds arrive in the dispatcher's order, each with its two bodies (a key that names the body
// and its user pointer) and its points. A pair's record takes its first and second body from the
// pair's first manifold; a later manifold that names them the other way round contributes its
// points swapped with the normal negated. Points keep their order (manifold by manifold); beyond
// 100, the 100 deepest are kept, still in that order. Records come out in the order in which
// their pairs first appear.
//
// Capacity is reserved up front so that an ordinary step allocates nothing.

#include "drav_physics_layer/physics_layer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drav_physics_layer {

class ContactMerger {
  public:
    using Sink = void (*)(void* user, const PhysicsLibraryCollision& record);

    void reserve(std::size_t manifolds, std::size_t contacts);
    void clear();
    // Copies the points; a manifold without points is ignored.
    void add_manifold(std::uint64_t first_key, void* first_user, std::uint64_t second_key,
                      void* second_user, const PhysicsLibraryContact* contacts,
                      std::uint32_t count);
    // Builds every record in turn in `record` and hands it to the sink.
    void emit(PhysicsLibraryCollision& record, Sink sink, void* sink_user);

    std::size_t manifold_count() const { return manifolds_.size(); }

  private:
    struct Manifold {
        std::uint64_t low_key;
        std::uint64_t high_key;
        std::uint64_t first_key;
        void* first_user;
        void* second_user;
        std::uint32_t first_contact;
        std::uint32_t contact_count;
    };
    struct Group {
        std::uint32_t first_manifold;  // index of the pair's first manifold
        std::uint32_t begin;           // range in order_
        std::uint32_t end;
    };
    struct PointRef {
        std::uint32_t contact;
        bool swapped;
    };

    std::vector<Manifold> manifolds_;
    std::vector<PhysicsLibraryContact> contacts_;
    std::vector<std::uint32_t> order_;
    std::vector<Group> groups_;
    std::vector<PointRef> points_;
    std::vector<std::uint32_t> selection_;
};

}  // namespace drav_physics_layer
