/*
 * Checks what goes into an artifact bundle and the locator that names its publication. A request
 * passes validate on its file count, non-empty contents, distinct paths and total size; a locator
 * must pass valid_relative_path before try_new copies it into the publication's own storage.
 * Failures come back as error values.
 */
#include "drav_host_api/artifact_bundles.h"

#include "drav_core/utf8.h"

namespace drav_host_api {

namespace detail {

bool is_utf8(std::string_view text) noexcept {
    return drav_core::utf8::is_valid(text);
}

}  // namespace detail

bool valid_relative_path(std::string_view path) noexcept {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    for (const char c : path) {
        // Where char is signed, bytes from 128 up would be negative and fail the test below 32;
        // the cast lets them through.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '\\') return false;
    }
    // Takes one segment per round: "a/../b" gives "a", then "..", which is refused. With no slash
    // left, substr takes the whole rest, so the last segment is checked before the loop ends.
    for (std::string_view rest = path;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

std::expected<void, HostArtifactBundleError> ArtifactBundleRequest::validate() const noexcept {
    using Kind = HostArtifactBundleError::Kind;
    if (files.empty() || files.size() > kArtifactBundleMaxFiles)
        return std::unexpected(HostArtifactBundleError::of(Kind::Capacity));
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ArtifactBundleFile& file = files[i];
        if (file.bytes.empty())
            return std::unexpected(HostArtifactBundleError::of(Kind::InvalidArgument));
        // Looks only at earlier files, so each pair is compared once.
        for (std::size_t earlier = 0; earlier < i; ++earlier)
            if (files[earlier].path == file.path)
                return std::unexpected(HostArtifactBundleError::of(Kind::InvalidArgument));
        // A span of bytes cannot exceed the address space, so only the bound can be passed.
        if (file.bytes.size() > kArtifactBundleMaxBytes - total)
            return std::unexpected(HostArtifactBundleError::of(Kind::Capacity));
        // Stays within kArtifactBundleMaxBytes because of the check above, so the subtraction
        // there cannot wrap in the next round.
        total += file.bytes.size();
    }
    return {};
}

std::expected<ArtifactBundlePublication, HostArtifactBundleError>
ArtifactBundlePublication::try_new(std::string_view locator) noexcept {
    using Kind = HostArtifactBundleError::Kind;
    // Syntax comes first, so a locator both malformed and too long answers InvalidArgument. The
    // length check must precede the copy, which writes one array element per byte.
    if (!valid_relative_path(locator))
        return std::unexpected(HostArtifactBundleError::of(Kind::InvalidArgument));
    if (locator.size() > kArtifactBundleLocatorMaxBytes)
        return std::unexpected(HostArtifactBundleError::of(Kind::Capacity));
    ArtifactBundlePublication publication;
    for (std::size_t i = 0; i < locator.size(); ++i)
        publication.bytes_[i] = locator[i];
    publication.length_ = locator.size();
    return publication;
}

}  // namespace drav_host_api
