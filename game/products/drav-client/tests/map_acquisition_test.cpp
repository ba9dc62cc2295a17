// The map acquisition over a content store and a content transfer that the tests script, with
// frame times chosen by the tests: downloads, resumes, retries, time limits, the read-back, the
// worker's check and the commit, and each error's status reason.

#include "drav_client/map_acquisition.h"
#include "drav_client/map_package_worker.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "map_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace map_acquisition_test {

namespace {

using namespace drav_client_test;

using drav_client::ClientMapAcquisition;
using drav_client::ClientMapAcquisitionError;
using drav_client::ClientMapPackageError;
using drav_client::MapAcquisitionHost;
using drav_client::MapRetryReason;
using drav_protocol::MapStatusReason;
using Phase = drav_client::ClientMapAcquisitionPhase;
using ErrorKind = ClientMapAcquisitionError::Kind;

// Drives an acquisition with a clock the tests set by hand, so limits of many seconds are reached
// without waiting. The store and the transfer are fakes: a test scripts them before begin, passes
// the same pair to every begin and advance, and then reads what they recorded. The package check
// is done by a real worker and needs real time. A test that begins again calls clear_state first,
// and replaces a fake when its contents or counters must not carry over.
class Acquisition : public ::testing::Test {
  protected:
    MapAcquisitionHost host() { return {store_, transfer_}; }

    // Announces the true length, so a test that wants a size mismatch changes the offer instead.
    // Other settings, such as idle or chunks_per_start, and the recorded resumes stay as they
    // were.
    void serve(const Bytes& package, std::uint64_t per_poll = 65536) {
        transfer_.package = package;
        transfer_.announced = package.size();
        transfer_.per_poll = per_poll;
    }
    // Frames of `dt` until the phase is one of the final ones or `frames` ran out.
    void run(double dt, int frames = 20000) {
        // Running out of frames is not reported here, so the caller has to check the phase or the
        // error itself.
        for (int i = 0; i < frames; ++i) {
            now_ += dt;
            acquisition_.advance(host(), now_);
            if (acquisition_.phase() == Phase::Ready || acquisition_.phase() == Phase::Failed)
                return;
            // Other phases move with now_ alone, but the worker needs real time. Without the sleep
            // the frames could be used up before it answers; 20000 frames of 2 ms leave it about
            // 40 s.
            if (acquisition_.phase() == Phase::Preparing)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // An absent error becomes nullopt, which equals no kind, so a comparison fails cleanly instead
    // of reading an empty optional.
    std::optional<ErrorKind> error_kind() const {
        if (!acquisition_.error()) return std::nullopt;
        return acquisition_.error()->kind;
    }

    FakeStore store_;
    FakeTransfer transfer_;
    ClientMapAcquisition acquisition_{std::make_unique<drav_client::MapPackageWorker>()};
    double now_ = 100.0;
};

TEST_F(Acquisition, DownloadsChecksAndPublishesTheOfferedPackage) {
    const auto& p = iron();
    serve(p.bytes);
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
    EXPECT_EQ(acquisition_.phase(), Phase::Downloading);
    run(0.016);
    ASSERT_EQ(acquisition_.phase(), Phase::Ready) << *acquisition_.error();
    EXPECT_TRUE(acquisition_.prepared().has_value());
    EXPECT_EQ(store_.published, p.bytes);
    EXPECT_EQ(store_.commits, 1);
    EXPECT_EQ(acquisition_.received_bytes(), p.bytes.size());
    // Each start of the transfer records its offset, so a single 0 means one start from the
    // beginning and no retry.
    EXPECT_EQ(transfer_.resumes, std::vector<std::uint64_t>{0});
}

TEST_F(Acquisition, WhatTheStoreHoldsDecidesWhereToStart) {
    const auto& p = iron();
    {
        SCOPED_TRACE("published: read back and checked, no download, no commit");
        // No package is served in this case, so Ready can only come from the published copy.
        store_.published = p.bytes;
        acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
        EXPECT_EQ(acquisition_.phase(), Phase::ReadingPackage);
        run(0.016);
        EXPECT_EQ(acquisition_.phase(), Phase::Ready);
        EXPECT_EQ(store_.commits, 0);
        EXPECT_TRUE(transfer_.resumes.empty());
    }
    {
        SCOPED_TRACE("staged whole: no transfer, then a commit");
        // A new fake store also sets the commit count back to 0, so the one commit expected below
        // belongs to this case.
        store_ = {};
        store_.staged = p.bytes;
        acquisition_.clear_state();
        acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
        run(0.016);
        EXPECT_EQ(acquisition_.phase(), Phase::Ready);
        EXPECT_EQ(store_.commits, 1);
        // The transfer fake is not replaced between the cases, so this still covers the first one
        // too.
        EXPECT_TRUE(transfer_.resumes.empty());
    }
    {
        SCOPED_TRACE("staged in part: resumed from the staged length");
        store_ = {};
        // The stage holds the package's true first 1000 bytes, so the fetched rest completes it
        // and the check passes.
        store_.staged.assign(p.bytes.begin(), p.bytes.begin() + 1000);
        serve(p.bytes);
        acquisition_.clear_state();
        acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
        run(0.016);
        EXPECT_EQ(acquisition_.phase(), Phase::Ready);
        EXPECT_EQ(transfer_.resumes.back(), 1000u);
    }
    {
        SCOPED_TRACE("staged beyond the package: discarded");
        store_ = {};
        store_.staged = p.bytes;
        // One byte too many is enough: no resume offset could be right, and begin itself fails
        // before any frame runs.
        store_.staged.push_back(0);
        acquisition_.clear_state();
        acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
        EXPECT_EQ(acquisition_.phase(), Phase::Failed);
        ASSERT_EQ(error_kind(), ErrorKind::Store);
        EXPECT_EQ(acquisition_.error()->store.kind, StoreKind::InvalidHostResponse);
        EXPECT_EQ(store_.discards, 1);
    }
}

TEST_F(Acquisition, AnotherAnnouncedTotalIsASizeMismatchAndDiscardsTheStage) {
    auto fields = iron().fields;
    fields.package_bytes = 1000000;
    // The filler bytes do not match the offered digest either, but the total is what gets
    // reported, within five frames.
    serve(Bytes(1000001, 0x5A));
    acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
    run(0.016, 5);
    EXPECT_EQ(error_kind(), ErrorKind::SizeMismatch);
    EXPECT_EQ(store_.discards, 1);
    EXPECT_EQ(acquisition_.error()->status_reason(), MapStatusReason::HashMismatch);
}

TEST_F(Acquisition, StallsAreRetriedThreeTimesThenTheAcquisitionGivesUp) {
    // Each start of the download brings one chunk, then silence: enough for the progress rule,
    // never enough to finish.
    auto fields = iron().fields;
    fields.package_bytes = 1000000;
    serve(Bytes(1000000, 7), 65536);
    // Four starts bring 4 * 65536 = 262144 bytes in all, well short of the 1,000,000 offered.
    transfer_.chunks_per_start = 1;
    acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
    std::vector<double> waits;
    // 400 frames of 0.25 s are 100 s, more than the 75 s an acquisition may last, so the loop does
    // not cut the retries short.
    for (int i = 0; i < 400 && acquisition_.phase() != Phase::Failed; ++i) {
        now_ += 0.25;
        const auto before = acquisition_.phase();
        acquisition_.advance(host(), now_);
        // Taken on the frame that enters the wait, so the difference is the full delay. Steps of
        // 0.25 are exact in binary, which allows the plain comparison of doubles below.
        if (before == Phase::Downloading && acquisition_.phase() == Phase::RetryWaiting)
            waits.push_back(acquisition_.retry_at() - now_);
    }
    EXPECT_EQ(waits, (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_EQ(error_kind(), ErrorKind::RetriesExhausted);
    // Each retry goes on from what is staged, one chunk further. The first start and three retries
    // make four offsets; the fourth stall ends the acquisition.
    EXPECT_EQ(transfer_.resumes, (std::vector<std::uint64_t>{0, 65536, 131072, 196608}));
    EXPECT_EQ(acquisition_.retry_count(MapRetryReason::Transfer), 3);
}

TEST_F(Acquisition, TheProgressRuleCountsWholeWindows) {
    struct Case {
        const char* name;
        std::vector<double> frames;
        std::uint64_t per_poll;
        bool too_slow;
        double window_moved;
    };
    // 1,000,000 bytes to fetch: a window of 10 s needs 65,536 bytes, two windows in one long
    // frame 131,072. The rule runs before the frame's poll.
    const std::vector<double> ten_seconds(10, 1.0);
    // The poll comes after the rule, so nine polls count at the tenth one-second frame: 9 * 7000 =
    // 63,000 is under 65,536, and 9 * 7300 = 65,700 is over it. At 20 s the third case has one
    // chunk where two windows need two; the fourth has polled twice and just meets 131,072.
    for (const Case& c :
         {Case{"slow", ten_seconds, 7000, true, 0}, Case{"enough", ten_seconds, 7300, false, 10.0},
          Case{"one long frame short", {0.5, 19.5}, 65536, true, 0},
          Case{"one long frame enough", {0.5, 0.5, 19.0}, 65536, false, 20.0}}) {
        SCOPED_TRACE(c.name);
        store_ = {};
        transfer_ = {};
        auto fields = iron().fields;
        fields.package_bytes = 1000000;
        serve(Bytes(1000000, 1), c.per_poll);
        acquisition_.clear_state();
        // After clear_state an acquisition starts from the time given to begin, so the clock may
        // return to 100 and each window start can be compared with it.
        now_ = 100.0;
        acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
        for (const double dt : c.frames) {
            now_ += dt;
            acquisition_.advance(host(), now_);
        }
        EXPECT_EQ(error_kind() == ErrorKind::TooSlow, c.too_slow);
        if (!c.too_slow) {
            // The window moves by whole windows, not to the current frame by chance: 110 after ten
            // seconds, 120 after the single long frame that covers two.
            EXPECT_EQ(acquisition_.progress_window_start(), 100.0 + c.window_moved);
        }
    }
}

TEST_F(Acquisition, SeventyFiveSecondsEndItEvenWhileARetryWaits) {
    const auto& p = iron();
    serve(p.bytes);
    // An idle transfer brings nothing, so 8 s without progress puts the acquisition into the retry
    // wait.
    transfer_.idle = true;
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
    now_ += 8.0;
    acquisition_.advance(host(), now_);
    ASSERT_EQ(acquisition_.phase(), Phase::RetryWaiting);
    // 8 + 67 is exactly 75 s since begin. The limit counts from there, not from the latest retry,
    // and already holds when it is reached.
    acquisition_.advance(host(), now_ + 67.0);
    EXPECT_EQ(error_kind(), ErrorKind::TimedOut);
}

TEST_F(Acquisition, TimeMayNotGoBackwards) {
    const auto& p = iron();
    serve(p.bytes);
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
    // A step back of one millisecond is enough to fail a running acquisition.
    acquisition_.advance(host(), now_ - 0.001);
    EXPECT_EQ(error_kind(), ErrorKind::InvalidClock);
    acquisition_.clear_state();
    // begin checks its time too and refuses a negative one, without needing a frame.
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", -1.0);
    EXPECT_EQ(error_kind(), ErrorKind::InvalidClock);
}

TEST_F(Acquisition, ADisabledTransferUsesOnlyWhatIsPublished) {
    auto fields = iron().fields;
    fields.transfer_policy = MapTransferPolicy::Disabled;
    fields.content_port = 0;
    // Ten staged bytes would be a reason to resume under a policy that allows transfers; here they
    // do not help.
    store_.staged.assign(iron().bytes.begin(), iron().bytes.begin() + 10);
    // The empty address is accepted because nothing is to be fetched; the same address with a
    // download offer is an endpoint error.
    acquisition_.begin(host(), offer_of(fields), "", now_);
    EXPECT_EQ(error_kind(), ErrorKind::TransferDisabled);
    // A failed acquisition still remembers its request, so a caller can tell that the same offer
    // has already been tried.
    EXPECT_TRUE(acquisition_.matches_request(offer_of(fields), ""));

    store_ = {};
    store_.published = iron().bytes;
    acquisition_.clear_state();
    acquisition_.begin(host(), offer_of(fields), "", now_);
    run(0.016);
    EXPECT_EQ(acquisition_.phase(), Phase::Ready);
}

TEST_F(Acquisition, EndpointsAndRequests) {
    auto fields = iron().fields;
    acquisition_.begin(host(), offer_of(fields), "", now_);
    EXPECT_EQ(error_kind(), ErrorKind::InvalidEndpoint);
    acquisition_.clear_state();
    serve(iron().bytes);
    acquisition_.begin(host(), offer_of(fields), "10.0.0.7", now_);
    EXPECT_TRUE(acquisition_.matches_request(offer_of(fields), "10.0.0.7"));
    EXPECT_FALSE(acquisition_.matches_request(offer_of(fields), "10.0.0.8"));
    auto other = fields;
    // Only the port differs, which already makes it another request, just as another address does.
    other.content_port = 47072;
    EXPECT_FALSE(acquisition_.matches_request(offer_of(other), "10.0.0.7"));
    const std::uint64_t generation = acquisition_.generation();
    acquisition_.clear_state();
    // Clearing raises the generation by one and forgets the request, so a caller can tell a
    // restarted acquisition from one that went on.
    EXPECT_EQ(acquisition_.generation(), generation + 1);
    EXPECT_FALSE(acquisition_.matches_request(offer_of(fields), "10.0.0.7"));
}

TEST_F(Acquisition, ARefusedPackageIsAPackageErrorAndAStagedOneIsDiscarded) {
    auto fields = iron().fields;
    Bytes damaged = iron().bytes;
    // Inverting one byte keeps the length right, so the download completes and the damage is found
    // only when the package is checked.
    damaged[damaged.size() / 2] ^= 0xFF;
    serve(damaged);
    acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
    run(0.016);
    ASSERT_EQ(error_kind(), ErrorKind::Package);
    EXPECT_EQ(store_.discards, 1);
    // The discarded stage no longer counts as received, so the count returns to 0.
    EXPECT_EQ(acquisition_.received_bytes(), 0u);
}

TEST(AcquisitionErrors, EachErrorHasItsStatusReason) {
    using E = ClientMapAcquisitionError;
    namespace k = arena_data::portable_map_kind;
    // Wraps a raw archive kind in the two layers it passes through, since the reason is chosen
    // from the innermost kind.
    auto archive = [](std::uint8_t kind) {
        return E::of_package(ClientMapPackageError::from_archive({kind, "x"}));
    };
    // Transfer, store and package errors take their reason from the nested kind: Unavailable gives
    // Unsupported in both services, while a digest mismatch gives HashMismatch. The other errors
    // are decided by their own kind alone.
    const std::vector<std::pair<E, MapStatusReason>> table = {
        {E::of(ErrorKind::TransferDisabled), MapStatusReason::TransferDisabled},
        {E::of(ErrorKind::UnsupportedMap), MapStatusReason::Unsupported},
        {E::of(ErrorKind::InvalidEndpoint), MapStatusReason::Unsupported},
        {E::of(ErrorKind::InvalidClock), MapStatusReason::ValidationFailed},
        {E::of_transfer(HostContentTransferError::of(TransferKind::Unavailable)),
         MapStatusReason::Unsupported},
        {E::of_transfer(HostContentTransferError::of(TransferKind::DigestMismatch)),
         MapStatusReason::HashMismatch},
        {E::of_transfer(HostContentTransferError::of(TransferKind::Io)),
         MapStatusReason::ValidationFailed},
        {E::of_store(HostContentStoreError::of(StoreKind::Unavailable)),
         MapStatusReason::Unsupported},
        {E::of_store(HostContentStoreError::of(StoreKind::Mismatch)),
         MapStatusReason::HashMismatch},
        {E::of_store(HostContentStoreError::of(StoreKind::Conflict)),
         MapStatusReason::HashMismatch},
        {E::of_store(HostContentStoreError::of(StoreKind::Busy)),
         MapStatusReason::ValidationFailed},
        {E::of_package(ClientMapPackageError::of(ClientMapPackageError::Kind::NotAddressed)),
         MapStatusReason::TransferDisabled},
        {E::of_package(
             ClientMapPackageError::of(ClientMapPackageError::Kind::UnsupportedCompatibility)),
         MapStatusReason::Unsupported},
        {E::of_package(ClientMapPackageError::of(ClientMapPackageError::Kind::IdentityMismatch)),
         MapStatusReason::HashMismatch},
        {archive(k::UnsupportedCompiler), MapStatusReason::Unsupported},
        {archive(k::UnsupportedDependency), MapStatusReason::Unsupported},
        {archive(k::EntryHashMismatch), MapStatusReason::HashMismatch},
        {archive(k::PackageHashMismatch), MapStatusReason::HashMismatch},
        {archive(k::DuplicatePath), MapStatusReason::ValidationFailed},
        {archive(k::ValidationAllocationFailed), MapStatusReason::ValidationFailed},
        {archive(2), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::SizeMismatch), MapStatusReason::HashMismatch},
        {E::of(ErrorKind::Inactive), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::ReadBuffer), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::Worker), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::TimedOut), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::TooSlow), MapStatusReason::ValidationFailed},
        {E::of(ErrorKind::RetriesExhausted), MapStatusReason::ValidationFailed},
    };
    for (const auto& [error, reason] : table) {
        // Names the failing row by its printed error, as all rows share one assertion.
        SCOPED_TRACE(::testing::PrintToString(error));
        EXPECT_EQ(error.status_reason(), reason);
    }
}

}  // namespace

}  // namespace map_acquisition_test
