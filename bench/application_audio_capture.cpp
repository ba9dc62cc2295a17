// The host's audio capture in a steady frame: 512 sources (looping, positioned, unchanged) that a
// fake product publishes, reconciled against OpenAL Soft's null driver (run with
// ALSOFT_DRIVERS=null) over the package's generated sounds. Reports microseconds per frame and
// the allocations a frame makes.

#include "audio/application_audio.h"
#include "audio/audio_context.h"
#include "drav_entry_abi/abi_v1.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_test/alloc_counter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace dea = drav_entry_abi;

struct Product {
    std::uint64_t generation = 0;
    std::vector<dea::RawAudioSourceV1> sources;
};

std::uint32_t pull(void* application, dea::RawArrayPullV1* header) {
    auto& p = *static_cast<Product*>(application);
    header->generation = ++p.generation;
    header->needed = static_cast<std::uint32_t>(p.sources.size());
    std::memcpy(header->records, p.sources.data(),
                p.sources.size() * sizeof(dea::RawAudioSourceV1));
    header->written = header->needed;
    return 0;
}

std::uint32_t profile(void*, dea::RawAudioProfileV1* record) {
    record->not_music = 1;
    return 0;
}

std::uint32_t residency(void*, const dea::RawAudioResidencyRequestV1* request,
                        const dea::RawResidentAudioTableV1*, void**) {
    const_cast<dea::RawAudioResidencyRequestV1*>(request)->state = 0;
    return 0;
}

std::uint32_t playback(void*, const dea::RawAudioPlaybackReportV1*) {
    return 0;
}

void SteadyFrameOf512Sources(benchmark::State& state) {
    ::setenv("ALSOFT_DRIVERS", "null", 0);
    if (::chdir(DRAV_PACKAGE_DIR) != 0) {
        state.SkipWithError("no package folder");
        return;
    }
    // The environment lines and the first frame's decode messages go nowhere; the bench's own
    // report comes back afterwards.
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = ::dup(1);
    const int saved_err = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    const auto restore = [&] {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(saved_out, 1);
        ::dup2(saved_err, 2);
    };
    drav_native::AudioContext* context = drav_native::createAudioContext();
    if (context == nullptr) {
        restore();
        state.SkipWithError("no OpenAL null device");
        return;
    }
    const dea::RawAudioTableV1 table{{1, sizeof table}, pull, profile, residency, playback};
    dea::RawApplicationEntryTableV1 entry{};
    entry.header = {1, sizeof entry};
    entry.audio = &table;
    Product product;
    const char* kAssets[] = {"sounds/engine.wav", "sounds/laser-beam.wav", "sounds/plasma-bolt.wav",
                             "sounds/sonic-boom.wav"};
    for (std::uint64_t id = 1; id <= 512; ++id) {
        dea::RawAudioSourceV1 s{};
        s.id = id;
        s.generation = 1;
        const char* asset = kAssets[id % 4];
        s.locator_length = static_cast<std::uint32_t>(std::strlen(asset));
        std::memcpy(s.locator, asset, s.locator_length);
        s.playing = 1;
        s.looping = 1;
        s.positioned = 1;
        s.position[0] = static_cast<float>(id);
        s.gain = 0.5F;
        s.pitch = 1.0F;
        product.sources.push_back(s);
    }
    drav_native::ApplicationAudio* audio = drav_native::applicationAudioCreate();
    // The first frame loads every sound from the package's generated sounds (the source limit
    // leaves the upper half silent), which the bench does not time.
    const bool first = drav_native::application_audio_capture_session(audio, &product, &entry);
    restore();
    if (!first) {
        state.SkipWithError("the first capture failed");
        return;
    }
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        drav_test::CountAllocations count;
        benchmark::DoNotOptimize(
            drav_native::application_audio_capture_session(audio, &product, &entry));
        allocations += count.count();
        ++frames;
    }
    state.counters["voices"] = drav_native::applicationAudioLoadedVoiceCount(audio);
    state.counters["allocationsPerFrame"] =
        frames == 0 ? 0.0 : static_cast<double>(allocations) / static_cast<double>(frames);
    drav_native::applicationAudioDestroy(audio);
    drav_native::destroyAudioContext(context);
}
BENCHMARK(SteadyFrameOf512Sources)->Unit(benchmark::kMicrosecond);

}  // namespace
