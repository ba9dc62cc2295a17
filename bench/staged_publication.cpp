// The staged publication of a full arena frame: 8192 meshes polled, planned, mapped onto their
// resident models and published, with every model resident through a scripted session. Without
// a family in play every mesh is a plain model; with one, every mesh is a family's finest tier
// and goes through the progressive planning.

#include "catalogue_fixture.h"
#include "drav_game_product/model_residency/bootstrap.h"
#include "drav_game_product/model_residency/publication.h"
#include "drav_game_product/model_residency/residency.h"
#include "fake_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

namespace {

using namespace drav_game_product::model_residency;
namespace fixture = drav_model_catalogue::testing;

struct Frame {
    testing::FakeSession* session = nullptr;
    std::unique_ptr<GameModelResidency> residency;
    drav_presentation::PresentationStore store{{kSceneMeshCapacity, 16, 16, 0}};
    drav_presentation::MeshStagingBuffer staging{kSceneMeshCapacity};
    SceneCompletion completion;
    StagedPublicationInputs inputs;
    std::vector<drav_presentation::MeshInstance> meshes;

    explicit Frame(bool family) {
        fixture::DocumentJson document =
            fixture::document_with({fixture::static_family("models/f")});
        document.models.push_back(fixture::glb("models/cube.glb"));
        std::sort(document.models.begin(), document.models.end(),
                  [](const auto& a, const auto& b) { return a.path < b.path; });
        std::atomic<bool> cancel{false};
        auto prepared = bootstrap::prepare(document.render(), bootstrap::WorkerValues{}, cancel,
                                           [](std::string_view) {});
        auto owned = std::make_unique<testing::FakeSession>();
        session = owned.get();
        residency = std::make_unique<GameModelResidency>(
            std::move(owned), prepared->extended_manifest, false, [](std::string_view) {});
        residency->install(std::move(*prepared));
        inputs.display_height = 1080;
        inputs.dt = 1.0f / 60.0f;
        const char* asset = family ? "models/f/tier0.glb" : "models/cube.glb";
        for (std::uint64_t i = 0; i < kSceneMeshCapacity; ++i) {
            drav_presentation::MeshInstance mesh(*drav_presentation::PresentationId::try_new(i + 1),
                                                 *drav_presentation::AssetLocator::try_new(asset));
            mesh.position = {static_cast<float>(i % 64) * 4.0f, 0.0f,
                             -10.0f - static_cast<float>(i / 64) * 40.0f};
            meshes.push_back(mesh);
        }
        // Two frames request the models, which then report resident and are leased.
        publish();
        for (const auto& [path, model] : residency->models())
            session->set(model.resource.get(), drav_residency::ResidencyState::Resident);
        publish();
        publish();
    }

    void fill() {
        auto draft = store.begin(1920, 1080, 1.0f);
        drav_presentation::Camera camera;
        camera.target = {0.0f, 0.0f, -1.0f};
        camera.far_clip = 100000.0f;
        draft->set_camera(camera);
        for (const auto& mesh : meshes)
            draft->push_mesh(mesh);
    }
    bool staged() {
        return publish_staged_resources(store, staging, residency.get(), inputs, completion)
            .has_value();
    }
    bool publish() {
        fill();
        return staged();
    }
};

void staged_publication(benchmark::State& state) {
    Frame frame(state.range(0) != 0);
    for (auto _ : state) {
        // Only the publication is timed; the scene publishers fill the frame before it.
        state.PauseTiming();
        frame.fill();
        state.ResumeTiming();
        if (!frame.staged()) state.SkipWithError("publication failed");
        benchmark::DoNotOptimize(frame.store.front().meshes.size());
    }
    state.counters["meshes"] = static_cast<double>(frame.store.front().meshes.size());
    state.counters["complete"] = frame.completion.complete ? 1.0 : 0.0;
}
BENCHMARK(staged_publication)->Arg(0)->Arg(1)->ArgName("family")->Unit(benchmark::kMicrosecond);

}  // namespace
