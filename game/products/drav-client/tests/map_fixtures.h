/*
 * Replaces the two host services a map download needs, storage and network, with in-memory objects
 * whose behaviour a test sets through public fields. The code under test polls FakeTransfer for
 * chunks of its package, appends them to FakeStore's staged bytes, and starts and polls a commit
 * that makes those bytes the published package. Afterwards the test reads the counters and the
 * recorded resume offsets. The remaining functions turn the oracle's output into offer fields,
 * which a test may edit before they are validated as an offer.
 */
#pragma once
// A content store and a content transfer in memory that the map tests script, and the offer a
// server makes for a generated arena's package (facts from tools/oracles/oxmap_offer.py).

#include "drav_client/map_acquisition.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace drav_client_test {

using drav_host_api::ContentCommitPoll;
using drav_host_api::ContentDownloadProgress;
using drav_host_api::ContentStoreRequest;
using drav_host_api::HostContentStoreError;
using drav_host_api::HostContentTransferError;
using drav_protocol::MapOffer;
using drav_protocol::MapTransferPolicy;
using drav_protocol::Sha256Digest;
using StoreKind = HostContentStoreError::Kind;
using TransferKind = HostContentTransferError::Kind;
using Bytes = std::vector<std::uint8_t>;

// E is deduced from the argument, and the result converts to whichever std::expected the calling
// method returns, so one helper serves both the store and the transfer.
template <class E>
inline std::unexpected<E> refuse(E e) {
    return std::unexpected(e);
}

// A content store in memory: one staged file, one published package, and a commit that ends
// at the next poll unless told otherwise.
struct FakeStore : drav_host_api::ContentStore {
    Bytes staged;
    bool has_stage = false;
    // Once this holds a value, open_content_stage answers published whatever is staged.
    std::optional<Bytes> published;
    // The request of a started commit, kept so that the next poll can name it in its result; empty
    // means no commit is under way.
    std::optional<ContentStoreRequest> committing;
    int discards = 0;
    int commits = 0;
    // It stays set after use, so later commits are refused too until the test clears it.
    std::optional<HostContentStoreError> commit_outcome;  // a refused commit
    // While set, an append fails with this before its offset is looked at, and the staged bytes
    // stay as they were.
    std::optional<HostContentStoreError> append_error;

    std::expected<std::unique_ptr<drav_host_api::WorkerContentStoreWriter>, HostContentStoreError>
    acquire_content_store_writer() noexcept override {
        return refuse(HostContentStoreError::of(StoreKind::Unavailable));
    }
    std::expected<drav_host_api::ContentStageStatus, HostContentStoreError> open_content_stage(
        const ContentStoreRequest&) noexcept override {
        if (published) return drav_host_api::ContentStageStatus::published();
        has_stage = true;
        // The staged size tells the caller where to resume: if a test puts 100 bytes in staged,
        // the answer is staged(100).
        return drav_host_api::ContentStageStatus::staged(staged.size());
    }
    std::expected<std::uint64_t, HostContentStoreError> append_content_stage(
        const ContentStoreRequest&, std::uint64_t offset,
        std::span<const std::uint8_t> bytes) noexcept override {
        if (append_error) return refuse(*append_error);
        // Appends must be contiguous. With 100 bytes staged only offset 100 is taken; a gap, an
        // overlap or a repeated chunk is a Mismatch and writes nothing.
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
        // The published area may be read only once a package has been published or put there by
        // the test, because the optional is dereferenced here.
        const Bytes& from =
            area == drav_host_api::ContentStoreArea::Published ? *published : staged;
        // A range may end exactly at the end of the area. With 10 bytes held, offset 6 and a
        // buffer of 4 succeeds, while a buffer of 5 is refused without a partial copy.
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
        // Counts attempts, including those that commit_outcome refuses later. Nothing is published
        // before the poll.
        ++commits;
        committing = request;
        return {};
    }
    std::expected<ContentCommitPoll, HostContentStoreError> poll_content_stage_commit() noexcept
        override {
        if (!committing) return ContentCommitPoll::idle();
        // Copied before the reset, because the result has to carry the request while the following
        // poll has to answer idle.
        const auto request = *committing;
        committing.reset();
        // A refusal leaves the staged bytes in place, so another commit can be started on them.
        if (commit_outcome) return ContentCommitPoll::finished(request, refuse(*commit_outcome));
        published = staged;
        return ContentCommitPoll::finished(request, drav_host_api::ContentCommitOutcome::Committed);
    }
    std::expected<void, HostContentStoreError> discard_content_stage(
        const ContentStoreRequest&) noexcept override {
        ++discards;
        // After this the next append must start at offset 0. A published package is not touched.
        staged.clear();
        has_stage = false;
        return {};
    }
};

// A peer that serves `package` from the resume offset, `per_poll` bytes a poll, announcing
// `announced` as the total; or stays idle.
struct FakeTransfer : drav_host_api::ContentTransfer {
    Bytes package;
    // Independent of the package's real size, so a test can announce a total that differs from
    // what is served.
    std::uint64_t announced = 0;
    std::uint64_t per_poll = 65536;
    bool idle = false;
    int chunks_per_start = 0;  // 0: no limit; else idle after that many chunks
    int chunks_since_start = 0;
    bool running = false;
    std::uint64_t position = 0;
    // The resume offset of each start, in order, which shows where a restarted download took up
    // again.
    std::vector<std::uint64_t> resumes;

    std::expected<void, HostContentTransferError> start_content_download(
        const drav_host_api::ContentDownloadRequest& request) noexcept override {
        resumes.push_back(request.resume_offset);
        running = true;
        // The chunk limit counts per start: with chunks_per_start at 2, a restart gets two more
        // chunks before the peer goes idle again.
        chunks_since_start = 0;
        position = request.resume_offset;
        return {};
    }
    void stop_content_download() noexcept override { running = false; }
    std::expected<ContentDownloadProgress, HostContentTransferError> poll_content_download(
        drav_host_api::ContentDownloadBuffer& buffer, std::uint64_t budget) noexcept override {
        // A stopped transfer is an error, whereas an idle one is a normal answer without bytes.
        if (!running) return refuse(HostContentTransferError::of(TransferKind::NotRunning));
        if (idle || (chunks_per_start != 0 && chunks_since_start == chunks_per_start))
            return ContentDownloadProgress::Idle;
        ++chunks_since_start;
        // With a package of 100000 bytes, per_poll at 65536 and a larger budget, the first poll
        // from offset 0 gives 65536 bytes and the second 34464. The resume offset must not exceed
        // the package size, since the subtraction is unsigned.
        const std::uint64_t n = std::min({per_poll, budget, package.size() - position});
        std::copy_n(package.begin() + static_cast<long>(position), n, buffer.storage().begin());
        // Measured against the real package and not against announced, so the two can disagree on
        // purpose.
        const bool complete = position + n == package.size();
        // The buffer is told where this chunk begins, so position may move on only after the call.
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

inline std::string content_path(std::string_view relative) {
    return std::string(DRAV_BINARY_DIR) + "/content/" + std::string(relative);
}

// A generated arena's package and the offer a server makes for it (facts from oxmap_offer.py).
struct Package {
    Bytes bytes;
    MapOffer::Fields fields;
};

// The offer a server makes for `bytes`, from oxmap_offer.py's facts.
inline Package package_from(Bytes bytes, const std::map<std::string, std::string>& facts) {
    auto t = [](const std::string& v) { return *drav_protocol::ProtocolText<128>::try_new(v); };
    // A key the oracle did not print makes at() throw, so incomplete facts cannot turn into a
    // half-filled offer.
    auto u = [&](const char* key) { return static_cast<std::uint32_t>(std::stoul(facts.at(key))); };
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
    return Package{std::move(bytes), f};
}

// Loaded by the first caller and kept for the whole process, because the facts cost a Python run.
// Tests share this object and edit copies of its fields.
inline const Package& iron() {
    static const Package package = [] {
        const std::string path = content_path("maps/iron-meridian.oxmap");
        const std::string text = drav_test::read_file(path);
        const auto oracle = drav_test::run_python("oxmap_offer.py", {path});
        EXPECT_EQ(oracle.status, 0) << oracle.err;
        return package_from(Bytes(text.begin(), text.end()),
                            drav_test::key_value_lines(oracle.out));
    }();
    return package;
}

// Takes the fields by value, so a test can pass an edited copy. They must still form an offer that
// MapOffer accepts.
inline MapOffer offer_of(MapOffer::Fields fields) {
    auto offer = MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

}  // namespace drav_client_test
