// drav-protocol-samples: one line per sample, "<kind> <minimal|maximal> <hex>", for the cbor2
// oracle and for inspection.

#include "drav_core/hex.h"

#include <cstdio>
#include <utility>

#include "replication_samples.h"
#include "samples.h"

int main() {
    auto samples = drav_protocol::samples::all_samples();
    for (auto& sample : drav_protocol::samples::replication_samples())
        samples.push_back(std::move(sample));
    for (const auto& sample : samples) {
        std::printf("%s %s %s\n", sample.kind.c_str(), sample.form.c_str(),
                    drav_core::hex::lower(sample.bytes).c_str());
    }
    return 0;
}
