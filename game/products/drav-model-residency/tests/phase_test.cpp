/*
 * Steps the bootstrap phase frame by frame against a scripted host and checks the exact order of
 * host calls. On the good path the phase queues an extended manifest, takes results until one is
 * no longer pending, queues the retirement of the initial cube, and takes that result before
 * installing the catalogue. Bootstrapping runs a real worker over a small document first, so the
 * phase starts with prepared data. The other tests script Busy answers, errors and a host without
 * sounds.
 */
#include "drav_game_product/model_residency/phase.h"

#include "catalogue_fixture.h"
#include "drav_core/bounded_vec.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_host_api/product_host.h"
#include "fake_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <thread>

namespace drav_game_product::model_residency::bootstrap {
namespace phase_test {

namespace {

using drav_residency::ResourceError;

class BytesReader final : public drav_host_api::WorkerResourceReader {
  public:
    explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
    drav_host_api::GrantReadOutcome read(drav_core::BoundedVec<std::uint8_t>& out,
                                         const drav_host_api::CancelTest&) const noexcept override {
        // The resize doubles as the size check: text larger than the buffer is reported with both
        // sizes and nothing is copied.
        if (!out.try_resize(bytes_.size())) {
            return std::unexpected(
                drav_host_api::HostResourceError::capacity_exceeded(out.capacity(), bytes_.size()));
        }
        std::memcpy(out.data(), bytes_.data(), bytes_.size());
        return drav_host_api::GrantRead::Read;
    }

  private:
    std::string bytes_;
};

// Answers from scripts; an empty script accepts (queue) or succeeds (result).
class ScriptedHost final : public ExtensionHost {
  public:
    // An entry without a value accepts the call and an error refuses it. One entry is used up per
    // call, so a list of two Busy answers lets the third call through.
    std::deque<std::optional<ResourceError>> extension_answers;
    std::deque<std::optional<ResourceError>> retirement_answers;
    std::deque<std::uint8_t> results;
    std::vector<std::string> calls;

    std::expected<void, ResourceError> queue_residency_extension(
        drav_residency::ResourceManifest manifest) override {
        // The manifest size is recorded because it tells the variants apart: 38 with the cube and
        // sounds, 4 with the cube but no sounds.
        calls.push_back("extend " + std::to_string(manifest.size()));
        return answer(extension_answers);
    }
    std::expected<void, ResourceError> queue_residency_retirement(
        drav_residency::ResourceManifest manifest) override {
        calls.push_back("retire " + std::to_string(manifest.size()));
        return answer(retirement_answers);
    }
    std::uint8_t take_residency_extension_result() override {
        calls.push_back("take");
        // Pending has to be scripted explicitly; otherwise a result is ready on the first take.
        if (results.empty()) return drav_host_api::kResidencyResultSuccess;
        const std::uint8_t r = results.front();
        results.pop_front();
        return r;
    }

  private:
    static std::expected<void, ResourceError> answer(std::deque<std::optional<ResourceError>>& q) {
        if (q.empty()) return {};
        // Copied out before the pop, which destroys the front element.
        const auto a = q.front();
        q.pop_front();
        if (a) return std::unexpected(*a);
        return {};
    }
};

struct Bootstrapping {
    std::unique_ptr<GameModelResidency> residency;
    std::optional<Phase> phase;

    Bootstrapping() {
        auto worker =
            Worker::start(std::make_shared<BytesReader>(
                              drav_model_catalogue::testing::document_with(
                                  {drav_model_catalogue::testing::static_family("models/f")})
                                  .render()),
                          WorkerValues{}, [](std::string_view) {});
        // Frame counts below start once the worker has finished, whatever the scheduling.
        for (int i = 0; i < 5000 && !worker->finished(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(worker->finished());
        // The phase takes over the worker, so the wait and the check on finished() have to come
        // before this.
        phase.emplace(std::move(*worker));
        // The residency starts with the initial cube alone and no models, which is what the
        // failure tests rely on when they expect models() to stay empty.
        residency = std::make_unique<GameModelResidency>(
            std::make_unique<testing::FakeSession>(),
            drav_residency::ResourceManifest::try_new({initial_spec()}).value(), false,
            [](std::string_view) {});
    }

    // Frames until installed, or -1 on failure; at most `limit` frames.
    int run(ExtensionHost& host, int limit) {
        // Frames count from 1, which leaves 0 free to mean that the limit ran out without an
        // install or a failure.
        for (int frame = 1; frame <= limit; ++frame) {
            const auto stepped = phase->step(host, *residency);
            if (!stepped) return -1;
            if (*stepped) return frame;
        }
        return 0;
    }
};

TEST(BootstrapPhase, InstallsThePreparedCatalogue) {
    Bootstrapping s;
    ScriptedHost host;
    // One pending result costs one extra take: the first take answers Pending, the second succeeds
    // from the empty script, and then the retirement is queued.
    host.results = {drav_host_api::kResidencyResultPending};
    const int frames = s.run(host, 10);
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, 10);
    // The document's single family has three tiers, each its own model.
    EXPECT_EQ(s.residency->models().size(), 3u);
    // Three models and the 34 declared sounds.
    EXPECT_EQ(s.residency->manifest().size(), 37u);
    EXPECT_EQ(s.residency->audio_demand().assets().size(), 34u);
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"extend 38", "take", "take", "retire 37", "take"}));
}

TEST(BootstrapPhase, BusyDelaysWithoutFailing) {
    Bootstrapping s;
    ScriptedHost host;
    // A Busy answer makes the phase queue the same manifest again on a later step. Two of them
    // give three "extend 38" calls, and no result is taken until one has been accepted.
    host.extension_answers = {ResourceError::Busy, ResourceError::Busy};
    host.retirement_answers = {ResourceError::Busy};
    EXPECT_GT(s.run(host, 20), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"extend 38", "extend 38", "extend 38", "take",
                                                    "retire 37", "retire 37", "take"}));
}

TEST(BootstrapPhase, HostFailuresEndTheLoading) {
    // The cases fail one stage later each time: queueing the extension, its result, queueing the
    // retirement, its result. In the last case the leading success is used up by the extension, so
    // the Io error reaches the retirement.
    const struct {
        const char* name;
        std::deque<std::optional<ResourceError>> extension;
        std::deque<std::optional<ResourceError>> retirement;
        std::deque<std::uint8_t> results;
    } cases[] = {
        {"extension refused", {ResourceError::Unavailable}, {}, {}},
        {"extension failed", {}, {}, {static_cast<std::uint8_t>(ResourceError::Budget)}},
        {"retirement refused", {}, {ResourceError::InvalidRequest}, {}},
        {"retirement failed",
         {},
         {},
         {drav_host_api::kResidencyResultSuccess, static_cast<std::uint8_t>(ResourceError::Io)}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh phase and host, since a run consumes the worker's result and the
        // scripts.
        Bootstrapping s;
        ScriptedHost host;
        host.extension_answers = c.extension;
        host.retirement_answers = c.retirement;
        host.results = c.results;
        EXPECT_EQ(s.run(host, 20), -1) << c.name;
        // Even when the extension succeeded, a failed retirement leaves the catalogue uninstalled.
        EXPECT_TRUE(s.residency->models().empty()) << c.name;
    }
}

TEST(BootstrapPhase, AHostThatPreparesNoSoundsGetsTheCatalogueWithoutThem) {
    Bootstrapping s;
    ScriptedHost host;
    // Unavailable as the result of an accepted extension triggers the fallback, whereas the same
    // error on queueing ends the loading. Leaving out the 34 sounds turns 38 entries into 4 for
    // the second extension and 37 into 3 for the retirement.
    host.results = {static_cast<std::uint8_t>(ResourceError::Unavailable)};
    EXPECT_GT(s.run(host, 20), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"extend 38", "take", "extend 4", "take",
                                                    "retire 3", "take"}));
    EXPECT_EQ(s.residency->models().size(), 3u);
    EXPECT_EQ(s.residency->manifest().size(), 3u);
    // The audio demand has to drop the sounds along with the manifest, or it would name resources
    // the session does not hold.
    EXPECT_TRUE(s.residency->audio_demand().assets().empty());

    // Only once: a second refusal of the silent catalogue ends the loading.
    Bootstrapping again;
    ScriptedHost refusing;
    refusing.results = {static_cast<std::uint8_t>(ResourceError::Unavailable),
                        static_cast<std::uint8_t>(ResourceError::Unavailable)};
    EXPECT_EQ(again.run(refusing, 20), -1);
}

}  // namespace
}  // namespace phase_test
}  // namespace drav_game_product::model_residency::bootstrap
