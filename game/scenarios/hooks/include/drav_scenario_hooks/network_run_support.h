#pragma once
// What the network runs share: the network beam run's scripted pilot, the run id check and the
// sampled world's ships as the network observers read them.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenarios/network_beam_observer.h"
#include "drav_scenarios/presented_ship.h"
#include "drav_scenarios/underpass_camera.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace arena_data {
struct PreparedArena;
}
namespace drav_host_api {
class ContentSource;
class LogSink;
class ProductHost;
}  // namespace drav_host_api
namespace drav_server::headless_client {
class ScriptedPilot;
}
namespace drav_client_network::world_interpolation {
struct InterpolatedWorldFrame;
}

namespace drav_game_product {

// The scripted pilot of the network beam scenario: policy "network-beam-contact", seed 24 and
// the run id as its start id. The pilot itself, and the controls it produced last, live in the
// server library; the frame driver reads them through `pilot()`.
class RenderedNetworkBeamPilot {
  public:
    enum class Error : std::uint8_t { InvalidRunId, PilotConstruction, PilotFailed };
    // The run id must be 32 lower-case hexadecimal digits (nothing is logged otherwise); the
    // pilot writes its armed line.
    static std::expected<RenderedNetworkBeamPilot, Error> try_new(drav_host_api::ProductHost& host,
                                                                  std::string_view run_id);
    static std::expected<RenderedNetworkBeamPilot, Error> try_new(drav_host_api::LogSink& log,
                                                                  std::string_view run_id);
    RenderedNetworkBeamPilot(RenderedNetworkBeamPilot&&) noexcept;
    RenderedNetworkBeamPilot& operator=(RenderedNetworkBeamPilot&&) noexcept;
    ~RenderedNetworkBeamPilot();

    // One frame of the local player's controls, the peer being player 1.
    std::expected<void, Error> advance(drav_host_api::ProductHost& host, float frame_seconds,
                                       drav_gameplay::PlayerId local);
    std::expected<void, Error> advance(drav_host_api::LogSink& log,
                                       drav_host_api::ContentSource& content, float frame_seconds,
                                       drav_gameplay::PlayerId local);
    const std::string& run_id() const noexcept { return run_id_; }
    bool started() const noexcept;
    const drav_server::headless_client::ScriptedPilot& pilot() const noexcept { return *pilot_; }

  private:
    RenderedNetworkBeamPilot(std::string run_id,
                             std::unique_ptr<drav_server::headless_client::ScriptedPilot> pilot);
    std::string run_id_;
    std::unique_ptr<drav_server::headless_client::ScriptedPilot> pilot_;
};

namespace network_beam_observer {
bool is_lower_hex_run_id(std::string_view text) noexcept;
}

namespace acceptance {

// The sampled world's ships as the network observers read them: position, velocity, shield and
// energy, the beam's target, load and flags, in the world's order.
std::vector<PresentedShip> presented_ships(
    const drav_client_network::world_interpolation::InterpolatedWorldFrame& world);

}  // namespace acceptance
}  // namespace drav_game_product
