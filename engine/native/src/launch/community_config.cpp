/*
 * Loads and checks the small JSON document that holds the community base URL. A file is read into
 * a bounded buffer and passed to the parser, where a scanner first settles syntax, member names
 * and the URL, and a strict JSON reader then extracts the values. The schema version is compared
 * last, and the caller's record is written only after everything has passed. The same URL rules
 * serve two exported checks, which can also admit plain http.
 */
#include "drav_native/launch/community_config.h"
#include "drav_core/hex.h"

#include "../common/posix_file.h"

#include "drav_json/json.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

using drav_native::CommunityClientConfig;
using drav_native::kCommunityBaseUrlBytes;
using drav_native::kCommunityConfigMaxBytes;

// The sign carries meaning: 0 is success, the absent file is the one positive code, and the
// remaining failures are negative.
constexpr std::int32_t kConfigOk = 0;
constexpr std::int32_t kConfigNotFound = 1;
constexpr std::int32_t kIoError = -1;
constexpr std::int32_t kConfigTooLarge = -2;
constexpr std::int32_t kInvalidJson = -3;
constexpr std::int32_t kUnsupportedSchema = -4;
constexpr std::int32_t kInvalidBaseUrl = -5;
constexpr std::uint32_t kSchemaVersion = 1;

bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool hex_digit(char c) {
    return drav_core::hex::is_digit(c, drav_core::hex::Digits::AnyCase);
}
bool letter_or_digit(char c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Five digits cap the value at 99999, so the sum cannot overflow before the range test. Port 0 is
// refused, while leading zeros pass: "00080" counts as 80.
bool config_valid_port(std::string_view port) {
    if (port.empty() || port.size() > 5) return false;
    std::uint32_t value = 0;
    for (const char c : port) {
        if (!digit(c)) return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

// One part of a host name between dots: 1 to 63 letters, digits or hyphens, with no hyphen at
// either end. An empty part, as in "a..b", fails here.
bool valid_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
        return false;
    for (const char c : label)
        if (!letter_or_digit(c) && c != '-') return false;
    return true;
}

bool valid_host_name(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.')
        return false;
    while (true) {
        // Without a further dot, find gives npos and substr takes all that is left, so the last
        // label is checked before the loop answers true.
        const std::size_t dot = host.find('.');
        if (!valid_label(host.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        host.remove_prefix(dot + 1);
    }
}

// Tests the characters, not the grouping of the address: 2 to 45 hexadecimal digits and colons,
// with at least one colon. A dotted IPv4 tail or a zone suffix is refused, since '.' and '%' are
// neither.
bool valid_ipv6_literal(std::string_view inside) {
    if (inside.size() < 2 || inside.size() > 45) return false;
    bool colon = false;
    for (const char c : inside) {
        if (c == ':')
            colon = true;
        else if (!hex_digit(c))
            return false;
    }
    return colon;
}

// The authority must not be empty, because front() is read at once; valid_base_url ensures that.
// Brackets are handled first since the colons inside them do not introduce a port: "[::1]:8080"
// splits into "::1" and ":8080".
bool valid_authority(std::string_view authority) {
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !valid_ipv6_literal(authority.substr(1, close - 1)))
            return false;
        const std::string_view tail = authority.substr(close + 1);
        return tail.empty() || (tail.front() == ':' && config_valid_port(tail.substr(1)));
    }
    // Outside brackets only one colon can be present, the one before the port, so a bare "::1" is
    // refused.
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos && authority.find(':', colon + 1) != std::string_view::npos)
        return false;
    if (!valid_host_name(authority.substr(0, colon))) return false;
    return colon == std::string_view::npos || config_valid_port(authority.substr(colon + 1));
}

bool valid_base_url(std::string_view url, bool allow_http) {
    if (url.size() > kCommunityBaseUrlBytes) return false;
    std::string_view authority;
    if (url.starts_with("https://"))
        authority = url.substr(8);
    else if (allow_http && url.starts_with("http://"))
        authority = url.substr(7);
    else
        return false;
    if (authority.empty()) return false;
    for (const char c : authority) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7e || c == '#' || c == '/' || c == '?' || c == '@')
            return false;
    }
    return valid_authority(authority);
}

// Reads the document in the order of its bytes, so that the first fault decides the answer.
// The strict JSON reader then reads the same bytes and supplies the values.
class Scanner {
  public:
    // Keeps a view and not a copy, so the bytes must outlive the scanner and the tokens it
    // returns.
    explicit Scanner(std::string_view bytes) : bytes_(bytes) {}

    std::int32_t scan() {
        skip_separators();
        if (!take('{')) return kInvalidJson;
        skip_separators();
        // Each turn reads one member. A comma must be followed by another quoted name, which
        // refuses a trailing comma, and since only two names are known and neither may repeat, a
        // third member cannot pass.
        for (bool first = true;; first = false) {
            if (first && peek() == '}') return kInvalidJson;  // neither member
            const std::optional<std::string_view> key = string_token();
            if (!key) return kInvalidJson;
            const bool schema = *key == "schemaVersion";
            if (!schema && *key != "communityBaseUrl") return kInvalidJson;
            // Bound to the flag of the member just named, so one test refuses a repeat of either.
            bool& seen = schema ? schema_seen_ : address_seen_;
            if (seen) return kInvalidJson;
            seen = true;
            skip_separators();
            if (!take(':')) return kInvalidJson;
            skip_separators();
            // Only the form of the number is judged here. A well-formed 2 passes the scan and is
            // turned down later as an unsupported schema.
            if (schema) {
                if (!schema_number()) return kInvalidJson;
            } else {
                const std::optional<std::string_view> address = string_token();
                if (!address) return kInvalidJson;
                // Judged as soon as it is read, so a bad URL is reported even if the syntax breaks
                // further on. A config file may not use http.
                if (!valid_base_url(*address, false)) return kInvalidBaseUrl;
            }
            skip_separators();
            if (take('}')) break;
            if (!take(',')) return kInvalidJson;
            skip_separators();
            if (peek() != '"') return kInvalidJson;
        }
        skip_separators();
        // Only separators may follow the closing brace.
        if (at_ != bytes_.size()) return kInvalidJson;
        if (!schema_seen_ || !address_seen_) return kInvalidJson;
        return kConfigOk;
    }

  private:
    // The cast keeps bytes in 0..255, so that 0xFF cannot be mistaken for the -1 that marks the
    // end.
    int peek() const { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : -1; }
    bool take(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++at_;
        return true;
    }
    void skip_separators() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')
            ++at_;
    }

    // A string of printable ASCII without any backslash, so without escapes.
    std::optional<std::string_view> string_token() {
        if (!take('"')) return std::nullopt;
        const std::size_t start = at_;
        while (true) {
            const int c = peek();
            if (c == '"') break;
            // The lower bound also catches the -1 at the end of the bytes, which stops the loop on
            // an unterminated string.
            if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
            ++at_;
        }
        const std::string_view text = bytes_.substr(start, at_ - start);
        ++at_;
        return text;
    }

    // Plain decimal digits, no leading zero before another digit, within 32 bits, and a byte
    // after it.
    bool schema_number() {
        if (peek() < '0' || peek() > '9') return false;
        const bool leading_zero = peek() == '0';
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (peek() >= '0' && peek() <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
            // Tested after every digit, so the value stays below 2^32 before each multiplication
            // and a long run of digits cannot wrap the 64 bits.
            if (value > 0xffffffffULL) return false;
            ++digits;
            ++at_;
        }
        if (leading_zero && digits > 1) return false;
        return at_ < bytes_.size();
    }

    std::string_view bytes_;
    // Index of the next unread byte. It advances only after peek has seen a byte there, so it
    // never passes the end.
    std::size_t at_ = 0;
    bool schema_seen_ = false;
    bool address_seen_ = false;
};

// The values of a document the scanner accepted, through the strict reader.
std::int32_t read_values(std::string_view bytes, CommunityClientConfig& config) {
    // Repeated members are refused here too, so the reader cannot settle on a different value from
    // the one the scanner checked.
    const auto document =
        drav_json::parse(bytes, drav_json::ReadOptions(drav_json::DuplicateKeys::refuse));
    if (!document) return kInvalidJson;
    const drav_json::Value root = document->root();
    if (!root.is_object() || root.size() != 2) return kInvalidJson;
    const auto schema = root.find("schemaVersion");
    const auto address = root.find("communityBaseUrl");
    if (!schema || !address || !address->is_string()) return kInvalidJson;
    const std::optional<std::uint32_t> version = schema->to_u32();
    const std::string_view url = address->string();
    // Bounds the copy below. The NUL lands at index kCommunityBaseUrlBytes at most, so base_url
    // must hold one byte more than that limit.
    if (!version || url.size() > kCommunityBaseUrlBytes) return kInvalidJson;
    config.schema_version = *version;
    std::memcpy(config.base_url, url.data(), url.size());
    config.base_url[url.size()] = '\0';
    return kConfigOk;
}

}  // namespace

extern "C" std::int32_t validBaseUrl(const char* bytes, std::size_t length,
                                     std::int32_t allow_http) {
    if (bytes == nullptr) return 0;
    return valid_base_url(std::string_view(bytes, length), allow_http != 0) ? 1 : 0;
}

// For an address given outright and not through the config file, so http is allowed.
extern "C" std::int32_t communityClientConfigValidExplicitBaseUrl(const char* text) {
    if (text == nullptr) return 0;
    // Looking one byte past the limit tells an address of exactly the maximum length from a longer
    // one, without reading on through unbounded text.
    const std::size_t length = ::strnlen(text, kCommunityBaseUrlBytes + 1);
    if (length < 1 || length > kCommunityBaseUrlBytes) return 0;
    return valid_base_url(std::string_view(text, length), true) ? 1 : 0;
}

extern "C" const char* communityClientConfigResultName(std::int32_t code) {
    switch (code) {
        case kConfigOk:
            return "ok";
        case kConfigNotFound:
            return "not-found";
        case kIoError:
            return "io-error";
        case kConfigTooLarge:
            return "too-large";
        case kInvalidJson:
            return "invalid-json";
        case kUnsupportedSchema:
            return "unsupported-schema";
        case kInvalidBaseUrl:
            return "invalid-base-url";
        default:
            return "unknown";
    }
}

// The order of the steps decides which fault is reported: a document with both a bad URL and an
// unknown version answers with the invalid URL, because the scan runs first. On any failure the
// output keeps its former contents.
extern "C" std::int32_t communityClientConfigParse(const std::uint8_t* bytes, std::size_t count,
                                                   CommunityClientConfig* out) {
    if (bytes == nullptr || out == nullptr || count == 0) return kInvalidJson;
    if (count > kCommunityConfigMaxBytes) return kConfigTooLarge;
    const std::string_view text(reinterpret_cast<const char*>(bytes), count);
    if (const std::int32_t scanned = Scanner(text).scan(); scanned != kConfigOk) return scanned;
    CommunityClientConfig config{};
    if (const std::int32_t read = read_values(text, config); read != kConfigOk) return read;
    if (config.schema_version != kSchemaVersion) return kUnsupportedSchema;
    std::memcpy(out, &config, sizeof config);
    return kConfigOk;
}

extern "C" std::int32_t communityClientConfigLoadFile(const char* path,
                                                      CommunityClientConfig* out) {
    if (path == nullptr || out == nullptr) return kIoError;
    struct stat info {};
    // Only a missing path counts as not found; a denied directory, for example, is an I/O error.
    if (::stat(path, &info) != 0) return errno == ENOENT ? kConfigNotFound : kIoError;
    if (!S_ISREG(info.st_mode)) return kIoError;
    // An empty file gets the same answer as an empty buffer given to the parser.
    if (info.st_size < 1) return kInvalidJson;
    if (static_cast<std::uint64_t>(info.st_size) > kCommunityConfigMaxBytes) return kConfigTooLarge;

    // Non-blocking, and the opened file checked again: what was looked at may have been replaced.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return kIoError;
    // The extra byte reveals a file that has grown past the limit since its size was taken: if it
    // gets filled, the count exceeds the maximum and the file is refused instead of being cut
    // short.
    std::uint8_t bytes[kCommunityConfigMaxBytes + 1];
    // Stays negative when the opened file cannot be examined or is not a regular one, so those
    // cases share the path of a failed read.
    std::int64_t count = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        count = drav_native::posix_file::read_full(fd, bytes, sizeof bytes);
    const bool failed = count < 0;
    // The close stands first in the condition so that it runs whether or not the read failed.
    if (::close(fd) != 0 || failed) return kIoError;
    if (static_cast<std::uint64_t>(count) > kCommunityConfigMaxBytes) return kConfigTooLarge;
    return communityClientConfigParse(bytes, static_cast<std::size_t>(count), out);
}
