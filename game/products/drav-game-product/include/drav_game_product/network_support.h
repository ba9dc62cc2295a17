#pragma once
// Small network pieces of the application: the error kinds its network steps answer and the
// report of a failed hosted-server step.

#include <cstdint>
#include <string_view>

namespace drav_host_api {
class LogSink;
}
namespace drav_server::rendered {
class RenderedServerAuthorityError;
}

namespace drav_game_product {

// The operations that answer it use 255 for success.
enum class GameNetworkError : std::uint8_t {
    Configuration = 0,
    Client = 1,
    Authority = 2,
    Presentation = 3,
};
inline constexpr std::uint8_t kGameNetworkSuccess = 255;

// The bare name: "Configuration", "Client", "Authority", "Presentation".
std::string_view game_network_error_name(GameNetworkError error) noexcept;

namespace network_support {

// "[network] rendered authority <phase> failed: <display text>" at level 3 with the target
// "network" when the text is a valid log message; nothing otherwise. The write's outcome is
// ignored.
void report_authority_failure(drav_host_api::LogSink& log, std::string_view phase,
                              const drav_server::rendered::RenderedServerAuthorityError& error);

}  // namespace network_support
}  // namespace drav_game_product
