/*
 * Runs the game client against one product host: start-up, the per-frame step, shutdown, and the
 * calls the game makes for maps, network and input settings. Start-up resets the map control,
 * reads the input profile and ship catalogue, starts the runtime and only then applies the input
 * bindings. Each frame passes from physical input through the pilot controls and the input history
 * to the runtime, then to the map control and last to the network. A failing step ends the frame
 * with a numeric code, and the steps after it don't run. Connecting, disconnecting and shutting
 * down all reset the map control before they touch the network.
 */
#include "drav_client/client_application.h"

#include "drav_host_api/product_host.h"
#include "drav_player_input/profile.h"
#include "drav_ship_data/weapon_rig.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace drav_client::client_application {

namespace {

// The store's mesh, UI command, UI text and UI image capacities.
constexpr drav_presentation::PresentationCapacities kPresentationCapacities{8192, 8192, 2048, 512};

// The one host object fills both roles, content store and content transfer, so the result holds
// two references to it and must not outlive it.
MapAcquisitionHost acquisition_host(drav_host_api::ProductHost& host) {
    return {host, host};
}

drav_client_network::ClientNetworkServices network_services(drav_host_api::ProductHost& host) {
    return {host, host, host};
}

// Guards the narrowing casts in cannon_rig_from: NaN, infinity and magnitudes above the largest
// float, such as 1e39, are refused, because casting an out-of-range double to float is undefined.
bool fits_float(double value) noexcept {
    return std::isfinite(value) &&
           std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
}

}  // namespace

// Codes 1 and 2 are fixed by kind; every other kind is shifted by two, so a kind with the enum
// value 2 becomes code 4. Inserting or reordering kinds in the enum therefore changes the codes
// reported.
std::uint32_t runtime_failure_code(const drav_runtime::RuntimeError& error) noexcept {
    using Kind = drav_runtime::RuntimeErrorKind;
    const auto kind = static_cast<std::uint32_t>(error.kind);
    switch (error.kind) {
        case Kind::InvalidLifecycle:
            return 1;
        case Kind::InvalidDelta:
            return 2;
        default:
            // Code 3 belongs to the frame time, so the remaining kinds start at 4.
            return kind + 2;
    }
}

std::uint32_t ship_catalogue_failure_code(
    const drav_runtime::InitialShipCatalogueError& error) noexcept {
    return error.kind == drav_runtime::InitialShipCatalogueError::Kind::Content ? 51 : 50;
}

// All eight numbers are checked before the rig is filled, so a single value that doesn't fit a
// float gives no rig rather than a partly converted one.
std::optional<CannonPresentationRig> cannon_rig_from(
    const drav_ship_data::ShipFrame& frame, const drav_ship_data::ShipJoint& joint) noexcept {
    // Flattened so that one loop can check everything: indices 0 to 2 are the position, 3 to 5 the
    // direction, 6 and 7 the joint limits. The copies below rely on this order.
    const std::array<double, 8> values{frame.position.x,     frame.position.y,    frame.position.z,
                                       frame.forward.x,      frame.forward.y,     frame.forward.z,
                                       joint.minimumRadians, joint.maximumRadians};
    for (const double v : values)
        if (!fits_float(v)) return std::nullopt;
    CannonPresentationRig rig;
    for (std::size_t i = 0; i < 3; ++i) {
        rig.muzzle_position[i] = static_cast<float>(values[i]);
        rig.muzzle_direction[i] = static_cast<float>(values[3 + i]);
    }
    rig.minimum_radians = static_cast<float>(values[6]);
    rig.maximum_radians = static_cast<float>(values[7]);
    return rig;
}

ClientApplication::ClientApplication()
    : runtime_(drav_runtime::DravRuntime::client_defaults()),
      presentation_(drav_presentation::PresentationStore::new_with_particle_emitters(
          kPresentationCapacities, 0)) {}

// --- lifecycle ---------------------------------------------------------------------------------

std::expected<void, std::uint32_t> ClientApplication::initialize(drav_host_api::ProductHost& host) {
    // Comes before the first step that can fail, so an acquisition or offer from an earlier
    // session is gone even when start-up is refused.
    reset_map_control(host);

    auto profile = drav_player_input::profile::load_player_input_profile(host);
    if (!profile) return std::unexpected(kInputProfileFailed);

    auto catalogue = drav_runtime::initial_ship_catalogue::prepare_initial_ship_catalogue(host);
    if (!catalogue) return std::unexpected(ship_catalogue_failure_code(catalogue.error()));

    // A catalogue without a ship isn't an error: the runtime then starts without ship products.
    // With one, it is installed only into a runtime still in its Created phase and holding no
    // products, and before the runtime is initialized.
    if (catalogue->ship) {
        if (runtime_.phase != drav_runtime::RuntimePhase::Created || runtime_.ship_products)
            return std::unexpected(kShipInstallRefused);
        // The runtime marks its occupied player slots for refresh as it takes the product.
        if (auto installed = runtime_.install_ship_catalogue(std::move(*catalogue)); !installed)
            return std::unexpected(runtime_failure_code(installed.error()));
    }

    if (auto started = runtime_.initialize(); !started)
        return std::unexpected(runtime_failure_code(started.error()));

    // The loaded profile is taken over only now, after every step that can fail, so a refused
    // start leaves the earlier profile and bindings in place.
    input_profile_ = *profile;
    std::optional<std::string_view> controller;
    if (profile->selected_controller) controller = profile->selected_controller->bytes();
    input_runtime_.replace_bindings(profile->bindings, controller);
    return {};
}

std::expected<void, std::uint32_t> ClientApplication::update(drav_host_api::ProductHost& host,
                                                             double time, float delta) {
    // Checked before the host is read, so a refused time leaves the whole frame undone. `delta` is
    // not checked here; the input history and the runtime answer for it with their own codes.
    if (!std::isfinite(time)) return std::unexpected(kFrameTimeNotFinite);

    auto input = host.read_input();
    if (!input) return std::unexpected(kInputReadFailed);
    // Two different cases: a failed read has ended the frame above, while a successful read
    // without a snapshot counts as a default snapshot and the frame goes on.
    input_snapshot_ = input->value_or(drav_host_api::PhysicalInputSnapshot{});
    input_runtime_.update(input_snapshot_);

    const auto routed = drav_player_input::PilotInputRouter::route(
        pilot_router_state_, input_runtime_.snapshot(), pilot_input_block_);
    const auto pilot = pilot_control_.apply(routed);
    // Replaced each frame, not gathered, so a reader has to look at the events before the next
    // update.
    control_event_ = pilot.events;

    const auto sampled = input_history_.sample(pilot.controls, delta);
    if (!sampled) return std::unexpected(kInputHistoryFailed);
    // Sampling can succeed without yielding a frame; the latest tick then stays at its earlier
    // value.
    if (*sampled) latest_input_frame_ = (*sampled)->tick;

    if (auto advanced = runtime_.update_with_suspension(delta, false); !advanced)
        return std::unexpected(runtime_failure_code(advanced.error()));

    map_control_.advance(acquisition_host(host), time, delta);

    const auto network = network_.update(network_services(host), delta);
    if (!network) return std::unexpected(kNetworkUpdateFailed);
    // The resend timer is set back to its 0.5 seconds only when the network says that a report
    // went out. An unsent report stays due and isn't delayed by another interval.
    if (network->map_status_sent) map_control_.report_sent();
    return {};
}

// The download and the network are stopped first, while the host is at hand; after that the
// runtime and the input state go back to their starting values. The input profile is kept.
void ClientApplication::shutdown(drav_host_api::ProductHost& host) {
    reset_map_control(host);
    retire_network(host);
    runtime_.shutdown();
    input_runtime_.reset_running_state();
    pilot_control_ = {};
    pilot_router_state_ = {};
    pilot_input_block_ = 0;
    control_event_ = 0;
    input_history_ = {};
    latest_input_frame_ = 0;
}

// --- the ship product --------------------------------------------------------------------------

const drav_ship_data::PreparedShip* ClientApplication::active_ship() const {
    // Null is a valid answer as long as no products are installed. The assertion covers the other
    // case only: products without an active ship.
    const auto* ship = runtime_.active_ship();
    assert((!runtime_.ship_products || ship != nullptr) &&
           "installed products always contain their default frame");
    return ship;
}

std::optional<drav_runtime::ShipProductView> ClientApplication::ship_product_view() const {
    return runtime_.ship_product_view();
}

// Gives the rig of the default ship's first plasma muzzle at the given pitch. There is no rig
// without a default ship, a muzzle, a resolvable anchor or a cannon pitch joint, or when a value
// doesn't fit a float.
std::optional<CannonPresentationRig> ClientApplication::cannon_presentation_rig(float pitch) const {
    const auto view = runtime_.ship_product_view();
    if (!view || !view->has_default_ship()) return std::nullopt;
    const drav_ship_data::PreparedShip& ship = view->default_ship();
    const auto& muzzles = ship.weapon_rig().plasma_muzzles;
    if (muzzles.empty() || muzzles.size() > static_cast<std::size_t>(INT32_MAX))
        return std::nullopt;
    const auto frame = drav_ship_data::weapon_rig::resolve_articulated_anchor(
        ship.manifest(), muzzles.front(), static_cast<double>(pitch));
    if (!frame) return std::nullopt;
    const auto joint = ship.cannon_pitch_joint();
    if (!joint) return std::nullopt;
    return cannon_rig_from(*frame, *joint);
}

std::optional<drav_protocol::ShipCatalogueIdentity> ClientApplication::ship_catalogue_identity()
    const {
    const auto view = runtime_.ship_product_view();
    if (!view || !view->has_default_ship()) return std::nullopt;
    return drav_protocol::ShipCatalogueIdentity::from_artifacts(
        view->default_ship().artifact_identity());
}

// --- the map -----------------------------------------------------------------------------------

ClientMapAction ClientApplication::accept_server_configuration(
    drav_host_api::ProductHost& host, const drav_protocol::ServerConfig& config,
    std::string_view server_address, double now) {
    return map_control_.accept_server_configuration(acquisition_host(host), config, server_address,
                                                    now);
}

bool ClientApplication::confirm_active_map(drav_host_api::ProductHost& host,
                                           const drav_protocol::MapOffer& active) {
    // The control stops the download and clears the acquisition when it confirms.
    return map_control_.confirm_active_map(acquisition_host(host), active);
}

bool ClientApplication::submit_rendered_map_report(const ClientMapReport& report) {
    return map_control_.submit_report(report.gameplay, report.artifact, report.kind, report.reason);
}

// The control's reset stops the host's download before it clears the acquisition and admission.
void ClientApplication::reset_map_control(drav_host_api::ProductHost& host) {
    map_control_.reset(acquisition_host(host));
}

// --- the network -------------------------------------------------------------------------------

std::expected<void, drav_client_network::RenderedNetworkError>
ClientApplication::configure_rendered_network(
    drav_host_api::ProductHost& host, const drav_client_network::RenderedNetworkConfig& config) {
    // Clears the previous server's offer, report and download, so the new connection starts
    // without them. The ship identity is computed at this moment and is empty when no default ship
    // is installed.
    reset_map_control(host);
    return network_.configure(network_services(host), config, ship_catalogue_identity());
}

void ClientApplication::retire_rendered_network(drav_host_api::ProductHost& host) {
    reset_map_control(host);
    retire_network(host);
}

void ClientApplication::retire_network(drav_host_api::ProductHost& host) {
    network_.retire_state(host);
    network_.close_transport(host);
    // Requests, the sent-frame mark and events left over from the closed connection are dropped
    // here, or the next connection would start with them.
    network_.requests() = {};
    (void)network_.take_sent_input_frame();
    network_.events().clear();
}

// --- input -------------------------------------------------------------------------------------

void ClientApplication::apply_player_input_settings(
    const drav_player_input::InputBindingProfile& bindings,
    std::optional<std::string_view> controller) {
    input_profile_.bindings = bindings;
    // Cleared first, so a missing controller, or a text that ControllerGuid refuses, ends as no
    // selection instead of leaving the old one.
    input_profile_.selected_controller.reset();
    if (controller)
        input_profile_.selected_controller = drav_host_api::ControllerGuid::try_new(*controller);
    input_profile_.source =
        drav_player_input::InputProfileSource::loaded(drav_player_input::profile::kCurrentVersion);
    // The runtime keeps a text of 1 to 64 bytes and clears the selection for anything else; either
    // way its running state starts over.
    input_runtime_.replace_bindings(bindings, controller);
}

}  // namespace drav_client::client_application
