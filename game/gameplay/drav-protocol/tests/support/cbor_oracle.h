#pragma once
// Runs the encoders' samples through tools/oracles/cbor_oracle.py (cbor2), one line a sample:
// "<kind> <form> <hex>".

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "drav_test/python.h"
#include "samples.h"

namespace drav_protocol_test {

inline std::string oracle_lines(const std::vector<drav_protocol::samples::Sample>& all) {
    std::string lines;
    for (const auto& s : all)
        lines += s.kind + " " + s.form + " " + to_hex(s.bytes) + "\n";
    return lines;
}

inline drav_protocol::samples::Form form_named(const std::string& form) {
    using drav_protocol::samples::Form;
    return form == "minimal" ? Form::Minimal : Form::Maximal;
}

// cbor2 reads each of the `count` samples whole (and matches the schema it knows for it).
inline void expect_cbor2_reads_every_sample(const std::vector<drav_protocol::samples::Sample>& all,
                                            std::size_t count) {
    const auto result = drav_test::run_python("cbor_oracle.py", {"check"}, oracle_lines(all));
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "ok " + std::to_string(count) + "\n");
}

// cbor2 writes each sample again with definite lengths only; `count` such forms must come back,
// and each of them, like the encoders' own bytes, must pass
// `expect_decodes_to_sample(kind, form, bytes)`.
template <class ExpectDecodesToSample>
void expect_definite_forms_decode_to_samples(const std::vector<drav_protocol::samples::Sample>& all,
                                             std::size_t count,
                                             ExpectDecodesToSample&& expect_decodes_to_sample) {
    const auto result = drav_test::run_python("cbor_oracle.py", {"definite"}, oracle_lines(all));
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string kind, form, hex;
    std::size_t seen = 0;
    while (lines >> kind >> form >> hex) {
        const Bytes bytes = from_hex(hex);
        // cbor2 writes definite lengths: no 0x9F/0xBF head opens the message.
        ASSERT_FALSE(bytes.empty());
        EXPECT_NE(bytes[0], 0x9F);
        EXPECT_NE(bytes[0], 0xBF);
        expect_decodes_to_sample(kind, form_named(form), bytes);
        ++seen;
    }
    EXPECT_EQ(seen, count);
    for (const auto& s : all)
        expect_decodes_to_sample(s.kind, form_named(s.form), s.bytes);
}

}  // namespace drav_protocol_test
