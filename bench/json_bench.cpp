// drav_json reading and writing speed on documents shaped like the game's: a 12 MiB arena
// (tables of records with numeric fields, coordinate arrays, long integer planes) and a 16 MiB
// ship manifest (deeper objects, identifiers, hashes, decimal numbers), plus one huge object
// under the refuse rule at two sizes to show duplicate detection stays linear.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "drav_json/json.h"
#include "drav_json/writer.h"

namespace {

using drav_json::DuplicateKeys;

// Deterministic numbers for the generators.
struct Lcg {
    // The whole generator is this one value. The documents are built from fixed seeds, 7 and 11,
    // so runs of the same build read the same text.
    std::uint64_t state;
    // The product wraps modulo 2^64, which unsigned arithmetic defines. The shift by 33 returns
    // the upper 31 bits, because the low bits of such a generator repeat after short periods.
    std::uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
    // Takes two draws: the first gives sign and whole part, the second the fraction. A first draw
    // of 123457 is odd and gives -23457; a second of 9005 gives 1000 + 5, so the text is
    // -23457.1005. Starting at 1000 keeps the fraction at four digits, and a whole part of 0 is
    // still valid JSON.
    std::string decimal() {
        const std::uint32_t r = next();
        std::string s = (r & 1) ? "-" : "";
        s += std::to_string(r % 100000);
        s += '.';
        s += std::to_string(1000 + next() % 9000);
        return s;
    }
};

// Grows the text through four tables, each ending at a share of the target: 30, 60, 80 and 100
// percent. For 12 MiB the first stops once 3,774,873 bytes are reached. Size is tested before each
// record, so the result runs slightly past the target.
std::string arena_document(std::size_t target) {
    Lcg rng{7};
    std::string s = R"({"arenaId":"official/bench-arena","schemaVersion":1,"modules":[)";
    for (int i = 0; s.size() < target * 3 / 10; ++i) {
        // The comma goes before each record but the first, so the array never ends in one, which
        // JSON forbids.
        if (i) s += ',';
        s += R"({"index":)" + std::to_string(i) + R"(,"kind":"relay-tower","x":)" + rng.decimal() +
             R"(,"y":)" + rng.decimal() + R"(,"z":)" + rng.decimal() + R"(,"yaw":)" +
             std::to_string(rng.next() % 360) + R"(,"team":)" + std::to_string(rng.next() % 3) +
             R"(,"collision":[)" + std::to_string(rng.next() % 4096) + "," +
             std::to_string(rng.next() % 4096) + "]}";
    }
    s += R"(],"collisionBoxes":[)";
    for (int i = 0; s.size() < target * 6 / 10; ++i) {
        if (i) s += ',';
        s += R"({"min":[)" + rng.decimal() + "," + rng.decimal() + "," + rng.decimal() +
             R"(],"max":[)" + rng.decimal() + "," + rng.decimal() + "," + rng.decimal() + "]}";
    }
    s += R"(],"terrainGeometry":{"width":1024,"heights":[)";
    for (int i = 0; s.size() < target * 8 / 10; ++i) {
        if (i) s += ',';
        // Maps 0..65535 to -32768..32767. The cast to int comes before the subtraction, since
        // unsigned arithmetic would wrap for the lower half.
        s += std::to_string(static_cast<int>(rng.next() % 65536) - 32768);
    }
    s += R"(]},"navigation":{"walkable":[)";
    for (int i = 0; s.size() < target; ++i) {
        if (i) s += ',';
        // Each draw has 31 bits, so the joined value stays below 2^63 and fits a signed 64-bit
        // integer, yet is often too large for a double to hold exactly.
        s += std::to_string((std::uint64_t{rng.next()} << 32) | rng.next());
    }
    return s + "]}}";
}

// Unlike the arena, this is one array of nested nodes, repeated until the target is reached. The
// last node and the closing brackets take it a little past that size.
std::string ship_document(std::size_t target) {
    Lcg rng{11};
    auto hex = [&](int digits) {
        std::string h;
        for (int i = 0; i < digits; ++i)
            h += "0123456789abcdef"[rng.next() % 16];
        return h;
    };
    auto vector = [&] {
        return R"({"x":)" + rng.decimal() + R"(,"y":)" + rng.decimal() + R"(,"z":)" +
               rng.decimal() + "}";
    };
    std::string s = R"({"schema":4,"compiler":"rodu-rerez-v4","artifactID":")" + hex(24) +
                    R"(","shipID":"vu-r2-bench","nodes":[)";
    for (int i = 0; s.size() < target; ++i) {
        if (i) s += ',';
        // Dividing by 4 makes a tree with up to four children per node: nodes 4 to 7 name node 1.
        // Node 0 names itself. The label is a raw string, so its backslash escapes reach the JSON
        // text and the reader has to decode them.
        s += R"({"id":"node-)" + std::to_string(i) + R"(","parent":"node-)" +
             std::to_string(i / 4) + R"(","frame":{"origin":)" + vector() + R"(,"basis":[)" +
             vector() + "," + vector() + "," + vector() + R"(]},"sha256":")" + hex(64) +
             R"(","label":"hull plate \u00e9 \"A\" / section )" + std::to_string(i % 97) +
             R"(","joint":{"kind":"hinge","limits":{"lower":)" + rng.decimal() + R"(,"upper":)" +
             rng.decimal() + R"(},"axis":)" + vector() + R"(},"flags":[true,false,null],"mass":)" +
             rng.decimal() + "e-3}";
    }
    return s + "]}";
}

// Keys are numbered and therefore distinct, so the refuse rule has to check the whole object and
// never finds a reason to stop early.
std::string wide_object(int keys) {
    std::string s = "{";
    for (int k = 0; k < keys; ++k) {
        if (k) s += ',';
        s += "\"key-" + std::to_string(k) + "\":" + std::to_string(k);
    }
    return s + "}";
}

// Built on the first call and shared by later ones. Callers fetch it before their timed loop, so
// generating it is not measured.
const std::string& arena() {
    static const std::string doc = arena_document(12u << 20);
    return doc;
}

const std::string& ship() {
    static const std::string doc = ship_document(16u << 20);
    return doc;
}

// The document is created and destroyed inside the loop, so the time includes allocating and
// freeing its memory as well as reading.
void parse_bytes(benchmark::State& state, const std::string& text, DuplicateKeys rule) {
    const drav_json::ReadOptions options(rule);
    for (auto _ : state) {
        auto doc = drav_json::parse(text, options);
        if (!doc) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The same with the Document's blocks carved from one buffer that stays mapped between
// iterations: the reader's own speed, without the page faults of fresh memory.
void parse_bytes_warm(benchmark::State& state, const std::string& text, DuplicateKeys rule) {
    // The vector zeroes its 512 MiB on construction, which touches the pages before the timed
    // loop, and being static it is kept for later calls.
    static std::vector<std::byte> buffer(512u << 20);
    // The null resource behind the buffer throws when asked for memory. A document too big for the
    // buffer therefore fails instead of quietly falling back to the heap and spoiling the
    // measurement.
    std::pmr::monotonic_buffer_resource memory(buffer.data(), buffer.size(),
                                               std::pmr::null_memory_resource());
    drav_json::ReadOptions options(rule);
    options.memory = &memory;
    for (auto _ : state) {
        {
            auto doc = drav_json::parse(text, options);
            if (!doc) state.SkipWithError("parse failed");
            benchmark::DoNotOptimize(doc);
        }
        // Rewinds the resource to the start of the buffer for the next iteration. The inner scope
        // exists so that the document is gone first; otherwise it would refer to memory that is
        // handed out again.
        memory.release();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseArena12MiBWarm(benchmark::State& state) {
    // Benchmark arguments are integers, so the duplicate rule travels as its numeric value and is
    // cast back here.
    parse_bytes_warm(state, arena(), static_cast<DuplicateKeys>(state.range(0)));
}
BENCHMARK(BM_ParseArena12MiBWarm)
    ->Arg(static_cast<int>(DuplicateKeys::last_wins))
    ->Unit(benchmark::kMillisecond);

void BM_ParseShip16MiBWarm(benchmark::State& state) {
    parse_bytes_warm(state, ship(), static_cast<DuplicateKeys>(state.range(0)));
}
BENCHMARK(BM_ParseShip16MiBWarm)
    ->Arg(static_cast<int>(DuplicateKeys::refuse))
    ->Unit(benchmark::kMillisecond);

void BM_ParseArena12MiB(benchmark::State& state) {
    parse_bytes(state, arena(), static_cast<DuplicateKeys>(state.range(0)));
}
BENCHMARK(BM_ParseArena12MiB)
    ->Arg(static_cast<int>(DuplicateKeys::keep_all))
    ->Arg(static_cast<int>(DuplicateKeys::last_wins))
    ->Arg(static_cast<int>(DuplicateKeys::refuse))
    ->Unit(benchmark::kMillisecond);

void BM_ParseShip16MiB(benchmark::State& state) {
    parse_bytes(state, ship(), static_cast<DuplicateKeys>(state.range(0)));
}
BENCHMARK(BM_ParseShip16MiB)
    ->Arg(static_cast<int>(DuplicateKeys::keep_all))
    ->Arg(static_cast<int>(DuplicateKeys::refuse))
    ->Unit(benchmark::kMillisecond);

// Time per key should not grow from 10^5 to 10^6 keys.
void BM_RefuseWideObject(benchmark::State& state) {
    const std::string text = wide_object(static_cast<int>(state.range(0)));
    parse_bytes(state, text, DuplicateKeys::refuse);
    // Counts keys as items, which makes the rates of the two sizes directly comparable: equal
    // items per second means linear cost.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefuseWideObject)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Parses once outside the timing and writes the same tree on each iteration. A null less is passed
// on unchanged by the stored-order benchmark.
void write_document(benchmark::State& state, const std::string& text, drav_json::KeyLess less) {
    const auto doc = drav_json::parse(text, drav_json::ReadOptions(DuplicateKeys::refuse));
    std::string out;
    out.reserve(text.size());
    for (auto _ : state) {
        // Clearing keeps the reserved capacity, so the string grows only if the output is longer
        // than the source text.
        out.clear();
        drav_json::Writer writer(out);
        if (!write_value(doc->root(), writer, less)) state.SkipWithError("write refused");
        benchmark::DoNotOptimize(out.data());
    }
    // The output is the same size on each iteration, so the last size times the iterations is the
    // total written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}

// Compares bytes as unsigned values, not by language or number: Z sorts before a, and key-10
// before key-2.
bool byte_less(std::string_view a, std::string_view b) {
    return a < b;
}

void BM_WriteShipStoredOrder(benchmark::State& state) {
    write_document(state, ship(), nullptr);
}
BENCHMARK(BM_WriteShipStoredOrder)->Unit(benchmark::kMillisecond);

void BM_WriteShipSortedKeys(benchmark::State& state) {
    write_document(state, ship(), byte_less);
}
BENCHMARK(BM_WriteShipSortedKeys)->Unit(benchmark::kMillisecond);

}  // namespace
