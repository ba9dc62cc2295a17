#pragma once
// The client side of a game: the player's input turned into pilot controls and input frames, a
// client runtime of its own that holds the installed ship product, the map the server offers and
// the client network. The game owns one, initializes it once, updates it every frame before its
// own work and reaches the network and map state through the accessors. Main thread only.

// Heavy includes: ClientApplication holds the runtime, the client network, the map control and the
// input state by value and hands them out through inline accessors.

#include "drav_client/map_control.h"
#include "drav_client_network/client_network.h"
#include "drav_client_network/network_event.h"
#include "drav_host_api/input.h"
#include "drav_player_input/binding.h"
#include "drav_player_input/control_owner.h"
#include "drav_player_input/pilot.h"
#include "drav_player_input/runtime.h"
#include "drav_presentation/store.h"
#include "drav_protocol/input_history.h"
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_runtime/runtime.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_host_api {
class ProductHost;
}

namespace drav_client::client_application {

// Failure codes of initialize and update that are not a runtime error's.
inline constexpr std::uint32_t kShipInstallRefused = 1;
inline constexpr std::uint32_t kFrameTimeNotFinite = 3;
inline constexpr std::uint32_t kInputReadFailed = 7;
inline constexpr std::uint32_t kInputProfileFailed = 8;
inline constexpr std::uint32_t kInputHistoryFailed = 9;
inline constexpr std::uint32_t kNetworkUpdateFailed = 10;

// 1 and 2 for the lifecycle and delta kinds, then 4 to 16 in the order of the kinds.
std::uint32_t runtime_failure_code(const drav_runtime::RuntimeError& error) noexcept;
// 51 for a manifest that could not be read or admitted, 50 for an unsupported frame.
std::uint32_t ship_catalogue_failure_code(
    const drav_runtime::InitialShipCatalogueError& error) noexcept;

// The cannon as the presentation draws it: the muzzle anchor's position and direction in ship
// coordinates at a pitch, and the pitch joint's limits.
struct CannonPresentationRig {
    std::array<float, 3> muzzle_position{};
    std::array<float, 3> muzzle_direction{};
    float minimum_radians = 0.0f;
    float maximum_radians = 0.0f;

    friend bool operator==(const CannonPresentationRig&, const CannonPresentationRig&) = default;
};

// None unless the six frame values and both limits are finite and within the float range.
std::optional<CannonPresentationRig> cannon_rig_from(
    const drav_ship_data::ShipFrame& frame, const drav_ship_data::ShipJoint& joint) noexcept;

class ClientApplication {
  public:
    // Every part empty: no ship product, the network idle, the runtime Created.
    ClientApplication();
    ClientApplication(const ClientApplication&) = delete;
    ClientApplication& operator=(const ClientApplication&) = delete;

    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host);
    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double time,
                                              float delta);
    void shutdown(drav_host_api::ProductHost& host);

    // --- the ship product ---
    const drav_ship_data::PreparedShip* active_ship() const;
    std::optional<drav_runtime::ShipProductView> ship_product_view() const;
    std::optional<CannonPresentationRig> cannon_presentation_rig(float pitch) const;

    // --- the map ---
    ClientMapAction accept_server_configuration(drav_host_api::ProductHost& host,
                                                const drav_protocol::ServerConfig& config,
                                                std::string_view server_address, double now);
    bool confirm_active_map(drav_host_api::ProductHost& host,
                            const drav_protocol::MapOffer& active);
    bool submit_rendered_map_report(const ClientMapReport& report);
    ClientMapStatus map_control_status() const { return map_control_.status(); }
    const ClientMapControl& map_control() const noexcept { return map_control_; }

    // --- the network ---
    drav_client_network::RenderedNetworkHealth rendered_network_health() const {
        return network_.health();
    }
    std::expected<void, drav_client_network::RenderedNetworkError> configure_rendered_network(
        drav_host_api::ProductHost& host, const drav_client_network::RenderedNetworkConfig& config);
    void retire_rendered_network(drav_host_api::ProductHost& host);
    std::optional<drav_client_network::RenderedNetworkEvent> pop_rendered_network_event() {
        return network_.events().pop();
    }
    // The queue the game drains, for a test that queues a message of its own.
    drav_client_network::RenderedNetworkEventQueue& rendered_network_events_for_test() noexcept {
        return network_.events();
    }
    // The game writes the frame's requests here after update; the next update sends them.
    drav_client_network::RenderedNetworkRequests& rendered_network_requests() noexcept {
        return network_.requests();
    }
    const drav_client_network::RenderedClientNetwork& network() const noexcept { return network_; }

    // --- input ---
    // The player's settings took effect: their bindings and controller replace the runtime's,
    // whose running state starts over, and the profile counts as read from a current line.
    void apply_player_input_settings(const drav_player_input::InputBindingProfile& bindings,
                                     std::optional<std::string_view> controller);
    // Written by the game before every update: 255 when the pilot has control.
    void set_pilot_input_block(std::uint8_t block) noexcept { pilot_input_block_ = block; }
    std::uint8_t pilot_input_block() const noexcept { return pilot_input_block_; }
    // The frame's control events (bit 0 acquire target, 1 designate tower, 2 deployable
    // request); the game's live-control composition takes them.
    std::uint8_t take_control_event() noexcept {
        const std::uint8_t event = control_event_;
        control_event_ = 0;
        return event;
    }
    std::uint8_t control_event() const noexcept { return control_event_; }
    const drav_player_input::InputRuntime& input_runtime() const noexcept { return input_runtime_; }
    const drav_player_input::PlayerInputProfile& input_profile() const noexcept {
        return input_profile_;
    }
    const drav_host_api::PhysicalInputSnapshot& input_snapshot() const noexcept {
        return input_snapshot_;
    }
    const drav_protocol::InputFrameHistory& input_history() const noexcept {
        return input_history_;
    }
    std::uint64_t latest_input_frame() const noexcept { return latest_input_frame_; }
    const drav_player_input::PilotInputRouterState& pilot_router_state() const noexcept {
        return pilot_router_state_;
    }
    const drav_player_input::PilotControls& pilot_controls() const noexcept {
        return pilot_control_.controls();
    }

    // --- the client runtime and presentation ---
    const drav_runtime::DravRuntime& runtime() const noexcept { return runtime_; }
    drav_runtime::RuntimePhase phase() const noexcept { return runtime_.phase; }
    const drav_presentation::PresentationStore& presentation_store() const noexcept {
        return presentation_;
    }

  private:
    std::optional<drav_protocol::ShipCatalogueIdentity> ship_catalogue_identity() const;
    void reset_map_control(drav_host_api::ProductHost& host);
    void retire_network(drav_host_api::ProductHost& host);

    drav_runtime::DravRuntime runtime_;
    ClientMapControl map_control_;
    drav_client_network::RenderedClientNetwork network_;
    drav_presentation::PresentationStore presentation_;
    drav_player_input::InputRuntime input_runtime_;
    drav_player_input::PlayerInputProfile input_profile_;
    drav_host_api::PhysicalInputSnapshot input_snapshot_;
    drav_protocol::InputFrameHistory input_history_;
    std::uint64_t latest_input_frame_ = 0;
    drav_player_input::PilotControlOwner pilot_control_;
    drav_player_input::PilotInputRouterState pilot_router_state_;
    std::uint8_t pilot_input_block_ = 0;
    std::uint8_t control_event_ = 0;
};

}  // namespace drav_client::client_application

namespace drav_client {
using client_application::CannonPresentationRig;
using client_application::ClientApplication;
}  // namespace drav_client
