/*
 * Gives Bullet's overlapping pairs an order that depends on proxy ids alone, and decides which
 * pairs are formed. Before a dispatch the dispatcher has its cache sort the pair array in place,
 * then runs Bullet's own dispatch over it. Moving pairs breaks the cache's index-based hash
 * chains, so the sort also rebuilds them, and the consistency check confirms both results.
 */
#include "layer_world.h"

#include <algorithm>

namespace drav_physics_layer {

namespace {

// The pair cache's own bucket hash (Thomas Wang's), which lookups after a re-sort must agree with.
unsigned int pair_hash(unsigned int first_id, unsigned int second_id) {
    unsigned int key = first_id | (second_id << 16);
    key += ~(key << 15);
    key ^= (key >> 10);
    key += (key << 3);
    key ^= (key >> 6);
    key += ~(key << 11);
    key ^= (key >> 16);
    return key;
}

bool pair_before(const btBroadphasePair& a, const btBroadphasePair& b) {
    const int a0 = a.m_pProxy0->getUid();
    const int b0 = b.m_pProxy0->getUid();
    if (a0 != b0) return a0 < b0;
    return a.m_pProxy1->getUid() < b.m_pProxy1->getUid();
}

}  // namespace

bool EitherSideFilter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
    return (a->m_collisionFilterGroup & b->m_collisionFilterMask) != 0 ||
           (b->m_collisionFilterGroup & a->m_collisionFilterMask) != 0;
}

void SortedPairCache::sort_pairs() {
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    const int count = pairs.size();
    if (count < 2) return;
    btBroadphasePair* first = &pairs[0];
    // An array already in order has not moved, so its hash chains still fit and the rebuild is
    // skipped.
    if (std::is_sorted(first, first + count, pair_before)) return;
    std::sort(first, first + count, pair_before);
    // The hash chains hold array indices: rebuild them for the new positions.
    for (int i = 0; i < m_hashTable.size(); ++i)
        m_hashTable[i] = BT_NULL_PAIR;
    // Bullet picks buckets with the array's capacity, a power of two, and not its size: capacity
    // 64 gives mask 63. Sorting in place leaves the capacity alone.
    const auto mask = static_cast<unsigned int>(pairs.capacity() - 1);
    for (int i = 0; i < count; ++i) {
        const auto bucket =
            static_cast<int>(pair_hash(static_cast<unsigned int>(pairs[i].m_pProxy0->getUid()),
                                       static_cast<unsigned int>(pairs[i].m_pProxy1->getUid())) &
                             mask);
        // Puts the pair at the head of its bucket's chain. Each used m_next entry is overwritten
        // here, so no link from before the sort survives.
        m_next[i] = m_hashTable[bucket];
        m_hashTable[bucket] = i;
    }
}

bool SortedPairCache::hash_consistent() {
    btBroadphasePairArray& pairs = getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i)
        if (findPair(pairs[i].m_pProxy0, pairs[i].m_pProxy1) != &pairs[i]) return false;
    return true;
}

void SortingDispatcher::dispatchAllCollisionPairs(btOverlappingPairCache* cache,
                                                  const btDispatcherInfo& info,
                                                  btDispatcher* dispatcher) {
    // Another cache passed in is dispatched in the order it has.
    if (cache == pairs_) pairs_->sort_pairs();
    btCollisionDispatcher::dispatchAllCollisionPairs(cache, info, dispatcher);
}

bool pair_cache_consistent(PhysicsLibraryWorld* world) {
    if (world == nullptr) return false;
    btBroadphasePairArray& pairs = world->pairs->getOverlappingPairArray();
    for (int i = 1; i < pairs.size(); ++i)
        if (pair_before(pairs[i], pairs[i - 1])) return false;
    return world->pairs->hash_consistent();
}

}  // namespace drav_physics_layer
