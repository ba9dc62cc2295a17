// drav-headless-peer: one peer of a LAN match per process, under the headless host. The role is
// DRAV_TEST_PEER_ROLE ("serve" or "join"); every peer writes JSON lines to DRAV_TEST_PEER_REPORT.
//   DRAV_TEST_PEER_ARENA    the runtime arena file both roles use (the preinstalled map)
//   DRAV_TEST_PEER_SEED     seeds the impairment and a joiner's scripted controls
//   DRAV_TEST_PEER_IMPAIRED "1": outbound datagrams are lost, duplicated and reordered
//   DRAV_TEST_PEER_SECONDS  the run's length from the first frame; then the peer asks to exit
//   DRAV_TEST_PEER_AWAIT_ELIMINATION "1": the run also lasts until 10 s after the first line of
//                           the elimination feed (13 s for the server, which must outlast the
//                           clients)
//   DRAV_TEST_PEER_PLAYERS_PER_TEAM  the server's team size (1 to 12; 3 when unset)
//   DRAV_TEST_PEER_SCRIPT   test only, for a game client's acceptance runs against the server:
//                           "beam-target", "ram" or "lobby" (below); unset keeps the hunt
// Under a script the hosting seat serves one game client instead of hunting. "beam-target": every
// session is made ready at once, and once the remote ship is active the seat is held 90 units
// ahead of it along its nose, facing it, at rest, every frame. "ram": the same readiness; once the
// remote ship is active with full shields past its ramming immunity the seat is set on the deck
// behind it (kRamRunUp), facing it, and flies at it until the seat's collision impact sequence
// advances, then lets go of its controls. "lobby": the seat is ready once another human is in the
// lobby, nothing more (ready alone, it would start the match with bots before a slow client had
// joined, and the client's lobby scenario would find no lobby to act in).
// The server plays the hosting seat (ready, hunting the nearest enemy ship) and records every
// outbound datagram before the impairment; a joiner discovers the server on the loopback, joins it
// and reports, every frame, what it presents. Both hand what the server sends to the game's
// presentation relay; a joiner lets it predict its own ship once the offered map is the installed
// one, as the game's pump permits it, and reports the owner's latest replicated heading beside the
// presented one. A joiner also runs the game's world presentation over its relay each frame, with
// the cosmetic world of a remote client on the headless host's physics, and reports the sizes of
// the debris lists that world fills.

#include "drav_client/client_application.h"
#include "drav_client/map_package.h"
#include "drav_client_network/event_presentation.h"
#include "drav_client_network/prediction.h"
#include "drav_core/hex.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/presentation_relay.h"
#include "drav_game_product/world_presentation/world_presentation.h"
#include "drav_native/launch/process_entry.h"
#include "drav_presentation/store.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_server/rendered/authority.h"
#include "drav_test/split_mix.h"
#include "drav_test_product/test_product.h"
#include "drav_test_product/transcript.h"
#include "fake_datagram_transport.h"
#include "forwarding_product_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

using drav_host_api::NetworkEndpoint;

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

std::string endpoint_text(const NetworkEndpoint& endpoint) {
    return fmt::format("{}:{}", endpoint.address().as_str(), endpoint.port());
}

// One JSON object per line, flushed at once so that a killed peer leaves whole lines.
class Report {
  public:
    bool open(std::string_view path) {
        file_ = std::fopen(std::string(path).c_str(), "w");
        return file_ != nullptr;
    }
    ~Report() {
        if (file_ != nullptr) std::fclose(file_);
    }
    void line(const std::string& json) {
        if (file_ == nullptr) return;
        std::fputs(json.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

  private:
    std::FILE* file_ = nullptr;
};

// The host's transport with the sends recorded (when a report is given) and then handed to the
// impairment (when there is one); receiving is the host's own.
class PeerTransport final : public drav_host_api::DatagramTransport {
  public:
    PeerTransport(drav_host_api::DatagramTransport& base,
                  drav_lan_test::LossyDatagramTransport* lossy, Report* record)
        : base_(base), lossy_(lossy), record_(record) {}

    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override {
        return base_.initialize_transport(bind);
    }
    void shutdown_transport() noexcept override { base_.shutdown_transport(); }
    std::expected<bool, drav_host_api::HostNetworkError> poll_datagram(
        drav_host_api::NetworkDatagramBuffer& buffer) noexcept override {
        return base_.poll_datagram(buffer);
    }
    Status send_datagram(const NetworkEndpoint& destination,
                         std::span<const std::uint8_t> payload) noexcept override {
        if (record_ != nullptr)
            record_->line(fmt::format(R"({{"kind":"sent","frame":{},"to":{},"bytes":"{}"}})", frame,
                                      drav_test_product::json_string(endpoint_text(destination)),
                                      drav_core::hex::lower(payload)));
        if (lossy_ != nullptr) return lossy_->send_datagram(destination, payload);
        return base_.send_datagram(destination, payload);
    }
    std::expected<drav_host_api::NetworkAddress, drav_host_api::HostNetworkError>
    resolve_equivalent_peer(const NetworkEndpoint& configured,
                            const NetworkEndpoint& observed) noexcept override {
        return base_.resolve_equivalent_peer(configured, observed);
    }
    Status secure_random(std::span<std::uint8_t> buffer) noexcept override {
        return base_.secure_random(buffer);
    }

    std::uint64_t frame = 0;

  private:
    drav_host_api::DatagramTransport& base_;
    drav_lan_test::LossyDatagramTransport* lossy_;
    Report* record_;
};

// The hosting seat's pilot. It turns toward the nearest enemy ship in play, closes in and fires
// plasma taps and homing rockets at it. Until the match's first elimination it is also set down
// every five seconds 25 units behind that ship, facing it, since a straight chase across the
// arena ends at a wall: so every match sees an elimination within a bounded time whatever the
// bots choose to attack. The nose is the local +z turned by the orientation.
struct Quarry {
    const drav_runtime::PhysicalPlayerShip* own = nullptr;
    const drav_runtime::PhysicalPlayerShip* prey = nullptr;
    float distance = 0.0f;  // on the ground plane
};

Quarry find_quarry(const drav_runtime::DravRuntime& runtime, drav_gameplay::PlayerId self) {
    Quarry quarry;
    if (!runtime.physical_ship_world) return quarry;
    const auto& ships = runtime.physical_ship_world->ships;
    for (const auto& ship : ships)
        if (ship && ship->active && ship->player_id == self) quarry.own = &*ship;
    if (quarry.own == nullptr) return quarry;
    const auto& at = quarry.own->transform.position;
    for (const auto& ship : ships) {
        if (!ship || !ship->active || ship->team == quarry.own->team) continue;
        const float dx = ship->transform.position.x() - at.x();
        const float dz = ship->transform.position.z() - at.z();
        const float distance = std::sqrt(dx * dx + dz * dz);
        if (quarry.prey == nullptr || distance < quarry.distance) {
            quarry.prey = &*ship;
            quarry.distance = distance;
        }
    }
    return quarry;
}

std::array<float, 2> nose(const drav_host_api::PhysicsOrientation& q) {
    return {2.0f * (q.x() * q.z() + q.s() * q.y()), 1.0f - 2.0f * (q.x() * q.x() + q.y() * q.y())};
}

drav_runtime::PlayerControlFrame hunt(const Quarry& quarry, std::uint64_t frame) {
    using drav_gameplay::ControlAxis;
    drav_runtime::PlayerControlFrame control;
    if (quarry.own == nullptr || quarry.prey == nullptr) return control;
    const auto& at = quarry.own->transform;
    const auto [fx, fz] = nose(at.orientation);
    const float dx = quarry.prey->transform.position.x() - at.position.x();
    const float dz = quarry.prey->transform.position.z() - at.position.z();
    const float along = (fx * dx + fz * dz) / std::max(quarry.distance, 1.0f);
    control.flight.yaw = along > 0.98f              ? ControlAxis::Neutral
                         : fz * dx - fx * dz > 0.0f ? ControlAxis::Negative
                                                    : ControlAxis::Positive;
    control.flight.forward = quarry.distance > 20.0f ? ControlAxis::Positive : ControlAxis::Neutral;
    control.flight.boost = quarry.distance > 400.0f;
    control.target_player = quarry.prey->player_id;
    control.weapons.primary_fire = along > 0.95f && quarry.distance < 300.0f && frame % 20 < 2;
    control.weapons.guided_ordnance = quarry.distance < 400.0f && frame % 90 < 2;
    return control;
}

// Sets the hunter down 25 units behind its prey, level with it and facing along its nose; a
// refused spot is left for the next try.
void stage_behind(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
                  const Quarry& quarry) {
    if (quarry.own == nullptr || quarry.prey == nullptr) return;
    const auto& prey = quarry.prey->transform;
    const auto [fx, fz] = nose(prey.orientation);
    const float length = std::max(std::sqrt(fx * fx + fz * fz), 1e-3f);
    const std::array<float, 3> position{prey.position.x() - 25.0f * fx / length, prey.position.y(),
                                        prey.position.z() - 25.0f * fz / length};
    const float heading = std::atan2(fx, fz) * 57.29578f;
    const auto facing = drav_runtime::ship_placement::heading_orientation(heading);
    if (!facing) return;
    (void)runtime.relocate_ship_with_pose(physics, quarry.own->player_id, position, *facing,
                                          heading);
}

enum class PeerScript : std::uint8_t { Hunt, BeamTarget, Ram, Lobby };

// How far behind the parked remote ship the ramming seat starts, on the hangar deck. A ship parks
// 24 units inside its deck's edge, nose to the mouth, and beyond the edge the launch ramp climbs
// to the deck: a seat flown in from ahead is thrown up over the parked ship and strikes the
// hangar's back wall instead, and from the deck's 24 units ahead it closes too slowly (hulls meet
// about 19 units apart nose to nose, and a ram below a closing speed of 45 deals nothing). From
// behind, the seat meets the tail about 15 units apart at a closing speed near 59: a ram that
// deals damage yet pushes the parked ship only some 12 units forward, still on its deck, where it
// comes to rest within 40 ticks, well inside the 90 ticks the damage holds its shield recharge off.
constexpr float kRamRunUp = 24.0f;

// The first active ship of another player.
const drav_runtime::PhysicalPlayerShip* remote_ship(const drav_runtime::DravRuntime& runtime,
                                                    drav_gameplay::PlayerId self) {
    if (!runtime.physical_ship_world) return nullptr;
    for (const auto& ship : runtime.physical_ship_world->ships)
        if (ship && ship->active && ship->player_id != self) return &*ship;
    return nullptr;
}

const drav_runtime::PhysicalPlayerShip* own_ship(const drav_runtime::DravRuntime& runtime,
                                                 drav_gameplay::PlayerId self) {
    if (!runtime.physical_ship_world) return nullptr;
    for (const auto& ship : runtime.physical_ship_world->ships)
        if (ship && ship->active && ship->player_id == self) return &*ship;
    return nullptr;
}

// Sets the seat down `distance` units from the ship along its nose (behind it when negative),
// level with it and facing it, at rest; false when the spot was refused.
bool stage_facing(drav_runtime::DravRuntime& runtime, drav_host_api::PhysicsWorld& physics,
                  drav_gameplay::PlayerId seat, const drav_runtime::PhysicalPlayerShip& ship,
                  float distance) {
    const auto& at = ship.transform;
    const auto [fx, fz] = nose(at.orientation);
    const float length = std::max(std::sqrt(fx * fx + fz * fz), 1e-3f);
    const float ux = fx / length;
    const float uz = fz / length;
    const std::array<float, 3> position{at.position.x() + distance * ux, at.position.y(),
                                        at.position.z() + distance * uz};
    const float toward = distance < 0.0f ? 1.0f : -1.0f;
    const float heading = std::atan2(toward * ux, toward * uz) * 57.29578f;
    const auto facing = drav_runtime::ship_placement::heading_orientation(heading);
    if (!facing) return false;
    return runtime.relocate_ship_with_pose(physics, seat, position, *facing, heading).has_value();
}

// Application error codes of the peer itself.
constexpr std::uint32_t kBadEnvironment = 60;
constexpr std::uint32_t kServeFailed = 61;
constexpr std::uint32_t kJoinFailed = 62;

class HeadlessPeer {
  public:
    HeadlessPeer() = default;

    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host) {
        const auto role = environment("DRAV_TEST_PEER_ROLE");
        serve_ = role == "serve";
        if ((!serve_ && role != "join") || !report_.open(environment("DRAV_TEST_PEER_REPORT")))
            return std::unexpected(kBadEnvironment);
        arena_ = std::string(environment("DRAV_TEST_PEER_ARENA"));
        const auto seed_text = environment("DRAV_TEST_PEER_SEED");
        const std::uint64_t seed =
            seed_text.empty() ? 1 : std::strtoull(seed_text.data(), nullptr, 10);
        const auto seconds = environment("DRAV_TEST_PEER_SECONDS");
        seconds_ = seconds.empty() ? 30.0 : std::strtod(seconds.data(), nullptr);
        const auto team_size = environment("DRAV_TEST_PEER_PLAYERS_PER_TEAM");
        if (!team_size.empty()) {
            players_per_team_ = std::strtoul(std::string(team_size).c_str(), nullptr, 10);
            if (players_per_team_ < 1 || players_per_team_ > 12)
                return std::unexpected(kBadEnvironment);
        }
        const auto script = environment("DRAV_TEST_PEER_SCRIPT");
        if (script == "beam-target") {
            script_ = PeerScript::BeamTarget;
        } else if (script == "ram") {
            script_ = PeerScript::Ram;
        } else if (script == "lobby") {
            script_ = PeerScript::Lobby;
        } else if (!script.empty()) {
            return std::unexpected(kBadEnvironment);
        }
        await_elimination_ = environment("DRAV_TEST_PEER_AWAIT_ELIMINATION") == "1";
        controls_.state = seed ^ 0x5eedULL;
        if (environment("DRAV_TEST_PEER_IMPAIRED") == "1")
            lossy_ = std::make_unique<drav_lan_test::LossyDatagramTransport>(
                host,
                drav_lan_test::LossProfile{
                    .drop_permille = 100, .duplicate_permille = 50, .reorder_window = 4},
                seed);
        transport_ =
            std::make_unique<PeerTransport>(host, lossy_.get(), serve_ ? &report_ : nullptr);
        forward_ = std::make_unique<drav_lan_test::ForwardingProductHost>(
            host, drav_lan_test::ForwardingProductHost::Parts{transport_.get(), nullptr, nullptr});
        report_.line(fmt::format(R"({{"kind":"start","role":"{}","seed":{},"impaired":{}}})",
                                 serve_ ? "serve" : "join", seed, lossy_ ? "true" : "false"));
        return serve_ ? start_server() : start_client();
    }

    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double time,
                                              float delta) {
        ++frame_;
        transport_->frame = frame_;
        if (!first_time_) first_time_ = time;
        const auto result = serve_ ? serve_frame(time, delta) : join_frame(time, delta);
        if (lossy_) lossy_->release_outbound();
        if (!result) return result;
        if (!first_feed_time_ && fed_any_) first_feed_time_ = time;
        const bool awaited =
            !await_elimination_ ||
            (first_feed_time_ && time - *first_feed_time_ >= (serve_ ? 13.0 : 10.0));
        if (time - *first_time_ >= seconds_ && awaited && !exit_requested_) {
            report_.line(R"({"kind":"end"})");
            exit_requested_ = host.request_exit();
        }
        return {};
    }

    void shutdown(drav_host_api::ProductHost&) {
        if (client_ && forward_) world_->retire(*forward_);
        if (authority_) authority_->shutdown(*forward_);
        if (client_) client_->shutdown(*forward_);
    }

    // Nothing is drawn: the frame stays the empty one the store starts with.
    const drav_presentation::PresentationFrame& presentation() const {
        return presentation_.front();
    }

  private:
    std::expected<void, std::uint32_t> failed(std::uint32_t code, std::string_view what) {
        report_.line(
            fmt::format(R"({{"kind":"error","what":{}}})", drav_test_product::json_string(what)));
        return std::unexpected(code);
    }

    // --- serve ---------------------------------------------------------------------------------

    std::expected<void, std::uint32_t> start_server() {
        drav_server::rendered::RenderedServerSpec spec;
        spec.lan = true;
        spec.bind_host = "0.0.0.0";
        spec.port = drav_server::rendered::kLocalGamePort;
        spec.player_name = "Host";
        spec.server_name = "Dravmark LAN match";
        spec.arena_locator = arena_;
        spec.players_per_team = static_cast<std::uint8_t>(players_per_team_);
        auto prepared = drav_server::rendered::RenderedServerAuthority::prepare(*forward_, spec);
        if (!prepared)
            return failed(kServeFailed, drav_server::rendered::to_string(prepared.error()));
        authority_ = std::move(*prepared);
        // Every session ready at once, and no round hand-off while the run lasts.
        if ((script_ == PeerScript::BeamTarget || script_ == PeerScript::Ram) &&
            !authority_->lan_server.enable_rotation_acceptance(*forward_, 0xFFFFFFFFu, "network",
                                                               "network-acceptance"))
            return failed(kServeFailed, "rotation acceptance refused");
        return {};
    }

    // Whether a human other than the hosting seat has been in the replicated lobby.
    bool client_joined() {
        if (client_joined_) return true;
        const auto& lobby = relay_->receiver().latest_lobby_state();
        if (!lobby) return false;
        const auto humans = std::ranges::count_if(lobby->slots(), [](const auto& slot) {
            return slot.controller == drav_protocol::LobbyController::Human;
        });
        client_joined_ = humans >= 2;
        return client_joined_;
    }

    // The seat's controls under a script; released unless the script flies.
    drav_runtime::PlayerControlFrame scripted_control(drav_gameplay::PlayerId seat) {
        using drav_gameplay::ControlAxis;
        drav_runtime::PlayerControlFrame control;
        auto& runtime = authority_->runtime;
        const auto* remote = remote_ship(runtime, seat);
        const auto* own = own_ship(runtime, seat);
        if (remote == nullptr || own == nullptr) return control;
        if (script_ == PeerScript::BeamTarget) {
            (void)stage_facing(runtime, *forward_, seat, *remote, 90.0f);
            return control;
        }
        if (script_ != PeerScript::Ram || ram_done_) return control;
        if (!ram_sequence_) {
            if (remote->vitality.shield < 100.0f || remote->ramming_immunity_remaining > 0.0f ||
                own->ramming_immunity_remaining > 0.0f)
                return control;
            if (!stage_facing(runtime, *forward_, seat, *remote, -kRamRunUp)) return control;
            ram_sequence_ = own->collision_impact_sequence;
            report_.line(fmt::format(
                R"({{"kind":"ram-staged","frame":{},"x":{},"z":{},"remoteX":{},"remoteZ":{}}})",
                frame_, own->transform.position.x(), own->transform.position.z(),
                remote->transform.position.x(), remote->transform.position.z()));
            return control;
        }
        if (own->collision_impact_sequence != *ram_sequence_) {
            ram_done_ = true;
            report_.line(
                fmt::format(R"({{"kind":"ram-contact","frame":{},"shield":{},"remoteShield":{},)"
                            R"("remoteSequence":{}}})",
                            frame_, own->vitality.shield, remote->vitality.shield,
                            remote->collision_impact_sequence));
            return control;
        }
        control.flight.forward = ControlAxis::Positive;
        control.flight.boost = true;
        return control;
    }

    std::expected<void, std::uint32_t> serve_frame(double time, float delta) {
        drav_server::rendered::RenderedLocalCommand command;
        command.ready = script_ != PeerScript::Lobby || client_joined();
        if (script_ != PeerScript::Hunt) {
            if (const auto owner = authority_->owner_presentation_state())
                command.control = scripted_control(owner->player);
        } else if (const auto owner = authority_->owner_presentation_state()) {
            const Quarry quarry = find_quarry(authority_->runtime, owner->player);
            if (frame_ % 300 == 0 && !fed_any_)
                stage_behind(authority_->runtime, *forward_, quarry);
            command.control = hunt(find_quarry(authority_->runtime, owner->player), frame_);
        }
        if (relay_->receiver().elimination_epoch() > 0)
            command.elimination_ack = std::array<std::uint64_t, 2>{
                relay_->receiver().elimination_epoch(), relay_->receiver().elimination_cursor()};
        if (auto submitted = authority_->submit(*forward_, command); !submitted)
            return failed(kServeFailed, drav_server::rendered::to_string(submitted.error()));
        if (auto updated = authority_->update(*forward_, delta); !updated)
            return failed(kServeFailed, drav_server::rendered::to_string(updated.error()));
        // The hosting player's own queue, by each entry's kind.
        while (auto event = authority_->pop_event()) {
            if (drav_game_product::hosted_entry_kind(event->kind) ==
                drav_client_network::RenderedNetworkEventKind::Configuration) {
                const auto decoded = drav_protocol::ServerConfigPacketCodec::decode(event->bytes);
                if (!decoded) return failed(kServeFailed, "Protocol");
                (void)relay_->accept_configuration(*decoded);
            } else if (auto accepted = relay_->accept_replication(event->bytes); !accepted) {
                return failed(kServeFailed, debug_text(accepted.error()));
            }
        }
        if (auto sampled = relay_->sample_world(nullptr, time, delta, false, false); !sampled)
            return failed(kServeFailed, debug_text(sampled.error()));
        report_feed();
        return {};
    }

    // --- join ----------------------------------------------------------------------------------

    std::expected<void, std::uint32_t> start_client() {
        auto arena = drav_server::rendered::read_rendered_arena(*forward_, arena_);
        if (!arena) return failed(kJoinFailed, drav_server::rendered::to_string(arena.error()));
        installed_ = std::move(*arena);
        client_ = std::make_unique<drav_client::ClientApplication>();
        if (auto initialized = client_->initialize(*forward_); !initialized)
            return std::unexpected(initialized.error());
        if (!client_->configure_rendered_network(
                *forward_, drav_client_network::RenderedNetworkConfig::discovery()))
            return failed(kJoinFailed, "discovery");
        return {};
    }

    std::expected<void, std::uint32_t> join_frame(double time, float delta) {
        auto& app = *client_;
        if (!server_) {
            if (const auto servers = app.network().servers(); !servers.empty()) {
                server_ = servers.front().endpoint;
                const auto name = *drav_client_network::RenderedNetworkConfig::PlayerName::try_new(
                    fmt::format("Pilot {}", controls_.state % 1000));
                if (!app.configure_rendered_network(
                        *forward_,
                        drav_client_network::RenderedNetworkConfig::trusted(*server_, name)))
                    return failed(kJoinFailed, "trusted");
                report_.line(fmt::format(R"({{"kind":"joining","server":{}}})",
                                         drav_test_product::json_string(endpoint_text(*server_))));
            }
        }
        if (auto updated = app.update(*forward_, time, delta); !updated)
            return std::unexpected(updated.error());

        // The game's part of the frame: its messages to the map and the relay.
        std::string completed;
        while (auto event = app.pop_rendered_network_event()) {
            // Each message as the LAN client decoded it, a strategic or lobby chunk with the
            // document the client assembled and decoded.
            if (event->kind == drav_client_network::RenderedNetworkEventKind::Configuration) {
                const auto* config = event->configuration();
                if (!config) return failed(kJoinFailed, "configuration");
                const auto action = app.accept_server_configuration(
                    *forward_, *config, server_ ? server_->address().as_str() : std::string_view(),
                    time);
                if (action.kind == drav_client::ClientMapAction::Kind::Preinstalled &&
                    app.map_control_status().offer &&
                    drav_client::preinstalled_map_matches_arena(*installed_,
                                                                *app.map_control_status().offer))
                    (void)app.confirm_active_map(*forward_, *app.map_control_status().offer);
                (void)relay_->accept_configuration(*config);
                const auto token = config->fields().session_token.as_str();
                if (token != token_) {
                    token_ = std::string(token);
                    report_.line(fmt::format(R"({{"kind":"session","token":"{}"}})", token_));
                }
                continue;
            }
            const auto& latest = relay_->receiver().latest_world_frame();
            const std::uint64_t before = latest ? latest->server_tick() : 0;
            const auto* message = event->replication();
            if (!message) return failed(kJoinFailed, "replication");
            const auto assembled = event->assembled_chunk();
            const auto accepted = assembled ? relay_->accept_replication(*message, *assembled)
                                            : relay_->accept_replication(*message);
            if (!accepted) return failed(kJoinFailed, debug_text(accepted.error()));
            const auto& now = relay_->receiver().latest_world_frame();
            if (now && now->server_tick() != before)
                completed += fmt::format("{}{}", completed.empty() ? "" : ",", now->server_tick());
        }

        // The next update's requests: the due map report, readiness and scripted controls.
        auto& requests = app.rendered_network_requests();
        app.map_control().attach_due_report(requests);
        requests.ready = 1;
        if (frame_ % 30 == 1) {
            const auto axis = [this] {
                return static_cast<drav_gameplay::ControlAxis>(
                    static_cast<std::int8_t>(controls_.next() % 3) - 1);
            };
            requests.controls.flight.forward = axis();
            requests.controls.flight.yaw = axis();
            requests.controls.flight.strafe = axis();
            requests.controls.flight.vertical_thrust = controls_.next() % 2 == 0;
            requests.controls.weapons.primary_fire = controls_.next() % 3 == 0;
        }

        // The frame's sampling as the game's pump runs it: the input frame sent since the last
        // frame and the controls it carried, prediction while the offered map is the installed one.
        const std::uint64_t sent = app.latest_input_frame();
        relay_->set_local_command(sent != last_input_frame_ ? sent : 0, requests.controls.flight);
        last_input_frame_ = sent;
        const auto& offer = app.map_control_status().offer;
        const bool predict =
            offer && drav_client::preinstalled_map_matches_arena(*installed_, *offer);
        if (auto sampled = relay_->sample_world(nullptr, time, delta, false, predict); !sampled)
            return failed(kJoinFailed, debug_text(sampled.error()));
        // The game's world presentation of a remote client: it drains the relay's effect queues
        // and keeps the cosmetic world's debris lists.
        drav_game_product::WorldPresentationInputs inputs;
        inputs.host = forward_.get();
        inputs.client = client_.get();
        inputs.relay = relay_.get();
        inputs.arena = &installed_->data;
        inputs.arena_id = installed_->arena_id;
        inputs.remote_client = true;
        inputs.delta = delta;
        if (auto presented = world_->update(inputs); !presented)
            return failed(kJoinFailed, fmt::format("world presentation {}", presented.error()));
        const auto& lists = world_->same_process;
        const std::string debris = fmt::format(
            R"("debris":[{},{},{},{}],"cosmetic":{})", lists.ship_debris.size(),
            lists.ship_wrecks.size(), lists.strategic_bodies.size(), lists.deployable_bodies.size(),
            world_->cosmetic.fell_back ? "\"fallback\""
            : world_->cosmetic.world   ? "\"ready\""
                                       : "null");
        if (const auto announced = relay_->take_owner_announcement())
            report_.line(fmt::format(R"({{"kind":"owner","player":{},"ack":{},"epoch":{}}})",
                                     announced->second.value, announced->first,
                                     relay_->replication_epoch()));
        const auto telemetry = relay_->interpolator().telemetry();
        const auto health = app.rendered_network_health();
        // The owner's heading as last replicated, beside the presented one.
        const auto owner = relay_->local_player();
        std::optional<float> replicated_heading;
        if (const auto& latest = relay_->receiver().latest_world_frame(); latest && owner) {
            for (const auto& record : latest->ships()) {
                if (record.player() != *owner || !record.fields().present) continue;
                const auto& f = record.fields();
                replicated_heading =
                    drav_client_network::prediction::PredictedShipMotion::from_quantized(
                        f.position, f.rotation, f.velocity)
                        .heading;
            }
        }
        std::string ships;
        if (const auto& world = relay_->sampled_world()) {
            for (const auto& ship : world->ships()) {
                const bool own = owner && ship.player == *owner;
                const std::string heading =
                    own && replicated_heading
                        ? fmt::format(R"(,"o":1,"ry":{:.9g})", *replicated_heading)
                        : std::string(own ? R"(,"o":1)" : "");
                ships += fmt::format(
                    R"({}{{"p":{},"v":{},"x":[{:.9g},{:.9g},{:.9g}],"q":[{:.9g},{:.9g},{:.9g},{:.9g}]{}}})",
                    ships.empty() ? "" : ",", ship.player.value, ship.visible ? 1 : 0,
                    ship.position[0], ship.position[1], ship.position[2], ship.rotation[0],
                    ship.rotation[1], ship.rotation[2], ship.rotation[3], heading);
            }
        }
        const auto& lobby = relay_->receiver().latest_lobby_state();
        const auto optional_number = [](const std::optional<double>& v) {
            return v ? fmt::format("{:.17g}", *v) : std::string("null");
        };
        report_.line(fmt::format(
            R"({{"kind":"frame","frame":{},"health":{},"lobby":{},"phase":{},"render":{},)"
            R"("buffered":{},"underruns":{},"discontinuities":{},"completed":[{}],"ships":[{}],)"
            R"({}}})",
            frame_, health.state,
            lobby ? drav_test_product::json_string(drav_protocol::lobby::to_wire(lobby->phase()))
                  : std::string("null"),
            static_cast<int>(telemetry.phase), optional_number(telemetry.render_tick),
            optional_number(telemetry.buffered_ticks), telemetry.underruns,
            telemetry.discontinuities, completed, ships, debris));
        report_feed();
        return {};
    }

    // The relay's queues drained as the world presentation and the match UI drain them: each
    // elimination of the feed reported with its feed line.
    void report_feed() {
        while (auto event = relay_->elimination_feed().pop_front()) {
            fed_any_ = true;
            const auto line = drav_client_network::elimination_feed_line(*event);
            report_.line(fmt::format(R"({{"kind":"feed","sequence":{},"line":{}}})",
                                     event->sequence(),
                                     drav_test_product::json_string(line.as_str())));
        }
        while (relay_->elimination_effects().pop_front()) {
        }
        while (relay_->presentation_effects().pop_front()) {
        }
    }

    Report report_;
    bool serve_ = false;
    PeerScript script_ = PeerScript::Hunt;
    unsigned long players_per_team_ = 3;
    std::optional<std::uint32_t> ram_sequence_;
    bool ram_done_ = false;
    bool client_joined_ = false;
    std::string arena_;
    double seconds_ = 30.0;
    std::optional<double> first_time_;
    std::optional<double> first_feed_time_;
    bool await_elimination_ = false;
    bool fed_any_ = false;
    std::uint64_t last_input_frame_ = 0;
    bool exit_requested_ = false;
    std::uint64_t frame_ = 0;
    drav_test::SplitMix64 controls_{0};
    std::unique_ptr<drav_lan_test::LossyDatagramTransport> lossy_;
    std::unique_ptr<PeerTransport> transport_;
    std::unique_ptr<drav_lan_test::ForwardingProductHost> forward_;
    std::unique_ptr<drav_game_product::RenderedPresentationRelay> relay_ =
        std::make_unique<drav_game_product::RenderedPresentationRelay>();
    // Allocated once and never moved, as the game keeps it.
    std::unique_ptr<drav_game_product::WorldPresentation> world_ =
        std::make_unique<drav_game_product::WorldPresentation>();
    std::unique_ptr<drav_server::rendered::RenderedServerAuthority> authority_;
    std::unique_ptr<drav_client::ClientApplication> client_;
    std::optional<arena_data::PreparedArena> installed_;
    std::optional<NetworkEndpoint> server_;
    std::string token_;
    drav_presentation::PresentationStore presentation_{
        drav_presentation::PresentationCapacities{4, 8, 4, 4}};
};

using PeerEntry = drav_entry_abi::ApplicationEntry<HeadlessPeer>;

}  // namespace

int main(int argc, char** argv) {
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.identity = "drav-headless-peer";
    descriptor.display_name = "Dravmark headless peer";
    descriptor.kind = drav_entry_abi::kApplicationKindPresentation;
    // Every capability of the game but audio: the peer has no audio table.
    descriptor.capability_flags = 0x7ffff1 & ~drav_entry_abi::kCapabilityAudio;
    static drav_entry_abi::EntryConstructor constructor;
    const auto raw = descriptor.raw();
    auto table = PeerEntry::entry_table(&constructor);
    // The presentation table's composition is the test product's: the game's passes and programs.
    static drav_entry_abi::RawPresentationTableV1 presentation = *table.presentation;
    presentation.composition = &drav_test_product::test_product_composition;
    table.presentation = &presentation;
    if (const auto refused =
            dravApplicationEntryValidateV1(&raw, &table, drav_entry_abi::kCapabilityAll)) {
        std::fprintf(stderr, "[headless-peer] entry table refused status=%u\n", refused);
        return 2;
    }
    const std::int32_t result = dravRunGameDesktopV1(&raw, &table, argc, argv);
    return static_cast<std::uint32_t>(result) < 256 ? static_cast<int>(result) : 1;
}
