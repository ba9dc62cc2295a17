// The codecs' writer and the replication encoders' inlined writer must put the same bytes on the
// wire: each case is written by both and compared with the encoding RFC 8949 (Appendix A) gives,
// then written again into storage one byte too small, where both must fail at the same point.

#include "drav_protocol/cbor.h"

// The replication encoders' writer (a private header of the library).
#include "../src/replication_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace cbor_writers_test {
namespace {

using namespace drav_protocol;

// One sequence of writes, spelled once for either writer.
struct WriteCase {
    // Shown through SCOPED_TRACE, so a failure inside the loops names its case.
    const char* name;
    std::function<void(cbor::Writer&)> codec;
    std::function<void(replication_writer::Writer&)> replication;
    std::vector<std::uint8_t> expected;
};

// Both writers have the same member names: one generic lambda serves both.
template <class Write>
WriteCase both(const char* name, Write write, std::vector<std::uint8_t> expected) {
    // A std::function has one fixed signature, so the generic lambda is wrapped once per writer
    // type. Both wrappers hold their own copy of it, which lets the case outlive this call.
    return {name, [write](cbor::Writer& w) { write(w); },
            [write](replication_writer::Writer& w) { write(w); }, std::move(expected)};
}

// The table is built anew for each test. The lambdas capture four and long_text by value because
// both are locals that are gone by the time a test runs the writes. The -2^63 row is legal to
// write, although Decoder::integer refuses to read that value back.
std::vector<WriteCase> cases() {
    const std::array<std::uint8_t, 4> four = {1, 2, 3, 4};
    const std::string long_text(300, 'x');
    // 300 is 0x012C and does not fit one byte, so the head is 79 followed by the two length bytes
    // 01 2C.
    std::vector<std::uint8_t> long_text_bytes = {0x79, 0x01, 0x2C};
    long_text_bytes.insert(long_text_bytes.end(), long_text.begin(), long_text.end());
    return {
        both("0", [](auto& w) { w.unsigned_integer(0); }, {0x00}),
        both("23", [](auto& w) { w.unsigned_integer(23); }, {0x17}),
        both("24", [](auto& w) { w.unsigned_integer(24); }, {0x18, 0x18}),
        both("100", [](auto& w) { w.unsigned_integer(100); }, {0x18, 0x64}),
        both("1000", [](auto& w) { w.unsigned_integer(1000); }, {0x19, 0x03, 0xE8}),
        both("1000000", [](auto& w) { w.unsigned_integer(1000000); },
             {0x1A, 0x00, 0x0F, 0x42, 0x40}),
        both("1000000000000", [](auto& w) { w.unsigned_integer(1000000000000ULL); },
             {0x1B, 0x00, 0x00, 0x00, 0xE8, 0xD4, 0xA5, 0x10, 0x00}),
        both("2^64-1",
             [](auto& w) { w.unsigned_integer(std::numeric_limits<std::uint64_t>::max()); },
             {0x1B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        both("integer 10", [](auto& w) { w.integer(10); }, {0x0A}),
        both("-1", [](auto& w) { w.integer(-1); }, {0x20}),
        both("-10", [](auto& w) { w.integer(-10); }, {0x29}),
        both("-100", [](auto& w) { w.integer(-100); }, {0x38, 0x63}),
        both("-1000", [](auto& w) { w.integer(-1000); }, {0x39, 0x03, 0xE7}),
        both("-2^63", [](auto& w) { w.integer(std::numeric_limits<std::int64_t>::min()); },
             {0x3B, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
        both("empty text", [](auto& w) { w.text(""); }, {0x60}),
        both("text a", [](auto& w) { w.text("a"); }, {0x61, 0x61}),
        both("text IETF", [](auto& w) { w.text("IETF"); }, {0x64, 0x49, 0x45, 0x54, 0x46}),
        both(
            "text of 300 bytes", [long_text](auto& w) { w.text(long_text); }, long_text_bytes),
        both("empty bytes", [](auto& w) { w.byte_string({}); }, {0x40}),
        both("bytes 01020304", [four](auto& w) { w.byte_string(four); },
             {0x44, 0x01, 0x02, 0x03, 0x04}),
        both("false", [](auto& w) { w.boolean(false); }, {0xF4}),
        both("true", [](auto& w) { w.boolean(true); }, {0xF5}),
        both("indefinite array [1, [2, 3]]",
             [](auto& w) {
                 // begin_array takes no count: it writes 9F, and each end writes one FF that
                 // closes the innermost open array. Leaving out one end would leave the outer
                 // array open.
                 w.begin_array();
                 w.unsigned_integer(1);
                 w.begin_array();
                 w.unsigned_integer(2);
                 w.unsigned_integer(3);
                 w.end();
                 w.end();
             },
             {0x9F, 0x01, 0x9F, 0x02, 0x03, 0xFF, 0xFF}),
        both("message with every pair",
             [four](auto& w) {
                 // begin_message writes 9F, the kind and BF, each pair writes its key and then its
                 // value, and end_message closes the map and the array with two FF bytes. For the
                 // first pair, 500 is 0x01F4 and becomes 19 01 F4.
                 w.begin_message("k");
                 w.pair_unsigned("u", 500);
                 w.pair_integer("i", -2);
                 w.pair_text("t", "ab");
                 w.pair_bool("b", true);
                 w.pair_bytes("y", four);
                 w.end_message();
             },
             {0x9F, 0x61, 0x6B, 0xBF, 0x61, 0x75, 0x19, 0x01, 0xF4, 0x61,
              0x69, 0x21, 0x61, 0x74, 0x62, 0x61, 0x62, 0x61, 0x62, 0xF5,
              0x61, 0x79, 0x44, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF}),
    };
}

TEST(CborWriters, WriteTheBytesTheStandardGives) {
    for (const WriteCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // The two tests' buffers start with a fill, AA here and 55 below, that occurs in none of
        // the expected encodings. A byte that a writer counted but did not write would therefore
        // show up in the comparison.
        std::vector<std::uint8_t> codec_bytes(512, 0xAA);
        cbor::Writer codec(codec_bytes.data(), codec_bytes.size());
        c.codec(codec);
        ASSERT_FALSE(codec.failed());
        // Cuts off the unwritten tail, so a wrong size() fails the comparison as surely as a wrong
        // byte.
        codec_bytes.resize(codec.size());
        EXPECT_EQ(codec_bytes, c.expected);

        std::vector<std::uint8_t> replication_bytes(512, 0x55);
        replication_writer::Writer replication(replication_bytes.data(), replication_bytes.size());
        c.replication(replication);
        ASSERT_FALSE(replication.failed());
        replication_bytes.resize(replication.size());
        EXPECT_EQ(replication_bytes, c.expected);
    }
}

TEST(CborWriters, FailAtTheSamePointWhenOneByteShort) {
    for (const WriteCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each expected encoding has at least one byte, so this cannot wrap below zero. For the
        // one-byte cases the room is 0 and the very first write has to fail.
        const std::size_t room = c.expected.size() - 1;
        // One guard byte past the room: neither writer may touch it.
        std::vector<std::uint8_t> codec_bytes(room + 1, 0xAA);
        // The writer is told about room bytes while the vector holds one more, which keeps the
        // guard byte inside the allocation and outside the writer's limit.
        cbor::Writer codec(codec_bytes.data(), room);
        c.codec(codec);
        std::vector<std::uint8_t> replication_bytes(room + 1, 0xAA);
        replication_writer::Writer replication(replication_bytes.data(), room);
        c.replication(replication);

        EXPECT_TRUE(codec.failed());
        EXPECT_TRUE(replication.failed());
        EXPECT_FALSE(codec.status().has_value());
        // Equal sizes mean that both writers gave up at the same write and agree on whether a
        // partly fitting item leaves anything behind.
        EXPECT_EQ(codec.size(), replication.size());
        EXPECT_LE(codec.size(), room);
        EXPECT_EQ(codec_bytes.back(), 0xAA);
        EXPECT_EQ(replication_bytes.back(), 0xAA);
        // Compares the whole buffers, including what lies past the stopping point. This works
        // because both start with the same fill here, unlike in the test above.
        EXPECT_EQ(codec_bytes, replication_bytes);
    }
}

}  // namespace
}  // namespace cbor_writers_test
