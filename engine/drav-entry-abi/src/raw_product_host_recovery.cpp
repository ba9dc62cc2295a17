// RawProductHost's RecoveryStore over the recovery and recovery read grant groups. A read never
// leaves partial data in the caller's buffer; broken host answers become InvalidHostResponse.

#include "drav_core/bounded_vec.h"
#include "drav_core/utf8.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_entry_abi/service_records_v1.h"
#include "drav_host_api/resource_grants.h"

#include <array>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using RecoveryErrorKind = HostRecoveryError::Kind;

// The status stays 0 unless a host code is worth keeping, which is the case only for HostRejected
// in error_of.
std::unexpected<HostRecoveryError> recovery_error(RecoveryErrorKind kind, std::int32_t status = 0) {
    return std::unexpected(HostRecoveryError::of(kind, status));
}

// Codes without a case keep their number inside HostRejected. kRecoveryOk and kRecoveryMissing
// have no case, so callers that give them a meaning of their own must test for them first.
HostRecoveryError error_of(std::int32_t code) {
    switch (code) {
        case kRecoveryNoRoot:
            return HostRecoveryError::of(RecoveryErrorKind::Unavailable);
        case kRecoveryInvalid:
            return HostRecoveryError::of(RecoveryErrorKind::InvalidArgument);
        case kRecoveryCapacity:
            return HostRecoveryError::of(RecoveryErrorKind::Capacity);
        case kRecoveryBusy:
            return HostRecoveryError::of(RecoveryErrorKind::Busy);
        case kRecoveryIo:
            return HostRecoveryError::of(RecoveryErrorKind::Io);
        default:
            return HostRecoveryError::of(RecoveryErrorKind::HostRejected, code);
    }
}

// Serves both the immediate answer to a start call and the final result of an operation reported
// by poll_recovery.
std::expected<void, HostRecoveryError> outcome_of(std::int32_t code) {
    if (code == kRecoveryOk) return {};
    return std::unexpected(error_of(code));
}

}  // namespace

// The host fills in a record with a context and the functions to read and destroy it. Until the
// reader is built, this method is responsible for that context and releases it on each refusing
// path where it can.
std::expected<ResourceReadGrant, HostRecoveryError> RawProductHost::grant_recovery_read(
    const RecoveryKey& key) noexcept {
    const auto& group = table_.recovery_read_grant;
    if (group.grant_read == nullptr) return recovery_error(RecoveryErrorKind::Unavailable);
    const std::string_view text = key.as_str();
    RawFileReadGrantV1 record{};
    const std::int32_t code = group.grant_read(group.context, text.data(),
                                               static_cast<std::uint32_t>(text.size()), &record);
    // Worked out before the code is looked at, because a host may have filled in the record and
    // still report failure. Both pointers are needed to release anything.
    const bool can_destroy = record.context != nullptr && record.destroy != nullptr;
    if (code != kRecoveryOk) {
        if (can_destroy) record.destroy(record.context);
        return std::unexpected(error_of(code));
    }
    // The size must match exactly; a larger record is refused too. The record may lack only its
    // read function, in which case the context is still destroyed below.
    if (record.version != kRecordVersion || record.size != sizeof record ||
        record.context == nullptr || record.read == nullptr || record.destroy == nullptr) {
        if (can_destroy) record.destroy(record.context);
        return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    }
    // The reader now holds the context and its destroy function, so nothing after this point may
    // destroy the context here.
    return ResourceReadGrant::adopt(std::make_unique<NativeReader>(
        record.version, record.size, record.context, record.read, record.destroy));
}

// Asks the host twice: first with no buffer to learn the size, then with a buffer of exactly that
// size. The result is true for a record that was read, false for one that does not exist, and an
// error otherwise.
std::expected<bool, HostRecoveryError> RawProductHost::read_recovery(
    const RecoveryKey& key, drav_core::BoundedVec<std::uint8_t>& buffer) noexcept {
    // Done before any early return, so an older record cannot be mistaken for the answer.
    buffer.clear();
    const auto& group = table_.recovery;
    if (group.read_recovery == nullptr) return recovery_error(RecoveryErrorKind::Unavailable);
    const std::string_view text = key.as_str();
    const auto key_length = static_cast<std::uint32_t>(text.size());
    std::uint64_t size = 0;
    std::int32_t code =
        group.read_recovery(group.context, text.data(), key_length, nullptr, 0, &size);
    // Only this first call treats a missing record as a normal answer. If the record vanishes
    // before the second call, that call's code goes to error_of and comes back as an error.
    if (code == kRecoveryMissing) return false;
    if (code != kRecoveryOk) return std::unexpected(error_of(code));
    // The size comes from the host, so it is limited before the buffer grows. With a capacity of
    // 100, a reported 101 gives Capacity and the second call is not made; a reported 0 gives the
    // same error.
    if (size == 0 || size > kRecoveryRecordMaxBytes || size > buffer.capacity() ||
        !buffer.try_resize(size))
        return recovery_error(RecoveryErrorKind::Capacity);
    std::uint64_t read = 0;
    code = group.read_recovery(group.context, text.data(), key_length, buffer.data(), size, &read);
    if (code != kRecoveryOk) {
        buffer.clear();
        return std::unexpected(error_of(code));
    }
    // Catches a record whose length differs between the calls: 40 bytes announced and 32 read
    // leaves 8 bytes that the host did not claim to write, so all are dropped.
    if (read != size) {
        buffer.clear();
        return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    }
    return true;
}

// Success means only that the host accepted the request. How the write ended is learned from
// poll_recovery, where request_tag lets the caller match the answer to this call.
std::expected<void, HostRecoveryError> RawProductHost::start_recovery_write(
    const RecoveryKey& key, std::uint64_t request_tag,
    std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.empty() || bytes.size() > kRecoveryRecordMaxBytes)
        return recovery_error(RecoveryErrorKind::Capacity);
    const auto& group = table_.recovery;
    if (group.start_write == nullptr) return recovery_error(RecoveryErrorKind::Unavailable);
    const std::string_view text = key.as_str();
    return outcome_of(group.start_write(group.context, text.data(),
                                        static_cast<std::uint32_t>(text.size()), request_tag,
                                        bytes.data(), bytes.size()));
}

// Follows the same start and poll pattern as a write, with no bytes to send.
std::expected<void, HostRecoveryError> RawProductHost::start_recovery_discard(
    const RecoveryKey& key, std::uint64_t request_tag) noexcept {
    const auto& group = table_.recovery;
    if (group.start_discard == nullptr) return recovery_error(RecoveryErrorKind::Unavailable);
    const std::string_view text = key.as_str();
    return outcome_of(group.start_discard(group.context, text.data(),
                                          static_cast<std::uint32_t>(text.size()), request_tag));
}

// Two failures are kept apart: an error from this method means that the poll itself failed or made
// no sense, while a failed write or discard is a successful poll with the error in its outcome.
std::expected<RecoveryPoll, HostRecoveryError> RawProductHost::poll_recovery() noexcept {
    const auto& group = table_.recovery;
    if (group.poll == nullptr) return recovery_error(RecoveryErrorKind::Unavailable);
    std::array<char, kRecoveryKeyMaxBytes> key{};
    std::int32_t key_length = 0;
    std::uint64_t tag = 0;
    std::int32_t operation = 0;
    std::int32_t result = 0;
    std::int32_t state = 0;
    const std::int32_t code =
        group.poll(group.context, key.data(), static_cast<std::uint32_t>(key.size()), &key_length,
                   &tag, &operation, &result, &state);
    if (code != kRecoveryOk) return std::unexpected(error_of(code));
    RecoveryPoll poll;
    switch (state) {
        case kRecoveryIdle:
            // Idle is reported by the default-constructed value, so the defaults of RecoveryPoll
            // matter here. The other outputs of the host are ignored unless the state is done.
            return poll;
        case kRecoveryPending:
            poll.state = RecoveryPoll::State::InProgress;
            return poll;
        case kRecoveryDone:
            break;
        default:
            return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    }
    // Must precede the view over key, which would otherwise reach outside the array. A length
    // equal to the array size is fine, since the view needs no terminator.
    if (key_length < 0 || static_cast<std::size_t>(key_length) > key.size())
        return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    const std::string_view text(key.data(), static_cast<std::size_t>(key_length));
    auto parsed = RecoveryKey::try_new(text);
    if (!drav_core::utf8::is_valid(text) || !parsed)
        return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    // Checked as a plain integer, so the cast below can only yield Write or Discard.
    if (operation != static_cast<std::int32_t>(RecoveryOperation::Write) &&
        operation != static_cast<std::int32_t>(RecoveryOperation::Discard))
        return recovery_error(RecoveryErrorKind::InvalidHostResponse);
    poll.state = RecoveryPoll::State::Finished;
    poll.key = *parsed;
    poll.request_tag = tag;
    poll.operation = static_cast<RecoveryOperation>(operation);
    poll.outcome = outcome_of(result);
    return poll;
}

}  // namespace drav_entry_abi
