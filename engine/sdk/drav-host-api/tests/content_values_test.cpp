// The value types of map-package transfer and of the content store: the address, endpoint and
// request rules, commit_receive's acceptance rule, the host code tables and the piece rule.

#include "drav_host_api/content_store.h"
#include "drav_host_api/content_transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace content_values_test {

namespace {

using namespace drav_host_api;
using TransferKind = HostContentTransferError::Kind;
using StoreKind = HostContentStoreError::Kind;

// 16,777,216: the largest total accepted in the tests below, and the first resume offset refused.
constexpr std::uint64_t kMiB16 = 16 * 1024 * 1024;

// The first two fields stay value-initialised because the tests vary the resume offset alone. The
// endpoint is dereferenced unchecked, as this address and port are known to be accepted.
ContentDownloadRequest download_request(std::uint64_t resume) {
    return {{}, {}, resume, *ContentTransferEndpoint::try_new("127.0.0.1", 47070)};
}

TEST(ContentTransferAddress, AcceptsPrintableAsciiOnly) {
    // 33 to 126 is every printable ASCII character except the space, which the cases below refuse
    // both alone and inside a name.
    std::string printable;
    for (int c = 33; c <= 126; ++c)
        printable.push_back(static_cast<char>(c));
    // The explicit length 3 keeps the NUL inside the string; without it the text would end at "a"
    // and be accepted. The "caf" case is valid UTF-8 and still refused, so this rule is narrower
    // than that of NetworkAddress, which lets scalars beyond ASCII through.
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"::1", true},
        {"game.example", true},
        {printable, true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {" ", false},
        {"local host", false},
        {"localhost\t", false},
        {"\x7f", false},
        {std::string("a\0b", 3), false},
        {"caf\xc3\xa9", false},
        {std::string(1, static_cast<char>(128)), false},
        {std::string(1, static_cast<char>(255)), false},
    };
    for (const auto& [text, valid] : cases) {
        const auto address = ContentTransferAddress::try_new(text);
        EXPECT_EQ(address.has_value(), valid) << text;
        if (address) {
            EXPECT_EQ(address->as_str(), text);
        }
    }
}

// Each refusal has one bad part beside a good one, so the port and the address are shown to be
// checked separately.
TEST(ContentTransferEndpoint, NeedsAnAcceptedAddressAndAPort) {
    const auto endpoint = ContentTransferEndpoint::try_new("::1", 47070);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->address().as_str(), "::1");
    EXPECT_EQ(endpoint->port(), 47070);
    EXPECT_FALSE(ContentTransferEndpoint::try_new("::1", 0));
    EXPECT_FALSE(ContentTransferEndpoint::try_new("local host", 47070));
    EXPECT_TRUE(ContentTransferEndpoint::try_new("h", 1));
}

// The offset must lie below the largest total: resuming at 16,777,216 would leave nothing to fetch
// even from a package of full size.
TEST(ContentDownloadRequest, ResumeOffsetsBelowSixteenMebibytes) {
    EXPECT_TRUE(download_request(0).is_valid());
    EXPECT_TRUE(download_request(16'777'215).is_valid());
    EXPECT_FALSE(download_request(16'777'216).is_valid());
    EXPECT_FALSE(download_request(std::numeric_limits<std::uint64_t>::max()).is_valid());
}

TEST(ContentServerRequest, PathAndAddressRules) {
    ContentPackageHash identity{};
    ContentPackageHash digest{};
    // One nonzero byte at opposite ends makes the two hashes differ, so a constructor or accessor
    // that mixed them up would fail the comparisons below.
    identity[0] = 1;
    digest[31] = 2;
    // Port 0 is accepted for a server's bind address, whereas ContentTransferEndpoint refuses it.
    const auto request =
        ContentServerRequest::try_new("0.0.0.0", 0, identity, digest, "/srv/Packages/x.oxmap");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path(), "/srv/Packages/x.oxmap");
    EXPECT_EQ(request->bind_address().as_str(), "0.0.0.0");
    EXPECT_EQ(request->identity(), identity);
    EXPECT_EQ(request->digest(), digest);
    EXPECT_EQ(request->port(), 0);

    // The path limit is 4096 bytes, and a NUL within the path is refused. Failures print the size
    // because the path itself may be thousands of characters long.
    const std::pair<std::string, bool> paths[] = {
        {"a", true}, {std::string(4096, 'p'), true},  {std::string(4097, 'p'), false},
        {"", false}, {std::string("a\0b", 3), false},
    };
    for (const auto& [path, valid] : paths)
        EXPECT_EQ(ContentServerRequest::try_new("::", 1, identity, digest, path).has_value(), valid)
            << path.size();
    EXPECT_FALSE(ContentServerRequest::try_new("", 1, identity, digest, "p"));
    EXPECT_FALSE(ContentServerRequest::try_new("any where", 1, identity, digest, "p"));
}

TEST(ContentDownloadBuffer, StartsEmptyWithZeroedStorage) {
    ContentDownloadBuffer buffer;
    EXPECT_EQ(buffer.storage().size(), 65536U);
    // ASSERT ends the test at the first nonzero byte instead of reporting up to 65536 failures.
    for (const std::uint8_t byte : buffer.storage())
        ASSERT_EQ(byte, 0);
    EXPECT_TRUE(buffer.payload().empty());
    EXPECT_EQ(buffer.total(), 0U);
    EXPECT_EQ(buffer.status(), 0U);
}

TEST(ContentDownloadBuffer, CommitReceiveAcceptsOnlyConsistentDeliveries) {
    using P = ContentDownloadProgress;
    struct Case {
        const char* name;
        std::uint64_t count, offset, total;
        std::uint32_t status;
        bool mark;
        std::optional<P> answer;  // none: refused
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The mark must be set exactly when offset plus count reaches the total. 100 + 10 = 110 needs
    // it, while 90 + 10 = 100 falls short of 110 and must not carry it. A delivery without bytes
    // can still be accepted as Advanced when it brings a valid status and total. Statuses 200 and
    // 206 are the ones accepted here.
    const Case cases[] = {
        {"last bytes with the mark", 10, 100, 110, 200, true, P::Complete},
        {"last bytes without the mark", 10, 100, 110, 200, false, std::nullopt},
        {"the mark before the end", 10, 90, 110, 206, true, std::nullopt},
        {"bytes inside", 10, 90, 110, 206, false, P::Received},
        {"status and total, no bytes", 0, 0, 1000, 200, false, P::Advanced},
        {"no bytes, 206", 0, 600, 1000, 206, false, P::Advanced},
        {"past the total", 11, 100, 110, 200, false, std::nullopt},
        {"offset overflows", 2, kMax, kMax, 200, false, std::nullopt},
        {"total 0", 0, 0, 0, 200, false, std::nullopt},
        {"total of 16 MiB", 1, kMiB16 - 1, kMiB16, 200, true, P::Complete},
        {"total above 16 MiB", 1, 0, kMiB16 + 1, 200, false, std::nullopt},
        {"more than the storage", 65537, 0, 70000, 200, false, std::nullopt},
        {"the whole storage", 65536, 0, 70000, 200, false, P::Received},
        {"status 404", 10, 0, 110, 404, false, std::nullopt},
        {"status 0", 10, 0, 110, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        ContentDownloadBuffer buffer;
        // Leaves count 5, total 50 and status 200 behind, so a refusal that kept any of them would
        // fail the zero checks below.
        ASSERT_TRUE(buffer.commit_receive(5, 0, 50, 200, false)) << c.name;  // something to clear
        const auto answer = buffer.commit_receive(c.count, c.offset, c.total, c.status, c.mark);
        // All refusals share one error kind, and a refused delivery must also empty the buffer, so
        // that nothing from the earlier delivery can be read as if it were current.
        if (!c.answer) {
            ASSERT_FALSE(answer) << c.name;
            EXPECT_EQ(answer.error(),
                      HostContentTransferError::of(TransferKind::InvalidHostResponse))
                << c.name;
            EXPECT_EQ(buffer.count(), 0U) << c.name;
            EXPECT_EQ(buffer.offset(), 0U) << c.name;
            EXPECT_EQ(buffer.total(), 0U) << c.name;
            EXPECT_EQ(buffer.status(), 0U) << c.name;
            continue;
        }
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, *c.answer) << c.name;
        EXPECT_EQ(buffer.payload().size(), c.count) << c.name;
        EXPECT_EQ(buffer.offset(), c.offset) << c.name;
        EXPECT_EQ(buffer.total(), c.total) << c.name;
        EXPECT_EQ(buffer.status(), c.status) << c.name;
    }
}

TEST(HostContentTransferError, HostCodesMapByTheirCause) {
    // Known codes are compared with of(kind), which is built without the host's number.
    const std::pair<std::int32_t, TransferKind> cases[] = {
        {-1, TransferKind::NotRunning},     {-2, TransferKind::InvalidArgument},
        {-3, TransferKind::Unavailable},    {-4, TransferKind::Io},
        {-5, TransferKind::Protocol},       {-6, TransferKind::NotFound},
        {-7, TransferKind::DigestMismatch}, {-8, TransferKind::RangeNotSatisfiable},
        {-9, TransferKind::TooLarge},       {-10, TransferKind::Busy},
    };
    for (const auto& [code, kind] : cases)
        EXPECT_EQ(HostContentTransferError::from_host(code), HostContentTransferError::of(kind))
            << code;
    // Codes outside -1 to -10, positive ones included, become HostRejected and carry the number
    // along, so an unknown code can still be reported.
    for (const std::int32_t code : {-11, 3, 1, 2, std::numeric_limits<std::int32_t>::min()})
        EXPECT_EQ(HostContentTransferError::from_host(code),
                  (HostContentTransferError{TransferKind::HostRejected, code}))
            << code;
    // Declaration order is part of the interface.
    EXPECT_EQ(static_cast<int>(TransferKind::Unavailable), 0);
    // Pinning kinds near the end catches one added or removed ahead of them, since that would
    // shift these numbers.
    EXPECT_EQ(static_cast<int>(TransferKind::Capacity), 10);
    EXPECT_EQ(static_cast<int>(TransferKind::InvalidHostResponse), 12);
}

TEST(HostContentStoreError, HostStatusesMapAndKeepTheStatus) {
    // This table is separate from the transfer one, and the same number can differ in meaning: -3
    // is Io here but Unavailable there. -11 and 2 have no kind of their own and fall to
    // HostRejected.
    const std::pair<std::int32_t, StoreKind> cases[] = {
        {-1, StoreKind::Unavailable},
        {-2, StoreKind::InvalidArgument},
        {-3, StoreKind::Io},
        {-4, StoreKind::UntrustedPath},
        {-5, StoreKind::Mismatch},
        {-6, StoreKind::Conflict},
        {-7, StoreKind::TooLarge},
        {-8, StoreKind::Capacity},
        {-9, StoreKind::Busy},
        {-10, StoreKind::Cancelled},
        {-11, StoreKind::HostRejected},
        {2, StoreKind::HostRejected},
    };
    // Unlike transfer errors, a store error holds on to the status even when its kind is known.
    for (const auto& [status, kind] : cases)
        EXPECT_EQ(HostContentStoreError::from_host(status), (HostContentStoreError{kind, status}))
            << status;
    EXPECT_EQ(static_cast<int>(StoreKind::Cancelled), 1);
    EXPECT_EQ(static_cast<int>(StoreKind::InvalidHostResponse), 11);
}

TEST(ContentStoreRequest, TotalBytesAsASize) {
    // Zero and anything above 16 MiB have no size. The largest 64-bit value shows that the limit
    // is applied to the full number, not to a narrowed one.
    const std::pair<std::uint64_t, bool> cases[] = {
        {0, false}, {1, true}, {kMiB16, true}, {kMiB16 + 1, false}, {~0ULL, false}};
    for (const auto& [total, valid] : cases) {
        ContentStoreRequest request;
        request.total_bytes = total;
        const auto size = request.total_bytes_usize();
        EXPECT_EQ(size.has_value(), valid) << total;
        if (size) {
            EXPECT_EQ(*size, total);
        }
    }
}

TEST(ContentStorePieces, OneRuleForAppendsAndRanges) {
    struct Case {
        std::uint64_t total, offset, length;
        bool valid;
    };
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // A piece needs 1 to 65536 bytes and must end within the total. Starting at 16 MiB - 65535, a
    // piece of 65536 bytes ends one byte too far. The kMax case wraps to 1 when summed, which
    // looks well inside the total, so the rule cannot rest on the plain sum. An empty piece is
    // refused even where it would sit exactly at the end.
    const Case cases[] = {
        {1000, 0, 1000, true},
        {1000, 999, 1, true},
        {1000, 1000, 1, false},
        {1000, 0, 0, false},
        {1000, 1000, 0, false},
        {kMiB16, 0, 65536, true},
        {kMiB16, 0, 65537, false},
        {kMiB16, kMiB16 - 65536, 65536, true},
        {kMiB16, kMiB16 - 65535, 65536, false},
        {kMiB16, kMax, 2, false},  // offset + length overflows
        {0, 0, 1, false},
        {kMiB16 + 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        ContentStoreRequest request;
        request.total_bytes = c.total;
        // Both predicates get the same arguments and the same expected answer, so a change to one
        // alone fails here.
        EXPECT_EQ(content_store_append_is_valid(request, c.offset, c.length), c.valid)
            << c.total << " " << c.offset << " " << c.length;
        EXPECT_EQ(content_store_read_range_is_valid(request, c.offset, c.length), c.valid)
            << c.total << " " << c.offset << " " << c.length;
    }
}

}  // namespace

}  // namespace content_values_test
