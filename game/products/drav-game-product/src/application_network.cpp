// The network launch and every network switch: applying the launch plan's GameLaunch at start,
// tearing down what the previous configuration left running and starting the next one (a client
// of a LAN, direct or official server, or a match hosted in this process), the map-package
// content server of a hosted LAN match, and the scripted frontend screens the launch names.

#include "application_log.h"
#include "drav_client/client_application.h"
#include "drav_core/utf8.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/game_application.h"
#include "drav_game_product/game_audio_component.h"
#include "drav_game_product/power_grid_ai_ledgers.h"
#include "drav_host_api/content_transfer.h"
#include "drav_host_api/product_host.h"
#include "drav_server/rendered/authority.h"
#include "text_rules.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace drav_game_product {
namespace {

using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkMode;
using drav_protocol::MapTransfer;
using drav_protocol::MapTransferPolicy;
namespace result = network_result;

constexpr std::uint64_t kContentServerBudget = 262144;
constexpr std::uint8_t kTransientPollFailures = 3;
constexpr std::string_view kContentBindAddress = "0.0.0.0";

bool is_client_kind(std::uint8_t kind) {
    return kind >= 1 && kind <= 3;
}

MapTransfer map_transfer(const MapOfferRecord& offer) {
    MapTransfer transfer;
    transfer.package_bytes = offer.package_bytes;
    transfer.content_port = offer.port;
    if (offer.present)
        transfer.package_digest = drav_protocol::Sha256Digest::try_new(offer.package_digest);
    transfer.transfer_policy = offer.mode == 1   ? MapTransferPolicy::LanHttpV1
                               : offer.mode == 2 ? MapTransferPolicy::Disabled
                                                 : MapTransferPolicy::Preinstalled;
    return transfer;
}

std::optional<drav_host_api::ContentPackageHash> digest_bytes(std::string_view hex) {
    const auto digest = drav_protocol::Sha256Digest::try_new(hex);
    if (!digest) return std::nullopt;
    return digest->to_bytes();
}

using text_rules::upper_ascii;

// The endpoint as the direct-connect screen shows it: bracketed when the host has a colon, so
// that it validates back to itself.
std::string endpoint_text(const DirectEndpoint& endpoint) {
    return frontend::endpoint_text(endpoint.address_text(), endpoint.port);
}

}  // namespace

// ---- The launch.

std::uint8_t GameApplication::configure_game_network_launch(drav_host_api::ProductHost& host,
                                                            GameLaunch launch) {
    constexpr std::uint8_t kFailed = 1;
    if (launch.kind == GameLaunch::Kind::Network) {
        const std::uint32_t word = launch.acceptance;
        const std::uint8_t lobby_kind = launch_acceptance::lobby_kind(word);
        if (!arm_lobby_runs(lobby_kind)) return kFailed;
        const std::uint16_t delay = launch_acceptance::delay_ms(word);
        activation_delay_.reset();
        activation_state_ = 0;
        if (delay > 0) arm_activation_delay(static_cast<float>(delay) / 1000.0f);
        const auto& config = *launch.network;
        quick_play_.active =
            config.mode() == RenderedNetworkMode::Official &&
            ((lobby_kind >= 2 && lobby_kind <= 4) || config.quick_play_attempt().has_value());
        teammate_label_ = launch_acceptance::teammate_label(word);
        hosted_team_size_.reset();
        front_->screens().set_screen(FrontendScreen::Title);
        if (launch.scenario && configure_frontend_scenario(host, *launch.scenario)) return kFailed;
        if (launch.scenario && launch.scenario->kind() == FrontendScenarioKind::DirectConnect) {
            if (report_direct_screen_ready(host)) return kFailed;
            const auto& endpoint = launch.scenario->endpoint();
            front_->screens().status_line = fmt::format(
                "CONNECTING TO {}:{}", upper_ascii(endpoint.address_text()), endpoint.port);
            const std::string line =
                fmt::format("[frontend] direct connect accepted endpoint={}:{}",
                            endpoint.address_text(), endpoint.port);
            if (!application_log::write(host, 1, "frontend", line)) return kFailed;
        }
        if (configure_rendered_network(host, config) != result::kSuccess) return kFailed;
        if (!activation_delay_) front_->screens().set_screen(FrontendScreen::InMatch);
        local_spec_.reset();
        launch_scenario_ = launch.scenario;
        return 0;
    }

    community_ = std::move(launch.community);
    if (community_) {
        lobby_.configure(CommunityConfiguration{
            community_->base_url, community_->packaged
                                      ? CommunityConfiguration::Source::PackagedProduction
                                      : CommunityConfiguration::Source::Explicit});
    } else {
        lobby_.configure(std::nullopt);
    }
    if (!arm_lobby_runs(0)) return kFailed;
    activation_delay_.reset();
    activation_state_ = 0;
    quick_play_.active = false;
    teammate_label_ = false;
    if (launch.spec) {
        const std::string& name = player_settings_.local_name;
        if (name.size() > LocalLaunchSpec::kMaxPlayerNameBytes) return kFailed;
        launch.spec->player_name = name;
        hosted_team_size_ = launch.spec->players_per_team;
    } else {
        hosted_team_size_.reset();
    }
    front_->screens().set_screen(FrontendScreen::Title);
    if (launch.scenario) {
        if (configure_frontend_scenario(host, *launch.scenario)) return kFailed;
        if (launch.scenario->kind() == FrontendScenarioKind::DirectScreen &&
            report_direct_screen_ready(host)) {
            return kFailed;
        }
    }
    local_spec_ = std::move(launch.spec);
    launch_scenario_ = launch.scenario;
    return 0;
}

// ---- The switch.

std::uint8_t GameApplication::configure_rendered_network(drav_host_api::ProductHost& host,
                                                         const RenderedNetworkConfig& config) {
    network_failure_.clear();
    // 1. The previous session's presentation side. The cosmetic world goes first: it holds the
    // host's one physics world, which a hosted match's authority takes next.
    world_.release_cosmetic_physics(host);
    world_.reset();
    relay_->reset();
    received_.clear();

    // 2 and 3.
    std::optional<std::string> endpoint;
    if (config.endpoint()) endpoint = std::string(config.endpoint()->address().as_str());
    network_kind_ = static_cast<std::uint8_t>(config.mode());
    server_map_check_ = false;

    if (is_client_kind(network_kind_)) {
        if (content_server_) {
            content_server_.reset();
            host.stop_content_server();
        }
        content_failures_ = 0;
        if (hosted_) {
            auto server = std::move(hosted_);
            server->shutdown(host);
        }
        host.stop_content_download();
        if (!client_->configure_rendered_network(host, config)) {
            network_failure_ = "the client network refused the configuration";
            return result::kClient;
        }
        remembered_endpoint_ = std::move(endpoint);
    } else {
        remembered_endpoint_.reset();
        host.stop_content_download();
        client_->retire_rendered_network(host);
        const auto& offer = config.map_offer_settings();
        network_failure_ = "the match configuration is incomplete";
        if (!offer) return result::kConfiguration;

        std::optional<ContentServerSource> source;
        if (!config.package_source().empty()) {
            if (config.mode() != RenderedNetworkMode::Host || !offer->has_package ||
                offer->transfer != drav_client_network::kTransferLanHttpV1 ||
                offer->content_port != 0) {
                return result::kConfiguration;
            }
            source = ContentServerSource{
                std::string(config.arena_locator()), std::string(config.package_source()),
                std::string(offer->package_sha256.as_str()), offer->package_bytes};
        }
        if (!config.player_name()) return result::kConfiguration;

        MapOfferRecord announced{
            offer->package_bytes, offer->content_port, offer->has_package,
            offer->has_package ? std::string(offer->package_sha256.as_str()) : std::string(),
            offer->transfer};
        const bool keep_content_server =
            content_server_ && source && content_server_->source == *source;
        if (keep_content_server) {
            announced.port = content_server_->port;
            announced.present = true;
            announced.mode = drav_client_network::kTransferLanHttpV1;
        } else if (announced.mode == drav_client_network::kTransferLanHttpV1 &&
                   announced.port == 0) {
            // Served here once the content server runs; until then announced as not served.
            announced.mode = drav_client_network::kTransferDisabled;
        }

        drav_server::RenderedServerSpec spec;
        if (config.endpoint()) {
            spec.bind_host = std::string(config.endpoint()->address().as_str());
            spec.port = config.endpoint()->port();
        }
        spec.players_per_team = config.players_per_team().value_or(0);
        spec.player_name = std::string(config.player_name()->as_str());
        spec.server_name = std::string(config.server_name());
        spec.arena_locator = std::string(config.arena_locator());
        spec.map_transfer = map_transfer(announced);
        spec.lan = config.mode() == RenderedNetworkMode::Host;

        if (!hosted_) {
            auto prepared = drav_server::RenderedServerAuthority::prepare(host, spec);
            if (!prepared) {
                (void)application_log::write(
                    host, 3, "network",
                    "[network] rendered authority preparation failed: " +
                        drav_server::rendered::to_string(prepared.error()));
                network_failure_ = "the match server could not start: " +
                                   drav_server::rendered::to_string(prepared.error());
                return result::kAuthority;
            }
            hosted_ = std::move(*prepared);
        } else if (auto reconfigured = hosted_->reconfigure(host, spec); !reconfigured) {
            (void)application_log::write(
                host, 3, "network",
                "[network] rendered authority reconfiguration failed: " +
                    drav_server::rendered::to_string(reconfigured.error()));
            return result::kAuthority;
        }
        if (!keep_content_server) {
            const auto replaced = replace_content_server(host, std::move(source));
            if (replaced != result::kSuccess) {
                network_failure_ = "the map package server could not start";
                return replaced;
            }
        }
    }

    // 6. Statistics of a server that asks for them, then one step of the relay.
    if (hosted_ && (hosted_->ai_publisher.has_value() || hosted_->full_match_performance)) {
        audio_->begin_cue_statistics(*relay_, hosted_->ai_publisher.has_value());
        if (hosted_->ai_publisher) presentation_->enable_power_grid_ai_observer();
    }
    const auto pumped = pump_presentation_relay(host, 0.0, 0.0f);
    refresh_received_view();
    if (!pumped) {
        network_failure_ = "the match presentation failed";
        return result::kPresentation;
    }
    network_failure_.clear();
    return result::kSuccess;
}

// ---- The joined LAN War's end.

LanSessionEnd LanSessionWatch::advance(
    const drav_client_network::client_network::RenderedNetworkHealth& health,
    float delta) noexcept {
    constexpr std::uint8_t kLan = 0, kInterrupted = 3;
    // A stopped client (a refused join) carries its reason and stays for the overlay to show.
    if (health.kind != kLan || health.state != kInterrupted || health.reason) {
        interrupted_seconds = 0.0f;
        return LanSessionEnd::None;
    }
    if (health.closed_by_server) return LanSessionEnd::HostLeft;
    if (std::isfinite(delta) && delta > 0.0f) interrupted_seconds += delta;
    return interrupted_seconds >= kLanRejoinSeconds ? LanSessionEnd::HostSilent
                                                    : LanSessionEnd::None;
}

std::expected<void, std::uint32_t> GameApplication::watch_lan_session(
    drav_host_api::ProductHost& host, float delta) {
    if (network_kind_ != static_cast<std::uint8_t>(RenderedNetworkMode::Trusted)) {
        lan_watch_ = {};
        return {};
    }
    const auto end = lan_watch_.advance(client_->rendered_network_health(), delta);
    if (end == LanSessionEnd::None) return {};
    const bool left = end == LanSessionEnd::HostLeft;
    (void)application_log::write(
        host, 1, "network",
        left ? "[network] lan session ended reason=host-left"
             : fmt::format("[network] lan session ended reason=host-silent rejoinSeconds={:.1f}",
                           lan_watch_.interrupted_seconds));
    return_to_title(host);
    lan_watch_ = {};
    front_->screens().status_line = std::string(left ? kHostLeftStatus : kHostSilentStatus);
    return {};
}

void GameApplication::deliver_power_grid_ai_ledgers() noexcept {
    if (!hosted_ || !hosted_->ai_publisher) return;
    if (const auto& evidence = relay_->game_audio().evidence(); evidence.enabled) {
        hosted_->ai_publisher->set_audio_ledger(power_grid_ai_ledgers::audio(evidence));
    }
    if (const auto& observer = presentation_->power_grid_ai(); observer.enabled) {
        hosted_->ai_publisher->set_presentation_ledger(
            power_grid_ai_ledgers::presentation(observer));
    }
}

// ---- The content server.

std::uint8_t GameApplication::replace_content_server(drav_host_api::ProductHost& host,
                                                     std::optional<ContentServerSource> source) {
    if (content_server_) {
        content_server_.reset();
        host.stop_content_server();
    }
    content_failures_ = 0;
    if (!source) return result::kSuccess;
    if (!hosted_) return result::kConfiguration;
    const auto identity = hosted_->map_offer().fields().artifact.to_bytes();
    const auto digest = digest_bytes(source->package_digest);
    if (!digest) return result::kConfiguration;
    const auto request = drav_host_api::ContentServerRequest::try_new(
        kContentBindAddress, 0, identity, *digest, source->package_path);
    if (!request) return result::kConfiguration;
    const auto authority_host = drav_server::rendered::RenderedAuthorityHost::of(host);
    const auto started = host.start_content_server(*request);
    if (started) {
        const MapOfferRecord served{source->package_bytes, *started, true, source->package_digest,
                                    drav_client_network::kTransferLanHttpV1};
        if (!hosted_->update_map_acquisition(authority_host, map_transfer(served))) {
            host.stop_content_server();
            return result::kAuthority;
        }
        MapOfferRecord withdrawn = served;
        withdrawn.port = 0;
        withdrawn.mode = drav_client_network::kTransferDisabled;
        content_server_ = ContentServerState{std::move(withdrawn), std::move(*source), *started};
        return result::kSuccess;
    }
    const MapOfferRecord unserved{source->package_bytes, 0, true, source->package_digest,
                                  drav_client_network::kTransferDisabled};
    if (!hosted_->update_map_acquisition(authority_host, map_transfer(unserved))) {
        return result::kAuthority;
    }
    return result::kSuccess;
}

std::uint8_t GameApplication::pump_content_server(drav_host_api::ProductHost& host) {
    if (!content_server_) return result::kSuccess;
    const auto polled = host.poll_content_server(kContentServerBudget);
    if (polled) {
        content_failures_ = 0;
        return result::kSuccess;
    }
    if (content_failures_ < 255) ++content_failures_;
    const bool not_running =
        polled.error().kind == drav_host_api::HostContentTransferError::Kind::NotRunning;
    if (!not_running && content_failures_ < kTransientPollFailures) return result::kSuccess;
    const MapOfferRecord withdrawn = content_server_->withdrawn;
    content_server_.reset();
    host.stop_content_server();
    content_failures_ = 0;
    if (!hosted_) return result::kConfiguration;
    const auto authority_host = drav_server::rendered::RenderedAuthorityHost::of(host);
    if (!hosted_->update_map_acquisition(authority_host, map_transfer(withdrawn))) {
        return result::kAuthority;
    }
    return result::kSuccess;
}

// ---- Frontend scenarios.

bool GameApplication::configure_frontend_scenario(drav_host_api::ProductHost& host,
                                                  const FrontendScenario& scenario) {
    using Kind = FrontendScenarioKind;
    const auto official = [&] {
        front_->screens().set_screen(FrontendScreen::OfficialPlay);
        front_->screens().status_line = "OPENING OFFICIAL ONLINE PLAY";
    };
    switch (scenario.kind()) {
        case Kind::CommunityScreen: {
            official();
            // The real lobby: opened (its first request goes out when a service is
            // configured) and shown as it stands.
            lobby_.open(host);
            const bool http = host.community_http_supported();
            front_->screens().synchronize_community(lobby_.snapshot(http));
            const auto& configuration = lobby_.configuration;
            if (!configuration) return true;
            using Source = CommunityConfiguration::Source;
            const std::string line = fmt::format(
                "[community-lobby] opened configured=true mode=official-control-plane "
                "httpSupported={} configurationSource={} origin={}",
                http ? "true" : "false",
                configuration->source == Source::PackagedProduction ? "packaged-production"
                                                                    : "explicit",
                configuration->base_address);
            return !application_log::write(host, 1, "community-lobby", line);
        }
        case Kind::CommunityQuickProgress:
            official();
            front_->screens().official_message =
                "Connecting securely to your game server\xe2\x80\xa6";
            front_->screens().synchronize_community(CommunityLobby::visual_snapshot(0));
            return false;
        case Kind::CommunityQuickError:
            official();
            front_->screens().enter_quick_play_recovery(
                "secure-bootstrap-timeout",
                "DRAV-QP-v1 stage=failed code=secure-bootstrap-timeout retries=4 tx=4 rx=0");
            front_->screens().synchronize_community(CommunityLobby::visual_snapshot(1));
            return false;
        case Kind::CommunityTeamParty:
            official();
            front_->screens().synchronize_community(CommunityLobby::visual_snapshot(2));
            return false;
        case Kind::CommunityDeviceCode:
        case Kind::CommunityPartyCode:
            official();
            front_->screens().configure_code_entry_fixture(scenario.kind() ==
                                                           Kind::CommunityPartyCode);
            return false;
        case Kind::DirectScreen:
        case Kind::DirectConnect:
            front_->screens().direct_endpoint = endpoint_text(scenario.endpoint());
            front_->screens().set_screen(FrontendScreen::DirectConnect);
            front_->screens().status_line = "TYPE SERVER ADDRESS AND OPTIONAL PORT";
            return false;
        case Kind::SystemsArchiveView: {
            const auto& view = scenario.archive_view();
            if (view.subject == nullptr) return true;
            const auto& subject = *view.subject;
            return !front_->screens().open_archive_scenario(
                frontend::archive::subject_index(subject), view.focus_index, view.state_index,
                view.clean_capture);
        }
        case Kind::TitleCinematicShowcase:
            front_->screens().showcase =
                GameFrontend::Showcase{scenario.showcase().time_scale, scenario.showcase().reduced};
            front_->screens().set_screen(FrontendScreen::Title);
            return false;
        case Kind::SettingsScreen:
            front_->screens().open_settings(player_settings_, {}, false);
            front_->screens().accept_graphics_settings(host.graphics_settings());
            front_->screens().settings_menu.enter(
                static_cast<settings::SettingsScreen>(scenario.page()));
            front_->screens().accept_recording_snapshot(host.gameplay_recording_snapshot(), 0.0f);
            return false;
        default:
            return false;
    }
}

bool GameApplication::report_direct_screen_ready(drav_host_api::ProductHost& host) {
    if (front_->screens().current_screen() != FrontendScreen::DirectConnect) return false;
    return !application_log::write(
        host, 1, "frontend",
        "[frontend] direct connect screen ready endpoint=" + front_->screens().direct_endpoint);
}

}  // namespace drav_game_product
