/*
 * Carries one map offer from request to checked package as a state machine that the caller steps
 * once per frame. `begin` asks the store what it already holds and enters either the download or
 * the read-back; `advance` then does one step of the current phase. Downloaded bytes go through
 * the shared chunk buffer into the store's stage, are read back whole and handed to the worker,
 * and a staged package that passes is committed, while a published one is ready at once. Transfer
 * and commit trouble can lead through a waiting phase back to the same step. The generation number
 * ties worker results to the current attempt, and the state must be cleared before each new
 * `begin`.
 */
#include "drav_client/map_acquisition.h"

#include "drav_client/map_package_worker.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <ostream>

namespace drav_client::map_acquisition {

namespace {

using drav_host_api::ContentDownloadProgress;
using drav_host_api::HostContentStoreError;
using drav_host_api::HostContentTransferError;
using drav_protocol::MapStatusReason;
using drav_protocol::MapTransferPolicy;
using StoreKind = HostContentStoreError::Kind;
using TransferKind = HostContentTransferError::Kind;
using Phase = ClientMapAcquisitionPhase;

HostContentStoreError store_error(StoreKind kind) noexcept {
    return HostContentStoreError::of(kind);
}

// Turns a refused package into the reason sent to the server. The first switch settles the
// refusals made outside the package reader; Archive leaves it and is sorted by the reader's own
// kind, where anything that is neither an unsupported version nor a hash mismatch counts as failed
// validation.
MapStatusReason package_reason(const ClientMapPackageError& e) noexcept {
    namespace k = arena_data::portable_map_kind;
    switch (e.kind) {
        case ClientMapPackageError::Kind::NotAddressed:
            return MapStatusReason::TransferDisabled;
        case ClientMapPackageError::Kind::UnsupportedCompatibility:
            return MapStatusReason::Unsupported;
        case ClientMapPackageError::Kind::IdentityMismatch:
            return MapStatusReason::HashMismatch;
        case ClientMapPackageError::Kind::Archive:
            break;
    }
    switch (e.archive.kind) {
        case k::UnsupportedPackageVersion:
        case k::UnsupportedArenaSchema:
        case k::UnsupportedCompiler:
        case k::UnsupportedRuleset:
        case k::UnsupportedGenerator:
        case k::UnsupportedDependency:
            return MapStatusReason::Unsupported;
        case k::EntryHashMismatch:
        case k::ArtifactHashMismatch:
        case k::PackageHashMismatch:
            return MapStatusReason::HashMismatch;
        default:
            return MapStatusReason::ValidationFailed;
    }
}

std::array<std::uint8_t, 32> bytes_of(const drav_protocol::Sha256Digest& digest) noexcept {
    return digest.to_bytes();
}

}  // namespace

// The answer is never None, as ClientMapReport::is_valid demands of a "failed" report. Clock,
// worker, buffer, timeout and retry failures have no reason of their own and share
// ValidationFailed through the default.
MapStatusReason ClientMapAcquisitionError::status_reason() const noexcept {
    switch (kind) {
        case Kind::TransferDisabled:
            return MapStatusReason::TransferDisabled;
        case Kind::UnsupportedMap:
        case Kind::InvalidEndpoint:
            return MapStatusReason::Unsupported;
        case Kind::Transfer:
            if (transfer.kind == TransferKind::Unavailable) return MapStatusReason::Unsupported;
            if (transfer.kind == TransferKind::DigestMismatch) return MapStatusReason::HashMismatch;
            return MapStatusReason::ValidationFailed;
        case Kind::Store:
            if (store.kind == StoreKind::Unavailable) return MapStatusReason::Unsupported;
            if (store.kind == StoreKind::Mismatch || store.kind == StoreKind::Conflict)
                return MapStatusReason::HashMismatch;
            return MapStatusReason::ValidationFailed;
        case Kind::Package:
            return package_reason(package);
        case Kind::SizeMismatch:
            return MapStatusReason::HashMismatch;
        default:
            return MapStatusReason::ValidationFailed;
    }
}

std::ostream& operator<<(std::ostream& out, const ClientMapAcquisitionError& error) {
    // Indexed by the enum value, so the order must follow Kind exactly: TransferDisabled is 0,
    // Transfer is 4, RetriesExhausted is 13. A new kind needs its name at the same place.
    static constexpr const char* kNames[] = {
        "TransferDisabled", "UnsupportedMap",  "InvalidEndpoint", "InvalidClock",
        "Transfer",         "Store",           "Package",         "SizeMismatch",
        "Inactive",         "ReadBuffer",      "Worker",          "TimedOut",
        "TooSlow",          "RetriesExhausted"};
    out << kNames[static_cast<std::size_t>(error.kind)];
    if (error.kind == ClientMapAcquisitionError::Kind::Transfer)
        out << "(" << static_cast<int>(error.transfer.kind) << ", " << error.transfer.status << ")";
    if (error.kind == ClientMapAcquisitionError::Kind::Store)
        out << "(" << static_cast<int>(error.store.kind) << ", " << error.store.status << ")";
    if (error.kind == ClientMapAcquisitionError::Kind::Package) out << "(" << error.package << ")";
    return out;
}

// --- reader ------------------------------------------------------------------------------------

bool MapArchiveReader::begin(const drav_host_api::ContentStoreRequest& request,
                             MapPackageLocation where) noexcept {
    // Clearing first means that a refused request leaves no location behind, and read_step treats
    // a reader without a location as an error.
    clear();
    if (request.total_bytes < 1 || request.total_bytes > drav_host_api::kContentStoreMaxBytes)
        return true;
    try {
        // With the full size reserved, the inserts in read_step never reallocate. That matters
        // because read_step is noexcept, so an allocation failure there would end the program,
        // while here it becomes an ordinary error.
        bytes.reserve(static_cast<std::size_t>(request.total_bytes));
    } catch (const std::bad_alloc&) {
        return true;
    }
    location = where;
    return false;
}

void MapArchiveReader::clear() noexcept {
    location.reset();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity of a
    // whole package.
    std::vector<std::uint8_t>().swap(bytes);
    position = 0;
}

// --- lifecycle ---------------------------------------------------------------------------------

ClientMapAcquisition::ClientMapAcquisition(
    std::unique_ptr<map_package_worker::MapPackageWorker> worker)
    : worker_(std::move(worker)) {}

// Defined here because the header only declares the worker, and destroying a unique_ptr needs the
// complete type. Destroying the worker waits for a job that is still running.
ClientMapAcquisition::~ClientMapAcquisition() = default;
// The source loses its worker, which clear_state and the failure paths use without a check, so a
// moved-from object is fit only for destruction.
ClientMapAcquisition::ClientMapAcquisition(ClientMapAcquisition&&) noexcept = default;

namespace {
// Wraps from the largest value to 1, not 0, because 0 is the default generation of a job or a poll
// result.
std::uint64_t next_generation(std::uint64_t g) noexcept {
    return g == UINT64_MAX ? 1 : g + 1;
}
}  // namespace

// Forgets everything about the last acquisition, including its error and retry counts, which
// nothing else resets. It has no host, so it can neither stop a download nor touch the stage; the
// caller stops the download first.
void ClientMapAcquisition::clear_state() noexcept {
    requested_offer_.reset();
    request_.reset();
    prepared_.reset();
    error_.reset();
    reader_.clear();
    content_port_ = 0;
    peer_address_.reset();
    chunk_.clear();
    worker_->cancel_pending();
    // cancel_pending drops only the waiting job. One that is already running goes on, and the new
    // generation makes prepare_step ignore its result.
    generation_ = next_generation(generation_);
    received_bytes_ = 0;
    retry_at_ = started_at_ = last_update_at_ = last_activity_at_ = progress_window_start_ = 0.0;
    progress_window_bytes_ = 0;
    retry_reason_.reset();
    phase_ = Phase::Idle;
    retry_counts_ = {};
}

// Drops the package data and any worker result still to come, but keeps the request, the offer and
// the byte count. A failed acquisition can therefore still be shown and still matches its offer.
void ClientMapAcquisition::abandon() noexcept {
    prepared_.reset();
    reader_.clear();
    worker_->cancel_pending();
    generation_ = next_generation(generation_);
}

void ClientMapAcquisition::fail_with(const Error& error) noexcept {
    abandon();
    error_ = error;
    retry_reason_.reset();
    phase_ = Phase::Failed;
}

// The store's answer is ignored because the callers are already failing with an error of their
// own, which a failed discard shouldn't hide.
void ClientMapAcquisition::discard(MapAcquisitionHost host) noexcept {
    if (request_) (void)host.store.discard_content_stage(*request_);
    received_bytes_ = 0;
}

// The download is stopped before the stage is discarded, so it isn't left running for a stage that
// is gone. `discard_stage` is for bytes or replies that can't be built upon; otherwise the stage
// is kept, and a later attempt can resume from it.
void ClientMapAcquisition::fail(MapAcquisitionHost host, const Error& error,
                                bool discard_stage) noexcept {
    host.transfer.stop_content_download();
    if (discard_stage && request_) discard(host);
    fail_with(error);
}

// Tells whether this acquisition already stands for the offer, whatever its phase, so a failed one
// matches too. For a LAN offer the address is compared in its parsed form, together with the port.
// A disabled offer has no endpoint, so port 0 is enough.
bool ClientMapAcquisition::matches_request(const drav_protocol::MapOffer& offer,
                                           std::string_view peer_address) const noexcept {
    if (!requested_offer_ || !(*requested_offer_ == offer)) return false;
    const auto& fields = offer.fields();
    switch (fields.transfer_policy) {
        case MapTransferPolicy::Preinstalled:
            return false;
        case MapTransferPolicy::Disabled:
            return content_port_ == 0;
        case MapTransferPolicy::LanHttpV1: {
            const auto address = drav_host_api::ContentTransferAddress::try_new(peer_address);
            return address && fields.content_port != 0 && fields.content_port == content_port_ &&
                   peer_address_ && *address == *peer_address_;
        }
    }
    return false;
}

// --- begin -------------------------------------------------------------------------------------

void ClientMapAcquisition::begin(MapAcquisitionHost host, const drav_protocol::MapOffer& offer,
                                 std::string_view peer_address, double now) noexcept {
    // A commit started by an earlier acquisition can outlive it in the store, and a new request
    // must not run beside it. A finished or idle commit lets the request through, and so does
    // Unavailable, which is left for opening the stage to report.
    const auto commit = host.store.poll_content_stage_commit();
    if (commit && commit->state == drav_host_api::ContentCommitPoll::State::Running)
        return fail_with(Error::of_store(store_error(StoreKind::Busy)));
    if (!commit && commit.error().kind != StoreKind::Unavailable)
        return fail_with(Error::of_store(commit.error()));
    if (!std::isfinite(now) || now < 0.0) return fail_with(Error::of(Error::Kind::InvalidClock));
    const auto& fields = offer.fields();
    const bool disabled = fields.transfer_policy == MapTransferPolicy::Disabled;
    // A disabled transfer is not refused outright: the package may already be published in the
    // store. Finding it there takes its digest and size, so an offer without them ends here.
    if (disabled && (!fields.package_digest || fields.package_bytes == 0))
        return fail_with(Error::of(Error::Kind::TransferDisabled));
    if (!is_supported_map_compatibility(fields.compatibility))
        return fail_with(Error::of(Error::Kind::UnsupportedMap));
    std::optional<drav_host_api::ContentTransferAddress> address;
    std::uint16_t port = 0;
    if (!disabled) {
        address = drav_host_api::ContentTransferAddress::try_new(peer_address);
        if (!address || fields.content_port == 0)
            return fail(host, Error::of(Error::Kind::InvalidEndpoint), false);
        port = fields.content_port;
    }
    if (!fields.package_digest) return fail_with(Error::of(Error::Kind::TransferDisabled));

    request_ = drav_host_api::ContentStoreRequest{.identity = bytes_of(fields.artifact),
                                                  .digest = bytes_of(*fields.package_digest),
                                                  .total_bytes = fields.package_bytes};
    // Failures above this point leave no requested offer, so after a cleared state matches_request
    // answers false for them. Failures below keep it.
    requested_offer_ = offer;
    content_port_ = port;
    peer_address_ = address;
    // The 75 second limit counts from here and isn't restarted by retries: a download begun at 100
    // and still transferring at 175 has timed out.
    started_at_ = last_update_at_ = last_activity_at_ = progress_window_start_ = now;
    progress_window_bytes_ = 0;

    const auto opened = host.store.open_content_stage(*request_);
    if (!opened) return fail(host, Error::of_store(opened.error()), false);
    // A published package needs no download, but it is still read and checked like a new one. The
    // received count stays at 0 until that check has passed.
    if (opened->kind == drav_host_api::ContentStageStatus::Kind::Published)
        return begin_store_read(host, MapPackageLocation::Stored);
    const std::uint64_t staged = opened->staged_bytes;
    if (staged > request_->total_bytes)
        return fail(host, Error::of_store(store_error(StoreKind::InvalidHostResponse)), true);
    // Bytes staged by an earlier attempt count as received but also as the start of the progress
    // window, so they can't make a slow server look fast.
    received_bytes_ = progress_window_bytes_ = staged;
    // With transfers disabled only a published package will do. Even a complete stage is refused,
    // though it is kept.
    if (disabled) return fail(host, Error::of(Error::Kind::TransferDisabled), false);
    if (staged == request_->total_bytes) return begin_store_read(host, MapPackageLocation::Staged);
    start_transfer(host, now);
}

// --- transfer ----------------------------------------------------------------------------------

void ClientMapAcquisition::start_transfer(MapAcquisitionHost host, double now) noexcept {
    const auto server = peer_address_ ? drav_host_api::ContentTransferEndpoint::try_new(
                                            peer_address_->as_str(), content_port_)
                                      : std::nullopt;
    if (content_port_ == 0 || !request_ || !server)
        return fail(host, Error::of(Error::Kind::InvalidEndpoint), false);
    const drav_host_api::ContentDownloadRequest download{.identity = request_->identity,
                                                         .digest = request_->digest,
                                                         .resume_offset = received_bytes_,
                                                         .server = *server};
    // A start that fails is sorted like a failure during the download, so a busy host here leads
    // to a retry and not to the end.
    if (auto started = host.transfer.start_content_download(download); !started)
        return handle_transfer_error(host, started.error(), now);
    // The retry counts are not reset by a successful start, so three transfer retries are all that
    // one acquisition gets. The stall clock does start afresh.
    retry_reason_.reset();
    phase_ = Phase::Downloading;
    last_activity_at_ = now;
}

// Three outcomes: a wrong digest, range or size means that the stage can't be continued, so it is
// discarded; a stopped, failed or busy transfer may work later and is retried; anything else ends
// the acquisition but keeps the stage.
void ClientMapAcquisition::handle_transfer_error(MapAcquisitionHost host,
                                                 const HostContentTransferError& error,
                                                 double now) noexcept {
    switch (error.kind) {
        case TransferKind::DigestMismatch:
        case TransferKind::RangeNotSatisfiable:
        case TransferKind::TooLarge:
            return fail(host, Error::of_transfer(error), true);
        case TransferKind::NotRunning:
        case TransferKind::Io:
        case TransferKind::Busy:
            return schedule_retry(host, MapRetryReason::Transfer, now);
        default:
            return fail(host, Error::of_transfer(error), false);
    }
}

// The wait doubles with each retry of the same reason: 0.25, 0.5 and 1 second, and a fourth
// request fails. Transfer and commit have separate counts. The checked map is not dropped here, so
// a commit retry needs no second check.
void ClientMapAcquisition::retry(MapRetryReason reason, double now) noexcept {
    auto& count = retry_counts_[static_cast<std::size_t>(reason)];
    if (count >= kRetriesPerReason) return fail_with(Error::of(Error::Kind::RetriesExhausted));
    retry_at_ = now + 0.25 * std::ldexp(1.0, count);
    ++count;
    retry_reason_ = reason;
    phase_ = Phase::RetryWaiting;
    last_activity_at_ = now;
}

void ClientMapAcquisition::schedule_retry(MapAcquisitionHost host, MapRetryReason reason,
                                          double now) noexcept {
    host.transfer.stop_content_download();
    retry(reason, now);
}

// Applies the overall limit and a minimum speed of one 64 KiB chunk per 10 second window. A call
// that finds the speed sufficient also moves the window on; before a full window has passed, only
// the overall limit counts.
std::optional<ClientMapAcquisitionError> ClientMapAcquisition::progress_error(double now) noexcept {
    if (!request_) return std::nullopt;
    if (now - started_at_ >= kTimeoutSeconds) return Error::of(Error::Kind::TimedOut);
    const std::uint64_t total = request_->total_bytes;
    if (received_bytes_ < total && now - progress_window_start_ >= kProgressWindowSeconds) {
        double start = progress_window_start_;
        std::uint64_t windows = 0;
        // Frames may be far apart, so several windows can end at once. 25 seconds after the
        // window's start gives 2 windows, asks for 131072 bytes and moves the start by 20 seconds;
        // the other 5 count towards the next window.
        while (now - start >= kProgressWindowSeconds) {
            start += kProgressWindowSeconds;
            ++windows;
        }
        const std::uint64_t left =
            total > progress_window_bytes_ ? total - progress_window_bytes_ : 0;
        // Never asks for more than was missing at the window's start. With 10000 bytes missing
        // then, those 10000 are the requirement, so a download still unfinished after the window
        // is too slow.
        const std::uint64_t required = std::min(left, windows * kChunkBytes);
        const std::uint64_t progress =
            received_bytes_ > progress_window_bytes_ ? received_bytes_ - progress_window_bytes_ : 0;
        if (progress < required) return Error::of(Error::Kind::TooSlow);
        progress_window_start_ = start;
        // The next window is measured from the present count; bytes beyond the requirement are not
        // carried over.
        progress_window_bytes_ = std::max(progress_window_bytes_, received_bytes_);
    }
    return std::nullopt;
}

void ClientMapAcquisition::accept_downloaded_chunk(MapAcquisitionHost host, bool final,
                                                   double now) noexcept {
    if (!request_) return fail(host, Error::of(Error::Kind::Inactive), false);
    // The server's total must equal the offered size, or these bytes belong to some other package
    // and the stage is discarded.
    if (chunk_.total() != request_->total_bytes)
        return fail(host, Error::of(Error::Kind::SizeMismatch), true);
    // Chunks must join without gap or overlap, since the received count is also the stage's length
    // and the resume offset.
    if (chunk_.offset() != received_bytes_)
        return fail(host, Error::of(Error::Kind::Inactive), true);
    // An empty chunk is valid and still counts as activity; the final one may be empty when all
    // bytes came earlier.
    if (chunk_.count() == 0) {
        last_activity_at_ = now;
    } else {
        const auto appended =
            host.store.append_content_stage(*request_, chunk_.offset(), chunk_.payload());
        if (!appended) {
            const auto kind = appended.error().kind;
            // Only refusals that concern the bytes themselves cost the stage; after other store
            // errors it is kept.
            const bool bad_bytes = kind == StoreKind::InvalidArgument ||
                                   kind == StoreKind::Mismatch || kind == StoreKind::TooLarge;
            return fail(host, Error::of_store(appended.error()), bad_bytes);
        }
        const std::uint64_t end = chunk_.offset() + chunk_.count();
        // The store has to answer with the new length of the stage. A chunk of 65536 bytes at
        // offset 131072 must give 196608; any other answer means that the count here and the stage
        // have parted.
        if (*appended != end || end > request_->total_bytes)
            return fail(host, Error::of_store(store_error(StoreKind::InvalidHostResponse)), true);
        received_bytes_ = end;
        last_activity_at_ = now;
    }
    // Checked after the count has grown, so this chunk helps to meet the required speed. The
    // overall limit still applies to a chunk that completes the package.
    if (const auto slow = progress_error(now)) return fail(host, *slow, false);
    if (!final) return;
    if (received_bytes_ == request_->total_bytes)
        return begin_store_read(host, MapPackageLocation::Staged);
    fail(host, Error::of(Error::Kind::SizeMismatch), true);
}

// --- read back, check and publish --------------------------------------------------------------

void ClientMapAcquisition::begin_store_read(MapAcquisitionHost host,
                                            MapPackageLocation where) noexcept {
    host.transfer.stop_content_download();
    if (!request_) return fail_with(Error::of(Error::Kind::Inactive));
    // Running out of memory says nothing about the package, so the stage or the published file
    // stays.
    if (reader_.begin(*request_, where)) return fail_with(Error::of(Error::Kind::ReadBuffer));
    phase_ = Phase::ReadingPackage;
}

// Reached from a passed check and from a commit retry, both with the checked map held. The phase
// is set first because an I/O error replaces it with the waiting phase and other errors with
// Failed.
void ClientMapAcquisition::start_prepared_commit(MapAcquisitionHost host, double now) noexcept {
    if (!request_) return fail(host, Error::of(Error::Kind::Inactive), false);
    phase_ = Phase::Committing;
    const auto started = host.store.start_content_stage_commit(*request_);
    if (started) return;
    host.transfer.stop_content_download();
    if (started.error().kind == StoreKind::Io) return retry(MapRetryReason::Commit, now);
    fail_with(Error::of_store(started.error()));
}

// Reads at most one chunk per call, so that a large package is spread over many frames, and hands
// the whole to the worker in the same call that reads the last piece.
void ClientMapAcquisition::read_step(MapAcquisitionHost host) noexcept {
    if (!request_ || !requested_offer_) return fail(host, Error::of(Error::Kind::Inactive), false);
    chunk_.clear();
    if (!reader_.location)
        return fail(host, Error::of_store(store_error(StoreKind::InvalidArgument)), false);
    const std::uint64_t total = request_->total_bytes;
    if (reader_.position > total)
        return fail(host, Error::of_store(store_error(StoreKind::InvalidHostResponse)), false);
    if (reader_.position < total) {
        // A package of 150000 bytes is read as 65536, 65536 and 18928.
        const std::uint64_t n = std::min(total - reader_.position, kChunkBytes);
        const auto area = *reader_.location == MapPackageLocation::Stored
                              ? drav_host_api::ContentStoreArea::Published
                              : drav_host_api::ContentStoreArea::Staged;
        const auto target = chunk_.storage().first(static_cast<std::size_t>(n));
        if (auto read =
                host.store.read_content_store_range(*request_, area, reader_.position, target);
            !read)
            return fail(host, Error::of_store(read.error()), false);
        reader_.bytes.insert(reader_.bytes.end(), target.begin(), target.end());
        reader_.position += n;
    }
    if (reader_.position != total) return;
    const MapPackageLocation where = *reader_.location;
    // The location is copied and the bytes are moved out before the clear, which would drop both.
    // Moving spares a second copy of the whole package.
    std::vector<std::uint8_t> package = std::move(reader_.bytes);
    reader_.clear();
    // The generation and the location travel with the job and come back with its result, where
    // they tell whether it is still wanted and whether a commit must follow.
    if (worker_->submit(generation_, where, *requested_offer_, std::move(package)))
        return fail(host, Error::of(Error::Kind::Worker), false);
    phase_ = Phase::Preparing;
}

void ClientMapAcquisition::prepare_step(MapAcquisitionHost host) noexcept {
    auto polled = worker_->poll();
    using Kind = map_package_worker::MapPackageWorkerPoll::Kind;
    if (polled.kind == Kind::Pending) return;
    // Tested before the failure below, so that an earlier acquisition's job can't fail this one.
    // The phase stays Preparing, and the next frame polls again.
    if (polled.generation != generation_) return;  // a job of an earlier acquisition
    if (polled.kind == Kind::Failed) return fail(host, Error::of(Error::Kind::Worker), false);
    auto& result = *polled.result;
    const MapPackageLocation where = polled.location.value_or(MapPackageLocation::Staged);
    if (!result) {
        host.transfer.stop_content_download();
        // Failing to get memory for the check says nothing about the bytes, so such a stage is
        // kept for a later attempt. Other refusals discard it, or the same bytes would be found
        // and refused again. A published package isn't discarded here.
        const bool allocation = result.error().kind == ClientMapPackageError::Kind::Archive &&
                                result.error().archive.kind ==
                                    arena_data::portable_map_kind::ValidationAllocationFailed;
        if (where == MapPackageLocation::Staged && !allocation) discard(host);
        return fail_with(Error::of_package(result.error()));
    }
    prepared_ = std::move(*result);
    // For a published package this is the first time the count is set; nothing was downloaded.
    received_bytes_ = request_ ? request_->total_bytes : 0;
    if (where == MapPackageLocation::Stored) {
        phase_ = Phase::Ready;
        return;
    }
    // `advance` has just set last_update_at_ to this frame's time, so a retry is scheduled from
    // the present.
    start_prepared_commit(host, last_update_at_);
}

void ClientMapAcquisition::commit_step(MapAcquisitionHost host, double now) noexcept {
    if (!request_) return fail(host, Error::of(Error::Kind::Inactive), false);
    const auto polled = host.store.poll_content_stage_commit();
    if (!polled) return fail(host, Error::of_store(polled.error()), false);
    using State = drav_host_api::ContentCommitPoll::State;
    const auto mismatch = Error::of_store(store_error(StoreKind::InvalidHostResponse));
    switch (polled->state) {
        // This phase is entered only with a commit begun, so a store that knows of none has given
        // an invalid answer.
        case State::Idle:
            return fail(host, mismatch, false);
        case State::Running:
            if (!(polled->request == *request_)) fail(host, mismatch, false);
            return;
        case State::Finished:
            // The outcome counts only for this very request; another package's success must not
            // make this one ready.
            if (!(polled->request == *request_)) return fail(host, mismatch, false);
            if (polled->outcome) {
                retry_reason_.reset();
                phase_ = Phase::Ready;
                return;
            }
            // An I/O error may pass, so the commit is tried again from the same stage after a
            // wait. Other errors are final.
            if (polled->outcome.error().kind == StoreKind::Io)
                return schedule_retry(host, MapRetryReason::Commit, now);
            return fail(host, Error::of_store(polled->outcome.error()), false);
    }
}

// --- advance -----------------------------------------------------------------------------------

void ClientMapAcquisition::advance(MapAcquisitionHost host, double now) noexcept {
    switch (phase_) {
        case Phase::Idle:
        case Phase::Ready:
        case Phase::Failed:
            return;
        default:
            break;
    }
    // Written as a negation so that NaN fails as well as a clock that runs backwards.
    if (!(now >= last_update_at_)) return fail(host, Error::of(Error::Kind::InvalidClock), false);
    last_update_at_ = now;
    // Waiting to resume a transfer uses up its time limits just like downloading. Reading,
    // checking and committing are not timed here, and neither is a wait for a commit.
    const bool transferring =
        phase_ == Phase::Downloading ||
        (phase_ == Phase::RetryWaiting && retry_reason_ == MapRetryReason::Transfer);
    if (transferring) {
        if (const auto slow = progress_error(now)) return fail(host, *slow, false);
    }
    switch (phase_) {
        case Phase::Downloading: {
            const auto polled = host.transfer.poll_content_download(chunk_, kChunkBytes);
            if (!polled) return handle_transfer_error(host, polled.error(), now);
            switch (*polled) {
                case ContentDownloadProgress::Received:
                    return accept_downloaded_chunk(host, false, now);
                case ContentDownloadProgress::Complete:
                    return accept_downloaded_chunk(host, true, now);
                case ContentDownloadProgress::Advanced:
                    // Progress without bytes to hand over: it holds off the stall, but not the
                    // minimum speed, which counts bytes.
                    last_activity_at_ = now;
                    return;
                case ContentDownloadProgress::Idle:
                    // After 8 seconds without activity the transfer is stopped and, after the
                    // wait, resumed from the last staged byte.
                    if (now - last_activity_at_ >= kStallSeconds)
                        schedule_retry(host, MapRetryReason::Transfer, now);
                    return;
            }
            return;
        }
        case Phase::RetryWaiting: {
            if (now < retry_at_) return;
            const auto reason = retry_reason_;
            // Cleared before the step is repeated, because a step that fails again sets the reason
            // anew for the next wait.
            retry_reason_.reset();
            if (reason == MapRetryReason::Transfer) return start_transfer(host, now);
            if (reason == MapRetryReason::Commit) return start_prepared_commit(host, now);
            return fail(host, Error::of(Error::Kind::RetriesExhausted), false);
        }
        case Phase::ReadingPackage:
            return read_step(host);
        case Phase::Preparing:
            return prepare_step(host);
        case Phase::Committing:
            return commit_step(host, now);
        default:
            return;
    }
}

}  // namespace drav_client::map_acquisition
