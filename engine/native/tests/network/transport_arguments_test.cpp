// The UDP transport without a socket: argument checks of the table functions, answers before
// initialisation, the hook variables and the random source.

#include "drav_native/network/udp_transport.h"
#include "hook_period.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace transport_arguments_test {

namespace {

using namespace drav_native_test;

// Checks how the text of a hook variable becomes a period, where 0 means the hook is off. Leading
// blanks and a plus sign are skipped, digits are read as decimal and reading stops at the first
// other character. "3abc" therefore gives 3, while "0x10" stops at the x with 0.
TEST(NetworkHookPeriod, ReadsLikeStrtoul) {
    struct Case {
        const char* text;
        std::uint32_t period;
    };
    // Accepted periods run from 2 to 1000000. The rows hold both ends and their neighbours: 1 and
    // 1000001 are numbers that parse well but still give 0.
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"0", 0},
        {"1", 0},
        {"2", 2},
        {"3", 3},
        {" 3", 3},
        {"\t+3", 3},
        {"3abc", 3},
        {"03", 3},
        {"1000000", 1000000},
        {"1000001", 0},
        {"-3", 0},
        {"abc", 0},
        {"0x10", 0},
        {"99999999999999999999", 0},
        {"4294967298", 0},  // 2^32 + 2: above the range, never wrapped into it
    };
    for (const auto& c : cases)
        EXPECT_EQ(drav_native::network_hook_period(c.text), c.period)
            << (c.text ? c.text : "(null)");
}

TEST(NetworkTransport, NothingWorksBeforeInitialisation) {
    // The answers below depend on no socket being open in this process, so a transport left
    // running by another test stops this one here.
    ASSERT_EQ(networkIsInitialized(), 0);
    EXPECT_EQ(getNetworkHeldDatagramCount(), 0u);
    Bytes payload(1400, 0xAA);
    // The sizes 1400 and 63 are ones the argument check accepts. The -1 below thus comes from the
    // missing initialisation and not from the arguments, which would give -2.
    char address[63];
    // The outputs start at 9 so that the zeros expected later prove that the failing call wrote
    // them.
    std::uint64_t length = 9;
    std::uint32_t address_length = 9;
    std::uint16_t port = 9;
    EXPECT_EQ(
        dravProductApplicationHostPollNetworkV1(nullptr, payload.data(), payload.size(), &length,
                                                address, sizeof address, &address_length, &port),
        -1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(address_length, 0u);
    EXPECT_EQ(port, 0);
    const std::uint8_t one = 1;
    EXPECT_EQ(dravProductApplicationHostSendNetworkV1(nullptr, &one, 1, "127.0.0.1", 9, 9), -1);
    // Even a null record gets -1 from these two, so they report the missing initialisation ahead
    // of the bad argument.
    EXPECT_EQ(networkPoll(nullptr), -1);
    EXPECT_EQ(networkSend(nullptr), -1);

    // Shutting down what never started says nothing.
    StdoutCapture capture;
    networkShutdown();
    dravProductApplicationHostShutdownNetworkV1(nullptr);
    EXPECT_EQ(capture.text(), "");
}

// The transport is not initialised here either, yet the answer is -2 and not -1: this function
// looks at its arguments first. The payload capacity must be exactly 1400, so a larger buffer is
// refused like a smaller one, and 62 bytes are too few for the address.
TEST(NetworkTransport, PollArgumentsAreCheckedAndOutputsCleared) {
    // One byte longer than the required capacity, so that the row claiming 1401 describes memory
    // that exists.
    Bytes payload(1401, 0xAA);
    char address[64];
    struct Case {
        const char* name;
        std::uint8_t* payload;
        std::uint64_t capacity;
        char* address;
        std::uint32_t address_capacity;
        // Flags instead of pointers, because the three outputs are locals made afresh for each row
        // in the loop below.
        bool null_length, null_address_length, null_port;
    };
    const Case cases[] = {
        {"capacity 1399", payload.data(), 1399, address, 63, false, false, false},
        {"capacity 1401", payload.data(), 1401, address, 63, false, false, false},
        {"address capacity 62", payload.data(), 1400, address, 62, false, false, false},
        {"null payload", nullptr, 1400, address, 63, false, false, false},
        {"null address", payload.data(), 1400, nullptr, 63, false, false, false},
        {"null received length", payload.data(), 1400, address, 63, true, false, false},
        {"null address length", payload.data(), 1400, address, 63, false, true, false},
        {"null port", payload.data(), 1400, address, 64, false, false, true},
    };
    for (const auto& c : cases) {
        // Set to 9 again for each row; otherwise a zero from the row before could hide an output
        // that was not cleared.
        std::uint64_t length = 9;
        std::uint32_t address_length = 9;
        std::uint16_t port = 9;
        EXPECT_EQ(dravProductApplicationHostPollNetworkV1(
                      nullptr, c.payload, c.capacity, c.null_length ? nullptr : &length, c.address,
                      c.address_capacity, c.null_address_length ? nullptr : &address_length,
                      c.null_port ? nullptr : &port),
                  -2)
            << c.name;
        // A null output cannot be looked at, but the others must be cleared all the same: one bad
        // pointer does not excuse the rest.
        if (!c.null_length) {
            EXPECT_EQ(length, 0u) << c.name;
        }
        if (!c.null_address_length) {
            EXPECT_EQ(address_length, 0u) << c.name;
        }
        if (!c.null_port) {
            EXPECT_EQ(port, 0) << c.name;
        }
    }
}

// Again without a socket, so -2 shows that arguments are judged before the transport's state. Each
// row spoils one thing. The payload must hold 1 to 1200 bytes, the address 1 to 63, and port 0 is
// no destination.
TEST(NetworkTransport, SendAndInitializeArgumentsAreChecked) {
    const Bytes payload(1201, 1);
    const std::string long_address(64, 'a');
    // Addresses are passed with a length and need no terminator. Here the NUL at index 3 lies
    // inside the 5 bytes given; code that read it as a C string would see "127" and miss the rest.
    const char nul_inside[] = {'1', '2', '7', '\0', '1'};
    struct Case {
        const char* name;
        const std::uint8_t* payload;
        std::uint64_t length;
        const char* address;
        std::uint32_t address_length;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"empty payload", payload.data(), 0, "127.0.0.1", 9, 9},
        {"1201 bytes", payload.data(), 1201, "127.0.0.1", 9, 9},
        {"null payload", nullptr, 4, "127.0.0.1", 9, 9},
        {"port 0", payload.data(), 4, "127.0.0.1", 9, 0},
        {"empty address", payload.data(), 4, "127.0.0.1", 0, 9},
        {"64-byte address", payload.data(), 4, long_address.data(), 64, 9},
        {"null address", payload.data(), 4, nullptr, 9, 9},
        {"NUL inside the address", payload.data(), 4, nul_inside, 5, 9},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dravProductApplicationHostSendNetworkV1(nullptr, c.payload, c.length, c.address,
                                                          c.address_length, c.port),
                  -2)
            << c.name;

    // Port 0 is allowed when binding, unlike when sending, so these three refusals are due to the
    // address.
    EXPECT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, long_address.data(), 64, 0),
              -2);
    // A null address is refused because its length is 9; null together with length 0 is the
    // wildcard bind that the loopback tests use.
    EXPECT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, nullptr, 9, 0), -2);
    EXPECT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, nul_inside, 5, 0), -2);
    EXPECT_EQ(networkIsInitialized(), 0);
}

TEST(NetworkTransport, ResolveArgumentsAreChecked) {
    char output[63];
    std::uint32_t output_length = 9;
    const std::string long_address(64, 'a');
    // Spoils the length and the whole output before each call, so that what is read afterwards was
    // written by that call and not by an earlier one. The pointers are passed separately, which
    // lets a row hand over null while the locals stay usable.
    auto resolve = [&](const char* configured, std::uint32_t configured_length,
                       std::uint16_t configured_port, const char* observed,
                       std::uint32_t observed_length, std::uint16_t observed_port, char* out,
                       std::uint32_t capacity, std::uint32_t* out_length) {
        output_length = 9;
        std::memset(output, 'x', sizeof output);
        return dravProductApplicationHostResolveNetworkPeerV1(
            nullptr, configured, configured_length, configured_port, observed, observed_length,
            observed_port, out, capacity, out_length);
    };
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, "127.0.0.1", 9, 5, nullptr, 63, &output_length), -2);
    EXPECT_EQ(output_length, 0u);
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, "127.0.0.1", 9, 5, output, 63, nullptr), -2);
    EXPECT_EQ(resolve("127.0.0.1", 9, 0, "127.0.0.1", 9, 5, output, 63, &output_length), -2);
    EXPECT_EQ(output_length, 0u);
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, "127.0.0.1", 9, 0, output, 63, &output_length), -2);
    EXPECT_EQ(resolve("", 0, 5, "127.0.0.1", 9, 5, output, 63, &output_length), -2);
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, long_address.data(), 64, 5, output, 63, &output_length),
              -2);
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, nullptr, 9, 5, output, 63, &output_length), -2);
    // The literal has 8 characters, with a NUL as the sixth, and its own terminator makes 9, so
    // the length given stays inside it.
    EXPECT_EQ(resolve("127.0\0.1", 9, 5, "127.0.0.1", 9, 5, output, 63, &output_length), -2);
    EXPECT_EQ(output_length, 0u);
    EXPECT_EQ(std::string(output, 63), std::string(63, '\0'));  // the output was cleared

    // The answer must fit the caller's capacity.
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, "127.0.0.1", 9, 5, output, 8, &output_length), -2);
    EXPECT_EQ(output_length, 0u);
    EXPECT_EQ(resolve("127.0.0.1", 9, 5, "127.0.0.1", 9, 5, output, 9, &output_length), 0);
    // Built from the reported length, since at this capacity there is no terminator to stop at.
    EXPECT_EQ(std::string(output, output_length), "127.0.0.1");

    // The module function: a record of unterminated or empty texts, or port 0, is refused.
    drav_native::NetworkPeerResolution record = {};
    // Fills the field to its last byte and leaves no terminator, so the function has to stop at
    // the field's end by itself.
    std::memset(record.configured_address, 'a', sizeof record.configured_address);
    std::strcpy(record.observed_address, "127.0.0.1");
    // Both ports are valid and equal, which leaves the unterminated text as the reason for the
    // refusal.
    record.configured_port = record.observed_port = 5;
    // A refused record must not keep an older answer that a caller could take for the new one.
    std::strcpy(record.resolved_address, "left over");
    EXPECT_EQ(networkResolvePeer(&record), -2);
    EXPECT_EQ(record.resolved_address[0], '\0');
    EXPECT_EQ(networkResolvePeer(nullptr), -2);
}

TEST(NetworkTransport, SecureRandom) {
    Bytes a(32), b(32);
    ASSERT_EQ(dravProductApplicationHostSecureRandomV1(nullptr, a.data(), a.size()), 0);
    ASSERT_EQ(dravProductApplicationHostSecureRandomV1(nullptr, b.data(), b.size()), 0);
    // Two honest draws of 32 bytes would be equal once in 2^256 tries, so this does not fail by
    // chance.
    EXPECT_NE(a, b);
    EXPECT_FALSE(all_zero(a));

    Bytes big(4097, 0);
    // One byte above the largest draw of 4096. The buffer starts as zeros and must still be zeros,
    // so a refused request leaves no partial draw behind.
    EXPECT_EQ(dravProductApplicationHostSecureRandomV1(nullptr, big.data(), 4097), -2);
    EXPECT_TRUE(all_zero(big));
    EXPECT_EQ(dravProductApplicationHostSecureRandomV1(nullptr, big.data(), 0), -2);
    EXPECT_EQ(dravProductApplicationHostSecureRandomV1(nullptr, nullptr, 8), -2);
    // The module function keeps the same limits as the table function that the product calls.
    EXPECT_EQ(networkSecureRandom(nullptr, 8), -2);
    EXPECT_EQ(networkSecureRandom(big.data(), 4097), -2);

    // The whole range is filled: a 4096-byte draw has no run of 64 zero bytes at its end.
    Bytes full(4096, 0);
    ASSERT_EQ(networkSecureRandom(full.data(), full.size()), 0);
    EXPECT_FALSE(all_zero({full.data() + 4032, 64}));
}

TEST(NetworkTransport, TelemetryCanBeReadAndReset) {
    // The counters belong to the process, so those left by earlier tests must go first. The 0xFF
    // fill then makes sure that the zeros come from the getter, which has to write the whole
    // record.
    networkResetTransportTelemetry();
    drav_native::NetworkTransportTelemetry telemetry;
    std::memset(&telemetry, 0xFF, sizeof telemetry);
    networkGetTransportTelemetry(&telemetry);
    const drav_native::NetworkTransportTelemetry zero = {};
    EXPECT_EQ(std::memcmp(&telemetry, &zero, sizeof zero), 0);
    networkGetTransportTelemetry(nullptr);  // nothing to write to
}

}  // namespace

}  // namespace transport_arguments_test
