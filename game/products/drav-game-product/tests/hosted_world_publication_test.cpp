// The hosted world's view laid from the hosted server's presentation state: each field of a
// hosted ship lands in its own field of the sampled form, and a new state replaces the whole view.

#include "drav_game_product/hosted_world_publication.h"

#include "drav_game_product/hosted_world_view.h"
#include "drav_server/rendered/authority.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace hosted_world_publication_test {

namespace {

using drav_client_network::InterpolatedShipFrame;
using drav_game_product::HostedWorldView;
using drav_game_product::lay_hosted_world;
using drav_game_product::ship_frame_of_hosted;
using drav_server::rendered::RenderedShipState;
using drav_server::rendered::RenderedWorldPresentationState;

// What a hosted ship with every field at its default shows: the index always present, the
// constant second status flag, the identity rotation.
InterpolatedShipFrame default_frame() {
    // This is the baseline that the rows below build on. A constant added to the conversion of a
    // hosted ship has to be added here as well, or the rows will fail together.
    InterpolatedShipFrame f;
    f.rotation = {1.0f, 0.0f, 0.0f, 0.0f};
    f.index_present = true;
    f.ship_frame = 1;
    return f;
}

// A row changes one field of a default ship and states the whole effect on the baseline frame.
// Comparing complete frames means a value that lands in a second field fails as well, not just one
// that goes missing.
TEST(HostedWorldPublication, EachShipFieldLandsInItsOwnSampledField) {
    struct Row {
        std::string_view field;
        std::function<void(RenderedShipState&)> set;
        std::function<void(InterpolatedShipFrame&)> expect;
    };
    // Most rows change one field on both sides, but some pairings are easy to get wrong. Setting a
    // charge also sets charge_present, and does so for 0 too, so presence depends on the charge
    // being set and not on its size. The four status flags go to status_flag_16, ship_frame,
    // status_flag_26 and status_flag_17 in that order. The second of them is 1 by default, so its
    // row sets 0 to show that the value is carried over.
    const Row rows[] = {
        {"acknowledged input tick", [](auto& s) { s.acknowledged_input_tick = 77; },
         [](auto& f) { f.acknowledged_input_tick = 77; }},
        {"rotation",
         [](auto& s) {
             s.rotation = {0.5f, -0.5f, 0.25f, 0.75f};
         },
         [](auto& f) {
             f.rotation = {0.5f, -0.5f, 0.25f, 0.75f};
         }},
        {"charge", [](auto& s) { s.charge = 640; },
         [](auto& f) {
             f.charge = 640;
             f.charge_present = 1;
         }},
        {"a zero charge is still present", [](auto& s) { s.charge = 0; },
         [](auto& f) { f.charge_present = 1; }},
        {"charge flag", [](auto& s) { s.charge_flag = 1; },
         [](auto& f) { f.primary_charge_flag = true; }},
        {"beam presentation length", [](auto& s) { s.beam_presentation_length = 12.5f; },
         [](auto& f) { f.beam_presentation_length = 12.5f; }},
        {"bb", [](auto& s) { s.bb = 900; }, [](auto& f) { f.beam_load = 900; }},
        {"player reference flag", [](auto& s) { s.player_reference_flag = 1; },
         [](auto& f) { f.player_reference_present = true; }},
        {"referenced player", [](auto& s) { s.player_reference = 9; },
         [](auto& f) { f.referenced_player = 9; }},
        {"first flag", [](auto& s) { s.flags[0] = 1; }, [](auto& f) { f.status_flag_18 = true; }},
        {"second flag", [](auto& s) { s.flags[1] = 1; }, [](auto& f) { f.status_flag_19 = true; }},
        {"position",
         [](auto& s) {
             s.position = {1.5f, -2.0f, 300.25f};
         },
         [](auto& f) {
             f.position = {1.5f, -2.0f, 300.25f};
         }},
        {"velocity",
         [](auto& s) {
             s.velocity = {-4.0f, 0.5f, 60.0f};
         },
         [](auto& f) {
             f.velocity = {-4.0f, 0.5f, 60.0f};
         }},
        {"shield", [](auto& s) { s.shield = 41.5f; }, [](auto& f) { f.shield = 41.5f; }},
        {"armor", [](auto& s) { s.armor = 12.25f; }, [](auto& f) { f.armor = 12.25f; }},
        {"net energy", [](auto& s) { s.net_energy = 88.0f; },
         [](auto& f) { f.net_energy = 88.0f; }},
        {"cannon pitch", [](auto& s) { s.cannon_pitch = -0.3f; },
         [](auto& f) { f.signed_angle = -0.3f; }},
        {"index", [](auto& s) { s.index = 123; }, [](auto& f) { f.index = 123; }},
        {"visible", [](auto& s) { s.visible = 1; }, [](auto& f) { f.visible = true; }},
        {"status flag a", [](auto& s) { s.status_flags[0] = 1; },
         [](auto& f) { f.status_flag_16 = true; }},
        {"status constant", [](auto& s) { s.status_flags[1] = 0; },
         [](auto& f) { f.ship_frame = 0; }},
        {"status flag b", [](auto& s) { s.status_flags[2] = 1; },
         [](auto& f) { f.status_flag_26 = true; }},
        {"status flag c", [](auto& s) { s.status_flags[3] = 1; },
         [](auto& f) { f.status_flag_17 = true; }},
        {"player", [](auto& s) { s.player.value = 5; }, [](auto& f) { f.player.value = 5; }},
    };
    // The untouched ship is checked first: if the baseline is wrong, this fails too and tells a
    // bad default from a bad mapping.
    EXPECT_EQ(ship_frame_of_hosted(RenderedShipState{}), default_frame());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.field);
        // Ship and expected frame are made afresh for each row, so nothing set by an earlier row
        // can carry over.
        RenderedShipState ship;
        row.set(ship);
        InterpolatedShipFrame expected = default_frame();
        row.expect(expected);
        EXPECT_EQ(ship_frame_of_hosted(ship), expected);
    }
}

// The arguments are record counts in the order ships, wrecks, ship debris, tower debris,
// deployable debris, followed by the tick count. They must fit the record arrays of the state.
RenderedWorldPresentationState state_of(std::uint8_t ships, std::uint8_t wrecks,
                                        std::uint8_t debris, std::uint8_t towers,
                                        std::uint8_t deployables, std::uint8_t ticks) {
    RenderedWorldPresentationState state;
    for (std::uint8_t i = 0; i < ships; ++i) {
        // The count serves as the write index and is raised in the same step, so it matches the
        // number of filled records when the loop ends.
        auto& ship = state.ship_records[state.ship_count++];
        // Player numbers count down from 20, so they differ from the slot index and a mix-up of
        // the two shows. With 24 ships the last three wrap around in eight bits: 20 - 21 becomes
        // 255, then 254 and 253. They are still distinct.
        ship.player.value = static_cast<std::uint8_t>(20 - i);
        ship.position = {static_cast<float>(i), 1.0f, 2.0f};
        ship.visible = 1;
    }
    // The body numbers of the lists do not overlap at the counts used here. In the full state
    // wrecks take 513 to 528, ship debris 465 to 512, towers 429 to 440 and deployables 529 to
    // 564. A list copied into the wrong place therefore shows wrong bodies.
    for (std::uint8_t i = 0; i < wrecks; ++i)
        state.wreck_records[state.wreck_count++].body = 513u + i;
    for (std::uint8_t i = 0; i < debris; ++i)
        state.ship_debris_records[state.ship_debris_count++].body = 465u + i;
    for (std::uint8_t i = 0; i < towers; ++i)
        state.tower_debris_records[state.tower_debris_count++].body = 429u + i;
    for (std::uint8_t i = 0; i < deployables; ++i)
        state.deployable_debris_records[state.deployable_debris_count++].body = 529u + i;
    state.advanced_ticks = ticks;
    return state;
}

template <class A, class B>
void expect_bodies(std::span<const A> view, std::span<const B> state, const char* list) {
    // The sizes must agree before the loop indexes both spans. A fatal failure here leaves just
    // this helper, so the calling test goes on to its other lists.
    ASSERT_EQ(view.size(), state.size()) << list;
    // View and state may use different record types, so the comparison goes through the body
    // number that both have.
    for (std::size_t i = 0; i < view.size(); ++i)
        EXPECT_EQ(view[i].body, state[i].body) << list;
}

TEST(HostedWorldPublication, ANewStateReplacesTheWholeView) {
    HostedWorldView view;
    // The fuller state is laid first so that there is something in the later slots and lists for
    // the second one to clear.
    const auto full = state_of(24, 16, 48, 12, 36, 2);
    lay_hosted_world(full, view);
    ASSERT_EQ(view.ships.count, 24);
    // The field mapping is covered by the test above, so the same conversion can serve as the
    // expected value. What is checked here is that record i lands in slot i.
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(view.ships.records[i], ship_frame_of_hosted(full.ship_records[i])) << i;
    EXPECT_EQ(view.advanced_ticks, 2);

    // Fewer of everything: what the fuller state left is gone, not shown a frame longer.
    const auto fewer = state_of(2, 1, 3, 0, 5, 1);
    // The same view is reused on purpose, since a fresh one would hide leftovers. Ships drop from
    // 24 to 2 and towers from 12 to none, which covers both a shorter list and an emptied one.
    lay_hosted_world(fewer, view);
    ASSERT_EQ(view.ships.count, 2);
    EXPECT_EQ(view.ships.records[0].player.value, 20);
    EXPECT_EQ(view.ships.records[1].player.value, 19);
    // Slots past the count must be blank again, not merely ignored: code that walks the whole
    // array would otherwise still find old ships.
    for (std::size_t i = 2; i < view.ships.records.size(); ++i)
        EXPECT_EQ(view.ships.records[i], InterpolatedShipFrame{}) << i;
    expect_bodies(view.debris.ship_wrecks(), fewer.ship_wrecks(), "wrecks");
    expect_bodies(view.debris.ship_hero_debris(), fewer.ship_hero_debris(), "ship debris");
    expect_bodies(view.debris.tower_hero_debris(), fewer.tower_hero_debris(), "towers");
    expect_bodies(view.debris.deployable_hero_debris(), fewer.deployable_hero_debris(),
                  "deployables");
    // The ticks are replaced and not summed, which would give 2 + 1 = 3.
    EXPECT_EQ(view.advanced_ticks, 1);
    // The lookup returns a pointer into the view's own records, so its result reflects whatever
    // was laid last.
    EXPECT_EQ(view.first_ship_of(drav_gameplay::PlayerId{19}), &view.ships.records[1]);
    // Player 18 was in slot 2 of the fuller state (20 - 2) and has no ship in the new one, so the
    // lookup must give null.
    EXPECT_EQ(view.first_ship_of(drav_gameplay::PlayerId{18}), nullptr);
}

}  // namespace

}  // namespace hosted_world_publication_test
