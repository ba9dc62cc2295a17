// The publish pass: its order and identities, the retained slots, the ship, weapon and effect
// items, the residency meshes, the hangar materialization and the collapsing towers.

#include "arena_loader.h"
#include "drav_game_product/world_presentation/materialization.h"
#include "drav_game_product/world_presentation/projectile_render.h"
#include "drav_game_product/world_presentation/residency.h"
#include "drav_game_product/world_presentation/ship.h"
#include "drav_game_product/world_presentation/tower_collapse.h"
#include "drav_presentation/store.h"
#include "drav_runtime/physical_tower_debris.h"
#include "drav_runtime/rendered_debris.h"
#include "drav_ship_data/prepared_ship.h"
#include "presentation_fixture.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace publishing_test {

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;
using drav_presentation::PresentationStore;
using wp_test::live_ship;
using wp_test::world_of;

// The default mesh capacity is far above what these tests push. Tests about refusals pass a small
// number instead.
constexpr std::uint64_t kMeshes = 8192;

// Loaded once into a function static, so the pointers that contexts take from this reference stay
// valid across tests.
const drav_ship_data::PreparedShip& ship_definition() {
    static const auto products = drav_runtime_test::packaged_ship_products();
    return *products.ship;
}

const arena_data::PreparedArenaData& rift() {
    return drav_runtime_test::generated_arena("rift-crucible").data;
}

PresentationStore store(std::uint64_t meshes = kMeshes, std::uint64_t emitters = 64) {
    return PresentationStore::new_with_particle_emitters({meshes, 16, 16, 1}, emitters);
}

// The usual context: a catalogue with its ship, and an arena only when given. Without the arena no
// pad or tower can be looked up, and the pilot is left unset, so plumes follow velocity.
wp::PublishContext installed(const arena_data::PreparedArenaData* arena = nullptr) {
    wp::PublishContext context;
    context.catalogue = {true, &ship_definition()};
    context.arena = arena;
    return context;
}

// What one pass left behind. The id lists are copies in push order, while frame is borrowed from
// the draft, so look-ups through it are made before the store is used for another pass.
struct Published {
    std::vector<std::uint64_t> meshes;
    std::vector<std::uint64_t> emitters;
    std::optional<std::uint16_t> error;
    const drav_presentation::PresentationFrame* frame = nullptr;

    // A linear search that returns null for an id that was not pushed, which tests use to tell
    // "absent" from "present but invisible".
    const drav_presentation::MeshInstance* mesh(std::uint64_t id) const {
        for (const auto& m : frame->meshes.span())
            if (m.id.get() == id) return &m;
        return nullptr;
    }
    // Emitters are looked up apart from meshes because the two kinds reuse numbers:
    // 0xF0D0000000000001 is both a residency mesh and the first tower emitter.
    const drav_presentation::ParticleEmitter* emitter(std::uint64_t id) const {
        for (const auto& e : frame->particle_emitters.span())
            if (e.id.get() == id) return &e;
        return nullptr;
    }
};

Published run(const WorldPresentation& world, PresentationStore& s,
              const wp::PublishContext& context) {
    auto draft = s.begin(64, 64, 1.0f);
    EXPECT_TRUE(draft.has_value());
    Published out;
    // A failure is recorded and not asserted here. The frame is still read afterwards, so a test
    // can check the code together with the items pushed before the refusal.
    if (auto published = world.publish_world(*draft, context); !published)
        out.error = published.error();
    out.frame = &draft->frame();
    for (const auto& m : draft->frame().meshes.span())
        out.meshes.push_back(m.id.get());
    for (const auto& e : draft->frame().particle_emitters.span())
        out.emitters.push_back(e.id.get());
    return out;
}

drav_protocol::LobbyState lobby_of(std::uint8_t players, bool swapped = false) {
    std::vector<drav_protocol::LobbySlot> slots;
    for (std::uint8_t p = 0; p < players; ++p) {
        drav_protocol::LobbySlot slot;
        slot.player_id = p;
        // The first half of the players form TeamA: of 4 players 0 and 1, of 2 only player 0, and
        // of 20 players 0 to 9.
        slot.team =
            p < players / 2 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    auto state = drav_protocol::LobbyState::try_new(
        slots, 0, *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
        drav_protocol::lobby::LobbyIntermissionState::Waiting,
        drav_protocol::lobby::LobbyPhase::Playing, std::nullopt, swapped);
    EXPECT_TRUE(state.has_value());
    return *state;
}

// Absolute tolerance. A NaN on either side compares false and so counts as not near.
bool near(float a, float b, float tolerance = 1e-5f) {
    return std::fabs(a - b) <= tolerance;
}

std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t count) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = 0; i < count; ++i)
        out.push_back(first + i);
    return out;
}

// --- order and identities ---

TEST(WorldPublish, AnEmptyFramePushesResidencyMeshesThenTheIdleEmittersInOrder) {
    WorldPresentation world;
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_FALSE(out.error);
    // The order matters as well as the set: the two shared models come first under 0xF0D1, then
    // the ship's three under 0xF0D0. With nothing sampled these five are the entire mesh list.
    const std::vector<std::uint64_t> meshes{0xF0D1000000000001ull, 0xF0D1000000000002ull,
                                            0xF0D0000000000001ull, 0xF0D0000000000002ull,
                                            0xF0D0000000000003ull};
    EXPECT_EQ(out.meshes, meshes);
    // Eight materialization slots followed by four tower slots are pushed even when idle, so an
    // empty world still shows twelve emitters.
    auto emitters = range(0xF070000000000001ull, 8);
    const auto towers = range(0xF0D0000000000001ull, 4);
    emitters.insert(emitters.end(), towers.begin(), towers.end());
    EXPECT_EQ(out.emitters, emitters);
    for (const auto& m : out.frame->meshes.span()) {
        // The meshes are there to keep their models loaded, so they must not be seen: invisible
        // and in render class 0.
        EXPECT_EQ(m.visible, 0);
        EXPECT_EQ(m.render_class, 0u);
    }
    EXPECT_EQ(out.mesh(0xF0D0000000000002ull)->asset.as_str(),
              "models/ship/vu-r2-zozerarari/attachments/plasma-cannon-left-d30be58e58eea81f.glb");
}

// The dash around the instrument screens is the cockpit interior: it wears its pilot's team
// colour, as the hull does.
TEST(WorldPublish, TheCockpitInteriorWearsItsPilotsTeamTint) {
    struct Row {
        std::uint8_t player;
        drav_presentation::DebugColor tint;
    };
    // lobby_of(4): players 0 and 1 are on team 1, players 2 and 3 on team 2.
    const Row rows[] = {{1, drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f}},
                        {2, drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f}}};
    for (const auto& row : rows) {
        WorldPresentation world;
        world.sampled_world = world_of({live_ship(row.player, {0, 0, 0})});
        world.lobby = lobby_of(4);
        // The interior is expected to be visible, so the ship has to be both the local player's
        // and the owner of the cockpit.
        world.local_player = row.player;
        world.cockpit_owner = row.player;
        auto s = store();
        const auto out = run(world, s, installed());
        ASSERT_FALSE(out.error) << int{row.player};
        const auto* interior = out.mesh(0xF0C0000000000001ull);
        // Per-player ids are the family's base plus the player number, and the base already ends
        // in 1. Player 1's hull is therefore 0xF010000000000002.
        const auto* hull = out.mesh(0xF010000000000001ull + row.player);
        ASSERT_NE(interior, nullptr) << int{row.player};
        ASSERT_NE(hull, nullptr) << int{row.player};
        EXPECT_EQ(interior->visible, 1) << int{row.player};
        EXPECT_EQ(interior->material.debug_color, row.tint) << int{row.player};
        EXPECT_EQ(hull->material.debug_color, row.tint) << int{row.player};
    }
}

TEST(WorldPublish, RosterPlayersGetTheirTeamTintOrNone) {
    WorldPresentation world;
    // The pairs are player and team. Teams 1 and 2 have a tint, while 0 and 255 stand for values
    // without one and must leave the colour unset instead of choosing some default.
    world.roster = {{1, 1}, {2, 2}, {3, 0}, {4, 255}};
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_FALSE(out.error);
    struct Row {
        std::uint64_t player;
        std::optional<drav_presentation::DebugColor> tint;
    };
    const Row rows[] = {{1, drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f}},
                        {2, drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f}},
                        {3, std::nullopt},
                        {4, std::nullopt}};
    for (const auto& row : rows) {
        // The hull and cannon families are checked in the same way, because a slot whose two parts
        // disagreed on tint would show as soon as the ship appeared.
        for (const std::uint64_t base : {0xF010000000000001ull, 0xF020000000000001ull}) {
            const auto* mesh = out.mesh(base + row.player);
            ASSERT_NE(mesh, nullptr) << row.player;
            EXPECT_EQ(mesh->material.debug_color, row.tint) << row.player;
            EXPECT_EQ(mesh->visible, 0);
        }
        ASSERT_NE(out.emitter(0xF080000000000001ull + row.player), nullptr);
        // A zero channel word means that no nozzle is lit, so the retained emitter exists without
        // showing a plume.
        EXPECT_EQ(out.emitter(0xF080000000000001ull + row.player)->word, 0u);
        EXPECT_EQ(out.mesh(0xF040000000000001ull + row.player)->visible, 0);
        EXPECT_EQ(out.mesh(0xF050000000000001ull + row.player)->visible, 0);
    }
    // The retained cannon hangs on its hull.
    const auto& attachment = out.mesh(0xF020000000000002ull)->resources.attachment;
    ASSERT_TRUE(attachment.has_value());
    // Both ids end in 2, the slot of player 1, so the cannon is tied to its own player's hull and
    // not to a neighbour's.
    EXPECT_EQ(attachment->parent.get(), 0xF010000000000002ull);
}

TEST(WorldPublish, WithoutACatalogueARetainedSlotIsOnlyItsHullAndNothingIsKeptResident) {
    WorldPresentation world;
    world.roster = {{5, 1}};
    auto s = store();
    const auto out = run(world, s, {});
    ASSERT_FALSE(out.error);
    const std::vector<std::uint64_t> meshes{0xF010000000000006ull};
    // Cannon, beam, glow and thrusters all depend on the catalogue, and so do the residency
    // meshes. The twelve emitters are the idle hangar and tower slots, with no thruster emitter
    // among them.
    EXPECT_EQ(out.meshes, meshes);
    EXPECT_EQ(out.emitters.size(), 12u);
}

TEST(WorldPublish, EachRetainedSlotStepAnswersItsCodeWhenRefused) {
    struct Row {
        std::uint64_t taken;
        bool emitter;
        std::uint16_t code;
    };
    // The ids all belong to player 7, whose slots end in 8. One of them is occupied in advance per
    // row, so the push with that id is refused while the others would succeed, and the code tells
    // which step failed.
    const Row rows[] = {{0xF010000000000008ull, false, 826},
                        {0xF020000000000008ull, false, 828},
                        {0xF040000000000008ull, false, 832},
                        {0xF050000000000008ull, false, 834},
                        {0xF080000000000008ull, true, 830}};
    for (const auto& row : rows) {
        WorldPresentation world;
        auto s = store();
        auto draft = s.begin(64, 64, 1.0f);
        ASSERT_TRUE(draft.has_value());
        if (row.emitter) {
            // A materialization emitter is borrowed as a valid body and given the thruster's id.
            // The push has to be accepted, or the id would not be taken.
            auto taken = wp::materialization::retained_emitter(0);
            ASSERT_TRUE(taken.has_value());
            taken->id = *drav_presentation::PresentationId::try_new(row.taken);
            ASSERT_TRUE(draft->push_particle_emitter(std::move(*taken)).is_accepted());
        } else {
            drav_presentation::MeshInstance taken(
                *drav_presentation::PresentationId::try_new(row.taken),
                *drav_presentation::AssetLocator::try_new("models/cube.glb"));
            ASSERT_TRUE(draft->push_mesh(taken).is_accepted());
        }
        // The slot function is called directly, so the answer is the step's own code and no
        // earlier stage of the pass can get in first.
        const auto answer = world.publish_retained_slot(*draft, {true, &ship_definition()}, 7, 1);
        ASSERT_FALSE(answer.has_value()) << row.code;
        EXPECT_EQ(answer.error(), row.code);
    }
}

WorldPresentation busy_world() {
    WorldPresentation world;
    auto a = live_ship(1, {10.0f, 2.0f, 30.0f});
    a.velocity = {0.0f, 0.0f, 200.0f};
    // Ship 1 carries a charge and ship 2 a beam, so the charge glow and the beam are each real on
    // one ship and a placeholder on the other.
    a.charge_present = 1;
    a.charge = 400;
    auto b = live_ship(2, {-40.0f, 2.0f, 30.0f});
    b.status_flag_18 = true;
    b.beam_presentation_length = 50.0f;
    world.sampled_world = world_of({a, b});
    world.lobby = lobby_of(4);
    for (std::int32_t i = 0; i < 3; ++i) {
        wp::ProjectilePresentation p;
        p.kind = 0;
        // Indices 0, 5 and 10 are deliberately not consecutive. They give ids ending in 1, 6 and
        // B, which shows that an id follows the projectile's index and not its place in the list.
        p.index = i * 5;
        p.wire_kind = static_cast<std::uint8_t>(i);
        p.position = {static_cast<float>(i), 1.0f, 2.0f};
        p.velocity = {0.0f, 0.0f, 90.0f};
        world.projectiles.push_back(p);
    }
    wp::TransientEffect flash;
    flash.kind = wp::kMetalImpactKind;
    flash.scale = 2.0f;
    flash.lifetime = 0.5f;
    EXPECT_TRUE(world.admit_transient(flash));
    // The preview point adds a pair of rockets to the projectile family.
    world.ordnance_preview = std::array<float, 3>{3.0f, 4.0f, 5.0f};
    return world;
}

TEST(WorldPublish, TheSameStatePublishedTwiceGivesTheSameIdsInTheSameOrder) {
    const WorldPresentation world = busy_world();
    auto s = store();
    const auto first = run(world, s, installed(&rift()));
    ASSERT_FALSE(first.error);
    // The lists are copied before the store publishes and starts its second draft, so the
    // comparison does not depend on the first frame still being intact.
    const auto meshes = first.meshes;
    const auto emitters = first.emitters;
    s.publish();
    const auto second = run(world, s, installed(&rift()));
    ASSERT_FALSE(second.error);
    EXPECT_EQ(second.meshes, meshes);
    EXPECT_EQ(second.emitters, emitters);
    // Ship 1: hull, cannon, beam placeholder, glow after the residency meshes; ship 2 next.
    const std::vector<std::uint64_t> head{
        0xF010000000000002ull, 0xF020000000000002ull, 0xF040000000000002ull, 0xF050000000000002ull,
        0xF010000000000003ull, 0xF020000000000003ull, 0xF040000000000003ull, 0xF050000000000003ull};
    ASSERT_GE(meshes.size(), 5u + head.size());
    // Positions 0 to 4 are the residency meshes, so the two ships' eight items occupy 5 to 12.
    EXPECT_EQ(std::vector<std::uint64_t>(meshes.begin() + 5, meshes.begin() + 13), head);
    // Then the projectiles, the ordnance preview pair and the effect.
    const std::vector<std::uint64_t> tail{0xF030000000000001ull, 0xF030000000000006ull,
                                          0xF03000000000000Bull, 0xF030000000000001ull + 30000,
                                          0xF030000000000001ull + 30001};
    // Indices 30000 and 30001 share the projectiles' id family, which keeps the preview pair clear
    // of small projectile indices such as 0, 5 and 10.
    EXPECT_EQ(std::vector<std::uint64_t>(meshes.begin() + 13, meshes.begin() + 18), tail);
    // The effect closes the list. Its slot number is assigned on admission, so only the family in
    // the top twelve bits is compared.
    EXPECT_EQ(meshes.back() & 0xFFF0000000000000ull, 0xF060000000000000ull);
}

TEST(WorldPublish, AMeshCapacityExhaustedAmongTheProjectilesEndsWith812KeepingEarlierItems) {
    WorldPresentation world;
    for (std::int32_t i = 0; i < 6; ++i) {
        wp::ProjectilePresentation p;
        p.index = i;
        world.projectiles.push_back(p);
    }
    // Room for 5 + 3 = 8 meshes, so the fourth of six projectiles is the first to be refused.
    auto s = store(8);  // the five residency meshes and three projectiles
    const auto out = run(world, s, installed());
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(*out.error, 812);
    const std::vector<std::uint64_t> kept{
        0xF0D1000000000001ull, 0xF0D1000000000002ull, 0xF0D0000000000001ull, 0xF0D0000000000002ull,
        0xF0D0000000000003ull, 0xF030000000000001ull, 0xF030000000000002ull, 0xF030000000000003ull};
    // A refusal ends the pass without rolling back: what was accepted stays in the draft. The four
    // tower emitters are missing because their stage comes after the projectiles.
    EXPECT_EQ(out.meshes, kept);
    EXPECT_EQ(out.emitters.size(), 8u);  // the idle materialization emitters came before
}

// --- ships ---

TEST(ShipPublish, AWreckFadesFromTwoPointFourToThreePointSixSeconds) {
    struct Row {
        float cooling;
        float opacity;
    };
    for (const Row row :
         {Row{0.0f, 1.0f}, Row{2.4f, 1.0f}, Row{3.0f, 0.54f}, Row{3.6f, 0.08f}, Row{9.0f, 0.08f}}) {
        EXPECT_TRUE(near(wp::ship::wreck_opacity(row.cooling), row.opacity)) << row.cooling;
    }
}

TEST(ShipPublish, AWreckIsDrawnVisibleWithItsDamageTreatmentAndNoPlume) {
    WorldPresentation world;
    auto ship = live_ship(3, {1.0f, 2.0f, 3.0f});
    // The sampled record and the wreck share player 3 but differ in position and visibility, so
    // the checks below reveal which of the two was drawn: (7, 8, 9) is the wreck's.
    ship.visible = false;  // the frame says it is gone; the wreck shows anyway
    world.sampled_world = world_of({ship});
    wp::CoolingWreckage wreck;
    wreck.ship = live_ship(3, {7.0f, 8.0f, 9.0f});
    wreck.cooling = 3.0f;
    world.wrecks.push_back(wreck);
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_FALSE(out.error);
    const auto* hull = out.mesh(0xF010000000000004ull);
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(hull->visible, 1);
    // A cooling time of 3.0 s gives the 0.54 from the test above, so the same fade reaches the
    // published hull.
    EXPECT_TRUE(near(hull->alpha, 0.54f));
    EXPECT_EQ(hull->position, (drav_presentation::Vec3{7.0f, 8.0f, 9.0f}));
    ASSERT_TRUE(hull->material.surface_treatment.has_value());
    EXPECT_EQ(hull->material.surface_treatment->weights,
              (std::array<float, 5>{3.0f, 1.0f, 0.72f, 1.0f, 0.0f}));
    EXPECT_EQ(hull->material.surface_treatment->value, 3.0f);
    EXPECT_EQ(out.mesh(0xF020000000000004ull)->visible, 1);
    // The wreck keeps its thruster emitter in the frame, but with an empty channel word.
    EXPECT_EQ(out.emitter(0xF080000000000004ull)->word, 0u);
}

TEST(ShipPublish, VelocityInTheShipsOwnAxesLightsItsChannels) {
    using namespace wp::ship;
    const std::array<float, 4> identity{1, 0, 0, 0};
    // A quarter turn about y: the ship's forward is world +X.
    const float h = std::sqrt(0.5f);
    // w = cos 45° and y = sin 45°: a quaternion holds half of the 90° turn.
    const std::array<float, 4> facing_x{h, 0, h, 0};
    struct Row {
        std::array<float, 4> orientation;
        std::array<float, 3> velocity;
        std::uint32_t bits;
    };
    // Hover is lit in every row. A speed of 0.4 is too slow to light a direction, 100 lights
    // forward without the boost, and 200 lights both. +x is the ship's right and −y is down.
    const Row rows[] = {
        {identity, {0, 0, 200}, kHover | kForward | kBoostForward},
        {identity, {0, 0, 0.4f}, kHover},
        {identity, {0, 0, 100}, kHover | kForward},
        {identity, {0, 0, -3}, kHover | kReverse},
        {identity, {2, -2, 0}, kHover | kStrafeRight | kLiftDown},
        {identity, {-2, 2, 0}, kHover | kStrafeLeft | kLiftUp},
        {facing_x, {200, 0, 0}, kHover | kForward | kBoostForward},
    };
    for (const auto& row : rows) {
        // In the last row the world velocity (200, 0, 0) is turned back into the ship's axes and
        // becomes 200 forward, the same bits as the first row. Without that step it would count as
        // strafing right.
        EXPECT_EQ(velocity_channel_bits(row.orientation, row.velocity), row.bits)
            << row.velocity[0] << " " << row.velocity[1] << " " << row.velocity[2];
    }
}

TEST(ShipPublish, ThePilotsAxesAndSwitchesLightTheLocalShip) {
    using namespace wp::ship;
    struct Row {
        wp::PilotChannels pilot;
        std::uint32_t bits;
    };
    // The three axes are forward, strafe and yaw, with signs choosing the direction; the switches
    // are lift and boost. The last row shows that boost lights the forward nozzles even with the
    // forward axis at rest.
    const Row rows[] = {
        {{0, 0, 0, false, false}, kHover},
        {{1, -1, 1, false, false}, kHover | kForward | kStrafeLeft | kYawRight},
        {{-1, 1, -1, true, false}, kHover | kReverse | kStrafeRight | kYawLeft | kLiftUp},
        {{0, 0, 0, false, true}, kHover | kForward | kBoostForward},
    };
    for (const auto& row : rows)
        EXPECT_EQ(pilot_channel_bits(row.pilot), row.bits);

    // Through the pass: the local ship follows the pilot, another ship its velocity.
    WorldPresentation world;
    auto local = live_ship(1, {0, 0, 0});
    // Both ships fly forward at 200, so velocity alone would light the same bits on both. The
    // pilot's reverse axis is what has to make the local one differ.
    local.velocity = {0, 0, 200};
    auto other = live_ship(2, {30, 0, 0});
    other.velocity = {0, 0, 200};
    world.sampled_world = world_of({local, other});
    world.local_player = 1;
    auto context = installed();
    // The pilot input belongs to the context and not to the world, and applies to the ship whose
    // player number equals local_player.
    context.pilot = wp::PilotChannels{-1, 0, 0, false, false};
    auto s = store();
    const auto out = run(world, s, context);
    ASSERT_FALSE(out.error);
    // Player 1's emitter ends in 2. It shows reverse against the actual motion, while player 2's
    // below follows its velocity.
    EXPECT_EQ(out.emitter(0xF080000000000002ull)->word, kHover | kReverse);
    EXPECT_EQ(out.emitter(0xF080000000000003ull)->word, kHover | kForward | kBoostForward);
    EXPECT_EQ(out.emitter(0xF080000000000002ull)->position, (drav_presentation::Vec3{0, 0, 0}));
}

TEST(ShipPublish, OnlyKnownChannelNamesHaveBits) {
    using namespace wp::ship;
    EXPECT_EQ(channel_bit("forward"), kForward);
    EXPECT_EQ(channel_bit("hover"), kHover);
    EXPECT_EQ(channel_bit("boost-forward"), kBoostForward);
    // An unknown name gives 0 and no error, so a channel without a plume simply adds nothing when
    // the bits are combined. Matching respects letter case.
    EXPECT_EQ(channel_bit("cannon-pitch"), 0u);
    EXPECT_EQ(channel_bit("Forward"), 0u);
}

TEST(ShipPublish, TheThrusterEmitterCarriesOneProgramFrameForEachChannelledNozzle) {
    // Built for player 5, so the id ends in 6.
    const auto emitter = wp::ship::retained_ship_thruster_emitter(5, {true, &ship_definition()});
    ASSERT_TRUE(emitter.has_value());
    EXPECT_EQ(emitter->id.get(), 0xF080000000000006ull);
    EXPECT_EQ(emitter->config.particle_capacity, 192);
    EXPECT_EQ(emitter->config.first_timing, 0.22f);
    EXPECT_EQ(emitter->config.style, (std::array<std::uint32_t, 2>{1, 1}));
    ASSERT_TRUE(emitter->config.texture.has_value());
    EXPECT_EQ(emitter->config.texture->as_str(), "textures/particle.png");
    EXPECT_EQ(emitter->config.compute_shader.as_str(), "shaders/ship_thruster.comp.spv");
    // The count is worked out again from the manifest. An actuator with at least one known channel
    // adds one entry per effect frame, and one entry even when it lists none: 3 frames add 3, no
    // frames add 1.
    std::size_t expected = 0;
    for (const auto& actuator : ship_definition().manifest().actuators) {
        std::uint32_t bits = 0;
        for (const auto& channel : actuator.controlChannels)
            bits |= wp::ship::channel_bit(channel);
        if (bits != 0) expected += std::max<std::size_t>(actuator.fxFrames.size(), 1);
    }
    // Without this, a manifest with no recognised channels would make the comparison below hold as
    // 0 == 0.
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(emitter->program().size(), expected);
    for (const auto& frame : emitter->program()) {
        // An entry whose selector is zero could not be lit by any channel bit, so none may be
        // present.
        EXPECT_NE(frame.selector, 0u);
        EXPECT_GT(frame.duration, 0.0f);
    }
    EXPECT_TRUE(emitter->is_valid());
    // Another product has no plumes.
    EXPECT_FALSE(wp::ship::retained_ship_thruster_emitter(5, {true, nullptr}).has_value());
}

TEST(ShipPublish, TheCannonsWorldPoseIsItsNodeFrameComposedWithTheHulls) {
    auto ship = live_ship(4, {5.0f, 6.0f, 7.0f});
    const float h = std::sqrt(0.5f);
    ship.rotation = {h, 0.0f, h, 0.0f};
    // A small pitch keeps the node's frame from being the unturned one, so a cannon that ignored
    // the angle would not match.
    ship.signed_angle = 0.1f;
    ship.velocity = {1.0f, 2.0f, 3.0f};
    const auto cannon = wp::ship::cannon_mesh(ship, {true, &ship_definition()}, 1, 0.5f);
    ASSERT_TRUE(cannon.has_value());
    // The expected pose is derived from the same node frame as the cannon's, but composed here by
    // hand.
    const auto node = ship_definition().cannon_pitch_node_frame(0.1f);
    ASSERT_TRUE(node.has_value());
    const drav_presentation::Vec3 forward{static_cast<float>(node->forward.x),
                                          static_cast<float>(node->forward.y),
                                          static_cast<float>(node->forward.z)};
    const drav_presentation::Vec3 up{static_cast<float>(node->up.x), static_cast<float>(node->up.y),
                                     static_cast<float>(node->up.z)};
    const auto local = drav_presentation::Quaternion::from_forward_up(forward, up);
    ASSERT_TRUE(local.has_value());
    // The hull's turn comes first in the composition and the node's local turn second. Quaternion
    // products do not commute, so swapping them would turn the pitch about a world axis instead of
    // the ship's.
    const auto expected = drav_presentation::Quaternion::compose({h, 0.0f, h, 0.0f}, *local);
    EXPECT_EQ(cannon->rotation, expected);
    // A quarter turn about y takes (x, y, z) to (z, y, −x).
    const float x = static_cast<float>(node->position.x);
    const float y = static_cast<float>(node->position.y);
    const float z = static_cast<float>(node->position.z);
    // World position is the hull's plus the turned offset, which is why the node's z appears in x
    // here and its x is subtracted from the hull's z below.
    EXPECT_TRUE(near(cannon->position.x, 5.0f + z, 1e-4f));
    EXPECT_TRUE(near(cannon->position.y, 6.0f + y, 1e-4f));
    EXPECT_TRUE(near(cannon->position.z, 7.0f - x, 1e-4f));
    ASSERT_TRUE(cannon->resources.attachment.has_value());
    EXPECT_EQ(cannon->resources.attachment->parent.get(), 0xF010000000000005ull);
    // The attachment keeps the local rotation, not the composed one, since it is relative to the
    // parent hull. Player 4's hull ends in 5.
    EXPECT_EQ(cannon->resources.attachment->frame_rotation, *local);
    EXPECT_EQ(cannon->alpha, 0.5f);
    EXPECT_EQ(cannon->velocity, (drav_presentation::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(cannon->material.debug_color,
              (drav_presentation::DebugColor{0.04f, 0.95f, 0.22f, 1.0f}));
}

// The cannon carries its two reduced levels, the packaged files beside its model.
TEST(ShipPublish, TheCannonCarriesItsReducedLevels) {
    const auto cannon = wp::ship::cannon_mesh(live_ship(4, {0.0f, 0.0f, 0.0f}),
                                              {true, &ship_definition()}, 1, 1.0f);
    ASSERT_TRUE(cannon.has_value());
    ASSERT_TRUE(cannon->resources.reduced_level.has_value());
    ASSERT_TRUE(cannon->resources.coarse_level.has_value());
    const std::string folder = "models/ship/vu-r2-zozerarari/attachments/";
    EXPECT_EQ(cannon->resources.reduced_level->as_str(), folder + "plasma-cannon-left-lod1.glb");
    EXPECT_EQ(cannon->resources.coarse_level->as_str(), folder + "plasma-cannon-left-lod2.glb");
    const std::filesystem::path package =
        std::filesystem::path(DRAV_BINARY_DIR) / "package" / "assets";
    // Correct names are not enough: both files also have to exist in the built package, or the
    // locators would point at nothing.
    for (const auto* level : {&*cannon->resources.reduced_level, &*cannon->resources.coarse_level})
        EXPECT_TRUE(std::filesystem::is_regular_file(package / level->as_str())) << level->as_str();
}

// A model's levels come from its digest-named path; a path of another form has none.
TEST(ShipPublish, LevelsAreNamedAfterTheModelWithoutItsDigest) {
    // The digest is 64 characters long and a model's file name carries the first 16 of them, so
    // two strings of the same letter make a matching pair.
    const std::string digest(64, 'a');
    const std::string sixteen(16, 'a');
    struct Case {
        std::string path;
        std::string sha256;
        const char* reduced;  // null: none
    };
    // The accepted form is a stem, a dash, sixteen digest characters and ".glb", with or without a
    // folder. The refused rows each break one part. The 205-character stem fails on length: with
    // "-lod1.glb" it comes to 214 bytes, beyond the 211 that a ship asset path may have.
    const Case cases[] = {
        {"attachments/gun-" + sixteen + ".glb", digest, "attachments/gun-lod1.glb"},
        {"gun-" + sixteen + ".glb", digest, "gun-lod1.glb"},
        {"attachments/gun-" + std::string(16, 'b') + ".glb", digest, nullptr},
        {"attachments/gun_" + sixteen + ".glb", digest, nullptr},
        {"attachments/gun-" + sixteen + ".gltf", digest, nullptr},
        {"-" + sixteen + ".glb", digest, nullptr},
        {sixteen + ".glb", digest, nullptr},
        {"ship.glb", digest, nullptr},
        {"attachments/gun-" + sixteen + ".glb", "aaaa", nullptr},
        {std::string(205, 'g') + "-" + sixteen + ".glb", digest, nullptr},
    };
    for (const Case& c : cases) {
        const auto levels = wp::ship::ship_asset_levels(c.path, c.sha256);
        ASSERT_EQ(levels.has_value(), c.reduced != nullptr) << c.path;
        // The rows without levels have nothing further to compare, and c.reduced is null for them.
        if (!levels) continue;
        const std::string folder = "models/ship/vu-r2-zozerarari/";
        EXPECT_EQ((*levels)[0].as_str(), folder + c.reduced) << c.path;
        std::string coarse = folder + c.reduced;
        // The path ends in "1.glb", so the fifth character from the end is the level digit.
        // Replacing it gives the coarse level's name.
        coarse[coarse.size() - 5] = '2';
        EXPECT_EQ((*levels)[1].as_str(), coarse) << c.path;
    }
}

TEST(ShipPublish, DetachedComponentsNarrowTheWrecksNodeMask) {
    const auto& manifest = ship_definition().manifest();
    ASSERT_TRUE(manifest.destruction.has_value());
    std::vector<drav_runtime::RenderedShipDebrisState> bodies;
    std::uint64_t removed = 0;
    for (std::size_t i = 0; i < manifest.destruction->components.size(); ++i) {
        const auto& c = manifest.destruction->components[i];
        // Takes the components that hang on the root node and are meant to hide the intact part
        // once detached. The others would not change this hull's mask.
        if (c.nodeID != "ship-root" || !c.hideIntactComponent) continue;
        drav_runtime::RenderedShipDebrisState body;
        body.body = 40 + static_cast<std::uint32_t>(i);
        body.slot_value = 10;
        // The generation holds the player number and the piece the index into the manifest's
        // components. A nonzero slot value marks the body as still existing.
        body.generation = 6;
        body.piece = static_cast<std::uint8_t>(i);
        bodies.push_back(body);
        // Collects the mask bits of each detached component, so the expected remainder is the
        // complement: with removed = 0b0110, every bit stays except bits 1 and 2.
        removed |= c.componentMask;
    }
    ASSERT_FALSE(bodies.empty());
    // A body of another player, and a body that no longer exists, take nothing.
    auto other = bodies.front();
    other.generation = 9;
    auto gone = bodies.front();
    gone.slot_value = 0;
    // Both bodies name a real component, so a full mask afterwards shows that they were rejected
    // for their owner and their expired slot, not for their piece.
    std::vector<drav_runtime::RenderedShipDebrisState> mixed{other, gone};
    auto hull = wp::ship::ship_mesh(live_ship(6, {0, 0, 0}));
    auto kept = wp::ship_destruction::apply_intact_node_mask(hull, {true, &ship_definition()},
                                                             mixed, 6, "ship-root");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, ~std::uint64_t{0});

    kept = wp::ship_destruction::apply_intact_node_mask(hull, {true, &ship_definition()}, bodies, 6,
                                                        "ship-root");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(*kept, ~removed);
    // The narrowed mask is returned and also written into the mesh. The hull stays visible because
    // parts of it remain.
    EXPECT_EQ(hull.resources.part_mask, ~removed);
    EXPECT_EQ(hull.visible, 1);

    const auto missing = wp::ship_destruction::apply_intact_node_mask(
        hull, {true, &ship_definition()}, bodies, 6, "no-such-node");
    ASSERT_FALSE(missing.has_value());
    // A node name that the manifest does not know is an error with its own code, and not a node
    // with nothing removed.
    EXPECT_EQ(missing.error(), 837);
}

TEST(ShipPublish, AWrecksDetachedComponentsHideTheirModulesAndFlyAsTheirOwnMeshes) {
    const auto& components = ship_definition().manifest().destruction->components;
    WorldPresentation world;
    world.sampled_world = world_of({live_ship(2, {0, 0, 0})});
    wp::CoolingWreckage wreck;
    wreck.ship = live_ship(2, {0, 0, 0});
    wreck.cooling = 1.0f;
    world.wrecks.push_back(wreck);
    world.lobby = lobby_of(4);  // player 2 is team 2
    // The cannon's only module (component 0) and one of the hull's (component 1) tore off.
    for (const std::uint8_t piece : {0, 1}) {
        drav_runtime::RenderedShipDebrisState body;
        body.body = 70u + piece;
        // The slot value counts the remaining ticks down from the lifetime, so the lifetime less
        // 144 means that 144 ticks have passed.
        body.slot_value = static_cast<std::uint16_t>(
            ship_definition().manifest().destruction->lifetimeTicks - 144);
        body.generation = 2;
        body.piece = piece;
        body.motion.position = {10.0f, 1.0f, 2.0f};
        world.same_process.ship_debris.push_back(body);
    }
    world.same_process.ship_present = true;
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_FALSE(out.error) << *out.error;
    const auto* hull = out.mesh(0xF010000000000003ull);
    EXPECT_EQ(hull->visible, 1);
    // Only component 1 belongs to the hull, so the loss of component 0 must not show in the hull's
    // mask.
    EXPECT_EQ(hull->resources.part_mask, ~components[1].componentMask);
    // Every module of the cannon's node went with component 0: pushed, but invisible.
    const auto* cannon = out.mesh(0xF020000000000003ull);
    ASSERT_NE(cannon, nullptr);
    EXPECT_EQ(cannon->visible, 0);
    for (const std::uint8_t piece : {0, 1}) {
        // The body number fills the low bits of the id: body 70 becomes 0xF0E0000000000046. The
        // number is the body's and not the player's, so several pieces of one wreck stay distinct.
        const auto* detached = out.mesh(0xF0E0000000000000ull | (70u + piece));
        ASSERT_NE(detached, nullptr) << int(piece);
        // The flying piece shows exactly the part that the intact model hides, so no module is
        // drawn twice or lost.
        EXPECT_EQ(detached->resources.part_mask, components[piece].componentMask);
        EXPECT_EQ(detached->visible, 1);
        EXPECT_EQ(detached->render_class, 5u);
        // 144 ticks: 2.4 s old, the fade not yet begun; the glow (1 − 2.4/3.6)² × 0.16.
        EXPECT_EQ(detached->alpha, 1.0f);
        EXPECT_TRUE(near(detached->material.surface_treatment->weights[4],
                         0.16f * (1.0f / 3.0f) * (1.0f / 3.0f)));
        // The torn-off pieces keep the colour of their owner's team, taken here from the lobby.
        EXPECT_EQ(detached->material.debug_color,
                  (drav_presentation::DebugColor{1.0f, 0.07f, 0.035f, 1.0f}));
    }
}

TEST(ShipPublish, ADebrisBodyOlderThanItsLifetimeEndsThePassWith838) {
    WorldPresentation world;
    world.sampled_world = world_of({live_ship(2, {0, 0, 0})});
    drav_runtime::RenderedShipDebrisState body;
    body.body = 5;
    // One tick more remaining than the whole lifetime would put the body's age at −1 tick. The
    // pass refuses such a value instead of computing a fade from it.
    body.slot_value =
        static_cast<std::uint16_t>(ship_definition().manifest().destruction->lifetimeTicks + 1);
    body.piece = 1;
    world.same_process.ship_debris.push_back(body);
    world.same_process.ship_present = true;
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(*out.error, 838);
}

// --- weapons and effects ---

TEST(WeaponPublish, AProjectileTurnsItsModelOntoItsVelocity) {
    const float h = std::sqrt(0.5f);
    struct Row {
        std::array<float, 3> velocity;
        drav_presentation::Quaternion rotation;
    };
    // The model faces +z, so that heading needs no turn and −z needs a half turn about y. Up is a
    // quarter turn about −x, hence the negative second component. A zero or non-number velocity
    // has no heading and falls back to the identity.
    const Row rows[] = {
        {{0, 0, -50}, {0, 0, 1, 0}}, {{0, 0, 0}, {1, 0, 0, 0}},   {{0, 0, 8}, {1, 0, 0, 0}},
        {{20, 0, 0}, {h, 0, h, 0}},  {{0, 20, 0}, {h, -h, 0, 0}}, {{NAN, 0, 0}, {1, 0, 0, 0}},
    };
    for (const auto& row : rows) {
        const auto q = wp::projectile_render::heading_rotation(row.velocity);
        EXPECT_TRUE(near(q.w, row.rotation.w) && near(q.x, row.rotation.x) &&
                    near(q.y, row.rotation.y) && near(q.z, row.rotation.z))
            << row.velocity[0] << " " << row.velocity[1] << " " << row.velocity[2];
    }
}

TEST(WeaponPublish, ProjectileKindsChooseModelColourAndEffect) {
    struct Row {
        std::uint8_t kind;
        std::string_view asset;
        std::uint64_t mask;
        std::uint32_t render_class;
        std::int32_t effect;
        float red;
    };
    // Kinds 1 and 2 are rockets that draw all parts of their model. Kinds 0 and 3 are cubes with
    // an empty part mask, and kind 3 differs from 0 in its effect.
    const Row rows[] = {
        {0, "models/cube.glb", 0, 8, 1, 0.08f},
        {1, "models/ordnance/guided-rocket-v1.glb", ~std::uint64_t{0}, 6, 1, 1.0f},
        {2, "models/ordnance/guided-rocket-v1.glb", ~std::uint64_t{0}, 6, 1, 0.025f},
        {3, "models/cube.glb", 0, 8, 4, 0.025f}};
    for (const auto& row : rows) {
        wp::projectile_render::ProjectileCopy copy;
        // Index 12 gives the id ending in D, which is 13, because the family starts at 1.
        copy.index = 12;
        copy.kind = row.kind;
        // Both inputs lie outside their ranges on purpose: the tiny radius is raised to a scale of
        // 0.01 and the fade of 1.7 is held at an alpha of 1.
        copy.radius = 0.001f;
        copy.fade_in = 1.7f;
        const auto mesh = wp::projectile_render::projectile_mesh(copy);
        ASSERT_TRUE(mesh.has_value());
        EXPECT_EQ(mesh->id.get(), 0xF03000000000000Dull);
        EXPECT_EQ(mesh->asset.as_str(), row.asset);
        EXPECT_EQ(mesh->resources.part_mask, row.mask);
        EXPECT_EQ(mesh->render_class, row.render_class);
        EXPECT_EQ(mesh->material.effect->kind, row.effect);
        EXPECT_EQ(mesh->material.debug_color->red, row.red);
        EXPECT_EQ(mesh->scale, (drav_presentation::Vec3{0.01f, 0.01f, 0.01f}));
        EXPECT_EQ(mesh->alpha, 1.0f);
        EXPECT_EQ(mesh->material.surface_treatment.has_value(), row.kind == 1 || row.kind == 2);
    }
    wp::projectile_render::ProjectileCopy negative;
    negative.index = -1;
    // A negative index has no id in the family, so building fails with 80 before any mesh exists.
    EXPECT_EQ(wp::projectile_render::projectile_mesh(negative).error(), 80);
}

TEST(WeaponPublish, ABeamWithoutALiveTargetTakesTheFrameLengthAndBadLengthsBecome300) {
    struct Row {
        float length;
        float drawn;
    };
    // A usable length passes through unchanged. Zero, a NaN and 900 are all replaced by 300, so a
    // beam is drawn in each case.
    for (const Row row :
         {Row{50.0f, 50.0f}, Row{0.0f, 300.0f}, Row{NAN, 300.0f}, Row{900.0f, 300.0f}}) {
        WorldPresentation world;
        auto shooter = live_ship(1, {0, 0, 0});
        shooter.status_flag_18 = true;
        shooter.beam_presentation_length = row.length;
        shooter.player_reference_present = true;
        shooter.referenced_player = 2;
        auto target = live_ship(2, {0, 0, 20});
        // The target is still referenced but no longer alive, so its distance of 20 must not
        // shorten the beam.
        target.visible = false;  // not alive: no contact
        world.sampled_world = world_of({shooter, target});
        auto s = store();
        const auto out = run(world, s, installed());
        ASSERT_FALSE(out.error);
        const auto* beam = out.mesh(0xF040000000000002ull);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->visible, 1);
        // The x scale is a sign that reports contact: −1 here without one, 1 in the next test.
        // Only z carries the drawn length.
        EXPECT_EQ(beam->scale, (drav_presentation::Vec3{-1.0f, 1.0f, row.drawn})) << row.length;
        EXPECT_EQ(beam->material.effect->kind, 7);
        // The second ship has no beam, yet its beam mesh is present as an invisible placeholder.
        EXPECT_EQ(out.mesh(0xF040000000000003ull)->visible, 0);
    }
}

TEST(WeaponPublish, ABeamOnALiveTargetStopsAtItsShield) {
    WorldPresentation world;
    auto shooter = live_ship(1, {0, 0, 0});
    shooter.status_flag_18 = true;
    // The reported 250 is longer than the distance to the target, so a beam that ignored the
    // contact would be drawn straight through it.
    shooter.beam_presentation_length = 250.0f;
    shooter.player_reference_present = true;
    shooter.referenced_player = 2;
    world.sampled_world = world_of({shooter, live_ship(2, {0, 0, 100})});
    auto s = store();
    const auto out = run(world, s, installed());
    ASSERT_FALSE(out.error);
    const auto* beam = out.mesh(0xF040000000000002ull);
    const float radius =
        static_cast<float>(
            ship_definition().manifest().gameplayCollision.shieldSurface.radiusMillimeters) /
        1000.0f;
    EXPECT_EQ(beam->scale.x, 1.0f);
    // Without a cannon rig the beam starts at the shooter's position, so the target's centre is
    // 100 away and the shield takes its radius off that.
    EXPECT_TRUE(near(beam->scale.z, 100.0f - radius, 1e-3f)) << beam->scale.z;
}

TEST(WeaponPublish, TheChargeGlowGrowsWithTheChargeCappedAtFullAndHidesBehindALaunchFlash) {
    // 1500 is beyond full charge and is treated as 1000, which gives the largest scale of 2.5.
    const auto full = wp::projectile_render::charge_mesh(3, {1, 2, 3}, 1500, false);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->scale, (drav_presentation::Vec3{2.5f, 2.5f, 2.5f}));
    EXPECT_EQ(full->velocity, (drav_presentation::Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(full->alpha, 0.88f);
    const auto overdriven = wp::projectile_render::charge_mesh(3, {1, 2, 3}, 500, true);
    // The scale grows from 0.72 by 1.78 times the charge fraction: at 500 that is 0.72 + 0.89 =
    // 1.61, and at full charge 2.5.
    EXPECT_TRUE(near(overdriven->scale.x, 0.72f + 0.89f));
    EXPECT_EQ(overdriven->alpha, 0.55f);
    // The velocity does not describe motion on this mesh: y is 1 when the flag in the last
    // argument is set and 0 when it is not, as the full glow above shows.
    EXPECT_EQ(overdriven->velocity.y, 1.0f);

    WorldPresentation world;
    auto ship = live_ship(1, {0, 0, 0});
    ship.charge_present = 1;
    ship.charge = 1000;
    world.sampled_world = world_of({ship});
    auto s = store();
    auto out = run(world, s, installed());
    EXPECT_EQ(out.mesh(0xF050000000000002ull)->visible, 1);
    wp::TransientEffect flash;
    flash.kind = wp::kLaunchFlashKind;
    // The flash has to be anchored to this very ship to hide its glow. The charge is left at 1000,
    // so the change in visibility comes from the flash.
    flash.anchor.kind = wp::EffectAnchorKind::Ship;
    flash.anchor.anchor_ship = 1;
    flash.lifetime = 0.2f;
    ASSERT_TRUE(world.admit_transient(flash));
    s.publish();
    out = run(world, s, installed());
    EXPECT_EQ(out.mesh(0xF050000000000002ull)->visible, 0);
}

TEST(WeaponPublish, TransientEffectsCarryTheirTintUnlessTheyAreExplosions) {
    struct Row {
        std::uint32_t kind;
        bool tinted;
    };
    // Kinds 9, 10 and 12 go without a debug colour. The colour still travels in the first three
    // effect values for every row, followed by the three parameters.
    for (const Row row : {Row{2, true}, Row{6, true}, Row{9, false}, Row{10, false}, Row{12, false},
                          Row{3, true}}) {
        wp::TransientEffect effect;
        // The slot is the low part of the id: 17 is 0x11.
        effect.slot = 17;
        effect.kind = row.kind;
        effect.color = {0.1f, 0.2f, 0.3f};
        effect.params = {4.0f, 5.0f, 6.0f};
        effect.age = 0.25f;
        effect.lifetime = 1.0f;
        const auto mesh = wp::projectile_render::effect_mesh(effect);
        ASSERT_TRUE(mesh.has_value());
        EXPECT_EQ(mesh->id.get(), 0xF060000000000011ull);
        EXPECT_EQ(mesh->material.debug_color.has_value(), row.tinted) << row.kind;
        EXPECT_EQ(mesh->material.effect,
                  (drav_presentation::MeshEffect{static_cast<std::int32_t>(row.kind),
                                                 {0.1f, 0.2f, 0.3f, 4.0f, 5.0f, 6.0f}}));
        // Alpha is what remains of the lifetime: 1 − 0.25 / 1.0 = 0.75.
        EXPECT_EQ(mesh->alpha, 0.75f);
    }
}

// The weapon-effect pass draws every weapon cube from its effect channel; drawn as a model the
// opaque cube would bury the glow at its centre (a launch flash showed as a grey box). Rockets
// keep their model.
TEST(WeaponPublish, WeaponCubesAreMaskedOutOfTheModelPassAndRocketsAreNot) {
    wp::TransientEffect flash;
    flash.slot = 3;
    flash.kind = wp::kLaunchFlashKind;
    flash.lifetime = 1.0f;
    // A default copy is kind 0, a plasma cube. Changing the kind to 1 is enough to make it a
    // rocket.
    wp::projectile_render::ProjectileCopy plasma;
    wp::projectile_render::ProjectileCopy rocket;
    rocket.kind = 1;
    struct Row {
        const char* name;
        wp::Built<drav_presentation::MeshInstance> mesh;
        std::uint64_t mask;
    };
    // Placeholders are listed beside the real items because they use the same cube, and would show
    // the same opaque block if their mask were left full.
    const Row rows[] = {
        {"launch flash", wp::projectile_render::effect_mesh(flash), 0},
        {"beam", wp::projectile_render::beam_mesh(1, {0, 0, 0}, {0, 0, 1}, 40.0f, false, false), 0},
        {"beam placeholder", wp::projectile_render::beam_placeholder(1), 0},
        {"charge glow", wp::projectile_render::charge_mesh(1, {0, 0, 0}, 500, false), 0},
        {"retained charge glow", wp::projectile_render::retained_charge_mesh(1), 0},
        {"plasma", wp::projectile_render::projectile_mesh(plasma), 0},
        {"rocket", wp::projectile_render::projectile_mesh(rocket),
         drav_presentation::kAllMeshParts},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(row.mesh.has_value()) << row.name;
        EXPECT_EQ(row.mesh->resources.part_mask, row.mask) << row.name;
        // Mask and model go together: an empty mask must be on the cube and a full one on the
        // rocket, so a swapped asset is caught as well.
        EXPECT_EQ(row.mesh->asset.as_str(), row.mask == 0 ? wp::kCubeAsset : wp::kRocketAsset)
            << row.name;
    }
}

TEST(WeaponPublish, TheReplayShotMarkerIsAMaskedWeaponCubeAtTheShot) {
    WorldPresentation world;
    // The playback is an optional part of the world, and its subject is given a ship and a shot by
    // hand. No catalogue is installed, so the marker cannot depend on one.
    world.playback.emplace();
    auto& subject = world.playback->subject_sample;
    subject.occupied = true;
    subject.ship = live_ship(4, {1, 2, 3});
    subject.shot_state = 1;
    subject.shot_position = {5, 6, 7};
    subject.shot_velocity = {0, 0, 40};
    auto s = store();
    const auto out = run(world, s, wp::PublishContext{});
    ASSERT_FALSE(out.error);
    // The marker has a fixed id, since one subject has at most one shot shown, while the ghost
    // hull's id below still follows the player: 4 gives an ending of 5.
    const auto* marker = out.mesh(0xF0B0000000000001ull);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->resources.part_mask, 0u);
    EXPECT_EQ(marker->material.effect->kind, 4);
    EXPECT_EQ(marker->position, (drav_presentation::Vec3{5, 6, 7}));
    EXPECT_EQ(marker->velocity, (drav_presentation::Vec3{0, 0, 40}));
    EXPECT_EQ(marker->visible, 1);
    // The ghost hull keeps its model.
    EXPECT_EQ(out.mesh(0xF090000000000005ull)->resources.part_mask,
              drav_presentation::kAllMeshParts);
}

TEST(WeaponPublish, AnEffectSlotOutsideOneTo2Pow52Answers813) {
    struct Row {
        std::uint64_t slot;
        bool built;
    };
    // The slot fills the low 52 bits below the family. 2^52 − 1 is the largest that fits, 2^52
    // would run into the family's bits, and 0 is refused as well. The largest 64-bit value guards
    // against a check that overflows.
    for (const Row row : {Row{0, false}, Row{1, true}, Row{(std::uint64_t{1} << 52) - 1, true},
                          Row{std::uint64_t{1} << 52, false}, Row{~std::uint64_t{0}, false}}) {
        wp::TransientEffect effect;
        effect.slot = row.slot;
        effect.lifetime = 1.0f;
        const auto mesh = wp::projectile_render::effect_mesh(effect);
        EXPECT_EQ(mesh.has_value(), row.built) << row.slot;
        if (!mesh) {
            EXPECT_EQ(mesh.error(), 813);
        }
    }
}

TEST(WeaponPublish, TheOrdnancePreviewPairStandsEitherSideOfItsPoint) {
    WorldPresentation world;
    world.ordnance_preview = std::array<float, 3>{10.0f, 2.0f, -4.0f};
    auto s = store();
    const auto out = run(world, s, {});
    ASSERT_FALSE(out.error);
    const auto* kinetic = out.mesh(0xF030000000000001ull + 30000);
    const auto* emp = out.mesh(0xF030000000000001ull + 30001);
    ASSERT_NE(kinetic, nullptr);
    ASSERT_NE(emp, nullptr);
    // The pair stands 0.7 to each side along x: 10 − 0.7 = 9.3 and 10 + 0.7 = 10.7.
    EXPECT_EQ(kinetic->position, (drav_presentation::Vec3{9.3f, 2.0f, -4.0f}));
    EXPECT_EQ(emp->position, (drav_presentation::Vec3{10.7f, 2.0f, -4.0f}));
    // The preview does not move, so the rockets keep the model's own orientation.
    EXPECT_EQ(kinetic->rotation, drav_presentation::Quaternion::identity());
    EXPECT_EQ(kinetic->material.debug_color->red, 1.0f);
    EXPECT_EQ(emp->material.debug_color->red, 0.025f);
}

// --- residency ---

TEST(ResidencyPublish, DisabledLeavesTheDraftUnchanged) {
    auto s = store();
    auto draft = s.begin(8, 8, 1.0f);
    // Being disabled counts as success, even with a ship definition at hand; it is not an error
    // that would end the pass.
    ASSERT_TRUE(wp::residency::publish(*draft, &ship_definition(), false).has_value());
    EXPECT_EQ(draft->frame().meshes.size(), 0u);
}

TEST(ResidencyPublish, WithoutAShipOnlyTheCubeAndTheRocketAreKept) {
    auto s = store();
    auto draft = s.begin(8, 8, 1.0f);
    ASSERT_TRUE(wp::residency::publish(*draft, nullptr, true).has_value());
    // The cube and the rocket do not come from the ship's definition, so they are kept without
    // one. The rocket is the second of the two.
    ASSERT_EQ(draft->frame().meshes.size(), 2u);
    EXPECT_EQ(draft->frame().meshes.span()[1].asset.as_str(),
              "models/ordnance/guided-rocket-v1.glb");
}

TEST(ResidencyPublish, AFullDraftAnswers812) {
    // One free place takes the cube, and the rocket is the push that fails. The cube stays in the
    // draft.
    auto s = store(1);
    auto draft = s.begin(8, 8, 1.0f);
    const auto answer = wp::residency::publish(*draft, nullptr, true);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), 812);
    EXPECT_EQ(draft->frame().meshes.size(), 1u);
}

TEST(ResidencyPublish, AShipAssetPathLongerThan211BytesIsRefused) {
    const std::string fits(211, 'a');
    const std::string long_path(212, 'a');
    ASSERT_TRUE(wp::ship::ship_asset(fits).has_value());
    // The folder in front adds 29 bytes, so 211 gives a locator of 240. One byte more is refused,
    // as are bytes that are not UTF-8 and a path with a parent step.
    EXPECT_EQ(wp::ship::ship_asset(fits)->as_str().size(), 240u);
    EXPECT_EQ(wp::ship::ship_asset(long_path).error(), 80);
    EXPECT_EQ(wp::ship::ship_asset("\xff.glb").error(), 80);
    EXPECT_EQ(wp::ship::ship_asset("a/../b.glb").error(), 80);
}

// --- materialization ---

TEST(MaterializationPublish, TheDeploymentClockWaitsOutTheCinematicsFirstShots) {
    struct Row {
        std::optional<float> remaining;
        bool started;
        std::uint16_t ticks;
        bool complete;
    };
    // The clock starts when 7040 ms remain and runs at 60 ticks a second: at 6000 ms, 1040 ms have
    // passed, which is 62.4 and is cut to 62. It stops at 300, so 2000 ms, which would give 302,
    // reads as complete. No countdown at all also counts as complete.
    const Row rows[] = {{std::nullopt, true, 300, true}, {7500.0f, false, 0, false},
                        {7040.0f, true, 0, false},       {6000.0f, true, 62, false},
                        {2000.0f, true, 300, true},      {9000.0f, false, 0, false}};
    for (const auto& row : rows) {
        const auto clock = wp::materialization::deployment_clock(row.remaining);
        EXPECT_EQ(clock.started, row.started) << row.remaining.value_or(-1);
        EXPECT_EQ(clock.ticks, row.ticks) << row.remaining.value_or(-1);
        EXPECT_EQ(clock.complete(), row.complete) << row.remaining.value_or(-1);
    }
}

TEST(MaterializationPublish, WhileTheClockHasNotStartedHullsAreInvisible) {
    WorldPresentation world;
    world.sampled_world = world_of({live_ship(1, {0, 0, 0})});
    world.deployment_camera = wp::DeploymentCameraSample{};
    // 7500 ms is more than the 7040 at which the clock starts. The ship is sampled as visible, so
    // it is the clock that hides it, its cannon and its plume.
    world.deployment_camera->remaining_ms = 7500.0f;
    auto s = store();
    auto out = run(world, s, installed());
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.mesh(0xF010000000000002ull)->visible, 0);
    EXPECT_EQ(out.mesh(0xF020000000000002ull)->visible, 0);
    EXPECT_EQ(out.emitter(0xF080000000000002ull)->word, 0u);
    // At 2000 ms the clock is complete, so the same ship is drawn without any other change to the
    // world.
    world.deployment_camera->remaining_ms = 2000.0f;
    s.publish();
    out = run(world, s, installed());
    EXPECT_EQ(out.mesh(0xF010000000000002ull)->visible, 1);
}

// A materializing ship of player p beside pad k of its team's hangar on rift-crucible.
drav_client_network::InterpolatedShipFrame materializing(std::uint8_t player, float x, float z,
                                                         std::uint16_t ticks) {
    auto ship = live_ship(player, {x, 5.0f, z});
    // The index counts materialization ticks, 60 to the second, and is used only while its
    // presence flag is set.
    ship.index_present = true;
    ship.index = ticks;
    return ship;
}

TEST(MaterializationPublish, AShipNearItsHangarsPadGetsASlotShapedAroundIt) {
    WorldPresentation world;
    // Player 0 is team 1 ("team-a", pads at x 104); player 2 team 2 ("team-b", x 920).
    world.sampled_world =
        world_of({materializing(0, 105.0f, 361.0f, 60), materializing(2, 920.0f, 392.0f, 120)});
    world.lobby = lobby_of(4);
    auto s = store();
    const auto out = run(world, s, installed(&rift()));
    ASSERT_FALSE(out.error);
    const auto* first = out.emitter(0xF070000000000001ull);
    const auto* second = out.emitter(0xF070000000000002ull);
    ASSERT_NE(first, nullptr);
    // The emitter sits at the pad, (104, 5, 360), not at the ship's own (105, 5, 361).
    EXPECT_EQ(first->position, (drav_presentation::Vec3{104.0f, 5.0f, 360.0f}));
    // 60 ticks are 1 second, and the second ship's 120 ticks are 2.
    EXPECT_EQ(first->first_state, 1.0f);
    EXPECT_EQ(first->counters[0], 0);
    EXPECT_EQ(first->config.second_timing, 0.012f);
    EXPECT_EQ(second->position, (drav_presentation::Vec3{920.0f, 5.0f, 392.0f}));
    EXPECT_EQ(second->first_state, 2.0f);
    EXPECT_EQ(second->counters[0], 3);  // the red team
    // The bay box surrounds the ship: the assembly bounds shifted by its offset from the pad.
    const auto bounds = wp::materialization::assembly::bounds(0.0f, ship_definition());
    ASSERT_TRUE(bounds.has_value());
    // The slot's origin is the pad, so the box is moved by ship minus pad: 1 in x, 0 in y and 1 in
    // z.
    EXPECT_TRUE(near(first->config.parameters[3], bounds->minimum[0] + 1.0f, 1e-4f));
    EXPECT_TRUE(near(first->config.parameters[7], bounds->maximum[1] + 0.0f, 1e-4f));
    EXPECT_TRUE(near(first->config.parameters[8], bounds->maximum[2] + 1.0f, 1e-4f));
    // Idle slots stay at the origin.
    EXPECT_EQ(out.emitter(0xF070000000000003ull)->position, (drav_presentation::Vec3{}));
    // The hulls get a reveal plane.
    EXPECT_TRUE(out.mesh(0xF010000000000001ull)->material.surface_reveal.has_value());
}

TEST(MaterializationPublish, AShipFarFromEveryPlannedPadOrTheNinthGetsNoSlot) {
    WorldPresentation world;
    // 25 units beside the nearest pad; then nine ships in reach.
    std::vector<drav_client_network::InterpolatedShipFrame> ships{
        materializing(0, 104.0f + 25.0f, 360.0f, 60)};
    for (std::uint8_t p = 1; p < 10; ++p)
        ships.push_back(materializing(p, 104.0f, 360.0f + 2.0f * p, 60));
    drav_client_network::InterpolatedWorldFrame frame;
    for (const auto& ship : ships)
        frame.records[frame.count++] = ship;
    world.sampled_world = frame;
    // With twenty players the first ten are on team 1, so every ship here looks for the same
    // team's pads.
    world.lobby = lobby_of(20);  // players 0 to 9 are team 1
    auto s = store();
    const auto out = run(world, s, installed(&rift()));
    ASSERT_FALSE(out.error);
    for (std::uint32_t k = 0; k < 8; ++k) {
        const auto* emitter = out.emitter(0xF070000000000001ull + k);
        EXPECT_NE(emitter->position, (drav_presentation::Vec3{})) << k;
        // Slot k holds player k + 1: its reveal plane is present.
    }
    EXPECT_FALSE(out.mesh(0xF010000000000001ull)->material.surface_reveal.has_value());
    // Player 8 holds the eighth and last slot. Player 9 is just as close to a pad but comes after
    // it in the frame, so its hull has no reveal plane.
    EXPECT_TRUE(out.mesh(0xF010000000000001ull + 8)->material.surface_reveal.has_value());
    EXPECT_FALSE(out.mesh(0xF010000000000001ull + 9)->material.surface_reveal.has_value());
}

TEST(MaterializationPublish, TheRevealPlaneSweepsFromBelowToAboveTheAssembly) {
    const auto bounds = wp::materialization::assembly::bounds(0.0f, ship_definition());
    ASSERT_TRUE(bounds.has_value());
    struct Row {
        std::uint16_t ticks;  // 48 ticks: 0.8 s; 252 ticks: 4.2 s
        float distance;
    };
    // The plane starts 0.6 below the lowest point of the assembly and ends 0.6 above the highest.
    // The 5 is the ship's height, since the bounds are relative to the ship.
    const Row rows[] = {{48, bounds->minimum[1] - 0.6f + 5.0f},
                        {252, bounds->maximum[1] + 0.6f + 5.0f}};
    for (const auto& row : rows) {
        WorldPresentation world;
        world.sampled_world = world_of({materializing(0, 104.0f, 360.0f, row.ticks)});
        world.lobby = lobby_of(2);
        auto s = store();
        const auto out = run(world, s, installed(&rift()));
        ASSERT_FALSE(out.error);
        const auto& reveal = out.mesh(0xF010000000000001ull)->material.surface_reveal;
        ASSERT_TRUE(reveal.has_value()) << row.ticks;
        EXPECT_EQ(reveal->plane.normal, (drav_presentation::Vec3{0.0f, 1.0f, 0.0f}));
        EXPECT_TRUE(near(reveal->plane.d, row.distance, 1e-4f)) << row.ticks;
        // The soft edge is as wide as the margin at both ends, so it lies clear of the hull at the
        // start and at the end of the sweep.
        EXPECT_EQ(reveal->width, 0.6f);
    }
}

TEST(MaterializationPublish, ANonUnitShipOrientationEndsThePassWith801) {
    WorldPresentation world;
    auto ship = materializing(0, 104.0f, 360.0f, 60);
    // The position, lobby and ticks are those of a ship that gets a slot, so the rotation is the
    // one thing here that can end the pass.
    ship.rotation = {1.0f, 1.0f, 0.0f, 0.0f};  // turns up into a vector of length sqrt(5)
    world.sampled_world = world_of({ship});
    world.lobby = lobby_of(2);
    auto s = store();
    const auto out = run(world, s, installed(&rift()));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(*out.error, 801);
}

TEST(MaterializationPublish, WithoutTheCatalogueAMaterializingHullFadesInByProgress) {
    WorldPresentation world;
    world.sampled_world = world_of({materializing(0, 104.0f, 360.0f, 120)});
    world.lobby = lobby_of(2);
    auto s = store();
    wp::PublishContext context;
    context.arena = &rift();
    const auto out = run(world, s, context);
    ASSERT_FALSE(out.error);
    // 120 ticks are 2.0 seconds. The expected alpha is taken from the same phase function, so the
    // test ties the hull to that function and not to a number.
    const auto phase = wp::materialization::hangar_materialization_presentation(2.0f, 0, true);
    const auto* hull = out.mesh(0xF010000000000001ull);
    EXPECT_EQ(hull->alpha, phase.progress);
    EXPECT_FALSE(hull->material.surface_reveal.has_value());
    // The slot is filled but the catalogue flag is clear: the idle emitter turned by the yaw.
    const auto* emitter = out.emitter(0xF070000000000001ull);
    EXPECT_EQ(emitter->position, (drav_presentation::Vec3{104.0f, 5.0f, 360.0f}));
    // The clock of the idle emitter stays at zero although the ship is 2 seconds in, because
    // shaping the emitter needs the catalogue.
    EXPECT_EQ(emitter->first_state, 0.0f);
    // Degrees to radians, then halved for the quaternion: 90° becomes about 0.785, so w and y both
    // come to about 0.707.
    const float half = 90.0f * 0.01745329f / 2.0f;  // "team-a/hangar-chase" faces +x
    EXPECT_TRUE(near(emitter->rotation.w, std::cos(half)));
    EXPECT_TRUE(near(emitter->rotation.y, std::sin(half)));
}

TEST(MaterializationPublish, TheIdleEmitterIsTheBayAndColumnConfiguration) {
    const auto emitter = wp::materialization::retained_emitter(7);
    ASSERT_TRUE(emitter.has_value());
    // Slot 7 is the last of the eight and has the id ending in 8. Slot 8 is refused below.
    EXPECT_EQ(emitter->id.get(), 0xF070000000000008ull);
    EXPECT_EQ(emitter->config.particle_capacity, 64);
    EXPECT_EQ(emitter->config.first_timing, 0.9f);
    EXPECT_EQ(emitter->config.style, (std::array<std::uint32_t, 2>{0, 1}));
    // Read in threes after the first: the bay's lowest and highest corner, from (−6.5, 0, −5.5) to
    // (6.5, 1.5, 5.5), then the column's, from (−0.35, 9, −0.35) to (0.35, 17, 0.35). A shaped
    // slot replaces the bay's values with the ship's bounds.
    const std::array<float, 15> parameters{0.0f, 0.0f,   0.0f, -6.5f,  0.0f,  -5.5f, 6.5f, 1.5f,
                                           5.5f, -0.35f, 9.0f, -0.35f, 0.35f, 17.0f, 0.35f};
    EXPECT_EQ(emitter->config.parameters, parameters);
    EXPECT_EQ(wp::materialization::retained_emitter(8).error(), 80);
}

// --- tower collapse ---

struct Tower {
    // The product is borrowed from the arena that was searched, so the arena must outlive it. It
    // is null when no socket qualifies.
    std::uint32_t socket = 0;
    const arena_data::ArenaInfrastructureProduct* product = nullptr;
};

// The first socket whose product has destruction components with both the structural and the
// volatile profile among its collision-eligible ones.
Tower collapsing_tower(const arena_data::PreparedArenaData& arena) {
    for (const auto& socket : arena.sockets) {
        const auto found =
            drav_runtime::physical_tower_debris::product_for_socket(arena, socket.index);
        if (!found || !found->product->destruction) continue;
        bool frame = false;
        bool energy = false;
        for (const auto& c : found->product->destruction->components) {
            // Both profiles must occur on eligible components, because those are the ones whose
            // visibility the test can follow over time.
            if (!c.collision_eligible) continue;
            frame |= c.destruction_profile == arena_data::ArenaDestructionProfile::StructuralFrame;
            energy |= c.destruction_profile == arena_data::ArenaDestructionProfile::VolatileEnergy;
        }
        // The first match wins, so the choice is stable for a given arena.
        if (frame && energy) return {socket.index, found->product};
    }
    return {};
}

TEST(TowerCollapsePublish, StructuralPiecesWaitAndVolatilePiecesFallThenFade) {
    const auto& arena = rift();
    const Tower tower = collapsing_tower(arena);
    ASSERT_NE(tower.product, nullptr);
    // The two moments lie on either side of the limits: at 0.3 s structural pieces have not begun
    // and volatile ones are still opaque, and at 1.1 s it is the reverse.
    for (const float elapsed : {0.3f, 1.1f}) {
        WorldPresentation world;
        wp::CollapseBurst burst;
        burst.arena = &arena;
        burst.socket = tower.socket;
        burst.socket_seed = 99;
        burst.elapsed = elapsed;
        world.bursts.push_back(burst);
        auto s = store();
        const auto out = run(world, s, installed(&arena));
        ASSERT_FALSE(out.error) << *out.error;
        std::size_t checked = 0;
        for (const auto& c : tower.product->destruction->components) {
            if (!c.collision_eligible) continue;
            const auto* mesh =
                out.mesh(0xF0C0000000000101ull + 256u * tower.socket + c.component_index);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->render_class, 3u);
            if (c.destruction_profile == arena_data::ArenaDestructionProfile::StructuralFrame) {
                EXPECT_EQ(mesh->visible, elapsed >= 0.46f ? 1 : 0) << elapsed;
                ++checked;
            }
            if (c.destruction_profile == arena_data::ArenaDestructionProfile::VolatileEnergy) {
                EXPECT_EQ(mesh->visible, elapsed < 1.1f ? 1 : 0) << elapsed;
                // The alpha is exactly 1 before 0.52 s and exactly 0 at 1.1 s. Neither sample lies
                // inside the fade, so no tolerance is needed.
                EXPECT_EQ(mesh->alpha, elapsed < 0.52f ? 1.0f : 0.0f);
                ++checked;
            }
        }
        // At least one piece of each profile has to be seen, or the loop could pass without
        // checking anything.
        EXPECT_GE(checked, 2u);
        // The first tower emitter is shaped to the tower; the others stay idle.
        const auto* shaped = out.emitter(0xF0D0000000000001ull);
        // The emitter takes over the burst's elapsed time and seed. A second state of 1 marks it
        // as in use, and 0 marks the idle one below.
        EXPECT_EQ(shaped->first_state, elapsed);
        EXPECT_EQ(shaped->second_state, 1.0f);
        EXPECT_EQ(shaped->counters[0], 99);
        EXPECT_GE(shaped->scale.x, 1.0f);
        EXPECT_EQ(out.emitter(0xF0D0000000000002ull)->second_state, 0.0f);
    }
}

TEST(TowerCollapsePublish, AFallingPieceDropsFromItsRestPosition) {
    // t = 0: the computed fall starts at the rest position; the fall stops 0.8 below the base.
    EXPECT_EQ(wp::tower_collapse::fall_delay(0), 0.46f);
    EXPECT_EQ(wp::tower_collapse::fall_delay(1), 0.02f);
    EXPECT_EQ(wp::tower_collapse::fall_delay(2), 0.28f);
    EXPECT_EQ(wp::tower_collapse::fall_delay(3), 0.12f);
    // The profiles fade at different times: profile 0 is half gone at 3.3 s and profile 3 fully
    // gone by 1.8 s, while profile 2 is still whole at 2.8 s.
    EXPECT_TRUE(near(wp::tower_collapse::fade_opacity(0, 3.3f), 0.5f));
    EXPECT_TRUE(near(wp::tower_collapse::fade_opacity(3, 1.8f), 0.0f));
    EXPECT_TRUE(near(wp::tower_collapse::fade_opacity(2, 2.8f), 1.0f));
}

TEST(TowerCollapsePublish, InconsistentTowersEndThePassWithTheirCodes) {
    const Tower tower = collapsing_tower(rift());
    ASSERT_NE(tower.product, nullptr);
    struct Row {
        const char* name;
        // A plain function pointer is enough, because the changes capture nothing and work on the
        // product they are given.
        void (*change)(arena_data::ArenaInfrastructureProduct&);
        std::uint16_t code;
    };
    const Row rows[] = {
        {"an orphan that cannot move",
         [](arena_data::ArenaInfrastructureProduct& p) {
             // A component that cannot move by itself follows its parent. Taking away both leaves
             // it without any motion to draw, which is what code 819 reports.
             auto& c = p.destruction->components.front();
             c.collision_eligible = false;
             c.parent.reset();
         },
         819},
        {"no destruction components",
         [](arena_data::ArenaInfrastructureProduct& p) { p.destruction->components.clear(); }, 820},
        {"no destruction data",
         [](arena_data::ArenaInfrastructureProduct& p) { p.destruction.reset(); }, 820},
    };
    for (const auto& row : rows) {
        // A full copy, because rift() returns an arena shared by the other tests and the change
        // must not reach them.
        auto arena = rift();
        const auto found =
            drav_runtime::physical_tower_debris::product_for_socket(arena, tower.socket);
        ASSERT_TRUE(found.has_value());
        // The look-up gives read access to the product, so the change goes through the copy's own
        // product table at the index that the socket names.
        row.change(arena.infrastructure_products[*found->socket->deployment_assembly_index]);
        WorldPresentation world;
        wp::CollapseBurst burst;
        // The burst and the context both point at the changed copy. A burst of a different arena
        // would be left idle and no error would come up.
        burst.arena = &arena;
        burst.socket = tower.socket;
        burst.elapsed = 0.5f;
        world.bursts.push_back(burst);
        auto s = store();
        const auto out = run(world, s, installed(&arena));
        ASSERT_TRUE(out.error.has_value()) << row.name;
        EXPECT_EQ(*out.error, row.code) << row.name;
    }
}

TEST(TowerCollapsePublish, BurstsOfAnotherArenaAreLeftIdle) {
    const auto& arena = rift();
    const Tower tower = collapsing_tower(arena);
    WorldPresentation world;
    wp::CollapseBurst burst;
    // The socket number is valid in the published arena, so matching by socket alone would wrongly
    // start a collapse there. The burst's arena has to match as well.
    burst.arena = &drav_runtime_test::generated_arena("iron-meridian").data;
    burst.socket = tower.socket;
    burst.elapsed = 0.5f;
    world.bursts.push_back(burst);
    auto s = store();
    const auto out = run(world, s, installed(&arena));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.emitter(0xF0D0000000000001ull)->second_state, 0.0f);
    // The five residency meshes are all that is drawn: no fragment was pushed for the foreign
    // burst.
    EXPECT_EQ(out.meshes.size(), 5u);
    // The tower emitters are numbered 0 to 3, so 4 is the first index refused.
    EXPECT_EQ(wp::tower_collapse::retained_secondary_fragment_emitter(4).error(), 820);
}

}  // namespace

}  // namespace publishing_test
