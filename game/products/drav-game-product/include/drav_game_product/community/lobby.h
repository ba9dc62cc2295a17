#pragma once
// The game's client of the official online service. It links this device to a player profile
// (a device session), keeps the friend party, lists the official servers that lease slots and
// turns a placement into the client network's configuration for one join attempt. It reaches the
// service only through the host's community HTTP service, keeps at most one request in flight,
// and reports everything through a two-line status and the snapshot the front end reads. Main
// thread only.

#include "drav_client_network/network_config.h"
#include "drav_game_product/community/documents.h"
#include "drav_game_product/community/snapshot.h"
#include "drav_host_api/community_http.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class LogSink;
}

namespace drav_game_product {

using community::CommunityRequestKind;

// Where the service is: an absolute HTTP or HTTPS address without a trailing "/".
struct CommunityConfiguration {
    enum class Source : std::uint8_t { Explicit = 0, PackagedProduction = 1 };
    std::string base_address;
    Source source = Source::Explicit;
};

// The linked device session; the token lives in memory only and is wiped when let go.
struct CommunitySession {
    community::Player player;
    community::SecretText access_token;
};

class CommunityLobby {
  public:
    using HandOff =
        std::expected<std::optional<drav_client_network::RenderedNetworkConfig>, std::uint8_t>;
    static constexpr std::size_t kResponseBytes = drav_host_api::kCommunityHttpResponseCapacity;

    CommunityLobby();
    ~CommunityLobby();
    CommunityLobby(const CommunityLobby&) = delete;
    CommunityLobby& operator=(const CommunityLobby&) = delete;

    // Set by the application from the network launch before the lobby first opens.
    void configure(std::optional<CommunityConfiguration> value) {
        configuration = std::move(value);
    }

    // Opens the lobby (initialising the host's service once) and starts its first request.
    void open(drav_host_api::CommunityHttp& http);
    void load_servers(drav_host_api::CommunityHttp& http);
    void place_party(drav_host_api::CommunityHttp& http);
    void authenticated_start(drav_host_api::CommunityHttp& http, CommunityRequestKind kind,
                             drav_host_api::CommunityHttpMethod method, std::string_view path,
                             std::string_view body, std::string_view working_detail);
    void finish_start(std::expected<std::uint32_t, drav_host_api::HostNetworkError> started,
                      CommunityRequestKind kind, std::string_view working_detail);

    // The front end's official-play requests.
    void link_device(drav_host_api::CommunityHttp& http, std::string_view typed_code);
    void join_party(drav_host_api::CommunityHttp& http, std::string_view typed_code);
    void quick_play(drav_host_api::CommunityHttp& http);
    void retry(drav_host_api::CommunityHttp& http);
    void cancel();
    void unlink();

    // One poll of the host (when opened); at most one completion is handled. The response buffer
    // is wiped after every completion.
    void poll(drav_host_api::CommunityHttp& http, drav_host_api::LogSink& log);
    // Checks a decoded answer, applies it and starts its follow-up request.
    void apply_success(drav_host_api::CommunityHttp& http, drav_host_api::LogSink& log,
                       community::SuccessDocument document);

    void contract_error();
    // A failure status.
    void publish(std::string_view title, std::string_view detail);
    void network_handoff_failed();
    // Forgets the session (wiping its token), the party, the placement and the directory.
    void retire_session();
    // Takes the placement out (it is used once): nothing to hand off, a failure code (0 invalid,
    // 1 the ticket or key does not fit this player) or the configuration of one join attempt.
    HandOff take_network_config_for_attempt(std::optional<std::uint64_t> attempt);

    CommunitySnapshot snapshot(bool http_supported) const;
    // Fixed snapshots for the screenshot scenarios: 0 quick play in progress, 1 quick play failed,
    // anything else a ready party of three.
    static CommunitySnapshot visual_snapshot(std::uint8_t variant);

    // The application's shutdown: shuts the host's service down once, forgets the request, wipes
    // the response and retires the session.
    void shutdown(drav_host_api::CommunityHttp& http);

    bool busy() const noexcept { return request_kind.has_value(); }
    bool linked() const noexcept { return session.has_value(); }
    // The number of party members, or 1 without a party.
    std::uint64_t required_slots() const noexcept;

    std::vector<community::Server> directory;
    std::optional<community::Party> party;
    std::optional<community::Placement> placement;
    CommunityStatus status = CommunityStatus::make(
        "OFFICIAL NETWORK", "LINK A PLAYER PROFILE TO USE ONLINE PLAY", false);
    std::optional<CommunityConfiguration> configuration;
    std::uint32_t request_id = 0;
    std::optional<CommunityRequestKind> request_kind;
    drav_host_api::CommunityHttpResponseBuffer response;
    std::optional<CommunitySession> session;
    std::uint64_t quick_play_attempts = 0;
    bool opened = false;
    bool quick_play_join = false;

  private:
    void set_status(std::string_view title, std::string_view detail, bool error);
    // Opens when needed and starts the request unless one is in flight.
    void start(drav_host_api::CommunityHttp& http,
               const drav_host_api::CommunityHttpRequest& request, CommunityRequestKind kind,
               std::string_view working_detail);
    void drop_party_state();
};

namespace community {
// The working detail the status shows while a request of this kind is in flight.
std::string_view working_detail(CommunityRequestKind kind) noexcept;
}  // namespace community

}  // namespace drav_game_product
