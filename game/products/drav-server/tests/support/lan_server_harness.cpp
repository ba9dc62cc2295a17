#include "lan_server_harness.h"

#include "drav_core/bounded_vec.h"
#include "drav_core/hex.h"
#include "drav_runtime/initial_ship_catalogue.h"
#include "drav_server/server_configuration_policy.h"
#include "scripted_lan_client.h"

#include <string_view>
#include <utility>
#include <vector>

namespace drav_lan_test {

namespace {

using drav_server::trusted_lan::TrustedLanServerRuntime;

constexpr std::uint64_t kArenaReadLimit = 33'554'432;
constexpr std::uint32_t kArenaResourceKind = 12;

std::optional<drav_protocol::Sha256Digest> digest_of(const std::array<std::uint8_t, 32>& bytes) {
    return drav_protocol::Sha256Digest::try_new(drav_core::hex::lower(bytes));
}

std::optional<drav_protocol::MapOffer> preinstalled_offer(const arena_data::PreparedArena& arena) {
    const auto& metadata = arena.data.metadata;
    std::vector<drav_protocol::ModulePackView> packs;
    for (const auto& pack : metadata.module_packs)
        packs.push_back({pack.id, pack.version});
    const auto module_packs = drav_protocol::module_pack_set_sha256(packs);
    const auto gameplay = digest_of(arena.source_gameplay_sha256);
    const auto artifact = digest_of(arena.artifact_sha256);
    const auto compiler = drav_protocol::ProtocolText<128>::try_new(metadata.compiler_version);
    const auto ruleset =
        drav_protocol::ProtocolText<128>::try_new(metadata.ruleset_version.value_or(""));
    const auto generator =
        drav_protocol::ProtocolText<128>::try_new(metadata.generator_version.value_or(""));
    const auto arena_id = drav_protocol::ProtocolText<128>::try_new(arena.arena_id);
    if (!module_packs || !gameplay || !artifact || !compiler || !ruleset || !generator || !arena_id)
        return std::nullopt;
    const drav_protocol::MapCompatibility compatibility{
        *module_packs, 1, arena.schema_version, *compiler, *ruleset, *generator};
    const auto offer = drav_protocol::MapOffer::try_new(
        {*gameplay, *artifact, 0, compatibility, 0, *arena_id,
         drav_protocol::MapTransferPolicy::Preinstalled, std::nullopt});
    if (!offer) return std::nullopt;
    return *offer;
}

}  // namespace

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
    bool transport_open = false;
};

std::expected<LanServerHarness, std::string> LanServerHarness::prepare(
    drav_host_api::ProductHost& host, const LanServerHarnessOptions& options) {
    using std::unexpected;
    // The arena, read through the host's resources as the hosting game reads it.
    std::optional<drav_host_api::HostResourceLocator> locator;
    if (!options.arena_locator.empty()) {
        const auto checked = drav_host_api::HostResourceLocator::try_new(options.arena_locator);
        if (!checked) return unexpected("arena locator refused");
        locator = *checked;
    }
    auto bytes = drav_core::BoundedVec<std::uint8_t>::with_capacity(kArenaReadLimit);
    const auto read = host.read_resource({kArenaResourceKind}, locator, bytes);
    if (!read) return unexpected("arena resource could not be read");
    if (!*read) return unexpected("arena resource does not exist");
    auto arena = drav_runtime::DravRuntime::prepare_arena(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!arena) return unexpected("arena refused");
    const auto offer = preinstalled_offer(*arena);
    if (!offer) return unexpected("map offer refused");

    auto catalogue = drav_runtime::initial_ship_catalogue::prepare_initial_ship_catalogue(host);
    if (!catalogue)
        return unexpected("ship catalogue: " + drav_runtime::to_string(catalogue.error()));
    if (!catalogue->ship) return unexpected("ship catalogue holds no ship");

    const std::uint8_t per_team = options.players_per_team;
    auto runtime = drav_runtime::DravRuntime::server_defaults(std::move(*catalogue), std::nullopt);
    if (auto activated = runtime.activate_arena(std::move(*arena)); !activated)
        return unexpected("arena activation: " + drav_runtime::to_string(activated.error()));
    if (!runtime.start_player_control_world(per_team))
        return unexpected("control world did not start");
    if (auto started = runtime.start_power_grid_match(static_cast<std::uint8_t>(2 * per_team), 0);
        !started)
        return unexpected("match start: " + drav_runtime::to_string(started.error()));
    if (auto bots = runtime.start_bot_world(); !bots)
        return unexpected("bot world: " + std::string(bots.error().message()));
    if (!runtime.initialize()) return unexpected("runtime did not initialize");

    const auto policy =
        drav_server::ServerConfigurationPolicy::try_local(options.server_name, per_team, *offer);
    if (!policy)
        return unexpected("server configuration: " +
                          drav_server::server_configuration::to_string(policy.error()));
    std::uint16_t port = options.port;
    if (port == 0 && options.open_transport) port = unused_udp_port(options.bind_address);
    if (port == 0) port = 47070;
    const auto endpoint = drav_host_api::NetworkEndpoint::try_new(options.bind_address, port);
    if (!endpoint) return unexpected("bind address refused");
    auto server = TrustedLanServerRuntime::try_new(host, *policy, port);
    if (!server) return unexpected("server: " + to_string(server.error()));
    if (!options.local_peer_name.empty())
        if (auto installed = server->install_rendered_local_peer(host, options.local_peer_name);
            !installed)
            return unexpected("local peer: " + to_string(installed.error()));
    server->local_only = false;

    auto state =
        std::make_unique<State>(host, std::move(runtime), std::move(*server), *offer, *endpoint);
    LanServerHarness harness(std::move(state));
    // The initial world: every ship at its spawn pose, at rest, inactive.
    auto& staged = harness.state_->runtime;
    const auto physical = staged.start_physical_ship_world(host);
    if (!physical) return unexpected("physical world: " + std::string(message(physical.error())));
    if (!*physical || !staged.physical_ship_world) return unexpected("no physical world");
    for (const auto& ship : staged.physical_ship_world->ships) {
        if (!ship) continue;
        for (const auto body : {ship->body, ship->shield_body})
            if (!host.set_physics_body_transform(body, ship->transform) ||
                !host.set_physics_body_active(body, false))
                return unexpected("the host refused a staged ship");
    }
    if (options.open_transport) {
        if (!host.initialize_transport({options.bind_address, port}))
            return unexpected("the transport did not open");
        harness.state_->transport_open = true;
    }
    return harness;
}

LanServerHarness::LanServerHarness(std::unique_ptr<State> state) noexcept
    : state_(std::move(state)) {}
LanServerHarness::LanServerHarness(LanServerHarness&&) noexcept = default;
LanServerHarness& LanServerHarness::operator=(LanServerHarness&&) noexcept = default;

LanServerHarness::~LanServerHarness() {
    if (!state_) return;
    state_->server.tear_down_physical_side(state_->host, state_->runtime);
    if (state_->transport_open) state_->host.shutdown_transport();
}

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
