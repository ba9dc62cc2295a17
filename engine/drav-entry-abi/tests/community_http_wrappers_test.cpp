// RawProductHost's CommunityHttp over scripted host functions: requests refused before any call,
// the code table, poll answers that contradict the interface, and a buffer left empty and wiped
// by every failure.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"
#include "drav_test/bytes.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace community_http_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostNetworkError::Kind;

// The global g joins the test and the fakes: answers are scripted into it, calls are recorded in
// it, and host_with_group resets it, so script after that call. code is the answer of initialize,
// start and poll alike, which lets one setting run through all three.
struct Script {
    int supported_calls = 0;
    int initialize_calls = 0;
    int shutdown_calls = 0;
    int start_calls = 0;
    int poll_calls = 0;
    std::int32_t supported = 1;
    std::int32_t code = 0;
    std::string address;
    // Starts at a value no test expects, so a start that was not recorded can't pass for a real
    // method.
    std::uint32_t method = 99;
    std::string path;
    const char* token_pointer = nullptr;
    std::string token;
    std::vector<std::uint8_t> body;
    // Poll.
    RawCommunityHttpPollV1 answer{};
    std::uint64_t seen_capacity = 0;
    bool storage_zero_on_entry = false;
    std::size_t fill = 0;  // bytes of 0x5a the host writes into the storage
};
Script g;

std::int32_t fake_supported(void*) {
    ++g.supported_calls;
    return g.supported;
}
std::int32_t fake_initialize(void*, const char* address, std::uint32_t length) {
    ++g.initialize_calls;
    g.address.assign(address, length);
    return g.code;
}
void fake_shutdown(void*) {
    ++g.shutdown_calls;
}
std::int32_t fake_start(void*, std::uint32_t method, const char* path, std::uint32_t path_length,
                        const char* token, std::uint32_t token_length, const std::uint8_t* body,
                        std::uint64_t body_length) {
    ++g.start_calls;
    g.method = method;
    g.path.assign(path, path_length);
    g.token_pointer = token;
    g.token.assign(token, token_length);
    g.body.assign(body, body + body_length);
    return g.code;
}
// The record is inspected before anything is written, because the state the wrapper prepared is
// gone after that: first the capacity, then whether storage, request_id and length are all zero.
std::int32_t fake_poll(void*, RawCommunityHttpPollV1* record) {
    ++g.poll_calls;
    g.seen_capacity = record->capacity;
    g.storage_zero_on_entry = std::all_of(record->storage, record->storage + record->capacity,
                                          [](std::uint8_t b) { return b == 0; }) &&
                              record->request_id == 0 && record->length == 0;
    // Written whatever code and answer say, so a refusal can come with bytes already in the
    // storage. fill must not exceed the capacity; the largest used here is 4096 against 524288.
    std::memset(record->storage, 0x5a, g.fill);
    // Assigning the scripted answer overwrites the whole record, including storage and capacity,
    // which the scripts leave null and 0. Both are saved first and put back, so the wrapper finds
    // its own buffer in the record.
    std::uint8_t* storage = record->storage;
    const std::uint64_t capacity = record->capacity;
    *record = g.answer;
    record->storage = storage;
    record->capacity = capacity;
    return g.code;
}

RawProductHost host_with_group(bool present = true) {
    g = Script{};
    HostTableBuilder builder;
    if (present) {
        auto& group = builder.edit().community_http;
        group.header = {1, 56};
        group.supported = &fake_supported;
        group.initialize = &fake_initialize;
        group.shutdown = &fake_shutdown;
        group.start = &fake_start;
        group.poll = &fake_poll;
    }
    auto host = RawProductHost::read(builder.publish());
    EXPECT_TRUE(host.has_value());
    return std::move(*host);
}

using drav_test::all_zero;
using drav_test::as_span;

TEST(CommunityHttpWrappers, InvalidRequestsNeverReachTheHost) {
    auto host = host_with_group();
    // A path without a leading slash, a token that would break into a second header line, and a
    // path with a newline.
    for (const CommunityHttpRequest& bad :
         {CommunityHttpRequest{CommunityHttpMethod::Get, "api", {}, std::nullopt},
          CommunityHttpRequest{CommunityHttpMethod::Get, "/", {}, "bearer\r\nX: 1"},
          CommunityHttpRequest{CommunityHttpMethod::Get, "/\n", {}, std::nullopt}}) {
        EXPECT_EQ(host.start_community_http(bad).error(),
                  HostNetworkError::of(Kind::InvalidArgument));
    }
    // The length 10 is spelled out because a string built from the bare literal would end at the
    // NUL: 8 bytes before it, the NUL itself and the b.
    for (const std::string& base :
         {std::string(), std::string(1025, 'h'), std::string("http://a\0b", 10),
          std::string("http://a\r\nX: 1"), std::string("http://a\tb"), std::string("http://a\x7f")})
        EXPECT_EQ(host.initialize_community_http(base).error(),
                  HostNetworkError::of(Kind::InvalidArgument));
    EXPECT_EQ(g.start_calls, 0);
    EXPECT_EQ(g.initialize_calls, 0);
}

TEST(CommunityHttpWrappers, RequestsReachTheHostAsGiven) {
    auto host = host_with_group();
    // start returns its request id through the same number, so 7 comes back as the id and not as
    // an error.
    g.code = 7;
    const std::string body = R"({"code":"ABCD2345"})";
    EXPECT_EQ(host.start_community_http(
                  {CommunityHttpMethod::Post, "/api/v1/device-sessions", as_span(body), "tok"}),
              7u);
    EXPECT_EQ(g.method, 1u);
    EXPECT_EQ(g.path, "/api/v1/device-sessions");
    EXPECT_EQ(g.token, "tok");
    EXPECT_EQ(std::string(g.body.begin(), g.body.end()), body);

    // No token and an empty token reach the host alike, as length 0 with a pointer that isn't
    // null, so the host can't tell them apart.
    for (const std::optional<std::string_view>& none :
         {std::optional<std::string_view>(), std::optional<std::string_view>("")}) {
        EXPECT_EQ(
            host.start_community_http({CommunityHttpMethod::Delete, "/api/v1/party", {}, none}),
            7u);
        EXPECT_EQ(g.method, 2u);
        EXPECT_NE(g.token_pointer, nullptr) << "a placeholder, never null";
        EXPECT_EQ(g.token, "");
    }
    // initialize has 0 as its success, so the 7 used for start has to go first.
    g.code = 0;
    EXPECT_TRUE(host.initialize_community_http("http://x").has_value());
    EXPECT_EQ(g.address, "http://x");
    EXPECT_TRUE(host.community_http_supported());
    g.supported = 0;
    EXPECT_FALSE(host.community_http_supported());
    host.shutdown_community_http();
    EXPECT_EQ(g.shutdown_calls, 1);
}

TEST(CommunityHttpWrappers, HostCodesConvertByTheTable) {
    auto host = host_with_group();
    struct Case {
        std::int32_t code;
        HostNetworkError error;
    };
    // The row for -7 is the one built with the host's number; the others carry the kind alone.
    const Case cases[] = {
        {-1, HostNetworkError::of(Kind::NotInitialized)},
        {-2, HostNetworkError::of(Kind::InvalidArgument)},
        {-3, HostNetworkError::of(Kind::Unavailable)},
        {-4, HostNetworkError::of(Kind::AddressMismatch)},
        {-5, HostNetworkError::of(Kind::AuthenticationFailed)},
        {-6, HostNetworkError::of(Kind::Capacity)},
        {-7, HostNetworkError::host_rejected(-7)},
        {-8, HostNetworkError::of(Kind::InvalidHostResponse)},
    };
    const CommunityHttpRequest request{CommunityHttpMethod::Get, "/", {}, std::nullopt};
    CommunityHttpResponseBuffer buffer;
    for (const Case& c : cases) {
        g.code = c.code;
        EXPECT_EQ(host.initialize_community_http("http://x").error(), c.error) << c.code;
        EXPECT_EQ(host.start_community_http(request).error(), c.error) << c.code;
        EXPECT_EQ(host.poll_community_http(buffer).error(), c.error) << c.code;
    }
    g.code = 0;
    EXPECT_EQ(host.start_community_http(request).error(),
              HostNetworkError::of(Kind::InvalidHostResponse))
        << "0 is not a request id";
    // Positive answers are successes of start only.
    for (const std::int32_t code : {1, 2}) {
        g.code = code;
        EXPECT_EQ(host.initialize_community_http("http://x").error(),
                  HostNetworkError::of(Kind::InvalidHostResponse));
        EXPECT_EQ(host.start_community_http(request), static_cast<std::uint32_t>(code));
    }
    // poll knows 0 for a completion and 1 for nothing ready; 2 is neither, though start has just
    // taken it as an id.
    g.code = 2;
    EXPECT_EQ(host.poll_community_http(buffer).error(),
              HostNetworkError::of(Kind::InvalidHostResponse));
}

TEST(CommunityHttpWrappers, PollDeliversOneCompletionIntoTheBuffer) {
    auto host = host_with_group();
    CommunityHttpResponseBuffer buffer;
    // What an earlier response left is wiped before the host is asked.
    std::memset(buffer.receive_storage().data(), 0x77, 100);
    // Gives the buffer a length of 100, so the old bytes count as an earlier body.
    ASSERT_TRUE(buffer.commit_receive(100).has_value());
    g.code = 0;
    g.fill = 12;
    g.answer.request_id = 3;
    // The transport number is part of the completion: -6 comes through unchanged and the poll
    // succeeds, whereas -6 as the poll's own code is a Capacity error.
    g.answer.transport = -6;
    g.answer.http_status = 200;
    g.answer.length = 12;
    const auto polled = host.poll_community_http(buffer);
    ASSERT_TRUE(polled.has_value());
    // The outer result says whether the poll worked, the inner one whether a completion was ready.
    // Further down, code 1 gives a good outer result with nothing inside.
    ASSERT_TRUE(polled->has_value());
    EXPECT_EQ(**polled, (CommunityHttpCompletion{3, -6, 200}));
    EXPECT_EQ(g.seen_capacity, 524288u);
    EXPECT_TRUE(g.storage_zero_on_entry);
    EXPECT_EQ(buffer.length(), 12u);
    EXPECT_EQ(buffer.body()[11], 0x5a);

    // The next poll wipes that body before the host writes.
    g.code = 1;
    g.fill = 0;
    g.answer = {};
    const auto nothing = host.poll_community_http(buffer);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());
    // The first poll left 12 bytes of 0x5a, which would show here had the wipe been left out.
    EXPECT_TRUE(g.storage_zero_on_entry);
    EXPECT_EQ(buffer.length(), 0u);
}

TEST(CommunityHttpWrappers, ContradictoryPollAnswersLeaveTheBufferEmptyAndWiped) {
    auto host = host_with_group();
    struct Case {
        const char* what;
        std::int32_t code;
        RawCommunityHttpPollV1 answer;
    };
    // The null storage and 0 capacity in these records don't reach the wrapper, since fake_poll
    // puts the real ones back. What it sees is the mismatch: 524289 is one more than the 524288
    // offered, a completion needs a nonzero id, and with code 1 both id and length must be 0.
    const Case cases[] = {
        {"a length past the capacity", 0, {5, 0, 200, 0, nullptr, 0, 524289}},
        {"a completion without an id", 0, {0, 0, 200, 0, nullptr, 0, 10}},
        {"nothing ready with an id", 1, {4, 0, 0, 0, nullptr, 0, 0}},
        {"nothing ready with a length", 1, {0, 0, 0, 0, nullptr, 0, 10}},
        {"a refusal after writing", -5, {0, 0, 0, 0, nullptr, 0, 0}},
    };
    for (const Case& c : cases) {
        CommunityHttpResponseBuffer buffer;
        g.code = c.code;
        g.answer = c.answer;
        // The host writes 4096 bytes in each case, whatever length it claims. With a claimed
        // length of 10, wiping just those would leave 4086 bytes of 0x5a behind.
        g.fill = 4096;
        EXPECT_FALSE(host.poll_community_http(buffer).has_value()) << c.what;
        EXPECT_EQ(buffer.length(), 0u) << c.what;
        const auto storage = buffer.receive_storage();
        EXPECT_TRUE(all_zero(storage)) << c.what << ": the host's bytes were wiped";
    }
}

TEST(CommunityHttpWrappers, AnAbsentGroupIsUnavailable) {
    auto host = host_with_group(false);
    EXPECT_FALSE(host.community_http_supported());
    EXPECT_EQ(host.initialize_community_http("http://x").error(),
              HostNetworkError::of(Kind::Unavailable));
    EXPECT_EQ(host.start_community_http({CommunityHttpMethod::Get, "/", {}, std::nullopt}).error(),
              HostNetworkError::of(Kind::Unavailable));
    CommunityHttpResponseBuffer buffer;
    // A length of 100 is set first, so the 0 below shows that poll empties the buffer even when
    // there is no host function to ask.
    ASSERT_TRUE(buffer.commit_receive(100).has_value());
    EXPECT_EQ(host.poll_community_http(buffer).error(), HostNetworkError::of(Kind::Unavailable));
    EXPECT_EQ(buffer.length(), 0u);
    host.shutdown_community_http();
    EXPECT_EQ(g.shutdown_calls, 0);
}

}  // namespace

}  // namespace community_http_wrappers_test
