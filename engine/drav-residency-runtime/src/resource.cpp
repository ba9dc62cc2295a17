/*
 * Checks the plain values the runtime is built on and turns them into hashes and text. Ids,
 * sources, storage shapes and budgets are tested before use, and a bad one comes back as nullopt,
 * false or a ManifestError. A ResourceSpec that passes can be hashed by content_key(), which takes
 * the keys of the dependencies as input, so keys have to be computed from the leaves upward.
 */
#include "drav_residency/resource.h"

#include "drav_core/utf8.h"
#include "drav_residency/manifest.h"

#include <fmt/core.h>

namespace drav_residency {

// Zero is refused because the worker pool uses resource 0 to mark an idle worker.
std::optional<ResourceId> ResourceId::try_new(std::uint32_t value) noexcept {
    if (value == 0) return std::nullopt;
    return ResourceId(value);
}

std::string debug_string(ResourceId id) {
    return fmt::format("ResourceId({})", id.get());
}

// Walks the text once, scalar by scalar, and refuses malformed UTF-8, control scalars, backslashes
// and white space at either end. White space inside is kept: "a b" passes, " a" and "a " do not.
std::optional<ResourceSource> ResourceSource::try_new(std::uint32_t kind,
                                                      std::string_view text) noexcept {
    namespace utf8 = drav_core::utf8;
    // The size limit counts bytes, not scalars. Refusing empty text here also guarantees that the
    // loop runs at least once and sets `last`.
    if (kind == 0 || text.empty() || text.size() > kLocatorCapacity) return std::nullopt;
    std::string_view rest = text;
    bool first = true;
    char32_t last = 0;
    while (!rest.empty()) {
        const auto decoded = utf8::decode_next(rest);
        if (!decoded) return std::nullopt;
        const char32_t c = decoded->scalar;
        if (utf8::is_control_scalar(c) || c == U'\\') return std::nullopt;
        if (first && utf8::is_white_scalar(c)) return std::nullopt;
        first = false;
        last = c;
        rest.remove_prefix(decoded->length);
    }
    // Whether a scalar is the final one is known only after the loop, so the trailing white space
    // test waits until here.
    if (utf8::is_white_scalar(last)) return std::nullopt;
    ResourceSource source;
    source.kind_ = kind;
    if (!source.locator_.write_str(text)) return std::nullopt;
    return source;
}

bool is_audio_format(std::uint32_t format) noexcept {
    return format == kAudioWavSingle || format == kAudioWavQueued || format == kAudioMp3Single ||
           format == kAudioMp3Queued;
}

// A group reads no bytes, so this digest of empty input lets it pass the same digest comparison in
// run_job() as a blob.
const drav_core::sha256::Digest kEmptyDigest = drav_core::sha256::digest(std::string_view{});

// Fills the fields as valid_storage() demands for a group. An empty dependency list is accepted
// here but fails that check.
ResourceSpec ResourceSpec::dependency_group(ResourceId id, std::vector<ResourceId> dependencies) {
    return ResourceSpec{
        id, std::nullopt,           kEmptyDigest, kStorageDependencyGroup, kFormatDefault, 0, 0,
        0,  std::move(dependencies)};
}

// A group must carry no source and no sizes and needs at least one dependency. Other storage needs
// a source and nonzero input and prepared sizes whose sum fits in 64 bits. With prepared_bytes at
// UINT64_MAX the subtraction leaves 0, so even an input of 1 byte is refused without the sum ever
// wrapping.
bool ResourceSpec::valid_storage() const noexcept {
    if (storage == kStorageDependencyGroup) {
        return !source && input_bytes == 0 && prepared_bytes == 0 && device_bytes == 0 &&
               digest == kEmptyDigest && format == kFormatDefault && !dependencies.empty();
    }
    return source.has_value() && input_bytes != 0 && prepared_bytes != 0 &&
           input_bytes <= UINT64_MAX - prepared_bytes;
}

namespace {
// Writes the low byte first by shifting, so the hash does not depend on the host's byte order:
// 0x01020304 is fed as 04 03 02 01.
void put_u32(drav_core::sha256::Hasher& hasher, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 24)};
    hasher.update(std::span<const std::uint8_t>(bytes));
}
}  // namespace

// Neither the id nor the source goes into the hash, so two specs with equal storage, format,
// digest and dependency keys share one key. Dependency order counts, and a change deep in the
// graph reaches the top through the nested keys. The fields after the prefix have fixed widths and
// need no separators; altering their order or the prefix changes the resulting keys.
ResourceKey content_key(const ResourceSpec& spec, std::span<const ResourceKey> dependency_keys) {
    drav_core::sha256::Hasher hasher;
    hasher.update(std::string_view("residency-v1"));
    put_u32(hasher, spec.storage);
    put_u32(hasher, spec.format);
    hasher.update(std::span<const std::uint8_t>(spec.digest));
    for (const ResourceKey& key : dependency_keys) {
        hasher.update(std::span<const std::uint8_t>(key.bytes));
    }
    return ResourceKey{std::move(hasher).finish()};
}

std::string_view name(ResidencyState state) noexcept {
    switch (state) {
        case ResidencyState::Queued:
            return "Queued";
        case ResidencyState::Reading:
            return "Reading";
        case ResidencyState::Preparing:
            return "Preparing";
        case ResidencyState::AwaitingPromotion:
            return "AwaitingPromotion";
        case ResidencyState::Resident:
            return "Resident";
        case ResidencyState::Failed:
            return "Failed";
        case ResidencyState::Cancelled:
            return "Cancelled";
        case ResidencyState::Evicted:
            return "Evicted";
    }
    // Reached just for a value outside the enumerators, since the cases above return.
    return "Evicted";
}

std::string_view name(ResourceError error) noexcept {
    switch (error) {
        case ResourceError::Busy:
            return "Busy";
        case ResourceError::Budget:
            return "Budget";
        case ResourceError::InvalidRequest:
            return "InvalidRequest";
        case ResourceError::SourceDenied:
            return "SourceDenied";
        case ResourceError::Unavailable:
            return "Unavailable";
        case ResourceError::Io:
            return "Io";
        case ResourceError::DigestMismatch:
            return "DigestMismatch";
        case ResourceError::InvalidData:
            return "InvalidData";
        case ResourceError::Cancelled:
            return "Cancelled";
        case ResourceError::WorkerPanic:
            return "WorkerPanic";
        case ResourceError::WorkerStopped:
            return "WorkerStopped";
        case ResourceError::StaleHandle:
            return "StaleHandle";
        case ResourceError::NotResident:
            return "NotResident";
        case ResourceError::GenerationExhausted:
            return "GenerationExhausted";
    }
    return "InvalidData";
}

// Doubled braces print as single ones, giving for example "RequestStatus { state: Queued, error:
// None, deadline_missed: false }".
std::string debug_string(const RequestStatus& status) {
    const std::string error =
        status.error ? fmt::format("Some({})", name(*status.error)) : std::string("None");
    return fmt::format("RequestStatus {{ state: {}, error: {}, deadline_missed: {} }}",
                       name(status.state), error, status.deadline_missed);
}

// The limit of two workers matches Residency::fits(), which charges input buffers for two at most.
// The per-frame promotion limits must be nonzero only if there is a device budget; with
// device_bytes at 0 they are ignored.
std::expected<ResidencyBudget, ManifestError> ResidencyBudget::validate(
    const ResidencyBudget& budget) {
    const bool valid = (budget.workers == 1 || budget.workers == 2) && budget.request_slots >= 1 &&
                       budget.request_slots <= 65'536 && budget.retain_slots >= 1 &&
                       budget.retain_slots <= 65'536 && budget.memory_bytes != 0 &&
                       (budget.device_bytes == 0 || (budget.promotion_bytes_per_frame != 0 &&
                                                     budget.promotion_time_per_frame != 0 &&
                                                     budget.promotion_steps_per_frame != 0));
    if (!valid) return std::unexpected(ManifestError{ManifestErrorKind::InvalidBudget, {}});
    return budget;
}

}  // namespace drav_residency
