// RawProductHost's ArtifactBundleStore over the artifact bundles and writer groups, the one
// publication routine both use, and the writer over the host's writer record.

#include "drav_core/utf8.h"
#include "drav_entry_abi/artifact_bundle_grants.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_host_api/resource_grants.h"

#include <array>
#include <cassert>

namespace drav_entry_abi {

using namespace drav_host_api;

namespace {

using BundleErrorKind = HostArtifactBundleError::Kind;

// The status stays 0 for errors found on this side, where there is no host code to report.
std::unexpected<HostArtifactBundleError> bundle_error(BundleErrorKind kind,
                                                      std::int32_t status = 0) {
    return std::unexpected(HostArtifactBundleError::of(kind, status));
}

// Keeps the host's code beside the kind in every case, so an unknown code can still be read from a
// HostRejected error. There is no case for kBundleOk; callers test for it first.
std::unexpected<HostArtifactBundleError> bundle_error_from(std::int32_t status) {
    switch (status) {
        case kBundleCancelled:
            return bundle_error(BundleErrorKind::Cancelled, status);
        case kBundleNoRoot:
            return bundle_error(BundleErrorKind::Unavailable, status);
        case kBundleInvalid:
            return bundle_error(BundleErrorKind::InvalidArgument, status);
        case kBundleCapacity:
            return bundle_error(BundleErrorKind::Capacity, status);
        case kBundleConflict:
            return bundle_error(BundleErrorKind::Conflict, status);
        case kBundleIo:
            return bundle_error(BundleErrorKind::Io, status);
        default:
            return bundle_error(BundleErrorKind::HostRejected, status);
    }
}

// Gives back whatever a record holds, if it has both a context and a release function. The record
// is not changed, so calling this twice for one record would release its context twice.
void release_left_over_bundle(const RawArtifactBundleWriterV1& record) {
    if (record.context != nullptr && record.release != nullptr) record.release(record.context);
}

}  // namespace

namespace host::artifact_bundles {

// Checks the request, lays it out as host records, makes the call and checks the locator that
// comes back. The request is checked first, so an invalid one is reported as such even when there
// is no function to call.
ArtifactBundlePublishResult publish(const ArtifactBundleRequest& request, void* call_context,
                                    PublishCall call) noexcept {
    if (auto valid = request.validate(); !valid) return std::unexpected(valid.error());
    if (call == nullptr) return bundle_error(BundleErrorKind::Unavailable);
    assert(request.files.size() <= kArtifactBundleMaxFiles && "validated entry count fits u32");
    // A fixed array avoids allocating, but the loop stays inside it only because validate() has
    // limited the file count; the assert is gone in builds with NDEBUG.
    std::array<RawArtifactBundleEntryV1, kArtifactBundleMaxFiles> entries{};
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const ArtifactBundleFile& file = request.files[i];
        const std::string_view path = file.path.as_str();
        // Entries borrow the path and the bytes from the request. The request must stay unchanged
        // until the call returns.
        entries[i] = {path.data(), static_cast<std::uint32_t>(path.size()), 0, file.bytes.data(),
                      file.bytes.size()};
    }
    const std::string_view bundle_namespace = request.bundle_namespace.as_str();
    std::array<char, kArtifactBundleLocatorMaxBytes> locator{};
    std::uint32_t length = 0;
    const std::int32_t status = call(
        call_context, bundle_namespace.data(), static_cast<std::uint32_t>(bundle_namespace.size()),
        request.digest.data(), entries.data(), static_cast<std::uint32_t>(request.files.size()),
        locator.data(), static_cast<std::uint32_t>(locator.size()), &length);
    // The locator and its length are looked at only after success, so a failing host may leave
    // anything in them.
    if (status != kBundleOk) return bundle_error_from(status);
    // Tested before the view is made: a length above the buffer size would let it run past the
    // array, and a success without a locator gives the caller nothing to refer to.
    if (length == 0 || length > locator.size())
        return bundle_error(BundleErrorKind::InvalidHostResponse);
    const std::string_view text(locator.data(), length);
    if (!drav_core::utf8::is_valid(text)) return bundle_error(BundleErrorKind::InvalidHostResponse);
    // The refusals after kBundleOk concern only the locator. The host has reported the bundle as
    // published by then, so such an error does not mean that nothing was stored.
    auto publication = ArtifactBundlePublication::try_new(text);
    if (!publication) return bundle_error(BundleErrorKind::InvalidHostResponse);
    return *publication;
}

}  // namespace host::artifact_bundles

namespace host::artifact_bundle_grants {

// The callback given to the host's writer; its argument is the CancelTest pointer that forward()
// passes beside it.
std::int32_t cancelled(void* cancel_context) noexcept {
    return resource_grants::cancelled(cancel_context);
}

// Gives an acquired writer the shape of a PublishCall, so that publish() serves it as well as the
// group's own function. What arrives as context is a ForwardContext, and the host's context is
// taken from the record inside it.
std::int32_t forward(void* context, const char* bundle_namespace, std::uint32_t namespace_length,
                     const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries,
                     std::uint32_t entry_count, char* locator, std::uint32_t locator_capacity,
                     std::uint32_t* out_locator_length) {
    // This cast holds only because NativeWriter::publish passes the address of a ForwardContext
    // together with this function.
    const auto& forward_context = *static_cast<const ForwardContext*>(context);
    const RawArtifactBundleWriterV1& record = *forward_context.record;
    assert(record.publish != nullptr && "validated writer");
    // The host only reads the cancel test through cancelled().
    return record.publish(record.context, bundle_namespace, namespace_length, digest, entries,
                          entry_count, locator, locator_capacity, out_locator_length,
                          const_cast<CancelTest*>(forward_context.cancel), &cancelled);
}

// The writer owns its record from construction on, and this is where an accepted record is
// released.
NativeWriter::~NativeWriter() {
    release_left_over_bundle(record_);
}

// The context lives on the stack and points to the record and the caller's cancel test. That is
// enough for the duration of the call, so the host must not use the cancel pointer after its
// publish function has returned.
ArtifactBundlePublishResult NativeWriter::publish(const ArtifactBundleRequest& request,
                                                  const CancelTest& cancel) noexcept {
    ForwardContext context{&record_, &cancel};
    return artifact_bundles::publish(request, &context, &forward);
}

}  // namespace host::artifact_bundle_grants

// Asks the host for a writer bound to one namespace. A record that is refused is released here,
// and an accepted one passes to a NativeWriter.
std::expected<ArtifactBundleWriterHandle, HostArtifactBundleError>
RawProductHost::acquire_artifact_bundle_writer(
    const ArtifactBundleNamespace& bundle_namespace) noexcept {
    const auto& group = table_.artifact_bundle_writer;
    if (group.acquire_writer == nullptr) return bundle_error(BundleErrorKind::Unavailable);
    const std::string_view text = bundle_namespace.as_str();  // bounded: fits 32 bits
    // Zeroed so that the release test finds null pointers when the host fails without touching the
    // record.
    RawArtifactBundleWriterV1 record{};
    const std::int32_t status = group.acquire_writer(
        group.context, text.data(), static_cast<std::uint32_t>(text.size()), &record);
    // A failing host may still have filled in a context, which would leak if only the status were
    // looked at.
    if (status != kBundleOk) {
        release_left_over_bundle(record);
        return bundle_error_from(status);
    }
    // Checking all the pointers now is what lets forward() merely assert publish. A record without
    // release is refused too, since its context could not be given back later.
    if (record.version != kRecordVersion || record.size != sizeof record ||
        record.context == nullptr || record.publish == nullptr || record.release == nullptr) {
        release_left_over_bundle(record);
        return bundle_error(BundleErrorKind::InvalidHostResponse);
    }
    // From here on the NativeWriter's destructor does the releasing, so this path must not release
    // the record as well.
    return ArtifactBundleWriterHandle{
        std::make_unique<host::artifact_bundle_grants::NativeWriter>(record), bundle_namespace};
}

// The direct route, without an acquired writer or a cancel test. A missing function needs no check
// here, as the shared routine answers Unavailable for null.
ArtifactBundlePublishResult RawProductHost::publish_artifact_bundle(
    const ArtifactBundleRequest& request) noexcept {
    const auto& group = table_.artifact_bundles;
    return host::artifact_bundles::publish(request, group.context, group.publish);
}

}  // namespace drav_entry_abi
