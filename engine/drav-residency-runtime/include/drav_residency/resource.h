#pragma once
// The values with which the residency system describes a resource: identity, source, digest,
// storage kind, format code, byte limits and dependencies; the content key that names prepared
// content independently of identity and source; the session budget; lifecycle states, request
// status and the error values of the whole residency system, with their diagnostic texts.

#include "drav_core/inline_text.h"
#include "drav_core/sha256.h"

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace drav_residency {

class ResourceId {
  public:
    // None for 0.
    static std::optional<ResourceId> try_new(std::uint32_t value) noexcept;

    std::uint32_t get() const noexcept { return value_; }

    friend auto operator<=>(const ResourceId&, const ResourceId&) = default;

  private:
    explicit ResourceId(std::uint32_t value) noexcept : value_(value) {}
    std::uint32_t value_;
};

// "ResourceId(7)".
std::string debug_string(ResourceId id);

// The content key: SHA-256 over "residency-v1", storage, format, digest and the dependencies'
// keys. Ordered bytewise.
struct ResourceKey {
    std::array<std::uint8_t, 32> bytes{};

    friend auto operator<=>(const ResourceKey&, const ResourceKey&) = default;
};

inline constexpr std::size_t kLocatorCapacity = 4096;

// Where a resource's bytes are granted from: a host resource class and a relative locator.
class ResourceSource {
  public:
    // None for kind 0, an empty or over-long locator, a blank at either end, a control
    // character or a backslash.
    static std::optional<ResourceSource> try_new(std::uint32_t kind,
                                                 std::string_view text) noexcept;

    std::uint32_t kind() const noexcept { return kind_; }
    std::string_view locator() const noexcept { return locator_.as_str(); }

    friend bool operator==(const ResourceSource&, const ResourceSource&) = default;

  private:
    ResourceSource() = default;
    std::uint32_t kind_ = 0;
    drav_core::InlineText<kLocatorCapacity> locator_;
};

// Host resource classes of granted sources.
inline constexpr std::uint32_t kSourceKindModel = 18;
inline constexpr std::uint32_t kSourceKindSound = 20;

// Storage kinds.
inline constexpr std::uint32_t kStorageBlob = 1;
inline constexpr std::uint32_t kStorageModel = 2;
inline constexpr std::uint32_t kStorageAudio = 5;
inline constexpr std::uint32_t kStorageDependencyGroup = 6;
inline constexpr std::uint32_t kStorageBakedTerrain = 7;
inline constexpr std::uint32_t kStorageCompiledModel = 8;

// Format code of every kind but audio.
inline constexpr std::uint32_t kFormatDefault = 1;
// Audio format codes: buffering, codec, 1, 0, least significant byte first.
inline constexpr std::uint32_t kAudioWavSingle = 0x00010101;
inline constexpr std::uint32_t kAudioWavQueued = 0x00010102;
inline constexpr std::uint32_t kAudioMp3Single = 0x00010201;
inline constexpr std::uint32_t kAudioMp3Queued = 0x00010202;
bool is_audio_format(std::uint32_t format) noexcept;

inline constexpr std::size_t kMaxDependencies = 64;

// The SHA-256 of the empty byte string, the digest of every dependency group.
extern const drav_core::sha256::Digest kEmptyDigest;

struct ResourceSpec {
    ResourceId id;
    std::optional<ResourceSource> source;  // absent only for a dependency group
    drav_core::sha256::Digest digest{};
    std::uint32_t storage = 0;
    std::uint32_t format = kFormatDefault;
    std::uint64_t input_bytes = 0;
    std::uint64_t prepared_bytes = 0;
    std::uint64_t device_bytes = 0;
    std::vector<ResourceId> dependencies;

    // No source, storage 6, format 1, zero limits, the empty digest, the given dependencies.
    static ResourceSpec dependency_group(ResourceId id, std::vector<ResourceId> dependencies);

    // Storage fields consistent with the kind: a dependency group has no source, zero limits,
    // the empty digest, format 1 and at least one dependency; every other kind has a source and
    // non-zero input and prepared limits whose sum fits in 64 bits.
    bool valid_storage() const noexcept;

    friend bool operator==(const ResourceSpec&, const ResourceSpec&) = default;
};

// The content key of a resource description given its dependencies' keys in its dependency order.
ResourceKey content_key(const ResourceSpec& spec, std::span<const ResourceKey> dependency_keys);

enum class ResidencyState : std::uint8_t {
    Queued = 0,
    Reading = 1,
    Preparing = 2,
    AwaitingPromotion = 3,
    Resident = 4,
    Failed = 5,
    Cancelled = 6,
    Evicted = 7,
};
std::string_view name(ResidencyState state) noexcept;

enum class ResourceError : std::uint8_t {
    Busy = 0,
    Budget = 1,
    InvalidRequest = 2,
    SourceDenied = 3,
    Unavailable = 4,
    Io = 5,
    DigestMismatch = 6,
    InvalidData = 7,
    Cancelled = 8,
    WorkerPanic = 9,
    WorkerStopped = 10,
    StaleHandle = 11,
    NotResident = 12,
    GenerationExhausted = 13,
};
std::string_view name(ResourceError error) noexcept;

struct RequestStatus {
    ResidencyState state = ResidencyState::Evicted;
    std::optional<ResourceError> error;
    bool deadline_missed = false;

    friend bool operator==(const RequestStatus&, const RequestStatus&) = default;
};

// "RequestStatus { state: Preparing, error: None, deadline_missed: false }", a present error
// written Some(Budget).
std::string debug_string(const RequestStatus& status);

struct ManifestError;

struct ResidencyBudget {
    std::uint64_t memory_bytes = 0;
    std::uint64_t device_bytes = 0;
    std::uint64_t promotion_bytes_per_frame = 0;
    std::uint64_t promotion_time_per_frame = 0;  // nanoseconds
    std::uint32_t request_slots = 0;
    std::uint32_t retain_slots = 0;
    std::uint32_t promotion_steps_per_frame = 0;
    std::uint8_t workers = 0;

    // The game's values.
    static constexpr ResidencyBudget game() noexcept {
        return {805'306'368, 536'870'912, 4'194'304, 1'000'000, 256, 256, 16, 2};
    }

    // Workers 1 or 2, slot tables 1 to 65,536, memory not 0, and with device bytes the three
    // promotion limits non-zero; otherwise InvalidBudget.
    static std::expected<ResidencyBudget, ManifestError> validate(const ResidencyBudget& budget);

    friend bool operator==(const ResidencyBudget&, const ResidencyBudget&) = default;
};

}  // namespace drav_residency
