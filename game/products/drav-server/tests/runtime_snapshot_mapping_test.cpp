// The runtime's capture turned into a world frame and projectile frames: each conversion, the
// packed mechanical and ordnance words, the refusals by field name, the projectile chunks and the
// owner's personal copy.

#include "drav_server/runtime_snapshot_mapping.h"

#include "drav_core/bits.h"
#include "drav_runtime/replication_snapshot.h"
#include "drav_server/replication_publication_failures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace runtime_snapshot_mapping_test {

namespace {

using namespace drav_server;
using drav_protocol::ReplicatedShip;
using drav_protocol::SnapshotValueError;
using drav_runtime::RuntimeProjectileReplicationRecord;
using drav_runtime::RuntimeReplicationSnapshot;
using drav_runtime::RuntimeShipReplicationRecord;
using Error = RuntimeSnapshotMappingError;
namespace field = runtime_snapshot_mapping::field;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Physics values refuse what the mapping must still check: these are built from raw floats.
drav_host_api::PhysicsVector3 vec(float x, float y, float z) {
    // Copying the bits skips the type's own checks, so a NaN or an infinity can get as far as the
    // mapping.
    return drav_core::bit_cast<drav_host_api::PhysicsVector3>(std::array<float, 3>{x, y, z});
}
// The scalar part comes first, the same order the packed rotation is compared in.
drav_host_api::PhysicsOrientation quat(float w, float x, float y, float z) {
    return drav_core::bit_cast<drav_host_api::PhysicsOrientation>(std::array<float, 4>{w, x, y, z});
}

// The baseline is a valid idle ship with everything full, so a test changes just the field it is
// about. Energy and stocks equal their capacities and therefore read 1000 permille.
RuntimeShipReplicationRecord ship_record(std::uint8_t player) {
    RuntimeShipReplicationRecord r;
    r.player_index = player;
    r.active = true;
    r.transform = {vec(10.0f, 2.0f, -3.0f), quat(1.0f, 0.0f, 0.0f, 0.0f), vec(1.0f, 0.0f, 0.0f)};
    r.shield = 100.0f;
    r.armor = 100.0f;
    r.energy = 100000;
    r.energy_capacity = 100000;
    r.ordnance_stocks = {20000, 20000, 20000};
    r.ordnance_capacity = 20000;
    return r;
}

// Player indices follow the array position, so the records are strictly ordered, as the mapping
// demands.
RuntimeReplicationSnapshot capture(std::uint64_t tick, std::size_t ships) {
    RuntimeReplicationSnapshot s;
    s.server_tick = tick;
    s.roster_size = static_cast<std::uint8_t>(ships);
    for (std::size_t i = 0; i < ships; ++i)
        s.ship_records[i] = ship_record(static_cast<std::uint8_t>(i));
    return s;
}

// The mapped fields of a one-ship capture whose record `edit` changed.
template <class Edit>
ReplicatedShip::Fields mapped_ship(Edit edit) {
    // The tick of 900 also lies above the acknowledged input of 895 that the owner samples use.
    auto s = capture(900, 1);
    edit(s.ship_records[0]);
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(s);
    EXPECT_TRUE(mapped) << debug_string(mapped.error());
    // The failure is already recorded, so empty fields are returned instead of reading a result
    // that holds an error.
    if (!mapped) return {};
    return mapped->world().ships()[0].fields();
}

template <class Edit>
Error refusal(Edit edit) {
    // Two ships are needed so that an edit can break the order between them, or spoil the second
    // while the first stays valid.
    auto s = capture(900, 2);
    edit(s);
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(s);
    EXPECT_FALSE(mapped);
    // No caller expects this value from a refused capture, so a capture accepted by mistake also
    // fails the caller's comparison.
    if (mapped) return Error::missing_owner();
    return mapped.error();
}

TEST(RuntimeSnapshotMapping, PositionsRoundHalfUpAndClamp) {
    // Positions are sent in hundredths: 1.234 gives 123.4 and so 123, while -0.125 gives -12.5,
    // which rounds up to -12. At 3.0e7 the product no longer fits 32 bits and is held at the
    // largest value.
    const std::pair<float, std::int32_t> rows[] = {
        {1.234f, 123}, {0.125f, 13}, {-0.125f, -12}, {-0.0078125f, -1}, {3.0e7f, 2147483647}};
    for (const auto& [x, expected] : rows) {
        // The same number goes into a position and a velocity on different axes, so a mix-up of
        // axes or fields shows as well.
        const auto f = mapped_ship([&](auto& r) {
            r.transform.position = vec(x, 0.0f, 0.0f);
            r.transform.linear_velocity = vec(0.0f, x, 0.0f);
        });
        EXPECT_EQ(f.position[0], expected) << x;
        EXPECT_EQ(f.velocity[1], expected) << x;
    }
}

TEST(RuntimeSnapshotMapping, RotationComponentsClampAndRoundIndependently) {
    // The components are clamped to the range -1 to 1 one by one and the quaternion is not scaled
    // back to unit length. The lower end is -32767, not -32768, and 0.5 gives 16383.5, rounded to
    // 16384.
    const auto f =
        mapped_ship([](auto& r) { r.transform.orientation = quat(1.5f, -2.0f, 0.5f, 0.0f); });
    EXPECT_EQ(f.rotation, (drav_protocol::QuantizedRotation{32767, -32767, 16384, 0}));
    EXPECT_EQ(quantize_rotation({0.0f, kNaN, 0.0f, 0.0f}).error(),
              Error::non_finite(field::kShipRotation));
    EXPECT_EQ(quantize_rotation({0.0f, 0.0f, 0.0f, -kInf}).error(),
              Error::non_finite(field::kShipRotation));
}

TEST(RuntimeSnapshotMapping, ShieldArmorAndEnergyArePermille) {
    struct Row {
        float shield;
        std::uint32_t energy, capacity;
        std::uint16_t shield_permille, energy_permille;
    };
    // Shield and armor are out of 100, so 42.46 is 424.6 permille and becomes 425. Energy is a
    // share of its capacity, capped at 1000, and an empty capacity reads 0 instead of dividing by
    // zero.
    const Row rows[] = {
        {150.0f, 1, 3, 1000, 333},
        {-5.0f, 5000, 3000, 0, 1000},
        {42.46f, 7, 0, 425, 0},
        {100.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 1000, 1000},  // needs the 64-bit product
    };
    for (const Row& row : rows) {
        const auto f = mapped_ship([&](auto& r) {
            r.shield = row.shield;
            r.armor = row.shield;
            r.energy = row.energy;
            r.energy_capacity = row.capacity;
        });
        EXPECT_EQ(f.shield, row.shield_permille) << row.shield;
        EXPECT_EQ(f.armor, row.shield_permille) << row.shield;
        EXPECT_EQ(f.energy, row.energy_permille) << row.energy << "/" << row.capacity;
    }
}

// The word starts with three cells of ten bits in permille. Full cells are 1000 at bits 0, 10 and
// 20, which together give the default 0x3E8FA3E8.
TEST(RuntimeSnapshotMapping, OrdnanceWordPacksCellsReserveLaunchCadenceAndStatus) {
    // Three full cells and nothing else: the default word, which the encoder leaves off.
    EXPECT_EQ(mapped_ship([](auto&) {}).ordnance_state, 0x3E8FA3E8u);
    // Cells of an empty capacity read 0.
    EXPECT_EQ(mapped_ship([](auto& r) { r.ordnance_capacity = 0; }).ordnance_state, 0u);
    // The stocks and the capacity use the full 32-bit range, where 1000 times the stock would
    // overflow a 32-bit product.
    const auto f = mapped_ship([](auto& r) {
        r.ordnance_stocks = {0xFFFFFFFFu, 0x80000000u, 0};
        r.ordnance_capacity = 0xFFFFFFFFu;
        r.reserved_energy = 25000;
        r.fleet_selection = 2;
        r.respawn_countdown = 90;
        r.fleet_state = 3;
    });
    // Half the capacity gives 500, and the reserve of 25000 out of 100000 gives 250. The selection
    // 2 is stored as 3, and the countdown of 90 is held at 63, the largest value of its six bits.
    const std::uint64_t expected = 1000u | (500u << 10) | (std::uint64_t{250} << 30) |
                                   (std::uint64_t{3} << 40) | (std::uint64_t{63} << 42) |
                                   (std::uint64_t{3} << 48);
    EXPECT_EQ(f.ordnance_state, expected);
    // Selections are stored one higher so that 0 can mean no selection. A value of 3 is outside
    // the three choices and packs like none, while 0 packs as 1.
    EXPECT_EQ(mapped_ship([](auto& r) { r.fleet_selection = 3; }).ordnance_state, 0x3E8FA3E8u);
    EXPECT_EQ(mapped_ship([](auto& r) { r.fleet_selection = 0; }).ordnance_state,
              0x3E8FA3E8u | (std::uint64_t{1} << 40));
}

TEST(RuntimeSnapshotMapping, MechanicalWordPacksPitchFlightBeamAndFlags) {
    struct Row {
        // The pitch is the low signed byte, in steps of two milliradians. For -1.0 the value is
        // -500, held at -128, which is 0x80. Rounding -3 / 2 down instead of toward zero would
        // give 0xFE, not 0xFF.
        float pitch;
        std::uint8_t low_byte;
    };
    // 0.3 rad: 300 halved to 150, clamped to 127. -0.0029296875: -3 halved toward zero.
    for (const Row row : {Row{0.3f, 127}, Row{-0.0029296875f, 0xFF}, Row{-1.0f, 0x80},
                          Row{0.004f, 2}, Row{0.0f, 0}}) {
        // The mask leaves out the flight value, which sets bit 8 even on an idle ship.
        const auto f = mapped_ship([&](auto& r) { r.cannon_pitch = row.pitch; });
        EXPECT_EQ(f.mechanical_state & 0xFFu, row.low_byte) << row.pitch;
    }
    // Flight value 1000 is 301: 45 in bits 8-15 and bit 25 set; nothing else.
    const auto flight = mapped_ship([](auto& r) { r.materialization_ticks = 1000; });
    // The ninth bit of the flight value sits apart from the other eight: 301 is 256 + 45, so 45
    // stays in the low part and the 256 goes to bit 25.
    EXPECT_EQ(flight.mechanical_state, (45u << 8) | (1u << 25));
    // With no ticks the flight value is stored as 1, so an idle word is not zero.
    EXPECT_EQ(mapped_ship([](auto&) {}).mechanical_state, 1u << 8);
    const auto busy = mapped_ship([](auto& r) {
        r.boost_active = true;
        r.primary_weapon_mode = true;
        r.beam_active = true;
        r.beam_starved = true;
        r.beam_count = 7;
        r.materialization_queued = true;
    });
    // Weapon and boost flags fill bits 16 to 19 and the beam count follows in bits 20 to 24, where
    // 7 is stored as 8.
    EXPECT_EQ(busy.mechanical_state, (1u << 8) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 19) |
                                         (8u << 20) | (1u << 26));
    // The beam count is held at 31, the most five bits can carry. A larger one would spill into
    // bit 25, which belongs to the flight value.
    EXPECT_EQ(mapped_ship([](auto& r) { r.beam_count = 200; }).mechanical_state,
              (1u << 8) | (31u << 20));
}

TEST(RuntimeSnapshotMapping, ChargeBeamCountersAndPresence) {
    // A charge without its flag is not sent, although the record holds 400.
    const auto idle = mapped_ship([](auto& r) { r.plasma_charge_permille = 400; });
    EXPECT_FALSE(idle.primary_charge);
    EXPECT_FALSE(idle.primary_charge_flag);
    const auto f = mapped_ship([](auto& r) {
        r.plasma_charge_permille = 400;
        r.plasma_charge_flag = true;
        r.beam_permille = 730;
        r.beam_presentation_length = 350.0f;
        // The five counters get different values, so a swap of two of them would show.
        r.combat = {.eliminations = 4,
                    .deaths = 5,
                    .team_eliminations = 6,
                    .self_eliminations = 7,
                    .penalty_points = 8};
        // An inactive ship is still mapped with its other fields and is merely marked as not
        // present.
        r.active = false;
    });
    EXPECT_EQ(f.primary_charge, 400);
    EXPECT_TRUE(f.primary_charge_flag);
    EXPECT_EQ(f.beam_load, 730);
    // In hundredths, 350 would be 35000. The length is capped at 30000, and below zero it reads 0.
    EXPECT_EQ(f.beam_presentation_length, 30000);
    EXPECT_EQ(f.counter_k, 4u);
    EXPECT_EQ(f.counter_d, 5u);
    EXPECT_EQ(f.counter_f, 6u);
    EXPECT_EQ(f.counter_p, 8u);
    EXPECT_FALSE(f.present);
    EXPECT_EQ(
        mapped_ship([](auto& r) { r.beam_presentation_length = -1.0f; }).beam_presentation_length,
        0);
    EXPECT_EQ(
        mapped_ship([](auto& r) { r.beam_presentation_length = 1.234f; }).beam_presentation_length,
        123);
}

TEST(RuntimeSnapshotMapping, CollisionImpactIsDecimetresWithinItsWireRange) {
    const auto f = mapped_ship([](auto& r) {
        // The wire keeps x and z in tenths and drops y: -12.34 becomes -123 and 3276 becomes
        // 32760, close to the limit of a signed 16-bit number.
        r.collision_impact = drav_runtime::ReplicatedCollisionImpact{9, {-12.34f, 5.0f, 3276.0f}};
    });
    ASSERT_TRUE(f.collision_impact);
    EXPECT_EQ(*f.collision_impact, (drav_protocol::CollisionImpact{9, -123, 32760}));
    // Without an impact, whatever the floats hold, there is none.
    EXPECT_FALSE(mapped_ship([](auto&) {}).collision_impact);

    const auto impact = [](std::uint32_t sequence, float x) {
        return [=](RuntimeReplicationSnapshot& s) {
            s.ship_records[1].collision_impact =
                drav_runtime::ReplicatedCollisionImpact{sequence, {x, 0.0f, 0.0f}};
        };
    };
    // At 3300 the value would be 33000, beyond 16 bits. It is refused rather than clamped as
    // positions are.
    EXPECT_EQ(refusal(impact(1, 3300.0f)), Error::protocol(SnapshotValueError::CollisionImpact));
    EXPECT_EQ(refusal(impact(1, -3300.0f)), Error::protocol(SnapshotValueError::CollisionImpact));
    // A sequence of 0 is refused, and so is one with the top bit set.
    EXPECT_EQ(refusal(impact(0, 1.0f)), Error::protocol(SnapshotValueError::CollisionImpact));
    EXPECT_EQ(refusal(impact(0x80000000u, 1.0f)),
              Error::protocol(SnapshotValueError::CollisionImpact));
}

TEST(RuntimeSnapshotMapping, NonFiniteFloatsAreRefusedByName) {
    using S = RuntimeReplicationSnapshot;
    struct Row {
        void (*edit)(S&);
        std::string_view field;
    };
    // Each row spoils one float and expects the name of that field. The projectile rows also raise
    // the count, since a record beyond the count is not part of the capture.
    const Row rows[] = {
        {[](S& s) { s.ship_records[1].transform.position = vec(0, kNaN, 0); },
         field::kShipPosition},
        {[](S& s) { s.ship_records[1].transform.orientation = quat(kInf, 0, 0, 0); },
         field::kShipRotation},
        {[](S& s) { s.ship_records[1].transform.linear_velocity = vec(0, 0, -kInf); },
         field::kShipVelocity},
        {[](S& s) { s.ship_records[1].shield = kNaN; }, field::kShipShield},
        {[](S& s) { s.ship_records[1].armor = kInf; }, field::kShipArmor},
        {[](S& s) {
             s.ship_records[1].collision_impact =
                 drav_runtime::ReplicatedCollisionImpact{1, {0, kNaN, 0}};
         },
         field::kCollisionImpulseVelocity},
        {[](S& s) { s.ship_records[1].cannon_pitch = kNaN; }, field::kCannonPitch},
        {[](S& s) { s.ship_records[1].beam_presentation_length = kInf; },
         field::kBeamPresentationLength},
        {[](S& s) {
             s.projectile_count = 1;
             s.projectile_records[0].position = {0, 0, kNaN};
         },
         field::kProjectilePosition},
        {[](S& s) {
             s.projectile_count = 1;
             s.projectile_records[0].velocity = {kInf, 0, 0};
         },
         field::kProjectileVelocity},
        // A ship's check comes before a later ship's, and position before shield.
        {[](S& s) {
             // The shield is spoiled first, yet the position is reported: the order of the checks
             // decides, not that of the edits.
             s.ship_records[1].shield = kNaN;
             s.ship_records[1].transform.position = vec(kNaN, 0, 0);
         },
         field::kShipPosition},
    };
    for (const Row& row : rows) {
        const Error error = refusal(row.edit);
        EXPECT_EQ(error, Error::non_finite(row.field)) << debug_string(error);
    }
}

TEST(RuntimeSnapshotMapping, ABadFloatRefusesTheWholeTickAndIsCounted) {
    ReplicationPublicationFailures failures;
    auto s = capture(900, 3);
    // The first two ships are valid and the third is not. The result is an error for the whole
    // capture, not a frame with two ships.
    s.ship_records[2].shield = kNaN;
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(s);
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error(), Error::non_finite(field::kShipShield));
    EXPECT_EQ(mapped.error().message(), "runtime snapshot ship shield is not finite");
    // The caller does the counting. The mapping is a plain conversion and does not touch the
    // failure counter itself.
    failures.record_runtime_mapping();
    EXPECT_EQ(failures.runtime_mapping(), 1u);
}

TEST(RuntimeSnapshotMapping, FrameRefusals) {
    // Equal indices break the order just as falling ones do, so a player cannot appear twice.
    EXPECT_EQ(refusal([](auto& s) { s.ship_records[1].player_index = 0; }),
              Error::protocol(SnapshotValueError::Ordering));
    EXPECT_EQ(refusal([](auto& s) {
                  s.ship_records[0].player_index = 5;
                  s.ship_records[1].player_index = 2;
              }),
              Error::protocol(SnapshotValueError::Ordering));
    EXPECT_EQ(refusal([](auto& s) { s.server_tick = std::numeric_limits<std::uint64_t>::max(); }),
              Error::protocol(SnapshotValueError::Timeline));
    EXPECT_EQ(refusal([](auto& s) { s.ship_records[0].beam_permille = 1001; }),
              Error::protocol(SnapshotValueError::Permille));
    EXPECT_EQ(refusal([](auto& s) {
                  // The flag is off, so this charge would not be sent, and 1001 is refused all the
                  // same: the range is checked before the value is dropped.
                  s.ship_records[0].plasma_charge_flag = false;
                  s.ship_records[0].plasma_charge_permille = 1001;
              }),
              Error::protocol(SnapshotValueError::Permille));
    EXPECT_EQ(refusal([](auto& s) { s.ship_records[1].combat.penalty_points = 0x80000000u; }),
              Error::protocol(SnapshotValueError::Counter));
}

// The coordinates are chosen so that their products fall on or near halves, for the rounding
// checks in ProjectileFields.
RuntimeProjectileReplicationRecord projectile(std::uint8_t kind, std::uint8_t slot) {
    RuntimeProjectileReplicationRecord r;
    r.kind = kind;
    r.pool_slot = slot;
    r.position = {1.005f, -2.0f, 0.125f};
    r.velocity = {-0.125f, 0.0f, 300.0f};
    return r;
}

TEST(RuntimeSnapshotMapping, ProjectilesGoInChunksOfEighteen) {
    // An empty capture still gives one chunk, so a receiver learns that there are no projectiles.
    // For 196 the division by 18 gives 10.9 and so 11 chunks.
    for (const auto& [n, chunks] : {std::pair{0, 1}, {18, 1}, {19, 2}, {196, 11}}) {
        auto s = capture(42, 2);
        s.projectile_count = static_cast<std::uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            // The records fill the pools in order of identity: 100 of kind 0, then 72 that
            // alternate between kinds 1 and 2 in one shared pool, then 24 of kind 3. That makes
            // 196.
            const std::uint8_t kind = i < 100 ? 0 : i < 172 ? 1 + i % 2 : 3;
            // Slots start again at 0 in each pool. Kinds 1 and 2 do not, because they share their
            // slots.
            const int slot = i < 100 ? i : i < 172 ? i - 100 : i - 172;
            s.projectile_records[i] = projectile(kind, static_cast<std::uint8_t>(slot));
        }
        const auto mapped = MappedRuntimeSnapshot::try_from_runtime(s);
        ASSERT_TRUE(mapped) << n;
        const auto frames = mapped->projectile_chunks();
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(chunks)) << n;
        std::size_t total = 0;
        for (std::size_t c = 0; c < frames.size(); ++c) {
            EXPECT_EQ(frames[c].chunk_index(), c);
            EXPECT_EQ(frames[c].chunk_count(), chunks);
            EXPECT_EQ(frames[c].server_tick(), 42u);
            total += frames[c].projectiles().size();
        }
        EXPECT_EQ(total, static_cast<std::size_t>(n));
        if (n == 19) {
            EXPECT_EQ(frames[1].projectiles().size(), 1u);
        }
        if (n == 196) {
            // The last record is slot 195 - 172 = 23 of kind 3, whose identities start at 2000.
            EXPECT_EQ(frames[10].projectiles().back().identity(), 2023);
        }
    }
}

TEST(RuntimeSnapshotMapping, ProjectileFields) {
    auto s = capture(42, 2);
    s.projectile_count = 3;
    s.projectile_records[0] = projectile(0, 7);
    s.projectile_records[0].charge_permille = 650;
    s.projectile_records[0].owner_known = true;
    s.projectile_records[0].owner_player = 1;
    s.projectile_records[1] = projectile(2, 71);
    s.projectile_records[1].team = 1;
    s.projectile_records[2] = projectile(3, 0);
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(s);
    ASSERT_TRUE(mapped);
    const auto p = mapped->projectile_chunks()[0].projectiles();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].fields().identity, 7);
    // As a float 1.005 lies slightly below its decimal value, but its product with 100 rounds to
    // exactly 100.5 in binary32 and so becomes 101. In higher precision the result would be 100.
    EXPECT_EQ(p[0].fields().position, (drav_protocol::Vector3i{101, -200, 13}));
    EXPECT_EQ(p[0].fields().velocity, (drav_protocol::Vector3i{-12, 0, 30000}));
    EXPECT_EQ(p[0].fields().charge, 650);
    // The record keeps its default team, which maps to A; the second one sets 1 and maps to B.
    EXPECT_EQ(p[0].fields().team, drav_protocol::ReplicatedTeam::A);
    EXPECT_EQ(p[0].fields().owner, drav_gameplay::PlayerId{1});
    // Kinds 1 and 2 count from 1000, so slot 71 is identity 1071.
    EXPECT_EQ(p[1].fields().identity, 1071);
    EXPECT_EQ(p[1].fields().kind, drav_protocol::ReplicatedProjectileKind::EmpRocket);
    EXPECT_EQ(p[1].fields().team, drav_protocol::ReplicatedTeam::B);
    // No owner is sent unless the record says that it is known.
    EXPECT_FALSE(p[1].fields().owner);
    EXPECT_EQ(p[2].fields().identity, 2000);
}

TEST(RuntimeSnapshotMapping, ProjectileRefusals) {
    const auto with = [](RuntimeProjectileReplicationRecord a,
                         std::optional<RuntimeProjectileReplicationRecord> b = {}) {
        // The records are captured by copy, because the returned edit runs after the parameters of
        // the helper are gone.
        return [=](RuntimeReplicationSnapshot& s) {
            s.projectile_count = b ? 2 : 1;
            s.projectile_records[0] = a;
            if (b) s.projectile_records[1] = *b;
        };
    };
    auto charged = projectile(0, 1);
    charged.charge_permille = 1001;
    // Slots 24, 72 and 100 are each one past the end of their pool, and kind 4 does not exist.
    EXPECT_EQ(refusal(with(projectile(3, 24))),
              Error::protocol(SnapshotValueError::ProjectileIdentity));
    EXPECT_EQ(refusal(with(projectile(1, 72))),
              Error::protocol(SnapshotValueError::ProjectileIdentity));
    EXPECT_EQ(refusal(with(projectile(0, 100))),
              Error::protocol(SnapshotValueError::ProjectileIdentity));
    EXPECT_EQ(refusal(with(projectile(4, 0))),
              Error::protocol(SnapshotValueError::ProjectileIdentity));
    EXPECT_EQ(refusal(with(charged)), Error::protocol(SnapshotValueError::Permille));
    EXPECT_EQ(refusal(with(projectile(0, 5), projectile(0, 5))),
              Error::protocol(SnapshotValueError::Ordering));
}

// The presence flag describes the ship at the time of the sample and may differ from the frame's.
OwnerMotionSample sample(std::uint8_t owner, bool present) {
    OwnerMotionSample s;
    s.rotation = {0.5f, 0.5f, -0.5f, 0.5f};
    s.position = {1.234f, 0.125f, -0.125f};
    s.velocity = {2.0f, 0.0f, -1.0f};
    s.acknowledged_input = 895;
    s.owner = drav_gameplay::PlayerId{owner};
    s.present = present;
    return s;
}

TEST(OwnerMotion, OnlyTheOwnersShipGainsTheCheckpoint) {
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(capture(900, 4));
    ASSERT_TRUE(mapped);
    const auto& frame = mapped->world();
    const auto personal = MappedRuntimeSnapshot::personalize_owner_motion(frame, sample(2, true));
    // The result has two layers: the outer one is a failure, the inner one is empty when there is
    // nothing to personalize. Both must hold before the frame is read.
    ASSERT_TRUE(personal && *personal);
    const auto& out = **personal;
    ASSERT_EQ(out.ships().size(), 4u);
    EXPECT_EQ(out.server_tick(), frame.server_tick());
    for (std::size_t i = 0; i < 4; ++i) {
        if (i == 2) continue;
        EXPECT_EQ(out.ships()[i], frame.ships()[i]) << i;
    }
    // The expectation starts from the shared frame's own fields, so the comparison also proves
    // that nothing but the acknowledgement and the checkpoint changed.
    auto expected = frame.ships()[2].fields();
    expected.owner_acknowledgement = 895;
    // The -0.5 of the rotation gives -16383.5, which rounds up to -16383, whereas 0.5 gives 16384.
    expected.owner_motion_checkpoint = *drav_protocol::ReplicatedOwnerMotionCheckpoint::try_new(
        {123, 13, -12}, {16384, 16384, -16383, 16384}, {200, 0, -100});
    EXPECT_EQ(out.ships()[2].fields(), expected);
}

TEST(OwnerMotion, AbsentOwnerOtherLifeAndBadSamples) {
    const auto mapped = MappedRuntimeSnapshot::try_from_runtime(capture(900, 4));
    ASSERT_TRUE(mapped);
    const auto& frame = mapped->world();
    const auto personalize = [&](const OwnerMotionSample& s) {
        return MappedRuntimeSnapshot::personalize_owner_motion(frame, s);
    };
    // The frame holds players 0 to 3, so there is no ship that could take the checkpoint of player
    // 9.
    EXPECT_EQ(personalize(sample(9, true)).error(), Error::missing_owner());
    EXPECT_EQ(personalize(sample(9, true)).error().message(),
              "runtime snapshot owner ship is missing");
    // The ship is present, the sample is of a life in which it was not.
    const auto other_life = personalize(sample(1, false));
    ASSERT_TRUE(other_life);
    // A sample from another life is no error. The call succeeds without a personal frame.
    EXPECT_FALSE(*other_life);

    auto bad = sample(1, true);
    // Position and velocity are both spoiled, and position is reported. Mending it brings up the
    // velocity, and spoiling the rotation then hides the velocity again, so the order is rotation,
    // position, velocity.
    bad.position[1] = kNaN;
    bad.velocity[0] = kNaN;
    EXPECT_EQ(personalize(bad).error(), Error::non_finite(field::kOwnerCheckpointPosition));
    bad.position[1] = 0.0f;
    EXPECT_EQ(personalize(bad).error(), Error::non_finite(field::kOwnerCheckpointVelocity));
    bad.rotation[3] = kInf;
    EXPECT_EQ(personalize(bad).error(), Error::non_finite(field::kShipRotation));
    auto late = sample(1, true);
    // An acknowledgement with the top bit set is outside the accepted timeline, like the largest
    // tick in FrameRefusals.
    late.acknowledged_input = std::uint64_t{1} << 63;
    EXPECT_EQ(personalize(late).error(), Error::protocol(SnapshotValueError::Timeline));
}

TEST(RuntimeSnapshotMappingError, TextsAndDebugForms) {
    EXPECT_EQ(Error::non_finite(field::kBeamPresentationLength).message(),
              "runtime snapshot Beam presentation length is not finite");
    EXPECT_EQ(Error::protocol(SnapshotValueError::Ordering).message(),
              "snapshot identities are not strictly ordered");
    // The message is a sentence for a log, while the debug form names the error case and its
    // argument.
    EXPECT_EQ(debug_string(Error::non_finite(field::kShipArmor)), "NonFinite(\"ship armor\")");
    EXPECT_EQ(debug_string(Error::missing_owner()), "MissingOwner");
    EXPECT_EQ(debug_string(Error::protocol(SnapshotValueError::Permille)), "Protocol(Permille)");
}

}  // namespace

}  // namespace runtime_snapshot_mapping_test
