// drav_core hot paths: SHA-256 over documents and map packages, and the numeric conversions that
// the simulation and presentation call per tick and per frame.

#include "../engine/sdk/drav-core/src/sha256_backends.h"
#include "drav_core/bits.h"
#include "drav_core/numeric.h"
#include "drav_core/sha256.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

namespace numeric = drav_core::numeric;

// Advances the caller's state by a fixed odd constant and returns a mixed copy of it. A fixed seed
// therefore gives the same sequence in every run, and the unsigned arithmetic wraps modulo 2^64 by
// design.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The seed is fixed, so a shorter input is a prefix of a longer one.
std::vector<std::uint8_t> bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::uint64_t state = 1;
    for (auto& b : out)
        b = static_cast<std::uint8_t>(splitmix(state));
    return out;
}

void BM_Sha256Digest(benchmark::State& state) {
    const auto input = bytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(drav_core::sha256::digest(input));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// The arguments are byte counts: 65,536 and 16,777,216.
BENCHMARK(BM_Sha256Digest)->Arg(64 << 10)->Arg(16 << 20);

// The block functions on their own, so both paths show whichever one digest() picked.
template <void (*Compress)(std::uint32_t*, const std::uint8_t*, std::size_t) noexcept>
void BM_Sha256Blocks(benchmark::State& state) {
    // Executing SHA instructions on a processor that lacks them would fault, so the check comes
    // before the first call. The portable instantiation never takes this branch.
    if (Compress == drav_core::sha256::detail::compress_blocks_shani &&
        !drav_core::sha256::detail::shani_supported()) {
        state.SkipWithError("no SHA extensions");
        return;
    }
    // 65,536 bytes make exactly 1,024 blocks of 64, so there is no remainder and no padding to
    // handle.
    const auto input = bytes(64 << 10);
    // The words start at zero and carry over between iterations. The result is not a digest of the
    // input, only a measure of the block function's work.
    std::uint32_t words[8] = {};
    for (auto _ : state) {
        Compress(words, input.data(), input.size() / 64);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_Sha256Blocks<drav_core::sha256::detail::compress_blocks_portable>)
    ->Name("BM_Sha256Blocks/portable");
BENCHMARK(BM_Sha256Blocks<drav_core::sha256::detail::compress_blocks_shani>)
    ->Name("BM_Sha256Blocks/shani");

// Magnitudes spread over every bit length and both signs, as simulation values are.
std::vector<numeric::i128> i128_inputs() {
    std::vector<numeric::i128> out(4096);
    std::uint64_t state = 7;
    for (auto& v : out) {
        const numeric::u128 r = (numeric::u128{splitmix(state)} << 64) | splitmix(state);
        // The shift stays within 0 to 127, since shifting a 128-bit value by 128 is undefined. A
        // shift of 100 leaves at most 28 significant bits, and one of 127 leaves 0 or 1.
        v = static_cast<numeric::i128>(r >> (splitmix(state) % 128));
    }
    return out;
}

void BM_I128ToF32(benchmark::State& state) {
    const auto inputs = i128_inputs();
    for (auto _ : state)
        for (auto v : inputs)
            benchmark::DoNotOptimize(numeric::i128_to_f32(v));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_I128ToF32);

// The compiler's own conversion (a libgcc call), for comparison.
void BM_I128ToF32Hardware(benchmark::State& state) {
    // The same seed gives the same values as BM_I128ToF32, so the two timings compare directly.
    const auto inputs = i128_inputs();
    for (auto _ : state)
        for (auto v : inputs)
            benchmark::DoNotOptimize(static_cast<float>(v));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_I128ToF32Hardware);

std::vector<double> f64_inputs() {
    std::vector<double> out(4096);
    std::uint64_t state = 9;
    for (auto& v : out) {
        const std::uint64_t r = splitmix(state);
        // Exponents across the binary32 range and a little beyond, both signs.
        const std::uint64_t biased = 1023 - 150 + r % 290;
        // Joins the sign from bit 63 of r, the exponent at bit 52 and 52 fraction bits from a
        // second draw. The biased exponent runs from 873 to 1162, that is 2^-150 to 2^139, so no
        // input is a NaN, an infinity or a subnormal double.
        v = drav_core::bit_cast<double>((r & (std::uint64_t{1} << 63)) | biased << 52 |
                                        (splitmix(state) >> 12));
    }
    return out;
}

void BM_F64ToF32(benchmark::State& state) {
    const auto inputs = f64_inputs();
    for (auto _ : state)
        for (double v : inputs)
            benchmark::DoNotOptimize(numeric::f64_to_f32(v));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_F64ToF32);

void BM_F32ToI32Saturating(benchmark::State& state) {
    const auto wide = f64_inputs();
    std::vector<float> inputs;
    // The products are taken left to right for a net factor of 2^10. An input of 2^20 becomes 2^30
    // and fits an i32, 2^21 becomes 2^31 and does not, and 2^-60 underflows to zero in the first
    // product.
    for (double v : wide)
        inputs.push_back(numeric::f64_to_f32(v) * 0x1p-100f * 0x1p+110f);
    for (auto _ : state)
        for (float v : inputs)
            benchmark::DoNotOptimize(numeric::f32_to_i32_saturating(v));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(BM_F32ToI32Saturating);

}  // namespace
