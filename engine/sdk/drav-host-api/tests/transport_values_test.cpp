// The datagram transport's value types, its error texts and the bodies of a host without it.

#include "drav_host_api/transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transport_values_test {

namespace {

using namespace drav_host_api;
using Kind = HostNetworkError::Kind;

// The limit is 63 bytes, not characters: 61 letters and a two-byte scalar make 63 and pass, 62 and
// the same scalar make 64 and fail. The text need not be an IP literal, as host names and a scoped
// address pass too.
TEST(NetworkAddress, Rules) {
    // Blanks are refused at the start, in the middle and at the end. They are not trimmed, so "
    // localhost" fails instead of turning into "localhost".
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"::1", true},  // an IPv6 literal without brackets
        {"fe80::1%eth0", true},
        {"game.example", true},
        {"caf\xc3\xa9.example", true},
        {std::string(63, 'a'), true},
        {std::string(61, 'a') + "\xc3\xa9", true},  // 63 bytes ending in a two-byte scalar
        {"", false},
        {std::string(64, 'a'), false},
        {std::string(62, 'a') + "\xc3\xa9", false},  // 64 bytes
        {" localhost", false},
        {"local host", false},
        {"localhost ", false},
        {"local\xe3\x80\x80host", false},  // U+3000
        {"\tlocalhost", false},
        {"localhost\n", false},
        {"local\xc2\x85host", false},      // U+0085
        {"local\xc2\xa0host", false},      // U+00A0
        {"local\xe1\x9a\x80host", false},  // U+1680
        {"local\xe2\x80\x80host", false},  // U+2000
        {"local\xe2\x80\x8ahost", false},  // U+200A
        {"local\xe2\x80\xa8host", false},  // U+2028
        {"local\xe2\x80\xa9host", false},  // U+2029
        {"local\xe2\x80\xafhost", false},  // U+202F
        {"local\xe2\x81\x9fhost", false},  // U+205F
        {"local\xe2\x80\x8bhost", true},   // U+200B is not a blank
        {"local\xffhost", false},          // not UTF-8
        {"\xc3", false},                   // truncated
        {"\xed\xa0\x80", false},           // a surrogate
    };
    for (const auto& [text, valid] : cases) {
        const auto address = NetworkAddress::try_new(text);
        EXPECT_EQ(address.has_value(), valid) << text;
        if (address) {
            // Accepted text comes back byte for byte, without case or form being changed.
            EXPECT_EQ(address->as_str(), text);
        }
    }
}

TEST(NetworkEndpoint, NeedsAnAcceptedAddressAndAPort) {
    const auto endpoint = NetworkEndpoint::try_new("127.0.0.1", 47070);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address().as_str(), "127.0.0.1");
    EXPECT_EQ(endpoint->port(), 47070);
    // Port 0 is refused for an endpoint, though a bind below accepts it; 65535 is the upper end.
    EXPECT_FALSE(NetworkEndpoint::try_new("127.0.0.1", 0));
    EXPECT_FALSE(NetworkEndpoint::try_new("", 47070));
    EXPECT_FALSE(NetworkEndpoint::try_new(" 127.0.0.1", 47070));
    EXPECT_TRUE(NetworkEndpoint::try_new("::1", 65535));
    // Changes the port alone and then the address alone, so a comparison that ignored either one
    // would fail.
    EXPECT_NE(*endpoint, *NetworkEndpoint::try_new("127.0.0.1", 47071));
    EXPECT_NE(*endpoint, *NetworkEndpoint::try_new("127.0.0.2", 47070));
}

TEST(NetworkBind, Validity) {
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma inside the braces.
    EXPECT_TRUE((NetworkBind{std::nullopt, 0}.is_valid()));
    EXPECT_TRUE((NetworkBind{std::nullopt, 47070}.is_valid()));
    EXPECT_TRUE((NetworkBind{"127.0.0.1", 0}.is_valid()));
    // An empty address is not the same as an absent one. std::nullopt passes, but text that is
    // present must meet the NetworkAddress rules.
    EXPECT_FALSE((NetworkBind{"", 0}.is_valid()));
    EXPECT_FALSE((NetworkBind{"127.0.0.1 ", 0}.is_valid()));
    EXPECT_FALSE((NetworkBind{std::string(64, 'a'), 0}.is_valid()));
}

// A receiver writes into storage() first and then calls set_received(), which sets the length that
// payload() shows and the sender.
TEST(NetworkDatagramBuffer, HoldsOneDatagram) {
    NetworkDatagramBuffer buffer;
    EXPECT_EQ(buffer.length(), 0u);
    // Port 0 marks a buffer without a source, as NetworkEndpoint::try_new never yields that port.
    EXPECT_EQ(buffer.source().port(), 0);
    EXPECT_TRUE(buffer.payload().empty());
    buffer.storage()[0] = 7;
    buffer.storage()[1] = 8;
    buffer.set_received(2, *NetworkEndpoint::try_new("127.0.0.1", 5));
    ASSERT_EQ(buffer.payload().size(), 2u);
    EXPECT_EQ(buffer.payload()[1], 8);
    EXPECT_EQ(buffer.source().address().as_str(), "127.0.0.1");

    // forget() resets only the length and source, which hides the old bytes from payload() but
    // leaves them in storage(); clear() zeroes them as well.
    buffer.forget();
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.source().port(), 0);
    EXPECT_EQ(buffer.source().address().as_str(), "");
    EXPECT_EQ(buffer.storage()[1], 8);  // forgetting keeps the bytes
    buffer.clear();
    EXPECT_EQ(buffer.storage()[1], 0);
}

TEST(HostNetworkError, DebugAndDisplayTexts) {
    struct Case {
        HostNetworkError error;
        const char* debug;
        const char* display;
    };
    // The status is tried with a negative and a positive value, and both texts must show it with
    // its sign. The other kinds have fixed texts.
    const Case cases[] = {
        {HostNetworkError::of(Kind::Unavailable), "Unavailable",
         "network transport is unavailable"},
        {HostNetworkError::of(Kind::NotInitialized), "NotInitialized",
         "network transport is not initialized"},
        {HostNetworkError::of(Kind::InvalidArgument), "InvalidArgument",
         "network argument is invalid"},
        {HostNetworkError::of(Kind::AddressMismatch), "AddressMismatch",
         "network endpoints do not match"},
        {HostNetworkError::of(Kind::AuthenticationFailed), "AuthenticationFailed",
         "network authentication failed"},
        {HostNetworkError::of(Kind::Capacity), "Capacity", "network buffer capacity was exceeded"},
        {HostNetworkError::host_rejected(-7), "HostRejected { status: -7 }",
         "network host rejected status -7"},
        {HostNetworkError::host_rejected(1), "HostRejected { status: 1 }",
         "network host rejected status 1"},
        {HostNetworkError::of(Kind::InvalidHostResponse), "InvalidHostResponse",
         "network host returned invalid data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(debug_string(c.error), c.debug);
        EXPECT_EQ(to_string(c.error), c.display);
    }
    // Declaration order is part of the interface.
    EXPECT_EQ(static_cast<int>(Kind::Unavailable), 0);
    // Together with the check for 0 above, this catches a kind inserted, removed or moved ahead of
    // these two.
    EXPECT_EQ(static_cast<int>(Kind::HostRejected), 6);
    EXPECT_EQ(static_cast<int>(Kind::InvalidHostResponse), 7);
}

// A host without the service: every operation answers Unavailable and clears its outputs.
struct NoTransport final : DatagramTransport {};

// NoTransport overrides nothing, so these calls reach the bodies of the base class.
TEST(DatagramTransport, WithoutTheServiceEverythingIsUnavailable) {
    NoTransport transport;
    const auto unavailable = HostNetworkError::of(Kind::Unavailable);
    const auto endpoint = *NetworkEndpoint::try_new("127.0.0.1", 9);
    EXPECT_EQ(transport.initialize_transport({}).error(), unavailable);

    NetworkDatagramBuffer buffer;
    // Puts a byte, a length and a source in the buffer first, so the checks after the poll show
    // that the failed call removed all three.
    buffer.storage()[0] = 1;
    buffer.set_received(1, endpoint);
    EXPECT_EQ(transport.poll_datagram(buffer).error(), unavailable);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.source().port(), 0);
    // The stored byte is gone too, so a failed poll does the work of clear() and not just of
    // forget().
    EXPECT_EQ(buffer.storage()[0], 0);

    const std::uint8_t payload[1] = {1};
    EXPECT_EQ(transport.send_datagram(endpoint, payload).error(), unavailable);
    EXPECT_EQ(transport.resolve_equivalent_peer(endpoint, endpoint).error(), unavailable);
    // The 0xAA bytes must come back as zeros: the failed call overwrites its output, and since
    // those zeros are not random, callers have to check the result before using the buffer.
    std::vector<std::uint8_t> random(16, 0xAA);
    EXPECT_EQ(transport.secure_random(random).error(), unavailable);
    EXPECT_EQ(random, std::vector<std::uint8_t>(16, 0));
}

}  // namespace

}  // namespace transport_values_test
