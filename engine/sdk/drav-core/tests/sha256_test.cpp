/*
 * Checks SHA-256 against known digests, against Python's implementation and against itself. The
 * same message is hashed in one call, in pieces through the incremental hasher, and through the
 * block functions directly, and the results have to agree. Random data comes from generators with
 * fixed seeds, so a failure repeats on the next run. A last test covers the hex encoder that the
 * digest comparisons depend on.
 */
#include "drav_core/sha256.h"
#include "drav_core/hex.h"
#include "sha256_backends.h"

#include "drav_test/python.h"
#include "drav_test/split_mix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sha256_test {

namespace {

namespace sha256 = drav_core::sha256;
using Bytes = std::vector<std::uint8_t>;

using drav_test::SplitMix64;

std::string hex_of(const sha256::Digest& d) {
    return drav_core::hex::lower(d);
}

// Takes one generator step per byte, so the length of a message also decides what later draws
// return.
Bytes random_bytes(SplitMix64& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng.next());
    return b;
}

// Feeds `message` through update calls cut at `cuts` random places (empty pieces included).
sha256::Digest digest_in_pieces(const Bytes& message, SplitMix64& rng, int cuts) {
    // Starting with both ends guarantees that the sorted pieces cover the message exactly once,
    // even with no cuts.
    std::vector<std::size_t> at{0, message.size()};
    // Cuts may coincide, which gives the empty pieces. The bound is size + 1, so an empty message
    // still draws from a bound of 1, not 0.
    for (int i = 0; i < cuts; ++i)
        at.push_back(rng.below(message.size() + 1));
    // Needed for the subtraction below: with unsorted positions the unsigned piece length would
    // wrap.
    std::sort(at.begin(), at.end());
    sha256::Hasher h;
    for (std::size_t i = 0; i + 1 < at.size(); ++i)
        h.update(std::span(message).subspan(at[i], at[i + 1] - at[i]));
    return std::move(h).finish();
}

TEST(Sha256, PublishedVectors) {
    struct Case {
        std::string message;
        std::string_view digest;
    };
    // The lengths exercise the padding. The 56-byte message has no room for the marker and 8
    // length bytes in its block (56 + 9 = 65), so it takes a second one. One million bytes are
    // exactly 15625 blocks, so the padding fills a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    SplitMix64 rng{1};
    for (const auto& c : cases) {
        // Shortened so that a failure does not print a million characters.
        SCOPED_TRACE(c.message.substr(0, 16));
        EXPECT_EQ(hex_of(sha256::digest(c.message)), c.digest);
        const Bytes bytes(c.message.begin(), c.message.end());
        EXPECT_EQ(hex_of(sha256::digest(bytes)), c.digest);
        EXPECT_EQ(hex_of(digest_in_pieces(bytes, rng, 7)), c.digest);
        // The portable block function on its own, whichever one the hasher chose.
        std::uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        // The block function knows nothing of padding, so it is done by hand here. For "abc" that
        // is 3 bytes, the 0x80 marker, 52 zeros and 8 length bytes, 64 in all.
        Bytes padded = bytes;
        padded.push_back(0x80);
        while (padded.size() % 64 != 56)
            padded.push_back(0);
        // The message length in bits, most significant byte first.
        for (int i = 7; i >= 0; --i)
            padded.push_back(static_cast<std::uint8_t>((bytes.size() * 8) >> (8 * i)));
        sha256::detail::compress_blocks_portable(state, padded.data(), padded.size() / 64);
        sha256::Digest d;
        // Writes the state words out big-endian: byte 5, for instance, is state[1] shifted right
        // by 16.
        for (int i = 0; i < 32; ++i)
            d[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
        EXPECT_EQ(hex_of(d), c.digest);
    }
}

TEST(Sha256, OneByteAtATimeAndEmptyUpdates) {
    // 200 bytes cross the block edges at 64, 128 and 192, so the buffered block fills up several
    // times.
    const std::string message(200, 'q');
    sha256::Hasher h;
    h.update(std::string_view());
    for (char c : message) {
        h.update(std::string_view(&c, 1));
        h.update(std::span<const std::uint8_t>());
    }
    EXPECT_EQ(std::move(h).finish(), sha256::digest(message));
}

TEST(Sha256, CompressIsTheStandardBlockFunction) {
    // "abc" padded into one block: compressing it from the initial state gives the digest words.
    std::array<std::uint8_t, 64> block{};
    block[0] = 'a';
    block[1] = 'b';
    block[2] = 'c';
    block[3] = 0x80;
    // The bit length, 3 * 8. It fits in the last byte of the big-endian length field, and the rest
    // stays zero.
    block[63] = 24;
    std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    sha256::compress(state, block.data());
    const std::array<std::uint32_t, 8> want = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                               0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    EXPECT_EQ(state, want);
}

TEST(Sha256, MatchesHashlibAtPaddingBoundariesAndRandomSplits) {
    SplitMix64 rng{0x5eed};
    std::vector<Bytes> messages;
    // 55 bytes is the longest message padded within one block (55 + 1 + 8 = 64), and 119 is the
    // longest for two.
    for (std::size_t len : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000})
        messages.push_back(random_bytes(rng, len));
    for (int i = 0; i < 2000; ++i) {
        // Mostly short messages around block edges, some spanning many blocks.
        const std::size_t len = i % 10 == 0 ? rng.below(20000) : rng.below(300);
        messages.push_back(random_bytes(rng, len));
    }
    // One message per line in hex. An empty message becomes an empty line, so line numbers and
    // message indexes stay in step.
    std::string input;
    for (const auto& m : messages)
        input += drav_core::hex::lower(m) + "\n";
    const auto result = drav_test::run_python("sha256_digests.py", {}, input);
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> want;
    // Only text ended by a newline counts as a digest.
    for (std::size_t at = 0, nl; (nl = result.out.find('\n', at)) != std::string::npos; at = nl + 1)
        want.push_back(result.out.substr(at, nl - at));
    // Fatal, because the loop below indexes both lists together.
    ASSERT_EQ(want.size(), messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "message " << i << ", " << messages[i].size() << " bytes");
        ASSERT_EQ(hex_of(sha256::digest(messages[i])), want[i]);
        ASSERT_EQ(hex_of(digest_in_pieces(messages[i], rng, 1 + static_cast<int>(i % 9))), want[i]);
    }
}

TEST(Sha256, AcceleratedBlocksEqualPortableBlocks) {
    // Without this check the accelerated function could hit an illegal instruction and end the
    // whole test program.
    if (!sha256::detail::shani_supported()) GTEST_SKIP() << "no SHA extensions on this processor";
    SplitMix64 rng{77};
    for (int trial = 0; trial < 2000; ++trial) {
        const std::size_t blocks = 1 + rng.below(6);
        const Bytes data = random_bytes(rng, 64 * blocks);
        // Both functions start from the same random state instead of the standard one, as happens
        // in the middle of a long message. Each updates its own copy in place.
        std::uint32_t a[8], b[8];
        for (int i = 0; i < 8; ++i)
            a[i] = b[i] = static_cast<std::uint32_t>(rng.next());
        sha256::detail::compress_blocks_portable(a, data.data(), blocks);
        sha256::detail::compress_blocks_shani(b, data.data(), blocks);
        ASSERT_TRUE(std::equal(a, a + 8, b)) << "trial " << trial;
    }
}

TEST(Hex, LowerCaseTwoDigitsPerByte) {
    // 0x0a shows that a leading zero digit is kept, and 0xf0 that the high digit comes first.
    const std::uint8_t bytes[] = {0x00, 0x0a, 0xf0, 0xff, 0x5c};
    EXPECT_EQ(drav_core::hex::lower(bytes), "000af0ff5c");
    EXPECT_EQ(drav_core::hex::lower({}), "");
}

}  // namespace

}  // namespace sha256_test
