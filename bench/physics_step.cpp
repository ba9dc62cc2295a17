// One host physics step with a full arena on Bullet: a 512 x 512 terrain heightfield, 160
// eight-box arena solids, 40 towers and relay shields, 24 sixteen-box kinematic hulls with their
// shield spheres moving every tick, 100 plasma and 72 rocket bodies of which some fly, and the
// debris pools (tower, ship and deployable) with some pieces falling and others at rest.
// Reports the mean time per step (against the fixed tick of 1/60 s, 16.7 ms) and the updates,
// records and contacts the product receives per step.

#include <benchmark/benchmark.h>

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_native/physics/physics_service.h"
#include "drav_native/runtime/product_application_host.h"
#include "physics_record_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace v1 = drav_entry_abi;

// Times a large set of bodies stepping in the native host's physics world. Arena's constructor
// builds the world, the terrain and then the bodies under fixed ids, folding each result into ok_,
// which the benchmark tests before the first tick. Each tick writes new poses for the moving
// bodies by those ids, then steps the world, which reports back through the two callbacks into the
// Counts passed along. Poses come from the tick number and hashed ids, so no random state is
// involved. The id ranges in the constructor and in tick must change together.
struct Counts {
    std::uint64_t updates = 0;
    std::uint64_t records = 0;
    std::uint64_t contacts = 0;
};

void count_update(void* user, const v1::RawPhysicsBodyUpdateV1*) {
    ++static_cast<Counts*>(user)->updates;
}

// The user pointer is the Counts given to the step call. One record can carry several contacts, so
// the totals are kept apart: a record with a contact_count of 4 adds 1 to records and 4 to
// contacts.
void count_collision(void* user, const v1::RawPhysicsCollisionV1* collision) {
    auto* counts = static_cast<Counts*>(user);
    ++counts->records;
    counts->contacts += collision->contact_count;
}

// Scrambles the bits so that neighbouring ids spread out, with no state between calls. Zero stays
// zero, since each step only shifts, xors or multiplies.
std::uint32_t mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    return h;
}

// Keeps the low 16 bits and divides by the largest value they can hold, so the result runs from 0
// to 1 with both ends included; unit(0) is exactly 0.
float unit(std::uint32_t seed) {
    return static_cast<float>(mix(seed) & 0xffff) / 65535.0f;
}

// Only the ramp passes sx and sz. Spheres pass the same value for hx, hy and hz.
v1::RawPhysicsShapeV1 box(float cx, float cy, float cz, float hx, float hy, float hz,
                          std::uint32_t kind = v1::kPhysicsShapeBox, std::int32_t sx = 0,
                          std::int32_t sz = 0) {
    return v1::RawPhysicsShapeV1{{cx, cy, cz}, {hx, hy, hz}, kind, sx, sz};
}

// The rotation {1, 0, 0, 0} is the identity with the scalar part first, the order ship_pose also
// writes.
v1::RawPhysicsTransformV1 at(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0) {
    return v1::RawPhysicsTransformV1{{x, y, z}, {1, 0, 0, 0}, {vx, vy, vz}};
}

using Kind = host_physics_test::Properties;
using host_physics_test::compound;
using host_physics_test::kTick;
using host_physics_test::plain;

// The second value of each kind is a single bit, and the third combines such bits with the
// terrain's group, 8. For example, 0x3b on the projectiles is 1 + 2 + 8 + 16 + 32: arena, hull,
// terrain, tower and the two shield kinds.
constexpr Kind kArena{0, 1, 0xc6, 0, 0, 0, 0};
constexpr Kind kTower{0, 16, 6, 0, 0, 0, 0};
constexpr Kind kRelayShield{0, 32, 4, 0, 1, 0, 0};
constexpr Kind kHull{200, 2, 0x11, 1, 0, 0, 0};
constexpr Kind kShield{0, 32, 4, 1, 1, 0, 0};
constexpr Kind kProjectile{0, 4, 0x3b, 1, 0, 0, 0};
constexpr Kind kTowerDebris{9, 64, 9, 0, 0, 0.9f, 0.8f};
constexpr Kind kShipDebris{40, 128, 9, 0, 0, 0.9f, 0.8f};
constexpr Kind kWreck{109, 128, 9, 0, 0, 0.3f, 0.3f};
constexpr Kind kDeployableDebris{110, 256, 9, 0, 0, 0.9f, 0.8f};

class Arena {
  public:
    // Terrain spans 1022 world units; ground height between 0 and 6.
    static constexpr float kSide = 1022.0f;

    // Ids by range: 1-24 hulls, 25-48 their shields, 49-208 arena solids, 209-248 towers and relay
    // shields in turn, 250 terrain, 257-428 projectiles, 429-636 debris. A larger count in one
    // group can run into the next group's ids.
    Arena() {
        const v1::RawPhysicsVector3V1 gravity{0, -10.5f, 0};
        // This plain assignment is the only place ok_ can become true; the later steps can only
        // clear it.
        ok_ = dravProductApplicationHostCreatePhysicsWorldV1(host_.get(), &gravity) == 0;
        build_terrain();
        std::uint32_t id = 49;
        for (int i = 0; i < 160; ++i) {
            const float x = ground_x(static_cast<float>(i % 16) * 60.0f + 40.0f);
            const float z = ground_x(static_cast<float>(i / 16) * 95.0f + 40.0f);
            std::vector<v1::RawPhysicsShapeV1> shapes;
            for (int b = 0; b < 8; ++b) {
                const float f = static_cast<float>(b);
                shapes.push_back(b == 7 ? box(0, 9, 0, 4, 2, 4, v1::kPhysicsShapeRamp, 1, 0)
                                        : box(f * 3.0f - 9.0f, 4, f - 3.0f, 1.5f, 4, 2.5f));
            }
            // A y of 6 is the highest the terrain reaches, so no solid has its origin below the
            // ground.
            add(plain(id++, shapes, at(x, 6, z), kArena));
        }
        for (int i = 0; i < 20; ++i) {
            const float x = ground_x(static_cast<float>(i % 5) * 200.0f + 100.0f);
            const float z = ground_x(static_cast<float>(i / 5) * 200.0f + 100.0f);
            add(plain(id++, {box(0, 12, 0, 9, 12, 9)}, at(x, 6, z), kTower));
            add(plain(id++, {box(0, 0, 0, 20, 20, 20, v1::kPhysicsShapeSphere)}, at(x, 18, z),
                      kRelayShield));
        }
        for (std::uint32_t slot = 0; slot < 24; ++slot) {
            std::vector<v1::RawPhysicsShapeV1> hull;
            for (int b = 0; b < 16; ++b)
                hull.push_back(box(static_cast<float>(b % 4) - 1.5f,
                                   0.3f * static_cast<float>(b / 8),
                                   static_cast<float>(b / 4) * 1.2f - 2.0f, 0.6f, 0.5f, 0.7f));
            add(compound(1 + slot, hull, ship_pose(slot, 0), kHull));
            add(plain(25 + slot, {box(0, 0, 0, 6, 6, 6, v1::kPhysicsShapeSphere)},
                      ship_pose(slot, 0), kShield));
        }
        for (std::uint32_t i = 0; i < 172; ++i) {
            const bool plasma = i < 100;
            add(plain(
                257 + i,
                {plasma ? box(0, 0, 0, 0.32f, 0.32f, 0.85f) : box(0, 0, 0, 0.21f, 0.21f, 0.89688f)},
                at(0, 0, 0), kProjectile));
            // Every projectile body is created up front and the idle ones are switched off, which
            // leaves 34 plasma and 12 rocket bodies active.
            if (!in_flight(i)) set_active(257 + i, 0);
        }
        for (std::uint32_t i = 0; i < 36; ++i)
            add_debris(429 + i, {box(0, 0, 0, 1.2f, 2.0f, 1.2f), box(0, 2, 0, 0.6f, 0.6f, 0.6f)},
                       kTowerDebris);
        for (std::uint32_t i = 0; i < 48; ++i)
            add_debris(465 + i, {box(0, 0, 0, 0.8f, 0.4f, 1.1f)}, kShipDebris);
        for (std::uint32_t i = 0; i < 16; ++i) {
            std::vector<v1::RawPhysicsShapeV1> wreck;
            for (int b = 0; b < 6; ++b)
                wreck.push_back(box(static_cast<float>(b % 3) - 1.0f, 0,
                                    static_cast<float>(b / 3) * 2.0f - 1.0f, 0.6f, 0.5f, 1.0f,
                                    v1::kPhysicsShapeBoxCluster));
            add_debris(513 + i, wreck, kWreck);
        }
        for (std::uint32_t i = 0; i < 108; ++i)
            add_debris(529 + i, {box(0, 0.5f, 0, 2.5f, 1.6f, 2.5f)}, kDeployableDebris);
    }

    // The destructor body runs before the members are destroyed, so the host record still exists
    // while its world is torn down.
    ~Arena() { dravProductApplicationHostDestroyPhysicsWorldV1(host_.get()); }

    bool ok() const { return ok_; }

    // What the runtime does around one step: stage every ship and its shield, fly the live
    // projectiles, drop a few fresh pieces of debris, then step.
    void tick(Counts& counts) {
        ++tick_;
        for (std::uint32_t slot = 0; slot < 24; ++slot) {
            const v1::RawPhysicsTransformV1 pose = ship_pose(slot, tick_);
            dravProductApplicationHostSetPhysicsBodyTransformV1(host_.get(), 1 + slot, &pose);
            // The shield has no motion of its own; it stays around its hull because both get the
            // same pose in the same tick.
            dravProductApplicationHostSetPhysicsBodyTransformV1(host_.get(), 25 + slot, &pose);
        }
        for (std::uint32_t i = 0; i < 172; ++i) {
            if (!in_flight(i)) continue;
            // The factor 7 staggers the projectiles along their path. Projectile 3 at tick 1 has
            // (1 + 21) % 120 = 22, a phase of 22/120, and x sweeps from 90 below its base towards
            // 90 above before it wraps.
            const float phase = static_cast<float>((tick_ + i * 7) % 120) / 120.0f;
            const float x = ground_x(unit(i) * 900.0f + 60.0f) + phase * 180.0f - 90.0f;
            const v1::RawPhysicsTransformV1 pose =
                at(x, 14, ground_x(unit(i + 500) * 900.0f + 60.0f), 180, 0, 0);
            dravProductApplicationHostSetPhysicsBodyTransformV1(host_.get(), 257 + i, &pose);
        }
        if (tick_ % 20 == 0) {
            // Relaunch a handful of debris pieces so that some are always falling.
            for (std::uint32_t k = 0; k < 6; ++k) {
                // 208 is the sum of the four debris counts, 36 + 48 + 16 + 108, so the ids run
                // from 429 to 636 and start again. At six pieces every 20 ticks, a full round
                // takes about 693 ticks.
                const std::uint32_t id = 429 + (next_debris_++ % 208);
                // Mixing in the tick gives a piece a fresh throw on each round. The seeds h, h + 1
                // and h + 2 then set a height from 20 to 30 and two sideways velocities from -4 to
                // 4.
                const std::uint32_t h = mix(id * 31 + static_cast<std::uint32_t>(tick_));
                const v1::RawPhysicsTransformV1 pose =
                    at(debris_x(id), 20.0f + unit(h) * 10.0f, debris_z(id), unit(h + 1) * 8 - 4, 6,
                       unit(h + 2) * 8 - 4);
                dravProductApplicationHostSetPhysicsBodyTransformV1(host_.get(), id, &pose);
            }
        }
        // The step comes after all pose writes, so it works on this tick's poses.
        dravProductApplicationHostStepPhysicsWorldV1(host_.get(), kTick, &counts, count_update,
                                                     count_collision);
    }

  private:
    // Turns a distance from the terrain's edge into a coordinate centred on zero: 40 becomes -471.
    static float ground_x(float offset) { return offset - kSide * 0.5f; }

    // Shared by the constructor and tick, so the projectiles that are moved are exactly those left
    // active.
    static bool in_flight(std::uint32_t projectile) {
        return projectile < 100 ? projectile % 3 == 0 : projectile % 6 == 0;
    }

    static float debris_x(std::uint32_t id) { return ground_x(unit(id * 3) * 800.0f + 100.0f); }
    static float debris_z(std::uint32_t id) { return ground_x(unit(id * 5) * 800.0f + 100.0f); }

    // Each ship circles its own grid point at radius 40 and 0.3 radians per second. Adding the
    // slot to the time keeps the ships out of step with each other.
    static v1::RawPhysicsTransformV1 ship_pose(std::uint32_t slot, std::uint64_t tick) {
        const float t = static_cast<float>(tick) * kTick + static_cast<float>(slot);
        const float cx = ground_x(static_cast<float>(slot % 6) * 150.0f + 130.0f);
        const float cz = ground_x(static_cast<float>(slot / 6) * 220.0f + 160.0f);
        const float yaw = t * 0.3f;
        v1::RawPhysicsTransformV1 pose{};
        pose.position[0] = cx + 40.0f * std::sin(t * 0.3f);
        pose.position[1] = 10.0f;
        pose.position[2] = cz + 40.0f * std::cos(t * 0.3f);
        // A turn about the y axis, stored as the cosine and sine of half the yaw; the other two
        // parts stay zero from the initializer.
        pose.orientation[0] = std::cos(yaw * 0.5f);
        pose.orientation[2] = std::sin(yaw * 0.5f);
        // The derivative of the position above: 40 * 0.3 gives the 12. A change of radius or rate
        // must be carried over here.
        pose.linear_velocity[0] = 12.0f * std::cos(t * 0.3f);
        pose.linear_velocity[2] = -12.0f * std::sin(t * 0.3f);
        return pose;
    }

    // The && stops at the first failure, so no further bodies are created once ok_ is false.
    void add(const v1::RawPhysicsBodyV1& record) {
        ok_ = ok_ && dravProductApplicationHostCreatePhysicsBodyV1(host_.get(), &record) == 0;
    }
    void add(const v1::RawPhysicsCompoundBodyV1& record) {
        ok_ = ok_ && dravProductApplicationHostCreatePhysicsCompoundV1(host_.get(), &record) == 0;
    }
    void set_active(std::uint32_t id, std::uint32_t active) {
        ok_ = ok_ && dravProductApplicationHostSetPhysicsBodyActiveV1(host_.get(), id, active) == 0;
    }

    // Debris starts scattered on the ground; two in three stay switched off like an idle pool.
    void add_debris(std::uint32_t id, const std::vector<v1::RawPhysicsShapeV1>& shapes,
                    const Kind& kind) {
        add(plain(id, shapes, at(debris_x(id), 12, debris_z(id)), kind));
        if (id % 3 != 0) set_active(id, 0);
    }

    void build_terrain() {
        constexpr std::uint32_t kSamples = 512;
        samples_.resize(kSamples * kSamples);
        for (std::uint32_t row = 0; row < kSamples; ++row)
            for (std::uint32_t column = 0; column < kSamples; ++column) {
                const float wave = std::sin(static_cast<float>(column) * 0.05f) *
                                   std::cos(static_cast<float>(row) * 0.04f);
                // Heights are in thousandths of a world unit: a wave of -1 to 1 gives 0 to 6000,
                // and the first sample, where the sine is 0, is 3000.
                samples_[row * kSamples + column] =
                    static_cast<std::int32_t>(std::lround(3000.0f + 3000.0f * wave));
            }
        v1::RawPhysicsHeightfieldV1 field{};
        field.body_id = 250;
        field.columns = kSamples;
        field.rows = kSamples;
        field.origin_x = -511000;
        field.origin_z = -511000;
        // The 511 gaps between 512 samples make 1022000, which is kSide in thousandths; the
        // origins at minus half of that match ground_x.
        field.spacing = 2000;
        field.minimum_height = samples_[0];
        field.maximum_height = samples_[0];
        for (const std::int32_t s : samples_) {
            field.minimum_height = std::min(field.minimum_height, s);
            field.maximum_height = std::max(field.maximum_height, s);
        }
        field.group = 8;
        field.mask = 0xc4;
        field.sample_count = samples_.size();
        // The pointer stays valid until the world is destroyed, because samples_ is a member and
        // is not resized again.
        field.samples = samples_.data();
        ok_ = ok_ && dravProductApplicationHostCreatePhysicsHeightfieldV1(host_.get(), &field) == 0;
    }

    // The physics groups' context is the host record.
    std::unique_ptr<drav_native::ProductApplicationHost> host_ = [] {
        auto host = std::make_unique<drav_native::ProductApplicationHost>();
        dravProductApplicationHostReset(host.get());
        return host;
    }();
    std::vector<std::int32_t> samples_;
    std::uint64_t tick_ = 0;
    std::uint32_t next_debris_ = 0;
    bool ok_ = false;
};

void BM_HostPhysicsStepFullArena(benchmark::State& state) {
    Arena arena;
    if (!arena.ok()) {
        state.SkipWithError("the arena could not be built");
        return;
    }
    // Settle the debris that starts in the air before measuring.
    Counts warmup;
    // These 120 ticks are two simulated seconds, and their own Counts keeps them out of the
    // averages.
    for (int i = 0; i < 120; ++i)
        arena.tick(warmup);
    Counts counts;
    // The pose writes inside tick are timed along with the step itself.
    for (auto _ : state)
        arena.tick(counts);
    const auto steps = static_cast<double>(state.iterations());
    state.counters["updates_per_step"] = static_cast<double>(counts.updates) / steps;
    state.counters["records_per_step"] = static_cast<double>(counts.records) / steps;
    state.counters["contacts_per_step"] = static_cast<double>(counts.contacts) / steps;
}
BENCHMARK(BM_HostPhysicsStepFullArena)->Unit(benchmark::kMillisecond);

}  // namespace
