// Map-package transfer on loopback: a 16 MiB package served by the host's package server,
// downloaded by its client at 262,144 bytes per pump, staged in the content store and committed on
// the commit worker; and the time to verify a published 16 MiB package.

#include "drav_core/hex.h"
#include "drav_core/sha256.h"
#include "drav_entry_abi/content_records_v1.h"
#include "drav_native/content/commit_worker.h"
#include "drav_native/content/content_download.h"
#include "drav_native/content/content_server.h"
#include "drav_native/content/content_store.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using drav_entry_abi::RawContentDownloadExchangeV1;

// 16,777,216 bytes, which is 64 full pump budgets of 262,144 or 256 fills of the 65,536-byte
// payload buffer used below.
constexpr std::uint64_t kPackageBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kBudget = 262'144;

// Owns a temporary folder holding one generated package. Everything the benchmarks write goes
// under that folder, so the destructor clears it all at once.
struct Fixture {
    Fixture() {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/drav-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        bytes.resize(kPackageBytes);
        std::uint64_t state = 1;
        for (auto& b : bytes) {
            // A linear congruential step modulo 2^64 from a fixed seed, so the package and its
            // digest are the same in every run. The top byte is taken because the low bits of such
            // a generator repeat after short periods.
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            b = static_cast<std::uint8_t>(state >> 56);
        }
        // The identity is a fixed pattern independent of the content, while the digest is computed
        // from the bytes. Its hex form names the package file.
        identity.fill(0x5d);
        digest = drav_core::sha256::digest(bytes);
        source = folder / (drav_core::hex::lower(identity) + ".oxmap");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a server or a copy reads it.
        std::ofstream(source, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    ~Fixture() { fs::remove_all(folder); }

    fs::path folder;
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 32> identity{};
    std::array<std::uint8_t, 32> digest{};
    fs::path source;
};

void BM_LoopbackTransferWithCommit(benchmark::State& state) {
    Fixture f;
    const std::string identity_hex = drav_core::hex::lower(f.identity);
    const std::string digest_hex = drav_core::hex::lower(f.digest);
    // The server is started on port 0 and the port actually in use is read back afterwards for the
    // clients. One server serves all rounds.
    if (networkContentHostStart("127.0.0.1", 0, identity_hex.c_str(), digest_hex.c_str(),
                                f.source.c_str()) != 0) {
        state.SkipWithError("the server did not start");
        return;
    }
    const std::uint16_t port = networkContentHostPort();
    std::vector<std::uint8_t> payload(65'536);
    std::uint64_t pumps = 0;
    int round = 0;
    for (auto _ : state) {
        // Each round gets its own store, store-0, store-1 and so on, so no round finds the package
        // committed by an earlier one.
        const fs::path root = f.folder / ("store-" + std::to_string(round++));
        auto* worker = dravProductApplicationContentCommitWorkerCreate(root.c_str());
        if (networkContentClientStart("127.0.0.1", port, identity_hex.c_str(), digest_hex.c_str(),
                                      0) != 0) {
            state.SkipWithError("the download did not start");
            break;
        }
        // One thread drives both ends in turn, the host first and then the client, until the
        // client reports an end.
        for (;;) {
            (void)networkContentHostPump(kBudget);
            // The record is rebuilt with zeroed results for each pump, so a delivery from the
            // previous turn is not staged twice.
            RawContentDownloadExchangeV1 record{payload.data(), payload.size(), 0, 0, 0, 0, 0};
            const std::int32_t code = networkContentClientPump(&record, kBudget);
            ++pumps;
            // Staging comes before the exit test, so bytes delivered together with the final code
            // are still written. It also has to precede the next pump, which reuses the payload
            // buffer.
            if (record.delivered > 0) {
                std::uint64_t size = 0;
                dravProductApplicationHostAppendContentStageV1(
                    worker, f.identity.data(), f.digest.data(), kPackageBytes, record.offset,
                    payload.data(), record.delivered, &size);
            }
            if (code == 2 || code < 0) break;
        }
        networkContentClientStop();
        dravProductApplicationHostStartContentCommitV1(worker, f.identity.data(), f.digest.data(),
                                                       kPackageBytes);
        std::array<std::uint8_t, 32> out_identity{};
        std::array<std::uint8_t, 32> out_digest{};
        std::uint64_t total = 0;
        std::int32_t result = 0;
        // Starts at a value other than 2 so that the commit is polled at least once. The commit
        // runs on the worker, and the loop yields between polls to let it proceed.
        std::int32_t poll_state = 1;
        while (poll_state != 2) {
            dravProductApplicationHostPollContentCommitV1(
                worker, out_identity.data(), out_digest.data(), &total, &result, &poll_state);
            if (poll_state != 2) std::this_thread::yield();
        }
        dravProductApplicationContentCommitWorkerDestroy(worker);
        if (result != 0) state.SkipWithError("the commit failed");
    }
    networkContentHostStop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
    state.counters["pumps"] =
        benchmark::Counter(static_cast<double>(pumps), benchmark::Counter::kAvgIterations);
}
// Wall time is used because the commit happens on another thread, whose work the CPU time of this
// thread would miss.
BENCHMARK(BM_LoopbackTransferWithCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Places the package straight into the store's Packages folder under its identity name, so neither
// the network nor a commit is part of the measurement.
void BM_VerifyPublishedPackage(benchmark::State& state) {
    Fixture f;
    drav_native::ContentStoreContext context{};
    std::snprintf(context.root, sizeof context.root, "%s", (f.folder / "store").c_str());
    fs::create_directories(f.folder / "store" / "Packages");
    fs::copy_file(f.source, f.folder / "store" / "Packages" / f.source.filename());
    // Sized for the whole package and reused, which keeps its allocation outside the timed loop.
    std::vector<std::uint8_t> buffer(kPackageBytes);
    for (auto _ : state) {
        std::uint64_t length = 0;
        const std::int32_t status = dravProductApplicationHostReadContentStoreV1(
            &context, f.identity.data(), f.digest.data(), kPackageBytes, 2, buffer.data(),
            buffer.size(), &length);
        if (status != 0) state.SkipWithError("the package did not verify");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_VerifyPublishedPackage)->Unit(benchmark::kMillisecond);

}  // namespace
