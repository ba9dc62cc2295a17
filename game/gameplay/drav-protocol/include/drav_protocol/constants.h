#pragma once
// The protocol's fixed identities, in one place so that server and client agree.

#include "drav_protocol/lower_hex.h"

#include <cstdint>
#include <string_view>

namespace drav_protocol {

inline constexpr std::int32_t kProtocolVersion = 19;
inline constexpr std::string_view kBuildId = "drav-alpha-0.1.7-p18";

// Packet profiles: plain CBOR on LAN sessions, the sealed envelope on official ones.
inline constexpr std::string_view kTrustedLanProfile = "trusted-lan-v1";
inline constexpr std::string_view kOfficialAeadProfile = "official-aead-v1";

inline constexpr std::string_view kDefaultServerName = "Dravmark War";
inline constexpr std::string_view kDefaultPhase = "active";

// The rules in force: the server writes this pair into every strategic state and match
// document, and the client refuses a strategic state that names another digest.
inline constexpr std::string_view kRulesetVersion = "power-grid-v1";
inline constexpr Sha256Digest kRulesetSha256 =
    Sha256Digest::from_literal("96214816b61d7bcc603234e73685fdd90781214c9406565f68190c5889678d65");

}  // namespace drav_protocol
