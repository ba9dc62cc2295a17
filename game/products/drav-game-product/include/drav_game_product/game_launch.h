#pragma once
// The game launch plan (host content 2) as the application reads it: the shared line splitter of
// the plan's readers and `load_network`, which turns the network lines into one GameLaunch: a
// local launch (a hosted local match to offer, a frontend scenario, a community service) or a
// network launch (a finished client network configuration, a frontend scenario and the launch
// acceptance word). Secrets named by the plan are read through the host and wiped after use.
//
// Plan lines are counted from 0 here: line 0 is the magic, line 10 the network mode. The host's
// writer counts the same lines from 1.

#include "drav_client_network/network_config.h"
#include "drav_game_product/frontend_scenario.h"
#include "drav_game_product/launch_scenario.h"
#include "drav_game_product/local_launch.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_host_api {
class ContentSource;
class LogSink;
class SecretSource;
class NetworkAddress;
}  // namespace drav_host_api

namespace drav_game_product {

// Bits 0 to 15 the official join activation delay in milliseconds, 16 to 23 the lobby
// acceptance kind, 24 the teammate label flag.
namespace launch_acceptance {
inline constexpr std::uint32_t kTeammateLabel = 1u << 24;
constexpr std::uint16_t delay_ms(std::uint32_t word) noexcept {
    return static_cast<std::uint16_t>(word & 0xFFFFu);
}
constexpr std::uint8_t lobby_kind(std::uint32_t word) noexcept {
    return static_cast<std::uint8_t>((word >> 16) & 0xFFu);
}
constexpr bool teammate_label(std::uint32_t word) noexcept {
    return (word & kTeammateLabel) != 0;
}
}  // namespace launch_acceptance

struct GameLaunch {
    enum class Kind : std::uint8_t { Local, Network };

    Kind kind = Kind::Local;
    std::optional<FrontendScenario> scenario;
    // Local only.
    std::optional<LocalLaunchSpec> spec;
    std::optional<CommunityLaunch> community;
    // Network only.
    std::unique_ptr<drav_client_network::RenderedNetworkConfig> network;
    std::uint32_t acceptance = 0;

    bool is_local() const noexcept { return kind == Kind::Local; }
};

namespace game_launch {

inline constexpr std::uint32_t kHostContentPlan = 2;
inline constexpr std::size_t kMaxPlanBytes = 4096;
inline constexpr std::uint32_t kLaunchRefused = 81;

// The plan's text: none when the host has no plan; false for a read failure (a plan over 4096
// bytes included) or bytes that are not UTF-8.
std::expected<std::optional<std::string>, bool> read_plan(drav_host_api::ContentSource& content);

// Every piece between "\n" is a line, a trailing empty piece included; no trimming.
std::vector<std::string_view> split_lines(std::string_view text);

// The version (3 to 6) the magic and the line count fix together, or none.
std::optional<std::uint8_t> plan_version(std::span<const std::string_view> lines) noexcept;

// Reads the plan and gives the launch, or 81. A refused scenario selection is also logged, as
// `[game-launch] refused scenario selection "<the plan's scenario line>"` at the error level.
std::expected<GameLaunch, std::uint32_t> load_network(drav_host_api::ContentSource& content,
                                                      drav_host_api::SecretSource& secrets,
                                                      std::string_view profile_player_name,
                                                      drav_host_api::LogSink& log);

// The same over a plan's text (none: no plan), the launch variables its scenario selection reads
// (launch_scenario::resolve) and the log, if any.
std::expected<GameLaunch, std::uint32_t> load_network_text(
    std::optional<std::string_view> text, drav_host_api::SecretSource& secrets,
    std::string_view profile_player_name, const launch_scenario::Variables& variables = {},
    drav_host_api::LogSink* log = nullptr);

namespace network_credentials {
// Lines 14 and 15: the URL at most 1024 bytes without control characters, the schema a decimal
// 32-bit number; valid when both are empty/0 or both are set.
bool validate_community(std::string_view url, std::string_view schema);
// The community launch, none, or false when refused.
std::expected<std::optional<CommunityLaunch>, bool> parse_community(std::string_view url,
                                                                    std::string_view schema,
                                                                    std::string_view source);
}  // namespace network_credentials

namespace parsing {

// Decimal digits with one optional leading "+", no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept;
std::optional<std::uint16_t> parse_u16(std::string_view text) noexcept;
std::optional<std::uint8_t> parse_u8(std::string_view text) noexcept;

struct RemoteIdentity {
    drav_host_api::NetworkEndpoint endpoint;
    std::string_view player_name;  // at most 128 bytes, may be empty
};
// Lines 11 to 13 of a LAN or official client launch.
std::optional<RemoteIdentity> remote_identity(std::string_view address, std::string_view port,
                                              std::string_view player_name);

std::expected<FrontendScenario, ScenarioRefused> archive_scenario(std::string_view subject,
                                                                  std::string_view focus,
                                                                  std::string_view state,
                                                                  bool clean_capture);

struct LobbyAcceptance {
    std::uint8_t kind = 0;    // 0 none, 1 to 5
    std::uint16_t value = 0;  // the activation delay in milliseconds, 1 to 20000, or 0

    friend bool operator==(const LobbyAcceptance&, const LobbyAcceptance&) = default;
};
std::optional<LobbyAcceptance> parse_lobby_acceptance(std::string_view line);

// Line 16 empty, line 17 "0", line 18 empty.
bool validate_authority_fields_empty(std::string_view arena, std::string_view players,
                                     std::string_view server) noexcept;

// The official client configuration from the plan's address and name and the two secrets the
// environment holds; the ticket and the key text are wiped on every path.
std::optional<drav_client_network::RenderedNetworkConfig> read_official_network(
    drav_host_api::SecretSource& secrets, const drav_host_api::NetworkEndpoint& endpoint,
    const drav_client_network::RenderedNetworkConfig::PlayerName& player_name, bool quick_play);

}  // namespace parsing
}  // namespace game_launch
}  // namespace drav_game_product
