/*
 * Covers the bootstrap from its plain functions up to its worker. The prepare tests pass catalogue
 * text straight in with a cancel flag and collect error lines through a Lines sink. The worker
 * tests supply text through StringReader, which copies it, refuses it for size or blocks until
 * cancelled, while the worker runs on a thread of its own. finish() waits for such a worker before
 * joining it, so its result can be checked like that of a direct prepare call.
 */
#include "drav_game_product/model_residency/bootstrap.h"

#include "catalogue_fixture.h"
#include "drav_core/bounded_vec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace drav_game_product::model_residency::bootstrap {
namespace bootstrap_test {

namespace {

namespace fixture = drav_model_catalogue::testing;

class StringReader final : public drav_host_api::WorkerResourceReader {
  public:
    std::string bytes;
    bool wait_for_cancel = false;
    // Mutable because read() is const, and atomic because the test thread polls these flags while
    // the worker is inside read(). The plain fields above must be set before Worker::start.
    mutable std::atomic<bool> entered{false};
    mutable std::atomic<bool> saw_cancel{false};

    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override {
        entered = true;
        if (wait_for_cancel) {
            // Has no time limit of its own: the read ends only once the worker's cancel test
            // answers true.
            while (!cancel())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            saw_cancel = true;
            return drav_host_api::GrantRead::Cancelled;
        }
        // A document of exactly the buffer's capacity passes and one byte more is refused. After
        // this check the resize fits, which is why its result is dropped.
        if (bytes.size() > out.capacity()) {
            return std::unexpected(
                drav_host_api::HostResourceError::capacity_exceeded(out.capacity(), bytes.size()));
        }
        (void)out.try_resize(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return drav_host_api::GrantRead::Read;
    }
};

std::string family_document() {
    return fixture::document_with({fixture::static_family("models/f")}).render();
}

struct Lines {
    std::vector<std::string> lines;
    // The sink holds a pointer to this object, so the Lines must stay in place and outlive
    // whatever keeps the sink. Each view is copied into an owned string because its text may be
    // gone after the call.
    ErrorLines sink() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

TEST(ModelBootstrap, InitialSpecIsTheCubeAtTheLargestId) {
    const drav_residency::ResourceSpec spec = initial_spec();
    // The top of the 32-bit range keeps the cube clear of the catalogue's ids, which count up from
    // 1.
    EXPECT_EQ(spec.id.get(), 0xFFFFFFFFu);
    ASSERT_TRUE(spec.source);
    EXPECT_EQ(spec.source->locator(), "models/cube.glb");
    EXPECT_EQ(spec.source->kind(), 18u);
    EXPECT_EQ(spec.prepared_bytes, 33'554'432u);
    EXPECT_EQ(spec.device_bytes, 67'108'864u);
}

TEST(ModelBootstrap, PreparesEntriesAndManifests) {
    Lines errors;
    const std::atomic<bool> cancel{false};
    const auto prepared = prepare(family_document(), WorkerValues{}, cancel, errors.sink());
    ASSERT_TRUE(prepared);
    EXPECT_TRUE(errors.lines.empty());
    ASSERT_EQ(prepared->models.size(), 3u);
    EXPECT_FALSE(prepared->models.at("models/f/tier0.glb").quiet);
    EXPECT_TRUE(prepared->models.at("models/f/tier1.glb").quiet);
    EXPECT_TRUE(prepared->models.at("models/f/tier2.glb").quiet);
    // Ids follow the order of the tiers, so tier0, tier1 and tier2 take 1, 2 and 3, and the sounds
    // start at 4.
    EXPECT_EQ(prepared->models.at("models/f/tier2.glb").resource.get(), 3u);
    // The compiled-in sounds follow the models: 34 of them, ids 4 to 37.
    EXPECT_EQ(prepared->catalogue_manifest.size(), 37u);
    EXPECT_EQ(prepared->audio.assets().size(), 34u);
    EXPECT_EQ(prepared->audio.assets().at("sounds/engine.wav").resource.get(), 4u);
    EXPECT_EQ(prepared->audio.assets().at("sounds/up-thrust.wav").resource.get(), 37u);
    // The 37 catalogue entries plus the initial cube, which stays listed under its own id.
    EXPECT_EQ(prepared->extended_manifest.size(), 38u);
    EXPECT_NE(prepared->extended_manifest.resource(initial_spec().id), nullptr);
    EXPECT_EQ(prepared->catalogue.families.size(), 1u);
    EXPECT_EQ(prepared->progressive.families().size(), 1u);
    EXPECT_EQ(prepared->celestial.size(), 0u);
    EXPECT_EQ(prepared->celestial.quality(), 0);  // 255: no graphics settings
}

TEST(ModelBootstrap, FailuresAnswerTheBootstrapCode) {
    const std::atomic<bool> running{false};
    Lines malformed;
    // The caller gets the same code for different failures; the error line is what names the
    // cause.
    EXPECT_EQ(prepare("{}", WorkerValues{}, running, malformed.sink()).error(), kFailure);
    EXPECT_EQ(
        malformed.lines,
        (std::vector<std::string>{"[model-catalogue-error] stage=decode error=InvalidModelPath"}));
    Lines large;
    EXPECT_EQ(
        prepare(std::string(kCatalogueReadBytes + 1, ' '), WorkerValues{}, running, large.sink())
            .error(),
        kFailure);
    EXPECT_EQ(
        large.lines,
        (std::vector<std::string>{"[model-catalogue-error] stage=decode error=InvalidModelCount"}));
    Lines cancelled;
    // A flag set before the call gives the same failure code but writes no line, so a cancelled
    // start is not reported as a broken catalogue.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(prepare(family_document(), WorkerValues{}, stop, cancelled.sink()).error(), kFailure);
    EXPECT_TRUE(cancelled.lines.empty());
}

TEST(ModelBootstrap, EqualPathsKeepTheLaterSpec) {
    std::vector<drav_residency::ResourceSpec> specs = {initial_spec(), initial_spec()};
    // Both specs share the cube's path and differ in id. The later one has the smaller id, so the
    // 5 expected below shows that position in the list decides, not the size of the id.
    specs[0].id = drav_residency::ResourceId::try_new(7).value();
    specs[1].id = drav_residency::ResourceId::try_new(5).value();
    const ModelMap models = model_entries(specs);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models.at("models/cube.glb").resource.get(), 5u);
}

std::expected<Prepared, std::uint32_t> finish(Worker& worker) {
    // Allows 5000 sleeps of at least 1 ms, so about five seconds or more, before the test is
    // marked as failed. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    for (int i = 0; i < 5000 && !worker.finished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(worker.finished());
    return worker.join();
}

TEST(ModelBootstrap, WorkerReadsAndPrepares) {
    auto reader = std::make_shared<StringReader>();
    reader->bytes = family_document();
    Lines errors;
    auto worker = Worker::start(reader, WorkerValues{}, errors.sink());
    ASSERT_TRUE(worker);
    const auto prepared = finish(*worker);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->models.size(), 3u);

    // The reader's buffer holds 1 MiB: one byte more is not a complete read.
    auto large = std::make_shared<StringReader>();
    large->bytes = std::string(kCatalogueReadBytes + 1, ' ');
    Lines none;
    auto refused = Worker::start(large, WorkerValues{}, none.sink());
    ASSERT_TRUE(refused);
    EXPECT_EQ(finish(*refused).error(), kFailure);
    // A refused read stays silent, unlike oversized text given to prepare(), which writes a decode
    // line.
    EXPECT_TRUE(none.lines.empty());
}

TEST(ModelBootstrap, DropDuringTheReadCancelsAndJoins) {
    auto reader = std::make_shared<StringReader>();
    reader->wait_for_cancel = true;
    {
        auto worker = Worker::start(reader, WorkerValues{}, [](std::string_view) {});
        ASSERT_TRUE(worker);
        // Without this wait the worker could be dropped before its read began, and the test would
        // not reach the cancel path.
        while (!reader->entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Holds without a race, since the reader cannot return until it is cancelled, and that
        // happens when the worker is destroyed at the end of this scope. The test's own shared
        // pointer keeps the reader alive for the check after it.
        EXPECT_FALSE(worker->finished());
    }
    EXPECT_TRUE(reader->saw_cancel);
}

TEST(ModelBootstrap, RenderLodEnvironment) {
    // The match is exact and case-sensitive: "off" and "0" switch the feature off, while "OFF" and
    // "false" leave it on.
    const struct {
        const char* value;
        bool on;
    } cases[] = {{"off", false},  {"0", false}, {"OFF", true},
                 {"false", true}, {"1", true},  {"", true}};
    for (const auto& c : cases) {
        ::setenv("DRAV_RENDER_LOD", c.value, 1);
        EXPECT_EQ(progressive_lod_from_environment(), c.on) << '"' << c.value << '"';
    }
    ::unsetenv("DRAV_RENDER_LOD");
    // With the variable removed the default is on. Removing it also keeps the last case from
    // leaking into later tests of this process.
    EXPECT_TRUE(progressive_lod_from_environment());
}

}  // namespace
}  // namespace bootstrap_test
}  // namespace drav_game_product::model_residency::bootstrap
