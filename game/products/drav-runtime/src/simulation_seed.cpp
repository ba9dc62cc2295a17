/*
 * Hashes an arena id into a 64-bit battle seed by feeding its UTF-16 code units, not its bytes,
 * through an xor-then-multiply hash and mixing the result.
 */
#include "drav_runtime/simulation_seed.h"

#include "drav_core/utf8.h"

namespace drav_runtime::simulation_seed {

namespace {

constexpr std::uint64_t kOffset = 0x14650fb02f821624ull;
constexpr std::uint64_t kPrime = 0x100000001b3ull;
constexpr std::uint64_t kZeroHashSeed = 0x4f56455243484152ull;

constexpr std::uint64_t absorb(std::uint64_t h, std::uint16_t unit) {
    return (h ^ unit) * kPrime;
}

}  // namespace

std::uint64_t arena_battle_seed(std::string_view arena_id) {
    std::uint64_t h = kOffset;
    while (!arena_id.empty()) {
        // Admitted ids are UTF-8; a stray byte would count as one replacement character.
        char32_t scalar = 0xFFFD;
        std::size_t length = 1;
        if (const auto decoded = drav_core::utf8::decode_next(arena_id)) {
            scalar = decoded->scalar;
            length = decoded->length;
        }
        arena_id.remove_prefix(length);
        // A scalar beyond 16 bits is absorbed as a surrogate pair: U+1F600 gives v = 0xF600, so
        // 0xD83D and then 0xDE00.
        if (scalar > 0xFFFF) {
            const char32_t v = scalar - 0x10000;
            h = absorb(h, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            h = absorb(h, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            h = absorb(h, static_cast<std::uint16_t>(scalar));
        }
    }
    // Zero would stay zero through the multiplies and xor-shifts below. A nonzero hash stays
    // nonzero, because those steps are reversible.
    if (h == 0) return kZeroHashSeed;
    std::uint64_t x = h * kPrime;
    x ^= x >> 33;
    x *= 0x9e3779b97f4a7c15ull;
    x ^= x >> 29;
    return x;
}

}  // namespace drav_runtime::simulation_seed
