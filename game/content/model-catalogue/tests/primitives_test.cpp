/*
 * Checks how the built-in primitive models are turned into residency specs, and which arguments
 * are refused. One test follows the cube through residency_spec field by field; the other checks
 * locators, distinct digests and the error text for bad limits or a bad source.
 */
#include "drav_model_catalogue/primitives.h"

#include "drav_core/hex.h"

#include <gtest/gtest.h>

namespace drav_model_catalogue {
namespace primitives_test {

namespace {

TEST(PrimitiveModels, BootstrapCubeSpec) {
    const auto id = drav_residency::ResourceId::try_new(kBootstrapCubeId).value();
    // After the id come the source kind, the format, the prepared bytes and the device bytes.
    // Input size and digest are not passed in; they come from the primitive itself.
    const auto spec = residency_spec(PrimitiveModel::Cube, id, 18, 1, 33'554'432, 67'108'864);
    ASSERT_TRUE(spec) << debug_string(spec.error());
    // This is the largest 32-bit value, 2^32 - 1.
    EXPECT_EQ(spec->id.get(), 4'294'967'295u);
    ASSERT_TRUE(spec->source);
    EXPECT_EQ(spec->source->kind(), 18u);
    EXPECT_EQ(spec->source->locator(), "models/cube.glb");
    EXPECT_EQ(spec->digest, digest(PrimitiveModel::Cube));
    EXPECT_EQ(spec->storage, drav_residency::kStorageModel);
    EXPECT_EQ(spec->format, 1u);
    EXPECT_EQ(spec->input_bytes, input_bytes(PrimitiveModel::Cube));
    EXPECT_EQ(spec->prepared_bytes, 33'554'432u);
    EXPECT_EQ(spec->device_bytes, 67'108'864u);
    EXPECT_TRUE(spec->dependencies.empty());
    EXPECT_TRUE(spec->valid_storage());
}

TEST(PrimitiveModels, LocatorsAndRefusals) {
    EXPECT_EQ(locator(PrimitiveModel::Plane), "models/plane.glb");
    EXPECT_EQ(locator(PrimitiveModel::DefaultBlock), "models/blocks/default/block-default.glb");
    // Three distinct generated files.
    EXPECT_NE(digest(PrimitiveModel::Cube), digest(PrimitiveModel::Plane));
    EXPECT_NE(digest(PrimitiveModel::Plane), digest(PrimitiveModel::DefaultBlock));
    const auto id = drav_residency::ResourceId::try_new(9).value();
    // Prepared bytes of 0 are refused even though the device size is valid.
    const auto zero = residency_spec(PrimitiveModel::Plane, id, 18, 1, 0, 1);
    ASSERT_FALSE(zero);
    EXPECT_EQ(debug_string(zero.error()), "Manifest(InvalidLimits(ResourceId(9)))");
    // Prepared plus input bytes would be exactly 2^64, which wraps to 0 in 64 bits. The sum
    // therefore needs an overflow check, since the wrapped total would look small.
    const auto wrap = residency_spec(PrimitiveModel::Plane, id, 18, 1,
                                     UINT64_MAX - input_bytes(PrimitiveModel::Plane) + 1, 1);
    ASSERT_FALSE(wrap);
    EXPECT_EQ(debug_string(wrap.error()), "Manifest(InvalidLimits(ResourceId(9)))");
    // Source kind 0 is refused as a source error, before or regardless of the limits, which are
    // valid here.
    const auto no_class = residency_spec(PrimitiveModel::Plane, id, 0, 1, 1, 1);
    ASSERT_FALSE(no_class);
    EXPECT_EQ(debug_string(no_class.error()), "Manifest(InvalidSource)");
}

}  // namespace
}  // namespace primitives_test
}  // namespace drav_model_catalogue
