#pragma once
// The key transcript: what both sides bind the session keys to.

#include "drav_protocol/lower_hex.h"
#include "drav_protocol/wiped_buffer.h"
#include "drav_session/key_agreement.h"
#include "drav_session/session_identity.h"

#include <optional>
#include <string_view>

namespace drav_session::transcript {

inline constexpr std::string_view kTranscriptLabel = "lchz-ydnqxecd-ibx-kmxtogbdwa-f7";
inline constexpr std::size_t kMaxTranscript = 1024;

// Holds the admission ticket: wiped on release.
class KeyTranscript : public drav_protocol::WipedBuffer<kMaxTranscript> {};

// The label, then "19", the profile, the identity text, the nonce and both public keys, each
// as 0x00, decimal length, 0x00 and bytes. None when it would pass 1024 bytes.
std::optional<KeyTranscript> encode_key_transcript(const OfficialSessionIdentity& identity,
                                                   const drav_protocol::HandshakeNonce& nonce,
                                                   const X25519PublicKey& client_public,
                                                   const X25519PublicKey& server_public) noexcept;

}  // namespace drav_session::transcript

namespace drav_session {
using transcript::encode_key_transcript;
using transcript::KeyTranscript;
}  // namespace drav_session
