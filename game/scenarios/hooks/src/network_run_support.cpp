// The network runs' shared parts: the beam run's scripted pilot over the server's headless
// client, the run id check and the sampled world's ships.
#include "drav_scenario_hooks/network_run_support.h"

#include "drav_client_network/world_interpolation.h"

#include "drav_core/hex.h"
#include "drav_host_api/product_host.h"
#include "drav_server/headless_client/scripted_pilot.h"

#include <utility>

namespace drav_game_product {

RenderedNetworkBeamPilot::RenderedNetworkBeamPilot(
    std::string run_id, std::unique_ptr<drav_server::headless_client::ScriptedPilot> pilot)
    : run_id_(std::move(run_id)), pilot_(std::move(pilot)) {}
// The moves and the destructor are defaulted here, where ScriptedPilot is a complete type, as
// unique_ptr needs in order to destroy it. A moved-from object holds a null pilot_, so advance and
// started must not be called on it.
RenderedNetworkBeamPilot::RenderedNetworkBeamPilot(RenderedNetworkBeamPilot&&) noexcept = default;
RenderedNetworkBeamPilot& RenderedNetworkBeamPilot::operator=(RenderedNetworkBeamPilot&&) noexcept =
    default;
RenderedNetworkBeamPilot::~RenderedNetworkBeamPilot() = default;

std::expected<RenderedNetworkBeamPilot, RenderedNetworkBeamPilot::Error>
RenderedNetworkBeamPilot::try_new(drav_host_api::ProductHost& host, std::string_view run_id) {
    // The cast selects the LogSink overload. Without it the call would match this same function
    // again and recurse without end.
    return try_new(static_cast<drav_host_api::LogSink&>(host), run_id);
}

std::expected<RenderedNetworkBeamPilot, RenderedNetworkBeamPilot::Error>
RenderedNetworkBeamPilot::try_new(drav_host_api::LogSink& log, std::string_view run_id) {
    // Checked before any pilot is built, so a malformed id is told apart from a failed
    // construction by its own error.
    if (!network_beam_observer::is_lower_hex_run_id(run_id)) {
        return std::unexpected(Error::InvalidRunId);
    }
    namespace pilot = drav_server::headless_client;
    auto made = pilot::ScriptedPilot::try_new(
        log, pilot::ScriptedPilotConfig{std::string(run_id), 24,
                                        pilot::WeaponPolicy::NetworkBeamContact});
    if (!made) return std::unexpected(Error::PilotConstruction);
    // The pilot is moved to the heap, so later moves of this object pass on a pointer and the
    // pilot's address stays the same.
    return RenderedNetworkBeamPilot(std::string(run_id),
                                    std::make_unique<pilot::ScriptedPilot>(std::move(*made)));
}

std::expected<void, RenderedNetworkBeamPilot::Error> RenderedNetworkBeamPilot::advance(
    drav_host_api::ProductHost& host, float frame_seconds, drav_gameplay::PlayerId local) {
    // The one host serves as both the log sink and the content source of the longer overload.
    return advance(host, host, frame_seconds, local);
}

std::expected<void, RenderedNetworkBeamPilot::Error> RenderedNetworkBeamPilot::advance(
    drav_host_api::LogSink& log, drav_host_api::ContentSource& content, float frame_seconds,
    drav_gameplay::PlayerId local) {
    // The last id is fixed at 1 whatever the local player is.
    if (!pilot_->advance(log, content, frame_seconds, local, drav_gameplay::PlayerId{1}))
        return std::unexpected(Error::PilotFailed);
    return {};
}

bool RenderedNetworkBeamPilot::started() const noexcept {
    return pilot_->started();
}

bool network_beam_observer::is_lower_hex_run_id(std::string_view text) noexcept {
    return drav_core::hex::is_text(text, 32);
}

namespace acceptance {

// Gives one entry per sampled ship in the world's order. Hidden ships are kept with active false,
// so a caller that wants only visible ones must filter.
std::vector<PresentedShip> presented_ships(
    const drav_client_network::world_interpolation::InterpolatedWorldFrame& world) {
    std::vector<PresentedShip> ships;
    ships.reserve(world.ships().size());
    for (const auto& s : world.ships()) {
        PresentedShip p;
        p.player = s.player.value;
        p.active = s.visible;
        // Elements 0 and 2 are the horizontal components. Element 1 is dropped from position and
        // velocity alike, so distances worked out from these entries ignore height.
        p.x = s.position[0];
        p.z = s.position[2];
        p.velocity_x = s.velocity[0];
        p.velocity_z = s.velocity[2];
        p.shield = s.shield;
        p.energy = s.net_energy;
        // Copied only when the sample says the reference is present; otherwise beam_target keeps
        // its default instead of taking a meaningless id.
        if (s.player_reference_present) p.beam_target = s.referenced_player;
        p.beam_burst = s.beam_load;
        p.flight_flag = s.status_flag_16;
        p.beam_selected = s.status_flag_17;
        p.beam_active = s.status_flag_18;
        ships.push_back(p);
    }
    return ships;
}

}  // namespace acceptance
}  // namespace drav_game_product
