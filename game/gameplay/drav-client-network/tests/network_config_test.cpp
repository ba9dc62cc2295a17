// The network configuration: which values exist, and that its secrets leave no bytes behind.

#include "drav_client_network/network_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace network_config_test {

namespace {

using drav_client_network::RenderedMapOfferSettings;
using drav_client_network::RenderedNetworkConfig;
using drav_client_network::RenderedNetworkConfigError;
using drav_client_network::RenderedNetworkMode;
using Bytes = std::vector<std::uint8_t>;

// Copying is ruled out at compile time because a second instance would hold the ticket and key in
// bytes that wiping the first does not reach. Code that hands a configuration on has to move it.
static_assert(!std::is_copy_constructible_v<RenderedNetworkConfig>);
static_assert(!std::is_copy_assignable_v<RenderedNetworkConfig>);
// The nothrow moves let secrets change hands without an exception leaving them split between
// source and target.
static_assert(std::is_nothrow_move_constructible_v<RenderedNetworkConfig>);
static_assert(std::is_nothrow_move_assignable_v<RenderedNetworkConfig>);

// The result of try_new is dereferenced unchecked, so the literal address and port must stay ones
// it accepts; the same holds for the name below.
drav_host_api::NetworkEndpoint endpoint() {
    return *drav_host_api::NetworkEndpoint::try_new("192.168.4.20", 47070);
}

RenderedNetworkConfig::PlayerName name() {
    return *RenderedNetworkConfig::PlayerName::try_new("Vela");
}

// The view made from a literal ends before the terminating zero, so a ticket built here has just
// the visible characters: "ticket-1" gives 8 bytes.
Bytes text_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A key of 32 distinct non-zero bytes, so that any surviving byte of it is found.
std::array<std::uint8_t, 32> key() {
    std::array<std::uint8_t, 32> k{};
    // The values run from 0xA0 to 0xBF. All lie above 0x7F, while the bytes of secret_ticket stay
    // in ASCII, so a key match in an object's bytes cannot come from the ticket.
    for (std::size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<std::uint8_t>(0xA0 + i);
    return k;
}

// Only the ticket varies here. The other arguments are the ones the accepted cases use, so a
// refusal can be put down to the ticket alone.
RenderedNetworkConfig::Result official_with(const Bytes& ticket) {
    return RenderedNetworkConfig::official(endpoint(), name(), ticket, key(), std::nullopt);
}

struct TicketCase {
    const char* what;
    Bytes ticket;
    // Empty means the ticket must be accepted; otherwise it is the exact error expected.
    std::optional<RenderedNetworkConfigError> error;
};

// The two checks report different errors, which makes their order visible: 769 blanks break both
// rules and must yield Invalid, the length error, not InvalidJoinTicket.
TEST(RenderedNetworkConfig, OfficialTicketsAreCheckedForLengthFirstThenForText) {
    // The length limits are tried on both sides: 1 and 768 bytes pass, 0 and 769 fail. The text
    // rule refuses the blanks tried and bytes from 0x80 up, even where they form valid UTF-8, but
    // lets the control characters 0x01 and 0x7F through. A tightening to printable ASCII would
    // break the last two cases.
    const std::vector<TicketCase> cases = {
        {"768 bytes", Bytes(768, 'k'), std::nullopt},
        {"one byte", Bytes(1, 'k'), std::nullopt},
        {"769 bytes", Bytes(769, 'k'), RenderedNetworkConfigError::Invalid},
        {"empty", Bytes{}, RenderedNetworkConfigError::Invalid},
        {"769 blanks: length wins", Bytes(769, ' '), RenderedNetworkConfigError::Invalid},
        {"a space", text_bytes("tick et"), RenderedNetworkConfigError::InvalidJoinTicket},
        {"a tab", text_bytes("tick\tet"), RenderedNetworkConfigError::InvalidJoinTicket},
        {"a carriage return", text_bytes("ticket\r"),
         RenderedNetworkConfigError::InvalidJoinTicket},
        {"a byte of 0x80", Bytes{'t', 0x80, 'k'}, RenderedNetworkConfigError::InvalidJoinTicket},
        {"UTF-8 e-acute", Bytes{'t', 0xC3, 0xA9}, RenderedNetworkConfigError::InvalidJoinTicket},
        {"U+0001", Bytes{'t', 0x01, 'k'}, std::nullopt},
        {"DEL", Bytes{'t', 0x7F, 'k'}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto config = official_with(c.ticket);
        if (c.error) {
            ASSERT_FALSE(config.has_value());
            EXPECT_EQ(config.error(), *c.error);
        } else {
            ASSERT_TRUE(config.has_value()) << config.error();
            // An accepted ticket must come back unchanged, control characters included, with no
            // trimming or padding up to the 768 byte limit.
            EXPECT_TRUE(std::ranges::equal(config->join_ticket_bytes(), c.ticket));
        }
    }
}

TEST(RenderedNetworkConfig, OfficialHoldsTheClientFieldsAndNothingHosted) {
    const auto config =
        RenderedNetworkConfig::official(endpoint(), name(), text_bytes("ticket-1"), key(), 7);
    // The assertion ends the test here on a refusal, since the accessors below dereference the
    // result.
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->mode(), RenderedNetworkMode::Official);
    EXPECT_EQ(config->endpoint(), endpoint());
    EXPECT_EQ(config->player_name(), name());
    EXPECT_EQ(config->join_ticket(), std::optional<std::string_view>("ticket-1"));
    ASSERT_TRUE(config->packet_key().has_value());
    EXPECT_TRUE(std::ranges::equal(*config->packet_key(), key()));
    EXPECT_EQ(config->quick_play_attempt(), std::optional<std::uint64_t>(7));
    // Absent hosted values show in two ways: numbers and offer settings are empty optionals, while
    // the texts are plain empty strings. A caller cannot tell an unset server name from an empty
    // one, which is why the hosted factories refuse empty names.
    EXPECT_FALSE(config->players_per_team().has_value());
    EXPECT_FALSE(config->map_offer_settings().has_value());
    EXPECT_TRUE(config->server_name().empty());
    EXPECT_TRUE(config->arena_locator().empty());
}

// These two factories return the configuration itself, not a result to be checked, so there is no
// error branch to test. The ticket and key must read as absent optionals, not as empty or zeroed
// values.
TEST(RenderedNetworkConfig, ClientModesWithoutTicketsHaveNoTicketOrKey) {
    const auto trusted = RenderedNetworkConfig::trusted(endpoint(), name());
    EXPECT_EQ(trusted.mode(), RenderedNetworkMode::Trusted);
    EXPECT_EQ(trusted.endpoint(), endpoint());
    EXPECT_EQ(trusted.player_name(), name());
    EXPECT_EQ(trusted.join_ticket(), std::nullopt);
    EXPECT_EQ(trusted.packet_key(), std::nullopt);

    const auto discovery = RenderedNetworkConfig::discovery();
    EXPECT_EQ(discovery.mode(), RenderedNetworkMode::Discovery);
    EXPECT_FALSE(discovery.endpoint().has_value());
    EXPECT_FALSE(discovery.player_name().has_value());
    EXPECT_EQ(discovery.join_ticket(), std::nullopt);
    EXPECT_FALSE(discovery.map_offer_settings().has_value());
}

// Transfer is a raw byte, so the table can also pass values that stand for no kind of transfer. In
// the cases below 0 is preinstalled, 1 is lan-http-v1 and 2 is disabled; 3 and 255 must be
// refused.
RenderedMapOfferSettings settings(std::uint8_t transfer, bool has_package,
                                  std::uint32_t package_bytes, std::uint16_t content_port) {
    RenderedMapOfferSettings s;
    s.transfer = transfer;
    s.has_package = has_package;
    s.package_bytes = package_bytes;
    s.content_port = content_port;
    return s;
}

// The defaults describe a match that is accepted, so a case names only what it changes and a
// refusal points at that change. Designated initialisers must follow the order of declaration, so
// moving a field here can stop the table from compiling.
struct HostCase {
    const char* what;
    std::uint8_t players_per_team = 6;
    std::string server_name = "Grid Night";
    std::string arena_locator = "arenas/two-ridges";
    RenderedMapOfferSettings offer = settings(0, false, 0, 0);
    // An absent source and an empty one are separate inputs, and the table tries both.
    std::optional<std::string> package_source = std::nullopt;
    bool accepted = true;
};

// With transfer 0 there may be no package, port or source. Transfer 1 needs a package of 1 byte to
// 16 MiB and exactly one of source and port. Transfer 2 takes neither source nor port, and its
// byte count must be non-zero exactly when it has a package. An empty source counts as none
// throughout.
TEST(RenderedNetworkConfig, HostedChecksAcceptOnlyConsistentMatches) {
    // C2 85 decodes to U+0085, inside the C1 range that ends at U+009F; C2 A0 decodes to U+00A0,
    // the first code point past it. The pair fixes where the refusal of controls stops. A lone
    // 0x85 is refused too, as it is not UTF-8.
    const std::string u85 = "name\xC2\x85";   // U+0085, a C1 control
    // The trailing x is no hexadecimal digit, so it ends the escape; a letter from a to f there
    // would be read as part of it.
    const std::string ua0 = "name\xC2\xA0x";  // U+00A0, a no-break space
    // 16 * 1024 * 1024 bytes. The limit is inclusive: this size is accepted with a port, one byte
    // more is refused.
    constexpr std::uint32_t kMiB16 = 16777216;
    const std::vector<HostCase> cases = {
        {.what = "plain preinstalled"},
        {.what = "0 players", .players_per_team = 0, .accepted = false},
        {.what = "13 players", .players_per_team = 13, .accepted = false},
        {.what = "1 player", .players_per_team = 1},
        {.what = "12 players", .players_per_team = 12},
        {.what = "name of 128 bytes", .server_name = std::string(128, 'n')},
        {.what = "name of 129 bytes", .server_name = std::string(129, 'n'), .accepted = false},
        {.what = "empty name", .server_name = "", .accepted = false},
        {.what = "name with U+0085", .server_name = u85, .accepted = false},
        {.what = "name with U+00A0", .server_name = ua0},
        {.what = "name with a tab", .server_name = "a\tb", .accepted = false},
        {.what = "name with DEL", .server_name = "a\x7f", .accepted = false},
        {.what = "name not UTF-8", .server_name = "a\xC3", .accepted = false},
        {.what = "name with a lone 0x85", .server_name = "a\x85", .accepted = false},
        {.what = "locator of 4096 bytes", .arena_locator = std::string(4096, 'a')},
        {.what = "locator of 4097 bytes",
         .arena_locator = std::string(4097, 'a'),
         .accepted = false},
        {.what = "empty locator", .arena_locator = "", .accepted = false},
        {.what = "preinstalled with a package source",
         .package_source = "maps/a.oxmap",
         .accepted = false},
        {.what = "preinstalled with an empty package source", .package_source = ""},
        {.what = "preinstalled with a package",
         .offer = settings(0, true, 10, 0),
         .accepted = false},
        {.what = "preinstalled with a port",
         .offer = settings(0, false, 0, 8080),
         .accepted = false},
        {.what = "lan-http-v1 with a source",
         .offer = settings(1, true, 10, 0),
         .package_source = "maps/a.oxmap"},
        {.what = "lan-http-v1 with a port", .offer = settings(1, true, kMiB16, 8080)},
        {.what = "lan-http-v1 with both",
         .offer = settings(1, true, 10, 8080),
         .package_source = "maps/a.oxmap",
         .accepted = false},
        {.what = "lan-http-v1 with neither", .offer = settings(1, true, 10, 0), .accepted = false},
        {.what = "lan-http-v1 with an empty source and no port",
         .offer = settings(1, true, 10, 0),
         .package_source = "",
         .accepted = false},
        {.what = "lan-http-v1 without a package",
         .offer = settings(1, false, 10, 8080),
         .accepted = false},
        {.what = "lan-http-v1 of 0 bytes", .offer = settings(1, true, 0, 8080), .accepted = false},
        {.what = "lan-http-v1 above 16 MiB",
         .offer = settings(1, true, kMiB16 + 1, 8080),
         .accepted = false},
        {.what = "lan-http-v1 source of 4097 bytes",
         .offer = settings(1, true, 10, 0),
         .package_source = std::string(4097, 's'),
         .accepted = false},
        {.what = "lan-http-v1 source with a line feed",
         .offer = settings(1, true, 10, 0),
         .package_source = "a\nb",
         .accepted = false},
        {.what = "disabled without a package", .offer = settings(2, false, 0, 0)},
        {.what = "disabled with a package", .offer = settings(2, true, 5, 0)},
        {.what = "disabled with a package of 0 bytes",
         .offer = settings(2, true, 0, 0),
         .accepted = false},
        {.what = "disabled, no package, 5 bytes",
         .offer = settings(2, false, 5, 0),
         .accepted = false},
        {.what = "disabled with a port", .offer = settings(2, false, 0, 8080), .accepted = false},
        {.what = "disabled with a source",
         .offer = settings(2, true, 5, 0),
         .package_source = "maps/a.oxmap",
         .accepted = false},
        {.what = "transfer 3", .offer = settings(3, false, 0, 0), .accepted = false},
        {.what = "transfer 255", .offer = settings(255, true, 5, 0), .accepted = false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The view points into the string held by the table, which outlives the call. Passing an
        // absent source as nullopt keeps it apart from an empty one.
        const std::optional<std::string_view> source =
            c.package_source ? std::optional<std::string_view>(*c.package_source) : std::nullopt;
        const auto config =
            RenderedNetworkConfig::host(endpoint(), name(), c.players_per_team, c.server_name,
                                        c.arena_locator, c.offer, source);
        if (!c.accepted) {
            ASSERT_FALSE(config.has_value());
            // Unlike a ticket with bad text, a hosted match has a single error for length, text
            // and offer failures alike.
            EXPECT_EQ(config.error(), RenderedNetworkConfigError::Invalid);
            continue;
        }
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->mode(), RenderedNetworkMode::Host);
        EXPECT_EQ(config->endpoint(), endpoint());
        EXPECT_EQ(config->players_per_team(), std::optional<std::uint8_t>(c.players_per_team));
        EXPECT_EQ(config->server_name(), c.server_name);
        EXPECT_EQ(config->arena_locator(), c.arena_locator);
        // Absent and empty sources read back the same, as an empty string.
        EXPECT_EQ(config->package_source(), c.package_source.value_or(""));
        EXPECT_EQ(config->map_offer_settings(), std::optional(c.offer));
        EXPECT_TRUE(config->join_ticket_bytes().empty());
        EXPECT_FALSE(config->packet_key().has_value());
        EXPECT_FALSE(config->quick_play_attempt().has_value());
    }
}

// No offer is passed in: the factory supplies the default settings, which must equal a
// value-initialised RenderedMapOfferSettings. The team size limit of host applies here as well, so
// 13 players are refused.
TEST(RenderedNetworkConfig, LocalHasNoEndpointAndAPreinstalledOffer) {
    const auto config = RenderedNetworkConfig::local(name(), 3, "Solo", "arenas/two-ridges");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->mode(), RenderedNetworkMode::Local);
    EXPECT_FALSE(config->endpoint().has_value());
    EXPECT_EQ(config->player_name(), name());
    EXPECT_EQ(config->map_offer_settings(), std::optional(RenderedMapOfferSettings{}));
    EXPECT_TRUE(config->package_source().empty());

    EXPECT_EQ(RenderedNetworkConfig::local(name(), 13, "Solo", "arenas/a").error(),
              RenderedNetworkConfigError::Invalid);
}

TEST(RenderedNetworkConfig, AuthorityBuildsOnlyHostedModes) {
    // The remaining fields already make a valid match, so the first refusal comes from the mode
    // alone. Changing just the mode to Host then makes the same fields pass.
    RenderedNetworkConfig::AuthorityFields fields{.mode = RenderedNetworkMode::Trusted,
                                                  .endpoint = endpoint(),
                                                  .player_name = name(),
                                                  .players_per_team = 2,
                                                  .server_name = "S",
                                                  .arena_locator = "arenas/a"};
    EXPECT_EQ(RenderedNetworkConfig::authority(fields).error(),
              RenderedNetworkConfigError::Invalid);
    fields.mode = RenderedNetworkMode::Host;
    EXPECT_EQ(RenderedNetworkConfig::authority(fields)->mode(), RenderedNetworkMode::Host);
}

// Whether `needle` appears anywhere in `haystack`.
bool contains(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle) {
    // The search returns the matching part, which is empty when there is none. An empty needle
    // therefore counts as not found, so a check with one would prove nothing.
    return !std::ranges::search(haystack, needle).empty();
}

// A ticket of 768 bytes that no other field of the configuration holds.
Bytes secret_ticket() {
    // 768 bytes is the longest ticket allowed, so a wipe that stops short of the full capacity
    // leaves bytes behind.
    Bytes t(768);
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint8_t>('!' + i % 90);
    // The pattern runs from 0x21 to 0x7A and restarts after 90 bytes, so it holds no blank and
    // passes the text check. Its first 8 bytes recur at 0, 90 and so on up to 720, so a surviving
    // run of 97 bytes is sure to contain them wherever it starts.
    return t;
}

// The caller must supply N readable bytes. The copy is a snapshot, so later searches do not depend
// on the storage.
template <std::size_t N>
std::array<std::uint8_t, N> read_back(const std::uint8_t* storage) {
    std::array<std::uint8_t, N> out{};
    // Reading through volatile makes each access a real load, so the compiler cannot answer from
    // what it believes the object held.
    const volatile std::uint8_t* at = storage;
    for (std::size_t i = 0; i < N; ++i)
        out[i] = at[i];
    return out;
}

TEST(RenderedNetworkConfig, DroppingAnOfficialConfigurationLeavesNoTicketOrKeyBytes) {
    const Bytes ticket = secret_ticket();
    const auto k = key();
    // The test owns this memory, so it stays readable after the object in it is destroyed. The
    // alignment is needed for the object to be built here.
    alignas(RenderedNetworkConfig) std::uint8_t storage[sizeof(RenderedNetworkConfig)] = {};
    // Global placement new builds the object in the storage by moving it out of the temporary
    // result. The temporary's own bytes lie elsewhere and are not looked at.
    auto* config =
        ::new (static_cast<void*>(storage)) RenderedNetworkConfig(*official_with(ticket));
    // The fixture shows the secrets are really in the object's own bytes beforehand.
    auto before = read_back<sizeof(RenderedNetworkConfig)>(storage);
    // This also requires the ticket and key to be stored inline. Were they moved to the heap, the
    // searches after destruction would find nothing and pass without showing a wipe.
    ASSERT_TRUE(contains(before, ticket));
    ASSERT_TRUE(contains(before, k));
    // The destructor is called by hand exactly once; the storage is a plain byte array, so nothing
    // destroys the object again at the end of the scope.
    config->~RenderedNetworkConfig();
    const auto after = read_back<sizeof(RenderedNetworkConfig)>(storage);
    // Short prefixes make a stricter check than the whole secrets, since a wipe that missed only
    // part of a secret would already break a full match.
    EXPECT_FALSE(contains(after, std::span(ticket).first(8)));
    EXPECT_FALSE(contains(after, std::span(k).first(4)));
}

TEST(RenderedNetworkConfig, AMovedFromOfficialConfigurationHoldsZerosWhereItsSecretsWere) {
    const Bytes ticket = secret_ticket();
    const auto k = key();
    // Construction and assignment are separate code paths, and each has to clear the source.
    for (const bool by_assignment : {false, true}) {
        SCOPED_TRACE(by_assignment ? "move assignment" : "move construction");
        auto source = *official_with(ticket);
        std::optional<RenderedNetworkConfig> target;
        if (by_assignment) {
            // Assignment needs a live target, so one without secrets is put there first.
            target.emplace(RenderedNetworkConfig::discovery());
            *target = std::move(source);
        } else {
            target.emplace(std::move(source));
        }
        EXPECT_TRUE(std::ranges::equal(target->join_ticket_bytes(), ticket));
        EXPECT_TRUE(std::ranges::equal(*target->packet_key(), k));
        // The source is still alive here, so its destructor cannot have done the clearing; the
        // move itself must have. Viewing an object through unsigned bytes is allowed by the
        // aliasing rules.
        const auto left = read_back<sizeof(RenderedNetworkConfig)>(
            reinterpret_cast<const std::uint8_t*>(&source));
        EXPECT_FALSE(contains(left, std::span(ticket).first(8)));
        EXPECT_FALSE(contains(left, std::span(k).first(4)));
        // The moved-from object must also report no secrets through its accessors, not a ticket or
        // key of zeros.
        EXPECT_TRUE(source.join_ticket_bytes().empty());
        EXPECT_FALSE(source.packet_key().has_value());
    }
}

TEST(RenderedNetworkConfig, AssigningOverAnOfficialConfigurationWipesTheOldSecrets) {
    const Bytes ticket = secret_ticket();
    const auto k = key();
    auto target = *official_with(ticket);
    // The incoming configuration has no ticket or key to overwrite the old ones with, so an
    // assignment that copied only the bytes in use would leave them in place. The target is
    // inspected while alive, before any destructor could wipe it.
    target = RenderedNetworkConfig::discovery();
    const auto left =
        read_back<sizeof(RenderedNetworkConfig)>(reinterpret_cast<const std::uint8_t*>(&target));
    EXPECT_FALSE(contains(left, std::span(ticket).first(8)));
    EXPECT_FALSE(contains(left, std::span(k).first(4)));
    EXPECT_EQ(target.mode(), RenderedNetworkMode::Discovery);
}

}  // namespace

}  // namespace network_config_test
