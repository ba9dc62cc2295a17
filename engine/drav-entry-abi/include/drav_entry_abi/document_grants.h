#pragma once
// The product's side of the document services beyond RawProductHost: the rule a selected or
// granted path must pass, and the writer over the host's document writer record.

#include "drav_entry_abi/service_records_v1.h"
#include "drav_host_api/documents.h"

#include <string_view>

namespace drav_entry_abi::host::documents {

// Not empty; begins with "/", or is longer than 2 bytes and begins with a letter, ":" and "/";
// UTF-8 without a code point below 32 or from 127 to 159; no "\"; no ".." segment.
bool valid_selected_path(std::string_view path) noexcept;

namespace writer {

// A copy of the host's writer record; destroying it releases the host's context once.
class NativeWriter final : public drav_host_api::WorkerDocumentWriter {
  public:
    // `record` was accepted whole: {1, 32}, a context, a write and a release function.
    explicit NativeWriter(const RawDocumentWriterV1& record) noexcept : record_(record) {}
    ~NativeWriter() override;
    NativeWriter(const NativeWriter&) = delete;
    NativeWriter& operator=(const NativeWriter&) = delete;

    std::expected<void, drav_host_api::HostDocumentError> write_atomic(
        std::span<const std::uint8_t> bytes,
        const drav_host_api::CancelTest& cancel) noexcept override;

  private:
    RawDocumentWriterV1 record_;
};

}  // namespace writer

}  // namespace drav_entry_abi::host::documents
