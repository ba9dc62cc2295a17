/*
 * Checks the systems archive of the game's front end: its subject, focus and state bookkeeping,
 * the subject catalogue, the camera pose, the drawn commands and meshes, and the input handling.
 * Most drawing tests open a subject through open_archive_scenario, publish into a Frame and then
 * look up the result by numeric key or by mesh position. The camera tests recompute the pose in
 * double precision and compare it with the single-precision camera. The expected numbers are tied
 * to the catalogue's order and to the packaged model list, so a change to either shows up here in
 * several tests at once.
 */
#include "arena_data/tables.h"
#include "drav_game_product/application_rules.h"
#include "drav_game_product/frontend/archive_rendering.h"
#include "drav_game_product/frontend/game_frontend.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"
#include "frontend_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include "drav_test/temp_dir.h"

namespace systems_archive_test {

namespace {

using drav_game_product::frontend::FrontendArenaScene;
using drav_game_product::frontend::FrontendScreen;
using drav_game_product::frontend::GameFrontend;
using drav_game_product::frontend::SystemsArchive;
using drav_presentation::PresentationStore;
using drav_presentation::PushOutcome;
namespace archive = drav_game_product::frontend::archive;
namespace rendering = drav_game_product::frontend::rendering;
using namespace frontend_test;

// One begun draft with the store it came from, so a test can publish into it and inspect what was
// recorded. Members are initialized in declaration order, so the store has to stay above the draft
// that is begun from it.
struct Frame {
    PresentationStore store{{64, 512, 256, 8}};
    std::expected<drav_presentation::PresentationDraft, drav_presentation::BeginError> draft =
        store.begin(2048, 1152, 1.0f);

    // Returns the first UI command with this key, or null. The pointer leads into the draft's own
    // command list, so look it up after publishing is done. The accessors here dereference the
    // draft unchecked, so begin must have succeeded.
    const drav_presentation::UiPaintCommand* find(std::uint64_t key) {
        for (const auto& c : draft->ui().commands()) {
            if (c.base.key == key) return &c;
        }
        return nullptr;
    }
    std::string text(std::uint64_t key) {
        const auto* c = find(key);
        if (c == nullptr || c->kind != drav_presentation::UiPaintKind::Text) return "<none>";
        return std::string(draft->ui().texts()[c->text_index].text.as_str());
    }
    std::span<const drav_presentation::MeshInstance> meshes() { return draft->frame().meshes; }
};

// A relay model: two tower frames and, from the test, more parts.
arena_data::ArenaInfrastructureProduct relay_model() {
    arena_data::ArenaInfrastructureProduct model;
    model.socket_kind = arena_data::ArenaSocketKind::Relay;
    model.profile = "relay-profile";
    model.product_sha256 = "abc";
    // The structure test sees this height subtracted: a part at y 0 is drawn at -2.0.
    model.root_y_millimeters = 2000;
    for (std::uint32_t i = 0; i < 2; ++i) {
        arena_data::ArenaInfrastructureComponent part;
        part.index = i;
        part.model = "models/modules/relay-tower.glb";
        part.role = arena_data::ArenaInfrastructureRole::TowerFrame;
        part.scale_permille = 1000;
        // Start and final height are equal, so the frames stand still at any progress. The second
        // sits 4000 mm above the first, which is twice the half extent.
        part.start_y_millimeters = part.final_y_millimeters = static_cast<std::int32_t>(i) * 4000;
        part.local_half_extent_x_millimeters = 2000;
        part.local_half_extent_y_millimeters = 2000;
        part.local_half_extent_z_millimeters = 2000;
        model.components.push_back(part);
    }
    return model;
}

// The start state is the last one of subject 4, so one step also covers the wrap from 2 to 0. The
// focus follows the new state and the orbit returns to its defaults, dropping the touched yaw of
// 2.0.
TEST(SystemsArchive, CycleStateMovesTheTargetAndKeepsTheProgress) {
    SystemsArchive a;
    a.subject = 4;
    a.state = 2;
    a.focus = 3;
    a.state_progress = 640.0f;
    a.orbit_touched = true;
    a.orbit_yaw = 2.0f;
    a.cycle_state();
    EXPECT_EQ(a.state, 0u);
    EXPECT_EQ(a.focus, 1u);
    // Only the target jumps to the new state's progress. The shown value stays at 640 and is moved
    // there by later frame updates, which keeps the structure's motion continuous.
    EXPECT_EQ(a.state_progress_target, 0.0f);
    EXPECT_EQ(a.state_progress, 640.0f);
    EXPECT_FALSE(a.orbit_touched);
    EXPECT_FLOAT_EQ(a.orbit_yaw, -0.64f);
    EXPECT_FLOAT_EQ(a.orbit_pitch, 0.31f);
    // Subjects without states keep every field.
    SystemsArchive b;
    // Subject 7 has no states, so cycling must not even reset the orbit the user has turned.
    b.subject = 7;
    b.orbit_touched = true;
    b.focus = 0;
    b.orbit_yaw = 1.0f;
    b.cycle_state();
    EXPECT_TRUE(b.orbit_touched);
    EXPECT_EQ(b.orbit_yaw, 1.0f);
}

// Unlike cycling, a reset sets the progress and its target together, so nothing animates
// afterwards. Subject 5 rests at 1000 and subject 4 at 0, both in state 0.
TEST(SystemsArchive, ResetAndPreferredFocus) {
    SystemsArchive a;
    a.subject = 5;
    a.state = 2;
    a.state_progress = 3.0f;
    a.reset_subject_view();
    EXPECT_EQ(a.state, 0u);
    EXPECT_EQ(a.focus, 4u);
    EXPECT_EQ(a.state_progress, 1000.0f);
    EXPECT_EQ(a.state_progress_target, 1000.0f);
    a.subject = 4;
    a.reset_subject_view();
    EXPECT_EQ(a.focus, 1u);
    EXPECT_EQ(a.state_progress, 0.0f);
    // The preferred focus depends on the subject and the state: subject 4 gives 0 in state 2,
    // although its reset to state 0 above gave focus 1.
    EXPECT_EQ(SystemsArchive::preferred_focus_index(5, 2), 4u);
    EXPECT_EQ(SystemsArchive::preferred_focus_index(4, 2), 0u);
    EXPECT_EQ(SystemsArchive::preferred_focus_index(0, 0), 0u);
}

// Guards the links inside the catalogue: unique ids, an overview as the first focus, state default
// focuses that resolve within their own subject, and asset paths the locator accepts. The fixed
// indices below pin the order that the other tests rely on.
TEST(ArchiveCatalogue, IdentifiersFocusesAndAssetsHoldTogether) {
    std::set<std::string_view> ids;
    for (const auto& subject : archive::subjects()) {
        SCOPED_TRACE(subject.id);
        // insert reports false in second when the id is already in the set, so a duplicate fails
        // at the subject that repeats it.
        EXPECT_TRUE(ids.insert(subject.id).second);
        EXPECT_FALSE(subject.focuses.empty());
        EXPECT_EQ(subject.focuses[0].id, "overview");
        for (const auto& state : subject.states) {
            EXPECT_TRUE(archive::focus_index(subject, state.default_focus).has_value())
                << state.name;
        }
        for (const auto& entry : subject.module_entries) {
            EXPECT_TRUE(drav_presentation::AssetLocator::try_new(entry.asset_path).has_value())
                << entry.asset_path;
        }
    }
    EXPECT_EQ(ids.size(), archive::kSubjectCount);
    const auto& deployment = archive::subjects()[4];
    // Entries 2 and 3 share one model, and the x scale of -1 mirrors the second, so no separate
    // mirrored asset is needed.
    EXPECT_EQ(deployment.module_entries[2].asset_path, deployment.module_entries[3].asset_path);
    EXPECT_EQ(deployment.module_entries[3].scale.x, -1.0f);
    // This length exceeds the 512 bytes that the drawing test below expects on screen, which makes
    // subject 10 the case for cut text.
    EXPECT_EQ(archive::subjects()[10].engineering.size(), 809u);
    EXPECT_EQ(archive::subjects()[19].product_key, "power-grid-industrial@1.5.0/ridge-tall");
    // The position counts from one within the category: the third category starts at subject 10,
    // so subject 12 is number 3 there.
    EXPECT_EQ(archive::category_position(archive::subjects()[12]).position, 3u);
    EXPECT_EQ(archive::subjects()[12].focuses[1].text, archive::subjects()[12].engineering);
}

// The model paths of the package's runtime model catalogue.
std::set<std::string> packaged_models() {
    // The catalogue is scanned as text rather than parsed as JSON, so the key must match exactly,
    // including the single space after the colon.
    const std::string text = drav_test::read_file(std::string(DRAV_PACKAGE_DIR) +
                                                  "/assets/catalogues/drav-runtime-models-v1.json");
    std::set<std::string> paths;
    const std::string key = "\"path\": \"";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        // Stepping past the key puts the position on the value's first character and also lets the
        // next search move on; without it the loop would find the same key forever.
        at += key.size();
        paths.insert(text.substr(at, text.find('"', at) - at));
    }
    return paths;
}

// Every model the archive draws from its own entries is a packaged model, and so is the cube.
TEST(ArchiveCatalogue, EveryModuleEntryIsAPackagedModel) {
    const auto packaged = packaged_models();
    // Stops here when the scan found nothing, for example after a change of the catalogue's
    // spacing, instead of reporting each entry as unpackaged.
    ASSERT_FALSE(packaged.empty());
    EXPECT_TRUE(packaged.contains("models/cube.glb"));
    std::size_t entries = 0;
    for (const auto& subject : archive::subjects()) {
        for (const auto& entry : subject.module_entries) {
            ++entries;
            EXPECT_TRUE(packaged.contains(std::string(entry.asset_path)))
                << subject.id << ": " << entry.asset_path;
        }
    }
    // The count keeps the loop from passing on empty entry lists. It has to change along with the
    // catalogue when an entry is added or removed.
    EXPECT_EQ(entries, 22u);
}

// ---- The archive camera.

struct ExpectedCamera {
    double eye[3];
    double target[3];
};

// The archive camera's pose in double precision: aim point a, distance d, yaw, clamped pitch and
// side offset o as the live camera of the archive screen places them.
ExpectedCamera archive_pose(const double a[3], double d, double yaw, double pitch, double side) {
    // The clamp comes after the focus's pitch offset has been added by the caller. With aim height
    // 12.48, distance 87 and yaw 0, a pitch of 1.5 becomes 1.3, so the eye sits at about y 96.31
    // and z -23.27.
    pitch = std::clamp(pitch, -1.3, 1.3);
    // The eye orbits the unshifted aim point, and only the target moves sideways. That turns the
    // view a little and leaves room for the panel, while a side offset of 0 keeps the subject
    // centred.
    return {{a[0] + d * std::sin(yaw) * std::cos(pitch), a[1] + d * std::sin(pitch),
             a[2] - d * std::cos(yaw) * std::cos(pitch)},
            {a[0] + side * std::cos(yaw), a[1], a[2] + side * std::sin(yaw)}};
}

// Compares all six coordinates and the fixed lens values. An absent up vector is part of the
// contract.
void expect_pose(const drav_presentation::Camera& camera, const ExpectedCamera& want) {
    const drav_presentation::Vec3 eye = camera.eye;
    const drav_presentation::Vec3 target = camera.target;
    const float got[6] = {eye.x, eye.y, eye.z, target.x, target.y, target.z};
    const double wanted[6] = {want.eye[0],    want.eye[1],    want.eye[2],
                              want.target[0], want.target[1], want.target[2]};
    for (int i = 0; i < 6; ++i) {
        // The tolerance is relative above 1 and absolute below it: for 39.6 it is about 0.0004,
        // for 0 it is 0.00001. A plain relative bound would demand exact equality at zero.
        EXPECT_NEAR(got[i], wanted[i], 1e-5 * std::max(1.0, std::abs(wanted[i]))) << "value " << i;
    }
    EXPECT_FALSE(camera.up.has_value());
    EXPECT_EQ(camera.vertical_fov_degrees, 46.0f);
    EXPECT_EQ(camera.near_clip, 0.1f);
}

// Each row lists the inputs of the archive and the aim, distance and offsets expected from them.
// The distance is the product of the subject's base, the focus's factor and the zoom or clean
// factor: the shield row gives 115 x 1.18 x 1.45, about 196.8.
TEST(ArchiveCamera, TheFocusGivesAimDistanceAndOrbitOffsets) {
    struct Case {
        const char* what;
        std::size_t subject;
        std::size_t focus;
        float yaw;
        float pitch;
        float zoom;
        bool clean;
        double aim[3];
        double distance;
        double yaw_offset;
        double pitch_offset;
    };
    const Case cases[] = {
        // The relay tower's overview: (0, 39.6, 0), 115 x 1, pushed aside by the panel.
        {"relay overview", 5, 0, -0.64f, 0.22f, 1.0f, false, {0, 39.6, 0}, 115.0, 0, 0},
        // Its shield focus, zoomed out: 115 x 1.18 x 1.45.
        {"relay shield",
         5,
         4,
         -0.64f,
         0.22f,
         1.45f,
         false,
         {0, 18.15, 0},
         115.0 * 1.18 * 1.45,
         0,
         0},
        // The hangar's conditioning cassette with its yaw and pitch offsets.
        {"hangar cassette",
         10,
         1,
         2.95f,
         0.1f,
         1.0f,
         false,
         {-76, 12, -20},
         420.0 * 0.12,
         -1.3792037,
         0.05},
        // Clean captures stand back by subject and are not pushed aside.
        {"clean rocket", 3, 0, -0.64f, 0.24f, 1.0f, true, {0, 0, 0}, 13.0 * 0.7, 0, 0},
        {"clean cannon", 1, 1, -1.25f, 0.24f, 1.0f, true, {0, 0, 6}, 13.0 * 0.58 * 0.8, 0, 0},
        {"clean barrier",
         12,
         2,
         -0.64f,
         0.24f,
         1.0f,
         true,
         {0, 4.68, 16.8},
         174.0 * 0.62 * 1.25,
         0,
         0},
        // The pitch stops at 1.3 and -1.3.
        {"steep", 11, 0, 0.0f, 1.5f, 1.0f, false, {0, 12.48, 0}, 87.0, 0, 0},
        {"below", 11, 0, 0.0f, -1.4f, 1.0f, false, {0, 12.48, 0}, 87.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SystemsArchive a;
        a.subject = c.subject;
        a.focus = c.focus;
        a.orbit_yaw = c.yaw;
        a.orbit_pitch = c.pitch;
        a.orbit_distance_scale = c.zoom;
        a.clean_capture = c.clean;
        // No ship is passed, so these aims come from the catalogue alone. The far plane is handed
        // through unchanged, which the last check of the loop confirms.
        const auto camera = rendering::archive_camera(a, nullptr, 7000.0f);
        // The sideways shift grows with the distance, so the subject keeps its place on screen:
        // 115 gives 20.7. Clean captures have no panel to avoid.
        const double side = c.clean ? 0.0 : 0.18 * c.distance;
        expect_pose(camera, archive_pose(c.aim, c.distance, c.yaw + c.yaw_offset,
                                         c.pitch + c.pitch_offset, side));
        EXPECT_EQ(camera.far_clip, 7000.0f);
    }
}

// Covers the aims that depend on the prepared ship: an anchor centre, the cannon's pitch node and
// an equipment socket. Distances are 26 times the focus's factor, and the side shift is 0.18 of
// that.
TEST(ArchiveCamera, ShipAnchorsComeFromTheLocalShipAndFallBackToTheOrigin) {
    ship_test::J manifest = ship_test::fixture_manifest();
    auto prepared = drav_ship_data::prepare(ship_test::seal(manifest));
    ASSERT_TRUE(prepared);
    const auto& ship = *prepared;
    const auto engines = rendering::anchor_center(ship, "main-engine");
    ASSERT_TRUE(engines);
    const auto node = ship.cannon_pitch_node_frame(0.0f);
    ASSERT_TRUE(node);
    const auto as_double = [](drav_presentation::Vec3 v) {
        return std::array<double, 3>{v.x, v.y, v.z};
    };
    SystemsArchive a;
    a.subject = 0;
    // "propulsion" aims at the engines' centre; "plasma-cannon" at the pitch node at pitch 0.
    a.focus = 3;
    auto aim = as_double(*engines);
    // The orbit values are read from the archive itself, so this checks the aim and the distance
    // and does not depend on the default yaw and pitch: 26 x 0.55 gives 14.3, shifted by 2.574.
    expect_pose(
        rendering::archive_camera(a, &ship, 5000.0f),
        archive_pose(aim.data(), 26.0 * 0.55, a.orbit_yaw, a.orbit_pitch, 0.18 * 26 * 0.55));
    a.focus = 2;
    aim = {node->position.x, node->position.y, node->position.z};
    expect_pose(
        rendering::archive_camera(a, &ship, 5000.0f),
        archive_pose(aim.data(), 26.0 * 0.48, a.orbit_yaw, a.orbit_pitch, 0.18 * 26 * 0.48));
    // Without a ship the same focus aims at the origin plus its offset (none here).
    const double origin[3] = {0, 0, 0};
    expect_pose(rendering::archive_camera(a, nullptr, 5000.0f),
                archive_pose(origin, 26.0 * 0.48, a.orbit_yaw, a.orbit_pitch, 0.18 * 26 * 0.48));
    // The launcher's socket: its frame's origin, else the origin.
    a.subject = 2;
    a.focus = 2;
    // Stays at the origin when the manifest has no such socket, so the expectation follows the
    // same fallback as the camera.
    std::array<double, 3> socket_at{0, 0, 0};
    for (const auto& socket : ship.manifest().equipmentSockets) {
        if (socket.id == "hardpoint-secondary-launcher") {
            // Narrowing to float first gives the expected aim the same rounding as a position held
            // in single precision.
            socket_at = {static_cast<double>(static_cast<float>(socket.frame.position.x)),
                         static_cast<double>(static_cast<float>(socket.frame.position.y)),
                         static_cast<double>(static_cast<float>(socket.frame.position.z))};
        }
    }
    expect_pose(
        rendering::archive_camera(a, &ship, 5000.0f),
        archive_pose(socket_at.data(), 26.0 * 0.65, a.orbit_yaw, a.orbit_pitch, 0.18 * 26 * 0.65));
}

TEST(ArchiveCamera, TheFarPlaneFramesTheArena) {
    // 6000 x 2000: twice the span is 12000; small arenas keep 5000.
    EXPECT_EQ(rendering::arena_far_plane(60, 20, 100), std::sqrt(3.0f) * 12000.0f + 160.0f);
    // 4 x 10 spans 40, and the formula would give about 299, far below the floor of 5000.
    EXPECT_EQ(rendering::arena_far_plane(4, 4, 10), 5000.0f);
    // The title overview keeps at least 10000 where the archive takes the arena's own plane.
    EXPECT_EQ(drav_game_product::overview_camera(4, 4, 10).far_clip, 10000.0f);
}

// The hint is assembled from the subject's states: the first argument picks the state whose name
// is shown, and an empty state list leaves the whole R STATE part out.
TEST(ArchiveDrawing, TheRelayTowerHintNamesItsState) {
    Frame frame;
    const auto& tower = archive::subjects()[5];
    ASSERT_TRUE(SystemsArchive::publish_archive_actions(1, *frame.draft, tower.states, 700, 752)
                    .is_accepted());
    EXPECT_EQ(frame.text(7190),
              "LEFT/RIGHT SUBJECT  \u2022  UP/DOWN CATEGORY  \u2022  ENTER FOCUS  \u2022  R STATE "
              "(SHIELD DEPLETED)  \u2022  ESC BACK");
    Frame plain;
    ASSERT_TRUE(
        SystemsArchive::publish_archive_actions(0, *plain.draft, {}, 580, 632).is_accepted());
    EXPECT_EQ(
        plain.text(7190),
        "LEFT/RIGHT SUBJECT  \u2022  UP/DOWN CATEGORY  \u2022  ENTER FOCUS  \u2022  ESC BACK");
    // Having no states is accepted as success and simply adds no state button, so callers need no
    // check of their own.
    EXPECT_TRUE(SystemsArchive::publish_archive_state(0, *plain.draft, {}, 10).is_accepted());
    EXPECT_EQ(plain.find(7117), nullptr);
}

// The mode decides whether the shield is drawn at all: 2 draws nothing and still succeeds, 1 draws
// it faded with a y velocity of 1, and 0 draws it at full alpha with a y velocity of 0.
TEST(ArchiveDrawing, TheRelayShieldByMode) {
    const auto model = relay_model();
    Frame none;
    EXPECT_TRUE(rendering::publish_archive_relay_shield(*none.draft, model, 2, 1.0f).is_accepted());
    EXPECT_TRUE(none.meshes().empty());
    Frame depleted;
    ASSERT_TRUE(
        rendering::publish_archive_relay_shield(*depleted.draft, model, 1, 2.0f).is_accepted());
    ASSERT_EQ(depleted.meshes().size(), 1u);
    const auto& shield = depleted.meshes()[0];
    // The shield takes an id from the top of the archive's range, next to the stage's id, which
    // ends in FFFF. Parts count up from the bottom, so the two do not collide.
    EXPECT_EQ(shield.id.get(), 0x7100FFFFFFFFFFFEull);
    EXPECT_FLOAT_EQ(shield.alpha, 0.62f);
    EXPECT_EQ(shield.velocity.y, 1.0f);
    EXPECT_FLOAT_EQ(shield.velocity.z, 3.4f);
    EXPECT_EQ(shield.render_class, 8u);
    Frame shielded;
    ASSERT_TRUE(
        rendering::publish_archive_relay_shield(*shielded.draft, model, 0, 2.0f).is_accepted());
    EXPECT_EQ(shielded.meshes()[0].alpha, 1.0f);
    EXPECT_EQ(shielded.meshes()[0].velocity.y, 0.0f);
}

// Motion and visibility are separate ranges over the same progress. The added part moves from 0 to
// 10 m between 200 and 400 and appears after 500, so it has arrived before it is seen.
TEST(ArchiveDrawing, StructurePartsFollowTheProgress) {
    auto model = relay_model();
    arena_data::ArenaInfrastructureComponent moving;
    moving.index = 2;
    moving.model = "models/modules/relay-deployment-lift.glb";
    moving.role = arena_data::ArenaInfrastructureRole::TowerEnergy;
    moving.scale_permille = 1000;
    moving.motion_start_permille = 200;
    moving.motion_end_permille = 400;
    moving.start_x_millimeters = 0;
    moving.final_x_millimeters = 10000;
    moving.visible_start_permille = 500;
    model.components.push_back(moving);
    FrontendArenaScene scene;
    arena_data::PreparedArenaData data;
    data.infrastructure_products.push_back(model);
    // The scene holds a pointer to this local data, which therefore has to stay alive through each
    // publish below.
    scene.data = &data;
    struct Case {
        float progress;
        float x;
        std::uint8_t shown;
    };
    // At 300 the part is halfway through its range, (300 - 200) / (400 - 200) = 0.5, hence 5 m.
    // Outside the range it holds its end position.
    const Case cases[] = {{0.0f, 0.0f, 0},
                          {300.0f, 5.0f, 0},
                          {500.0f, 10.0f, 0},
                          {501.0f, 10.0f, 1},
                          {1000.0f, 10.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        GameFrontend f;
        ASSERT_TRUE(f.open_archive_scenario(5, 4, 0, true));
        // Set after opening, because opening a scenario puts the progress at the state's own
        // value.
        f.archive.state_progress = c.progress;
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene).is_accepted());
        // The tower frames, the moving part, the shield and the stage; no UI.
        ASSERT_EQ(frame.meshes().size(), 5u);
        EXPECT_TRUE(frame.draft->ui().commands().empty());
        const auto& part = frame.meshes()[2];
        // A part's id is its index plus one: index 2 gives the final 3.
        EXPECT_EQ(part.id.get(), 0x7100000000000003ull);
        EXPECT_FLOAT_EQ(part.position.x, c.x);
        EXPECT_FLOAT_EQ(part.position.y, -2.0f);
        // A hidden part is still published with its flag at 0, so the mesh count stays at five.
        // The threshold is exclusive: 500 is hidden and 501 is shown.
        EXPECT_EQ(part.visible, c.shown);
        EXPECT_EQ(part.render_class, 3u);
    }
}

// One unusable part rejects the whole structure: index 64 on the second frame also removes the
// valid first one, and the catalogue's module entry is drawn instead.
TEST(ArchiveDrawing, AStructureModelTheArchiveCannotDrawFallsBackToModules) {
    auto model = relay_model();
    model.components[1].index = 64;
    FrontendArenaScene scene;
    arena_data::PreparedArenaData data;
    data.infrastructure_products.push_back(model);
    scene.data = &data;
    GameFrontend f;
    ASSERT_TRUE(f.open_archive_scenario(5, 4, 0, false));
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, scene).is_accepted());
    // The module entry and the stage; no shield.
    ASSERT_EQ(frame.meshes().size(), 2u);
    EXPECT_EQ(frame.meshes()[0].asset.as_str(), "models/modules/relay-tower.glb");
    EXPECT_EQ(frame.meshes()[1].id.get(), 0x7100FFFFFFFFFFFFull);
    EXPECT_EQ(frame.text(7101), "SYSTEMS ARCHIVE");
    // These figures count categories, the second of three, while the product line below counts
    // subjects within the category, the second of six.
    EXPECT_EQ(frame.text(7103), "INFRASTRUCTURE  2/3");
    EXPECT_EQ(frame.find(7100)->base.rect, (drav_presentation::PixelRect{32, 126, 560, 822}));
    // The text still comes from the arena's product, its profile, socket kind and digest, even
    // though its parts were not drawn.
    EXPECT_EQ(frame.text(7114), "COMPILED PRODUCT // 2/6 // relay-profile/relay/abc");
    EXPECT_EQ(frame.text(7112), "FOCUS 5/5 // ROOT-DIRECTED GRID SHIELD");
    EXPECT_EQ(frame.find(7116)->base.rect.height, 45);
}

// The ship's engineering copy (195 bytes) ran past the three lines it once had and was cut
// mid-sentence; every subject's copy now has six lines, ends on an ellipsis when it is longer
// still, and the blocks under it start below its box. The focus tag's fill is a rounded tag, not
// a half-height pill whose corner pieces meet across the middle of its text.
TEST(ArchiveDrawing, TheEngineeringCopyHasRoomAndTheFocusTagNoSeamThroughItsText) {
    for (const std::size_t subject : {std::size_t{0}, std::size_t{5}, std::size_t{10}}) {
        SCOPED_TRACE(subject);
        GameFrontend f;
        ASSERT_TRUE(f.open_archive_scenario(subject, 0, 0, false));
        Frame frame;
        ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
        const auto* engineering = frame.find(7110);
        ASSERT_NE(engineering, nullptr);
        const auto& style = frame.draft->ui().texts()[engineering->text_index].style;
        EXPECT_EQ(style.max_lines, 6);
        EXPECT_EQ(style.overflow, 1);
        const auto box = engineering->base.rect;
        // Six lines of 21 pixels need 126, and the check allows 9 less, so the box must be at
        // least 117 high.
        EXPECT_GE(box.height + 9, 21 * 6);
        // Not every subject has all of these blocks, so a missing one is skipped, and those
        // present must start at or below the box's bottom edge.
        for (const std::uint64_t below : {7111u, 7115u, 7114u}) {
            if (const auto* next = frame.find(below)) {
                EXPECT_GE(next->base.rect.y, box.y + box.height) << below;
            }
        }
        const auto* tag = frame.find(7111);
        ASSERT_NE(tag, nullptr);
        // Twice the radius below the height leaves a straight stretch between the upper and lower
        // corners, so they do not meet behind the text.
        EXPECT_LT(2.0f * tag->corner_radius, static_cast<float>(tag->base.rect.height));
    }
}

// Subjects without an arena product draw their own module entries, and a subject that needs the
// ship draws no mesh when none is given, yet the interface is published in full.
TEST(ArchiveDrawing, ModuleSubjectsAndTheLongEngineeringText) {
    GameFrontend f;
    ASSERT_TRUE(f.open_archive_scenario(10, 0, 0, false));
    Frame frame;
    ASSERT_TRUE(f.publish(*frame.draft, nullptr, FrontendArenaScene{}).is_accepted());
    ASSERT_EQ(frame.meshes().size(), 1u);
    // The catalogue's 809 bytes are cut to 512 here.
    EXPECT_EQ(frame.text(7110).size(), 512u);
    EXPECT_EQ(frame.find(7115), nullptr);
    EXPECT_EQ(frame.text(7114),
              "COMPILED PRODUCT // 1/10 // power-grid-industrial@1.5.0/spawn-hangar-complex");
    GameFrontend barrier;
    ASSERT_TRUE(barrier.open_archive_scenario(12, 0, 0, false));
    Frame second;
    ASSERT_TRUE(barrier.publish(*second.draft, nullptr, FrontendArenaScene{}).is_accepted());
    EXPECT_EQ(second.text(7103), "STRUCTURES  3/3");
    EXPECT_EQ(second.text(7104), "HABITATION / COVER / PLATFORM ENGINEERING");
    // Ships without a prepared ship: the full 2D frame and no mesh.
    GameFrontend ship;
    ASSERT_TRUE(ship.open_archive_scenario(0, 0, 0, false));
    Frame third;
    ASSERT_TRUE(ship.publish(*third.draft, nullptr, FrontendArenaScene{}).is_accepted());
    EXPECT_TRUE(third.meshes().empty());
    EXPECT_EQ(third.text(7105), "VU-R2 ZOZERARARI");
    EXPECT_EQ(third.text(7114), "COMPILED PRODUCT // 1/4 // vu-r2-zozerarari");
}

// The material is chosen by subject and by the entry's position in it: the well at position 0 and
// the collar at position 1 of the same subject get different render classes.
TEST(ArchiveMaterial, RecipesByPosition) {
    const auto well = rendering::archive_material("relay-deployment-system", 4, 0,
                                                  "models/modules/relay-deployment-bay-well.glb");
    ASSERT_TRUE(well);
    EXPECT_EQ(well->render_class, 9u);
    const auto collar = rendering::archive_material(
        "relay-deployment-system", 4, 1, "models/modules/relay-deployment-bay-collar.glb");
    EXPECT_EQ(collar->render_class, 3u);
    // 13 x 1 + ((97 x 4 - 19436) mod 65536) = 13 + 46488.
    EXPECT_EQ(collar->channels.surface_treatment->weights[0], 46501.0f);
    EXPECT_EQ(collar->channels.surface_treatment->mode, 3.0f);
    EXPECT_EQ(collar->channels.debug_color->blue, 0.96f);
    EXPECT_TRUE(collar->channels.is_valid());
    const auto ridge = rendering::archive_material("ridge-tall", 19, 0, "x.glb");
    EXPECT_EQ(ridge->channels.procedural_terrain->d, 2.0f);
    EXPECT_EQ(rendering::archive_material("guided-rocket-v1", 3, 0, "x.glb")->render_class, 6u);
    // An entry position that does not fit in 32 bits yields no material rather than wrapping round
    // to position 0.
    EXPECT_FALSE(rendering::archive_material("ridge-tall", 19, std::uint64_t{1} << 32, "x.glb"));
}

TEST(ArchiveInput, SubjectsCategoriesAndTheCamera) {
    using enum DravAction;
    struct Case {
        std::size_t from;
        DravAction key;
        std::size_t to;
    };
    // Left and right wrap within a category, up and down go to the first subject of the
    // neighbouring one. With categories starting at 0, 4 and 10, right from 9 returns to 4, down
    // from 5 lands on 10, and down from 15 wraps to 0.
    const Case cases[] = {{9, UiRight, 4}, {2, UiUp, 10},   {15, UiDown, 0}, {4, UiLeft, 9},
                          {0, UiLeft, 3},  {5, UiDown, 10}, {11, UiUp, 4}};
    for (const auto& c : cases) {
        GameFrontend f;
        ASSERT_TRUE(f.open_archive_scenario(c.from, 0, 0, false));
        EXPECT_TRUE(f.update(press({c.key}).frame(), 0.016f, std::nullopt).is_none());
        EXPECT_EQ(f.archive.subject, c.to) << c.from;
    }
    GameFrontend f;
    ASSERT_TRUE(f.open_archive_scenario(0, 0, 0, false));
    const float yaw = f.archive.orbit_yaw + 6.2831855f;  // -0.64 wraps into [0, 2pi)
    (void)f.update(values({{ArchiveOrbitRight, 1.0f}}).frame(), 0.5f, std::nullopt);
    // The yaw is compared after wrapping: -0.64 becomes about 5.643, and the held key adds 0.135.
    // Comparing with the raw default would be off by a full turn.
    EXPECT_NEAR(f.archive.orbit_yaw, yaw + 0.135f, 1e-5f);
    EXPECT_TRUE(f.archive.orbit_touched);
    // Twenty frames are more than the limits need, so the checks see the stops themselves: pitch
    // 0.72 and zoom 0.55 here, -0.04 and 1.45 in the opposite direction.
    for (int i = 0; i < 20; ++i) {
        (void)f.update(values({{ArchiveOrbitUp, 1.0f}, {ArchiveZoomIn, 1.0f}}).frame(), 0.1f,
                       std::nullopt);
    }
    EXPECT_FLOAT_EQ(f.archive.orbit_pitch, 0.72f);
    EXPECT_FLOAT_EQ(f.archive.orbit_distance_scale, 0.55f);
    for (int i = 0; i < 20; ++i) {
        (void)f.update(values({{ArchiveOrbitDown, 1.0f}, {ArchiveZoomOut, 1.0f}}).frame(), 0.1f,
                       std::nullopt);
    }
    EXPECT_FLOAT_EQ(f.archive.orbit_pitch, -0.04f);
    EXPECT_FLOAT_EQ(f.archive.orbit_distance_scale, 1.45f);
    (void)f.update(press({UiDelete}).frame(), 0.1f, std::nullopt);
    // Delete restores the view, not just the flag: the pitch leaves its lower stop and returns to
    // 0.22.
    EXPECT_FALSE(f.archive.orbit_touched);
    EXPECT_FLOAT_EQ(f.archive.orbit_pitch, 0.22f);
    (void)f.update(press({MenuBack}).frame(), 0.1f, std::nullopt);
    EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
    EXPECT_EQ(f.selected_option, 6u);
}

// One frontend goes through all the steps, so their order matters: the click changes the state,
// the next frame animates, a further click changes the subject and the last one leaves the
// archive.
TEST(ArchiveInput, ThePointerRowsAndTheStateAnimation) {
    GameFrontend f;
    ASSERT_TRUE(f.open_archive_scenario(4, 1, 0, false));
    EXPECT_EQ(f.archive.state_progress, 0.0f);
    // The state button of subject 4 sits at y 664 to 708.
    (void)f.update(click({100, 680}).frame(), 0.1f, std::nullopt);
    EXPECT_EQ(f.archive.state, 1u);
    EXPECT_EQ(f.archive.state_progress_target, 200.0f);
    EXPECT_EQ(f.archive.state_progress, 0.0f);  // the animation ran before the click
    (void)f.update(FrameInput{}.frame(), 0.1f, std::nullopt);
    EXPECT_FLOAT_EQ(f.archive.state_progress, 42.0f);               // 420 x 0.1 per frame
    (void)f.update(click({400, 230}).frame(), 0.1f, std::nullopt);  // next subject
    EXPECT_EQ(f.archive.subject, 5u);
    (void)f.update(click({500, 791 + 10}).frame(), 0.1f, std::nullopt);  // back
    EXPECT_EQ(f.current_screen(), FrontendScreen::Title);
}

// Follows a launch line from its text to the opened screen. The focus field is empty, and the view
// still opens on focus 1 together with the hatch-open state.
TEST(ArchiveScenario, TheLaunchLineOpensTheArchiveOnItsState) {
    using drav_game_product::frontend_scenario::parse;
    const auto parsed =
        parse("systems-archive-subject-v1|relay-deployment-system||hatch-open|0", "");
    ASSERT_TRUE(parsed.has_value() && parsed->has_value());
    const auto& view = (*parsed)->archive_view();
    GameFrontend f;
    ASSERT_TRUE(f.open_archive_scenario(archive::subject_index(*view.subject), view.focus_index,
                                        view.state_index, view.clean_capture));
    EXPECT_EQ(f.archive.state, 1u);
    EXPECT_EQ(f.archive.focus, 1u);
    // A scenario starts at the state's progress at once, whereas the click in the test above
    // starts at 0 and animates towards the same 200.
    EXPECT_EQ(f.archive.state_progress, 200.0f);
    EXPECT_EQ(f.current_screen(), FrontendScreen::SystemsArchive);
    EXPECT_EQ(f.status_line, "LOCAL FIELD MANUAL // COMPILED PRODUCTS");
    EXPECT_FALSE(parse("systems-archive-subject-v1|no-such-subject|||0", "").has_value());
    EXPECT_FALSE(f.open_archive_scenario(7, 0, 1, false));  // a state for a stateless subject
    EXPECT_FALSE(f.open_archive_scenario(7, 1, 0, false));  // a focus out of range
    // By name: the relay tower's three states end at 2, and the boundary has none.
    const auto at = [](std::string_view id) {
        // The lookup result is dereferenced unchecked, so pass only ids that the catalogue holds.
        return archive::subject_index(*archive::find_subject(id));
    };
    EXPECT_TRUE(f.open_archive_scenario(at("relay-tower"), 0, 2, false));
    EXPECT_FALSE(f.open_archive_scenario(at("relay-tower"), 0, 3, false));
    // State 0 is accepted even for a subject without states, where it means no state at all. Any
    // higher index is refused.
    EXPECT_TRUE(f.open_archive_scenario(at("boundary"), 0, 0, false));
    EXPECT_FALSE(f.open_archive_scenario(at("boundary"), 0, 1, false));
}

}  // namespace

}  // namespace systems_archive_test
