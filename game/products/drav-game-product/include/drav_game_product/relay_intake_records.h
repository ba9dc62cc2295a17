#pragma once
// The relay's intake records by themselves, for the match session that keeps them beside the
// relay without seeing the relay's own types.

#include "drav_protocol/server_config.h"

#include <cstdint>
#include <optional>
#include <string>

namespace drav_game_product {

// What the application remembers between pumps of the relay: the lines written once per
// replication epoch, the last accept line (repeated only when its error changes or after 10 s),
// the map offer handed to the arena library and the last input frame taken.
struct RelayIntakeRecords {
    struct ClientConnected {
        std::string client_id;
        std::uint64_t epoch = 0;
    };
    std::optional<ClientConnected> client_connected;
    std::optional<std::uint64_t> authenticated_handle_epoch;
    std::string last_accept_error;
    std::optional<double> last_accept_time;
    std::optional<drav_protocol::MapOffer> requested_offer;
    std::uint64_t last_input_frame = 0;
};

}  // namespace drav_game_product
