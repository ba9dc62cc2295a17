#pragma once
// The official service's JSON documents on the game's side: the request bodies the client writes,
// the success document each request kind answers with, the problem document of a refused request,
// and the checks every value passes before the lobby uses it. Reading is strict (exact key sets,
// integers by their source text, no duplicate keys); a body that cannot be read or fails a check
// is one contract mismatch, whatever the cause.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drav_game_product::community {

inline constexpr std::uint16_t kProtocolVersion = 19;
inline constexpr std::string_view kBuildId = "drav-alpha-0.1.7-p18";
inline constexpr std::string_view kRulesetId = "power-grid-v1";
inline constexpr std::string_view kDeviceName = "Dravmark Game Client";
inline constexpr std::string_view kApiVersion = "v1";
inline constexpr std::size_t kShortCodeLength = 8;
inline constexpr std::size_t kMaxDirectoryEntries = 256;
inline constexpr std::size_t kMaxPartyMembers = 6;
inline constexpr std::uint8_t kMaxServerPlayers = 24;
inline constexpr std::size_t kPacketKeyDigits = 64;
inline constexpr std::size_t kMinAccessToken = 32;
inline constexpr std::size_t kMaxAccessToken = 512;
inline constexpr std::size_t kMinJoinTicket = 32;
inline constexpr std::size_t kMaxJoinTicket = 768;

// The request kinds, one byte on the wire of the application's bookkeeping.
enum class CommunityRequestKind : std::uint8_t {
    DeviceSession = 0,
    RefreshParty = 1,
    CreateParty = 2,
    JoinParty = 3,
    LeaveParty = 4,
    ServerDirectoryRead = 5,
    PlaceParty = 6,
    PlacementStatus = 7,
};

// A text that holds a credential (an access token, a join ticket, a packet key). It cannot be
// copied; a move takes the bytes and wipes the source, and destruction wipes the bytes.
class SecretText {
  public:
    SecretText() noexcept = default;
    explicit SecretText(std::string_view text);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText() { wipe(); }

    std::string_view view() const noexcept { return {bytes_, size_}; }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    // Zeroes the bytes, frees them and empties the text.
    void wipe() noexcept;

  private:
    char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

struct Player {
    std::string operator_id;
    std::string handle;
    std::string created_at;
};

struct DeviceSessionDocument {
    std::string api_version;
    Player player;
    SecretText access_token;
    std::string expires_at;
};

struct PartyMember {
    std::string operator_id;
    std::string handle;
    bool leader = false;
    std::string joined_at;
};

struct Party {
    std::string party_id;
    std::string invite_code;  // as sent
    std::uint64_t revision = 0;
    std::vector<PartyMember> members;
    std::string created_at;
    std::string expires_at;
};

struct PartyDocument {
    std::string api_version;
    std::optional<Party> party;
};

struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
};

struct Arena {
    std::string id;
    std::string name;
    std::string hash;
};

struct Compatibility {
    std::uint16_t protocol_version = 0;
    std::string build_id;
    std::string ruleset_id;
    std::string ruleset_hash;

    bool valid() const noexcept;
};

struct Server {
    std::string worker_id;
    std::string display_name;
    std::string region;
    Endpoint endpoint;
    std::string phase;
    Arena arena;
    std::uint8_t human_players = 0;
    std::uint8_t maximum_players = 0;
    std::uint8_t available_slots = 0;
    Compatibility compatibility;
    std::string config_fingerprint;
    bool official = false;
    std::string updated_at;
    std::string lease_expires_at;

    bool valid() const noexcept;
    // Valid, official, not draining, this build's protocol, build and ruleset, and at least
    // `required_slots` free.
    bool compatible(std::uint64_t required_slots) const noexcept;
};

struct ServerDirectory {
    std::string api_version;
    std::string generated_at;
    std::vector<Server> servers;
};

struct MemberTicket {
    std::string operator_id;
    SecretText ticket;
    SecretText packet_key;
    std::string expires_at;
};

struct Placement {
    std::string placement_id;
    std::string party_id;
    Server server;
    std::vector<MemberTicket> tickets;
    std::string expires_at;
};

struct PlacementDocument {
    std::string api_version;
    std::optional<Placement> placement;
};

// The leave answer: its body is never read.
struct PartyLeft {};

// What a 2xx answer decodes to, one alternative per document.
using SuccessDocument = std::variant<DeviceSessionDocument, PartyDocument, PartyLeft,
                                     ServerDirectory, PlacementDocument>;

struct Problem {
    std::string code;
    std::string detail;
    std::string type;
    std::string title;
    std::uint16_t status = 0;

    bool valid() const noexcept;
};

// A body that cannot be read under the reading rules, or a document that fails its checks.
struct ContractMismatch {
    friend bool operator==(const ContractMismatch&, const ContractMismatch&) = default;
};

// The success document of a request kind. The leave kind never looks at the body.
std::expected<SuccessDocument, ContractMismatch> decode_success(CommunityRequestKind kind,
                                                                std::span<const std::uint8_t> body);
// The problem document of a refused request, or nothing when it cannot be read.
std::optional<Problem> read_problem(std::span<const std::uint8_t> body);

// The checks `CommunityLobby::apply_success` runs before anything changes. `required_slots` is
// the party member count (1 without a party) for the placement's server.
bool check(const DeviceSessionDocument& document) noexcept;
bool check(const PartyDocument& document) noexcept;
bool check(const ServerDirectory& document) noexcept;
bool check(const PlacementDocument& document, std::uint64_t required_slots) noexcept;
// Any alternative; PartyLeft always passes.
bool check(const SuccessDocument& document, std::uint64_t required_slots) noexcept;

// Text rules.
bool identifier(std::string_view text) noexcept;
bool handle(std::string_view text) noexcept;
bool bounded_display(std::string_view text) noexcept;
bool problem_detail(std::string_view text) noexcept;
bool timestamp(std::string_view text) noexcept;
bool hex_hash(std::string_view text) noexcept;
bool packet_key(std::string_view text) noexcept;
bool join_ticket(std::string_view text) noexcept;
// 32 to 512 bytes, each a visible ASCII byte (0x21 to 0x7E): a token the host can send.
bool access_token(std::string_view text) noexcept;

// True for A to Z and 2 to 9.
bool is_short_code_character(char c) noexcept;
// The typed code without Unicode white space at either end, its letters a to z upper-cased;
// accepted only when exactly 8 bytes remain and each is a code character.
std::optional<std::string> normalize_short_code(std::string_view typed);

// The 32 bytes of a 64-digit lower-case hexadecimal packet key, high digit first.
std::optional<std::array<std::uint8_t, 32>> packet_key_bytes(std::string_view text) noexcept;

// The compact request bodies.
std::string device_session_body(std::string_view code);
std::string join_party_body(std::string_view invite_code);
std::string place_party_body(std::uint64_t revision);

}  // namespace drav_game_product::community
