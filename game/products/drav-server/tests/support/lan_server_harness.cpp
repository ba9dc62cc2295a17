/*
 * Builds a complete LAN game server inside a test process and drives it one step at a time.
 * Preparation runs from arena to map offer, ship catalogue, runtime, policy and server, then
 * stages the physical world and, if asked, opens the transport; the first refusal ends it with a
 * text naming the step. Host access goes through the ProductHost reference given by the test, so a
 * forwarding host with doubles can stand behind it. That host must outlive the harness, whose
 * destructor still uses it.
 */
#include "lan_server_harness.h"

#include "arena_data/arena.h"
#include "drav_core/bounded_vec.h"
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_server/rendered/authority.h"
#include "drav_server/rendered/map_offer.h"
#include "drav_server/server_configuration_policy.h"
#include "scripted_lan_client.h"

#include <string_view>
#include <utility>

namespace drav_lan_test {

namespace {

using drav_server::trusted_lan::TrustedLanServerRuntime;
namespace rendered = drav_server::rendered;

// Prefixes the reason with the step, so a refused arena reads "arena: " followed by the error's
// own text.
std::string failed(std::string_view step, const rendered::RenderedServerAuthorityError& error) {
    return std::string(step) + ": " + rendered::to_string(error);
}

// The hosted game always names its arena, and read_rendered_arena takes only a named one; the
// harness also serves tests that bind the arena to the host and name none, so that read asks
// for the bound runtime arena without a locator.
std::expected<arena_data::PreparedArena, std::string> read_arena(drav_host_api::ProductHost& host,
                                                                 const std::string& locator) {
    if (!locator.empty()) {
        auto arena = rendered::read_rendered_arena(host, locator);
        if (!arena) return std::unexpected(failed("arena", arena.error()));
        return std::move(*arena);
    }
    // The capacity is set to the runtime arena read limit before the host fills the buffer.
    auto bytes =
        drav_core::BoundedVec<std::uint8_t>::with_capacity(rendered::kRuntimeArenaReadLimit);
    const auto read = host.read_resource({rendered::kRuntimeArenaResource}, std::nullopt, bytes);
    // The outer check catches a failed read, the inner bool a resource that is absent.
    if (!read) return std::unexpected("arena resource could not be read");
    if (!*read) return std::unexpected("arena resource does not exist");
    auto arena = arena_data::arena::prepare(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!arena) return std::unexpected("arena refused");
    return std::move(*arena);
}

}  // namespace

// Lives on the heap behind a unique_ptr, so moving the harness leaves the runtime and server at
// the same address and references obtained from the accessors stay valid.
struct LanServerHarness::State {
    State(drav_host_api::ProductHost& host_in, drav_runtime::DravRuntime runtime_in,
          TrustedLanServerRuntime server_in, const drav_protocol::MapOffer& offer_in,
          const drav_host_api::NetworkEndpoint& endpoint_in)
        : host(host_in),
          runtime(std::move(runtime_in)),
          server(std::move(server_in)),
          offer(offer_in),
          endpoint(endpoint_in) {}

    drav_host_api::ProductHost& host;
    drav_runtime::DravRuntime runtime;
    TrustedLanServerRuntime server;
    drav_protocol::MapOffer offer;
    drav_host_api::NetworkEndpoint endpoint;
    // Becomes true only after the host has opened the transport, so the destructor does not close
    // one that this harness did not open.
    bool transport_open = false;
};

std::expected<LanServerHarness, std::string> LanServerHarness::prepare(
    drav_host_api::ProductHost& host, const LanServerHarnessOptions& options) {
    using std::unexpected;
    // The arena, read through the host's resources, and the offer the hosted game makes of it.
    auto arena = read_arena(host, options.arena_locator);
    if (!arena) return unexpected(arena.error());
    // Has to be made before the arena is moved into the runtime below.
    const auto offer = rendered::rendered_map_offer(*arena, drav_protocol::MapTransfer{});
    if (!offer) return unexpected(failed("map offer", offer.error()));

    auto catalogue = drav_runtime::initial_ship_catalogue::prepare_initial_ship_catalogue(host);
    if (!catalogue)
        return unexpected("ship catalogue: " + drav_runtime::to_string(catalogue.error()));
    // Preparing the catalogue can succeed and still yield no ship, so this is checked separately.
    if (!catalogue->ship) return unexpected("ship catalogue holds no ship");

    const std::uint8_t per_team = options.players_per_team;
    auto runtime = rendered::prepare_rendered_server_runtime(std::move(*arena), per_team,
                                                             std::move(*catalogue), std::nullopt);
    if (!runtime) return unexpected(failed("runtime", runtime.error()));

    const auto policy =
        drav_server::ServerConfigurationPolicy::try_local(options.server_name, per_team, *offer);
    if (!policy)
        return unexpected("server configuration: " +
                          drav_server::server_configuration::to_string(policy.error()));
    std::uint16_t port = options.port;
    // A requested port is kept. Port 0 becomes an unused one when the transport will be opened; if
    // it will not, or the search returns 0, the local game port is used. The endpoint, server and
    // transport all receive this same number.
    if (port == 0 && options.open_transport) port = unused_udp_port(options.bind_address);
    if (port == 0) port = rendered::kLocalGamePort;
    const auto endpoint = drav_host_api::NetworkEndpoint::try_new(options.bind_address, port);
    if (!endpoint) return unexpected("bind address refused");
    auto server = TrustedLanServerRuntime::try_new(host, *policy, port);
    if (!server) return unexpected("server: " + to_string(server.error()));
    if (!options.local_peer_name.empty())
        if (auto installed = server->install_rendered_local_peer(host, options.local_peer_name);
            !installed)
            return unexpected("local peer: " + to_string(installed.error()));
    server->local_only = false;

    // The initial world: every ship at its spawn pose, at rest, inactive. A refusal leaves no
    // physical world behind.
    if (auto staged = rendered::stage_initial_world(host, *runtime); !staged)
        return unexpected(failed("initial world", staged.error()));
    // Made right after staging, so that a refused transport below destroys the harness and its
    // destructor tears down the physical world. The earlier returns have no staged world to undo.
    LanServerHarness harness(
        std::make_unique<State>(host, std::move(*runtime), std::move(*server), *offer, *endpoint));
    if (options.open_transport) {
        if (!host.initialize_transport({options.bind_address, port}))
            return unexpected("the transport did not open");
        harness.state_->transport_open = true;
    }
    return harness;
}

LanServerHarness::LanServerHarness(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it.
LanServerHarness::LanServerHarness(LanServerHarness&&) noexcept = default;
LanServerHarness& LanServerHarness::operator=(LanServerHarness&&) noexcept = default;

LanServerHarness::~LanServerHarness() {
    // A moved-from harness, such as the local one in prepare after its return, holds no state and
    // has nothing to release.
    if (!state_) return;
    state_->server.tear_down_physical_side(state_->host, state_->runtime);
    if (state_->transport_open) state_->host.shutdown_transport();
}

// Advances the server by the given seconds and hands its status back for the test to check.
TrustedLanServerRuntime::Status LanServerHarness::step(float delta_seconds) {
    return state_->server.update_with_rotation(state_->host, state_->runtime, delta_seconds);
}

drav_runtime::DravRuntime& LanServerHarness::runtime() noexcept {
    return state_->runtime;
}

TrustedLanServerRuntime& LanServerHarness::server() noexcept {
    return state_->server;
}

const drav_protocol::MapOffer& LanServerHarness::offer() const noexcept {
    return state_->offer;
}

const drav_host_api::NetworkEndpoint& LanServerHarness::endpoint() const noexcept {
    return state_->endpoint;
}

drav_host_api::ProductHost& LanServerHarness::host() noexcept {
    return state_->host;
}

}  // namespace drav_lan_test
