// The network error kinds and the hosted server's failure report.

#include "drav_game_product/network_support.h"

#include "application_log.h"
#include "drav_server/rendered/error.h"

#include <string>

namespace drav_game_product {

// A value that matches no case falls out of the switch and reads as "Configuration", so the caller
// gets a literal with static lifetime and never an empty view.
std::string_view game_network_error_name(GameNetworkError error) noexcept {
    switch (error) {
        case GameNetworkError::Configuration:
            return "Configuration";
        case GameNetworkError::Client:
            return "Client";
        case GameNetworkError::Authority:
            return "Authority";
        case GameNetworkError::Presentation:
            return "Presentation";
    }
    return "Configuration";
}

namespace network_support {

// Joins the phase, taken as it comes, and the error's text into one line, written at level 3. The
// write's result is dropped on purpose: a refused line does not change what the caller does next.
void report_authority_failure(drav_host_api::LogSink& log, std::string_view phase,
                              const drav_server::rendered::RenderedServerAuthorityError& error) {
    std::string line = "[network] rendered authority ";
    line += phase;
    line += " failed: ";
    line += drav_server::rendered::to_string(error);
    (void)application_log::write(log, 3, "network", line);
}

}  // namespace network_support
}  // namespace drav_game_product
