// drav-world-publish-frame: a product that shows one fixed match frame through the world
// presentation's publish pass, for the display test (tools/playtest/world_publish_display.py).
// The local ship of team 1 stands at the origin facing +z, seen from a fixed chase camera, with a
// plasma projectile and a launch flash before it; no arena scene. DRAV_TEST_FRAME_ITEMS chooses:
//   "items"   the frame as described, the plumes idle (hover only)
//   "forward" the same with the pilot's forward axis held
//   "team2"   the same as "items" with the local ship in team 2
//   "empty"   the same camera and lights with nothing published
// After DRAV_TEST_FRAME_UPDATES updates (default 90) the product asks the host to exit.

#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_native/launch/process_entry.h"
#include "drav_presentation/store.h"
#include "drav_ship_data/prepared_ship.h"
#include "drav_test_product/test_product.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_presentation::Camera;
using drav_presentation::PresentationId;
using drav_presentation::SceneLight;
using drav_presentation::SceneLightKind;

// Codes 60 to 62 are this product's own failures. initialize returns kBadEnvironment for an
// unknown item choice and also when the fixture's lobby or flash is turned down. kRefused comes
// from update, when the store gives no draft or the draft does not take the camera or a light.
constexpr std::uint32_t kBadEnvironment = 60;
constexpr std::uint32_t kNoShip = 61;
constexpr std::uint32_t kRefused = 62;
constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;

// An unset variable and one set to nothing both give an empty view. The view points into the
// environment's own storage, so it holds only while the environment is unchanged.
std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

// The chase camera the display test projects the items' boxes with.
Camera chase_camera() {
    // The eye is 14 units behind the ship and 4 above it, looking down 3 units over 20. The flash
    // at z 6 and the bolt at z 8 are therefore 20 and 22 units ahead of it along z.
    Camera camera;
    camera.eye = {0.0f, 4.0f, -14.0f};
    camera.target = {0.0f, 1.0f, 6.0f};
    camera.vertical_fov_degrees = 60.0f;
    camera.near_clip = 0.1f;
    camera.far_clip = 1000.0f;
    return camera;
}

class WorldPublishFrame {
  public:
    // Builds the whole scene once. update only publishes it again, without update_frame, so
    // nothing here advances the bolt by its velocity or runs down the flash's lifetime.
    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost&) {
        const auto items = environment("DRAV_TEST_FRAME_ITEMS");
        // An unset choice arrives as an empty text, matches none of the four and is refused too,
        // so the caller has to name one.
        if (items != "items" && items != "forward" && items != "team2" && items != "empty")
            return std::unexpected(kBadEnvironment);
        empty_ = items == "empty";
        const auto updates = environment("DRAV_TEST_FRAME_UPDATES");
        // strtoul needs a terminated text, which a view does not promise, hence the string copy. A
        // text without a leading number gives 0, and the exit is then requested in the first
        // update.
        if (!updates.empty()) updates_ = std::strtoul(std::string(updates).c_str(), nullptr, 10);
        // The path is relative, so the process must start in the directory that holds assets. A
        // file that does not open leaves the bytes empty, and prepare then judges those.
        std::ifstream in("assets/models/ship/vu-r2-zozerarari/ship.runtime.json", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        auto ship = drav_ship_data::prepare(bytes);
        if (!ship) return std::unexpected(kNoShip);
        ship_.emplace(std::move(*ship));

        // The local player is 1 (team 1), or 2 (team 2) for "team2".
        const std::uint8_t player = items == "team2" ? 2 : 1;
        auto local = drav_client_network::InterpolatedShipFrame{};
        local.player.value = player;
        local.visible = true;
        // The identity rotation, with w first: the ship keeps its model's own axes.
        local.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
        drav_client_network::InterpolatedWorldFrame frame;
        frame.records[frame.count++] = local;
        world_.sampled_world = frame;
        world_.local_player = player;
        // Players 0 and 1 are team 1, 2 and 3 team 2 (the roster's halves).
        std::vector<drav_protocol::LobbySlot> slots(4);
        for (std::uint8_t p = 0; p < 4; ++p) {
            slots[p].player_id = p;
            slots[p].team =
                p < 2 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
            slots[p].display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        }
        auto lobby = drav_protocol::LobbyState::try_new(
            slots, 0, *drav_protocol::ProtocolText<128>::try_new("fixture"),
            drav_protocol::lobby::LobbyIntermissionState::Waiting,
            drav_protocol::lobby::LobbyPhase::Playing, std::nullopt, false);
        if (!lobby) return std::unexpected(kBadEnvironment);
        // The lobby tells the publish pass each player's team, so the roster must contain the
        // local player chosen above.
        world_.lobby = *lobby;

        wp::ProjectilePresentation plasma;
        plasma.kind = 0;
        plasma.index = 0;
        plasma.wire_kind = 0;
        plasma.position = {2.5f, 2.0f, 8.0f};
        plasma.velocity = {0.0f, 0.0f, 60.0f};
        plasma.radius = 0.6f;
        plasma.fade_in = 1.0f;
        world_.projectiles.push_back(plasma);
        wp::TransientEffect flash;
        flash.kind = wp::kLaunchFlashKind;
        flash.position = {-2.5f, 1.5f, 6.0f};
        flash.scale = 1.5f;
        flash.color = {0.3f, 0.8f, 1.0f};
        flash.params = {3.0f, 1.0f, 1.0f};
        flash.lifetime = 1.0f;
        if (!world_.admit_transient(flash)) return std::unexpected(kBadEnvironment);

        // The context takes the address of the ship held in ship_. From here on ship_ must not be
        // emplaced again or reset, nor this object moved.
        context_.catalogue = {true, &*ship_};
        // Only the first channel differs between the choices: 1 for "forward", the default for the
        // other three.
        if (items == "forward")
            context_.pilot = wp::PilotChannels{1, 0, 0, false, false};
        else
            context_.pilot = wp::PilotChannels{};
        return {};
    }

    // Each update fills a fresh draft in the order camera, lights, world, and publishes it last. A
    // failure on the way returns before store_.publish().
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double, float) {
        auto draft = store_.begin(kWidth, kHeight, 1.0f);
        if (!draft) return std::unexpected(kRefused);
        if (draft->set_camera(chase_camera()) != drav_presentation::CameraAnswer::Accepted)
            return std::unexpected(kRefused);
        const SceneLight sun{PresentationId::try_new(1).value(),
                             {1.0f, 0.95f, 0.9f},
                             {},
                             {-0.4f, -1.0f, 0.3f},
                             1.0f,
                             0.0f,
                             0.0f,
                             0,
                             static_cast<std::uint8_t>(SceneLightKind::Directional)};
        // An ambient light comes from everywhere, so both vectors stay zero. Its id differs from
        // the sun's because both lie in the same draft.
        const SceneLight ambient{PresentationId::try_new(2).value(),
                                 {0.2f, 0.22f, 0.28f},
                                 {},
                                 {},
                                 1.0f,
                                 0.0f,
                                 0.0f,
                                 0,
                                 static_cast<std::uint8_t>(SceneLightKind::Ambient)};
        if (!draft->push_light(sun).is_accepted() || !draft->push_light(ambient).is_accepted())
            return std::unexpected(kRefused);
        // "empty" skips only the world pass. Camera and lights are already in the draft, so its
        // picture differs from "items" by the published things alone.
        if (!empty_) {
            if (auto published = world_.publish_world(*draft, context_); !published) {
                std::fprintf(stderr, "[world-publish-frame] publish failed code=%u\n",
                             published.error());
                // The publish pass's own code is passed on unchanged, not turned into kRefused.
                return std::unexpected(published.error());
            }
        }
        store_.publish();
        // frame_ is raised before the comparison, so with 90 the request falls in the 90th update.
        // The host's answer is kept: a refused request is repeated in the next update, an accepted
        // one is not.
        if (++frame_ >= updates_ && !exit_requested_) exit_requested_ = host.request_exit();
        return {};
    }

    void shutdown(drav_host_api::ProductHost&) {}

    const drav_presentation::PresentationFrame& presentation() const { return store_.front(); }

  private:
    bool empty_ = false;
    bool exit_requested_ = false;
    std::uint64_t frame_ = 0;
    std::uint64_t updates_ = 90;
    // Declared before context_, which points into it, and so destroyed after it.
    std::optional<drav_ship_data::PreparedShip> ship_;
    drav_game_product::WorldPresentation world_;
    wp::PublishContext context_;
    drav_presentation::PresentationStore store_ =
        drav_presentation::PresentationStore::new_with_particle_emitters({512, 8, 4, 1}, 64);
};

using FrameEntry = drav_entry_abi::ApplicationEntry<WorldPublishFrame>;

}  // namespace

int main(int argc, char** argv) {
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.identity = "drav-world-publish-frame";
    descriptor.display_name = "Dravmark world publish frame";
    descriptor.kind = drav_entry_abi::kApplicationKindPresentation;
    // Every bit of the mask is kept except the audio capability, which is cleared.
    descriptor.capability_flags = 0x7ffff1 & ~drav_entry_abi::kCapabilityAudio;
    // Static, like the presentation table below, because the entry table keeps working with their
    // addresses while the product runs.
    static drav_entry_abi::EntryConstructor constructor;
    const auto raw = descriptor.raw();
    auto table = FrameEntry::entry_table(&constructor);
    // The composition is the test product's: the game's passes and programs.
    static drav_entry_abi::RawPresentationTableV1 presentation = *table.presentation;
    // Only the composition is replaced in the copy; the other entries stay as ApplicationEntry
    // filled them.
    presentation.composition = &drav_test_product::test_product_composition;
    table.presentation = &presentation;
    // A status other than zero means refusal, and the process ends with 2 before the desktop run
    // starts.
    if (const auto refused =
            dravApplicationEntryValidateV1(&raw, &table, drav_entry_abi::kCapabilityAll)) {
        std::fprintf(stderr, "[world-publish-frame] entry table refused status=%u\n", refused);
        return 2;
    }
    const std::int32_t result = dravRunGameDesktopV1(&raw, &table, argc, argv);
    // The unsigned cast turns negative results into huge numbers, so one comparison catches both
    // ends: 61 stays 61, while -1 and 256 become 1. Where an exit status keeps only its low eight
    // bits, 256 would otherwise read as success.
    return static_cast<std::uint32_t>(result) < 256 ? static_cast<int>(result) : 1;
}
