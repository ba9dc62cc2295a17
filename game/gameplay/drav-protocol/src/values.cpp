/*
 * Holds the checks and conversions behind the protocol's small value types. The text rules decide
 * what may become an identity, and both try_new factories copy text only after it has passed them.
 * Deployable ids are written as a prefix plus decimal digits, and target_identity undoes that,
 * accepting only the spelling that try_from_deployable_id produces.
 */
#include "drav_core/utf8.h"
#include "drav_protocol/client_id.h"
#include "drav_protocol/ship_catalogue_identity.h"
#include "drav_protocol/strategic.h"
#include "drav_protocol/text_rules.h"
#include "drav_protocol/wiped_buffer.h"

#include <string.h>

#include "codec_support.h"

namespace drav_protocol {

namespace detail {
void wipe_bytes(void* data, std::size_t size) noexcept {
    // explicit_bzero is used because a plain memset of memory that is not read again may be
    // optimised away.
    if (size != 0) explicit_bzero(data, size);
}
}  // namespace detail

namespace text_rules {

// Capacity counts bytes, not characters, so a two-byte UTF-8 character uses up two. Blanks are
// refused only at either end; one between other characters passes.
bool is_bounded_text(std::string_view text, std::size_t capacity) noexcept {
    if (text.empty() || text.size() > capacity) return false;
    char32_t first = 0;
    char32_t last = 0;
    for (std::size_t at = 0; at < text.size();) {
        char32_t scalar;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            // ASCII needs no decoding.
            scalar = byte;
            ++at;
        } else {
            const auto decoded = drav_core::utf8::decode_next(text.substr(at));
            if (!decoded) return false;
            scalar = decoded->scalar;
            at += decoded->length;
        }
        if (is_control(scalar)) return false;
        // Zero stands for "not set yet", so only the first scalar is kept here.
        if (first == 0) first = scalar;
        last = scalar;
    }
    return !is_blank(first) && !is_blank(last);
}

bool is_actor_identity(std::string_view text) noexcept {
    return is_bounded_text(text, 64);
}

// Gives a useful answer only for valid UTF-8: bytes that do not decode yield false, even after a
// blank.
bool contains_blank(std::string_view text) noexcept {
    bool blank = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(at));
        if (!decoded) return false;
        blank = blank || is_blank(decoded->scalar);
        at += decoded->length;
    }
    return blank;
}

}  // namespace text_rules

std::optional<ClientId> ClientId::try_new(std::string_view text) noexcept {
    if (!text_rules::is_actor_identity(text)) return std::nullopt;
    ClientId id;
    for (std::size_t i = 0; i < text.size(); ++i)
        id.bytes_[i] = text[i];
    // The identity rule caps text at 64 bytes, so the length fits in eight bits.
    id.length_ = static_cast<std::uint8_t>(text.size());
    return id;
}

namespace strategic {

std::optional<StrategicActorId> StrategicActorId::try_new(std::string_view text) noexcept {
    if (!text_rules::is_actor_identity(text)) return std::nullopt;
    StrategicActorId id;
    for (std::size_t i = 0; i < text.size(); ++i)
        id.bytes_[i] = text[i];
    id.length_ = static_cast<std::uint8_t>(text.size());
    return id;
}

std::optional<StrategicActorId> StrategicActorId::try_from_deployable_id(std::int64_t id) noexcept {
    if (id <= 0) return std::nullopt;
    char digits[20];
    std::size_t count = 0;
    // Digits come out lowest first and are copied back in reverse: 407 is stored as 7, 0, 4 and
    // written as 4, 0, 7. The largest id has 19 digits, so the buffer suffices.
    for (auto value = static_cast<std::uint64_t>(id); value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    StrategicActorId actor;
    std::size_t at = 0;
    for (char c : kDeployablePrefix)
        actor.bytes_[at++] = c;
    while (count != 0)
        actor.bytes_[at++] = digits[--count];
    actor.length_ = static_cast<std::uint8_t>(at);
    return actor;
}

std::optional<StrategicTargetIdentity> StrategicActorId::target_identity() const noexcept {
    const std::string_view text = as_str();
    if (!text.starts_with(kDeployablePrefix))
        return StrategicTargetIdentity{StrategicTargetIdentity::Kind::Actor, text};
    const std::string_view rest = text.substr(kDeployablePrefix.size());
    // Refusing a leading zero leaves each id a single spelling and also rules out id 0.
    if (rest.empty() || rest.front() == '0') return std::nullopt;
    std::uint64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value cannot overflow. With value at 922337203685477580,
        // digit 7 gives the same limit and passes, while digit 8 lowers the limit to
        // 922337203685477579 and is refused.
        if (value > (std::uint64_t{0x7FFFFFFFFFFFFFFF} - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return StrategicTargetIdentity{
        StrategicTargetIdentity::Kind::Deployable, {}, static_cast<std::int64_t>(value)};
}

}  // namespace strategic

cbor::Status ShipCatalogueIdentity::decode(cbor::Decoder& decoder,
                                           std::optional<ShipCatalogueIdentity>& slot) noexcept {
    // A filled slot means the key came twice.
    if (slot) return std::unexpected(detail::E::invalid("ship catalogue"));
    const auto bytes = decoder.byte_string(12);
    if (!bytes) return std::unexpected(bytes.error());
    // first<12>() needs at least twelve bytes, so shorter strings must be stopped here.
    if (bytes->size() != 12) return std::unexpected(detail::E::invalid("ship catalogue"));
    slot = from_artifacts(bytes->first<12>());
    return {};
}

cbor::Status ShipCatalogueIdentity::encode(cbor::Writer& writer) const noexcept {
    return writer.pair_bytes("sc", bytes_);
}

}  // namespace drav_protocol
