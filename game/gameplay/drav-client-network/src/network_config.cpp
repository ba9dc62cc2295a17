// Checks of the network configuration. The ticket is checked before it is copied; the hosted
// fields are checked in one place for both hosted modes.

#include "drav_client_network/network_config.h"

#include "drav_core/utf8.h"

#include <algorithm>
#include <ostream>

namespace drav_client_network {

namespace {

// Shared refusal for the checks in this file; only bad characters in a ticket are reported with an
// error of their own.
std::unexpected<RenderedNetworkConfigError> invalid() noexcept {
    return std::unexpected(RenderedNetworkConfigError::Invalid);
}

// The six ASCII blanks: tab, line feed, vertical tab, form feed, carriage return and space.
bool is_ticket_blank(std::uint8_t byte) noexcept {
    return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// Every byte ASCII (so the ticket is UTF-8 too) and no blank. Other control characters pass.
bool is_ticket_text(std::span<const std::uint8_t> ticket) noexcept {
    return std::ranges::none_of(ticket,
                                [](std::uint8_t b) { return b >= 0x80 || is_ticket_blank(b); });
}

// Decoded first: a text that is not UTF-8 fails like one holding a control character.
bool is_plain_text(std::string_view text) noexcept {
    // One scalar is checked and cut off per turn. An empty text passes without a turn, which is
    // what lets an absent package source through.
    while (!text.empty()) {
        const auto decoded = drav_core::utf8::decode_next(text);
        if (!decoded || drav_core::utf8::is_control_scalar(decoded->scalar)) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

// The limits count bytes, not characters, so a name of ten two-byte letters counts as 20. The size
// is tested first, so an overlong text is refused without being decoded.
bool is_text_within(std::string_view text, std::size_t min_bytes, std::size_t max_bytes) noexcept {
    return text.size() >= min_bytes && text.size() <= max_bytes && is_plain_text(text);
}

bool is_offered_package_size(std::uint32_t bytes) noexcept {
    return bytes >= 1 && bytes <= kOfferedPackageMaxBytes;
}

// Says whether the transfer policy, package, port and source fit together. The default settings
// that local() passes go through here too, so they must form an accepted combination or no local
// game can be configured.
bool settings_agree(const RenderedMapOfferSettings& s, bool has_source) noexcept {
    switch (s.transfer) {
        // Nothing is transferred, so any leftover package, size, port or source contradicts the
        // policy.
        case kTransferPreinstalled:
            return !has_source && !s.has_package && s.package_bytes == 0 && s.content_port == 0;
        case kTransferLanHttpV1:
            // Comparing the two flags with != demands exactly one of source and port. A source
            // with port 0 passes, as does port 8080 without a source; both together or neither is
            // refused.
            return s.has_package && is_offered_package_size(s.package_bytes) &&
                   (has_source != (s.content_port != 0));
        // A package may still be described while transfer is off, but a size without a package is
        // refused.
        case kTransferDisabled:
            return !has_source && s.content_port == 0 &&
                   (s.has_package ? is_offered_package_size(s.package_bytes)
                                  : s.package_bytes == 0);
        default:
            // A policy number nobody defines is refused rather than read as "disabled".
            return false;
    }
}

}  // namespace

std::string_view to_string(RenderedNetworkConfigError error) noexcept {
    switch (error) {
        case RenderedNetworkConfigError::Invalid:
            return "Invalid";
        case RenderedNetworkConfigError::InvalidJoinTicket:
            return "InvalidJoinTicket";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator is not handled.
    return "Invalid";
}

std::ostream& operator<<(std::ostream& out, RenderedNetworkConfigError error) {
    return out << to_string(error);
}

RenderedNetworkConfig RenderedNetworkConfig::discovery() noexcept {
    RenderedNetworkConfig config;
    config.mode_ = RenderedNetworkMode::Discovery;
    return config;
}

// Cannot fail, as it takes no raw text or bytes that need a check. The ticket, key and hosted
// fields stay as default-constructed.
RenderedNetworkConfig RenderedNetworkConfig::trusted(const drav_host_api::NetworkEndpoint& endpoint,
                                                     const PlayerName& player_name) noexcept {
    RenderedNetworkConfig config;
    config.mode_ = RenderedNetworkMode::Trusted;
    config.endpoint_ = endpoint;
    config.player_name_ = player_name;
    return config;
}

RenderedNetworkConfig::Result RenderedNetworkConfig::official(
    const drav_host_api::NetworkEndpoint& endpoint, const PlayerName& player_name,
    std::span<const std::uint8_t> join_ticket,
    std::span<const std::uint8_t, kPacketKeyBytes> packet_key,
    std::optional<std::uint64_t> quick_play_attempt) {
    // A wrong length gives Invalid, while a wrong character gives InvalidJoinTicket below. The
    // upper limit also protects the copy into storage further down.
    if (join_ticket.empty() || join_ticket.size() > kJoinTicketMaxBytes) return invalid();
    if (!is_ticket_text(join_ticket))
        return std::unexpected(RenderedNetworkConfigError::InvalidJoinTicket);
    RenderedNetworkConfig config;
    config.mode_ = RenderedNetworkMode::Official;
    config.endpoint_ = endpoint;
    config.player_name_ = player_name;
    // The copy does not check the room at its destination and relies on the length test above. The
    // size is set separately, so it must follow the bytes.
    std::ranges::copy(join_ticket, config.join_ticket_.storage());
    config.join_ticket_.set_size(join_ticket.size());
    // The span's type fixes the key length at compile time, so no runtime check is needed.
    std::ranges::copy(packet_key, config.packet_key_.storage());
    config.packet_key_.set_size(kPacketKeyBytes);
    config.quick_play_attempt_ = quick_play_attempt;
    return config;
}

RenderedNetworkConfig::Result RenderedNetworkConfig::local(const PlayerName& player_name,
                                                           std::uint8_t players_per_team,
                                                           std::string_view server_name,
                                                           std::string_view arena_locator) {
    return authority({.mode = RenderedNetworkMode::Local,
                      .endpoint = std::nullopt,
                      .player_name = player_name,
                      .players_per_team = players_per_team,
                      .server_name = server_name,
                      .arena_locator = arena_locator,
                      .map_offer_settings = RenderedMapOfferSettings{},
                      .package_source = std::nullopt});
}

RenderedNetworkConfig::Result RenderedNetworkConfig::host(
    const drav_host_api::NetworkEndpoint& bind, const PlayerName& player_name,
    std::uint8_t players_per_team, std::string_view server_name, std::string_view arena_locator,
    const RenderedMapOfferSettings& map_offer_settings,
    std::optional<std::string_view> package_source) {
    return authority({.mode = RenderedNetworkMode::Host,
                      .endpoint = bind,
                      .player_name = player_name,
                      .players_per_team = players_per_team,
                      .server_name = server_name,
                      .arena_locator = arena_locator,
                      .map_offer_settings = map_offer_settings,
                      .package_source = package_source});
}

// Common end of local() and host(). Each check runs before the config is built, so a refusal
// leaves no half-filled object behind.
RenderedNetworkConfig::Result RenderedNetworkConfig::authority(const AuthorityFields& fields) {
    if (fields.mode != RenderedNetworkMode::Local && fields.mode != RenderedNetworkMode::Host)
        return invalid();
    if (fields.players_per_team < 1 || fields.players_per_team > kMaxPlayersPerTeam)
        return invalid();
    if (!is_text_within(fields.server_name, 1, kServerNameMaxBytes) ||
        !is_text_within(fields.arena_locator, 1, kArenaLocatorMaxBytes))
        return invalid();
    // A missing source and an empty one become the same thing here, so an empty source counts as
    // "no source" when the settings are compared.
    const std::string_view source = fields.package_source.value_or(std::string_view{});
    if (!is_text_within(source, 0, kPackageSourceMaxBytes)) return invalid();
    if (!settings_agree(fields.map_offer_settings, !source.empty())) return invalid();

    RenderedNetworkConfig config;
    config.mode_ = fields.mode;
    config.endpoint_ = fields.endpoint;
    config.player_name_ = fields.player_name;
    config.players_per_team_ = fields.players_per_team;
    config.server_name_ = fields.server_name;
    config.arena_locator_ = fields.arena_locator;
    config.package_source_ = source;
    config.map_offer_settings_ = fields.map_offer_settings;
    return config;
}

// The view refers to bytes kept in this object and must not outlive it.
std::optional<std::string_view> RenderedNetworkConfig::join_ticket() const noexcept {
    const auto bytes = join_ticket_.as_bytes();
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // An empty ticket reads as absent. The UTF-8 test holds for each ticket stored by official(),
    // which accepts ASCII only.
    if (text.empty() || !drav_core::utf8::is_valid(text)) return std::nullopt;
    return text;
}

std::optional<std::span<const std::uint8_t, kPacketKeyBytes>> RenderedNetworkConfig::packet_key()
    const noexcept {
    // first<N>() on a shorter span is undefined behaviour, so the size has to be tested before the
    // fixed-size view is made.
    if (packet_key_.size() != kPacketKeyBytes) return std::nullopt;
    return packet_key_.as_bytes().first<kPacketKeyBytes>();
}

}  // namespace drav_client_network
