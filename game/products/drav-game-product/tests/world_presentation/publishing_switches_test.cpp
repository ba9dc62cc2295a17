// The hangar materialization's two environment switches, read by every publish pass. This binary
// changes its own environment, so it runs alone.

#include "arena_loader.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_presentation/store.h"
#include "presentation_fixture.h"
#include "runtime_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

namespace wp = drav_game_product::world_presentation;
using drav_game_product::WorldPresentation;

// A null pointer stands for an unset variable, which is a different case from one set to the empty
// text.
struct Switches {
    const char* accessibility;
    const char* capture;
};

// Both variables are written or removed on each call, so nothing from an earlier row can leak into
// the next one.
void apply(const Switches& s) {
    if (s.accessibility) {
        setenv("DRAV_HANGAR_MATERIALIZATION_ACCESSIBILITY", s.accessibility, 1);
    } else {
        unsetenv("DRAV_HANGAR_MATERIALIZATION_ACCESSIBILITY");
    }
    if (s.capture) {
        setenv("DRAV_HANGAR_MATERIALIZATION_CAPTURE", s.capture, 1);
    } else {
        unsetenv("DRAV_HANGAR_MATERIALIZATION_CAPTURE");
    }
}

TEST(MaterializationSwitches, TheAccessibilityModeAndCaptureReadExactTexts) {
    struct Row {
        Switches switches;
        std::uint8_t mode;
        bool capture;
    };
    // The match is exact: another letter case, a trailing space or "yes" counts as off. The row
    // with bytes that are not UTF-8 shows that a bad accessibility text falls back to mode 0
    // without spoiling the capture switch beside it.
    const Row rows[] = {{{nullptr, nullptr}, 0, false},
                        {{"reduced-flash", "1"}, 1, true},
                        {{"reduced-intensity", "0"}, 2, false},
                        {{"Reduced-Flash", "1 "}, 0, false},
                        {{"reduced-intensity ", "yes"}, 0, false},
                        {{"\xff\xfe", "1"}, 0, true},
                        {{"", ""}, 0, false}};
    for (const auto& row : rows) {
        apply(row.switches);
        const auto read = wp::read_materialization_switches();
        EXPECT_EQ(read.accessibility, row.mode) << row.switches.accessibility;
        EXPECT_EQ(read.capture, row.capture) << row.switches.capture;
    }
    // Leaves the process environment unset for whichever test runs next in this binary.
    apply({nullptr, nullptr});
}

drav_client_network::InterpolatedShipFrame materializing(std::uint8_t player, float z) {
    auto ship = wp_test::live_ship(player, {104.0f, 5.0f, z});
    ship.index_present = true;
    ship.index = 240;  // 4 s into the materialization
    return ship;
}

drav_protocol::LobbyState lobby() {
    std::vector<drav_protocol::LobbySlot> slots;
    for (std::uint8_t p = 0; p < 4; ++p) {
        drav_protocol::LobbySlot slot;
        // Players 0 and 1 land in TeamA, so both ships of the test below belong to the same
        // hangar.
        slot.player_id = p;
        slot.team = p < 2 ? drav_protocol::LobbyTeam::TeamA : drav_protocol::LobbyTeam::TeamB;
        slot.display_name = *drav_protocol::lobby::LobbyDisplayName::try_new("pilot");
        slots.push_back(slot);
    }
    return *drav_protocol::LobbyState::try_new(
        slots, 0, *drav_protocol::ProtocolText<128>::try_new("rift-crucible"),
        drav_protocol::lobby::LobbyIntermissionState::Waiting,
        drav_protocol::lobby::LobbyPhase::Playing, std::nullopt, false);
}

TEST(MaterializationSwitches, EveryPassReadsThemAndCaptureHoldsOnlyTheLocalShipAt165) {
    static const auto products = drav_runtime_test::packaged_ship_products();
    const auto& arena = drav_runtime_test::generated_arena("rift-crucible").data;
    WorldPresentation world;
    world.sampled_world = wp_test::world_of({materializing(0, 360.0f), materializing(1, 376.0f)});
    world.lobby = lobby();
    world.local_player = 1;
    const wp::PublishContext context{{true, &*products.ship}, nullptr, &arena, {}};
    auto store =
        drav_presentation::PresentationStore::new_with_particle_emitters({8192, 16, 16, 1}, 64);

    // The switches are applied before the pass and read during it, which is why one world and one
    // store serve all the calls. Emitters are copied out before the store publishes, and filtering
    // on family 0xF07 leaves the materialization slots alone.
    const auto pass = [&](const Switches& s) {
        apply(s);
        auto draft = store.begin(64, 64, 1.0f);
        EXPECT_TRUE(world.publish_world(*draft, context).has_value());
        std::vector<drav_presentation::ParticleEmitter> slots;
        for (const auto& e : draft->frame().particle_emitters.span())
            if ((e.id.get() >> 52) == 0xF07) slots.push_back(e);
        store.publish();
        return slots;
    };

    auto slots = pass({nullptr, nullptr});
    // All eight slots are pushed whether used or idle. The two ships fill the first two, and both
    // run at 240 / 60 = 4 seconds.
    ASSERT_EQ(slots.size(), 8u);
    EXPECT_EQ(slots[0].first_state, 4.0f);
    EXPECT_EQ(slots[0].counters[0], 0);
    EXPECT_EQ(slots[1].first_state, 4.0f);

    slots = pass({"reduced-intensity", nullptr});
    // The accessibility mode arrives in the first counter: 0 before, 2 for reduced intensity here,
    // 1 for reduced flash below.
    EXPECT_EQ(slots[0].counters[0], 2);
    EXPECT_EQ(slots[1].counters[0], 2);

    // Capture: only the local player (1) has a slot, held at 1.65 s.
    slots = pass({"reduced-flash", "1"});
    EXPECT_EQ(slots[0].position, (drav_presentation::Vec3{104.0f, 5.0f, 376.0f}));
    // The ship itself is still at tick 240, so 1.65 in place of 4.0 can only come from the capture
    // hold. The other ship loses its slot, and the local one moves up from the second slot to the
    // first.
    EXPECT_EQ(slots[0].first_state, 1.65f);
    EXPECT_EQ(slots[0].counters[0], 1);
    EXPECT_EQ(slots[1].position, (drav_presentation::Vec3{}));
    apply({nullptr, nullptr});
}

}  // namespace
