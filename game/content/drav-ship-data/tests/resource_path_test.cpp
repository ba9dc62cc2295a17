// The loaders' rule for render-resource paths, beside what admission lets through.

#include <gtest/gtest.h>

#include "drav_ship_data/prepared_ship.h"
#include "drav_ship_data/resource_path.h"
#include "fixture.h"
#include "rows.h"

namespace resource_path_test {

namespace {

using drav_ship_data::loadable_render_resource_path;
using namespace ship_test;

// Admission is the looser rule: an empty segment, a backslash and a colon all get through it, so a
// loader cannot rely on admission and must apply its own check.
TEST(LoadablePath, AdmittedButUnloadablePaths) {
    for (const char* path : {"attachments//x.glb", "attachments/a\\b.glb", "attachments/c:d.glb"}) {
        J m = fixture_manifest();
        resource(m, 1)["path"] = path;
        // Sealing comes after the path change, so the identity belongs to the changed manifest.
        const auto ship = drav_ship_data::prepare(seal(m));
        EXPECT_TRUE(ship) << path;
        EXPECT_FALSE(loadable_render_resource_path(path)) << path;
    }
}

TEST(LoadablePath, SegmentsAndBytes) {
    // The path is a std::string with an explicit length in one row, because a plain literal would
    // end at the embedded NUL: 12 bytes of folder, 3 around and including the NUL, and 4 of suffix
    // make 19.
    struct Case {
        std::string path;
        bool loadable;
    } cases[] = {
        {"ship.glb", true},
        {"attachments/plasma-cannon-left-0123456789abcdef.glb", true},
        {"attachments/.glb", true},
        {"attachments/\xC3\xA9.glb", true},
        {"", false},
        {"/ship.glb", false},
        {"attachments/", false},
        {"attachments/./x.glb", false},
        {"attachments/../x.glb", false},
        {"./ship.glb", false},
        {"..", false},
        {std::string("attachments/a\0b.glb", 19), false},
        {"attachments/a\x01.glb", false},
        {"attachments/a\x7F.glb", false},
        {"attachments/a\xC2\x85.glb", false},  // U+0085, a C1 control
        {"attachments/a\xC2\xA0.glb", true},   // U+00A0 is no control
        {"attachments/\xFF.glb", false},       // not UTF-8
        {"C:/ship.glb", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loadable_render_resource_path(c.path), c.loadable) << c.path;
}

TEST(LoadablePath, AtMost211Bytes) {
    const std::string prefix = "attachments/";
    const std::string suffix = ".glb";
    // The filler is 211 - 12 - 4 = 195 letters.
    const std::string longest =
        prefix + std::string(211 - prefix.size() - suffix.size(), 'a') + suffix;
    ASSERT_EQ(longest.size(), 211u);
    EXPECT_TRUE(loadable_render_resource_path(longest));
    // The extra letter just lengthens the first segment, so the path is still well formed and its
    // 212 bytes are the reason for refusal.
    EXPECT_FALSE(loadable_render_resource_path("a" + longest));
    // 211 bytes fill the 240-byte asset locator behind the ship's folder.
    EXPECT_EQ(std::string("models/ship/vu-r2-zozerarari/").size() + 211, 240u);
}

TEST(LoadablePath, TheFixtureAndAuthoredPathsLoad) {
    J m = fixture_manifest();
    // A resource without a path would read as empty text, which the rule refuses, so it fails here
    // too.
    for (J& r : m["renderResources"].items())
        EXPECT_TRUE(loadable_render_resource_path(r["path"].text())) << r["path"].text();
}

}  // namespace

}  // namespace resource_path_test
