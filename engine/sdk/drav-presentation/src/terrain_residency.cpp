/*
 * Turns a terrain geometry into a flat little-endian byte stream and back. write sends the header
 * and then the arrays to a sink, which either fills a buffer or feeds a SHA-256 hash, so digest
 * covers the same bytes that would be stored. Decoding checks the header and the exact total
 * length first, then lets a Reader consume the body in the order write produced it, and finally
 * passes the descriptor through try_new. Writer and decoder share no layout table, so a change to
 * field order or width has to be made in both. Long loops poll the cancel check between chunks.
 */
#include "drav_presentation/terrain_residency.h"

#include "drav_core/try.h"
#include "drav_core/utf8.h"

#include <array>
#include <cstring>
#include <type_traits>

namespace drav_presentation::terrain::residency {

namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {'D', 'V', 'B', 'T', '0', '0', '0', '1'};

// Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01. Going
// through the unsigned type keeps the shifts on plain bit patterns, so an int16 of -2 becomes FE
// FF.
template <class T>
void store_le(std::uint8_t* out, T value) noexcept {
    using U = std::make_unsigned_t<T>;
    const U v = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Inverse of store_le. The final cast turns the assembled bits back into the signed value, so FE
// FF reads as -2 for an int16. Building it from bytes also means the input needs no alignment.
template <class T>
T load_le(const std::uint8_t* in) noexcept {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<U>(v | (U{in[i]} << (8 * i)));
    return static_cast<T>(v);
}

// One header field, after a cancel check.
template <class T>
WriteOutcome write_field(ByteSink& sink, T value, const CancelCheck& cancel) noexcept {
    if (cancel()) return WriteOutcome::Cancelled;
    std::array<std::uint8_t, sizeof(T)> bytes;
    store_le(bytes.data(), value);
    return sink.put(bytes) ? WriteOutcome::Complete : WriteOutcome::Full;
}

// Sends the block in chunks so that a cancel takes effect within one chunk. An empty block
// completes without polling or writing.
WriteOutcome write_bytes(ByteSink& sink, std::span<const std::uint8_t> bytes,
                         const CancelCheck& cancel) noexcept {
    for (std::size_t at = 0; at < bytes.size(); at += kMaterialChunkBytes) {
        if (cancel()) return WriteOutcome::Cancelled;
        const std::size_t n = std::min<std::size_t>(kMaterialChunkBytes, bytes.size() - at);
        if (!sink.put(bytes.subspan(at, n))) return WriteOutcome::Full;
    }
    return WriteOutcome::Complete;
}

// Leaves the enclosing function on the first outcome other than Complete. The do-while makes it
// one statement, which the unbraced if before the texture step relies on.
#define DRAV_WRITE_STEP(expr)                                            \
    do {                                                                 \
        const WriteOutcome step_outcome = (expr);                        \
        if (step_outcome != WriteOutcome::Complete) return step_outcome; \
    } while (false)

}  // namespace

std::uint64_t encoded_length(const BakedTerrainGeometry& g) noexcept {
    // At most 262,144 points and cells and 4096 x 4096 texels: no overflow.
    return kHeaderBytes + 10 * g.points() + 24 * g.cells() + g.material().byte_count();
}

// All or nothing for each call: a span that does not fit is refused before a byte is copied,
// though earlier puts stay in the buffer. The buffer does not grow here, so its capacity must be
// set beforehand.
bool BufferSink::put(std::span<const std::uint8_t> bytes) noexcept {
    // Comparing with the remaining room, instead of adding to the size, avoids overflow.
    if (bytes.size() > out_->capacity() - out_->size()) return false;
    const std::size_t at = out_->size();
    (void)out_->try_resize(at + bytes.size());
    // memcpy must not be given a null pointer even for zero bytes, and an empty span may hold one.
    if (!bytes.empty()) std::memcpy(out_->data() + at, bytes.data(), bytes.size());
    return true;
}

bool HashSink::put(std::span<const std::uint8_t> bytes) noexcept {
    hasher_.update(bytes);
    return true;
}

// Encodes elements into a stack buffer and hands over one chunk at a time, so no heap copy of the
// array is made. The last chunk may be shorter, and just its n elements are sent.
template <class T>
WriteOutcome write_array(ByteSink& sink, std::span<const T> values, const CancelCheck& cancel) {
    std::array<std::uint8_t, kArrayChunkElements * sizeof(T)> chunk;
    for (std::size_t at = 0; at < values.size(); at += kArrayChunkElements) {
        if (cancel()) return WriteOutcome::Cancelled;
        const std::size_t n = std::min<std::size_t>(kArrayChunkElements, values.size() - at);
        for (std::size_t i = 0; i < n; ++i)
            store_le(chunk.data() + i * sizeof(T), values[at + i]);
        if (!sink.put(std::span<const std::uint8_t>(chunk.data(), n * sizeof(T)))) {
            return WriteOutcome::Full;
        }
    }
    return WriteOutcome::Complete;
}

// The template body lives in this source file, so other translation units can link only to the
// element types instantiated here.
template WriteOutcome write_array<std::int32_t>(ByteSink&, std::span<const std::int32_t>,
                                                const CancelCheck&);
template WriteOutcome write_array<std::int16_t>(ByteSink&, std::span<const std::int16_t>,
                                                const CancelCheck&);
template WriteOutcome write_array<std::uint32_t>(ByteSink&, std::span<const std::uint32_t>,
                                                 const CancelCheck&);

// The order of the steps is the format. On Cancelled or Full the sink has already taken a prefix
// of the stream, which the caller must discard.
WriteOutcome write(const BakedTerrainGeometry& g, ByteSink& sink, const CancelCheck& cancel) {
    const BakedTerrainMaterial& m = g.material();
    const bool textured = m.mode == TerrainMaterialMode::PerPointWithTexture;
    if (cancel()) return WriteOutcome::Cancelled;
    if (!sink.put(kMagic)) return WriteOutcome::Full;
    if (cancel()) return WriteOutcome::Cancelled;
    const std::string_view digest = g.source_digest();
    if (!sink.put(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(digest.data()), digest.size()))) {
        return WriteOutcome::Full;
    }
    // Each field's width comes from the type of the value passed, so changing an accessor's type
    // would shift every later offset that the decoder reads.
    DRAV_WRITE_STEP(write_field(sink, g.origin_x(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.origin_z(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.spacing(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.columns(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.rows(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.min_height(), cancel));
    DRAV_WRITE_STEP(write_field(sink, g.max_height(), cancel));
    DRAV_WRITE_STEP(write_field(sink, static_cast<std::uint32_t>(m.mode), cancel));
    // The three texture fields are written as 0 in the other modes, since the decoder refuses
    // anything else there.
    DRAV_WRITE_STEP(write_field(sink, textured ? m.texel_size : std::uint64_t{0}, cancel));
    DRAV_WRITE_STEP(write_field(sink, textured ? m.texture_width : 0u, cancel));
    DRAV_WRITE_STEP(write_field(sink, textured ? m.texture_height : 0u, cancel));
    DRAV_WRITE_STEP(write_array(sink, g.heights(), cancel));
    DRAV_WRITE_STEP(write_array(sink, g.normal_x(), cancel));
    DRAV_WRITE_STEP(write_array(sink, g.normal_y(), cancel));
    DRAV_WRITE_STEP(write_array(sink, g.normal_z(), cancel));
    DRAV_WRITE_STEP(write_array(sink, g.indices(), cancel));
    if (m.mode != TerrainMaterialMode::None) {
        DRAV_WRITE_STEP(write_bytes(sink, *m.point_bytes, cancel));
    }
    if (textured) DRAV_WRITE_STEP(write_bytes(sink, *m.texture, cancel));
    return WriteOutcome::Complete;
}

#undef DRAV_WRITE_STEP

// Hash of the encoded form. The source digest text is part of that stream, so geometries that
// differ only in it get different results.
drav_core::sha256::Digest digest(const BakedTerrainGeometry& geometry) {
    HashSink sink;
    (void)write(geometry, sink, CancelCheck{});  // a hash sink is never full and nothing cancels
    return std::move(sink).finish();
}

// Takes n elements off the front of the remaining bytes. rest_ moves on only after a full read, so
// a refused or cancelled call leaves the position unchanged.
template <class T>
std::expected<TerrainBlock<T>, FormatError> Reader::array(std::uint64_t n) {
    // Dividing avoids overflow in n * sizeof(T), and testing before the allocation keeps a false
    // count from reserving memory. With 10 bytes left, 10 / 4 = 2, so a request for 3 int32 values
    // is refused.
    if (n > rest_.size() / sizeof(T)) return std::unexpected(FormatError::InvalidData);
    std::vector<T> values(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // Polls at element 0 and then once per chunk.
        if (i % kArrayChunkElements == 0 && cancel_()) {
            return std::unexpected(FormatError::Cancelled);
        }
        values[i] = load_le<T>(rest_.data() + i * sizeof(T));
    }
    rest_ = rest_.subspan(static_cast<std::size_t>(n) * sizeof(T));
    return std::make_shared<const std::vector<T>>(std::move(values));
}

template std::expected<TerrainBlock<std::int32_t>, FormatError> Reader::array(std::uint64_t);
template std::expected<TerrainBlock<std::int16_t>, FormatError> Reader::array(std::uint64_t);
template std::expected<TerrainBlock<std::uint32_t>, FormatError> Reader::array(std::uint64_t);

// Polls once, then copies the block in one go.
std::expected<TerrainBlock<std::uint8_t>, FormatError> Reader::bytes(std::uint64_t n) {
    if (cancel_()) return std::unexpected(FormatError::Cancelled);
    if (n > rest_.size()) return std::unexpected(FormatError::InvalidData);
    auto block = std::make_shared<const std::vector<std::uint8_t>>(
        rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(n));
    rest_ = rest_.subspan(static_cast<std::size_t>(n));
    return block;
}

}  // namespace drav_presentation::terrain::residency

namespace drav_presentation {

// Decodes one complete stream. Cancellation has its own error; every malformed input, whatever the
// cause, gives InvalidData.
std::expected<BakedTerrainGeometry, FormatError>
BakedTerrainGeometry::from_residency_bytes_cancellable(std::span<const std::uint8_t> bytes,
                                                       const CancelCheck& cancel) {
    namespace r = terrain::residency;
    using r::load_le;
    const auto invalid = std::unexpected(FormatError::InvalidData);
    if (cancel()) return std::unexpected(FormatError::Cancelled);
    // The fixed header offsets below are read without further bounds tests and depend on this one.
    if (bytes.size() < r::kHeaderBytes || bytes.size() > r::kMaxBytes) return invalid;
    if (!std::equal(r::kMagic.begin(), r::kMagic.end(), bytes.begin())) return invalid;
    const std::string_view digest(reinterpret_cast<const char*>(bytes.data() + 8), 64);
    if (!drav_core::utf8::is_valid(digest)) return invalid;

    const std::uint8_t* h = bytes.data();
    BakedTerrainDescriptor d;
    (void)d.source_digest.write_str(digest);
    // The 8 magic and 64 digest bytes put the first number at offset 72. Fields are packed without
    // padding, so the 8-byte texel size sits at 116, and the last field ends at 132.
    d.origin_x = load_le<std::int64_t>(h + 72);
    d.origin_z = load_le<std::int64_t>(h + 80);
    d.spacing = load_le<std::int64_t>(h + 88);
    d.columns = load_le<std::uint32_t>(h + 96);
    d.rows = load_le<std::uint32_t>(h + 100);
    d.min_height = load_le<std::int32_t>(h + 104);
    d.max_height = load_le<std::int32_t>(h + 108);
    const std::uint32_t mode = load_le<std::uint32_t>(h + 112);
    const std::uint64_t texel_size = load_le<std::uint64_t>(h + 116);
    const std::uint32_t width = load_le<std::uint32_t>(h + 124);
    const std::uint32_t height = load_le<std::uint32_t>(h + 128);

    // try_new tests the shape again, but the size arithmetic below needs it settled now. The mode
    // stays a plain number until it is known to be 0, 1 or 2.
    if (d.columns < 2 || d.rows < 2 || mode > 2) return invalid;
    const std::uint64_t n = d.points();
    const std::uint64_t c = d.cells();
    if (n > kTerrainMaxPoints || c > kTerrainMaxCells) return invalid;
    if (mode == 2) {
        if (width < 2 || width > kTerrainMaxTextureSize || height < 2 ||
            height > kTerrainMaxTextureSize) {
            return invalid;
        }
    } else if (texel_size != 0 || width != 0 || height != 0) {
        return invalid;
    }
    const std::uint64_t point_material = mode == 0 ? 0 : 4 * n;
    const std::uint64_t texture_bytes = mode == 2 ? 3 * std::uint64_t{width} * height : 0;
    // The length must match exactly, so both truncated input and trailing bytes are refused before
    // any array is allocated. A point takes 4 height and 3 x 2 normal bytes, a cell 6 x 4 index
    // bytes. A 3 x 3 grid in mode 1 needs 90 + 96 + 36 = 222 bytes after the header.
    if (bytes.size() != r::kHeaderBytes + 10 * n + 24 * c + point_material + texture_bytes) {
        return invalid;
    }

    r::Reader reader(bytes.subspan(r::kHeaderBytes), cancel);
    // The calls must follow the order used by write, because the Reader only moves forward and the
    // stream carries no tags to reveal a swap.
    DRAV_TRY_ASSIGN(d.heights, reader.array<std::int32_t>(n));
    DRAV_TRY_ASSIGN(d.normal_x, reader.array<std::int16_t>(n));
    DRAV_TRY_ASSIGN(d.normal_y, reader.array<std::int16_t>(n));
    DRAV_TRY_ASSIGN(d.normal_z, reader.array<std::int16_t>(n));
    DRAV_TRY_ASSIGN(d.indices, reader.array<std::uint32_t>(6 * c));
    d.material.mode = static_cast<TerrainMaterialMode>(mode);
    if (mode != 0) DRAV_TRY_ASSIGN(d.material.point_bytes, reader.bytes(point_material));
    if (mode == 2) {
        d.material.texel_size = texel_size;
        d.material.texture_width = width;
        d.material.texture_height = height;
        DRAV_TRY_ASSIGN(d.material.texture, reader.bytes(texture_bytes));
    }
    // Height range, normals, topology and material rules are checked here, and the specific reason
    // is folded into InvalidData. The cancel check is not polled during this step.
    auto geometry = BakedTerrainGeometry::try_new(std::move(d));
    if (!geometry) return invalid;
    return std::move(*geometry);
}

}  // namespace drav_presentation
