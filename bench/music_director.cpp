// The music director's steady frame: update, its two sources into a cleared frame, and the drain
// of its event lines (empty in steady play), with the compiled catalogue.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "drav_audio/audio_frame.h"
#include "drav_game_product/music/game_music.h"

namespace {

void BM_MusicDirectorSteadyFrame(benchmark::State& state) {
    auto catalogue = drav_game_product::music::catalogue::admitted_catalogue();
    if (!catalogue) std::abort();
    drav_game_product::music::GameMusic director(std::move(*catalogue));
    drav_audio::AudioFrame frame(512);
    // Into steady play: the title theme started, its gain at the target.
    for (int k = 0; k < 120; ++k)
        director.update(1.0f / 60.0f);
    (void)director.drain_event_records();
    for (auto _ : state) {
        frame.clear();
        director.update(1.0f / 240.0f);
        if (!director.append_sources(frame)) std::abort();
        auto lines = director.drain_event_records();
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_MusicDirectorSteadyFrame);

}  // namespace
