// The UI toolkit's frame costs: a full update (rebuild, layout of every node, paint) plus its
// publication for a screen of about 200 nodes, and an idle update.

#include "drav_presentation/store.h"
#include "drav_ui/presentation.h"
#include "support/sample_screen.h"

#include <benchmark/benchmark.h>

namespace {

using namespace drav_ui;
using drav_ui_sample::Message;
namespace dp = drav_presentation;

struct Fixture {
    drav_ui_sample::Screen screen;
    std::unique_ptr<UiDocument<Message>> doc = *UiDocument<Message>::create(256, 16, 512);
    dp::PresentationStore store{dp::PresentationCapacities{16, 2048, 512, 256}};
    UiPresentationPublisher publisher{1};

    Fixture() { screen.rows = 180; }
    const UiDocumentUpdate& update(std::uint32_t width) {
        const auto describe = [this](UiScope<Message>& s) { return screen.describe(s); };
        return **doc->update_impl(width, 1152, nullptr, describe);
    }
};

void BM_FullUpdateAndPublication(benchmark::State& state) {
    Fixture f;
    std::uint32_t width = 2048;
    (void)f.update(width);
    state.counters["nodes"] = static_cast<double>(f.doc->arena().live());
    for (auto _ : state) {
        width = width == 2048 ? 2047 : 2048;  // a new viewport lays out every node
        f.doc->rebuild_requested = true;
        const UiDocumentUpdate& u = f.update(width);
        auto draft = f.store.begin(width, 1152, 1.0f).value();
        auto published =
            f.publisher.publish(u, static_cast<std::int32_t>(width), 1152, 1.0f, 1.0f, draft);
        benchmark::DoNotOptimize(published);
        f.store.publish();
    }
}
BENCHMARK(BM_FullUpdateAndPublication);

void BM_IdleUpdate(benchmark::State& state) {
    Fixture f;
    (void)f.update(2048);
    for (auto _ : state) {
        const UiDocumentUpdate& u = f.update(2048);
        benchmark::DoNotOptimize(&u);
    }
}
BENCHMARK(BM_IdleUpdate);

}  // namespace
