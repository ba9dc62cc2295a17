#pragma once
// The product's store writer over the host's writer record: a copy of the record whose release
// function is called once, when the writer is destroyed.

#include "drav_entry_abi/content_records_v1.h"
#include "drav_host_api/content_store.h"

namespace drav_entry_abi::content_store_grants {

class NativeWriter final : public drav_host_api::WorkerContentStoreWriter {
  public:
    // `record` was accepted whole: {1, 32}, a context, a publish and a release function.
    explicit NativeWriter(const RawContentStoreWriterV1& record) noexcept : record_(record) {}
    ~NativeWriter() override;
    NativeWriter(const NativeWriter&) = delete;
    NativeWriter& operator=(const NativeWriter&) = delete;

    drav_host_api::ContentCommitResult publish(
        const drav_host_api::ContentStoreRequest& request, std::span<const std::uint8_t> bytes,
        const drav_host_api::CancelTest& cancel) noexcept override;

  private:
    RawContentStoreWriterV1 record_;
};

}  // namespace drav_entry_abi::content_store_grants
