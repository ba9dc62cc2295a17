// GameApplication::update once start-up has finished: the title frame of rift-crucible under its
// overview camera, over the fake host services and the fake residency tables with the package's
// catalogue, models and arenas. Counters: allocations per frame (the counting operator new).

#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/game_application.h"
#include "drav_test/alloc_counter.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/fake_residency_tables.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using Entry = drav_entry_abi::ApplicationEntry<drav_game_product::GameApplication>;
using drav_test_product::FakeHostServices;

// The build supplies the folder through a macro. Every package path below is formed by appending
// to this string, so it must not depend on the current directory unless the macro does.
const std::string kPackage = DRAV_PACKAGE_DIR;

// Reads a whole file into a string. A file that cannot be opened yields an empty string and no
// error, so a wrong path shows up only when something uses the contents.
std::string file_bytes(const std::string& path) {
    // Binary mode keeps the bytes as stored, which matters for models and sounds on platforms that
    // translate line ends.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Loads the package into the fake host before the application is created. Resource files are keyed
// by a numeric kind and a name: the single documents use an empty name, models and sounds use a
// path relative to assets, and arenas use their full path. The key has to match what the
// application asks for, so changing a spelling here hides the file from it.
void package_host(FakeHostServices& host) {
    const std::string catalogue = kPackage + "/MapCatalogue.json";
    const std::string rift = kPackage + "/Maps/rift-crucible.runtime-arena.json";
    host.grants.chunk_bytes = 1 << 20;
    host.input.record = FakeHostServices::empty_input_record();
    host.resources.files[{17, ""}] =
        file_bytes(kPackage + "/assets/catalogues/drav-runtime-models-v1.json");
    const std::filesystem::path assets = kPackage + "/assets";
    for (const auto& [folder, kind] : {std::pair{"models", drav_residency::kSourceKindModel},
                                       std::pair{"sounds", drav_residency::kSourceKindSound}}) {
        // The throwing form of the iterator is used, so a missing folder ends the program here
        // rather than giving an empty set of files.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets / folder)) {
            if (!entry.is_regular_file()) continue;
            // The path is relative to assets, not to the folder being walked, so it keeps the
            // folder name: assets/models/a.bin becomes models/a.bin. The generic form uses forward
            // slashes on each platform.
            const std::string relative = entry.path().lexically_relative(assets).generic_string();
            host.resources.files[{kind, relative}] = file_bytes(entry.path().string());
        }
    }
    // The item is four lines of text: two fixed ones, then the full paths of the catalogue and of
    // the chosen arena.
    host.content.items[5] = "DVG1\n0\n" + catalogue + "\n" + rift;
    host.resources.files[{13, ""}] = file_bytes(catalogue);
    // Every packaged arena: the catalogue authorizes a read grant for each of them.
    for (const auto& entry : std::filesystem::directory_iterator(kPackage + "/Maps")) {
        // The iterator joins the folder it was given and the file name, so for rift-crucible this
        // gives the same text as the path written into item 5 above.
        const std::string path = entry.path().string();
        if (path.ends_with(".runtime-arena.json"))
            host.resources.files[{12, path}] = file_bytes(path);
    }
}

void BM_GameUpdateAfterLoading(benchmark::State& state) {
    // The benchmark library may call this function several times while it looks for an iteration
    // count. Resetting the shared tables gives each call a fresh start.
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    drav_entry_abi::RawResidencyBootstrapV1 record = tables.bootstrap(true);
    FakeHostServices host;
    package_host(host);
    drav_entry_abi::EntryConstructor constructor;
    auto table = host.table();
    std::uint32_t status = 0;
    void* handle = Entry::create(&constructor, table.publish(), &status);
    if (handle == nullptr) {
        state.SkipWithError("the application was not created");
        return;
    }
    // The application is shut down and released on every way out, a failed start included.
    struct Release {
        // A reference, so the destructor works on the caller's handle variable and destroy
        // receives its address. The guard is declared after host, table and constructor and is
        // therefore destroyed before them, while the application's services still exist.
        void*& handle;
        ~Release() {
            Entry::shutdown(handle);
            Entry::destroy(&handle);
        }
    } release{handle};
    // The residency goes in before initialize, and the short circuit skips initialize if
    // installing fails.
    if (Entry::install_residency(handle, &record) != 0 || Entry::initialize(handle) != 0) {
        state.SkipWithError("the application did not start");
        return;
    }
    auto& app = *Entry::application(handle);
    std::uint64_t frame = 0;
    // Runs one simulated frame and returns the status of update. The counter is raised first, so
    // the first frame is number 1. At frame 60 the residency sees 1,000,000,020 nanoseconds and
    // update sees 1.0 second, so both clocks follow the frame number and not real time.
    const auto step = [&] {
        ++frame;
        (void)Entry::advance_residency(handle, frame * 16'666'667, frame);
        return Entry::update(handle, frame / 60.0, 1.0f / 60.0f);
    };
    // Start-up, then a second of frames for the residency to settle.
    while (app.arena_session().loading_state() != drav_game_product::StartupLoadingState::Running ||
           !app.arena_session().owner().current) {
        // Start-up is given up when an update fails or the frame number passes 6000. With the
        // sleep of 2 ms after each frame, that limit takes at least 12 seconds of real time.
        if (step() != 0 || frame > 6000) {
            state.SkipWithError("the start-up did not finish");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 60; ++i)
        (void)step();

    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        drav_test::CountAllocations counter;
        // The count covers the whole step, the residency advance as well as the update.
        if (step() != 0) {
            state.SkipWithError("a frame failed");
            break;
        }
        allocations += counter.count();
        ++frames;
    }
    // Frames are counted separately because a failed step leaves the loop early. The fallback to 1
    // avoids a division by zero when the very first measured frame fails.
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(frames ? frames : 1));
}
BENCHMARK(BM_GameUpdateAfterLoading)->Unit(benchmark::kMicrosecond);

}  // namespace
