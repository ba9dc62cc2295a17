#pragma once
// The acceptance scenarios and network observers a run arms from its environment, as
// configuration records. The frame drivers that run them come later; until then an armed
// scenario is only remembered, checked against the others and disarmed at shutdown.

#include "drav_gameplay/player_control.h"
#include "drav_protocol/strategic_state.h"
#include "drav_scenarios/arena_residency.h"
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

// The scenarios a run may arm that the application still drives itself (at most one of them,
// counting the installed scenario hooks).
struct AcceptanceScenarios {
    std::optional<ArenaResidencyAcceptance> arena_residency;

    std::size_t armed() const noexcept;
};

namespace acceptance {

// The scenario variables in their order; a refused value is 84.
std::expected<AcceptanceScenarios, std::uint32_t> load_scenarios();

// The rules between the scenarios and the tooling launch (mode 0 editor, 1 playtest, 2 asset
// preview; none without a tooling launch): 84 when broken.
std::expected<void, std::uint32_t> check_scenarios(const AcceptanceScenarios& scenarios,
                                                   std::optional<std::uint8_t> tooling_mode);

// The sampled world's ships as the network observers read them: position, velocity, shield and
// energy, the beam's target, load and flags, in the world's order.
std::vector<PresentedShip> presented_ships(
    const drav_client_network::world_interpolation::InterpolatedWorldFrame& world);

}  // namespace acceptance
}  // namespace drav_game_product
