// The whole path on loopback, as the game takes it: the product's ContentTransfer and
// ContentStore over the host services table that the runtime builds, the package server and the
// download client in this process, the stage on disk and the commit worker. Also the runtime's
// wiring: the worker at start, its destruction at stop, the client and server stopped with it.

#include "content_test_support.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_native/content/commit_worker.h"
#include "drav_native/content/content_download.h"
#include "drav_native/content/content_server.h"
#include "drav_native/runtime/host_services_table.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_test_product/test_product.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace content_end_to_end_test {

namespace {

using namespace drav_content_test;
using namespace drav_entry_abi;
using namespace drav_host_api;
namespace fs = std::filesystem;

// The byte budget handed to each server poll and each download poll. It caps one call and does not
// promise that much per call: the first test expects at most 64 KiB to arrive per pump.
constexpr std::uint64_t kBudget = 262'144;
// The fixture builds its table with these flags and the runtime test starts its product with them,
// so both cover the store, the download and the server.
constexpr std::uint64_t kFlags =
    kCapabilityContentStore | kCapabilityContentDownload | kCapabilityContentServer;

// sha256sum's digest of a file.
std::string sha256sum(const drav_test::TempDir& folder, const fs::path& file) {
    // An outside tool computes the digest, so the check does not rest on the code under test. Its
    // output line is the digest, then the file name; 64 hex digits are the 256 bits of SHA-256.
    Child run({"/usr/bin/sha256sum", file.string()}, folder.path());
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), 0) << run.err();
    return run.out().substr(0, 64);
}

// A host record after reset with its storage's content slot on `root` and a commit worker on it.
struct HostRecord {
    explicit HostRecord(const fs::path& root)
        : host(std::make_unique<drav_native::ProductApplicationHost>()) {
        dravProductApplicationHostReset(host.get());
        // The slot is filled before the worker is created, because the worker takes its root from
        // it. The write is bounded by the size of one slot and always ends in a zero byte.
        std::snprintf(host->storage.slots[drav_native::kStorageContent],
                      sizeof host->storage.slots[0], "%s", root.c_str());
        host->content_commit_worker = dravProductApplicationContentCommitWorkerCreate(
            host->storage.slots[drav_native::kStorageContent]);
    }
    // The body runs before the members are destroyed, so the record still exists while the worker,
    // the client and the server are taken down.
    ~HostRecord() {
        dravProductApplicationContentCommitWorkerDestroy(host->content_commit_worker);
        networkContentClientStop();
        networkContentHostStop();
    }
    // Held by pointer, so the address that goes into the services table as a context stays the
    // same for the whole test.
    std::unique_ptr<drav_native::ProductApplicationHost> host;
};

// Drives a server and a client in one process through a single product host. The two have separate
// folders under temp_, so a file that turns up in the client's store must have come through the
// transfer or the writer. Nothing advances by itself except the commit worker: the tests must poll
// both ends.
class EndToEnd : public ::testing::Test {
  protected:
    EndToEnd() : record_(temp_.path() / "client-store") {
        HostServicesTableV1 table;
        // Built only after record_ has its worker, because the store groups of the table carry the
        // worker's address as their context.
        drav_native::build_host_services_table(*record_.host, kFlags, table);
        auto read = RawProductHost::read(&table);
        EXPECT_TRUE(read.has_value());
        product_.emplace(std::move(*read));

        package_ = make_package(16 * 1024 * 1024, 42, 0x91);
        source_ = temp_.path() / "server-store" / "Packages" / package_.published_name();
        write_file(source_, package_.bytes);
        // One request names the package for the stage, the commit and the read-back. Its identity,
        // digest and total must match the file that the server offers.
        request_.identity = package_.identity;
        request_.digest = package_.digest;
        request_.total_bytes = package_.total();
    }

    // Starts the server on a system-chosen port; the port.
    std::uint16_t serve() {
        // Port 0 asks the system for a free port, so parallel test runs do not collide. The real
        // number comes back from start_content_server.
        const auto server = ContentServerRequest::try_new("127.0.0.1", 0, package_.identity,
                                                          package_.digest, source_.string());
        EXPECT_TRUE(server.has_value());
        const auto port = product_->start_content_server(*server);
        EXPECT_TRUE(port.has_value());
        // ASSERT macros cannot be used in a function that returns a value, so a failed start is
        // passed on as port 0, which the tests check with ASSERT_NE.
        return port.value_or(0);
    }

    // What one run of pump_download saw. The offset and status come from the first chunk that
    // carried bytes and show where the server began its answer.
    struct Pumped {
        std::uint64_t pumps = 0;
        // The size of the whole stage after the last append, not the bytes moved in this run. A
        // resumed run therefore also ends at the package's total.
        std::uint64_t staged = 0;
        // All bits set means that no chunk has arrived yet; 0 would not do, since it is the valid
        // offset of a fresh download.
        std::uint64_t first_offset = ~0ULL;
        std::uint32_t first_status = 0;
        bool complete = false;
    };

    // Polls the download and the server alternately, appending every chunk to the stage, until
    // the download completes or `stop_at` bytes are staged.
    Pumped pump_download(std::uint64_t stop_at) {
        Pumped p;
        // On a time-out the loop just ends with complete still false, and the callers that need
        // the whole package assert on that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            // Io is the server's note that a connection failed in this pump (the stopped
            // download); the server itself goes on.
            const auto served = product_->poll_content_server(kBudget);
            EXPECT_TRUE(served.has_value() ||
                        served.error().kind == HostContentTransferError::Kind::Io);
            // The same buffer_ is used for each poll, so its payload, offset and status must be
            // used before the next round.
            const auto progress = product_->poll_content_download(buffer_, kBudget);
            ++p.pumps;
            if (!progress) {
                ADD_FAILURE() << "download failed: kind "
                              << static_cast<int>(progress.error().kind);
                break;
            }
            // The chunk is staged before the progress is examined, so bytes that arrive together
            // with Complete are not dropped.
            if (!buffer_.payload().empty()) {
                if (p.first_offset == ~0ULL) {
                    p.first_offset = buffer_.offset();
                    p.first_status = buffer_.status();
                }
                // The offset is the one the download reports, not a count kept here, so a wrong
                // resume position would show up in the append or in the digest.
                const auto size =
                    product_->append_content_stage(request_, buffer_.offset(), buffer_.payload());
                if (!size) {
                    ADD_FAILURE() << "append failed: kind " << static_cast<int>(size.error().kind);
                    break;
                }
                p.staged = *size;
            }
            if (*progress == ContentDownloadProgress::Complete) {
                p.complete = true;
                break;
            }
            // The stop is checked after a whole chunk, so the stage can end somewhat above
            // stop_at. With ~0ULL the limit is never reached and only completion, a failure or the
            // deadline ends the loop.
            if (p.staged >= stop_at) break;
            // Sleeps only when neither side had work. If the server poll gave an error, the loop
            // goes round again at once.
            if (*progress == ContentDownloadProgress::Idle && served && !*served)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return p;
    }

    void download_from(std::uint16_t port, std::uint64_t resume) {
        ContentDownloadRequest download{package_.identity, package_.digest, resume,
                                        *ContentTransferEndpoint::try_new("127.0.0.1", port)};
        // A failed ASSERT leaves only this helper, not the calling test; the pump that follows
        // then has to report the missing download.
        ASSERT_TRUE(product_->start_content_download(download));
    }

    // Commits on the worker and waits for its result.
    ContentCommitResult commit_on_worker() {
        // The start only hands the commit over; the result is fetched by polling every
        // millisecond. A poll error is returned as it is, so the caller's comparison with
        // Committed fails on it.
        EXPECT_TRUE(product_->start_content_stage_commit(request_));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto poll = product_->poll_content_stage_commit();
            if (!poll) return std::unexpected(poll.error());
            if (poll->state == ContentCommitPoll::State::Finished) {
                // Ties the result to this request, so the outcome of some other commit cannot pass
                // for it.
                EXPECT_EQ(poll->request, request_);
                return poll->outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Busy stands here for a commit that did not finish within 60 s.
        return std::unexpected(HostContentStoreError::of(HostContentStoreError::Kind::Busy));
    }

    // Both paths lie under the root given to record_. A package is in Incoming while it is being
    // staged and in Packages once it is committed.
    fs::path staged_path() const {
        return temp_.path() / "client-store" / "Incoming" / package_.staged_name();
    }
    fs::path published_path() const {
        return temp_.path() / "client-store" / "Packages" / package_.published_name();
    }

    // The order of the members matters: record_ is built from temp_'s path. Destruction runs
    // backwards, so product_ goes before the host record and the folder goes last.
    drav_test::TempDir temp_;
    HostRecord record_;
    std::optional<RawProductHost> product_;
    Package package_;
    fs::path source_;
    ContentStoreRequest request_;
    ContentDownloadBuffer buffer_;
};

TEST_F(EndToEnd, SixteenMebibytesDownloadedStagedAndPublished) {
    const std::uint16_t port = serve();
    ASSERT_NE(port, 0);
    const auto opened = product_->open_content_stage(request_);
    ASSERT_TRUE(opened);
    // The client's store is empty at this point, so opening the stage must report zero bytes held.
    ASSERT_EQ(*opened, ContentStageStatus::staged(0));

    download_from(port, 0);
    const Pumped p = pump_download(~0ULL);
    ASSERT_TRUE(p.complete);
    EXPECT_EQ(p.first_offset, 0U);
    // A download from offset 0 is answered with 200, the whole body; the resumed one in the next
    // test gets 206, partial content.
    EXPECT_EQ(p.first_status, 200U);
    EXPECT_EQ(p.staged, package_.total());
    // 16 MiB divided by 64 KiB is 16,777,216 / 65,536 = 256, so fewer pumps would mean that one of
    // them delivered more than its share.
    EXPECT_GE(p.pumps, 256U) << "at most 64 KiB is delivered per pump";
    const std::string source_digest = sha256sum(temp_, source_);
    EXPECT_EQ(source_digest, package_.digest_hex());
    EXPECT_EQ(sha256sum(temp_, staged_path()), source_digest);

    EXPECT_EQ(commit_on_worker(), ContentCommitOutcome::Committed);
    EXPECT_EQ(sha256sum(temp_, published_path()), source_digest);
    // The commit must leave no staged copy behind, and opening the same request again must report
    // it as published instead of starting a new stage.
    EXPECT_FALSE(fs::exists(staged_path()));
    const auto reopened = product_->open_content_stage(request_);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*reopened, ContentStageStatus::published());
    std::printf("16 MiB in %llu pumps\n", static_cast<unsigned long long>(p.pumps));
}

TEST_F(EndToEnd, AStoppedDownloadResumesFromTheStagedSize) {
    const std::uint16_t port = serve();
    ASSERT_NE(port, 0);
    download_from(port, 0);
    // Half of the package is 8 MiB, which leaves enough for the second run to be a real
    // continuation.
    const Pumped first = pump_download(package_.total() / 2);
    ASSERT_FALSE(first.complete);
    product_->stop_content_download();

    const auto opened = product_->open_content_stage(request_);
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->kind, ContentStageStatus::Kind::Staged);
    // The resume offset is taken from the store, as a client without any memory of the first run
    // would have to do. The comparison with first.staged shows that no appended byte was lost or
    // counted twice.
    const std::uint64_t held = opened->staged_bytes;
    EXPECT_EQ(held, first.staged);
    // With nothing held the second download would start afresh, and with everything held there
    // would be nothing left to fetch; either way the 206 below would prove nothing.
    ASSERT_GT(held, 0U);
    ASSERT_LT(held, package_.total());

    download_from(port, held);
    const Pumped rest = pump_download(~0ULL);
    ASSERT_TRUE(rest.complete);
    EXPECT_EQ(rest.first_offset, held);
    EXPECT_EQ(rest.first_status, 206U);
    // The digest of the whole file shows that the two runs join without a gap or an overlap.
    EXPECT_EQ(sha256sum(temp_, staged_path()), package_.digest_hex());
    EXPECT_EQ(commit_on_worker(), ContentCommitOutcome::Committed);
    EXPECT_EQ(sha256sum(temp_, published_path()), package_.digest_hex());
}

TEST_F(EndToEnd, TheProductsWriterPublishesAPackageHeldInMemory) {
    // No server, stage or commit worker call is made in this test: the bytes go straight from
    // memory to the published file.
    auto writer = product_->acquire_content_store_writer();
    ASSERT_TRUE(writer);
    EXPECT_EQ((*writer)->publish(request_, package_.bytes, CancelTest{}),
              ContentCommitOutcome::Committed);
    EXPECT_EQ(read_bytes(published_path()), package_.bytes);
    // The target is sized to the package's total beforehand. The package is compared twice, once
    // read from the disk directly and once through the product's own read.
    Bytes back(package_.total());
    ASSERT_TRUE(product_->read_content_store(request_, ContentStoreArea::Published, back));
    EXPECT_EQ(back, package_.bytes);
}

// The runtime: start with the content flags creates the worker on the content slot and builds the
// groups with it; stop destroys it and stops the client and the server.
TEST(ContentRuntime, StartCreatesTheWorkerAndStopTakesEverythingDown) {
    drav_test::TempDir temp;
    auto host = std::make_unique<drav_native::ProductApplicationHost>();
    dravProductApplicationHostReset(host.get());
    drav_test_product::TestProductDescriptor descriptor;
    // The flags are set before raw() is called, because the raw descriptor is a value taken at
    // that moment.
    descriptor.capability_flags = kFlags;
    const RawApplicationDescriptorV1 raw = descriptor.raw();
    EntryConstructor constructor;
    const RawApplicationEntryTableV1 entries =
        drav_test_product::test_product_entry_table(&constructor, descriptor);
    ASSERT_EQ(dravProductApplicationHostConfigureStorage(host.get(), &raw, nullptr), 1);
    // The content path is replaced after the storage is configured and before the start, since the
    // start creates the worker on whatever the slot then holds.
    std::snprintf(host->storage.slots[drav_native::kStorageContent], 4096, "%s",
                  (temp.path() / "Content").c_str());

    ASSERT_EQ(dravProductApplicationHostStart(host.get(), &raw, &entries, nullptr, nullptr, 0), 1)
        << host->last_status;
    ASSERT_NE(host->content_commit_worker, nullptr);
    EXPECT_STREQ(dravProductApplicationContentCommitWorkerRoot(host->content_commit_worker),
                 (temp.path() / "Content").c_str());

    HostServicesTableV1 table;
    drav_native::build_host_services_table(*host, kFlags, table);
    // The store and its writer share the worker as context, while the download and the server work
    // on the host record.
    EXPECT_EQ(table.content_store.context, host->content_commit_worker);
    EXPECT_EQ(table.content_store_writer.context, host->content_commit_worker);
    EXPECT_EQ(table.content_store.header.size, 80U);
    EXPECT_EQ(table.content_download.context, host.get());
    EXPECT_EQ(table.content_server.context, host.get());

    // A running server and download, which the stop must end.
    const Package package = make_package(1000, 3, 0x92);
    const fs::path path = temp.path() / package.published_name();
    write_file(path, package.bytes);
    std::uint16_t port = 0;
    ASSERT_EQ(
        table.content_server.start(table.content_server.context, "127.0.0.1", 9, 0,
                                   package.identity.data(), package.digest.data(), path.c_str(),
                                   static_cast<std::uint32_t>(path.string().size()), &port),
        0);
    // The last argument is the resume offset. The test pumps neither side before the stop, so it
    // has a live server and an unfinished download to end.
    ASSERT_EQ(table.content_download.start(table.content_download.context, "127.0.0.1", 9, port,
                                           package.identity.data(), package.digest.data(), 0),
              0);

    ASSERT_EQ(dravProductApplicationHostStop(host.get()), 1);
    EXPECT_EQ(host->content_commit_worker, nullptr);
    EXPECT_EQ(networkContentHostPort(), 0) << "the server was stopped";
    EXPECT_EQ(networkContentHostPump(1), -1);
    Bytes payload(16);
    // The record has a real 16-byte buffer behind it, so the refusal is not for want of room.
    RawContentDownloadExchangeV1 record{payload.data(), payload.size(), 0, 0, 0, 0, 0};
    EXPECT_EQ(networkContentClientPump(&record, 1), -1) << "the client was stopped";
    EXPECT_EQ(drav_native::activeRuntimeHost.load(), nullptr);
}

}  // namespace

}  // namespace content_end_to_end_test
