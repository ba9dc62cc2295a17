/*
 * Flattens what a client has received into a RelayReceivedView that later code can read without
 * touching the relay. The overload taking a relay gathers pointers and counters into
 * RelayReceivedSources and hands them to the other overload, which clears the view and refills it
 * section by section. A null source leaves its section empty and its flag false. World ships are
 * read before the lobby, because a roster entry takes its presence from the ship list. The
 * constructor reserves the four lists up to their caps and the fill loops stop at those caps.
 */
#include "drav_game_product/relay_view.h"

#include "arena_data/tables.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/lobby.h"
#include "drav_protocol/strategic_state.h"

#include <algorithm>
#include <limits>

namespace drav_game_product {
namespace {

// Stored in a ship's state while it waits to materialise; other ships get 0.
constexpr std::uint16_t kMaterialising = 1;

// None, and a value outside the enumeration, both end at 0, so 0 means no team.
std::uint8_t team_code(drav_protocol::LobbyTeam team) noexcept {
    switch (team) {
        case drav_protocol::LobbyTeam::TeamA:
            return 1;
        case drav_protocol::LobbyTeam::TeamB:
            return 2;
        case drav_protocol::LobbyTeam::None:
            break;
    }
    return 0;
}

// Saturates instead of wrapping: a value above the signed maximum becomes that maximum, where a
// plain cast would turn it negative.
std::int64_t signed_of(std::uint64_t value) noexcept {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(std::min(value, kMax));
}

}  // namespace

RelayReceivedView::RelayReceivedView() {
    ships.reserve(kShips);
    roster.reserve(kRoster);
    nodes.reserve(kNodes);
    operators.reserve(kOperators);
}

// Linear scan; the first match wins. The pointer refers into the ships list, so it must not be
// kept across a clear or a refill of the view.
const RelayReceivedView::Ship* RelayReceivedView::ship_of(std::uint8_t player) const noexcept {
    for (const auto& ship : ships) {
        if (ship.player == player) return &ship;
    }
    return nullptr;
}

const RelayReceivedView::RosterEntry* RelayReceivedView::roster_entry_of(
    std::uint8_t player) const noexcept {
    for (const auto& entry : roster) {
        if (entry.player == player) return &entry;
    }
    return nullptr;
}

// Returns the view to its nothing-received state, so a section whose source is null on the next
// read cannot show data from the read before.
void RelayReceivedView::clear() noexcept {
    lobby = false;
    world = false;
    local_player_known = false;
    local_player = 0;
    ships.clear();
    roster.clear();
    lobby_phase = 0;
    countdown_ms = 0;
    strategic = false;
    designations = {};
    nodes.clear();
    operators.clear();
    generation = {};
}

void read_received_view(RelayReceivedView& view, const RelayReceivedSources& in) {
    view.clear();
    view.local_player_known = in.local_player_known;
    view.local_player = in.local_player;
    view.generation = {signed_of(in.elimination_epoch), signed_of(in.elimination_cursor)};

    if (in.world != nullptr) {
        view.world = true;
        for (const auto& frame : in.world->ships()) {
            // Ships past the cap are dropped in the order the world lists them.
            if (view.ships.size() == RelayReceivedView::kShips) break;
            RelayReceivedView::Ship ship;
            ship.player = frame.player.value;
            ship.position = frame.position;
            ship.present = frame.visible;
            ship.out_of_play = !frame.visible;
            // Bit 26 of the mechanical state: the ship waits to materialise.
            ship.state = frame.status_flag_26 ? kMaterialising : 0;
            // Without an index the count reads as 0, the same as an index of 0.
            ship.remaining_ticks = frame.index_present ? frame.index : 0;
            ship.vitality = {frame.shield, frame.armor};
            view.ships.push_back(ship);
        }
    }

    if (in.lobby != nullptr) {
        view.lobby = true;
        view.lobby_phase = static_cast<std::uint8_t>(in.lobby->phase());
        view.countdown_ms = in.lobby->countdown_millis();
        for (const auto& slot : in.lobby->slots()) {
            if (view.roster.size() == RelayReceivedView::kRoster) break;
            // Needs the ships filled above. With no world, or no ship for this slot, the lookup
            // gives null and the player is listed as not present.
            const auto* ship = view.ship_of(slot.player_id);
            view.roster.push_back(
                {slot.player_id, team_code(slot.team), ship != nullptr && ship->present});
        }
    }

    if (in.strategic != nullptr) {
        view.strategic = true;
        const auto& match = in.strategic->match();
        for (std::size_t team = 0; team < 2; ++team) {
            const auto& record = match.designations[team];
            auto& out = view.designations[team];
            out.active = record.socket.has_value();
            // Socket 0 is a valid node, so the lack of a designation is written as -1. A missing
            // request revision becomes 0.
            out.node = record.socket ? std::int32_t{*record.socket} : -1;
            out.sequence = record.request_revision.value_or(0);
        }
        const auto sockets = in.strategic->sockets();
        // Entry i of the arena table is paired with entry i of the received state, so the loop
        // stops at the shorter list or the cap. With no arena the count is 0: strategic is true
        // but nodes stays empty.
        const std::size_t count =
            std::min({sockets.size(), in.sockets.size(), RelayReceivedView::kNodes});
        for (std::size_t i = 0; i < count; ++i) {
            const auto& arena = in.sockets[i];
            const auto& state = sockets[i];
            view.nodes.push_back({static_cast<float>(arena.world_x),
                                  static_cast<float>(arena.world_z),
                                  static_cast<std::uint8_t>(arena.kind), state.owner,
                                  state.structure != 0 && state.health > 0});
        }
        for (const auto& ship : in.strategic->ships()) {
            if (view.operators.size() == RelayReceivedView::kOperators) break;
            const auto& f = ship.fields();
            RelayReceivedView::OperatorRecord record;
            record.name = std::string(f.actor.as_str());
            // Without a deployable control record the acknowledged, sequence and result fields
            // keep their defaults, so acknowledged has to be checked before the other two are
            // read.
            if (f.deployable_control) {
                record.acknowledged = true;
                record.sequence = f.deployable_control->revision;
                record.result = f.deployable_control->status;
            }
            view.operators.push_back(std::move(record));
        }
    }
}

void read_received_view(RelayReceivedView& view, const RenderedPresentationRelay& relay,
                        const arena_data::PreparedArenaData* arena) {
    // The sources borrow pointers into the relay and its receiver. They are used only until the
    // call at the end returns, by which time the view holds its own values.
    RelayReceivedSources sources;
    const auto received = relay.received();
    sources.local_player_known = received.local_player_known;
    sources.local_player = received.local_player;
    if (relay.sampled_world()) sources.world = &*relay.sampled_world();
    const auto& receiver = relay.receiver();
    if (receiver.latest_lobby_state()) sources.lobby = &*receiver.latest_lobby_state();
    if (receiver.latest_strategic_state()) sources.strategic = &*receiver.latest_strategic_state();
    if (arena != nullptr) sources.sockets = arena->sockets;
    sources.elimination_epoch = receiver.elimination_epoch();
    sources.elimination_cursor = receiver.elimination_cursor();
    read_received_view(view, sources);
}

}  // namespace drav_game_product
