// Strict reading and checking of the official service's documents, and the request bodies.

#include "drav_game_product/community/documents.h"
#include "drav_core/hex.h"

#include "drav_core/utf8.h"
#include "drav_core/utf8_case.h"
#include "drav_host_api/transport.h"
#include "drav_json/json.h"
#include "drav_json/writer.h"

#include <string.h>  // explicit_bzero
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace drav_game_product::community {

// ---- SecretText.

SecretText::SecretText(std::string_view text) {
    if (text.empty()) return;
    // No terminating zero is stored, so size_ is the only record of where the text ends.
    bytes_ = new char[text.size()];
    std::memcpy(bytes_, text.data(), text.size());
    size_ = text.size();
}

// Takes over the buffer and empties the source, so two objects never point at the same allocation
// and the secret's bytes are not duplicated.
SecretText::SecretText(SecretText&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        // The buffer held so far must be zeroed and freed before its pointer is overwritten. The
        // self-check above keeps this from destroying the very value being moved.
        wipe();
        bytes_ = other.bytes_;
        size_ = other.size_;
        other.bytes_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void SecretText::wipe() noexcept {
    if (bytes_ != nullptr) {
        // A compiler may drop a plain memset on memory that is about to be freed; explicit_bzero
        // is not dropped. Resetting pointer and size afterwards makes a second call do nothing.
        explicit_bzero(bytes_, size_);
        delete[] bytes_;
    }
    bytes_ = nullptr;
    size_ = 0;
}

// ---- Text rules.

namespace {

bool lower(char c) noexcept {
    return c >= 'a' && c <= 'z';
}
bool upper(char c) noexcept {
    return c >= 'A' && c <= 'Z';
}
bool digit(char c) noexcept {
    return c >= '0' && c <= '9';
}
bool hex_digit(char c) noexcept {
    return drav_core::hex::is_digit(c, drav_core::hex::Digits::AnyCase);
}

// The text without Unicode white space at either end; the input must be valid UTF-8.
std::string_view trim_white(std::string_view text) noexcept {
    while (!text.empty()) {
        const auto first = drav_core::utf8::decode_next(text);
        if (!first || !drav_core::utf8::is_white_space(first->scalar)) break;
        text.remove_prefix(first->length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last scalar.
        std::size_t start = text.size() - 1;
        // Continuation bytes have the form 10xxxxxx, so masking with 0xC0 leaves 0x80. For "a"
        // followed by U+00A0 (bytes C2 A0), start moves from A0 back to C2 and both bytes are
        // removed together.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto last = drav_core::utf8::decode_next(text.substr(start));
        if (!last || !drav_core::utf8::is_white_space(last->scalar)) break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

// Both limits count bytes, not characters: forty two-byte letters already fill a limit of 80.
// White space inside the text is allowed, white space at either end is not.
bool display_within(std::string_view text, std::size_t low, std::size_t high) noexcept {
    if (text.size() < low || text.size() > high) return false;
    if (!drav_core::utf8::is_valid(text)) return false;
    // UTF-8 validity has to be settled before this line because trim_white requires it. Any
    // difference in size means there was white space at an end.
    if (trim_white(text).size() != text.size()) return false;
    while (!text.empty()) {
        const auto next = drav_core::utf8::decode_next(text);
        if (!next || drav_core::utf8::is_control_scalar(next->scalar)) return false;
        text.remove_prefix(next->length);
    }
    return true;
}

}  // namespace

// Takes 1 to 64 characters and starts with a lower-case letter or digit, so "gb-london" passes
// while "-gb" and "GB" fail. The empty check must stay ahead of the read of text[0].
bool identifier(std::string_view text) noexcept {
    if (text.empty() || text.size() > 64) return false;
    if (!lower(text[0]) && !digit(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(), [](char c) {
        return lower(c) || digit(c) || c == '.' || c == '-' || c == '_';
    });
}

// Unlike identifier, this admits both letter cases but no dot. "PILOT_SEVEN" passes with 11
// characters; "_PILOT" fails on its first one.
bool handle(std::string_view text) noexcept {
    if (text.size() < 3 || text.size() > 24) return false;
    const auto letter_digit = [](char c) { return lower(c) || upper(c) || digit(c); };
    if (!letter_digit(text[0])) return false;
    return std::all_of(text.begin() + 1, text.end(),
                       [&](char c) { return letter_digit(c) || c == '_' || c == '-'; });
}

bool bounded_display(std::string_view text) noexcept {
    return display_within(text, 2, 80);
}

bool problem_detail(std::string_view text) noexcept {
    return display_within(text, 1, 240);
}

// Looks only at the outline of a date and time: the length, a 'T' somewhere, and a final 'Z' or a
// '+' somewhere. Digits and ranges are not parsed, so a pass does not mean the text converts to a
// time. The form YYYY-MM-DDThh:mm:ssZ has exactly the minimum of 20 characters.
bool timestamp(std::string_view text) noexcept {
    if (text.size() < 20 || text.size() > 40) return false;
    if (text.find('T') == std::string_view::npos) return false;
    return text.back() == 'Z' || text.find('+') != std::string_view::npos;
}

bool hex_hash(std::string_view text) noexcept {
    // The value stays text and is not decoded here, so an odd number of digits passes as well.
    return text.size() >= 8 && text.size() <= 128 &&
           std::all_of(text.begin(), text.end(), hex_digit);
}

bool packet_key(std::string_view text) noexcept {
    return drav_core::hex::is_text(text, kPacketKeyDigits);
}

bool join_ticket(std::string_view text) noexcept {
    if (text.size() < kMinJoinTicket || text.size() > kMaxJoinTicket) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        // char may be signed; without this conversion a byte from 0x80 up could compare as
        // negative and slip under the limit of 128.
        const auto b = static_cast<unsigned char>(c);
        return b < 128 && b != ' ' && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r';
    });
}

// Admits 0x21 to 0x7E only, which keeps spaces and line breaks out of a value that is later sent
// along with requests.
bool access_token(std::string_view text) noexcept {
    if (text.size() < kMinAccessToken || text.size() > kMaxAccessToken) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0x21 && b <= 0x7E;
    });
}

// Lower-case letters fail here, so typed text has to be upper-cased first. Of the digits, 0 and 1
// are not part of the alphabet.
bool is_short_code_character(char c) noexcept {
    return upper(c) || (c >= '2' && c <= '9');
}

// Brings typed text to the one form that is sent to the service. With a code length of 8, "
// kvxr8qhn " becomes "KVXR8QHN", while "KVXR8QH0" gives nullopt because of the 0. The length is
// measured in bytes after trimming, so white space around a pasted code does no harm.
std::optional<std::string> normalize_short_code(std::string_view typed) {
    if (!drav_core::utf8::is_valid(typed)) return std::nullopt;
    const std::string_view trimmed = trim_white(typed);
    if (trimmed.size() != kShortCodeLength) return std::nullopt;
    std::string code(trimmed);
    for (char& c : code) {
        c = drav_core::utf8::to_upper_ascii(c);
        if (!is_short_code_character(c)) return std::nullopt;
    }
    return code;
}

// Text that fails packet_key gives nullopt before any decoding. The result is a plain array of raw
// key bytes that does not clear itself, so the caller has to do that, as
// take_network_config_for_attempt does.
std::optional<std::array<std::uint8_t, 32>> packet_key_bytes(std::string_view text) noexcept {
    if (!packet_key(text)) return std::nullopt;
    return drav_core::hex::decode<32>(text);
}

// ---- Record checks.

bool Compatibility::valid() const noexcept {
    // This checks form only; whether the version and ids match this game is decided in
    // Server::compatible.
    return protocol_version != 0 && identifier(build_id) && identifier(ruleset_id) &&
           hex_hash(ruleset_hash);
}

// Judges an entry by itself, without asking whether this player could join it. That separation
// lets a directory contain valid servers that the lobby later leaves out.
bool Server::valid() const noexcept {
    if (!identifier(worker_id) || !bounded_display(display_name) || !identifier(region)) {
        return false;
    }
    // Port 0 is no destination a client can connect to, and the host must have a form
    // NetworkAddress accepts, so a bad endpoint fails the document here and not at join time.
    if (endpoint.port == 0 || !drav_host_api::NetworkAddress::try_new(endpoint.host)) return false;
    // The set of phases is closed. An unknown one makes the server invalid, and with it the whole
    // directory or placement that contains it, so a new phase name has to be known here before the
    // service sends it.
    if (phase != "lobby" && phase != "battle" && phase != "draining" && phase != "intermission") {
        return false;
    }
    if (!identifier(arena.id) || !bounded_display(arena.name) || !hex_hash(arena.hash)) {
        return false;
    }
    // Players and free slots are each held against the maximum on their own: with a maximum of 12,
    // 5 players and 7 slots pass, and 13 slots fail.
    if (maximum_players < 1 || maximum_players > kMaxServerPlayers ||
        human_players > maximum_players || available_slots > maximum_players) {
        return false;
    }
    return compatibility.valid() && hex_hash(config_fingerprint) && timestamp(updated_at) &&
           timestamp(lease_expires_at);
}

// Includes valid(), so callers need no separate check. A draining server is valid but never
// compatible. With 7 free slots, a request for 3 passes and one for 8 fails.
bool Server::compatible(std::uint64_t required_slots) const noexcept {
    return valid() && official && phase != "draining" &&
           compatibility.protocol_version == kProtocolVersion &&
           compatibility.build_id == kBuildId && compatibility.ruleset_id == kRulesetId &&
           available_slots >= required_slots;
}

bool Problem::valid() const noexcept {
    return identifier(code) && problem_detail(detail);
}

namespace {

bool check_player(const Player& player) noexcept {
    return identifier(player.operator_id) && handle(player.handle) && timestamp(player.created_at);
}

bool check_party(const Party& party) noexcept {
    if (!identifier(party.party_id) || !normalize_short_code(party.invite_code) ||
        party.revision < 1) {
        return false;
    }
    // The upper limit also bounds the pairwise comparison of ids further down.
    if (party.members.empty() || party.members.size() > kMaxPartyMembers) return false;
    std::size_t leaders = 0;
    for (const auto& member : party.members) {
        if (member.leader) ++leaders;
    }
    // Exactly one leader is required. CommunityLobby::snapshot derives the linked player's leader
    // flag from this roster, and retry picks its request by that flag.
    if (leaders != 1) return false;
    for (std::size_t i = 0; i < party.members.size(); ++i) {
        const auto& member = party.members[i];
        if (!identifier(member.operator_id) || !handle(member.handle) ||
            !timestamp(member.joined_at)) {
            return false;
        }
        // Comparing with earlier members only covers each pair once: the member at index 2 is held
        // against 0 and 1.
        for (std::size_t j = 0; j < i; ++j) {
            if (party.members[j].operator_id == member.operator_id) return false;
        }
    }
    return timestamp(party.created_at) && timestamp(party.expires_at);
}

}  // namespace

bool check(const DeviceSessionDocument& document) noexcept {
    return document.api_version == kApiVersion && check_player(document.player) &&
           access_token(document.access_token.view()) && timestamp(document.expires_at);
}

bool check(const PartyDocument& document) noexcept {
    if (document.api_version != kApiVersion) return false;
    // A document without a party is a valid answer, and the lobby takes it to mean that the player
    // is in none.
    return !document.party || check_party(*document.party);
}

// One invalid server or one repeated worker id refuses the whole directory; entries are not
// dropped one by one. Leaving out servers that do not fit is the lobby's work, after this check
// has passed.
bool check(const ServerDirectory& document) noexcept {
    if (document.api_version != kApiVersion || !timestamp(document.generated_at)) return false;
    // Tested before the loops because the search for repeated ids grows with the square of the
    // count.
    if (document.servers.size() > kMaxDirectoryEntries) return false;
    for (const auto& server : document.servers) {
        if (!server.valid()) return false;
    }
    for (std::size_t i = 0; i < document.servers.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (document.servers[j].worker_id == document.servers[i].worker_id) return false;
        }
    }
    return true;
}

bool check(const PlacementDocument& document, std::uint64_t required_slots) noexcept {
    if (document.api_version != kApiVersion) return false;
    // No placement yet is a valid answer, which the lobby reports as pending.
    if (!document.placement) return true;
    const Placement& placement = *document.placement;
    if (!identifier(placement.placement_id) || !identifier(placement.party_id) ||
        !placement.server.valid()) {
        return false;
    }
    // Exactly one ticket is accepted, whatever the size of the party. Whether it belongs to the
    // linked player cannot be told here; take_network_config_for_attempt compares the operator ids
    // when the ticket is used.
    if (placement.tickets.size() != 1) return false;
    const MemberTicket& ticket = placement.tickets.front();
    if (!identifier(ticket.operator_id) || !join_ticket(ticket.ticket.view()) ||
        !packet_key(ticket.packet_key.view()) || !timestamp(ticket.expires_at)) {
        return false;
    }
    // The slot count comes from the caller's party, so a server with 2 free slots is refused for a
    // party of 3 even though its entry is valid.
    return timestamp(placement.expires_at) && placement.server.compatible(required_slots);
}

// Runs the check that belongs to the alternative held. Only a placement depends on the slot count,
// which is why the visitor carries it. A new alternative needs its own operator() here.
bool check(const SuccessDocument& document, std::uint64_t required_slots) noexcept {
    struct Visitor {
        std::uint64_t slots;
        bool operator()(const DeviceSessionDocument& d) const noexcept { return check(d); }
        bool operator()(const PartyDocument& d) const noexcept { return check(d); }
        bool operator()(const PartyLeft&) const noexcept { return true; }
        bool operator()(const ServerDirectory& d) const noexcept { return check(d); }
        bool operator()(const PlacementDocument& d) const noexcept {
            // Named exactly: a plain call would also weigh converting `d` into a new
            // SuccessDocument, a copy of its move-only secrets that some compilers instantiate.
            bool (*const placement)(const PlacementDocument&, std::uint64_t) noexcept = &check;
            return placement(d, slots);
        }
    };
    return std::visit(Visitor{required_slots}, document);
}

// ---- Reading.

namespace {

using drav_json::Value;

// Documents nest five levels at most (placement, server, arena); anything deeper is not one.
constexpr int kMaxDepth = 8;

// Reads an object whose key set is exactly `keys` (optional ones may be left out). Each member's
// value lands in the slot of its key; a key outside the list fails the read.
template <std::size_t N>
struct Fields {
    // Slot i holds the value of keys[i], whatever order the members arrived in. The readers below
    // rely on this to address fields by a fixed index.
    std::array<std::optional<Value>, N> values{};

    // Bit i of optional_mask lets keys[i] be left out: 0b10 makes the second key optional and the
    // first required. The mask has 64 bits, so N must not exceed 64.
    bool read(const Value& object, const std::array<std::string_view, N>& keys,
              std::uint64_t optional_mask = 0) {
        if (!object.is_object()) return false;
        for (const auto member : object.members()) {
            const auto at = std::find(keys.begin(), keys.end(), member.key);
            if (at == keys.end()) return false;
            auto& slot = values[static_cast<std::size_t>(at - keys.begin())];
            if (slot) return false;  // the reader refuses repeated keys already
            slot = member.value;
        }
        for (std::size_t i = 0; i < N; ++i) {
            // Only keys that are missing altogether fail here. A key given as null fills its slot
            // and is left to the typed reader or to absent().
            if (!values[i] && (optional_mask & (std::uint64_t{1} << i)) == 0) return false;
        }
        return true;
    }
    // Dereferences without a test, so use it only after read has returned true and, for an
    // optional key, only when absent(i) is false.
    const Value& operator[](std::size_t i) const { return *values[i]; }
    // Missing or null.
    bool absent(std::size_t i) const { return !values[i] || values[i]->is_null(); }
};

bool read_text(const Value& value, std::string& out) {
    if (!value.is_string()) return false;
    out.assign(value.string());
    return true;
}

bool read_secret(const Value& value, SecretText& out) {
    if (!value.is_string()) return false;
    // The text goes into a temporary that is then moved in, so the move assignment wipes whatever
    // secret out held before.
    out = SecretText(value.string());
    return true;
}

bool read_bool(const Value& value, bool& out) {
    if (!value.is_bool()) return false;
    out = value.as_bool();
    return true;
}

// A whole number in digits only, within `max`.
bool read_unsigned(const Value& value, std::uint64_t max, std::uint64_t& out) {
    if (!value.is_number()) return false;
    const std::string_view text = value.number_text();
    // The digits are tested on the source text, which refuses -1, 1.0 and 1e3 alike, even where
    // the value would be a whole number.
    if (text.empty() || !std::all_of(text.begin(), text.end(), digit)) return false;
    const auto read = value.to_u64();
    if (!read || *read > max) return false;
    out = *read;
    return true;
}

// Uses T's own maximum as the limit, so the cast cannot lose bits: for an unsigned 16-bit T, 65535
// is read and 65536 fails. On failure out keeps its old value.
template <class T>
bool read_integer(const Value& value, T& out) {
    std::uint64_t read = 0;
    if (!read_unsigned(value, std::numeric_limits<T>::max(), read)) return false;
    out = static_cast<T>(read);
    return true;
}

bool read_player(const Value& value, Player& out) {
    Fields<3> f;
    // The && chain runs left to right, so f[i] is touched only once f.read has confirmed that the
    // required slots are filled. The other readers depend on the same order.
    return f.read(value, {"operatorId", "handle", "createdAt"}) &&
           read_text(f[0], out.operator_id) && read_text(f[1], out.handle) &&
           read_text(f[2], out.created_at);
}

bool read_member(const Value& value, PartyMember& out) {
    Fields<4> f;
    return f.read(value, {"operatorId", "handle", "leader", "joinedAt"}) &&
           read_text(f[0], out.operator_id) && read_text(f[1], out.handle) &&
           read_bool(f[2], out.leader) && read_text(f[3], out.joined_at);
}

bool read_party(const Value& value, Party& out) {
    Fields<6> f;
    if (!f.read(value,
                {"partyId", "inviteCode", "revision", "members", "createdAt", "expiresAt"})) {
        return false;
    }
    // f[3] must be known to be an array here, because size() and elements() are called on it
    // below.
    if (!read_text(f[0], out.party_id) || !read_text(f[1], out.invite_code) ||
        !read_integer(f[2], out.revision) || !f[3].is_array() || !read_text(f[4], out.created_at) ||
        !read_text(f[5], out.expires_at)) {
        return false;
    }
    out.members.reserve(f[3].size());
    for (const auto element : f[3].elements()) {
        // Members are filled in place. If one fails, out is left half built, and
        // read_party_document discards it by returning nullopt.
        if (!read_member(element, out.members.emplace_back())) return false;
    }
    return true;
}

bool read_endpoint(const Value& value, Endpoint& out) {
    Fields<2> f;
    return f.read(value, {"host", "port"}) && read_text(f[0], out.host) &&
           read_integer(f[1], out.port);
}

bool read_arena(const Value& value, Arena& out) {
    Fields<3> f;
    return f.read(value, {"id", "name", "hash"}) && read_text(f[0], out.id) &&
           read_text(f[1], out.name) && read_text(f[2], out.hash);
}

bool read_compatibility(const Value& value, Compatibility& out) {
    Fields<4> f;
    return f.read(value, {"protocolVersion", "buildId", "rulesetId", "rulesetHash"}) &&
           read_integer(f[0], out.protocol_version) && read_text(f[1], out.build_id) &&
           read_text(f[2], out.ruleset_id) && read_text(f[3], out.ruleset_hash);
}

bool read_server(const Value& value, Server& out) {
    // The count, the key list and the indices below belong together: a key inserted in the middle
    // shifts the index of each key after it.
    Fields<14> f;
    if (!f.read(value, {"workerId", "displayName", "region", "endpoint", "phase", "arena",
                        "humanPlayers", "maximumPlayers", "availableSlots", "compatibility",
                        "configFingerprint", "official", "updatedAt", "leaseExpiresAt"})) {
        return false;
    }
    return read_text(f[0], out.worker_id) && read_text(f[1], out.display_name) &&
           read_text(f[2], out.region) && read_endpoint(f[3], out.endpoint) &&
           read_text(f[4], out.phase) && read_arena(f[5], out.arena) &&
           read_integer(f[6], out.human_players) && read_integer(f[7], out.maximum_players) &&
           read_integer(f[8], out.available_slots) && read_compatibility(f[9], out.compatibility) &&
           read_text(f[10], out.config_fingerprint) && read_bool(f[11], out.official) &&
           read_text(f[12], out.updated_at) && read_text(f[13], out.lease_expires_at);
}

// The ticket and the packet key go into SecretText, whose buffer can be wiped, while the id and
// the expiry remain ordinary strings.
bool read_ticket(const Value& value, MemberTicket& out) {
    Fields<4> f;
    return f.read(value, {"operatorId", "ticket", "packetKey", "expiresAt"}) &&
           read_text(f[0], out.operator_id) && read_secret(f[1], out.ticket) &&
           read_secret(f[2], out.packet_key) && read_text(f[3], out.expires_at);
}

bool read_placement(const Value& value, Placement& out) {
    Fields<5> f;
    if (!f.read(value, {"placementId", "partyId", "server", "tickets", "expiresAt"})) return false;
    if (!read_text(f[0], out.placement_id) || !read_text(f[1], out.party_id) ||
        !read_server(f[2], out.server) || !f[3].is_array() || !read_text(f[4], out.expires_at)) {
        return false;
    }
    out.tickets.reserve(f[3].size());
    for (const auto element : f[3].elements()) {
        // A ticket that fails to read fails the placement. How many tickets are acceptable is
        // decided later, in check.
        if (!read_ticket(element, out.tickets.emplace_back())) return false;
    }
    return true;
}

std::optional<DeviceSessionDocument> read_device_session(const Value& root) {
    Fields<4> f;
    DeviceSessionDocument out;
    if (!f.read(root, {"apiVersion", "player", "accessToken", "expiresAt"}) ||
        !read_text(f[0], out.api_version) || !read_player(f[1], out.player) ||
        !read_secret(f[2], out.access_token) || !read_text(f[3], out.expires_at)) {
        return std::nullopt;
    }
    return out;
}

std::optional<PartyDocument> read_party_document(const Value& root) {
    Fields<2> f;
    PartyDocument out;
    // The mask 0b10 makes "party" optional, so a missing key and an explicit null both give a
    // document without a party. A value of another type than object still fails, in read_party.
    if (!f.read(root, {"apiVersion", "party"}, 0b10) || !read_text(f[0], out.api_version)) {
        return std::nullopt;
    }
    if (!f.absent(1) && !read_party(f[1], out.party.emplace())) return std::nullopt;
    return out;
}

std::optional<ServerDirectory> read_directory(const Value& root) {
    Fields<3> f;
    ServerDirectory out;
    if (!f.read(root, {"apiVersion", "generatedAt", "servers"}) ||
        !read_text(f[0], out.api_version) || !read_text(f[1], out.generated_at) ||
        !f[2].is_array()) {
        return std::nullopt;
    }
    out.servers.reserve(f[2].size());
    for (const auto element : f[2].elements()) {
        // A single unreadable server ends the read for the whole directory.
        if (!read_server(element, out.servers.emplace_back())) return std::nullopt;
    }
    return out;
}

std::optional<PlacementDocument> read_placement_document(const Value& root) {
    Fields<2> f;
    PlacementDocument out;
    if (!f.read(root, {"apiVersion", "placement"}, 0b10) || !read_text(f[0], out.api_version)) {
        return std::nullopt;
    }
    // emplace runs only when a value is there, so an engaged placement means that its object was
    // read to the end.
    if (!f.absent(1) && !read_placement(f[1], out.placement.emplace())) return std::nullopt;
    return out;
}

// Wiping is requested because a body can carry access tokens, tickets and packet keys. Malformed
// text, repeated keys, excessive depth and a root that is not an object all end in the same
// nullopt, so callers cannot tell them apart.
std::optional<drav_json::Document> parse_document(std::span<const std::uint8_t> body) {
    drav_json::ReadOptions options(drav_json::DuplicateKeys::refuse);
    options.max_depth = kMaxDepth;
    options.wipe_on_release = true;
    auto parsed = drav_json::parse(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), options);
    if (!parsed || !parsed->root().is_object()) return std::nullopt;
    return std::move(*parsed);
}

// Folds a failed read into the one error the callers handle. The document is moved because the
// secrets inside it cannot be copied.
template <class T>
std::expected<SuccessDocument, ContractMismatch> wrap(std::optional<T> read) {
    if (!read) return std::unexpected(ContractMismatch{});
    return SuccessDocument(std::move(*read));
}

}  // namespace

// The layout to expect comes from the kind of request, not from the body. Only structure and types
// are settled here; the rules on values are in check, which the lobby runs on the result before
// using it.
std::expected<SuccessDocument, ContractMismatch> decode_success(
    CommunityRequestKind kind, std::span<const std::uint8_t> body) {
    // Has to come before parsing: the body of this answer is not looked at, and an empty one would
    // fail as JSON.
    if (kind == CommunityRequestKind::LeaveParty) return SuccessDocument(PartyLeft{});
    const auto document = parse_document(body);
    if (!document) return std::unexpected(ContractMismatch{});
    const Value root = document->root();
    switch (kind) {
        case CommunityRequestKind::DeviceSession:
            return wrap(read_device_session(root));
        case CommunityRequestKind::RefreshParty:
        case CommunityRequestKind::CreateParty:
        case CommunityRequestKind::JoinParty:
            return wrap(read_party_document(root));
        case CommunityRequestKind::ServerDirectoryRead:
            return wrap(read_directory(root));
        case CommunityRequestKind::PlaceParty:
        case CommunityRequestKind::PlacementStatus:
            return wrap(read_placement_document(root));
        // Already answered at the top. Naming it keeps the switch free of a default, so a compiler
        // can warn when a new kind has no case.
        case CommunityRequestKind::LeaveParty:
            break;
    }
    return std::unexpected(ContractMismatch{});
}

// All five keys are required and no others may appear. Like decode_success this settles only
// structure, so the caller must also ask Problem::valid() before showing the text.
std::optional<Problem> read_problem(std::span<const std::uint8_t> body) {
    const auto document = parse_document(body);
    if (!document) return std::nullopt;
    Fields<5> f;
    Problem out;
    if (!f.read(document->root(), {"code", "detail", "type", "title", "status"}) ||
        !read_text(f[0], out.code) || !read_text(f[1], out.detail) || !read_text(f[2], out.type) ||
        !read_text(f[3], out.title) || !read_integer(f[4], out.status)) {
        return std::nullopt;
    }
    return out;
}

// ---- Request bodies.

std::string device_session_body(std::string_view code) {
    std::string out;
    drav_json::Writer writer(out);
    writer.begin_object();
    writer.key("code");
    writer.string(code);
    writer.key("deviceName");
    writer.string(kDeviceName);
    writer.end_object();
    return out;
}

// Writes the code as given; join_party passes it through normalize_short_code beforehand.
std::string join_party_body(std::string_view invite_code) {
    std::string out;
    drav_json::Writer writer(out);
    writer.begin_object();
    writer.key("inviteCode");
    writer.string(invite_code);
    writer.end_object();
    return out;
}

// Sends the revision of the roster the caller holds, together with the same protocol, build and
// ruleset values that Server::compatible later demands of the server in the answer.
std::string place_party_body(std::uint64_t revision) {
    std::string out;
    drav_json::Writer writer(out);
    writer.begin_object();
    writer.key("partyRevision");
    writer.unsigned_integer(revision);
    writer.key("protocolVersion");
    writer.unsigned_integer(kProtocolVersion);
    writer.key("buildId");
    writer.string(kBuildId);
    writer.key("rulesetId");
    writer.string(kRulesetId);
    writer.end_object();
    return out;
}

}  // namespace drav_game_product::community
