// The merge of one step's manifolds into one record per body pair, on hand-made manifolds (the
// cases Bullet rarely produces on demand: swapped manifolds, ties, more than 100 points).

#include "contact_merge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace contact_merge_test {

namespace {

using drav_physics_layer::ContactMerger;

// Owns a copy of the contacts that an emitted record points to, so the checks can run after emit
// has returned without relying on the merger's storage.
struct Record {
    void* first;
    void* second;
    std::vector<PhysicsLibraryContact> contacts;
};

// Callback for ContactMerger::emit. `user` has to be the address of a std::vector<Record>, as
// merge() passes it; records are appended in the order they are emitted, which the order checks
// depend on.
void collect(void* user, const PhysicsLibraryCollision& record) {
    auto* out = static_cast<std::vector<Record>*>(user);
    out->push_back(Record{record.first_user, record.second_user,
                          std::vector<PhysicsLibraryContact>(
                              record.contacts, record.contacts + record.contact_count)});
}

// Turns a small id into a distinct pointer, non-null for any id but 0. It serves purely as an
// identity to compare and is never dereferenced.
void* tag(std::uintptr_t id) {
    return reinterpret_cast<void*>(id * 16);
}

// A contact whose fields all derive from `seed`, so that a swap or a copy error shows.
PhysicsLibraryContact contact(float distance, float seed) {
    // With seed 20 the first point starts at 20, the second at 30, and the normal ends in 20. The
    // normal is not unit length, so the exact checks hold only if the merger passes its components
    // on as they are, apart from the sign.
    return PhysicsLibraryContact{distance,
                                 {seed, seed + 1, seed + 2},
                                 {seed + 10, seed + 11, seed + 12},
                                 {0.25f, -0.5f, seed}};
}

// Emits what the merger holds at this moment and does not clear it; a test that wants a second
// step has to call clear() itself.
std::vector<Record> merge(ContactMerger& merger) {
    std::vector<Record> out;
    PhysicsLibraryCollision record{};
    merger.emit(record, collect, &out);
    return out;
}

// Derives the user pointers from the keys, so a pair named as (8, 4) brings its users in swapped
// order too, just as its keys.
void add(ContactMerger& merger, std::uint64_t a, std::uint64_t b,
         const std::vector<PhysicsLibraryContact>& points) {
    merger.add_manifold(a, tag(a), b, tag(b), points.data(),
                        static_cast<std::uint32_t>(points.size()));
}

TEST(ContactMerge, PairsComeOutInOrderOfFirstAppearanceWithTheirManifoldsJoined) {
    ContactMerger merger;
    // Reserving is optional for correctness: the other tests add manifolds without it.
    merger.reserve(8, 32);
    // The larger id comes first here on purpose. If pairs were sorted by id, (1, 2) would come out
    // before (7, 3), and 3 would be named before 7.
    add(merger, 7, 3, {contact(-0.1f, 1)});
    add(merger, 1, 2, {contact(-0.2f, 2), contact(0.01f, 3)});
    add(merger, 7, 3, {contact(-0.3f, 4)});
    add(merger, 5, 9, {});  // no points: no record
    add(merger, 1, 2, {contact(-0.4f, 5)});
    const auto records = merge(merger);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].first, tag(7));
    EXPECT_EQ(records[0].second, tag(3));
    ASSERT_EQ(records[0].contacts.size(), 2u);
    EXPECT_EQ(records[0].contacts[0].point_on_first[0], 1.0f);
    EXPECT_EQ(records[0].contacts[1].point_on_first[0], 4.0f);
    EXPECT_EQ(records[1].first, tag(1));
    EXPECT_EQ(records[1].second, tag(2));
    // Seeds 2, 3 and 5 are joined across the (7, 3) manifold that arrived between them, and the
    // positive distance 0.01 is kept as well: few points means nothing is dropped.
    ASSERT_EQ(records[1].contacts.size(), 3u);
    EXPECT_EQ(records[1].contacts[0].distance, -0.2f);
    EXPECT_EQ(records[1].contacts[1].distance, 0.01f);
    EXPECT_EQ(records[1].contacts[2].distance, -0.4f);
}

TEST(ContactMerge, AManifoldNamingThePairTheOtherWayIsSwappedAndItsNormalNegated) {
    ContactMerger merger;
    add(merger, 4, 8, {contact(-0.5f, 1)});
    // The first manifold fixed the pair as (4, 8), so this one has to be turned round before it
    // joins the same record.
    add(merger, 8, 4, {contact(-0.25f, 20)});
    const auto records = merge(merger);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, tag(4));
    ASSERT_EQ(records[0].contacts.size(), 2u);
    const PhysicsLibraryContact& kept = records[0].contacts[0];
    EXPECT_EQ(kept.point_on_first[0], 1.0f);
    EXPECT_EQ(kept.point_on_second[0], 11.0f);
    EXPECT_EQ(kept.normal[0], 0.25f);
    // Seed 20 gave first point 20..22, second point 30..32 and normal (0.25, -0.5, 20). After the
    // swap the points have changed places and all three normal components have changed sign, while
    // the distance stays as it was.
    const PhysicsLibraryContact& swapped = records[0].contacts[1];
    EXPECT_EQ(swapped.distance, -0.25f);
    EXPECT_EQ(swapped.point_on_first[0], 30.0f);
    EXPECT_EQ(swapped.point_on_first[2], 32.0f);
    EXPECT_EQ(swapped.point_on_second[0], 20.0f);
    EXPECT_EQ(swapped.point_on_second[2], 22.0f);
    EXPECT_EQ(swapped.normal[0], -0.25f);
    EXPECT_EQ(swapped.normal[1], 0.5f);
    EXPECT_EQ(swapped.normal[2], -20.0f);
}

// 150 points over several manifolds: the 100 deepest survive in their original order.
TEST(ContactMerge, BeyondAHundredPointsTheDeepestAreKeptInTheirOrder) {
    ContactMerger merger;
    std::vector<float> distances;
    // The 50 multiples of three get +0.01 and the other 100 lie between 0 and -0.006, so the limit
    // of 100 drops exactly the multiples of three.
    for (int i = 0; i < 150; ++i) {
        // Every third point is shallow; ties between equal depths keep the earlier point.
        const float d = (i % 3 == 0) ? 0.01f : -0.001f * static_cast<float>(i % 7);
        distances.push_back(d);
    }
    std::vector<PhysicsLibraryContact> all;
    for (int i = 0; i < 150; ++i)
        all.push_back(contact(distances[i], static_cast<float>(i)));
    // Five manifolds of 30 points for one pair; those starting at 30 and 90 name it as (6, 2). The
    // limit therefore has to apply to the joined record and not to a single manifold.
    for (int start = 0; start < 150; start += 30) {
        const std::vector<PhysicsLibraryContact> part(all.begin() + start,
                                                      all.begin() + start + 30);
        // Odd manifolds arrive swapped.
        if ((start / 30) % 2 == 0)
            add(merger, 2, 6, part);
        else
            add(merger, 6, 2, part);
    }
    const auto records = merge(merger);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].contacts.size(), 100u);

    // Expected: rank by (distance, index), take 100, restore index order.
    std::vector<int> indices(150);
    for (int i = 0; i < 150; ++i)
        indices[i] = i;
    // The stable sort leaves equal distances in index order, so the earlier point ranks as deeper.
    // The second sort below goes back to index order, because the merger keeps arrival order and
    // does not sort its output by depth.
    std::stable_sort(indices.begin(), indices.end(),
                     [&](int a, int b) { return distances[a] < distances[b]; });
    indices.resize(100);
    std::sort(indices.begin(), indices.end());
    // Point 31, for example, came in the swapped second manifold, so its first point must read 41
    // (seed plus 10) and not 31.
    for (int k = 0; k < 100; ++k) {
        const int i = indices[k];
        const bool swapped = (i / 30) % 2 == 1;
        const PhysicsLibraryContact& got = records[0].contacts[k];
        EXPECT_EQ(got.distance, distances[i]) << k;
        EXPECT_EQ(got.point_on_first[0],
                  swapped ? static_cast<float>(i) + 10 : static_cast<float>(i))
            << k;
    }
    // A separate check on the result that does not use the ranking above: the overall minimum,
    // reached where i % 7 is 6 as at point 13, must still be there.
    float deepest = 0;
    for (float d : distances)
        deepest = std::min(deepest, d);
    float kept_deepest = 0;
    for (const auto& c : records[0].contacts)
        kept_deepest = std::min(kept_deepest, c.distance);
    EXPECT_EQ(kept_deepest, deepest);
}

TEST(ContactMerge, ANanDistanceCountsAsTheShallowestWhenPointsAreDropped) {
    ContactMerger merger;
    std::vector<PhysicsLibraryContact> points;
    // The NaN goes in first, so a rule that merely kept the earliest points would retain it. With
    // 100 real points after it there are 101 in all, and exactly one has to go.
    points.push_back(contact(std::numeric_limits<float>::quiet_NaN(), 0));
    for (int i = 1; i <= 100; ++i)
        points.push_back(contact(-1.0f, static_cast<float>(i)));
    add(merger, 1, 2, points);
    const auto records = merge(merger);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].contacts.size(), 100u);
    // NaN is not equal to anything, so a surviving NaN would fail this comparison.
    for (const auto& c : records[0].contacts)
        EXPECT_EQ(c.distance, -1.0f);
}

TEST(ContactMerge, ClearStartsTheNextStepEmpty) {
    ContactMerger merger;
    add(merger, 1, 2, {contact(-1.0f, 0)});
    EXPECT_EQ(merge(merger).size(), 1u);
    merger.clear();
    EXPECT_TRUE(merge(merger).empty());
    // The new pair shares id 2 with the old one but starts with 3. Anything left from before
    // clear() would show as an extra record or as a wrong first user.
    add(merger, 3, 2, {contact(-1.0f, 0)});
    const auto records = merge(merger);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, tag(3));
}

}  // namespace

}  // namespace contact_merge_test
