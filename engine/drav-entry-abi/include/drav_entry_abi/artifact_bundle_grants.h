#pragma once
// The product's side of artifact bundle publication beyond RawProductHost: the one publication
// routine shared by the group's publish function and the writer, and the writer over the host's
// artifact bundle writer record.

#include "drav_entry_abi/service_records_v1.h"
#include "drav_host_api/artifact_bundles.h"

namespace drav_entry_abi::host {

namespace artifact_bundles {

// The host call of one publication: the group's publish function has exactly this form.
using PublishCall = HostPublishArtifactBundleFnV1;

// Validates the request, calls `call` with `call_context` (Unavailable when it is null) and
// turns its answer into a publication or an error.
drav_host_api::ArtifactBundlePublishResult publish(
    const drav_host_api::ArtifactBundleRequest& request, void* call_context,
    PublishCall call) noexcept;

}  // namespace artifact_bundles

namespace artifact_bundle_grants {

// The cancellation function handed to the host: `cancel_context` points at the caller's
// CancelTest. 1 for true, 0 for false.
std::int32_t cancelled(void* cancel_context) noexcept;

// What forward receives as its call context.
struct ForwardContext {
    const RawArtifactBundleWriterV1* record;
    const drav_host_api::CancelTest* cancel;
};

// The publication's host call for a writer: the record's publish function with the caller's
// cancellation. `context` is a ForwardContext.
std::int32_t forward(void* context, const char* bundle_namespace, std::uint32_t namespace_length,
                     const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries,
                     std::uint32_t entry_count, char* locator, std::uint32_t locator_capacity,
                     std::uint32_t* out_locator_length);

// A copy of the host's writer record; destroying it releases the host's context once.
class NativeWriter final : public drav_host_api::WorkerArtifactBundleWriter {
  public:
    // `record` was accepted whole: {1, 32}, a context, a publish and a release function.
    explicit NativeWriter(const RawArtifactBundleWriterV1& record) noexcept : record_(record) {}
    ~NativeWriter() override;
    NativeWriter(const NativeWriter&) = delete;
    NativeWriter& operator=(const NativeWriter&) = delete;

    drav_host_api::ArtifactBundlePublishResult publish(
        const drav_host_api::ArtifactBundleRequest& request,
        const drav_host_api::CancelTest& cancel) noexcept override;

  private:
    RawArtifactBundleWriterV1 record_;
};

}  // namespace artifact_bundle_grants

}  // namespace drav_entry_abi::host
