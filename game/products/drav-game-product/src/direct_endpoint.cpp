/*
 * Turns a typed server address into a host and port, or into one of several fixed messages saying
 * which part was refused. validate trims the text, splits off an optional port, checks the host's
 * characters and, when the host holds a colon, its IPv6 grammar. Only then does it build the
 * network address and read the port, so a bad host is reported before a bad port. The helpers work
 * on views into the caller's text and keep no state.
 */
#include "drav_game_product/direct_endpoint.h"

#include "drav_core/hex.h"
#include "drav_core/utf8.h"

#include <algorithm>
#include <array>
#include <optional>

namespace drav_game_product::direct_endpoint {
namespace {

struct ScalarRange {
    char32_t first;
    char32_t last;
};

constexpr ScalarRange kLetterOrDigit[] = {
#include "unicode_letter_digit_table.inc"
};

// The text without White_Space scalars at either end. Ill-formed bytes stop the trim and are
// left for the host check to refuse.
std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(begin));
        if (!decoded || !drav_core::utf8::is_white_space(decoded->scalar)) break;
        begin += decoded->length;
    }
    std::size_t end = begin;
    // content_end trails end and moves only past a scalar that is not white space, so inner blanks
    // stay and a trailing run is dropped in one forward pass.
    std::size_t content_end = begin;
    while (end < text.size()) {
        const auto decoded = drav_core::utf8::decode_next(text.substr(end));
        if (!decoded) {
            content_end = text.size();
            break;
        }
        end += decoded->length;
        if (!drav_core::utf8::is_white_space(decoded->scalar)) content_end = end;
    }
    return text.substr(begin, content_end - begin);
}

bool valid_host_characters(std::string_view host) {
    if (host.empty()) return false;
    while (!host.empty()) {
        const auto decoded = drav_core::utf8::decode_next(host);
        if (!decoded) return false;
        const char32_t c = decoded->scalar;
        if (c != U'.' && c != U'-' && c != U':' && !is_letter_or_digit(c)) return false;
        host.remove_prefix(decoded->length);
    }
    return true;
}

// ASCII digits within 32 bits.
std::optional<std::uint32_t> parse_port_digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap however many digits are typed.
        if (value > 0xFFFF'FFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Dotted IPv4: four decimal parts of 0 to 255 without leading zeros.
bool ipv4_literal(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0'))
            return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        // The count rises with each part, so a fifth part fails here and fewer than four fail at
        // the last dot: "1.2.3" ends with parts at 3.
        if (value > 255 || ++parts > 4) return false;
        if (dot == std::string_view::npos) return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

// The colon-separated groups of one side of an IPv6 text (1 to 4 hex digits each, the last of the
// address may be dotted IPv4, worth two); the count of 16-bit groups, or none.
std::optional<int> ipv6_groups(std::string_view text, bool last_side) {
    // An empty side is valid and counts as zero groups, which lets "::1" and "::" pass. Without a
    // gap the total must be eight, so empty text still fails there.
    if (text.empty()) return 0;
    int groups = 0;
    while (true) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && last_side && group.find('.') != group.npos)
            return ipv4_literal(group) ? std::optional<int>(groups + 2) : std::nullopt;
        if (group.empty() || group.size() > 4 ||
            !std::all_of(group.begin(), group.end(), [](char c) {
                return drav_core::hex::is_digit(c, drav_core::hex::Digits::AnyCase);
            }))
            return std::nullopt;
        ++groups;
        if (colon == std::string_view::npos) return groups;
        text.remove_prefix(colon + 1);
    }
}

// An IPv6 address in text (RFC 4291 2.2): eight groups, or fewer around one "::".
bool ipv6_literal(std::string_view text) {
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        const auto groups = ipv6_groups(text, true);
        return groups && *groups == 8;
    }
    // Searching from gap + 1 also catches an overlapping pair, so ":::" is refused as well as two
    // separate gaps.
    if (text.find("::", gap + 1) != std::string_view::npos) return false;
    const auto before = ipv6_groups(text.substr(0, gap), false);
    const auto after = ipv6_groups(text.substr(gap + 2), true);
    return before && after && *before + *after <= 7;
}

}  // namespace

bool is_letter_or_digit(char32_t scalar) noexcept {
    const auto* end = std::end(kLetterOrDigit);
    // Finds the first range that starts beyond the scalar; the range before it is the only one
    // that can hold it. This needs the table sorted by first, with no overlaps.
    const auto* it = std::upper_bound(
        std::begin(kLetterOrDigit), end, scalar,
        [](char32_t value, const ScalarRange& range) { return value < range.first; });
    if (it == std::begin(kLetterOrDigit)) return false;
    --it;
    return scalar <= it->last;
}

std::expected<Endpoint, std::string_view> validate(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::unexpected(kEnterAddress);

    std::string_view host;
    std::optional<std::string_view> port;
    if (trimmed.front() == '[') {
        const auto close = trimmed.find(']');
        // A closing bracket at index 1 means "[]", which has no host.
        if (close == std::string_view::npos || close == 1) {
            return std::unexpected(kInvalidBracketed);
        }
        host = trimmed.substr(1, close - 1);
        const std::string_view rest = trimmed.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::unexpected(kInvalidSuffix);
            // A colon with nothing after it leaves a port that is present but empty, and that is
            // refused rather than replaced by the default.
            port = rest.substr(1);
        }
    } else if (const auto colon = trimmed.find(':');
               colon != std::string_view::npos &&
               trimmed.find(':', colon + 1) == std::string_view::npos) {
        // Exactly one colon separates host and port. "::1" has more than one, so it is taken whole
        // as a host with the default port.
        host = trimmed.substr(0, colon);
        port = trimmed.substr(colon + 1);
    } else {
        host = trimmed;
    }

    // A host name holds no colon: a host with one must be an IPv6 address, or it can only fail
    // after the connection's whole wait ("127.0.0.1:47070192.0.2.9:4777" typed after the default).
    if (!valid_host_characters(host) ||
        (host.find(':') != std::string_view::npos && !ipv6_literal(host)))
        return std::unexpected(kInvalidAddress);
    auto address = drav_host_api::NetworkAddress::try_new(host);
    if (!address) return std::unexpected(kInvalidAddress);

    std::uint16_t value = kDefaultPort;
    if (port) {
        const auto parsed = parse_port_digits(*port);
        // Text that is not a number or exceeds 32 bits is an invalid port, while a readable number
        // such as 70000 gets the range message.
        if (!parsed) return std::unexpected(kInvalidPort);
        if (*parsed == 0 || *parsed > 0xFFFF) return std::unexpected(kPortRange);
        value = static_cast<std::uint16_t>(*parsed);
    }
    return Endpoint{*address, value};
}

}  // namespace drav_game_product::direct_endpoint
