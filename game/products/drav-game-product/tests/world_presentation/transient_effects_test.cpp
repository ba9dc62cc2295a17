// The transient effect table: slot search per pool, refusals, shield restarts, ageing, anchors and
// the explosion builder's hash against a Python FNV-1a.

#include "drav_game_product/world_presentation/transient_effects.h"

#include "arena_loader.h"
#include "drav_core/bits.h"
#include "drav_game_product/world_presentation/effect_geometry.h"
#include "drav_test/python.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace transient_effects_test {

namespace wp = drav_game_product::world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;
using wp::EffectAnchorKind;
using wp::EffectRequestKind;
using wp::PresentationEffectRequest;
using wp::TransientEffect;
using wp::TransientEffectTable;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Builds a ship that can carry anchors and shield flashes: visible, with shield and armor left.
// The rotation is a quaternion with w first, so the default turns nothing.
InterpolatedShipFrame live_ship(std::uint8_t player, wp::Vec3 position,
                                std::array<float, 4> rotation = {1, 0, 0, 0}) {
    InterpolatedShipFrame ship;
    ship.player.value = player;
    ship.visible = true;
    ship.position = position;
    ship.rotation = rotation;
    ship.shield = 100.0f;
    ship.armor = 100.0f;
    return ship;
}

// Ships are stored in the order given, so the tests can reach the first one as records[0].
InterpolatedWorldFrame world_of(std::initializer_list<InterpolatedShipFrame> ships) {
    InterpolatedWorldFrame world;
    for (const auto& ship : ships)
        world.records[world.count++] = ship;
    return world;
}

// Weapon 0 is plasma and 3 is flare; every other number gives a rocket launch. The velocity has
// length 40 so that a test can tell whether the effect stores it or only its direction.
PresentationEffectRequest launch(std::uint8_t weapon, wp::Vec3 position, bool attached = false,
                                 std::uint8_t owner = 0) {
    PresentationEffectRequest r;
    r.kind = weapon == 0   ? EffectRequestKind::PlasmaLaunch
             : weapon == 3 ? EffectRequestKind::FlareLaunch
                           : EffectRequestKind::RocketLaunch;
    r.launch_weapon = weapon;
    r.position = position;
    r.velocity = {0.0f, 0.0f, 40.0f};
    r.attached_to_owner = attached;
    r.owner_player = owner;
    r.strength_per_mille = 500;
    return r;
}

PresentationEffectRequest ship_shield_hit(std::uint8_t player, wp::Vec3 hit) {
    PresentationEffectRequest r;
    r.kind = EffectRequestKind::ShieldImpact;
    // A ship key holds the player from bit 8 up and leaves the low byte 0: player 5 gives 0x500.
    // Relay keys instead have 1 in the low byte and the socket index from bit 16 up.
    r.shield_key = static_cast<std::uint32_t>(player) << 8;
    r.position = hit;
    r.strength_per_mille = 250;
    return r;
}

PresentationEffectRequest detonation(wp::Vec3 position, float scale) {
    PresentationEffectRequest r;
    r.kind = EffectRequestKind::Detonation;
    r.position = position;
    // Length 2 on purpose, so that the stored direction shows whether it was normalised.
    r.direction = {0.0f, 2.0f, 0.0f};
    r.velocity = {1.0f, 2.0f, 3.0f};
    r.scale = scale;
    r.salt = 0x1234;
    r.explosion_profile = 1;
    return r;
}

// The products are loaded once and live until the program ends. The returned reference points into
// them, so a local that is not static would leave it dangling.
const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

// Makes an entry with a chosen slot. Pushed straight into the table it bypasses admission, which
// is how a test can set up a gap in a pool.
TransientEffect flash_with_slot(std::uint64_t slot) {
    TransientEffect e;
    e.kind = wp::kLaunchFlashKind;
    e.slot = slot;
    e.lifetime = 0.09f;
    return e;
}

}  // namespace

TEST(TransientEffects, FirstFreeSlotOfThePoolIsTaken) {
    TransientEffectTable table;
    // Slot 3 is the gap. The new effect takes it but is appended at the back, so the order in the
    // vector says nothing about slot numbers.
    for (std::uint64_t slot : {1u, 2u, 4u})
        table.effects().push_back(flash_with_slot(slot));
    table.admit_effect(launch(1, {1, 2, 3}), nullptr, nullptr, nullptr);
    ASSERT_EQ(table.effects().size(), 4u);
    EXPECT_EQ(table.effects().back().slot, 3u);
    EXPECT_EQ(table.launch_flashes.admitted, 1u);

    // Each pool starts at its own range.
    struct Row {
        std::uint32_t kind;
        std::uint64_t first_slot;
    };
    // Slots are numbered from 1 across all pools, and the launch flashes hold 1 to 48. Kind 77
    // shares the range from 241 with the explosion kinds 9 and 12. Each row needs a fresh table,
    // since an earlier entry would already occupy the first slot.
    for (const Row row : {Row{2, 49}, Row{3, 145}, Row{9, 241}, Row{12, 241}, Row{77, 241}}) {
        TransientEffectTable pool;
        TransientEffect e;
        e.kind = row.kind;
        e.lifetime = 1.0f;
        ASSERT_TRUE(pool.admit_transient(e));
        EXPECT_EQ(pool.effects().front().slot, row.first_slot) << "kind " << row.kind;
    }
}

TEST(TransientEffects, FullPoolRefusesAndCountsInBothCounters) {
    TransientEffectTable table;
    // The admission record counts only when its state is set; the launch_flashes counters run
    // without it.
    table.admission.state = 1;
    // Nothing ages in between, so the flashes pile up and fill slots 1 to 48.
    for (int i = 0; i < 48; ++i)
        table.admit_effect(launch(0, {0, 0, 0}), nullptr, nullptr, nullptr);
    ASSERT_EQ(table.effects().size(), 48u);
    EXPECT_EQ(table.effects().back().slot, 48u);
    // The 49th flash is turned away. It does not replace an older one, so the size and the
    // admitted count stay at 48.
    table.admit_effect(launch(0, {0, 0, 0}), nullptr, nullptr, nullptr);
    EXPECT_EQ(table.effects().size(), 48u);
    EXPECT_EQ(table.launch_flashes.refused, 1u);
    EXPECT_EQ(table.launch_flashes.admitted, 48u);
    const auto& launch_pool = table.admission.pools[0];
    EXPECT_EQ(launch_pool.refused, 1u);
    EXPECT_EQ(launch_pool.current, 48u);
    EXPECT_EQ(launch_pool.peak, 48u);
    EXPECT_EQ(launch_pool.capacity, 48u);
    // The capacity is reported for a pool that has not been used yet.
    EXPECT_EQ(table.admission.pools[3].capacity, 64u);
    EXPECT_EQ(table.admission.pools[3].refused, 0u);
    EXPECT_EQ(table.admission.peak_total, 48u);

    // An explosion still finds room in its own pool.
    table.admit_effect(detonation({0, 0, 0}, 1.0f), nullptr, nullptr, nullptr);
    EXPECT_EQ(table.effects().back().slot, 241u);
}

// The same launch as in the full-pool test, but the record's state keeps its default, so neither
// the current count nor the peak moves.
TEST(TransientEffects, IdleAdmissionRecordIsNotObserved) {
    TransientEffectTable table;
    table.admit_effect(launch(0, {0, 0, 0}), nullptr, nullptr, nullptr);
    EXPECT_EQ(table.admission.pools[0].current, 0u);
    EXPECT_EQ(table.admission.peak_total, 0u);
}

TEST(TransientEffects, SecondHitOnAShipShieldRestartsItsFlashInPlace) {
    TransientEffectTable table;
    const auto world = world_of({live_ship(5, {10, 0, 0})});
    table.admit_effect(launch(1, {0, 0, 0}), nullptr, nullptr, &world);
    table.admit_effect(ship_shield_hit(5, {10, 0, 3}), &ship_definition(), nullptr, &world);
    ASSERT_EQ(table.effects().size(), 2u);
    const std::uint64_t slot = table.effects()[1].slot;
    // The shield flash opens its own pool at 49, whatever slots the launch flashes hold.
    EXPECT_EQ(slot, 49u);
    // 0.2 is past the 0.09 of a launch flash but within the life of a shield flash. The removal
    // moves the shield flash from index 1 to 0, so it has to be recognised by its slot.
    table.age(0.2f);
    ASSERT_EQ(table.effects().size(), 1u);  // the launch flash is gone
    EXPECT_FLOAT_EQ(table.effects()[0].age, 0.2f);

    // The second hit lies at offset (3, 0, 0) from the ship centre. The flash keeps its entry and
    // slot, while its age goes back to 0 and its direction is taken anew.
    table.admit_effect(ship_shield_hit(5, {13, 0, 0}), &ship_definition(), nullptr, &world);
    ASSERT_EQ(table.effects().size(), 1u);
    const auto& flash = table.effects()[0];
    EXPECT_EQ(flash.slot, slot);
    EXPECT_EQ(flash.age, 0.0f);
    // The manifest gives the radius in millimetres, the effect works in metres.
    const float radius =
        static_cast<float>(
            ship_definition().manifest().gameplayCollision.shieldSurface.radiusMillimeters) /
        1000.0f;
    ASSERT_GT(radius, 0.0f);
    EXPECT_EQ(flash.position, (wp::Vec3{10, 0, 0}));
    // The offset is normalised and multiplied by the radius, so the 3 m distance of the hit drops
    // out and the vector ends on the shield surface.
    EXPECT_FLOAT_EQ(flash.motion[0], radius);  // toward the new hit
    EXPECT_FLOAT_EQ(flash.motion[2], 0.0f);
    // The second parameter is the diameter.
    EXPECT_FLOAT_EQ(flash.params[1], 2.0f * radius);
    EXPECT_FLOAT_EQ(flash.scale, 1.3f);
    EXPECT_EQ(flash.anchor.kind, EffectAnchorKind::Shield);

    // Another ship's shield gets a flash of its own.
    const auto two = world_of({live_ship(5, {10, 0, 0}), live_ship(6, {0, 0, 0})});
    table.admit_effect(ship_shield_hit(6, {0, 0, 0}), &ship_definition(), nullptr, &two);
    ASSERT_EQ(table.effects().size(), 2u);
    // Ship 5 still holds slot 49, so the flash of ship 6 gets the next one.
    EXPECT_EQ(table.effects()[1].slot, 50u);
    // A hit exactly at the centre has no direction to normalise, hence the fixed fallback.
    EXPECT_FLOAT_EQ(table.effects()[1].motion[1], radius);  // hit at the centre: straight up
}

// Each request lacks exactly one thing that a shield flash needs: the ship definition, the ship in
// the world, the world itself, a ship without the status flag, or the arena for a relay. One table
// serves them all, so a single wrongly admitted hit fails the final check.
TEST(TransientEffects, ShieldHitsWithoutDefinitionOrShipAreDropped) {
    TransientEffectTable table;
    const auto world = world_of({live_ship(5, {10, 0, 0})});
    table.admit_effect(ship_shield_hit(5, {10, 0, 3}), nullptr, nullptr, &world);
    table.admit_effect(ship_shield_hit(7, {10, 0, 3}), &ship_definition(), nullptr, &world);
    table.admit_effect(ship_shield_hit(5, {10, 0, 3}), &ship_definition(), nullptr, nullptr);
    auto staged = world;
    // The ship is otherwise the one that would take the hit; the flag alone makes the request
    // fail.
    staged.records[0].status_flag_26 = true;
    table.admit_effect(ship_shield_hit(5, {10, 0, 3}), &ship_definition(), nullptr, &staged);
    PresentationEffectRequest relay = ship_shield_hit(0, {0, 0, 0});
    // A well-formed relay key for socket 3. It cannot be looked up because the arena argument is
    // null.
    relay.shield_key = (3u << 16) | 1u;
    table.admit_effect(relay, &ship_definition(), nullptr, &world);  // no arena
    EXPECT_TRUE(table.effects().empty());
}

TEST(TransientEffects, RelayShieldFlashSitsOnTheRelayShield) {
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    std::optional<std::uint32_t> socket;
    std::optional<wp::RelayShieldLookup> shield;
    // The first socket with a relay shield is searched for, so the test does not depend on a fixed
    // index in the generated arena. The loop must stop at the hit, or the next socket would
    // overwrite the lookup.
    for (const auto& s : arena.sockets) {
        shield = wp::relay_shield(arena, s.index);
        if (shield) {
            socket = s.index;
            break;
        }
    }
    ASSERT_TRUE(socket.has_value());
    TransientEffectTable table;
    PresentationEffectRequest r = ship_shield_hit(0, {0, 0, 0});
    r.shield_key = (*socket << 16) | 1u;
    // The hit is 50 m straight above the centre, so the surface vector has to point along y with
    // the length of the radius, not 50.
    r.position = {shield->centre[0], shield->centre[1] + 50.0f, shield->centre[2]};
    table.admit_effect(r, &ship_definition(), &arena, nullptr);
    ASSERT_EQ(table.effects().size(), 1u);
    EXPECT_EQ(table.effects()[0].position, shield->centre);
    EXPECT_FLOAT_EQ(table.effects()[0].motion[1], shield->radius);
    // Moved away on purpose: the refresh has to look the centre up again. It gets no world,
    // because a relay anchor depends on the arena alone.
    table.effects()[0].position = {0, 0, 0};
    table.refresh_anchored(&arena, nullptr);
    EXPECT_EQ(table.effects()[0].position, shield->centre);
}

TEST(TransientEffects, AgeingKeepsAnEffectUntilItsLifetimeIsReached) {
    TransientEffectTable table;
    ASSERT_TRUE(table.admit_transient(
        wp::effect_builders::explosion_effect(0, 0, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, 1.0f, 0)));
    table.age(0.05f);
    ASSERT_EQ(table.effects().size(), 1u);
    // 0.05f doubled is exactly 0.1f, so the age now equals the lifetime. Reaching it is enough to
    // end the effect; a check for strictly greater would keep it one step longer.
    table.age(0.05f);
    EXPECT_TRUE(table.effects().empty());
}

// A negative, infinite or NaN step must leave the age untouched. An infinite one would end every
// effect at once, and a NaN age compares false with any lifetime, so such an effect might never
// expire.
TEST(TransientEffects, InvalidDeltasAgeNothing) {
    for (const float delta : {-0.1f, kInf, -kInf, kNaN, 0.0f}) {
        TransientEffectTable table;
        table.admit_effect(launch(0, {0, 0, 0}), nullptr, nullptr, nullptr);
        table.age(delta);
        ASSERT_EQ(table.effects().size(), 1u) << delta;
        EXPECT_EQ(table.effects()[0].age, 0.0f) << delta;
    }
}

TEST(TransientEffects, ExpiredLaunchFlashesAreCounted) {
    TransientEffectTable table;
    for (int i = 0; i < 3; ++i)
        table.admit_effect(launch(2, {0, 0, 0}), nullptr, nullptr, nullptr);
    table.admit_effect(detonation({0, 0, 0}, 1.0f), nullptr, nullptr, nullptr);
    table.age(0.095f);  // launches (0.09) are gone, the explosion (0.1) stays
    // The counter belongs to the launch flashes; all three ended in one step and each is counted.
    EXPECT_EQ(table.launch_flashes.expired, 3u);
    ASSERT_EQ(table.effects().size(), 1u);
    EXPECT_EQ(table.effects()[0].kind, 10u);
}

TEST(TransientEffects, DetonationInputsAreCleaned) {
    struct Row {
        wp::Vec3 position;
        float scale;
        wp::Vec3 want_position;
        float want_scale;
    };
    // One bad coordinate resets the whole position to the origin, not just that component. The
    // scale is limited to 0.05 to 32, so 100 becomes 32 and 0.01 becomes 0.05, while NaN becomes 1
    // and 7.4 passes unchanged.
    const Row rows[] = {
        {{kNaN, 1, 2}, 1.0f, {0, 0, 0}, 1.0f}, {{1, kInf, 2}, 1.0f, {0, 0, 0}, 1.0f},
        {{1, 2, 3}, 100.0f, {1, 2, 3}, 32.0f}, {{1, 2, 3}, 0.01f, {1, 2, 3}, 0.05f},
        {{1, 2, 3}, kNaN, {1, 2, 3}, 1.0f},    {{1, 2, 3}, 7.4f, {1, 2, 3}, 7.4f},
    };
    for (const auto& row : rows) {
        TransientEffectTable table;
        table.admit_effect(detonation(row.position, row.scale), nullptr, nullptr, nullptr);
        ASSERT_EQ(table.effects().size(), 1u);
        const auto& e = table.effects()[0];
        EXPECT_EQ(e.position, row.want_position);
        EXPECT_EQ(e.scale, row.want_scale);
        // Kind 10 belongs to explosion profile 1, as kind 12 does to profile 3 below.
        EXPECT_EQ(e.kind, 10u);
        // The record has no direction field of its own here: explosions carry the unit direction
        // in the colour and the velocity in the motion.
        EXPECT_EQ(e.color, (wp::Vec3{0, 1, 0}));  // (0, 2, 0) normalised
        EXPECT_EQ(e.anchor.kind, EffectAnchorKind::World);
        EXPECT_FLOAT_EQ(e.lifetime, 0.1f);
    }
    const auto degenerate = wp::effect_builders::explosion_effect(3, 0, {0, 0, 0}, {0, 0.0001f, 0},
                                                                  {kNaN, 0, 0}, 1.0f, 0);
    EXPECT_EQ(degenerate.color, (wp::Vec3{0, 1, 0}));
    // As with the position, one NaN component clears the whole velocity.
    EXPECT_EQ(degenerate.motion, (wp::Vec3{0, 0, 0}));
    EXPECT_EQ(degenerate.kind, 12u);
}

TEST(TransientEffects, LaunchAnchorsFollowTheirOwnerOnly) {
    TransientEffectTable table;
    // The quaternion stores half the angle: cos 45° in w and sin 45° in y, both the root of 0.5.
    const std::array<float, 4> quarter{std::sqrt(0.5f), 0.0f, std::sqrt(0.5f), 0.0f};  // 90° yaw
    const auto world = world_of({live_ship(2, {100, 0, 0}, quarter)});
    // The flash starts 1 m along x from the ship at (100, 0, 0). Since the ship is turned, that
    // offset has to be converted into the ship's own frame when it is anchored.
    table.admit_effect(launch(0, {101, 0, 0}, true, 2), nullptr, nullptr, &world);
    table.admit_effect(launch(1, {5, 6, 7}, true, 9), nullptr, nullptr, &world);   // owner absent
    table.admit_effect(launch(3, {8, 8, 8}, false, 2), nullptr, nullptr, &world);  // not attached
    ASSERT_EQ(table.effects().size(), 3u);
    EXPECT_EQ(table.effects()[0].anchor.kind, EffectAnchorKind::Ship);
    EXPECT_EQ(table.effects()[1].anchor.kind, EffectAnchorKind::World);
    EXPECT_EQ(table.effects()[2].anchor.kind, EffectAnchorKind::World);
    EXPECT_FLOAT_EQ(table.effects()[0].scale, 1.6f);  // plasma: strength scale of 500‰
    EXPECT_EQ(table.effects()[1].color, (wp::Vec3{1.0f, 0.24f, 0.025f}));
    EXPECT_EQ(table.effects()[2].color, (wp::Vec3{0.18f, 0.54f, 1.0f}));
    // The launch velocity (0, 0, 40) is kept as a direction only.
    EXPECT_EQ(table.effects()[0].motion, (wp::Vec3{0, 0, 1}));

    auto moved = world;
    // Only the position changes, not the rotation. The stored offset is turned back into world
    // space and must be (1, 0, 0) again, which gives (201, 10, 0). An offset kept in world axes
    // but rotated on refresh would end up along z instead.
    moved.records[0].position = {200, 10, 0};
    table.refresh_anchored(nullptr, &moved);
    const auto& anchored = table.effects()[0].position;
    // Turning the offset into the ship's frame and back rounds, so these checks allow a small
    // tolerance; the two flashes anchored to the world must stay exactly where they were.
    EXPECT_NEAR(anchored[0], 201.0f, 1e-4f);
    EXPECT_NEAR(anchored[1], 10.0f, 1e-4f);
    EXPECT_NEAR(anchored[2], 0.0f, 1e-4f);
    EXPECT_EQ(table.effects()[1].position, (wp::Vec3{5, 6, 7}));
    EXPECT_EQ(table.effects()[2].position, (wp::Vec3{8, 8, 8}));

    // A ship that is gone leaves its flash where it was.
    table.refresh_anchored(nullptr, nullptr);
    EXPECT_NEAR(table.effects()[0].position[0], 201.0f, 1e-4f);
}

TEST(TransientEffects, ExplosionHashMatchesPythonFnv1a) {
    // A fixed seed repeats the same draws on each run of a given build.
    std::mt19937 random(20261213);
    std::uniform_real_distribution<float> coordinate(-500.0f, 500.0f);
    // The range reaches past both scale limits, so some rows can show whether the hash takes the
    // limited scale or the raw one.
    std::uniform_real_distribution<float> scale(0.01f, 40.0f);
    std::ostringstream input;
    std::vector<std::uint32_t> got;
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds use each of the profiles 0 to 3 five times.
        const auto profile = static_cast<std::uint8_t>(i % 4);
        const auto salt = static_cast<std::uint32_t>(random());
        // C++ leaves the order in which function arguments are evaluated open, so compilers may
        // hand the draws out differently. The comparison does not depend on it, since the words
        // for Python are read back from the finished record.
        const auto e = wp::effect_builders::explosion_effect(
            profile, 0, {coordinate(random), coordinate(random), coordinate(random)},
            {coordinate(random), coordinate(random), coordinate(random)},
            {coordinate(random), coordinate(random), coordinate(random)}, scale(random), salt);
        // The hashed words, read back from the record: position, direction (colour), velocity
        // (motion), scale, then the salt.
        input << fmt::format("{:x}", profile);
        // Floats are passed as their bit patterns in hex, so no decimal rounding can change a
        // hashed word.
        for (const auto& v : {e.position, e.color, e.motion})
            for (const float f : v)
                input << fmt::format(" {:x}", drav_core::bit_cast<std::uint32_t>(f));
        input << fmt::format(" {:x} {:x}\n", drav_core::bit_cast<std::uint32_t>(e.scale), salt);
        // The hash is stored as two 16-bit halves, the low one first. A float holds whole numbers
        // exactly only up to 2^24, so each half survives the conversion where a full 32-bit value
        // could not.
        got.push_back(static_cast<std::uint32_t>(e.params[0]) |
                      (static_cast<std::uint32_t>(e.params[1]) << 16));
    }
    // All rows go to one Python process, which answers with one line per row in the same order.
    const auto result = drav_test::run_python("fnv1a_words.py", {}, input.str());
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    for (const std::uint32_t hash : got) {
        std::string line;
        // Too few output lines stop the test here instead of comparing against an empty string.
        ASSERT_TRUE(std::getline(lines, line));
        // The hash is padded to eight digits, so leading zeros have to match as well.
        EXPECT_EQ(fmt::format("{:08x}", hash), line);
    }
}

}  // namespace transient_effects_test
