#pragma once
// MatchSession: the application's side of a match's session. It keeps the kind of the running
// network configuration, the joined server's endpoint, whether the server's map was checked and
// why the last switch failed; it owns a match hosted in this process (its authority and the
// map-package content server of a hosted LAN match) and publishes the hosted world's view that
// the world presentation reads of it, the presentation relay that takes what the hosted server or
// the client network received, with the view of it the live steps read, and watches a joined LAN
// War for its host's end. The application starts a switch, drives the client
// network itself, and calls the session's steps where the frame ran them: the LAN watch after the
// client, the hosted server's frame and the content server after the live command, the relay's
// intake at the start of the relay's step, the power-grid AI run's ledgers after it, the hosted
// world's publication at the start of the world presentation's step. Returning to
// the title and leaving the LAN War stay with the application, which carries them out when a step
// reports the session's end.

#include "drav_game_product/hosted_world_view.h"
#include "drav_game_product/relay_intake_records.h"
#include "drav_game_product/relay_view.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace drav_host_api {
class ProductHost;
class LogSink;
}  // namespace drav_host_api
namespace drav_client_network {
class RenderedNetworkConfig;
}
namespace drav_client_network::client_network {
struct RenderedNetworkHealth;
}
namespace drav_server::rendered {
class RenderedServerAuthority;
class RenderedServerAuthorityError;
}  // namespace drav_server::rendered
namespace drav_client::client_application {
class ClientApplication;
}
namespace drav_game_product::game_audio {
struct AudioEvidence;
}
namespace drav_game_product::arena_presentation {
struct PowerGridAiObserver;
}

namespace drav_game_product {

// What a hosted LAN match serves of its map: the arena, the map package file, its digest (64
// lower-case hexadecimal characters) and its size.
struct ContentServerSource {
    std::string arena_path;
    std::string package_path;
    std::string package_digest;
    std::uint32_t package_bytes = 0;

    friend bool operator==(const ContentServerSource&, const ContentServerSource&) = default;
};

// A map offer as the hosted server takes it: offer mode 0 none, 1 served by this process, 2
// announced but not served here.
struct MapOfferRecord {
    std::uint32_t package_bytes = 0;
    std::uint16_t port = 0;
    bool present = false;
    std::string package_digest;
    std::uint8_t mode = 0;

    friend bool operator==(const MapOfferRecord&, const MapOfferRecord&) = default;
};

// The running content server: the offer to fall back to when serving stops, what it serves and
// the port the host bound.
struct ContentServerState {
    MapOfferRecord withdrawn;
    ContentServerSource source;
    std::uint16_t port = 0;
};

// Results of configure_rendered_network and the content server operations.
namespace network_result {
inline constexpr std::uint8_t kSuccess = 255;
inline constexpr std::uint8_t kConfiguration = 0;
inline constexpr std::uint8_t kClient = 1;
inline constexpr std::uint8_t kAuthority = 2;
inline constexpr std::uint8_t kPresentation = 3;
}  // namespace network_result

// How a joined LAN War ends on the player's side: its host closed the session (the host left),
// or, after the session fell silent, the host did not take the player back within the rejoin
// window while the client kept offering its token.
enum class LanSessionEnd : std::uint8_t { None, HostLeft, HostSilent };
inline constexpr float kLanRejoinSeconds = 10.0f;
struct LanSessionWatch {
    float interrupted_seconds = 0.0f;

    // One frame of the LAN client's health; anything but a LAN connection is not watched.
    LanSessionEnd advance(const drav_client_network::client_network::RenderedNetworkHealth& health,
                          float delta) noexcept;
};
inline constexpr std::string_view kHostLeftStatus =
    "NETWORK SESSION ENDED // THE HOST LEFT THE MATCH";
inline constexpr std::string_view kHostSilentStatus =
    "NETWORK SESSION LOST // THE HOST STOPPED ANSWERING";

class MatchSession {
  public:
    MatchSession();
    ~MatchSession();
    MatchSession(const MatchSession&) = delete;
    MatchSession& operator=(const MatchSession&) = delete;

    // ---- The session's kind and what the last switch left.
    // The network mode of the running configuration (0 offline to 5 a hosted LAN match).
    std::uint8_t network_kind() const noexcept { return network_kind_; }
    void set_network_kind(std::uint8_t kind) noexcept { network_kind_ = kind; }
    // A client of a LAN, direct or official server (kinds 1 to 3).
    bool remote() const noexcept { return network_kind_ >= 1 && network_kind_ <= 3; }
    // A match joined as a client: a trusted LAN or an official one (kinds 2 and 3).
    bool joined() const noexcept { return network_kind_ == 2 || network_kind_ == 3; }
    // The joined server's address, the client identity its configurations are accepted under.
    const std::optional<std::string>& remembered_endpoint() const noexcept {
        return remembered_endpoint_;
    }
    void remember_endpoint(std::optional<std::string> endpoint) noexcept {
        remembered_endpoint_ = std::move(endpoint);
    }
    // Whether the client confirmed the server's map as the arena shown.
    bool server_map_check() const noexcept { return server_map_check_; }
    void confirm_server_map() noexcept { server_map_check_ = true; }
    // Why the last network switch failed, in words the title's status line shows; empty when
    // it did not.
    const std::string& network_failure() const noexcept { return network_failure_; }
    void fail(std::string_view reason) { network_failure_ = reason; }
    void clear_failure() noexcept { network_failure_.clear(); }

    // A switch to a configuration of `kind`: no failure yet and the server's map unchecked.
    void begin_switch(std::uint8_t kind) noexcept;
    // The session left (the title, or shutdown): offline, no server map check and no endpoint.
    // The last switch's failure stays for the title to show.
    void leave() noexcept;

    // ---- A match hosted here.
    drav_server::rendered::RenderedServerAuthority* hosted() noexcept { return hosted_.get(); }
    const drav_server::rendered::RenderedServerAuthority* hosted() const noexcept {
        return hosted_.get();
    }
    // The hosted side of a switch to a local or hosted LAN configuration: its authority prepared
    // (or the running one reconfigured) with the map offer it announces, and the content server
    // started for a LAN match that serves its map package, or kept when it serves the same one.
    // network_result: kConfiguration for an incomplete configuration, kAuthority when the
    // authority fails (with its "[network]" line), or the content server's result.
    std::uint8_t host_match(drav_host_api::ProductHost& host,
                            const drav_client_network::RenderedNetworkConfig& config);
    // The content server, then the hosted server: a client configuration, the return to the
    // title and shutdown stop both.
    void stop_servers(drav_host_api::ProductHost& host);
    // The hosted server's frame (`delta`: the host's whole frame time); a failed update writes
    // its "[rendered-authority]" line and ends the frame with 60.
    std::expected<void, std::uint32_t> update_hosted(drav_host_api::ProductHost& host, float delta);
    // The hosted world of this frame: the hosted server's current state read into the view the
    // world presentation reads, or the server's error (and no view). None while no match is
    // hosted here.
    std::expected<const HostedWorldView*, drav_server::rendered::RenderedServerAuthorityError>
    publish_hosted_world();
    // The view last published, while its match is still hosted here.
    const HostedWorldView* hosted_world() const noexcept {
        return hosted_ && hosted_world_ ? &*hosted_world_ : nullptr;
    }
    // The power-grid AI run's ledgers: the relay's audio evidence and the arena presentation's
    // observer, while each is kept, replace those of the hosted AI run's publisher.
    void deliver_power_grid_ai_ledgers(const game_audio::AudioEvidence& evidence,
                                       const arena_presentation::PowerGridAiObserver& observer);

    // ---- The map-package content server of a hosted LAN match.
    // 255 success, 0 not started, 2 the hosted server refused the offer.
    std::uint8_t replace_content_server(drav_host_api::ProductHost& host,
                                        std::optional<ContentServerSource> source);
    // One poll of a running content server: a transient failure is retried twice, the third or
    // a server that stopped withdraws the offer from the hosted server.
    std::uint8_t pump_content_server(drav_host_api::ProductHost& host);
    const std::optional<ContentServerState>& content_server() const noexcept {
        return content_server_;
    }
    std::uint8_t content_server_failures() const noexcept { return content_failures_; }

    // ---- The presentation relay and what the live steps read of it.
    RenderedPresentationRelay& relay() noexcept { return *relay_; }
    const RenderedPresentationRelay& relay() const noexcept { return *relay_; }
    RelayIntakeRecords& relay_records() noexcept { return relay_records_; }
    const RelayIntakeRecords& relay_records() const noexcept { return relay_records_; }
    // Refreshed whenever the relay is pumped or reset.
    RelayReceivedView& received_view() noexcept { return received_; }
    const RelayReceivedView& received_view() const noexcept { return received_; }
    // The team of the local player's roster entry; 255 without a lobby, a local player or an
    // entry with a team.
    std::uint8_t local_team() const noexcept;
    // The view read again from the relay, with the sockets of the arena shown (none without one).
    void refresh_received_view(const arena_data::PreparedArenaData* arena);
    // The relay and its view back to nothing received: a switch, the title and shutdown.
    void reset_relay() noexcept;
    // Messages the relay took since the application started.
    std::uint64_t relay_events() const noexcept { return relay_events_; }

    // The relay's intake, first in its step: every message the hosted server or else the client
    // network (`client`, none before it is initialised) queued goes into the relay, a
    // configuration through the client first when joined, with the client-connected line once
    // per client id and epoch and a refused replication's accept line; then an official match's
    // authenticated handle, once per epoch. Fails with 62 for a configuration that does not
    // decode, 63 for one before the client's identity, 65 for a refused line.
    std::expected<void, std::uint8_t> take_messages(
        drav_host_api::ProductHost& host, double time,
        drav_client::client_application::ClientApplication* client);

    // ---- A joined LAN War's end.
    // One frame of a trusted LAN client (`delta`: the host's whole frame time): the host's end
    // writes its "[network] lan session ended" line and is handed back for the application to
    // return to the title; the watch starts over after it, and for any other kind of session.
    LanSessionEnd watch_lan(
        drav_host_api::LogSink& log,
        const drav_client_network::client_network::RenderedNetworkHealth& health, float delta);
    const LanSessionWatch& lan_watch() const noexcept { return lan_watch_; }

  private:
    struct Intake;

    std::uint8_t network_kind_ = 0;
    std::optional<std::string> remembered_endpoint_;
    bool server_map_check_ = false;
    std::string network_failure_;
    LanSessionWatch lan_watch_;
    std::unique_ptr<drav_server::rendered::RenderedServerAuthority> hosted_;
    std::optional<HostedWorldView> hosted_world_;
    std::optional<ContentServerState> content_server_;
    std::uint8_t content_failures_ = 0;
    // After the hosted server: the relay goes first.
    std::unique_ptr<RenderedPresentationRelay> relay_;
    RelayIntakeRecords relay_records_;
    RelayReceivedView received_;
    std::uint64_t relay_events_ = 0;
};

}  // namespace drav_game_product
