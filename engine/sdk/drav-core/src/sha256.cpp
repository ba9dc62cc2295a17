/*
 * Computes SHA-256 with two interchangeable block compressors, one in portable integer code and
 * one on the x86 SHA instructions, picked once by a CPU check. Hasher feeds them: update()
 * compresses whole blocks straight from the input and buffers the remainder, and finish() appends
 * the padding and the bit length. Both compressors take and leave the state as eight words in the
 * order a to h, so callers need not know which one runs.
 */
#include "drav_core/sha256.h"

#include "sha256_backends.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace drav_core::sha256 {
namespace detail {
namespace {

// The 16-byte alignment is required by the aligned vector loads in compress_blocks_shani.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::array<std::uint32_t, 8> kInitialState = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// Going through memcpy allows any alignment of `p`. The bytes 01 02 03 04 load as 0x01020304.
inline std::uint32_t load_be32(const std::uint8_t* p) noexcept {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) noexcept {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline std::uint32_t big_sigma0(std::uint32_t x) noexcept {
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline std::uint32_t big_sigma1(std::uint32_t x) noexcept {
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
// Unlike in the big sigmas, the last term here is a shift that drops bits, not a rotation.
inline std::uint32_t small_sigma0(std::uint32_t x) noexcept {
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t small_sigma1(std::uint32_t x) noexcept {
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// One round; the caller rotates the roles of the eight working variables instead of moving them.
inline void round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d,
                  std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                  std::uint32_t k_plus_w) noexcept {
    // The bracketed term takes each bit from f where e has a 1 and from g where it has a 0.
    const std::uint32_t t1 = h + big_sigma1(e) + (g ^ (e & (f ^ g))) + k_plus_w;
    // The second term is the bitwise majority of a, b and c.
    const std::uint32_t t2 = big_sigma0(a) + ((a & b) | (c & (a | b)));
    // Only two variables change: d becomes the next round's e, and h its a.
    d += t1;
    h = t1 + t2;
}

}  // namespace

void compress_blocks_portable(std::uint32_t* state, const std::uint8_t* data,
                              std::size_t blocks) noexcept {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i)
            w[i] = load_be32(data + 4 * i);
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        // The schedule lives in a 16-word ring: word i replaces word i - 16.
        auto schedule = [&w](int i) noexcept {
            if (i < 16) return w[i];
            // The slot still holds word i - 16, so += supplies that term. For i = 16, slot 0 gains
            // terms from slots 14, 9 and 1. Each index must be asked for once and in rising order,
            // because the old word is lost.
            w[i & 15] +=
                small_sigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + small_sigma0(w[(i - 15) & 15]);
            return w[i & 15];
        };
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 8) {
            // Each call shifts the names by one place; after eight rounds they are back where they
            // began, so the loop body can repeat unchanged.
            round(a, b, c, d, e, f, g, h, kRound[i + 0] + schedule(i + 0));
            round(h, a, b, c, d, e, f, g, kRound[i + 1] + schedule(i + 1));
            round(g, h, a, b, c, d, e, f, kRound[i + 2] + schedule(i + 2));
            round(f, g, h, a, b, c, d, e, kRound[i + 3] + schedule(i + 3));
            round(e, f, g, h, a, b, c, d, kRound[i + 4] + schedule(i + 4));
            round(d, e, f, g, h, a, b, c, kRound[i + 5] + schedule(i + 5));
            round(c, d, e, f, g, h, a, b, kRound[i + 6] + schedule(i + 6));
            round(b, c, d, e, f, g, h, a, kRound[i + 7] + schedule(i + 7));
        }
        // The working variables are added to the state the block started from, not stored over it.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// The SHA extensions keep the state as two vectors, ABEF and CDGH, and run two rounds per
// instruction; the message schedule is four vectors of four words each.
__attribute__((target("sha,sse4.1"))) void compress_blocks_shani(std::uint32_t* state,
                                                                 const std::uint8_t* data,
                                                                 std::size_t blocks) noexcept {
    // Reverses the bytes within each 32-bit lane, turning big-endian message words into native
    // ones.
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));         // A B C D
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));  // E F G H
    // From the lowest lane up, this gives B A D C and the next line H G F E. The align then yields
    // F E B A and the blend H G D C, the lane order the round instruction expects.
    tmp = _mm_shuffle_epi32(tmp, 0xB1);
    state1 = _mm_shuffle_epi32(state1, 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        __m128i msg[4];
#pragma GCC unroll 16
        for (int group = 0; group < 16; ++group) {
            __m128i w;
            // The first four groups are the message itself; the other twelve are derived from the
            // four latest vectors.
            if (group < 4) {
                w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group));
                w = _mm_shuffle_epi8(w, byte_swap);
            } else {
                // W[t..t+3] from W[t-16..t-13], W[t-12..t-9], W[t-7..t-4] and W[t-4..t-1].
                const __m128i minus4 = msg[group & 3];
                const __m128i minus3 = msg[(group + 1) & 3];
                const __m128i minus2 = msg[(group + 2) & 3];
                const __m128i minus1 = msg[(group + 3) & 3];
                // Adds small sigma 0 of the following words to W[t-16..t-13]; the align on the
                // next line then picks out W[t-7..t-4].
                w = _mm_sha256msg1_epu32(minus4, minus3);
                w = _mm_add_epi32(w, _mm_alignr_epi8(minus1, minus2, 4));
                // Must come last: the upper two words need small sigma 1 of the lower two, which
                // this instruction has only just completed.
                w = _mm_sha256msg2_epu32(w, minus1);
            }
            // Replaces the oldest vector: group 4 overwrites slot 0, which held words 0 to 3.
            msg[group & 3] = w;
            const __m128i k_plus_w = _mm_add_epi32(
                w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
            // Uses the low two lanes of k_plus_w and returns the new ABEF, while the old ABEF
            // serves as the new CDGH. The second call, fed the upper two lanes by the shuffle,
            // swaps the roles back, so the names are right again after each group.
            state1 = _mm_sha256rnds2_epu32(state1, state0, k_plus_w);
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(k_plus_w, 0x0E));
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }
    // Undoes the lane order from the start: this gives A B E F and the next line G H C D, which
    // the blend and the align sort into memory order.
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // A B C D
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // E F G H
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool shani_supported() noexcept {
    // Needed in case this runs before the static constructors; repeated calls do no harm.
    __builtin_cpu_init();
    // SSSE3 is checked as well because the byte shuffle and the align belong to it.
    return __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("ssse3");
}

void compress_blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) noexcept {
    using BlockFunction = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept;
    // Initialised on the first call, which C++ makes thread-safe, so the CPU is queried once.
    static const BlockFunction chosen =
        shani_supported() ? compress_blocks_shani : compress_blocks_portable;
    chosen(state, data, blocks);
}

}  // namespace detail

Hasher::Hasher() noexcept : state_(detail::kInitialState) {}

void Hasher::update(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Compares against the room left, since total_ + n itself could wrap.
    total_ = n > kMax - total_ ? kMax : total_ + n;
    if (buffered_ > 0) {
        // With 60 bytes buffered and 100 arriving, 4 complete the block; of the other 96, one
        // block is compressed directly and 32 stay buffered.
        const std::size_t take = std::min(64 - buffered_, n);
        // An empty input may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (take > 0) std::memcpy(buffer_.data() + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        // Still short of a block, so the whole input has been taken into the buffer.
        if (buffered_ < 64) return;
        detail::compress_blocks(state_.data(), buffer_.data(), 1);
        buffered_ = 0;
    }
    // Whole blocks are compressed straight from the input.
    const std::size_t blocks = n / 64;
    if (blocks > 0) {
        detail::compress_blocks(state_.data(), p, blocks);
        p += blocks * 64;
        n -= blocks * 64;
    }
    if (n > 0) std::memcpy(buffer_.data(), p, n);
    // Below 64 here, which guarantees finish() room for its marker byte.
    buffered_ = n;
}

void Hasher::update(std::string_view bytes) noexcept {
    update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Digest Hasher::finish() && noexcept {
    const std::uint64_t bit_length = total_ * 8;  // modulo 2^64
    buffer_[buffered_++] = 0x80;
    // The length needs the last 8 bytes of a block. A 55-byte message fills 56 with the marker and
    // fits in one block; a 56-byte one reaches 57, so the length goes into a second block.
    if (buffered_ > 56) {
        std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
        detail::compress_blocks(state_.data(), buffer_.data(), 1);
        buffered_ = 0;
    }
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.begin() + 56, 0);
    // The high half goes first, making the length one big-endian 64-bit number.
    detail::store_be32(buffer_.data() + 56, static_cast<std::uint32_t>(bit_length >> 32));
    detail::store_be32(buffer_.data() + 60, static_cast<std::uint32_t>(bit_length));
    detail::compress_blocks(state_.data(), buffer_.data(), 1);
    buffered_ = 0;
    Digest out;
    for (int i = 0; i < 8; ++i)
        detail::store_be32(out.data() + 4 * i, state_[i]);
    return out;
}

Digest digest(std::span<const std::uint8_t> bytes) noexcept {
    Hasher h;
    h.update(bytes);
    // finish() can be called only on an rvalue, hence the move; the Hasher is used up afterwards.
    return std::move(h).finish();
}

Digest digest(std::string_view bytes) noexcept {
    Hasher h;
    h.update(bytes);
    return std::move(h).finish();
}

// Reads exactly 64 bytes from `block` and adds no padding or length, which are left to the caller.
void compress(std::array<std::uint32_t, 8>& state, const std::uint8_t* block) noexcept {
    detail::compress_blocks(state.data(), block, 1);
}

}  // namespace drav_core::sha256
