#pragma once
// Builds host services tables for tests: any header, size, context or function of any group.
// The published table is a heap block of exactly the size its header declares, so AddressSanitizer
// reports any read past it; the builder can free it on demand to prove a table is not read again.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drav_test_product {

class HostTableBuilder {
  public:
    // A zeroed table whose header is {1, size}.
    explicit HostTableBuilder(std::uint32_t size = sizeof(drav_entry_abi::HostServicesTableV1));
    HostTableBuilder(HostTableBuilder&& other) noexcept;
    HostTableBuilder& operator=(HostTableBuilder&& other) noexcept;
    HostTableBuilder(const HostTableBuilder&) = delete;
    HostTableBuilder& operator=(const HostTableBuilder&) = delete;
    ~HostTableBuilder();

    // The table being built; its header decides how many bytes publish() allocates.
    drav_entry_abi::HostServicesTableV1& edit() noexcept { return staging_; }

    // Raw writes at a table offset (inside the table this build knows), for tables built slot by
    // slot.
    HostTableBuilder& set_u32(std::size_t offset, std::uint32_t value);
    HostTableBuilder& set_u64(std::size_t offset, std::uint64_t value);
    HostTableBuilder& set_group_header(std::size_t group_offset, std::uint32_t version,
                                       std::uint32_t size);
    // Bytes past the table this build knows, of a larger one; they are published as written.
    HostTableBuilder& set_tail_byte(std::size_t offset, unsigned char value);

    // Allocates a block of exactly the declared size (at least the 8 header bytes), copies the
    // table into it and returns it. A previous block is freed first.
    const drav_entry_abi::HostServicesTableV1* publish();
    // The last published table, or null.
    const drav_entry_abi::HostServicesTableV1* table() const noexcept { return published_; }
    // Frees the published block; table() is then null.
    void free_table() noexcept;

  private:
    drav_entry_abi::HostServicesTableV1 staging_{};
    std::vector<unsigned char> tail_;  // bytes past the known table
    drav_entry_abi::HostServicesTableV1* published_ = nullptr;
};

}  // namespace drav_test_product
