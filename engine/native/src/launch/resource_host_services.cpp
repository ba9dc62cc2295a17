// The host services of the logical resources and resource grants groups, and the host's asset
// resolver: argument checks, then the functions of the installed content bindings table.

#include "drav_native/bundles/artifact_bundles.h"
#include "drav_native/launch/content_bindings.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/storage/file_read_grant.h"

#include <cstring>
#include <type_traits>

namespace {

using drav_native::ProductApplicationHost;

// These two checks tie the exported functions to the pointer types the entry ABI declares. If a
// parameter changes on one side only, the build stops here instead of a caller passing arguments
// the function does not expect.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadResourceV1),
                             drav_entry_abi::HostReadResourceFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostGrantResourceV1),
                             drav_entry_abi::HostGrantResourceFnV1>);

// Both codes go back across the C boundary as plain integers, next to whatever code an installed
// binding returns, so changing a value changes what callers see.
constexpr std::int32_t kResourceNotAvailable = 1;
constexpr std::int32_t kResourceInvalid = 4;
// Counts the locator's bytes without a terminator; the stack copy in the grant function has one
// byte more for the NUL.
constexpr std::size_t kMaxArtifactLocatorBytes = 4096;

// True when exactly one of the two says "no locator": a null pointer with length 5, or a real
// pointer with length 0. Null with length 0 passes, so a caller that needs a locator has to test
// for null itself.
bool locator_mismatch(const char* locator, std::uint32_t length) {
    return (locator == nullptr) != (length == 0);
}

}  // namespace

extern "C" std::int32_t dravProductApplicationHostReadResourceV1(
    void* context, std::uint32_t kind, const char* locator, std::uint32_t locator_length,
    std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t* out_length) {
    const auto* host = static_cast<const ProductApplicationHost*>(context);
    // A null buffer is accepted only with capacity 0. These refusals come before the length is
    // cleared, so after them *out_length still holds what the caller put there.
    if (host == nullptr || out_length == nullptr || (buffer == nullptr && capacity != 0) ||
        locator_mismatch(locator, locator_length))
        return kResourceInvalid;
    *out_length = 0;
    const auto& service = host->bindings.resources;
    if (service.read_resource == nullptr) return kResourceNotAvailable;
    return service.read_resource(service.context, kind, locator, locator_length, buffer, capacity,
                                 out_length);
}

extern "C" std::int32_t dravProductApplicationHostGrantResourceV1(
    void* context, std::uint32_t kind, const char* locator, std::uint32_t locator_length,
    drav_entry_abi::RawFileReadGrantV1* grant) {
    if (grant == nullptr) return kResourceInvalid;
    // Cleared before the remaining checks, so a refusal made in this function leaves an all-zero
    // grant rather than the caller's old bytes.
    std::memset(static_cast<void*>(grant), 0, sizeof *grant);
    const auto* host = static_cast<const ProductApplicationHost*>(context);
    if (host == nullptr || locator_mismatch(locator, locator_length)) return kResourceInvalid;
    if (kind == drav_native::kArtifactLocatorKind) {
        // Null with length 0 got past locator_mismatch(), so it is refused here. A NUL inside the
        // bytes would end the terminated copy early and resolve a shorter name than the one given.
        if (locator == nullptr || locator_length > kMaxArtifactLocatorBytes ||
            std::memchr(locator, '\0', locator_length) != nullptr)
            return kResourceInvalid;
        // An artifact locator names a file of a published artifact bundle.
        char terminated[kMaxArtifactLocatorBytes + 1];
        std::memcpy(terminated, locator, locator_length);
        terminated[locator_length] = '\0';
        char path[drav_native::kStoragePathBytes];
        // Only a result of 1 counts as resolved; 0 and negative results alike become
        // kResourceNotAvailable.
        if (dravProductApplicationHostResolveArtifactLocatorV1(host->artifacts_path, terminated,
                                                               path, sizeof path) != 1)
            return kResourceNotAvailable;
        return dravCreateFileReadGrantV1(path, grant);
    }
    // Kinds other than the artifact kind belong to the installed binding, which gets the locator
    // as pointer and length, with no terminator added.
    if (host->bindings.grant_resource == nullptr) return kResourceNotAvailable;
    return host->bindings.grant_resource(host->bindings.document_context, kind, locator,
                                         locator_length, grant);
}

extern "C" std::int32_t dravProductApplicationHostResolveAssetLocatorV1(void* context,
                                                                        const char* locator,
                                                                        char* output,
                                                                        std::uint32_t capacity) {
    const auto* host = static_cast<const ProductApplicationHost*>(context);
    // Bad arguments give -1, while a host without an installed resolver gives 0, so a caller can
    // tell the two apart.
    if (host == nullptr || locator == nullptr || output == nullptr || capacity == 0) return -1;
    if (host->bindings.resolve_asset == nullptr) return 0;
    return host->bindings.resolve_asset(host->bindings.asset_resolver_context, locator, output,
                                        capacity);
}
