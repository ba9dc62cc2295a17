// drav-protocol-samples: one line per sample, "<kind> <minimal|maximal> <hex>", for the cbor2
// oracle and for inspection.

#include <cstdio>
#include <utility>

#include "replication_samples.h"
#include "samples.h"

int main() {
    static constexpr char kDigits[] = "0123456789abcdef";
    auto samples = drav_protocol::samples::all_samples();
    for (auto& sample : drav_protocol::samples::replication_samples())
        samples.push_back(std::move(sample));
    for (const auto& sample : samples) {
        std::printf("%s %s ", sample.kind.c_str(), sample.form.c_str());
        for (std::uint8_t b : sample.bytes)
            std::printf("%c%c", kDigits[b >> 4], kDigits[b & 15]);
        std::printf("\n");
    }
    return 0;
}
