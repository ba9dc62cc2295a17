/*
 * Pops events until the queue yields none, counting those of the Replication kind and discarding
 * the rest, whatever their order.
 */
#include "intake_records.h"

#include "drav_client_network/network_event.h"

namespace drav_client_network_fuzz {

std::size_t take_replication(drav_client_network::RenderedNetworkEventQueue& events) {
    std::size_t replication = 0;
    while (const auto event = events.pop())
        if (event->kind == drav_client_network::RenderedNetworkEventKind::Replication)
            ++replication;
    return replication;
}

}  // namespace drav_client_network_fuzz
