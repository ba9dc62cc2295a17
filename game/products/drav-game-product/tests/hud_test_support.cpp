/*
 * Builds small protocol values for tests and looks up what a painted frame holds by command key.
 * Most builders fill in plain fields, pass them to the type's try_new and return the accepted
 * value; when that final step refuses, the failure is recorded and the process ends. The strategic
 * builders fit together, since the ships, deployables and sockets they return are the inputs of
 * the strategic state. The lookups share one search and turn a missing key into a marker value, so
 * a test can compare the result directly. Nothing is kept between calls.
 */
#include "hud_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hud_test {

drav_protocol::LobbyState lobby(const std::vector<Slot>& slots, drav_protocol::LobbyPhase phase,
                                std::uint32_t countdown,
                                drav_protocol::LobbyIntermissionState intermission,
                                std::string_view arena) {
    std::vector<drav_protocol::LobbySlot> roster;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        drav_protocol::LobbySlot slot;
        slot.player_id = static_cast<std::uint8_t>(i);
        // Only the value 2 selects team B; 0, 1 and anything above 2 become team A without a
        // refusal.
        slot.team =
            slots[i].team == 2 ? drav_protocol::LobbyTeam::TeamB : drav_protocol::LobbyTeam::TeamA;
        const std::string name =
            slots[i].name.empty() ? "Pilot " + std::to_string(i) : slots[i].name;
        // Names given by the caller must satisfy the display name type, because only the finished
        // lobby is checked for refusal below.
        slot.display_name = *drav_protocol::LobbyDisplayName::try_new(name);
        slot.controller = slots[i].human ? drav_protocol::LobbyController::Human
                                         : drav_protocol::LobbyController::Bot;
        slot.ready = slots[i].ready;
        roster.push_back(slot);
    }
    auto state = drav_protocol::LobbyState::try_new(
        roster, countdown, *drav_protocol::ProtocolText<128>::try_new(arena), intermission, phase,
        std::nullopt, false);
    if (!state) {
        // ADD_FAILURE records the message and lets execution go on, and the ASSERT macros cannot
        // be used in a function that returns a value. With no state to return, the process has to
        // end here.
        ADD_FAILURE() << "lobby refused: " << state.error();
        std::abort();
    }
    return *state;
}

drav_protocol::ReplicatedShip ship(const drav_protocol::ReplicatedShip::Fields& fields) {
    auto made = drav_protocol::ReplicatedShip::try_new(fields);
    if (!made) {
        ADD_FAILURE() << "ship refused";
        std::abort();
    }
    return *made;
}

drav_protocol::ReplicatedShip ship(std::uint8_t player) {
    drav_protocol::ReplicatedShip::Fields f;
    f.player = drav_gameplay::PlayerId{player};
    f.present = true;
    f.rotation = {32767, 0, 0, 0};
    f.shield = 1000;
    f.armor = 1000;
    f.energy = 1000;
    // Passing Fields selects the overload above, so the refusal check is shared and the call does
    // not recurse.
    return ship(f);
}

drav_protocol::WorldFrame world(const std::vector<drav_protocol::ReplicatedShip>& ships) {
    auto frame = drav_protocol::WorldFrame::try_new(100, ships);
    if (!frame) {
        ADD_FAILURE() << "frame refused";
        std::abort();
    }
    return *frame;
}

drav_protocol::StrategicShip strategic_ship(std::string_view actor, std::uint8_t team) {
    drav_protocol::StrategicShip::Fields f;
    f.actor = *drav_protocol::strategic::StrategicActorId::try_new(actor);
    f.team = team;
    f.alive = true;
    auto made = drav_protocol::StrategicShip::try_new(f);
    if (!made) {
        ADD_FAILURE() << "strategic ship refused";
        std::abort();
    }
    return *made;
}

// The parameters run x, z, y so that the height can default to 0, while the stored position runs
// x, y, z. Arguments of 10 and 20 with no height therefore give the position {10, 0, 20}.
drav_protocol::StrategicDeployable deployable(std::int64_t id, std::string_view operator_actor,
                                              std::uint8_t team, std::int32_t x, std::int32_t z,
                                              std::int32_t y) {
    drav_protocol::StrategicDeployable::Fields f;
    f.id = id;
    f.operator_actor = *drav_protocol::strategic::StrategicActorId::try_new(operator_actor);
    f.team = team;
    f.position = {x, y, z};
    f.lifecycle = 2;
    f.charge = 1;
    f.capacity = 1;
    auto made = drav_protocol::StrategicDeployable::try_new(f);
    if (!made) {
        ADD_FAILURE() << "deployable refused";
        std::abort();
    }
    return *made;
}

drav_protocol::StrategicState::Match match_header() {
    drav_protocol::StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-test"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = 1000,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    return match;
}

void place_hangars(arena_data::PreparedArenaData& arena, std::uint32_t root_a,
                   std::uint32_t root_b) {
    arena_data::ArenaHangar home;
    home.team_slot = "team-a";
    home.root_socket_index = root_a;
    arena_data::ArenaHangar enemy;
    enemy.team_slot = "team-b";
    enemy.root_socket_index = root_b;
    // Replaces whatever hangars the arena had, with team A's at index 0 and team B's at index 1.
    arena.hangars = {home, enemy};
}

drav_protocol::StrategicState strategic(
    const std::vector<drav_protocol::StrategicSocketState>& sockets,
    const std::vector<drav_protocol::StrategicShip>& ships,
    const std::vector<drav_protocol::StrategicDeployable>& deployables,
    std::optional<drav_protocol::StrategicState::Match> match) {
    // The default header is built only when the caller gives none; a given header is used whole,
    // not merged with the default.
    auto state = drav_protocol::StrategicState::try_new(match ? *match : match_header(), sockets,
                                                        {}, ships, deployables);
    if (!state) {
        ADD_FAILURE() << "strategic state refused: " << state.error();
        std::abort();
    }
    return *state;
}

drav_protocol::StrategicSocketState powered_socket(std::uint8_t team) {
    drav_protocol::StrategicSocketState s;
    s.owner = team;
    s.structure = 1;
    s.construction = 1000;
    s.health = 2500;
    s.powered = true;
    return s;
}

// The result points into the list, so it must not outlive the list or a change to its commands.
// When a key occurs twice the first command wins.
const drav_presentation::UiPaintCommand* find(const drav_presentation::UiPaintList& list,
                                              std::uint64_t key) {
    for (const auto& c : list.commands()) {
        if (c.base.key == key) return &c;
    }
    return nullptr;
}

std::string text_of(const drav_presentation::UiPaintList& list, std::uint64_t key) {
    const auto* c = find(list, key);
    // The null test must come first, and text_index is read only for Text commands. A missing key
    // and a command of another kind both give the same marker.
    if (c == nullptr || c->kind != drav_presentation::UiPaintKind::Text) return "<none>";
    return std::string(list.texts()[c->text_index].text.as_str());
}

drav_presentation::PixelRect rect_of(const drav_presentation::UiPaintList& list,
                                     std::uint64_t key) {
    const auto* c = find(list, key);
    return c == nullptr ? drav_presentation::PixelRect{-1, -1, -1, -1} : c->base.rect;
}

std::uint32_t color_of(const drav_presentation::UiPaintList& list, std::uint64_t key) {
    const auto* c = find(list, key);
    // A missing key gives 0, so a command painted with colour 0 looks the same as no command.
    return c == nullptr ? 0u : c->base.color;
}

drav_presentation::UiPaintList fresh_list() {
    return drav_presentation::UiPaintList(2048, 512, 16);
}

}  // namespace hud_test
