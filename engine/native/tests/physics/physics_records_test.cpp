// The physics records, byte for byte against the Python struct oracle
// (tools/oracles/physics_records.py): the product's records and the library's.

#include "drav_entry_abi/physics_records_v1.h"
#include "drav_physics_layer/physics_layer.h"
#include "host_physics_harness.h"

#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace physics_records_test {

namespace {

using namespace host_physics_test;

// Runs the oracle script with one command and splits its output into key and value pairs. A failed
// run is reported with its error text but does not stop the caller, which then finds its keys
// missing.
std::map<std::string, std::string> oracle(const char* command) {
    const auto result = drav_test::run_python("physics_records.py", {command});
    EXPECT_EQ(result.status, 0) << result.err;
    return drav_test::key_value_lines(result.out);
}

// The bytes of the whole object, padding included, so a record must have no indeterminate bytes
// left when it gets here.
template <class T>
std::string hex_of(const T& record) {
    return drav_test::to_hex(drav_test::object_bytes(record));
}

// Pins the layout that both sides of the binary interface rely on. A field added, moved or resized
// changes a number here, even where the code still compiles.
TEST(PhysicsRecords, SizesAndOffsetsMatchTheOracle) {
    const auto lines = oracle("sizes");
    // The keys are spelled as the script prints them. Offsets are listed besides sizes because two
    // fields can trade places without changing the size.
    const std::map<std::string, std::size_t> sizes = {
        {"size transform", sizeof(abi_v1::RawPhysicsTransformV1)},
        {"size shape", sizeof(abi_v1::RawPhysicsShapeV1)},
        {"size body", sizeof(abi_v1::RawPhysicsBodyV1)},
        {"size compound", sizeof(abi_v1::RawPhysicsCompoundBodyV1)},
        {"size variant", sizeof(abi_v1::RawPhysicsBodyVariantV1)},
        {"size heightfield", sizeof(abi_v1::RawPhysicsHeightfieldV1)},
        {"size update", sizeof(abi_v1::RawPhysicsBodyUpdateV1)},
        {"size contact", sizeof(abi_v1::RawPhysicsContactV1)},
        {"size collision", sizeof(abi_v1::RawPhysicsCollisionV1)},
        {"size library_box", sizeof(PhysicsLibraryBox)},
        {"size library_update", sizeof(PhysicsLibraryUpdate)},
        {"size library_collision", sizeof(PhysicsLibraryCollision)},
        {"offset body.shapes", offsetof(abi_v1::RawPhysicsBodyV1, shapes)},
        {"offset body.no_contact_response",
         offsetof(abi_v1::RawPhysicsBodyV1, no_contact_response)},
        {"offset variant.shapes", offsetof(abi_v1::RawPhysicsBodyVariantV1, shapes)},
        {"offset heightfield.samples", offsetof(abi_v1::RawPhysicsHeightfieldV1, samples)},
        {"offset heightfield.sample_count",
         offsetof(abi_v1::RawPhysicsHeightfieldV1, sample_count)},
        {"offset update.angular_velocity",
         offsetof(abi_v1::RawPhysicsBodyUpdateV1, angular_velocity)},
        {"offset collision.contacts", offsetof(abi_v1::RawPhysicsCollisionV1, contacts)},
        {"offset library_collision.contact_count",
         offsetof(PhysicsLibraryCollision, contact_count)},
        {"offset library_box.kind", offsetof(PhysicsLibraryBox, kind)},
    };
    for (const auto& [key, size] : sizes) {
        // Checked before at(), which would throw on a missing key and hide which one it was.
        ASSERT_TRUE(lines.contains(key)) << key;
        EXPECT_EQ(lines.at(key), std::to_string(size)) << key;
    }
}

// Where the sizes test fixes the outline, this one fixes the content: each field gets a value, and
// the object's bytes must equal what the script packs from the same values. Changing a number here
// means changing it in the script too.
TEST(PhysicsRecords, FilledRecordsMatchTheOracleByteForByte) {
    const auto lines = oracle("samples");
    // The one negative component of the orientation shows up if the four parts are stored in
    // another order.
    const auto pose =
        transform({1.5f, -2.25f, 3.0f}, {4.0f, 0.0f, -8.5f}, {0.5f, 0.5f, -0.5f, 0.5f});
    const auto box = shape({0.25f, 0.5f, 0.75f}, {1, 2, 3});
    // The slopes 0 and -1 differ, so swapping them changes the bytes, and -1 also fixes how a
    // negative number is stored.
    const auto ramp = shape({-1, 0, 2}, {4, 2, 4}, abi_v1::kPhysicsShapeRamp, 0, -1);
    // Nine shapes with x running from 0 to 8, so each carries its own number and a wrong stride or
    // order shows.
    std::vector<abi_v1::RawPhysicsShapeV1> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(shape({static_cast<float>(i), 0, 0}, {0.5f, 0.5f, 0.5f},
                             abi_v1::kPhysicsShapeBoxCluster));
    // By position: mass 200, group 2, mask 0x11, creation flag 1, contact response left on, then
    // the linear and angular damping.
    const auto body = plain(7, {box, ramp}, pose, {200.0f, 2, 0x11, 1, 0, 0.25f, 0.75f});
    // The two flags are the reverse of the body above, 0 and 1 instead of 1 and 0, so exchanging
    // those neighbouring fields would be noticed in both samples.
    const auto wreck = compound(513, nine, pose, {109.0f, 128, 9, 0, 1, 0.3f, 0.3f});
    // Zeroed first; the shape slots after the two that are filled count in the comparison as well.
    abi_v1::RawPhysicsBodyVariantV1 variant{};
    variant.body_id = 513;
    variant.variant_slot = 2;
    variant.shape_count = 2;
    variant.mass = 109.0f;
    variant.linear_damping = 0.9f;
    variant.angular_damping = 0.8f;
    variant.shapes[0] = box;
    variant.shapes[1] = ramp;
    // Filled by hand rather than with heightfield(), which would need a real vector and would take
    // the count, range and pointer from it. Here 512 * 512 = 262144 is simply stated.
    abi_v1::RawPhysicsHeightfieldV1 field{};
    field.body_id = 60;
    field.columns = 512;
    field.rows = 512;
    field.origin_x = -256000;
    field.origin_z = 4000;
    field.spacing = 2000;
    field.minimum_height = -1500;
    field.maximum_height = 32000;
    field.group = 8;
    field.mask = 0xc4;
    field.sample_count = 262144;
    // An address made of eight different bytes, so that its width and byte order are visible in
    // the output. It is only stored, never read through.
    field.samples = reinterpret_cast<const std::int32_t*>(std::uintptr_t{0x1122334455667788});
    const abi_v1::RawPhysicsBodyUpdateV1 update{
        25, {1, 2, 3}, {1, 0, 0, 0}, {-4, 5, -6}, {0, 0.75f, 0}};
    const abi_v1::RawPhysicsContactV1 contact{-0.125f, {1, 2, 3}, {1, 2.125f, 3}, {0, -1, 0}};
    // Bodies 1 and 257 with three contacts. The contact pointer is a made-up address too; only its
    // bytes matter.
    const abi_v1::RawPhysicsCollisionV1 collision{
        1, 257, 3, 0,
        reinterpret_cast<const abi_v1::RawPhysicsContactV1*>(std::uintptr_t{0x0000700000001000})};
    const PhysicsLibraryBox library_box{{-1, -2, -3}, {1, 2, 3}, {0.25f, 0.5f, 0.75f}, 1, 0, -1};
    // The same motion as the host's update above, without the body id in front.
    const PhysicsLibraryUpdate library_update{{1, 2, 3}, {1, 0, 0, 0}, {-4, 5, -6}, {0, 0.75f, 0}};
    PhysicsLibraryCollision library_collision;
    // Clears the contact slots that stay unused along with any padding. It has to come before the
    // fields are set, since it wipes the whole object.
    std::memset(&library_collision, 0, sizeof library_collision);
    library_collision.first_user = reinterpret_cast<void*>(std::uintptr_t{0x1000});
    library_collision.second_user = reinterpret_cast<void*>(std::uintptr_t{0x2000});
    // Copied as raw bytes, which relies on the library's contact having the same layout as the
    // host's.
    std::memcpy(&library_collision.contacts[0], &contact, sizeof contact);
    std::memcpy(&library_collision.contacts[1], &contact, sizeof contact);
    library_collision.contact_count = 2;

    // at() throws when the script printed no such sample, which fails the test instead of
    // comparing with an empty string.
    EXPECT_EQ(lines.at("sample transform"), hex_of(pose));
    EXPECT_EQ(lines.at("sample shape"), hex_of(ramp));
    EXPECT_EQ(lines.at("sample body"), hex_of(body));
    EXPECT_EQ(lines.at("sample compound"), hex_of(wreck));
    EXPECT_EQ(lines.at("sample variant"), hex_of(variant));
    EXPECT_EQ(lines.at("sample heightfield"), hex_of(field));
    EXPECT_EQ(lines.at("sample update"), hex_of(update));
    EXPECT_EQ(lines.at("sample contact"), hex_of(contact));
    EXPECT_EQ(lines.at("sample collision"), hex_of(collision));
    EXPECT_EQ(lines.at("sample library_box"), hex_of(library_box));
    EXPECT_EQ(lines.at("sample library_update"), hex_of(library_update));
    EXPECT_EQ(lines.at("sample library_collision"), hex_of(library_collision));
}

}  // namespace

}  // namespace physics_records_test
