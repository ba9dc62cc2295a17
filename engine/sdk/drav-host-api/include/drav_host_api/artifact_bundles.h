#pragma once
// Artifact bundles: up to 32 generated files that the host keeps under a namespace and a 32-byte
// digest, published as one directory atomically and addressed afterwards by the locator
// "generated/<namespace>/<64 hex digits>", which the host resolves wherever an asset or resource
// locator is accepted.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace drav_host_api {

struct CancelTest;

inline constexpr std::size_t kArtifactBundleMaxFiles = 32;
inline constexpr std::uint64_t kArtifactBundleMaxBytes = 64ull * 1024 * 1024;
inline constexpr std::size_t kArtifactBundleLocatorMaxBytes = 240;

namespace detail {
bool is_utf8(std::string_view text) noexcept;
}  // namespace detail

// UTF-8 of at most N bytes, stored inline.
template <std::size_t N>
class ArtifactBundleText {
  public:
    static std::optional<ArtifactBundleText> try_new(std::string_view text) noexcept {
        if (text.size() > N || !detail::is_utf8(text)) return std::nullopt;
        ArtifactBundleText out;
        for (std::size_t i = 0; i < text.size(); ++i)
            out.bytes_[i] = text[i];
        out.length_ = text.size();
        return out;
    }
    std::string_view as_str() const noexcept { return {bytes_.data(), length_}; }
    friend bool operator==(const ArtifactBundleText& a, const ArtifactBundleText& b) noexcept {
        return a.as_str() == b.as_str();
    }

  private:
    std::array<char, N> bytes_{};
    std::size_t length_ = 0;
};

// The host accepts 1 to 32 lower-case letters, digits and hyphens.
using ArtifactBundleNamespace = ArtifactBundleText<32>;
// A relative path inside the bundle; the host accepts what valid_relative_path accepts.
using ArtifactBundlePath = ArtifactBundleText<160>;

// Not empty; no leading or trailing "/"; no byte below 32, no "\" and no 127; no segment empty,
// "." or "..".
bool valid_relative_path(std::string_view path) noexcept;

struct HostArtifactBundleError {
    enum class Kind : std::uint8_t {
        Cancelled,            // -6
        Unavailable,          // no host function, or -1
        InvalidArgument,      // -2, or refused by the product
        Capacity,             // -3, or refused by the product
        Conflict,             // -4
        Io,                   // -5
        InvalidHostResponse,  // an answer that contradicts the request
        HostRejected,         // any other status, kept in status
    };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // the host's code when the host reported the error

    static constexpr HostArtifactBundleError of(Kind kind, std::int32_t status = 0) noexcept {
        return {kind, status};
    }
    friend bool operator==(const HostArtifactBundleError&,
                           const HostArtifactBundleError&) = default;
};

// The bytes stay the caller's.
struct ArtifactBundleFile {
    std::span<const std::uint8_t> bytes;
    ArtifactBundlePath path;
};

struct ArtifactBundleRequest {
    std::span<const ArtifactBundleFile> files;
    ArtifactBundleNamespace bundle_namespace;
    std::array<std::uint8_t, 32> digest{};

    // 1 to 32 files (else Capacity); then per file in order: no bytes, or a path equal to an
    // earlier file's, is InvalidArgument; a running total past 64 MiB is Capacity.
    std::expected<void, HostArtifactBundleError> validate() const noexcept;
};

// The locator of a published bundle.
class ArtifactBundlePublication {
  public:
    // InvalidArgument for a text that fails valid_relative_path, Capacity past 240 bytes.
    static std::expected<ArtifactBundlePublication, HostArtifactBundleError> try_new(
        std::string_view locator) noexcept;
    std::string_view locator() const noexcept { return {bytes_.data(), length_}; }

  private:
    std::array<char, kArtifactBundleLocatorMaxBytes> bytes_{};
    std::size_t length_ = 0;
};

using ArtifactBundlePublishResult =
    std::expected<ArtifactBundlePublication, HostArtifactBundleError>;

// Publishes bundles of one namespace from the thread that holds it.
class WorkerArtifactBundleWriter {
  public:
    virtual ~WorkerArtifactBundleWriter() = default;
    // The request's namespace must be the writer's; `cancel` is asked between the host's steps.
    virtual ArtifactBundlePublishResult publish(const ArtifactBundleRequest& request,
                                                const CancelTest& cancel) noexcept = 0;
};

// A writer together with the namespace it was acquired for.
struct ArtifactBundleWriterHandle {
    std::unique_ptr<WorkerArtifactBundleWriter> writer;
    ArtifactBundleNamespace bundle_namespace;
};

class ArtifactBundleStore {
  public:
    virtual std::expected<ArtifactBundleWriterHandle, HostArtifactBundleError>
    acquire_artifact_bundle_writer(const ArtifactBundleNamespace& bundle_namespace) noexcept = 0;
    virtual ArtifactBundlePublishResult publish_artifact_bundle(
        const ArtifactBundleRequest& request) noexcept = 0;

  protected:
    ~ArtifactBundleStore() = default;
};

namespace artifact_bundles {
using ::drav_host_api::ArtifactBundleFile;
using ::drav_host_api::ArtifactBundleNamespace;
using ::drav_host_api::ArtifactBundlePath;
using ::drav_host_api::ArtifactBundlePublication;
using ::drav_host_api::ArtifactBundleRequest;
using ::drav_host_api::ArtifactBundleStore;
using ::drav_host_api::HostArtifactBundleError;
using ::drav_host_api::valid_relative_path;
}  // namespace artifact_bundles

namespace artifact_writer {
using ::drav_host_api::ArtifactBundleWriterHandle;
using ::drav_host_api::WorkerArtifactBundleWriter;
}  // namespace artifact_writer

}  // namespace drav_host_api
