// The gameplay collision identity and required shield radius against the Python oracle
// tools/oracles/ship_collision.py (hashlib, struct and exact fused multiply-adds).

#include <gtest/gtest.h>

#include <sstream>

#include "drav_json/json.h"
#include "drav_json/writer.h"
#include "drav_ship_data/gameplay_collision.h"
#include "drav_ship_data/model.h"
#include "drav_test/python.h"
#include "fixture.h"

namespace gameplay_collision_test {

namespace {

using namespace drav_ship_data;
using namespace ship_test;

// The model reads whole manifests, so the product is placed in a full fixture and taken out again
// in typed form. If the model rejects it, the failure is recorded and an empty product is
// returned, so the caller's loop goes on to the next one.
ShipGameplayCollisionProduct typed_product(const J& product) {
    J manifest = fixture_manifest();
    manifest["gameplayCollision"] = product;
    const std::string text = manifest.dump();
    auto doc = drav_json::parse(text, drav_json::ReadOptions(drav_json::DuplicateKeys::keep_all));
    EXPECT_TRUE(doc);
    auto m = model::read_manifest(doc->root());
    EXPECT_TRUE(m);
    return m ? m->gameplayCollision : ShipGameplayCollisionProduct{};
}

// Both values stay as text, so that the word "none" can take the place of a radius.
struct Oracle {
    std::string identity;
    std::string radius;
};

// Sends the products as a JSON array of strings, each holding the dumped text of one product. That
// way the script sees spellings such as -0 or 1e400 exactly as written. The answers come back in
// the same order as the products.
std::vector<Oracle> oracle(const std::vector<J>& products) {
    std::string input;
    drav_json::Writer w(input);
    w.begin_array();
    for (const J& p : products)
        w.string(p.dump());
    w.end_array();
    const auto result = drav_test::run_python("ship_collision.py", {}, input);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Oracle> out;
    std::istringstream in(result.out);
    // Reads two words per product and stops at the first incomplete pair. A short output therefore
    // gives fewer entries, which the callers catch by comparing sizes.
    for (Oracle o; in >> o.identity >> o.radius;)
        out.push_back(o);
    return out;
}

J fixture_product() {
    return fixture_manifest()["gameplayCollision"];
}

// Products that differ from the fixture's in one field each.
std::vector<J> variants() {
    std::vector<J> out;
    // The unchanged fixture has to stay first: the identity test takes products.front() as its
    // reference.
    out.push_back(fixture_product());
    // Starts from a new fixture product each time, so the changes do not add up. The listed radius
    // and identity are not recomputed, which leaves the edited field as the only difference.
    auto change = [&](auto f) {
        J p = fixture_product();
        f(p);
        out.push_back(p);
    };
    change([](J& p) { p["id"] = "x"; });
    change([](J& p) { p["method"] = "hull-station-and-cockpit-boxes-plus-shield-sphere-v4"; });
    change([](J& p) { p["equipmentPolicy"] = "fixed-pressure-shell-onlx"; });
    // The next double above 0.005, which shows that the identity uses the full precision and not a
    // rounded value. The raw form keeps the digits as typed.
    change([](J& p) { p["maximumOutwardErrorMetres"] = J::raw("0.005000000000000001"); });
    // Needs the raw form, since an integer 0 has no sign to carry.
    change([](J& p) { p["maximumOutwardErrorMetres"] = J::raw("-0"); });
    change([](J& p) { p["shieldSurface"]["id"] = "vu-r2-zozerarari-player-shield-sphere-v2"; });
    change([](J& p) { p["shieldSurface"]["kind"] = "spheres"; });
    change([](J& p) { p["shieldSurface"]["center"]["z"] = J::raw("-0"); });
    change([](J& p) { p["shieldSurface"]["radiusMillimeters"] = 1; });
    change([](J& p) { p["shieldSurface"]["hullMarginPermille"] = 1081; });
    change([](J& p) { p["shapes"].erase_at(8); });
    change([](J& p) { std::swap(p["shapes"].at(0), p["shapes"].at(1)); });
    change([](J& p) { p["shapes"].at(4)["id"] = "core-slab-4"; });
    change([](J& p) { p["shapes"].at(4)["kind"] = "boxes"; });
    change([](J& p) { p["shapes"].at(2)["center"]["x"] = J::raw("-0"); });
    change([](J& p) { p["shapes"].at(2)["center"]["y"] = 1e-300; });
    change([](J& p) { p["shapes"].at(7)["halfExtents"]["z"] = 1.2000000000000002; });
    change([](J& p) { p["productIdentity"] = "ffffffffffffffffffffffff"; });
    change([](J& p) { p["shapes"].at(0)["halfExtents"]["y"] = 0; });
    change([](J& p) { p["shapes"].at(5)["halfExtents"]["x"] = 123.456; });
    // Beyond the largest double, about 1.8e308, so this row covers a coordinate that overflows
    // when it is read.
    change([](J& p) { p["shapes"].at(3)["center"]["y"] = J::raw("1e400"); });
    return out;
}

TEST(GameplayCollisionIdentity, EqualsTheOracle) {
    const auto products = variants();
    const auto expected = oracle(products);
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(expected.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        const auto product = typed_product(products[i]);
        EXPECT_EQ(gameplay_collision::gameplay_collision_identity(product), expected[i].identity)
            << products[i].dump();
    }
}

TEST(GameplayCollisionIdentity, EveryFieldButTheDeclaredIdentityCounts) {
    const auto products = variants();
    std::set<std::string> identities;
    std::size_t same_as_fixture = 0;
    const std::string fixture =
        gameplay_collision::gameplay_collision_identity(typed_product(products.front()));
    for (const J& p : products) {
        const std::string id = gameplay_collision::gameplay_collision_identity(typed_product(p));
        EXPECT_EQ(id.size(), 24u);
        identities.insert(id);
        same_as_fixture += id == fixture ? 1 : 0;
    }
    // Only the variant that changes "productIdentity" keeps the fixture's identity, and -0
    // differs from 0 wherever a float is hashed.
    EXPECT_EQ(same_as_fixture, 2u);
    EXPECT_EQ(identities.size(), products.size() - 1);
}

TEST(RequiredShieldRadius, EqualsTheOracle) {
    const auto products = variants();
    const auto expected = oracle(products);
    ASSERT_EQ(expected.size(), products.size());
    for (std::size_t i = 0; i < products.size(); ++i) {
        const auto product = typed_product(products[i]);
        // The margin is 1080 for every row, even the one whose hullMarginPermille is 1081, so the
        // expected radii have to be worked with 1080 as well.
        const auto radius =
            gameplay_collision::required_shield_radius_millimeters(product.shapes, 1080);
        // An absent radius is turned into the same word the oracle prints, so rows without a
        // radius are compared too.
        EXPECT_EQ(radius ? std::to_string(*radius) : "none", expected[i].radius)
            << products[i].dump();
    }
}

TEST(RequiredShieldRadius, EdgeCases) {
    using gameplay_collision::required_shield_radius_millimeters;
    const ShipGameplayCollisionShape unit{"b", "box", {0, 0, 0}, {1, 0, 0}};
    // A box flat on y: no radius.
    EXPECT_EQ(required_shield_radius_millimeters(std::span(&unit, 1), 1080), std::nullopt);
    const ShipGameplayCollisionShape cube{"b", "box", {0, 0, 0}, {1, 1, 1}};
    // sqrt(3) x 1000 = 1732.05..., rounded up.
    EXPECT_EQ(required_shield_radius_millimeters(std::span(&cube, 1), 1000), 1733u);
    // A margin below 1000 permille would put the sphere inside the corners: 1.732 x 999 is about
    // 1730 millimetres, short of 1732.05.
    EXPECT_EQ(required_shield_radius_millimeters(std::span(&cube, 1), 999), std::nullopt);
    EXPECT_EQ(required_shield_radius_millimeters({}, 1080), std::nullopt);
    // The far face lies at 4,000,001 metres, and times 1080 that is 4,320,001,080 millimetres,
    // above the 32-bit unsigned limit of 4,294,967,295.
    const ShipGameplayCollisionShape far{"b", "box", {0, 0, 4e6}, {1, 1, 1}};
    EXPECT_EQ(required_shield_radius_millimeters(std::span(&far, 1), 1080), std::nullopt);
    // The half extent is added with its sign: on y, 2 + (-1) = 1, so the corner is (1, 1, 1) and
    // the radius equals the cube's. Taking its absolute value would give 3 on y and a radius of
    // 3317.
    const ShipGameplayCollisionShape negative{"b", "box", {0, 2, 0}, {1, -1, 1}};
    EXPECT_EQ(required_shield_radius_millimeters(std::span(&negative, 1), 1000), 1733u);
}

}  // namespace

}  // namespace gameplay_collision_test
