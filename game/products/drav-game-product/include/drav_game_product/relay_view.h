#pragma once
// What the live steps of the frame read of the presentation relay: whether a lobby, a world and
// the local player are known, the sampled ships, the lobby roster and phase, the team
// designations, the power-grid nodes and the deployable operators of the strategic state, and
// the elimination pair the next command acknowledges. The application reads it from the relay
// each time the relay is pumped or reset, so every step of a frame sees the same state; the
// records keep their storage between reads.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace arena_data {
struct ArenaSocket;
struct PreparedArenaData;
}  // namespace arena_data
namespace drav_client_network::world_interpolation {
struct InterpolatedWorldFrame;
}
namespace drav_protocol::lobby {
class LobbyState;
}
namespace drav_protocol::strategic {
class StrategicState;
}

namespace drav_game_product {

class RenderedPresentationRelay;

struct RelayReceivedView {
    static constexpr std::size_t kShips = 24;
    static constexpr std::size_t kRoster = 24;
    static constexpr std::size_t kNodes = 32;
    static constexpr std::size_t kOperators = 24;

    // A sampled ship. Out of play: not present in the world. State 1: waiting to materialise,
    // with the materialisation ticks of the ship's flight value.
    struct Ship {
        std::uint8_t player = 0;
        std::array<float, 3> position{};
        bool present = false;
        bool out_of_play = false;
        std::uint16_t state = 0;
        std::uint16_t remaining_ticks = 0;
        std::array<float, 2> vitality{};  // shield, armour

        friend bool operator==(const Ship&, const Ship&) = default;
    };
    // A lobby slot: its team (0 none, 1 A, 2 B) and whether its ship is present in the world.
    struct RosterEntry {
        std::uint8_t player = 0;
        std::uint8_t team = 0;
        bool in_play = false;

        friend bool operator==(const RosterEntry&, const RosterEntry&) = default;
    };
    // A team's designation: the designated socket (−1 none) and its request revision.
    struct Designation {
        bool active = false;
        std::int32_t node = -1;
        std::int64_t sequence = 0;

        friend bool operator==(const Designation&, const Designation&) = default;
    };
    // A power-grid socket at its arena position, with its arena kind and received owner.
    struct Node {
        float x = 0.0f;
        float z = 0.0f;
        std::uint8_t kind = 0;
        std::uint8_t owner_team = 0;
        bool alive = false;

        friend bool operator==(const Node&, const Node&) = default;
    };
    // A strategic ship's actor ("player-" and the id) with its latest deployable result.
    struct OperatorRecord {
        std::string name;
        bool acknowledged = false;
        std::uint32_t sequence = 0;
        std::uint8_t result = 0;

        friend bool operator==(const OperatorRecord&, const OperatorRecord&) = default;
    };

    bool lobby = false;
    bool world = false;
    bool local_player_known = false;
    std::uint8_t local_player = 0;
    std::vector<Ship> ships;
    std::vector<RosterEntry> roster;
    std::uint8_t lobby_phase = 0;  // 0 lobby, 1 playing, 2 game over, 3 deploying
    std::uint32_t countdown_ms = 0;
    bool strategic = false;
    std::array<Designation, 2> designations{};  // team A first
    std::vector<Node> nodes;
    std::vector<OperatorRecord> operators;
    // The elimination epoch and cursor the receiver has applied.
    std::array<std::int64_t, 2> generation{};

    RelayReceivedView();

    const Ship* ship_of(std::uint8_t player) const noexcept;
    const RosterEntry* roster_entry_of(std::uint8_t player) const noexcept;
    // Back to nothing received; the storage stays.
    void clear() noexcept;
};

// The received values the view is read from; each may be absent.
struct RelayReceivedSources {
    bool local_player_known = false;
    std::uint8_t local_player = 0;
    const drav_client_network::world_interpolation::InterpolatedWorldFrame* world = nullptr;
    const drav_protocol::lobby::LobbyState* lobby = nullptr;
    const drav_protocol::strategic::StrategicState* strategic = nullptr;
    std::span<const arena_data::ArenaSocket> sockets;
    std::uint64_t elimination_epoch = 0;
    std::uint64_t elimination_cursor = 0;
};

void read_received_view(RelayReceivedView& view, const RelayReceivedSources& sources);
// The same from the relay, with the sockets of the current arena (none without one).
void read_received_view(RelayReceivedView& view, const RenderedPresentationRelay& relay,
                        const arena_data::PreparedArenaData* arena);

}  // namespace drav_game_product
