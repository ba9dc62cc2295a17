// Ship admission: the authored manifest, a 16 MiB object of about a million keys and a 16 MiB
// array, each the largest input admission reads.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "drav_ship_data/prepared_ship.h"

namespace {

// The package folder sits beside this binary's folder: build/<preset>/{bench,package}.
std::string authored_manifest() {
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::filesystem::path exe(std::string(self, n > 0 ? static_cast<std::size_t>(n) : 0));
    const auto path = exe.parent_path().parent_path() / "package/assets/models/ship" /
                      "vu-r2-zozerarari/ship.runtime.json";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// {"artifactID":"","k0000000":0,...} padded to exactly 16 MiB: the canonical writer sorts every
// key before the typed reading refuses the first unknown one.
std::string object_of_keys() {
    std::string out = R"({"artifactID":"")";
    char member[32];
    for (unsigned i = 0;; ++i) {
        const int n = std::snprintf(member, sizeof member, R"(,"k%07u":0)", i);
        if (out.size() + static_cast<std::size_t>(n) + 1 > drav_ship_data::max_manifest_bytes)
            break;
        out.append(member, static_cast<std::size_t>(n));
    }
    out += '}';
    out.resize(drav_ship_data::max_manifest_bytes, ' ');
    return out;
}

// {"artifactID":"","x":[0,0,...]} of exactly 16 MiB.
std::string long_array() {
    std::string out = R"({"artifactID":"","x":[0)";
    while (out.size() + 2 + 2 <= drav_ship_data::max_manifest_bytes)
        out += ",0";
    out += "]}";
    out.resize(drav_ship_data::max_manifest_bytes, ' ');
    return out;
}

void run(benchmark::State& state, const std::string& bytes, bool admitted) {
    for (auto _ : state) {
        auto ship = drav_ship_data::prepare(bytes);
        if (ship.has_value() != admitted) state.SkipWithError("unexpected admission outcome");
        benchmark::DoNotOptimize(ship);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}

void BM_PrepareAuthoredManifest(benchmark::State& state) {
    static const std::string bytes = authored_manifest();
    if (bytes.empty()) {
        state.SkipWithError("the packaged ship.runtime.json is missing; build the package first");
        return;
    }
    run(state, bytes, true);
}

void BM_PrepareObjectOfAMillionKeys(benchmark::State& state) {
    static const std::string bytes = object_of_keys();
    run(state, bytes, false);
}

void BM_PrepareSixteenMebibyteArray(benchmark::State& state) {
    static const std::string bytes = long_array();
    run(state, bytes, false);
}

}  // namespace

BENCHMARK(BM_PrepareAuthoredManifest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrepareObjectOfAMillionKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSixteenMebibyteArray)->Unit(benchmark::kMillisecond);
