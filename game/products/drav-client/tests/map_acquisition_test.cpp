// The map acquisition over a content store and a content transfer that the tests script, with
// frame times chosen by the tests: downloads, resumes, retries, time limits, the read-back, the
// worker's check and the commit, and each error's status reason.

#include "drav_client/map_acquisition.h"
#include "drav_client/map_package_worker.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using drav_client::ClientMapAcquisition;
using drav_client::ClientMapAcquisitionError;
using drav_client::ClientMapPackageError;
using drav_client::MapAcquisitionHost;
using drav_client::MapRetryReason;
using drav_host_api::ContentCommitPoll;
using drav_host_api::ContentDownloadProgress;
using drav_host_api::ContentStoreRequest;
using drav_host_api::HostContentStoreError;
using drav_host_api::HostContentTransferError;
using drav_protocol::MapOffer;
using drav_protocol::MapStatusReason;
using drav_protocol::MapTransferPolicy;
using drav_protocol::Sha256Digest;
using Phase = drav_client::ClientMapAcquisitionPhase;
using ErrorKind = ClientMapAcquisitionError::Kind;
using StoreKind = HostContentStoreError::Kind;
using TransferKind = HostContentTransferError::Kind;
using Bytes = std::vector<std::uint8_t>;

template <class E>
std::unexpected<E> refuse(E e) {
    return std::unexpected(e);
}

// A content store in memory: one staged file, one published package, and a commit that ends
// at the next poll unless told otherwise.
struct FakeStore : drav_host_api::ContentStore {
    Bytes staged;
    bool has_stage = false;
    std::optional<Bytes> published;
    std::optional<ContentStoreRequest> committing;
    int discards = 0;
    int commits = 0;
    std::optional<HostContentStoreError> commit_outcome;  // a refused commit
    std::optional<HostContentStoreError> append_error;

    std::expected<std::unique_ptr<drav_host_api::WorkerContentStoreWriter>, HostContentStoreError>
    acquire_content_store_writer() noexcept override {
        return refuse(HostContentStoreError::of(StoreKind::Unavailable));
    }
    std::expected<drav_host_api::ContentStageStatus, HostContentStoreError> open_content_stage(
        const ContentStoreRequest&) noexcept override {
        if (published) return drav_host_api::ContentStageStatus::published();
        has_stage = true;
        return drav_host_api::ContentStageStatus::staged(staged.size());
    }
    std::expected<std::uint64_t, HostContentStoreError> append_content_stage(
        const ContentStoreRequest&, std::uint64_t offset,
        std::span<const std::uint8_t> bytes) noexcept override {
        if (append_error) return refuse(*append_error);
        if (offset != staged.size()) return refuse(HostContentStoreError::of(StoreKind::Mismatch));
        staged.insert(staged.end(), bytes.begin(), bytes.end());
        return staged.size();
    }
    std::expected<void, HostContentStoreError> read_content_store(
        const ContentStoreRequest&, drav_host_api::ContentStoreArea,
        std::span<std::uint8_t>) noexcept override {
        return refuse(HostContentStoreError::of(StoreKind::Unavailable));
    }
    std::expected<void, HostContentStoreError> read_content_store_range(
        const ContentStoreRequest&, drav_host_api::ContentStoreArea area, std::uint64_t offset,
        std::span<std::uint8_t> buffer) noexcept override {
        const Bytes& from =
            area == drav_host_api::ContentStoreArea::Published ? *published : staged;
        if (offset + buffer.size() > from.size())
            return refuse(HostContentStoreError::of(StoreKind::InvalidArgument));
        std::copy_n(from.begin() + static_cast<long>(offset), buffer.size(), buffer.begin());
        return {};
    }
    drav_host_api::ContentCommitResult commit_content_stage(
        const ContentStoreRequest&) noexcept override {
        return refuse(HostContentStoreError::of(StoreKind::Unavailable));
    }
    std::expected<void, HostContentStoreError> start_content_stage_commit(
        const ContentStoreRequest& request) noexcept override {
        ++commits;
        committing = request;
        return {};
    }
    std::expected<ContentCommitPoll, HostContentStoreError> poll_content_stage_commit() noexcept
        override {
        if (!committing) return ContentCommitPoll::idle();
        const auto request = *committing;
        committing.reset();
        if (commit_outcome) return ContentCommitPoll::finished(request, refuse(*commit_outcome));
        published = staged;
        return ContentCommitPoll::finished(request, drav_host_api::ContentCommitOutcome::Committed);
    }
    std::expected<void, HostContentStoreError> discard_content_stage(
        const ContentStoreRequest&) noexcept override {
        ++discards;
        staged.clear();
        has_stage = false;
        return {};
    }
};

// A peer that serves `package` from the resume offset, `per_poll` bytes a poll, announcing
// `announced` as the total; or stays idle.
struct FakeTransfer : drav_host_api::ContentTransfer {
    Bytes package;
    std::uint64_t announced = 0;
    std::uint64_t per_poll = 65536;
    bool idle = false;
    int chunks_per_start = 0;  // 0: no limit; else idle after that many chunks
    int chunks_since_start = 0;
    bool running = false;
    std::uint64_t position = 0;
    std::vector<std::uint64_t> resumes;

    std::expected<void, HostContentTransferError> start_content_download(
        const drav_host_api::ContentDownloadRequest& request) noexcept override {
        resumes.push_back(request.resume_offset);
        running = true;
        chunks_since_start = 0;
        position = request.resume_offset;
        return {};
    }
    void stop_content_download() noexcept override { running = false; }
    std::expected<ContentDownloadProgress, HostContentTransferError> poll_content_download(
        drav_host_api::ContentDownloadBuffer& buffer, std::uint64_t budget) noexcept override {
        if (!running) return refuse(HostContentTransferError::of(TransferKind::NotRunning));
        if (idle || (chunks_per_start != 0 && chunks_since_start == chunks_per_start))
            return ContentDownloadProgress::Idle;
        ++chunks_since_start;
        const std::uint64_t n = std::min({per_poll, budget, package.size() - position});
        std::copy_n(package.begin() + static_cast<long>(position), n, buffer.storage().begin());
        const bool complete = position + n == package.size();
        const auto r = buffer.commit_receive(n, position, announced, 200, complete);
        position += n;
        return r;
    }
    std::expected<std::uint16_t, HostContentTransferError> start_content_server(
        const drav_host_api::ContentServerRequest&) noexcept override {
        return refuse(HostContentTransferError::of(TransferKind::Unavailable));
    }
    void stop_content_server() noexcept override {}
    std::expected<bool, HostContentTransferError> poll_content_server(
        std::uint64_t) noexcept override {
        return refuse(HostContentTransferError::of(TransferKind::Unavailable));
    }
};

std::string content_path(std::string_view relative) {
    return std::string(DRAV_BINARY_DIR) + "/content/" + std::string(relative);
}

// A generated arena's package and the offer a server makes for it (facts from oxmap_offer.py).
struct Package {
    Bytes bytes;
    MapOffer::Fields fields;
};

const Package& iron() {
    static const Package package = [] {
        const std::string path = content_path("maps/iron-meridian.oxmap");
        const std::string text = drav_test::read_file(path);
        const auto oracle = drav_test::run_python("oxmap_offer.py", {path});
        EXPECT_EQ(oracle.status, 0) << oracle.err;
        const auto facts = drav_test::key_value_lines(oracle.out);
        auto t = [](const std::string& v) { return *drav_protocol::ProtocolText<128>::try_new(v); };
        auto u = [&](const char* key) {
            return static_cast<std::uint32_t>(std::stoul(facts.at(key)));
        };
        MapOffer::Fields f{
            .gameplay = *Sha256Digest::try_new(facts.at("gameplaySha256")),
            .artifact = *Sha256Digest::try_new(facts.at("artifactSha256")),
            .package_bytes = u("packageBytes"),
            .compatibility = {.module_pack_set =
                                  *Sha256Digest::try_new(facts.at("modulePackSetSha256")),
                              .package_version = u("packageVersion"),
                              .arena_schema_version = u("arenaSchemaVersion"),
                              .compiler_version = t(facts.at("compilerVersion")),
                              .ruleset_version = t(facts.at("rulesetVersion")),
                              .generator_version = t(facts.at("generatorVersion"))},
            .content_port = 47071,
            .arena_id = t(facts.at("mapId")),
            .transfer_policy = MapTransferPolicy::LanHttpV1,
            .package_digest = *Sha256Digest::try_new(facts.at("packageSha256")),
        };
        return Package{Bytes(text.begin(), text.end()), f};
    }();
    return package;
}

MapOffer offer_of(MapOffer::Fields fields) {
    auto offer = MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

class Acquisition : public ::testing::Test {
  protected:
    MapAcquisitionHost host() { return {store_, transfer_}; }

    void serve(const Bytes& package, std::uint64_t per_poll = 65536) {
        transfer_.package = package;
        transfer_.announced = package.size();
        transfer_.per_poll = per_poll;
    }
    // Frames of `dt` until the phase is one of the final ones or `frames` ran out.
    void run(double dt, int frames = 20000) {
        for (int i = 0; i < frames; ++i) {
            now_ += dt;
            acquisition_.advance(host(), now_);
            if (acquisition_.phase() == Phase::Ready || acquisition_.phase() == Phase::Failed)
                return;
            if (acquisition_.phase() == Phase::Preparing)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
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
    EXPECT_EQ(transfer_.resumes, std::vector<std::uint64_t>{0});
}

TEST_F(Acquisition, WhatTheStoreHoldsDecidesWhereToStart) {
    const auto& p = iron();
    {
        SCOPED_TRACE("published: read back and checked, no download, no commit");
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
        store_ = {};
        store_.staged = p.bytes;
        acquisition_.clear_state();
        acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
        run(0.016);
        EXPECT_EQ(acquisition_.phase(), Phase::Ready);
        EXPECT_EQ(store_.commits, 1);
        EXPECT_TRUE(transfer_.resumes.empty());
    }
    {
        SCOPED_TRACE("staged in part: resumed from the staged length");
        store_ = {};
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
    transfer_.chunks_per_start = 1;
    acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
    std::vector<double> waits;
    for (int i = 0; i < 400 && acquisition_.phase() != Phase::Failed; ++i) {
        now_ += 0.25;
        const auto before = acquisition_.phase();
        acquisition_.advance(host(), now_);
        if (before == Phase::Downloading && acquisition_.phase() == Phase::RetryWaiting)
            waits.push_back(acquisition_.retry_at() - now_);
    }
    EXPECT_EQ(waits, (std::vector<double>{0.25, 0.5, 1.0}));
    EXPECT_EQ(error_kind(), ErrorKind::RetriesExhausted);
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
        now_ = 100.0;
        acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
        for (const double dt : c.frames) {
            now_ += dt;
            acquisition_.advance(host(), now_);
        }
        EXPECT_EQ(error_kind() == ErrorKind::TooSlow, c.too_slow);
        if (!c.too_slow) {
            EXPECT_EQ(acquisition_.progress_window_start(), 100.0 + c.window_moved);
        }
    }
}

TEST_F(Acquisition, SeventyFiveSecondsEndItEvenWhileARetryWaits) {
    const auto& p = iron();
    serve(p.bytes);
    transfer_.idle = true;
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
    now_ += 8.0;
    acquisition_.advance(host(), now_);
    ASSERT_EQ(acquisition_.phase(), Phase::RetryWaiting);
    acquisition_.advance(host(), now_ + 67.0);
    EXPECT_EQ(error_kind(), ErrorKind::TimedOut);
}

TEST_F(Acquisition, TimeMayNotGoBackwards) {
    const auto& p = iron();
    serve(p.bytes);
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", now_);
    acquisition_.advance(host(), now_ - 0.001);
    EXPECT_EQ(error_kind(), ErrorKind::InvalidClock);
    acquisition_.clear_state();
    acquisition_.begin(host(), offer_of(p.fields), "127.0.0.1", -1.0);
    EXPECT_EQ(error_kind(), ErrorKind::InvalidClock);
}

TEST_F(Acquisition, ADisabledTransferUsesOnlyWhatIsPublished) {
    auto fields = iron().fields;
    fields.transfer_policy = MapTransferPolicy::Disabled;
    fields.content_port = 0;
    store_.staged.assign(iron().bytes.begin(), iron().bytes.begin() + 10);
    acquisition_.begin(host(), offer_of(fields), "", now_);
    EXPECT_EQ(error_kind(), ErrorKind::TransferDisabled);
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
    other.content_port = 47072;
    EXPECT_FALSE(acquisition_.matches_request(offer_of(other), "10.0.0.7"));
    const std::uint64_t generation = acquisition_.generation();
    acquisition_.clear_state();
    EXPECT_EQ(acquisition_.generation(), generation + 1);
    EXPECT_FALSE(acquisition_.matches_request(offer_of(fields), "10.0.0.7"));
}

TEST_F(Acquisition, ARefusedPackageIsAPackageErrorAndAStagedOneIsDiscarded) {
    auto fields = iron().fields;
    Bytes damaged = iron().bytes;
    damaged[damaged.size() / 2] ^= 0xFF;
    serve(damaged);
    acquisition_.begin(host(), offer_of(fields), "127.0.0.1", now_);
    run(0.016);
    ASSERT_EQ(error_kind(), ErrorKind::Package);
    EXPECT_EQ(store_.discards, 1);
    EXPECT_EQ(acquisition_.received_bytes(), 0u);
}

TEST(AcquisitionErrors, EachErrorHasItsStatusReason) {
    using E = ClientMapAcquisitionError;
    namespace k = arena_data::portable_map_kind;
    auto archive = [](std::uint8_t kind) {
        return E::of_package(ClientMapPackageError::from_archive({kind, "x"}));
    };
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
        SCOPED_TRACE(::testing::PrintToString(error));
        EXPECT_EQ(error.status_reason(), reason);
    }
}

}  // namespace
