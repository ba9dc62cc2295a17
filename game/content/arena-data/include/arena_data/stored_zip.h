#pragma once
// Reader of the one canonical ZIP form of map packages: stored entries with fixed header values,
// the central directory in entry order and the end record closing the file. Works in place on
// bytes already in memory and never copies them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "arena_data/portable_map_error.h"

namespace arena_data::stored_zip {

// The ZIP CRC-32 (reflected 0xEDB88320, all-ones start, final inversion), from a fixed table.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) noexcept;
std::uint32_t crc32(std::string_view bytes) noexcept;

// A cursor over borrowed bytes; every failing operation is kind 5.
class Reader {
  public:
    explicit Reader(std::string_view bytes) noexcept : bytes_(bytes) {}

    std::expected<std::uint32_t, PortableMapError> peek_u32() const noexcept;
    std::expected<std::uint32_t, PortableMapError> read_u32() noexcept;
    std::expected<std::uint16_t, PortableMapError> read_u16() noexcept;
    std::expected<std::uint64_t, PortableMapError> read_size() noexcept;
    // `count` bytes that must be valid UTF-8.
    std::expected<std::string_view, PortableMapError> read_text(std::uint64_t count) noexcept;
    std::expected<std::string_view, PortableMapError> read_bytes(std::uint64_t count) noexcept;

    std::uint64_t position() const noexcept { return position_; }
    std::uint64_t size() const noexcept { return bytes_.size(); }

  private:
    std::string_view bytes_;
    std::uint64_t position_ = 0;
};

struct StoredZipEntry {
    std::string_view name;  // borrowed from the package
    std::string_view data;  // borrowed from the package
    std::uint32_t crc32 = 0;
    std::uint64_t local_header_offset = 0;
};

inline constexpr std::size_t kMaxEntries = 3;

struct StoredZipEntries {
    std::array<StoredZipEntry, kMaxEntries> slots{};
    std::size_t count = 0;

    std::span<const StoredZipEntry> entries() const noexcept { return {slots.data(), count}; }
};

// The whole archive: layout, CRCs, at most three entries with distinct names in ascending byte
// order (kinds 5 and 6), then the entry path rule on every name (kind 7).
std::expected<StoredZipEntries, PortableMapError> read_archive(std::string_view package) noexcept;

}  // namespace arena_data::stored_zip
