// The community HTTP table functions' argument checks and their answers while the client is
// not running; no request reaches the network here.

#include "community_http_state.h"
#include "drav_native/community/community_http.h"
#include "services_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace community_http_arguments_test {

namespace {

using drav_entry_abi::RawCommunityHttpPollV1;
using drav_services_test::host_context;

// Passes pointers and lengths through untouched, so a case can pair a null pointer with a non-zero
// length, which a wrapper taking strings could not express.
std::int32_t start_raw(void* context, std::uint32_t method, const char* path,
                       std::uint32_t path_length, const char* token, std::uint32_t token_length,
                       const std::uint8_t* body, std::uint64_t body_length) {
    return dravProductApplicationHostStartCommunityHttpV1(context, method, path, path_length, token,
                                                          token_length, body, body_length);
}

// Only the table function looks at the context. The direct call has none to check and answers 1.
TEST(CommunityHttpArguments, SupportNeedsAContext) {
    EXPECT_EQ(dravProductApplicationHostCommunityHttpSupportedV1(host_context()), 1);
    EXPECT_EQ(dravProductApplicationHostCommunityHttpSupportedV1(nullptr), 0);
    EXPECT_EQ(communityHttpIsSupported(), 1);
}

TEST(CommunityHttpArguments, InitialiseRefusesBadArgumentsBeforeAnything) {
    const std::string address = "http://example";
    // 14 is the exact length of the address, so the missing context is the only thing wrong in
    // this call.
    EXPECT_EQ(dravProductApplicationHostInitializeCommunityHttpV1(nullptr, address.data(), 14), -2);
    EXPECT_EQ(dravProductApplicationHostInitializeCommunityHttpV1(host_context(), nullptr, 14), -2);
    EXPECT_EQ(
        dravProductApplicationHostInitializeCommunityHttpV1(host_context(), address.data(), 0), -2);
    const std::string with_nul("http://exa\0mple", 15);
    EXPECT_EQ(
        dravProductApplicationHostInitializeCommunityHttpV1(host_context(), with_nul.data(), 15),
        -2);
    EXPECT_EQ(communityHttpInit(nullptr), -2);
    // The length given is the length used: a longer buffer is not read past it.
    const std::string longer = "http://example/";
    EXPECT_EQ(dravProductApplicationHostInitializeCommunityHttpV1(
                  host_context(), longer.data(), static_cast<std::uint32_t>(longer.size())),
              -2);
}

// Two refusals are kept apart: -2 for a bad argument and -1 for a client that is not running.
// Since nothing runs here, each -2 also proves that the arguments are checked before the client's
// state.
TEST(CommunityHttpArguments, StartChecksItsArgumentsThenNeedsARunningClient) {
    const std::string path = "/api";
    const std::string token = "t";
    // One byte over the body limit. The refused row passes all 16385 bytes and the accepted call
    // further down passes 16384 of the same buffer; the path and token below are reused the same
    // way.
    const std::vector<std::uint8_t> body(16385, 'b');
    // The slash and 1024 letters make 1025 bytes.
    const std::string long_path = "/" + std::string(1024, 'p');
    const std::string long_token(513, 't');
    const std::string nul_path("/a\0b", 4);
    struct Case {
        const char* what;
        void* context;
        std::uint32_t method;
        const char* path;
        std::uint32_t path_length;
        const char* token;
        std::uint32_t token_length;
        const std::uint8_t* body;
        std::uint64_t body_length;
    };
    // Apart from the fault it names, each row is a call that would pass the checks, so a row that
    // stops failing points at one check. Methods 0, 1 and 2 are GET, POST and DELETE in the
    // loopback tests, which makes 3 the first unknown one.
    const Case cases[] = {
        {"no context", nullptr, 0, path.data(), 4, nullptr, 0, nullptr, 0},
        {"no path", host_context(), 0, nullptr, 0, nullptr, 0, nullptr, 0},
        {"empty path", host_context(), 0, path.data(), 0, nullptr, 0, nullptr, 0},
        {"path of 1025", host_context(), 0, long_path.data(), 1025, nullptr, 0, nullptr, 0},
        {"token of 513", host_context(), 0, path.data(), 4, long_token.data(), 513, nullptr, 0},
        {"body of 16385", host_context(), 1, path.data(), 4, nullptr, 0, body.data(), 16385},
        {"null token with length", host_context(), 0, path.data(), 4, nullptr, 1, nullptr, 0},
        {"null body with length", host_context(), 1, path.data(), 4, nullptr, 0, nullptr, 1},
        {"NUL in the path", host_context(), 0, nul_path.data(), 4, nullptr, 0, nullptr, 0},
        {"method 3", host_context(), 3, path.data(), 4, nullptr, 0, nullptr, 0},
        {"path without /", host_context(), 0, "api", 3, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(start_raw(c.context, c.method, c.path, c.path_length, c.token, c.token_length,
                            c.body, c.body_length),
                  -2)
            << c.what;
    // Well formed, but nothing is running.
    EXPECT_EQ(start_raw(host_context(), 0, path.data(), 4, token.data(), 1, nullptr, 0), -1);
    // Path 1024, token 512 and body 16384 are all at their limits in one call, so a limit compared
    // with the wrong operator would turn the -1 into -2.
    EXPECT_EQ(start_raw(host_context(), 1, long_path.data(), 1024, long_token.data(), 512,
                        body.data(), 16384),
              -1)
        << "every limit itself is accepted";
}

TEST(CommunityHttpArguments, PollLeavesTheRecordAloneUnlessItDelivers) {
    // Half a mebibyte is the capacity a poll requires. Anything smaller would be refused with -2
    // and hide the -1 expected for a client that is not running.
    std::vector<std::uint8_t> storage(524288, 0x5a);
    RawCommunityHttpPollV1 record{};
    // The odd values 77 to 80 are markers: a caller may keep the record between polls, so a poll
    // without a delivery must not overwrite them.
    record.request_id = 77;
    record.transport = 78;
    record.http_status = 79;
    record.storage = storage.data();
    record.capacity = storage.size();
    record.length = 80;
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), &record), -1);
    EXPECT_EQ(record.request_id, 77);
    EXPECT_EQ(record.transport, 78);
    EXPECT_EQ(record.http_status, 79);
    EXPECT_EQ(record.length, 80u);
    // A null context is an argument error even now, ahead of the -1 for the stopped client.
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(nullptr, &record), -2);
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), nullptr), -2);
    EXPECT_EQ(communityHttpPoll(nullptr), -2);
    // Shutting down a client that is not running does nothing, twice.
    communityHttpShutdown();
    dravProductApplicationHostShutdownCommunityHttpV1(host_context());
    // The same record is polled again to show that the two shutdowns left the client simply not
    // running.
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), &record), -1);
}

TEST(CommunityHttpAddress, AFullAddressPast2048BytesIsRefused) {
    // 2048 characters and the terminator.
    std::array<char, 2049> url{};
    const std::string base = "http://x" + std::string(1016, 'b');  // 1024 bytes
    // Base and path are 1024 bytes each, the slash counted in the path, so the joined address
    // fills the array exactly: the last letter is at index 2047 and the terminator at 2048.
    ASSERT_TRUE(drav_native::community_http::full_address(base, "/" + std::string(1023, 'p'), url));
    EXPECT_EQ(std::strlen(url.data()), 2048u);
    EXPECT_EQ(std::string(url.data(), 8), "http://x");
    EXPECT_EQ(url[2047], 'p');
    // One byte more cannot come from a base and a path within their own limits (1024 each),
    // so the transfer's refusal is checked here.
    EXPECT_FALSE(
        drav_native::community_http::full_address(base + "b", "/" + std::string(1023, 'p'), url));
    // Here the base alone is too long, so the refusal has to hold even when there is no path to
    // add.
    EXPECT_FALSE(drav_native::community_http::full_address(std::string(2049, 'b'), "", url));
}

}  // namespace

}  // namespace community_http_arguments_test
