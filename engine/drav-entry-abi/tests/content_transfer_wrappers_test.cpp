// RawProductHost's ContentTransfer over scripted host functions: requests refused before any
// call, the code table, pump answers that contradict themselves, and the buffer left clear after
// every failure.

#include "drav_entry_abi/content_records_v1.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_test_product/host_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace content_transfer_wrappers_test {

namespace {

using namespace drav_entry_abi;
using namespace drav_host_api;
using drav_test_product::HostTableBuilder;
using Kind = HostContentTransferError::Kind;
using Progress = ContentDownloadProgress;

// What the scripted functions saw and what they answer.
struct Script {
    // Names in call order, stops included, so a test can check both that nothing was called and
    // that a stop followed a start.
    std::vector<std::string> calls;
    // Shared by the start and pump functions. Its meaning differs between them: 1 is an unknown
    // code for a start, but an idle answer for a pump.
    std::int32_t result = 0;

    // Start arguments as received.
    std::string address;
    std::uint32_t address_length = 0;
    std::uint16_t port = 0;
    ContentPackageHash identity{};
    ContentPackageHash digest{};
    std::uint64_t resume = 0;
    std::string path;
    // Written to the port output whatever the result is. The default 0 is an answer without a
    // port.
    std::uint16_t answer_port = 0;

    // Pump: the record as received, and what it is filled with.
    RawContentDownloadExchangeV1 seen{};
    std::uint64_t budget = 0;
    // Only delivered, offset, total, complete and status are copied from here. Payload and
    // capacity stay those of the wrapper, which is why the tables below give them as nullptr and
    // 0.
    RawContentDownloadExchangeV1 fill{};
    // Kept apart from `fill.delivered`, so the host can claim more bytes than it writes.
    std::vector<std::uint8_t> bytes;
};

// Every function in both groups gets the script as its context, so no global is needed.
Script& of(void* context) {
    return *static_cast<Script*>(context);
}

std::int32_t fake_start_download(void* c, const char* address, std::uint32_t length,
                                 std::uint16_t port, const std::uint8_t* identity,
                                 const std::uint8_t* digest, std::uint64_t resume) {
    Script& s = of(c);
    s.calls.push_back("start-download");
    // Uses the given length and does not rely on a terminating zero, so a wrong length would show
    // in the text.
    s.address.assign(address, length);
    s.address_length = length;
    s.port = port;
    std::memcpy(s.identity.data(), identity, 32);
    std::memcpy(s.digest.data(), digest, 32);
    s.resume = resume;
    return s.result;
}
void fake_stop_download(void* c) {
    of(c).calls.push_back("stop-download");
}
std::int32_t fake_pump_download(void* c, RawContentDownloadExchangeV1* record,
                                std::uint64_t budget) {
    Script& s = of(c);
    s.calls.push_back("pump-download");
    // Must precede the writes below, which change the same record.
    s.seen = *record;
    s.budget = budget;
    // An empty vector may have a null data pointer, which memcpy does not accept even for zero
    // bytes. The copy has no bound of its own: a test must keep `bytes` within the 65,536 bytes of
    // the buffer.
    if (!s.bytes.empty()) std::memcpy(record->payload, s.bytes.data(), s.bytes.size());
    record->delivered = s.fill.delivered;
    record->offset = s.fill.offset;
    record->total = s.fill.total;
    record->complete = s.fill.complete;
    record->status = s.fill.status;
    return s.result;
}
std::int32_t fake_start_server(void* c, const char* address, std::uint32_t length,
                               std::uint16_t port, const std::uint8_t* identity,
                               const std::uint8_t* digest, const char* path,
                               std::uint32_t path_length, std::uint16_t* port_out) {
    Script& s = of(c);
    s.calls.push_back("start-server");
    s.address.assign(address, length);
    s.port = port;
    std::memcpy(s.identity.data(), identity, 32);
    std::memcpy(s.digest.data(), digest, 32);
    s.path.assign(path, path_length);
    *port_out = s.answer_port;
    return s.result;
}
void fake_stop_server(void* c) {
    of(c).calls.push_back("stop-server");
}
std::int32_t fake_pump_server(void* c, std::uint64_t budget) {
    Script& s = of(c);
    s.calls.push_back("pump-server");
    s.budget = budget;
    return s.result;
}

// The groups point to script_, so a host must not be used after its fixture is gone. A new fixture
// per test gives each one an unused script.
class ContentTransferWrappers : public ::testing::Test {
  protected:
    // A host with both groups, or (`groups` false) with neither.
    RawProductHost host(bool groups = true) {
        HostTableBuilder builder;
        if (groups) {
            auto& download = builder.edit().content_download;
            // 40 bytes with 8-byte pointers: 8 of header, the context and three functions. The
            // server group below has the same shape.
            download = {
                {1, 40}, &script_, fake_start_download, fake_stop_download, fake_pump_download};
            auto& server = builder.edit().content_server;
            server = {{1, 40}, &script_, fake_start_server, fake_stop_server, fake_pump_server};
        }
        auto read = RawProductHost::read(builder.publish());
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(read.has_value());
        return std::move(*read);
    }

    static ContentDownloadRequest request(std::uint64_t resume) {
        // The endpoint is dereferenced without a check, so its address and port must stay valid
        // ones. Nothing is connected, as the host functions are scripted.
        ContentDownloadRequest r{{}, {}, resume, *ContentTransferEndpoint::try_new("::1", 47070)};
        r.identity.fill(0x11);
        r.digest.fill(0x22);
        return r;
    }

    // A buffer that holds an earlier delivery, so that clearing shows.
    static void dirty(ContentDownloadBuffer& buffer) {
        // The figures are nonzero, so one that is left behind is seen by expect_clear. The ASSERT
        // ends only this helper, not the test that called it.
        ASSERT_TRUE(buffer.commit_receive(7, 3, 100, 206, false));
    }

    // Looks at the figures that describe a delivery, not at the bytes in the storage. The name
    // tells which case of a loop failed.
    static void expect_clear(const ContentDownloadBuffer& buffer, const char* name) {
        EXPECT_EQ(buffer.count(), 0U) << name;
        EXPECT_EQ(buffer.offset(), 0U) << name;
        EXPECT_EQ(buffer.total(), 0U) << name;
        EXPECT_EQ(buffer.status(), 0U) << name;
    }

    Script script_;
};

TEST_F(ContentTransferWrappers, StartDownloadPassesTheRequestAndRefusesAResumePastTheLimit) {
    auto h = host();
    // 16,777,215 is the last offset inside a package of 16 MiB. One more, tried below, equals the
    // limit and would leave nothing to fetch.
    ASSERT_TRUE(h.start_content_download(request(16'777'215)));
    ASSERT_EQ(script_.calls, std::vector<std::string>{"start-download"});
    EXPECT_EQ(script_.address, "::1");
    EXPECT_EQ(script_.address_length, 3U);
    EXPECT_EQ(script_.port, 47070);
    // request() fills identity and digest the same way for any resume offset, so a fresh request
    // serves as the expected value.
    EXPECT_EQ(script_.identity, request(0).identity);
    EXPECT_EQ(script_.digest, request(0).digest);
    EXPECT_EQ(script_.resume, 16'777'215U);

    script_.calls.clear();
    const auto refused = h.start_content_download(request(16'777'216));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), HostContentTransferError::of(Kind::InvalidArgument));
    EXPECT_TRUE(script_.calls.empty()) << "refused before the host";
}

TEST_F(ContentTransferWrappers, HostCodesOfStartMapByTheTable) {
    auto h = host();
    // A known code becomes its kind and the number is dropped. An unknown one keeps its number
    // with HostRejected. 1 is among those, because a start has no success other than 0.
    const std::pair<std::int32_t, HostContentTransferError> cases[] = {
        {-10, HostContentTransferError::of(Kind::Busy)},
        {-3, HostContentTransferError::of(Kind::Unavailable)},
        {-4, HostContentTransferError::of(Kind::Io)},
        {-2, HostContentTransferError::of(Kind::InvalidArgument)},
        {1, {Kind::HostRejected, 1}},
        {-42, {Kind::HostRejected, -42}},
    };
    for (const auto& [code, error] : cases) {
        script_.result = code;
        const auto answer = h.start_content_download(request(0));
        ASSERT_FALSE(answer) << code;
        EXPECT_EQ(answer.error(), error) << code;
    }
}

TEST_F(ContentTransferWrappers, PollBudgetsAreCheckedBeforeTheHost) {
    auto h = host();
    ContentDownloadBuffer buffer;
    // Idle for a pump. With the empty `fill` this is a valid answer, so the first poll succeeds
    // and the record can be examined.
    script_.result = 1;

    dirty(buffer);
    // 262,144 is the largest budget allowed, four times the 65,536 bytes of the buffer.
    ASSERT_TRUE(h.poll_content_download(buffer, 262'144));
    EXPECT_EQ(script_.budget, 262'144U);
    // The host writes straight into the storage of the buffer, without a copy between.
    EXPECT_EQ(script_.seen.payload, buffer.storage().data());
    EXPECT_EQ(script_.seen.capacity, 65'536U);
    // The buffer was dirty before the call, yet the record starts at zero: figures of the earlier
    // delivery do not reach the host.
    EXPECT_EQ(script_.seen.delivered, 0U);
    EXPECT_EQ(script_.seen.total, 0U);
    expect_clear(buffer, "idle");

    // One above the limit is a matter of Capacity, while a budget of zero is an InvalidArgument.
    const std::pair<std::uint64_t, Kind> refused[] = {{262'145, Kind::Capacity},
                                                      {0, Kind::InvalidArgument}};
    for (const auto& [budget, kind] : refused) {
        script_.calls.clear();
        dirty(buffer);
        const auto answer = h.poll_content_download(buffer, budget);
        ASSERT_FALSE(answer) << budget;
        EXPECT_EQ(answer.error(), HostContentTransferError::of(kind)) << budget;
        EXPECT_TRUE(script_.calls.empty()) << budget;
        // The buffer is cleared even though the host was not called, so a caller cannot take the
        // earlier delivery for a new one.
        expect_clear(buffer, "refused budget");
    }
}

TEST_F(ContentTransferWrappers, PumpAnswersAreJudgedAgainstTheirRecord) {
    struct Case {
        const char* name;
        std::int32_t result;
        RawContentDownloadExchangeV1 fill;
        std::optional<Progress> answer;  // none: InvalidHostResponse
    };
    // Fields are payload, capacity, delivered, offset, total, complete, status. Bytes that reach
    // the total, 100 + 10 = 110, need both the mark and result 2; bytes that end at 90 + 10 = 100
    // may have neither. Idle may carry a total and a status, but no bytes and no mark. 90 + 30 =
    // 120 passes the total, and 65,537 is one more than the storage holds.
    const Case cases[] = {
        {"last bytes, marked and complete",
         2,
         {nullptr, 0, 10, 100, 110, 1, 200},
         Progress::Complete},
        {"last bytes without the mark", 0, {nullptr, 0, 10, 100, 110, 0, 200}, std::nullopt},
        {"marked but answered as progress", 0, {nullptr, 0, 10, 100, 110, 1, 200}, std::nullopt},
        {"complete without the mark", 2, {nullptr, 0, 10, 90, 110, 0, 200}, std::nullopt},
        {"bytes inside the package", 0, {nullptr, 0, 10, 90, 110, 0, 206}, Progress::Received},
        {"status and total, no bytes", 0, {nullptr, 0, 0, 0, 1000, 0, 200}, Progress::Advanced},
        {"nothing at all", 0, {nullptr, 0, 0, 0, 0, 0, 0}, Progress::Advanced},
        {"idle and clean", 1, {nullptr, 0, 0, 0, 1000, 0, 200}, Progress::Idle},
        {"idle with bytes", 1, {nullptr, 0, 5, 0, 1000, 0, 200}, std::nullopt},
        {"idle and complete", 1, {nullptr, 0, 0, 0, 1000, 1, 200}, std::nullopt},
        {"a flag of 2", 0, {nullptr, 0, 10, 90, 110, 2, 200}, std::nullopt},
        {"result 3", 3, {nullptr, 0, 10, 90, 110, 0, 200}, std::nullopt},
        {"bytes with status 500", 0, {nullptr, 0, 10, 90, 110, 0, 500}, std::nullopt},
        {"bytes past the total", 0, {nullptr, 0, 30, 90, 110, 0, 200}, std::nullopt},
        {"more than the storage", 0, {nullptr, 0, 65'537, 0, 70'000, 0, 200}, std::nullopt},
    };
    auto h = host();
    for (const Case& c : cases) {
        ContentDownloadBuffer buffer;
        // Each case begins with an earlier delivery in its own buffer, so a refusal that forgot to
        // clear would show.
        dirty(buffer);
        script_.result = c.result;
        script_.fill = c.fill;
        // The claim of 65,537 is cut to 65,536 bytes actually written. The fake stays inside the
        // storage while the record still claims one byte too many.
        script_.bytes.assign(
            static_cast<std::size_t>(std::min<std::uint64_t>(c.fill.delivered, 65'536)), 0x5a);
        const auto answer = h.poll_content_download(buffer, 1000);
        if (!c.answer) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error(), HostContentTransferError::of(Kind::InvalidHostResponse))
                << c.name;
            // The host has already written its bytes and figures by now; none of the figures may
            // remain visible.
            expect_clear(buffer, c.name);
            continue;
        }
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, *c.answer) << c.name;
        // These two answers hand over bytes, so the buffer must repeat the figures of the record
        // exactly.
        if (*answer == Progress::Received || *answer == Progress::Complete) {
            EXPECT_EQ(buffer.count(), c.fill.delivered) << c.name;
            EXPECT_EQ(buffer.offset(), c.fill.offset) << c.name;
            EXPECT_EQ(buffer.total(), c.fill.total) << c.name;
            EXPECT_EQ(buffer.status(), c.fill.status) << c.name;
            for (const std::uint8_t byte : buffer.payload())
                ASSERT_EQ(byte, 0x5a) << c.name;
        } else if (*answer == Progress::Idle) {
            // The idle record had a total of 1000 and a status of 200, and neither is kept.
            expect_clear(buffer, c.name);
        }
    }
}

TEST_F(ContentTransferWrappers, FailedPumpsMapTheirCodeAndClearTheBuffer) {
    auto h = host();
    // Codes that a pump can give beyond those tried for the start. -11 lies outside the table and
    // keeps its number.
    const std::pair<std::int32_t, HostContentTransferError> cases[] = {
        {-1, HostContentTransferError::of(Kind::NotRunning)},
        {-5, HostContentTransferError::of(Kind::Protocol)},
        {-6, HostContentTransferError::of(Kind::NotFound)},
        {-7, HostContentTransferError::of(Kind::DigestMismatch)},
        {-8, HostContentTransferError::of(Kind::RangeNotSatisfiable)},
        {-9, HostContentTransferError::of(Kind::TooLarge)},
        {-11, {Kind::HostRejected, -11}},
    };
    for (const auto& [code, error] : cases) {
        ContentDownloadBuffer buffer;
        dirty(buffer);
        script_.result = code;
        // The total and status must not reach the buffer, although the host filled them in.
        script_.fill = {nullptr, 0, 0, 0, 1000, 0, 416};  // a failing pump may report its total
        // A budget of 1 is the smallest that passes the check, so the failure comes from the
        // host's code.
        const auto answer = h.poll_content_download(buffer, 1);
        ASSERT_FALSE(answer) << code;
        EXPECT_EQ(answer.error(), error) << code;
        expect_clear(buffer, "failed pump");
    }
}

TEST_F(ContentTransferWrappers, ServerStartAnswersItsPort) {
    auto h = host();
    ContentPackageHash identity{};
    ContentPackageHash digest{};
    identity.fill(0xab);
    digest.fill(0xcd);
    // Port 0 is passed on as it is, and the caller learns the actual port from the host's answer.
    // The result is dereferenced unchecked, so the arguments must be valid.
    const auto request = *ContentServerRequest::try_new("127.0.0.1", 0, identity, digest,
                                                        "/store/Packages/abab.oxmap");
    script_.answer_port = 40'123;
    const auto port = h.start_content_server(request);
    ASSERT_TRUE(port);
    EXPECT_EQ(*port, 40'123);
    EXPECT_EQ(script_.address, "127.0.0.1");
    EXPECT_EQ(script_.port, 0);
    EXPECT_EQ(script_.identity, identity);
    EXPECT_EQ(script_.digest, digest);
    EXPECT_EQ(script_.path, "/store/Packages/abab.oxmap");

    // Started, but on no port: refused, and the unreachable server is stopped again.
    script_.calls.clear();
    script_.answer_port = 0;
    const auto portless = h.start_content_server(request);
    ASSERT_FALSE(portless);
    EXPECT_EQ(portless.error(), HostContentTransferError::of(Kind::InvalidHostResponse));
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"start-server", "stop-server"}));

    // The scripted port is still 0. The error is DigestMismatch and not InvalidHostResponse, so
    // the code is judged before the port.
    script_.result = -7;
    const auto mismatch = h.start_content_server(request);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error(), HostContentTransferError::of(Kind::DigestMismatch));
}

TEST_F(ContentTransferWrappers, ServerPollsReportProgress) {
    auto h = host();
    // 0 means that the server made progress and 1 that it had nothing to do. The 2 that completes
    // a download has no meaning here and is rejected with its number.
    const std::pair<std::int32_t, std::expected<bool, HostContentTransferError>> cases[] = {
        {0, true},
        {1, false},
        {-1, std::unexpected(HostContentTransferError::of(Kind::NotRunning))},
        {-4, std::unexpected(HostContentTransferError::of(Kind::Io))},
        {2, std::unexpected(HostContentTransferError{Kind::HostRejected, 2})},
    };
    for (const auto& [code, expected] : cases) {
        script_.result = code;
        EXPECT_EQ(h.poll_content_server(262'144), expected) << code;
        EXPECT_EQ(script_.budget, 262'144U);
    }
    script_.calls.clear();
    // The same budget limits as for a download poll. The script still answers 2, so a call that
    // slipped through would give HostRejected instead.
    EXPECT_EQ(h.poll_content_server(0).error(),
              HostContentTransferError::of(Kind::InvalidArgument));
    EXPECT_EQ(h.poll_content_server(262'145).error(), HostContentTransferError::of(Kind::Capacity));
    EXPECT_TRUE(script_.calls.empty());
    // Stops return nothing and are passed on although no start came before them.
    h.stop_content_server();
    h.stop_content_download();
    EXPECT_EQ(script_.calls, (std::vector<std::string>{"stop-server", "stop-download"}));
}

TEST_F(ContentTransferWrappers, WithoutTheGroupsEveryOperationIsUnavailable) {
    auto h = host(false);
    const auto unavailable = HostContentTransferError::of(Kind::Unavailable);
    EXPECT_EQ(h.start_content_download(request(0)).error(), unavailable);
    ContentDownloadBuffer buffer;
    // An unavailable poll must clear the buffer too, just like one that fails in the host.
    dirty(buffer);
    EXPECT_EQ(h.poll_content_download(buffer, 1).error(), unavailable);
    expect_clear(buffer, "unavailable");
    // A valid request, so the missing group is the only reason for the refusal.
    const auto server = *ContentServerRequest::try_new("::", 0, {}, {}, "p");
    EXPECT_EQ(h.start_content_server(server).error(), unavailable);
    EXPECT_EQ(h.poll_content_server(1).error(), unavailable);
    // Without a group a stop has no error to return and does nothing; the empty call list below
    // covers both.
    h.stop_content_download();
    h.stop_content_server();
    EXPECT_TRUE(script_.calls.empty());
}

}  // namespace

}  // namespace content_transfer_wrappers_test
