// The canonical stored ZIP of map packages, read in place in one forward pass.

#include "arena_data/stored_zip.h"

#include <array>

#include "arena_data/oxmap.h"
#include "drav_core/try.h"
#include "drav_core/utf8.h"

namespace arena_data {

namespace {

// The general refusal of this reader: truncated input, an unexpected field value, a wrong checksum
// and wrong entry order all end in this error.
constexpr PortableMapError kNotCanonical{portable_map_kind::NonCanonicalArchive,
                                         "portable map archive is not canonical stored ZIP"};
constexpr PortableMapError kDuplicate{portable_map_kind::DuplicatePath,
                                      "portable map archive contains a duplicate path"};
constexpr PortableMapError kUnsafe{portable_map_kind::UnsafePath,
                                   "portable map archive entry path is unsafe"};

// Signatures are written as the little-endian value of their bytes, so 0x04034B50 stands in the
// file as 50 4B 03 04, the letters PK followed by 3 and 4.
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
constexpr std::uint32_t kCentralSignature = 0x02014B50u;
constexpr std::uint32_t kEndSignature = 0x06054B50u;
constexpr std::uint16_t kVersion = 20;
// MS-DOS date format, with the year since 1980 in the high bits, then month and day: (0 << 9) | (1
// << 5) | 1 = 0x0021, the first of January 1980.
constexpr std::uint16_t kDate1980 = 0x0021;

// Entry n is the CRC-32 remainder of the single byte n, found by eight shifts with the
// bit-reversed polynomial. It lets crc32 handle a byte per lookup instead of a bit per step.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Built during compilation; the assertion below stops the build if the generator is changed so
// that either of these two entries differs.
constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();
static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du);

// A 16-bit field that must hold exactly `required`.
std::expected<void, PortableMapError> expect_u16(stored_zip::Reader& reader,
                                                 std::uint16_t required) {
    std::uint16_t value = 0;
    DRAV_TRY_ASSIGN(value, reader.read_u16());
    if (value != required) return std::unexpected(kNotCanonical);
    return {};
}

// The 32-bit counterpart, used for signatures, checksums, sizes and offsets.
std::expected<void, PortableMapError> expect_u32(stored_zip::Reader& reader,
                                                 std::uint32_t required) {
    std::uint32_t value = 0;
    DRAV_TRY_ASSIGN(value, reader.read_u32());
    if (value != required) return std::unexpected(kNotCanonical);
    return {};
}

// Reads header, name and data in file order and leaves the reader at the next record. Name and
// data are views into the package, so the entry must not outlive the package bytes.
std::expected<stored_zip::StoredZipEntry, PortableMapError> read_local_entry(
    stored_zip::Reader& reader) {
    stored_zip::StoredZipEntry entry;
    // Taken before the signature is consumed, because the central directory refers to the start of
    // the header.
    entry.local_header_offset = reader.position();
    DRAV_TRY(expect_u32(reader, kLocalSignature));
    DRAV_TRY(expect_u16(reader, kVersion));
    DRAV_TRY(expect_u16(reader, 0));  // flags: no data descriptor, no encryption
    DRAV_TRY(expect_u16(reader, 0));  // stored
    DRAV_TRY(expect_u16(reader, 0));  // time
    DRAV_TRY(expect_u16(reader, kDate1980));
    DRAV_TRY_ASSIGN(entry.crc32, reader.read_u32());
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    DRAV_TRY_ASSIGN(compressed, reader.read_size());
    DRAV_TRY_ASSIGN(size, reader.read_size());
    // Without compression both sizes must agree, so the single value size is enough to cut out the
    // data below.
    if (compressed != size) return std::unexpected(kNotCanonical);
    std::uint16_t name_length = 0;
    DRAV_TRY_ASSIGN(name_length, reader.read_u16());
    DRAV_TRY(expect_u16(reader, 0));  // extra field
    DRAV_TRY_ASSIGN(entry.name, reader.read_text(name_length));
    DRAV_TRY_ASSIGN(entry.data, reader.read_bytes(size));
    if (stored_zip::crc32(entry.data) != entry.crc32) return std::unexpected(kNotCanonical);
    return entry;
}

// Requires the directory record to repeat what the local header and data already established, so
// the two descriptions of an entry cannot disagree.
std::expected<void, PortableMapError> read_central_header(stored_zip::Reader& reader,
                                                          const stored_zip::StoredZipEntry& entry) {
    DRAV_TRY(expect_u32(reader, kCentralSignature));
    DRAV_TRY(expect_u16(reader, kVersion));  // made by
    DRAV_TRY(expect_u16(reader, kVersion));  // needed to extract
    DRAV_TRY(expect_u16(reader, 0));
    DRAV_TRY(expect_u16(reader, 0));
    DRAV_TRY(expect_u16(reader, 0));
    DRAV_TRY(expect_u16(reader, kDate1980));
    DRAV_TRY(expect_u32(reader, entry.crc32));
    // The narrowing casts lose nothing: the data size came from a 32-bit field, the name length
    // from a 16-bit one, and read_archive limits the package, and with it the offset, to 32 bits.
    DRAV_TRY(expect_u32(reader, static_cast<std::uint32_t>(entry.data.size())));
    DRAV_TRY(expect_u32(reader, static_cast<std::uint32_t>(entry.data.size())));
    DRAV_TRY(expect_u16(reader, static_cast<std::uint16_t>(entry.name.size())));
    DRAV_TRY(expect_u16(reader, 0));  // extra field
    DRAV_TRY(expect_u16(reader, 0));  // comment
    DRAV_TRY(expect_u16(reader, 0));  // disk number start
    DRAV_TRY(expect_u16(reader, 0));  // internal attributes
    DRAV_TRY(expect_u32(reader, 0));  // external attributes
    DRAV_TRY(expect_u32(reader, static_cast<std::uint32_t>(entry.local_header_offset)));
    std::string_view name;
    DRAV_TRY_ASSIGN(name, reader.read_text(entry.name.size()));
    if (name != entry.name) return std::unexpected(kNotCanonical);
    return {};
}

}  // namespace

namespace stored_zip {

// Standard CRC-32 with inverted start value and inverted result, so empty input gives 0 and the
// text 123456789 gives 0xCBF43926.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) noexcept {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = kCrcTable[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::string_view bytes) noexcept {
    return crc32(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               bytes.size()));
}

std::expected<std::uint32_t, PortableMapError> Reader::peek_u32() const noexcept {
    // The size is tested first because size - 4 would wrap for a shorter package. Assembling the
    // value byte by byte makes it independent of the host's byte order and alignment.
    if (bytes_.size() < 4 || position_ > bytes_.size() - 4) return std::unexpected(kNotCanonical);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + position_);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::expected<std::uint32_t, PortableMapError> Reader::read_u32() noexcept {
    const auto value = peek_u32();
    // The position moves only on success, so a failed read leaves the reader where it was.
    if (value) position_ += 4;
    return value;
}

std::expected<std::uint16_t, PortableMapError> Reader::read_u16() noexcept {
    if (bytes_.size() < 2 || position_ > bytes_.size() - 2) return std::unexpected(kNotCanonical);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes_.data() + position_);
    position_ += 2;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Widens the 32-bit field so that it can be passed to read_bytes, which counts in 64 bits.
std::expected<std::uint64_t, PortableMapError> Reader::read_size() noexcept {
    const auto value = read_u32();
    if (!value) return std::unexpected(value.error());
    return std::uint64_t{*value};
}

std::expected<std::string_view, PortableMapError> Reader::read_bytes(std::uint64_t count) noexcept {
    // Compares count with the bytes remaining rather than adding it to the position, which could
    // overflow. A count of zero succeeds even at the very end and gives an empty view.
    if (position_ > bytes_.size() || count > bytes_.size() - position_)
        return std::unexpected(kNotCanonical);
    const std::string_view slice = bytes_.substr(position_, count);
    position_ += count;
    return slice;
}

// When the bytes are present but are not valid UTF-8, the position has already moved past them;
// the callers here give up on the archive at that point.
std::expected<std::string_view, PortableMapError> Reader::read_text(std::uint64_t count) noexcept {
    const auto slice = read_bytes(count);
    if (!slice) return slice;
    if (!drav_core::utf8::is_valid(*slice)) return std::unexpected(kNotCanonical);
    return slice;
}

std::expected<StoredZipEntries, PortableMapError> read_archive(std::string_view package) noexcept {
    // Offsets and sizes are 32-bit fields: a larger archive cannot be canonical.
    if (package.size() < 4 || package.size() > 0xFFFFFFFFu) return std::unexpected(kNotCanonical);
    Reader reader(package);
    StoredZipEntries archive;
    for (;;) {
        std::uint32_t signature = 0;
        // Peeking leaves the signature in place for whoever reads the record next. The first one
        // that is not a local header ends the loop, and read_central_header then decides whether
        // it is the right one.
        DRAV_TRY_ASSIGN(signature, reader.peek_u32());
        if (signature != kLocalSignature) break;
        if (archive.count == kMaxEntries) return std::unexpected(kNotCanonical);
        StoredZipEntry entry;
        DRAV_TRY_ASSIGN(entry, read_local_entry(reader));
        // Compared as entries arrive, so a repeated name gets its own error and not the general
        // one from the order check below.
        for (const StoredZipEntry& earlier : archive.entries())
            if (earlier.name == entry.name) return std::unexpected(kDuplicate);
        archive.slots[archive.count++] = entry;
    }
    if (archive.count == 0) return std::unexpected(kNotCanonical);

    const std::uint64_t directory_start = reader.position();
    // Directory records must come in the same order as the local entries, one for each.
    for (const StoredZipEntry& entry : archive.entries())
        DRAV_TRY(read_central_header(reader, entry));
    const std::uint64_t end_start = reader.position();
    const auto count = static_cast<std::uint16_t>(archive.count);
    DRAV_TRY(expect_u32(reader, kEndSignature));
    DRAV_TRY(expect_u16(reader, 0));
    DRAV_TRY(expect_u16(reader, 0));
    DRAV_TRY(expect_u16(reader, count));
    DRAV_TRY(expect_u16(reader, count));
    // For one entry with a 5-byte name and 10 data bytes the directory starts at 30 + 5 + 10 = 45
    // and takes 46 + 5 = 51 bytes, so this field must be 51 and the next 45. The 22-byte end
    // record brings the package to 118 bytes.
    DRAV_TRY(expect_u32(reader, static_cast<std::uint32_t>(end_start - directory_start)));
    DRAV_TRY(expect_u32(reader, static_cast<std::uint32_t>(directory_start)));
    DRAV_TRY(expect_u16(reader, 0));  // archive comment
    if (reader.position() != package.size()) return std::unexpected(kNotCanonical);

    // Names must rise strictly in byte order, so a set of files has one permitted sequence;
    // capital letters sort before small ones.
    for (std::size_t k = 1; k < archive.count; ++k)
        if (!(archive.slots[k - 1].name < archive.slots[k].name))
            return std::unexpected(kNotCanonical);
    // Runs last, so a package that is both malformed and badly named is reported as malformed.
    for (const StoredZipEntry& entry : archive.entries())
        DRAV_TRY(oxmap::validate_entry_path(entry.name));
    return archive;
}

}  // namespace stored_zip

// Accepts a single file name rather than a path. The limit of 128 counts bytes, not characters,
// and two adjacent dots are refused anywhere in the name, so a..b fails too.
std::expected<void, PortableMapError> oxmap::validate_entry_path(std::string_view name) noexcept {
    if (name.empty() || name.size() > 128) return std::unexpected(kUnsafe);
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos)
        return std::unexpected(kUnsafe);
    std::string_view rest = name;
    while (!rest.empty()) {
        const auto decoded = drav_core::utf8::decode_next(rest);
        if (!decoded) return std::unexpected(kUnsafe);
        const char32_t c = decoded->scalar;
        // Refuses control characters by scalar value, not by byte: 0x85 is a control character as
        // U+0085 but also the second byte of the letter U+0145, encoded C5 85, which must pass.
        if (c < 32 || (c >= 127 && c <= 159)) return std::unexpected(kUnsafe);
        rest.remove_prefix(decoded->length);
    }
    return {};
}

}  // namespace arena_data
