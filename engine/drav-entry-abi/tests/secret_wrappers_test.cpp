// RawProductHost's SecretSource over a scripted host function, and the two value types.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

namespace secret_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostSecretError::Kind;

// A test sets code, value and length here before a call, and fake_read leaves what the host passed
// to it for the test to read afterwards.
struct Script {
    int calls = 0;
    std::int32_t code = 0;
    std::string value;         // copied into the buffer
    // Independent of value.size(), so a test can report fewer bytes than were written, or more
    // than the buffer holds.
    std::uint64_t length = 0;  // reported
    std::uint32_t purpose = 0;
    std::string reference;
    std::uint64_t capacity = 0;
};
Script g;

std::int32_t fake_read(void*, std::uint32_t purpose, const char* reference,
                       std::uint32_t reference_length, std::uint8_t* buffer, std::uint64_t capacity,
                       std::uint64_t* length_out) {
    ++g.calls;
    g.purpose = purpose;
    g.reference.assign(reference, reference_length);
    g.capacity = capacity;
    // Copies the whole value whatever length and capacity say, so a test must keep value within
    // the caller's buffer.
    std::memcpy(buffer, g.value.data(), g.value.size());
    *length_out = g.length;
    return g.code;
}

// Clears g first, so a test has to script g after this call; anything set earlier is lost.
RawProductHost host_with_group(bool present = true) {
    g = Script{};
    HostTableBuilder builder;
    if (present) {
        // Version 1 and 24 bytes: 8 of header, 8 of context and 8 for the one function.
        builder.edit().secrets.header = {1, 24};
        builder.edit().secrets.read_secret = &fake_read;
    }
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

TEST(SecretWrappers, ASuccessBecomesASecretOfTheReportedLength) {
    auto host = host_with_group();
    g.value = "ticket-and-more";
    // Fewer than the 15 bytes written: the secret must end at the reported length and drop
    // "-and-more".
    g.length = 6;
    const auto reference = HostSecretReference::try_new("env:DRAV_NETWORK_JOIN_TICKET");
    ASSERT_TRUE(reference.has_value());
    auto secret = host.read_secret(*reference, HostSecretPurpose::JoinTicket);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(std::string(secret->bytes().begin(), secret->bytes().end()), "ticket");
    EXPECT_EQ(g.purpose, 2u);
    EXPECT_EQ(g.reference, "env:DRAV_NETWORK_JOIN_TICKET");
    EXPECT_EQ(g.capacity, 4096u);
    // Equal to the capacity passed in, the largest length accepted; the next test shows 4097
    // refused.
    g.length = 4096;
    g.value.assign(4096, 'k');
    EXPECT_EQ(host.read_secret(*reference, HostSecretPurpose::PacketKey)->bytes().size(), 4096u);
    EXPECT_EQ(g.purpose, 3u);
}

TEST(SecretWrappers, HostCodesAndBrokenLengthsBecomeErrors) {
    auto host = host_with_group();
    const auto reference = HostSecretReference::try_new("env:X");
    ASSERT_TRUE(reference.has_value());
    struct Case {
        std::int32_t code;
        std::uint64_t length;
        HostSecretError error;
    };
    // Codes 1 and 2 have kinds of their own and drop the code, while 3, 4 and -1 become Rejected
    // and keep it. With code 0 the length decides: 0 and 4097 both lie outside 1 to 4096.
    for (const Case& c :
         {Case{1, 0, {Kind::Unavailable, 0}}, Case{2, 20, {Kind::Capacity, 0}},
          Case{3, 0, {Kind::Rejected, 3}}, Case{4, 0, {Kind::Rejected, 4}},
          Case{-1, 0, {Kind::Rejected, -1}}, Case{0, 0, {Kind::InvalidHostResponse, 0}},
          Case{0, 4097, {Kind::InvalidHostResponse, 0}}}) {
        g.code = c.code;
        g.length = c.length;
        EXPECT_EQ(host.read_secret(*reference, HostSecretPurpose::General).error(), c.error)
            << c.code << " " << c.length;
    }
}

TEST(SecretWrappers, AnAbsentGroupIsUnavailable) {
    auto host = host_with_group(false);
    const auto reference = HostSecretReference::try_new("env:X");
    EXPECT_EQ(host.read_secret(*reference, HostSecretPurpose::General).error(),
              (HostSecretError{Kind::Unavailable, 0}));
    // The answer comes from the missing group itself, without a call to the host.
    EXPECT_EQ(g.calls, 0);
}

}  // namespace

}  // namespace secret_wrappers_test
