#pragma once
// How this game takes part in a match: not at all, by looking for LAN servers, by joining a LAN
// or an official server, or by hosting a match of its own. Every value that exists has passed its
// checks. The join ticket and the packet key are secrets: the configuration cannot be copied, and
// a move or the end of its life overwrites them with zeros.

#include "drav_host_api/transport.h"
#include "drav_protocol/lower_hex.h"
#include "drav_protocol/protocol_text.h"
#include "drav_protocol/wiped_buffer.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace drav_client_network {

enum class RenderedNetworkMode : std::uint8_t {
    Offline = 0,
    Discovery = 1,
    Trusted = 2,
    Official = 3,
    Local = 4,
    Host = 5,
};

// Transfer policy numbers of a hosted map offer.
inline constexpr std::uint8_t kTransferPreinstalled = 0;
inline constexpr std::uint8_t kTransferLanHttpV1 = 1;
inline constexpr std::uint8_t kTransferDisabled = 2;

inline constexpr std::size_t kJoinTicketMaxBytes = 768;
inline constexpr std::size_t kPacketKeyBytes = 32;
inline constexpr std::size_t kServerNameMaxBytes = 128;
inline constexpr std::size_t kArenaLocatorMaxBytes = 4096;
inline constexpr std::size_t kPackageSourceMaxBytes = 4096;
inline constexpr std::uint32_t kOfferedPackageMaxBytes = 16777216;
inline constexpr std::uint8_t kMaxPlayersPerTeam = 12;

// How a hosted server offers its map.
struct RenderedMapOfferSettings {
    std::uint32_t package_bytes = 0;  // 0, or 1 to 16 MiB
    std::uint16_t content_port = 0;   // 0: no running content server
    bool has_package = false;
    drav_protocol::Sha256Digest package_sha256;
    std::uint8_t transfer = kTransferPreinstalled;

    friend bool operator==(const RenderedMapOfferSettings&,
                           const RenderedMapOfferSettings&) = default;
};

enum class RenderedNetworkConfigError : std::uint8_t { Invalid, InvalidJoinTicket };

std::string_view to_string(RenderedNetworkConfigError error) noexcept;
std::ostream& operator<<(std::ostream& out, RenderedNetworkConfigError error);

class RenderedNetworkConfig {
  public:
    using PlayerName = drav_protocol::ProtocolText<128>;
    using Result = std::expected<RenderedNetworkConfig, RenderedNetworkConfigError>;

    // Everything a hosted match needs, for the one validating constructor.
    struct AuthorityFields {
        RenderedNetworkMode mode = RenderedNetworkMode::Local;   // Local or Host
        std::optional<drav_host_api::NetworkEndpoint> endpoint;  // the bind endpoint of a host
        PlayerName player_name;
        std::uint8_t players_per_team = 0;
        std::string_view server_name;
        std::string_view arena_locator;
        RenderedMapOfferSettings map_offer_settings = {};
        std::optional<std::string_view> package_source = std::nullopt;
    };

    static RenderedNetworkConfig discovery() noexcept;
    static RenderedNetworkConfig trusted(const drav_host_api::NetworkEndpoint& endpoint,
                                         const PlayerName& player_name) noexcept;
    static Result official(const drav_host_api::NetworkEndpoint& endpoint,
                           const PlayerName& player_name, std::span<const std::uint8_t> join_ticket,
                           std::span<const std::uint8_t, kPacketKeyBytes> packet_key,
                           std::optional<std::uint64_t> quick_play_attempt);
    static Result local(const PlayerName& player_name, std::uint8_t players_per_team,
                        std::string_view server_name, std::string_view arena_locator);
    static Result host(const drav_host_api::NetworkEndpoint& bind, const PlayerName& player_name,
                       std::uint8_t players_per_team, std::string_view server_name,
                       std::string_view arena_locator,
                       const RenderedMapOfferSettings& map_offer_settings,
                       std::optional<std::string_view> package_source);
    static Result authority(const AuthorityFields& fields);

    RenderedNetworkConfig(const RenderedNetworkConfig&) = delete;
    RenderedNetworkConfig& operator=(const RenderedNetworkConfig&) = delete;
    RenderedNetworkConfig(RenderedNetworkConfig&&) noexcept = default;
    RenderedNetworkConfig& operator=(RenderedNetworkConfig&&) noexcept = default;
    ~RenderedNetworkConfig() = default;

    RenderedNetworkMode mode() const noexcept { return mode_; }
    const std::optional<drav_host_api::NetworkEndpoint>& endpoint() const noexcept {
        return endpoint_;
    }
    const std::optional<PlayerName>& player_name() const noexcept { return player_name_; }
    // The ticket as text; nothing when it is empty or not UTF-8.
    std::optional<std::string_view> join_ticket() const noexcept;
    std::span<const std::uint8_t> join_ticket_bytes() const noexcept {
        return join_ticket_.as_bytes();
    }
    std::optional<std::span<const std::uint8_t, kPacketKeyBytes>> packet_key() const noexcept;
    std::optional<std::uint64_t> quick_play_attempt() const noexcept { return quick_play_attempt_; }
    std::optional<std::uint8_t> players_per_team() const noexcept { return players_per_team_; }
    std::string_view server_name() const noexcept { return server_name_; }
    std::string_view arena_locator() const noexcept { return arena_locator_; }
    std::string_view package_source() const noexcept { return package_source_; }
    const std::optional<RenderedMapOfferSettings>& map_offer_settings() const noexcept {
        return map_offer_settings_;
    }

  private:
    RenderedNetworkConfig() noexcept = default;

    RenderedNetworkMode mode_ = RenderedNetworkMode::Offline;
    std::optional<drav_host_api::NetworkEndpoint> endpoint_;
    std::optional<PlayerName> player_name_;
    // Both wipe what they held when moved from or dropped.
    drav_protocol::WipedBuffer<kJoinTicketMaxBytes> join_ticket_;
    drav_protocol::WipedBuffer<kPacketKeyBytes> packet_key_;  // empty or all 32 bytes
    std::optional<std::uint64_t> quick_play_attempt_;
    std::optional<std::uint8_t> players_per_team_;
    std::string server_name_;
    std::string arena_locator_;
    std::string package_source_;
    std::optional<RenderedMapOfferSettings> map_offer_settings_;
};

}  // namespace drav_client_network
