/*
 * Checks how ship content offered by a host turns into the runtime's ship products, and what is
 * reported when it cannot. A fake content source holds an optional string, which the preparation
 * step reads into a bounded buffer and admits as a manifest. The outcome is either products, with
 * or without a ship, or an error whose text the tests compare. The real manifest comes from the
 * packaged assets in the build directory, so the package must be built before the tests that use
 * it. Broken invariants are covered too, by expecting the program to stop.
 */
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "drav_core/bounded_vec.h"
#include "drav_test/temp_dir.h"

namespace initial_ship_catalogue_test {

namespace {

using namespace drav_runtime;

// The file is read on the first call and kept for later ones, so tests that never ask for it do
// not need it on disk. Callers that change the text work on their own copy.
const std::string& packaged_manifest() {
    static const std::string bytes =
        drav_test::read_file(std::filesystem::path(DRAV_BINARY_DIR) / "package" / "assets" /
                             "models" / "ship" / "vu-r2-zozerarari" / "ship.runtime.json");
    return bytes;
}

// Serves one content number the way the host does: absent, or the bytes when they fit.
class FakeContent final : public drav_host_api::ContentSource {
  public:
    // Empty means the host has no such content, which is different from content of zero length.
    std::optional<std::string> ship;
    // Starts at 0, so finding 3 here proves that a read happened and which number it asked for.
    std::uint32_t asked = 0;

    // Absence is false, not an error; only content too large for the buffer is an error. In both
    // cases out is left untouched.
    std::expected<bool, drav_host_api::HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        asked = number;
        if (number != 3 || !ship) return false;
        if (ship->size() > out.capacity()) {
            return std::unexpected(
                drav_host_api::HostContentError::capacity_exceeded(out.capacity(), ship->size()));
        }
        (void)out.try_resize(ship->size());
        // The capacity check above must come first: it ensures the resize fits, and the copy
        // relies on that room.
        std::memcpy(out.data(), ship->data(), ship->size());
        return true;
    }
};

TEST(InitialShipCatalogue, ThePackagedManifestBecomesTheDefaultShip) {
    FakeContent content;
    content.ship = packaged_manifest();
    auto products = initial_ship_catalogue::prepare_initial_ship_catalogue(content);
    ASSERT_TRUE(products.has_value()) << to_string(products.error());
    EXPECT_EQ(content.asked, 3u);
    ASSERT_TRUE(products->ship.has_value());
    EXPECT_EQ(products->ship->manifest().shipID, "vu-r2-zozerarari");
    const ShipProductView view = products->view();
    ASSERT_TRUE(view.has_default_ship());
    // Comparing addresses shows that the view refers to the ship inside products and holds no
    // copy, so products must outlive the view.
    EXPECT_EQ(&view.default_ship(), &*products->ship);
    EXPECT_EQ(view.frame, drav_gameplay::ShipFrameId::ZozerarariV2);
}

// A host without a ship is a valid setup: preparation succeeds, and callers have to ask
// has_default_ship before using the view.
TEST(InitialShipCatalogue, NoShipContentGivesProductsWithoutAShip) {
    FakeContent content;
    auto products = initial_ship_catalogue::prepare_initial_ship_catalogue(content);
    ASSERT_TRUE(products.has_value());
    EXPECT_FALSE(products->ship.has_value());
    EXPECT_FALSE(products->view().has_default_ship());
}

// Installed products without their default frame, or a view asked for a ship it does not hold,
// are programming errors: the program stops with the invariant's name in every build, not only
// where assertions are compiled in.
TEST(InitialShipCatalogueDeathTest, AMissingDefaultFrameStopsTheProgramNamingTheInvariant) {
    // gtest runs the statement in a child process and matches its error output against the text as
    // a regular expression, so this process carries on.
    EXPECT_DEATH(
        {
            DravRuntime runtime;
            runtime.ship_products = RuntimeShipProducts{};
            (void)runtime.active_ship();
        },
        "invariant violated: installed products always contain their default frame\n");
    EXPECT_DEATH((void)ShipProductView{}.default_ship(),
                 "invariant violated: a product view retains its admitted default\n");
}

// Admission itself accepts only the game's ship id, so another id is refused there, before the
// catalogue's own frame check can see it.
TEST(InitialShipCatalogue, AnotherShipIdIsRefusedByAdmission) {
    std::string manifest = packaged_manifest();
    const auto at = manifest.find("\"vu-r2-zozerarari\"");
    // The search includes the quotes so that a whole JSON string is matched: 16 characters plus 2
    // quotes are the 18 replaced below.
    ASSERT_NE(at, std::string::npos);
    manifest.replace(at, 18, "\"vu-r2-zozerarar1\"");
    FakeContent content;
    content.ship = manifest;
    auto products = initial_ship_catalogue::prepare_initial_ship_catalogue(content);
    ASSERT_FALSE(products.has_value());
    // The prefix is the expected ship's id, not the altered one found in the manifest.
    EXPECT_EQ(to_string(products.error()),
              "vu-r2-zozerarari: initial ship admission failed: ship manifest does not use a "
              "supported Zozerarari identity");
    EXPECT_EQ(to_string(InitialShipCatalogueError{
                  InitialShipCatalogueError::Kind::UnsupportedFrame, {}, {}}),
              "ship catalogue contains an unsupported frame");
}

TEST(InitialShipCatalogue, ContentAboveSixteenMebibytesIsAHostReadFailure) {
    FakeContent content;
    // 16 MiB is 16 * 1024 * 1024 = 16777216 bytes, so this is one byte too many. The read fails
    // before the blanks are ever treated as a manifest.
    content.ship = std::string(16'777'217, ' ');
    auto products = initial_ship_catalogue::prepare_initial_ship_catalogue(content);
    ASSERT_FALSE(products.has_value());
    EXPECT_EQ(products.error().kind, InitialShipCatalogueError::Kind::Content);
    EXPECT_EQ(to_string(products.error()),
              "vu-r2-zozerarari: initial ship host read failed: Capacity { capacity: 16777216, "
              "required: 16777217 }");
}

TEST(InitialShipCatalogue, AManifestThatFailsAdmissionNamesTheShip) {
    FakeContent content;
    content.ship = "{";
    auto products = initial_ship_catalogue::prepare_initial_ship_catalogue(content);
    ASSERT_FALSE(products.has_value());
    // rfind with start position 0 can match only at the beginning, so a result of 0 means "starts
    // with". The rest of the message is left open.
    EXPECT_EQ(
        to_string(products.error()).rfind("vu-r2-zozerarari: initial ship admission failed: ", 0),
        0u);
}

TEST(ShipFrameSelection, RefusalsKeepTheirTexts) {
    EXPECT_EQ(to_string(ShipFrameSelectionError::RosterMaterialized),
              "ship selection requires an unmaterialized roster");
    EXPECT_EQ(to_string(ShipFrameSelectionError::FrameNotInstalled),
              "selected ship frame is not installed");
    EXPECT_EQ(to_string(ShipFrameSelectionError::NoAdmittedPlayer),
              "ship selection has no admitted player");
}

}  // namespace

}  // namespace initial_ship_catalogue_test
