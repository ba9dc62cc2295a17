// The collision contract report and the game's export: the compiled ship passes every probe, a
// fixture hull that reaches too far or not far enough fails at its probe, and the export writes
// the whole 56-byte record only when the report passed.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "drav_entry_abi/collision_contract_v1.h"
#include "drav_game_product/collision_contract_export.h"
#include "drav_runtime/shipping_collision_contract.h"
#include "drav_ship_data/compiled_ship_manifest.h"
#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"

namespace collision_contract_export_test {

namespace {

namespace contract = drav_runtime::shipping_collision_contract;
using contract::CollisionContractFailure;
using ship_test::J;

// The ship test fixture with core-slab-04 (centred at z = -4.5, half depth 2) given another
// half width, resealed so that it stays admissible.
std::string fixture_with_aft_slab_half_width(std::optional<double> half_x) {
    // Without a value the fixture is only sealed, so the same helper gives the plain ship and the
    // altered one. The steps run in a fixed order: the half width is set, the radius step runs
    // over the changed shape, and the seal comes last over the final manifest.
    J manifest = ship_test::fixture_manifest();
    if (half_x) {
        J& slab = manifest["gameplayCollision"]["shapes"].at(4);
        // The shape is picked by its place in the list, so its id is checked as well. dump() gives
        // JSON text, which is why the expected string carries its own quotes.
        EXPECT_EQ(slab["id"].dump(), "\"core-slab-04\"");
        slab["halfExtents"]["x"] = *half_x;
        ship_test::reradius(manifest);
    }
    return ship_test::seal(manifest);
}

// Puts four bytes together with the lowest first, whatever the byte order of the machine: 38 00 00
// 00 gives 56. Each byte is widened before the shift because a plain int could not hold 0xAB
// shifted by 24. The offset may be at most 52.
std::uint32_t u32_at(const std::array<unsigned char, 56>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The slab is centred on x = 0, so its half width is also how far it reaches: 3.71 ends at x =
// -3.71. The rows lie on both sides of two limits. 3.6 falls short of the point that must be hit,
// and 4.1 enters the corner that must stay clear.
TEST(CollisionContract, FailsAtTheFirstProbeTheHullBreaks) {
    struct Row {
        const char* name;
        std::optional<double> half_x;
        // Empty when the report must pass, otherwise the exact failure expected.
        std::optional<CollisionContractFailure> failure;
    };
    const Row rows[] = {
        {"the fixture hull reaches x = -3.85", std::nullopt, std::nullopt},
        {"reaching x = -3.71 is still a hit", 3.71, std::nullopt},
        {"reaching x = -3.99 is still clear", 3.99, std::nullopt},
        {"reaching x = -4.1 into the old corner", 4.1, CollisionContractFailure::OldAabbCorner},
        {"never reaching x = -3.7", 3.6, CollisionContractFailure::AdmittedHull},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = fixture_with_aft_slab_half_width(row.half_x);
        const auto admitted = drav_ship_data::prepare(bytes);
        // Admission is settled before the report is read, so a failure in the rows below comes
        // from a probe and not from a manifest that was refused earlier.
        ASSERT_TRUE(admitted.has_value()) << "the fixture stays admissible";
        const auto report = contract::shipping_collision_contract_report(bytes);
        if (row.failure) {
            ASSERT_FALSE(report.has_value());
            EXPECT_EQ(report.error(), *row.failure) << contract::describe(report.error());
            continue;
        }
        ASSERT_TRUE(report.has_value()) << contract::describe(report.error());
        const auto& collision = admitted->manifest().gameplayCollision;
        // The length is given explicitly, so the comparison covers 24 characters and needs no
        // terminating zero.
        EXPECT_EQ(std::string(report->product_identity.data(), 24), collision.productIdentity);
        EXPECT_EQ(report->shape_count, 9u);
        EXPECT_EQ(report->shield_radius_millimeters, collision.shieldSurface.radiusMillimeters);
    }
}

TEST(CollisionContract, RefusesWhatIsNotAnAdmissibleShip) {
    // Three ways to be no ship: no text, an object with no members, and a sealed fixture that has
    // lost its first byte. Each must end as Admission, before a probe can give its own failure.
    for (const std::string& bytes : {std::string(), std::string("{}"),
                                     fixture_with_aft_slab_half_width(std::nullopt).substr(1)}) {
        const auto report = contract::shipping_collision_contract_report(bytes);
        ASSERT_FALSE(report.has_value());
        EXPECT_EQ(report.error(), CollisionContractFailure::Admission);
    }
}

TEST(CollisionContract, TheCompiledShipPassesWithItsNineBoxes) {
    const auto report = contract::shipping_collision_contract_report();
    ASSERT_TRUE(report.has_value()) << contract::describe(report.error());
    EXPECT_EQ(report->shape_count, 9u);
    // The expected identity and radius come from preparing the same compiled manifest separately,
    // so a change of ship data needs no new constants here.
    const auto ship = drav_ship_data::prepare(drav_ship_data::compiled_ship_manifest());
    ASSERT_TRUE(ship.has_value());
    const auto& collision = ship->manifest().gameplayCollision;
    EXPECT_EQ(std::string(report->product_identity.data(), 24), collision.productIdentity);
    EXPECT_EQ(report->shield_radius_millimeters, collision.shieldSurface.radiusMillimeters);
}

TEST(CollisionContractExport, WritesTheWholeRecordOnlyForAPassingReport) {
    EXPECT_EQ(dravCollisionContractReportV1(nullptr), 1);
    // The manifest "{}" is refused as well, so the answer 1 shows that a null destination decides
    // the result even when the ship is unusable.
    EXPECT_EQ(drav_game_product::collision_contract_report_into(nullptr, "{}"), 1);

    const std::string fixture = fixture_with_aft_slab_half_width(std::nullopt);
    std::array<unsigned char, 56> bytes;
    // A fill that matches none of the expected numbers: a field left unwritten would read as
    // 0xABABABAB and fail its check.
    bytes.fill(0xAB);
    ASSERT_EQ(drav_game_product::collision_contract_report_into(bytes.data(), fixture), 0);
    const auto admitted = drav_ship_data::prepare(fixture);
    ASSERT_TRUE(admitted.has_value());
    const auto& collision = admitted->manifest().gameplayCollision;
    // The record is read by offset, which pins its layout: version at 0, size at 4, identity from
    // 8 to 31, shape count at 32, shield radius at 36, then four probe words from 40. The last
    // word ends at 52 + 4 = 56.
    EXPECT_EQ(u32_at(bytes, 0), 1u);
    EXPECT_EQ(u32_at(bytes, 4), 56u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 24),
              collision.productIdentity);
    EXPECT_EQ(u32_at(bytes, 32), 9u);
    EXPECT_EQ(u32_at(bytes, 36), collision.shieldSurface.radiusMillimeters);
    for (const std::size_t probe : {40u, 44u, 48u, 52u})
        EXPECT_EQ(u32_at(bytes, probe), 1u) << probe;

    // One half width for each probe failure of the first test. Both give the code 4, and neither
    // may leave part of a record behind.
    for (const double half_x : {4.1, 3.6}) {
        std::array<unsigned char, 56> untouched;
        untouched.fill(0xAB);
        EXPECT_EQ(drav_game_product::collision_contract_report_into(
                      untouched.data(), fixture_with_aft_slab_half_width(half_x)),
                  4)
            << half_x;
        for (const unsigned char b : untouched)
            ASSERT_EQ(b, 0xAB) << half_x;
    }

    // The export itself, over the compiled ship.
    drav_entry_abi::CollisionContractRecordV1 record;
    // Cleared first so that the values checked below can only come from the call.
    std::memset(&record, 0, sizeof record);
    ASSERT_EQ(dravCollisionContractReportV1(&record), 0);
    EXPECT_EQ(record.version, 1u);
    EXPECT_EQ(record.size, 56u);
    EXPECT_EQ(record.shape_count, 9u);
    EXPECT_NE(record.shield_radius_millimeters, 0u);
}

}  // namespace

}  // namespace collision_contract_export_test
