/*
 * Builds a host services table whose declared size may be shorter or longer than the real struct.
 * Setters edit a staging copy and a separate tail; publish then copies both into a heap block of
 * the declared size. The builder owns that block, so the pointer handed out lasts until the next
 * publish, a move assignment to the builder or its destruction.
 */
#include "drav_test_product/host_table_builder.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

namespace drav_test_product {

using drav_entry_abi::HostServicesTableV1;

namespace {
constexpr std::size_t kTableBytes = sizeof(HostServicesTableV1);
constexpr std::uint32_t kLargestTable = 65536;
}  // namespace

HostTableBuilder::HostTableBuilder(std::uint32_t size) {
    staging_.header = {drav_entry_abi::kRecordVersion, size};
}

HostTableBuilder::HostTableBuilder(HostTableBuilder&& other) noexcept
    : staging_(other.staging_),
      tail_(std::move(other.tail_)),
      published_(std::exchange(other.published_, nullptr)) {}

// The own block is freed before its pointer is overwritten, or it would leak. The source is left
// with null, so its destructor does not free the block a second time.
HostTableBuilder& HostTableBuilder::operator=(HostTableBuilder&& other) noexcept {
    if (this != &other) {
        free_table();
        staging_ = other.staging_;
        tail_ = std::move(other.tail_);
        published_ = std::exchange(other.published_, nullptr);
    }
    return *this;
}

HostTableBuilder::~HostTableBuilder() {
    free_table();
}

// Offsets count from the start of the table and need no alignment, because the value is copied
// bytewise. A write over the header's size field also changes how much publish allocates.
HostTableBuilder& HostTableBuilder::set_u32(std::size_t offset, std::uint32_t value) {
    assert(offset + sizeof value <= kTableBytes && "raw table write inside the table");
    std::memcpy(reinterpret_cast<unsigned char*>(&staging_) + offset, &value, sizeof value);
    return *this;
}

HostTableBuilder& HostTableBuilder::set_u64(std::size_t offset, std::uint64_t value) {
    assert(offset + sizeof value <= kTableBytes && "raw table write inside the table");
    std::memcpy(reinterpret_cast<unsigned char*>(&staging_) + offset, &value, sizeof value);
    return *this;
}

HostTableBuilder& HostTableBuilder::set_group_header(std::size_t group_offset,
                                                     std::uint32_t version, std::uint32_t size) {
    set_u32(group_offset, version);
    return set_u32(group_offset + 4, size);
}

HostTableBuilder& HostTableBuilder::set_tail_byte(std::size_t offset, unsigned char value) {
    assert(offset >= kTableBytes && offset < kLargestTable && "tail byte past the table");
    // The tail grows with zeros up to the requested byte: setting the third byte past the table
    // first leaves two zero bytes before it.
    if (tail_.size() <= offset - kTableBytes) tail_.resize(offset - kTableBytes + 1, 0);
    tail_[offset - kTableBytes] = value;
    return *this;
}

const HostServicesTableV1* HostTableBuilder::publish() {
    free_table();
    const std::uint32_t declared = staging_.header.size;
    assert(declared <= kLargestTable && "test tables stay below 64 KiB");
    // A declared size below the header still gets a whole header, so the size field stays
    // readable. A larger size that cuts the struct short copies just that many bytes, and space
    // past the tail stays zero.
    const std::size_t bytes = std::max<std::size_t>(declared, sizeof staging_.header);
    auto* block = static_cast<unsigned char*>(::operator new(bytes));
    std::memset(block, 0, bytes);
    std::memcpy(block, &staging_, std::min(bytes, kTableBytes));
    if (bytes > kTableBytes)
        std::memcpy(block + kTableBytes, tail_.data(), std::min(tail_.size(), bytes - kTableBytes));
    published_ = reinterpret_cast<HostServicesTableV1*>(block);
    return published_;
}

void HostTableBuilder::free_table() noexcept {
    if (published_ != nullptr) ::operator delete(static_cast<void*>(published_));
    published_ = nullptr;
}

}  // namespace drav_test_product
