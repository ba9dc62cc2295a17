// The official service client: requests, answers, statuses, snapshots and the network hand-off.

#include "drav_game_product/community/lobby.h"

#include "drav_host_api/log.h"

#include <fmt/core.h>

#include <string.h>  // explicit_bzero
#include <algorithm>
#include <limits>

namespace drav_game_product {
namespace {

using drav_host_api::CommunityHttpMethod;
using drav_host_api::CommunityHttpRequest;

constexpr std::string_view kDeviceSessionsPath = "/api/v1/device-sessions";
constexpr std::string_view kPartyPath = "/api/v1/party";
constexpr std::string_view kPartyJoinPath = "/api/v1/party/join";
constexpr std::string_view kPlacementPath = "/api/v1/party/placement";
constexpr std::string_view kUnavailable = "OFFICIAL NETWORK UNAVAILABLE";

// Returns a view without copying, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

namespace community {
std::string_view working_detail(CommunityRequestKind kind) noexcept {
    switch (kind) {
        case CommunityRequestKind::DeviceSession:
            return "EXCHANGING ONE-TIME DEVICE CODE";
        case CommunityRequestKind::RefreshParty:
            return "REFRESHING PARTY ROSTER";
        case CommunityRequestKind::CreateParty:
            return "CREATING FRIEND PARTY";
        case CommunityRequestKind::JoinParty:
            return "JOINING FRIEND PARTY";
        case CommunityRequestKind::LeaveParty:
            return "LEAVING FRIEND PARTY";
        case CommunityRequestKind::ServerDirectoryRead:
            return "READING LIVE OFFICIAL SERVER LEASES";
        case CommunityRequestKind::PlaceParty:
            return "RESERVING ONE SERVER FOR THE WHOLE PARTY";
        case CommunityRequestKind::PlacementStatus:
            return "CHECKING PARTY PLACEMENT";
    }
    // Reached only with a value that is none of the enumerators.
    return {};
}
}  // namespace community

CommunityLobby::CommunityLobby() = default;

// Clears the response buffer and wipes the token, but has no transport to stop; that is done by
// shutdown, which takes it as an argument.
CommunityLobby::~CommunityLobby() {
    response.clear_sensitive();
    retire_session();
}

void CommunityLobby::set_status(std::string_view title, std::string_view detail, bool error) {
    status = CommunityStatus::make(title, detail, error);
}

// Sets the error flag without exception; messages on progress and success go through set_status
// directly.
void CommunityLobby::publish(std::string_view title, std::string_view detail) {
    set_status(title, detail, true);
}

void CommunityLobby::contract_error() {
    publish("COMMUNITY CONTRACT MISMATCH", "THE SERVICE RESPONSE DOES NOT MATCH THIS GAME BUILD");
}

// Drops the placement along with the quick play flag, so another attempt has to obtain a fresh one
// from the service.
void CommunityLobby::network_handoff_failed() {
    quick_play_join = false;
    placement.reset();
    publish("JOIN CAPABILITY REJECTED", "THE ONE-USE TICKET DID NOT MATCH THIS PLAYER OR BUILD");
}

// Seats needed: the whole roster in a party, otherwise one. The directory query, the check of a
// placement and the filtering of servers all take their number from here, so they agree.
std::uint64_t CommunityLobby::required_slots() const noexcept {
    return party ? party->members.size() : 1;
}

// May be called repeatedly: the transport is initialized only while opened is false, and later
// calls just refresh. For a linked player the roster comes first and its arrival leads on to the
// directory; without a session the directory is read at once.
void CommunityLobby::open(drav_host_api::CommunityHttp& http) {
    if (!configuration) {
        publish("OFFICIAL NETWORK NOT CONFIGURED", "LAN AND DIRECT PLAY REMAIN AVAILABLE");
        return;
    }
    if (!http.community_http_supported()) {
        publish(kUnavailable, "THIS BUILD HAS NO COMMUNITY HTTP ADAPTER");
        return;
    }
    if (!opened) {
        if (!http.initialize_community_http(configuration->base_address)) {
            publish(kUnavailable, "CONTROL-PLANE WORKER COULD NOT START");
            return;
        }
        // Must be set before the requests below, because start and authenticated_start call open
        // again while it is false.
        opened = true;
    }
    // Only one request is tracked at a time, so opening again while one is pending changes
    // nothing.
    if (request_kind) return;
    if (session) {
        authenticated_start(http, CommunityRequestKind::RefreshParty, CommunityHttpMethod::Get,
                            kPartyPath, {},
                            community::working_detail(CommunityRequestKind::RefreshParty));
    } else {
        load_servers(http);
    }
}

// Stores id and kind together once the transport has accepted the request; poll matches
// completions against them. An id of 0 counts as a failed start. After a failure request_kind is
// still empty, so another request may be tried at once.
void CommunityLobby::finish_start(
    std::expected<std::uint32_t, drav_host_api::HostNetworkError> started,
    CommunityRequestKind kind, std::string_view working_detail) {
    if (!started || *started == 0) {
        publish("OFFICIAL NETWORK BUSY", "TRY AGAIN; LAN AND DIRECT PLAY REMAIN AVAILABLE");
        return;
    }
    request_id = *started;
    request_kind = kind;
    set_status("WORKING", working_detail, false);
}

void CommunityLobby::start(drav_host_api::CommunityHttp& http, const CommunityHttpRequest& request,
                           CommunityRequestKind kind, std::string_view working_detail) {
    if (!opened) open(http);
    // Either open failed and has published the reason, or a request is pending, possibly one that
    // open has just begun itself. Nothing more is started in both cases.
    if (!opened || request_kind) return;
    finish_start(http.start_community_http(request), kind, working_detail);
}

// The query names the protocol, build, ruleset and slots that Server::compatible tests, yet the
// answer is filtered again when it arrives.
void CommunityLobby::load_servers(drav_host_api::CommunityHttp& http) {
    const std::string path = fmt::format(
        "/api/v1/servers?protocolVersion={}&buildId={}&rulesetId={}&requiredSlots={}",
        community::kProtocolVersion, community::kBuildId, community::kRulesetId, required_slots());
    start(http, CommunityHttpRequest{CommunityHttpMethod::Get, path, {}, std::nullopt},
          CommunityRequestKind::ServerDirectoryRead,
          community::working_detail(CommunityRequestKind::ServerDirectoryRead));
}

void CommunityLobby::authenticated_start(drav_host_api::CommunityHttp& http,
                                         CommunityRequestKind kind, CommunityHttpMethod method,
                                         std::string_view path, std::string_view body,
                                         std::string_view working_detail) {
    if (!opened) open(http);
    if (!opened || request_kind) return;
    // Tested after open, so a network that is not configured is reported as such and not as a
    // missing link.
    if (!session) {
        publish("PLAYER LINK REQUIRED", "LINK THIS DEVICE BEFORE USING FRIEND PARTIES");
        return;
    }
    // Body and token are passed as views. The token's buffer belongs to the session, which is not
    // changed before the request has been handed over.
    const CommunityHttpRequest request{method, path, bytes_of(body), session->access_token.view()};
    finish_start(http.start_community_http(request), kind, working_detail);
}

void CommunityLobby::place_party(drav_host_api::CommunityHttp& http) {
    if (!party) {
        publish("PARTY REQUIRED", "CREATE OR JOIN A PARTY BEFORE REQUESTING PLACEMENT");
        return;
    }
    // Held in a local because authenticated_start receives only a view of the text.
    const std::string body = community::place_party_body(party->revision);
    authenticated_start(http, CommunityRequestKind::PlaceParty, CommunityHttpMethod::Post,
                        kPlacementPath, body,
                        community::working_detail(CommunityRequestKind::PlaceParty));
}

// Linking is what creates a session, so the request goes through start without a token.
// Normalizing first means that a code of the wrong form is reported without a request.
void CommunityLobby::link_device(drav_host_api::CommunityHttp& http, std::string_view typed_code) {
    const auto code = community::normalize_short_code(typed_code);
    if (!code) {
        publish("INVALID LINK CODE", "ENTER THE 8-CHARACTER CODE FROM YOUR PLAYER PROFILE");
        return;
    }
    const std::string body = community::device_session_body(*code);
    start(http,
          CommunityHttpRequest{CommunityHttpMethod::Post, kDeviceSessionsPath, bytes_of(body),
                               std::nullopt},
          CommunityRequestKind::DeviceSession,
          community::working_detail(CommunityRequestKind::DeviceSession));
}

void CommunityLobby::join_party(drav_host_api::CommunityHttp& http, std::string_view typed_code) {
    const auto code = community::normalize_short_code(typed_code);
    if (!code) {
        publish("INVALID INVITE CODE", "ENTER THE PARTY'S 8-CHARACTER INVITE CODE");
        return;
    }
    // The temporary body lives until the end of this full expression and so outlasts the call that
    // views it.
    authenticated_start(http, CommunityRequestKind::JoinParty, CommunityHttpMethod::Post,
                        kPartyJoinPath, community::join_party_body(*code),
                        community::working_detail(CommunityRequestKind::JoinParty));
}

// Begins a chain that poll carries on. Without a party, one is created, and its arrival in
// apply_success leads to place_party; a party of one is placed directly. A party of two or more is
// turned away, since this path reserves for a single player.
void CommunityLobby::quick_play(drav_host_api::CommunityHttp& http) {
    if (!session || request_kind) return;
    if (party && party->members.size() > 1) {
        publish("QUICK PLAY NEEDS A SOLO PROFILE", "USE TEAM PLAY OR LEAVE THE CURRENT PARTY");
        return;
    }
    // Set before the request goes out, because apply_success reads it when the party document
    // arrives.
    quick_play_join = true;
    // Stops at the maximum and does not wrap to 0.
    if (quick_play_attempts != std::numeric_limits<std::uint64_t>::max()) ++quick_play_attempts;
    if (!party) {
        authenticated_start(http, CommunityRequestKind::CreateParty, CommunityHttpMethod::Post,
                            kPartyPath, {},
                            community::working_detail(CommunityRequestKind::CreateParty));
    } else {
        place_party(http);
    }
}

void CommunityLobby::retry(drav_host_api::CommunityHttp& http) {
    placement.reset();
    // Borrowed for its leader flag. The leader requests a new placement, while any other player
    // only asks for the current one. The old placement was dropped first, so placement_ready is
    // false while the answer is awaited.
    const CommunitySnapshot view = snapshot(http.community_http_supported());
    if (view.party && view.party->leader) {
        place_party(http);
    } else {
        authenticated_start(http, CommunityRequestKind::PlacementStatus, CommunityHttpMethod::Get,
                            kPlacementPath, {},
                            community::working_detail(CommunityRequestKind::PlacementStatus));
    }
}

void CommunityLobby::cancel() {
    // Forgets the request without stopping the transport. A completion that still arrives finds
    // request_kind empty, or a different request_id if a new request has begun, and poll discards
    // it.
    request_kind.reset();
    quick_play_join = false;
    placement.reset();
    response.clear_sensitive();
    set_status("OFFICIAL PLAY", "Cancelled. You can try again when ready.", false);
}

void CommunityLobby::unlink() {
    // Does nothing while a request is pending, since its answer would otherwise be applied after
    // the session is gone.
    if (request_kind) return;
    retire_session();
    set_status("DEVICE UNLINKED LOCALLY", "THE SERVER TOKEN CAN ALSO BE REVOKED FROM YOUR PROFILE",
               false);
}

// These belong together: a placement was made for the party, and the directory was filtered for
// the party's size.
void CommunityLobby::drop_party_state() {
    party.reset();
    placement.reset();
    directory.clear();
}

void CommunityLobby::retire_session() {
    if (session) {
        // Zeroes the token explicitly while the session still exists.
        session->access_token.wipe();
        session.reset();
    }
    drop_party_state();
    quick_play_join = false;
}

// The transport is stopped first, and only if it was started. With opened false again, a later
// open initializes it anew.
void CommunityLobby::shutdown(drav_host_api::CommunityHttp& http) {
    if (opened) http.shutdown_community_http();
    opened = false;
    request_kind.reset();
    response.clear_sensitive();
    retire_session();
}

// Handles at most one completion per call and moves the lobby on by one step. Once a completion
// has been received, each path clears the response buffer, because a body can hold tokens and
// tickets.
void CommunityLobby::poll(drav_host_api::CommunityHttp& http, drav_host_api::LogSink& log) {
    if (!opened) return;
    auto polled = http.poll_community_http(response);
    if (!polled) {
        response.clear_sensitive();
        if (request_kind) {
            request_kind.reset();
            publish(kUnavailable, "CONTROL-PLANE RESPONSE COULD NOT BE READ");
        }
        return;
    }
    if (!*polled) return;
    const drav_host_api::CommunityHttpCompletion completion = **polled;
    // Sorts out late answers. If request 4 was cancelled and request 5 started, the completion of
    // 4 is dropped here and 5 stays pending.
    if (!request_kind || completion.request_id != request_id) {
        response.clear_sensitive();
        return;
    }
    const CommunityRequestKind kind = *request_kind;
    // Released before the answer is handled, because apply_success may start the next request and
    // that is refused while one is pending. The copy in kind still tells how to decode the body.
    request_kind.reset();
    if (completion.transport != 0) {
        response.clear_sensitive();
        publish(kUnavailable, "REQUEST FAILED; LAN AND DIRECT PLAY REMAIN AVAILABLE");
        return;
    }
    const std::int32_t code = completion.http_status;
    // Applies to each kind of request and ends the session together with party, placement and
    // directory. Other failures leave the session in place.
    if (code == 401) {
        response.clear_sensitive();
        retire_session();
        publish("PLAYER LINK EXPIRED", "LINK THIS DEVICE AGAIN FROM YOUR PLAYER PROFILE");
        return;
    }
    if (code >= 200 && code <= 299) {
        auto decoded = community::decode_success(kind, response.body());
        // The decoded document owns its strings and secrets by now, so the raw body can go before
        // the result is judged or a follow-up request begins.
        response.clear_sensitive();
        if (!decoded) {
            contract_error();
            return;
        }
        apply_success(http, log, std::move(*decoded));
        return;
    }
    auto problem = community::read_problem(response.body());
    response.clear_sensitive();
    // The service's own words are shown only when they pass the length and character rules;
    // otherwise a fixed message is used.
    if (problem && problem->valid()) {
        publish(problem->code, problem->detail);
    } else {
        publish("COMMUNITY REQUEST REJECTED", "THE SERVICE REJECTED THIS REQUEST");
    }
}

void CommunityLobby::apply_success(drav_host_api::CommunityHttp& http, drav_host_api::LogSink& log,
                                   community::SuccessDocument document) {
    // Runs before any state changes, so a refused document leaves the session, party and directory
    // as they were. The slot count comes from the party held at this moment.
    if (!community::check(document, required_slots())) {
        contract_error();
        return;
    }
    if (auto* linked = std::get_if<community::DeviceSessionDocument>(&document)) {
        // Linking again replaces an existing session, and its token is wiped before the new one
        // moves in.
        if (session) session->access_token.wipe();
        session = CommunitySession{std::move(linked->player), std::move(linked->access_token)};
        party.reset();
        placement.reset();
        set_status("PLAYER LINKED", "OPAQUE DEVICE TOKEN HELD IN MEMORY ONLY", false);
        authenticated_start(http, CommunityRequestKind::RefreshParty, CommunityHttpMethod::Get,
                            kPartyPath, {},
                            community::working_detail(CommunityRequestKind::RefreshParty));
        return;
    }
    if (auto* roster = std::get_if<community::PartyDocument>(&document)) {
        // Becomes empty when the service reports no party.
        party = std::move(roster->party);
        placement.reset();
        // The list was filtered for the previous party size: a server with one free slot suits a
        // solo player but not a party of two.
        directory.clear();
        if (!quick_play_join) {
            set_status("PARTY ROSTER CURRENT", "FRIEND PARTY STATE IS CURRENT", false);
            load_servers(http);
        } else if (!party) {
            // There is nothing to place without a party. The flag must be dropped, or a later
            // roster refresh would start a placement unasked.
            quick_play_join = false;
            publish("QUICK PLAY STOPPED", "SOLO RESERVATION WAS REJECTED");
        } else {
            place_party(http);
        }
        return;
    }
    if (std::holds_alternative<community::PartyLeft>(document)) {
        drop_party_state();
        set_status("PARTY LEFT", "CREATE OR JOIN ANOTHER FRIEND PARTY", false);
        load_servers(http);
        return;
    }
    if (auto* listed = std::get_if<community::ServerDirectory>(&document)) {
        const std::uint64_t slots = required_slots();
        directory.clear();
        for (auto& server : listed->servers) {
            // The directory check passes servers that are valid but cannot be joined, such as
            // draining ones or those with too few slots; they are left out here. Entries are
            // moved, so the listed document must not be used afterwards.
            if (server.compatible(slots)) directory.push_back(std::move(server));
        }
        // An empty list is flagged as an error, although the document itself was in order.
        set_status("OFFICIAL SERVER DIRECTORY",
                   fmt::format("{} COMPATIBLE SERVER(S)", directory.size()), directory.empty());
        (void)drav_host_api::LogSinkExt::log(
            log, drav_host_api::kLogLevelInfo, "community-lobby",
            fmt::format("[community-lobby] directory current compatible={} requiredSlots={}",
                        directory.size(), slots));
        return;
    }
    // The other four alternatives have returned above, so std::get cannot throw here. A new
    // alternative needs its branch before this line.
    auto& placed = std::get<community::PlacementDocument>(document);
    if (!placed.placement) {
        placement.reset();
        set_status("PLACEMENT PENDING", "THE LEADER MUST REQUEST A SERVER", false);
        return;
    }
    placement = std::move(placed.placement);
    set_status("PARTY PLACED", "A SHORT-LIVED JOIN CAPABILITY IS READY", false);
}

// Turns the placement into a network configuration. An empty optional means there was nothing to
// hand over; an error byte means the hand-off failed, with 1 for a ticket that is missing or a key
// that cannot be decoded, 0 for an unusable endpoint or player name, and otherwise the code
// reported by official().
CommunityLobby::HandOff CommunityLobby::take_network_config_for_attempt(
    std::optional<std::uint64_t> attempt) {
    if (!placement) return std::optional<drav_client_network::RenderedNetworkConfig>{};
    // Taken out before anything is checked, so one call uses the placement up even if a later step
    // fails, and a second call gets the empty result.
    const community::Placement taken = std::move(*placement);
    placement.reset();
    if (!session) return std::optional<drav_client_network::RenderedNetworkConfig>{};
    const auto ticket = std::find_if(
        taken.tickets.begin(), taken.tickets.end(),
        [&](const auto& entry) { return entry.operator_id == session->player.operator_id; });
    if (ticket == taken.tickets.end()) return std::unexpected(std::uint8_t{1});
    const auto endpoint = drav_host_api::NetworkEndpoint::try_new(taken.server.endpoint.host,
                                                                  taken.server.endpoint.port);
    if (!endpoint) return std::unexpected(std::uint8_t{0});
    if (session->player.handle.size() > 128) return std::unexpected(std::uint8_t{0});
    const auto name =
        drav_client_network::RenderedNetworkConfig::PlayerName::try_new(session->player.handle);
    if (!name) return std::unexpected(std::uint8_t{0});
    auto key = community::packet_key_bytes(ticket->packet_key.view());
    if (!key) return std::unexpected(std::uint8_t{1});
    // Points into taken, which lives to the end of this function and so through the call below.
    const std::string_view ticket_text = ticket->ticket.view();
    auto config = drav_client_network::RenderedNetworkConfig::official(
        *endpoint, *name,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(ticket_text.data()),
                                      ticket_text.size()),
        std::span<const std::uint8_t, 32>(*key), attempt);
    // Clears the decoded key before the result is examined, so the early return on failure is
    // covered too.
    explicit_bzero(key->data(), key->size());
    if (!config) return std::unexpected(static_cast<std::uint8_t>(config.error()));
    return std::optional<drav_client_network::RenderedNetworkConfig>(std::move(*config));
}

// Copies what can be displayed and leaves out ids, tokens, endpoints and tickets; a placement
// appears only as a flag.
CommunitySnapshot CommunityLobby::snapshot(bool http_supported) const {
    CommunitySnapshot out;
    if (party) {
        // Stays false without a session, since there is then no operator id to match against the
        // roster.
        bool leader = false;
        if (session) {
            for (const auto& member : party->members) {
                if (member.operator_id == session->player.operator_id && member.leader) {
                    leader = true;
                }
            }
        }
        out.party = CommunityPartySummary{party->invite_code, party->members.size(), leader};
    }
    if (session) out.handle = session->player.handle;
    out.servers.reserve(directory.size());
    for (const auto& server : directory) {
        out.servers.push_back(CommunityServerSummary{server.display_name, server.region,
                                                     server.human_players, server.maximum_players,
                                                     server.available_slots});
    }
    out.status = status;
    out.available = configuration.has_value() && http_supported;
    out.busy = request_kind.has_value();
    out.placement_ready = placement.has_value();
    return out;
}

// Fixed sample states that read nothing from a lobby: 0 is busy, 1 is an error, and any other
// value shows a party of three. The sample server adds up, with 5 players and 7 free slots making
// 12.
CommunitySnapshot CommunityLobby::visual_snapshot(std::uint8_t variant) {
    CommunitySnapshot out;
    out.handle = "PILOT_SEVEN";
    out.servers.push_back(CommunityServerSummary{"LONDON POWER GRID", "gb-london", 5, 12, 7});
    out.available = true;
    switch (variant) {
        case 0:
            out.status = CommunityStatus::make("QUICK PLAY",
                                               "RESERVING ONE COMPATIBLE OFFICIAL SERVER", false);
            out.busy = true;
            break;
        case 1:
            out.status =
                CommunityStatus::make("QUICK PLAY COULD NOT JOIN",
                                      "NO COMPLETE SOLO RESERVATION IS AVAILABLE; TRY AGAIN", true);
            break;
        default:
            out.party = CommunityPartySummary{"KVXR8QHN", 3, true};
            out.status = CommunityStatus::make(
                "FRIEND PARTY READY", "THE LEADER CAN PLACE ALL 3 OPERATORS TOGETHER", false);
            break;
    }
    return out;
}

}  // namespace drav_game_product
