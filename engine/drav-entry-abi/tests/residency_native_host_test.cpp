/*
 * Exercises the residency host from both ends: the raw bootstrap record and function tables it is
 * built from, and the loaders, decoders and factories that call back through those tables. Fake
 * tables stand in for the host and count creates, frees and device releases; they are one shared
 * instance, so a test resets them, directly or through a fixture, before using them. The
 * end-to-end tests write files, open a session, request a resource and advance frames until it is
 * resident, while the loader and decoder tests call prepare directly. Many tests close an inner
 * scope or reset the host before checking the counters, because releases happen when the owning
 * objects are destroyed.
 */
#include "drav_core/sha256.h"
#include "drav_entry_abi/residency/loader.h"
#include "drav_entry_abi/residency/native_host.h"
#include "drav_entry_abi/residency/native_values.h"
#include "drav_entry_abi/residency/resident_factories.h"
#include "drav_presentation/terrain_residency.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/fake_residency_tables.h"
#include "oracle_output.h"
#include "residency_fixture.h"
#include "terrain_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace residency_native_host_test {

namespace {

using namespace drav_entry_abi_test;

// Each case starts from a record that would be admitted and breaks one thing, then checks two
// results together: the error code and who owns the model device afterwards. Admission takes the
// device by nulling the record's pointer; a refusal must leave that pointer as it was, so that the
// caller still knows it has a device to release.
TEST(ResidencyAdmission, CodesAndDeviceOwnership) {
    struct Case {
        const char* name;
        void (*edit)(RawResidencyBootstrapV1&, FakeResidencyTables&);
        std::optional<std::uint32_t> code;  // none: admitted
        bool takes_device;
    };
    // In these cases code 1 comes from the worker and request slot limits, and every other refusal
    // gives 2. Both a smaller and a larger header size are refused, so size is matched exactly and
    // is not treated as a minimum that later fields may extend.
    const Case cases[] = {
        {"the desktop record", [](auto&, auto&) {}, std::nullopt, true},
        {"size 119", [](auto& r, auto&) { r.header.size = 119; }, 2, false},
        {"size 121", [](auto& r, auto&) { r.header.size = 121; }, 2, false},
        {"version 2", [](auto& r, auto&) { r.header.version = 2; }, 2, false},
        {"no promotion device", [](auto& r, auto&) { r.model_promotion_device = nullptr; }, 2,
         false},
        {"3 workers", [](auto& r, auto&) { r.max_workers = 3; }, 1, false},
        {"256 workers", [](auto& r, auto&) { r.max_workers = 257; }, 1, false},
        {"0 request slots", [](auto& r, auto&) { r.max_request_slots = 0; }, 1, false},
        {"chunk 3", [](auto& r, auto&) { r.upload_chunk_bytes = 3; }, 2, false},
        {"chunk above staging",
         [](auto& r, auto&) { r.upload_chunk_bytes = r.upload_staging_bytes + 1; }, 2, false},
        {"model table of 112 bytes", [](auto&, auto& t) { t.model_preparation.header.size = 112; },
         2, false},
        {"audio device without audio preparation",
         [](auto& r, auto&) {
             // The audio promotion pair is filled in while audio preparation is null, so the
             // record offers a way to upload sounds but none to decode them. That combination is
             // refused as a malformed record and not treated as a host without audio.
             r.audio_preparation = nullptr;
             r.audio_promotion_device = &FakeResidencyTables::get().audio_device;
             r.audio_promotion = &FakeResidencyTables::get().audio_promotion;
         },
         2, false},
        {"device bytes 0 with promotion time 0",
         [](auto& r, auto&) {
             // Zero in both of these fields is accepted, unlike zero request slots, so a check
             // that rejects every zero limit would break this case.
             r.max_device_bytes = 0;
             r.max_promotion_time_per_frame = 0;
         },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& tables = FakeResidencyTables::reset();
        // The record and tables are rebuilt for each case because an edit may change either one;
        // the model table case, for example, writes to the shared tables and would otherwise spoil
        // the cases after it.
        RawResidencyBootstrapV1 record = tables.bootstrap(false);
        c.edit(record, tables);
        // Remembered before admission, since a successful admit nulls the field and the original
        // pointer could not be compared or tested for null afterwards.
        void* const device_before = record.model_promotion_device;
        {
            auto host = bootstrap::admit(record);
            EXPECT_EQ(host.has_value(), !c.code.has_value());
            if (!host) {
                EXPECT_EQ(host.error(), *c.code);
            }
            EXPECT_EQ(record.model_promotion_device, c.takes_device ? nullptr : device_before);
            // Plays the caller's part by releasing devices still held in the record. After a
            // refusal the model device goes here; after an admission its pointer is already null
            // and the release comes when the admitted host is destroyed at the closing brace.
            // Either path must add up to exactly one release.
            host_releases_what_is_left(record);
        }
        // The case that passes no model device has nothing to release, so the count is checked
        // only for the others.
        if (device_before != nullptr) {
            EXPECT_EQ(tables.model_device_releases.load(), 1);
        }
    }
}

// With audio tables present, admission must take the audio device as well as the model device.
// Both counters are read after the inner scope so that the host's destruction is included, and a
// value of 2 would mean that the host and the record had both released the same device.
TEST(ResidencyAdmission, AudioTablesAreInstalledAndTheirDeviceReleasedOnce) {
    auto& tables = FakeResidencyTables::reset();
    RawResidencyBootstrapV1 record = tables.bootstrap(true);
    {
        auto host = bootstrap::admit(record);
        ASSERT_TRUE(host.has_value());
        EXPECT_EQ(record.audio_promotion_device, nullptr);
        host_releases_what_is_left(record);
    }
    EXPECT_EQ(tables.audio_device_releases.load(), 1);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

TEST(ResidencyAdmission, AFailedCreateReleasesTheDeviceItWasGiven) {
    auto& tables = FakeResidencyTables::reset();
    // The promotion takes over this shared pointer and is itself moved into create, so the test
    // keeps no reference of its own. A create that fails must therefore destroy the promotion it
    // received, and that is what brings the release count to 1.
    auto device = std::make_shared<promotion::Device>(&tables.model_device, tables.model_promotion);
    auto promotion = std::make_unique<HostPromotion>(std::move(device), MiB, 256 * 1024);
    drav_residency::ResidencyBudget limits = drav_residency::ResidencyBudget::game();
    // Three workers is refused here with the same code 1 that admission gives for it, so the limit
    // also holds for callers that build the host without a bootstrap record.
    limits.workers = 3;
    auto host = NativeResidencyHost::create(tables.model_preparation, std::move(promotion), limits);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error(), 1u);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

// The two refusals with Budget must leave the host able to open, because the third call on the
// same host succeeds. Only after that success does another open return Busy, even though its
// arguments are the ones that just worked.
TEST(ResidencyOpen, BudgetsAboveTheLimitsAndASecondOpen) {
    OpenFixture f;
    auto m = f.manifest({spec(1, drav_residency::kStorageBlob, "b", 64, 0)});
    f.write(1, "b");
    auto budget = f.budget();
    budget.request_slots = 3000;
    EXPECT_EQ(f.host->open(f.source, m, budget, {}).error(), ResourceError::Budget);
    budget = f.budget();
    budget.promotion_steps_per_frame = 17;
    EXPECT_EQ(f.host->open(f.source, m, budget, {}).error(), ResourceError::Budget);
    auto client = f.host->open(f.source, m, f.budget(), {});
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(f.host->open(f.source, m, f.budget(), {}).error(), ResourceError::Busy);
}

// The record is admitted without audio tables, so the missing capability shows up only when a
// manifest containing a sound is opened. The source directory does not exist, which keeps the
// expected result independent of reading any file.
TEST(ResidencyOpen, AudioWithoutAudioPreparationIsUnavailable) {
    auto& tables = FakeResidencyTables::reset();
    RawResidencyBootstrapV1 record = tables.bootstrap(false);
    auto host = std::move(*bootstrap::admit(record));
    drav_test_product::DirectoryResourceSource source("/nonexistent");
    auto m = *ResourceManifest::try_new({spec(1, drav_residency::kStorageAudio, "a", 256, 64)});
    EXPECT_EQ(host->open(source, m, drav_residency::ResidencyBudget::game(), {}).error(),
              ResourceError::Unavailable);
    // The host is destroyed before the caller's release step, and the count of 1 shows that an
    // open refused for lack of audio does not leak or double release the model device.
    host.reset();
    host_releases_what_is_left(record);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

TEST(ResidencyOpen, AThreadThatCannotStartIsWorkerStoppedThenUnavailable) {
    OpenFixture f;
    auto m = f.manifest({spec(1, drav_residency::kStorageBlob, "b", 64, 0)});
    f.write(1, "b");
    // Stands in for the thread starter and returns an empty optional, which is how a failed start
    // is reported. The function it is given is dropped without being run.
    auto refuse = [](std::string_view, std::function<void()>) {
        return std::optional<std::thread>();
    };
    EXPECT_EQ(f.host->open(f.source, m, f.budget(), {}, refuse).error(),
              ResourceError::WorkerStopped);
    // The second open uses the default starter and valid arguments, yet must fail: a failed thread
    // start leaves this host unusable for good, and the error changes from WorkerStopped to
    // Unavailable.
    EXPECT_EQ(f.host->open(f.source, m, f.budget(), {}).error(), ResourceError::Unavailable);
}

TEST(ResidencyEndToEnd, AGrantedBlobBecomesResidentAndItsFileBytesCanBeRead) {
    OpenFixture f;
    const std::string bytes = "the bytes of a granted file";
    auto m = f.manifest({spec(1, drav_residency::kStorageBlob, bytes, 64, 0)});
    f.write(1, bytes);
    auto client = std::move(*f.host->open(f.source, m, f.budget(), {}));
    auto request = *client->request(
        rid(1), {.deadline = std::nullopt, .retry_failed = false, .priority = 128});
    // Residency is reached over several steps, so the fixture keeps advancing until the polled
    // state is Resident. Reading the blob or the metrics before this point would race with the
    // preparation.
    ASSERT_TRUE(
        f.advance_until([&] { return client->poll(request)->state == ResidencyState::Resident; }));
    auto retained = client->retain(request);
    ASSERT_TRUE(retained.has_value());
    std::string seen;
    // The callback copies the bytes into a string, so the comparison below does not depend on the
    // span staying valid once visit_blob has returned.
    ASSERT_TRUE(
        client
            ->visit_blob(*retained,
                         [&](std::span<const std::uint8_t> b) { seen.assign(b.begin(), b.end()); })
            .has_value());
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(f.source.grants, 1);
}

TEST(ResidencyEndToEnd, AModelGetsItsDependenciesInOrderAndIsPromoted) {
    OpenFixture f;
    const std::string model = drav_test_product::model_needing(3 * MiB, "model body");
    // The model lists its dependencies as 2 then 1, and the bindings below use the same order. The
    // host must receive second.bin before first.bin; sorting by resource id would reverse them and
    // fail the comparison.
    auto m = f.manifest({spec(1, drav_residency::kStorageBlob, file_bytes(1), 64, 0),
                         spec(2, drav_residency::kStorageBlob, file_bytes(2), 64, 0),
                         spec(3, drav_residency::kStorageModel, model, 32 * MiB, 2 * MiB, {2, 1})});
    f.write(1, file_bytes(1));
    f.write(2, file_bytes(2));
    f.write(3, model);
    auto client = std::move(*f.host->open(
        f.source, m, f.budget(), {{"second.bin", rid(3), rid(2)}, {"first.bin", rid(3), rid(1)}}));
    auto request = *client->request(
        rid(3), {.deadline = std::nullopt, .retry_failed = false, .priority = 128});
    ASSERT_TRUE(
        f.advance_until([&] { return client->poll(request)->state == ResidencyState::Resident; }));
    {
        // The recorded calls are read under the tables' mutex, and the extra braces release it
        // before the client is used again.
        std::lock_guard lock(f.tables.mutex);
        ASSERT_FALSE(f.tables.model_dependencies.empty());
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"second.bin", file_bytes(2)}, {"first.bin", file_bytes(1)}};
        EXPECT_EQ(f.tables.model_dependencies.back(), expected);
        // The model needs 3 MiB. Capacity starts at 1 MiB and doubles after each attempt that is
        // too small, so 1 and 2 MiB fail and 4 MiB succeeds, well under the 32 MiB limit.
        EXPECT_EQ(f.tables.model_capacities, (std::vector<std::uint64_t>{MiB, 2 * MiB, 4 * MiB}));
    }
    const auto metrics = *client->metrics();
    EXPECT_EQ(metrics.promotions, 1u);
    // Device use is the 2 MiB stated for the model in the manifest; neither the 3 MiB preparation
    // nor the two blobs, which state 0, add to it.
    EXPECT_EQ(metrics.device_used, 2 * MiB);
    EXPECT_EQ(f.tables.live_promotions(), 1);
}

TEST(ResidencyEndToEnd, ASoundPromotesThroughTheAudioTables) {
    OpenFixture f;
    const std::string sound(300, 's');
    auto m = f.manifest({spec(1, drav_residency::kStorageAudio, sound, 4096, 4096)});
    f.write(1, sound);
    auto client = std::move(*f.host->open(f.source, m, f.budget(), {}));
    auto request = *client->request(
        rid(1), {.deadline = std::nullopt, .retry_failed = false, .priority = 128});
    ASSERT_TRUE(
        f.advance_until([&] { return client->poll(request)->state == ResidencyState::Resident; }));
    const auto metrics = *client->metrics();
    EXPECT_EQ(metrics.promotions, 1u);
    // Prepared: 600 bytes of samples + 112; staging kept while resident: 65,536.
    EXPECT_EQ(metrics.memory_used, 600u + 112u + 65'536u);
    EXPECT_EQ(f.tables.live_audio(), 1);
}

// Builds a loader straight over the fake tables with no host, session or worker thread, so prepare
// runs on the test's own thread and its error is returned directly. The grant map is left empty
// because the tests pass the file bytes in themselves.
struct LoaderFixture {
    LoaderFixture() : tables(FakeResidencyTables::reset()) {}
    NativeModelResourceLoader loader(const ResourceManifest& m,
                                     std::map<GrantedModelSource::BindingKey, std::string> bindings,
                                     bool audio = true) {
        auto source = std::make_shared<GrantedModelSource>(
            m, std::map<ResourceId, drav_host_api::ResourceReadGrant>{}, std::move(bindings));
        return NativeModelResourceLoader(
            std::make_shared<ModelSourceOwner>(source), tables.model_preparation,
            audio ? std::optional(tables.audio_preparation) : std::nullopt);
    }
    FakeResidencyTables& tables;
    drav_residency::Cancellation cancellation;
};

// Returns a view that owns nothing, so the string must live until the call that uses the span has
// finished. A temporary string is fine only within the same full expression.
std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The model needs 5 MiB in both cases. With a 32 MiB limit the attempts double to 8 MiB, which
// fits. With a 3 MiB limit the step after 2 MiB is cut from 4 to 3, so the whole limit is tried
// once before Budget is returned.
TEST(ResidencyLoader, CapacityEscalationOverTheHostsModelPreparation) {
    struct Case {
        std::uint64_t limit;
        std::vector<std::uint64_t> attempts;
        std::optional<ResourceError> error;
    };
    const Case cases[] = {{32 * MiB, {MiB, 2 * MiB, 4 * MiB, 8 * MiB}, std::nullopt},
                          {3 * MiB, {MiB, 2 * MiB, 3 * MiB}, ResourceError::Budget}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        LoaderFixture f;
        const std::string model = drav_test_product::model_needing(5 * MiB);
        auto m =
            *ResourceManifest::try_new({spec(1, drav_residency::kStorageModel, model, c.limit, 0)});
        auto loader = f.loader(m, {});
        auto prepared = loader.prepare(*m.resource(rid(1)), span_of(model), {}, f.cancellation);
        EXPECT_EQ(f.tables.model_capacities, c.attempts);
        if (c.error) {
            EXPECT_EQ(prepared.error(), *c.error);
        } else {
            ASSERT_TRUE(prepared.has_value());
            // The reported size is the 5 MiB the model uses, not the 8 MiB capacity offered in the
            // successful attempt.
            EXPECT_EQ((*prepared)->size(), 5 * MiB);
        }
    }
}

TEST(ResidencyLoader, AHostCapacityOneByteOverIsDestroyedAndBudget) {
    LoaderFixture f;
    // Makes the fake host report one byte more capacity than it was allowed. The create itself
    // succeeds, so the loader owns a preparation that it must destroy when it refuses it: one
    // create and no live preparations at the end.
    f.tables.capacity_excess = 1;
    const std::string model = drav_test_product::model_needing(100);
    auto m = *ResourceManifest::try_new({spec(1, drav_residency::kStorageModel, model, 100, 0)});
    auto loader = f.loader(m, {});
    EXPECT_EQ(loader.prepare(*m.resource(rid(1)), span_of(model), {}, f.cancellation).error(),
              ResourceError::Budget);
    EXPECT_EQ(f.tables.model_creates.load(), 1);
    EXPECT_EQ(f.tables.live_preparations(), 0);
}

TEST(ResidencyLoader, AudioBudgetsAndAModelDependencyWithoutABinding) {
    LoaderFixture f;
    const std::string sound(50, 's');
    const std::string other(51, 's');  // limits differ, so the content must as well
    auto made =
        ResourceManifest::try_new({spec(1, drav_residency::kStorageAudio, sound, 111, 0),
                                   spec(2, drav_residency::kStorageAudio, other, 112, 0),
                                   spec(3, drav_residency::kStorageBlob, "dep", 64, 0),
                                   spec(4, drav_residency::kStorageModel, "model", 64, 0, {3})});
    ASSERT_TRUE(made.has_value());
    const ResourceManifest& m = *made;
    auto loader = f.loader(m, {});
    EXPECT_EQ(loader.prepare(*m.resource(rid(1)), span_of(sound), {}, f.cancellation).error(),
              ResourceError::Budget);
    EXPECT_TRUE(f.tables.audio_capacities.empty()) << "refused before the host";
    EXPECT_EQ(loader.prepare(*m.resource(rid(2)), span_of(other), {}, f.cancellation).error(),
              ResourceError::Budget);
    EXPECT_EQ(f.tables.audio_capacities, (std::vector<std::uint64_t>{0}));

    // The dependency is built by hand with the id the manifest expects, so the missing URI binding
    // is what remains to cause SourceDenied. The loader does not invent a name for a dependency
    // that has none.
    auto blob = std::make_shared<drav_residency::Prepared>();
    blob->value = std::make_unique<drav_residency::BlobValue>(std::vector<std::uint8_t>{1, 2});
    const drav_residency::Dependency dependency{blob, rid(3)};
    EXPECT_EQ(loader
                  .prepare(*m.resource(rid(4)), span_of(std::string("model")),
                           std::span(&dependency, 1), f.cancellation)
                  .error(),
              ResourceError::SourceDenied);
}

// Checks both sides of each limit: 64 dependencies pass and 65 fail, and a URI of 4096 bytes
// passes while 4097 fails. The recorded capacities must still be empty after the first refusal,
// which proves that the host was not called with too many entries.
TEST(ResidencyDecoders, ModelDependencyLimitsAreCheckedBeforeTheHost) {
    auto& tables = FakeResidencyTables::reset();
    const std::string body = "glb", uri = "u", longest(4096, 'u');
    const std::vector<std::uint8_t> bytes{1};
    std::vector<UriBytes> deps(65, UriBytes{uri, bytes});
    EXPECT_EQ(
        NativeModelDecoder::prepare(tables.model_preparation, span_of(body), deps, 1000).error(),
        ResourceError::InvalidRequest);
    EXPECT_TRUE(tables.model_capacities.empty());
    // The remaining 64 entries all share the URI "u", so this also shows that repeated URIs are
    // accepted at this level.
    deps.resize(64);
    EXPECT_TRUE(NativeModelDecoder::prepare(tables.model_preparation, span_of(body), deps, 1000)
                    .has_value());
    // The length is given explicitly because the constructor taking only a pointer would stop at
    // the embedded zero and produce "a", which is a valid URI.
    const std::string with_nul("a\0b", 3);
    for (const std::string* bad : {&with_nul}) {
        std::vector<UriBytes> one{{*bad, bytes}};
        EXPECT_EQ(
            NativeModelDecoder::prepare(tables.model_preparation, span_of(body), one, 1000).error(),
            ResourceError::InvalidRequest);
    }
    const std::string too_long(4097, 'u');
    std::vector<UriBytes> over{{too_long, bytes}};
    EXPECT_EQ(
        NativeModelDecoder::prepare(tables.model_preparation, span_of(body), over, 1000).error(),
        ResourceError::InvalidRequest);
    std::vector<UriBytes> edge{{longest, bytes}};
    EXPECT_TRUE(NativeModelDecoder::prepare(tables.model_preparation, span_of(body), edge, 1000)
                    .has_value());
    // A failing status from the host's own table is translated to SourceDenied, in contrast to the
    // InvalidRequest given for bad arguments.
    tables.model_status = 3;
    EXPECT_EQ(
        NativeModelDecoder::prepare(tables.model_preparation, span_of(body), {}, 1000).error(),
        ResourceError::SourceDenied);
}

TEST(ResidencyDecoders, AudioViewsAreValidated) {
    alignas(4) static std::int16_t samples[8] = {};
    // The array is aligned to 4, so adding one byte guarantees an odd address, which is misaligned
    // for 16-bit samples on every run.
    const auto* odd =
        reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(samples) + 1);
    struct Case {
        const char* name;
        RawAudioPreparationViewV1 view;
        bool valid;
    };
    // Each refused view is consistent apart from the one property named. Three channels has 9
    // samples in 18 bytes, which divides evenly, so only the channel count is wrong; 7 samples
    // over 2 channels leaves half a frame; and an allocation of 65 is one byte over the budget of
    // 64 passed below.
    const Case cases[] = {
        {"mono", {samples, 8, 1, 44100, 16, 16}, true},
        {"stereo", {samples, 8, 2, 44100, 16, 32}, true},
        {"three channels", {samples, 9, 3, 44100, 18, 18}, false},
        {"odd pointer", {odd, 4, 1, 44100, 8, 8}, false},
        {"samples not divisible", {samples, 7, 2, 44100, 14, 14}, false},
        {"no rate", {samples, 8, 1, 0, 16, 16}, false},
        {"allocation over budget", {samples, 8, 1, 44100, 16, 65}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NativeAudio::validate(c.view, 64).has_value(), c.valid);
    }
}

TEST(ResidencyPromotion, AudioDecodedAsWavIsRefusedForAnMp3Format) {
    auto& tables = FakeResidencyTables::reset();
    {
        auto model =
            std::make_shared<promotion::Device>(&tables.model_device, tables.model_promotion);
        HostPromotion backend(std::move(model), MiB, 256 * 1024);
        // The backend is constructed with model promotion alone, and the audio side is installed
        // afterwards, so this must come before the first begin for a sound.
        backend.audio() =
            *NativeAudioPromotion::from_raw(&tables.audio_promotion, &tables.audio_device, 4 * MiB);
        drav_residency::Cancellation cancellation;
        const std::string sound(10, 's');
        auto audio = NativeAudioDecoder::prepare(tables.audio_preparation, span_of(sound), 1, 2,
                                                 4096, cancellation);
        ASSERT_TRUE(audio.has_value());
        drav_residency::Prepared prepared;
        prepared.value = std::move(*audio);
        ResourceSpec s = spec(1, drav_residency::kStorageAudio, sound, 4096, 4096);
        // The same prepared value is offered twice, with only the format in the spec changed. The
        // MP3 attempt must be refused without consuming it, or the WAV attempt that follows could
        // not succeed.
        s.format = drav_residency::kAudioMp3Queued;
        EXPECT_EQ(backend.begin(s, prepared).error(), ResourceError::InvalidRequest);
        s.format = drav_residency::kAudioWavQueued;
        EXPECT_TRUE(backend.begin(s, prepared).has_value());
    }
    // The counts are read after the backend and the started promotion are gone, so they cover the
    // cleanup of both devices and of the refused attempt.
    EXPECT_EQ(tables.live_audio(), 0);
    EXPECT_EQ(tables.live_promotions(), 0);
    EXPECT_EQ(tables.audio_device_releases.load(), 1);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

}  // namespace

namespace {

// A 4 by 3 grid, which gives the 12 points checked in the loader test. With a texture the record
// built from it has material mode 2, and without one it has mode 0.
drav_presentation::BakedTerrainGeometry terrain_fixture(bool textured) {
    auto d = drav_presentation::testing::grid(4, 3, 2'000, -3'000, 2'000);
    if (textured) drav_presentation::testing::add_texture(d);
    auto geometry = drav_presentation::BakedTerrainGeometry::try_new(std::move(d));
    EXPECT_TRUE(geometry.has_value());
    return std::move(*geometry);
}

// Encodes the geometry into the byte form the terrain loader reads. The buffer is sized from
// encoded_length beforehand, and the write must report Complete, so a partial encoding fails the
// calling test instead of passing as input.
std::vector<std::uint8_t> dvbt_bytes(const drav_presentation::BakedTerrainGeometry& geometry) {
    namespace tr = drav_presentation::terrain::residency;
    auto out = drav_core::BoundedVec<std::uint8_t>::with_capacity(tr::encoded_length(geometry));
    tr::BufferSink sink(out);
    EXPECT_EQ(tr::write(geometry, sink, {}), tr::WriteOutcome::Complete);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

TEST(ResidencyDecoders, AModeTwoTerrainRecordMatchesTheOracleWithPointersMasked) {
    const auto geometry = terrain_fixture(true);
    RawTerrainPreparationV1 record = terrain_record(geometry);
    // The record borrows its arrays from the geometry, as this pointer comparison shows, so the
    // geometry has to outlive any use of the record's pointers.
    EXPECT_EQ(record.heights, geometry.heights().data());
    EXPECT_NE(record.point_material, nullptr);
    EXPECT_NE(record.texture, nullptr);
    // Addresses differ from run to run and the oracle receives only sizes and scalar values, so
    // every pointer is set to null before comparing. The comparison below covers the whole struct
    // byte for byte, including field order and any padding.
    record.heights = nullptr;
    record.normal_x = record.normal_y = record.normal_z = nullptr;
    record.indices = nullptr;
    record.point_material = nullptr;
    record.texture = nullptr;
    const auto& material = geometry.material();
    const auto lines = abi_test::oracle(
        {"terrain-record", "2", std::string(geometry.source_digest()),
         std::to_string(geometry.origin_x()), std::to_string(geometry.origin_z()),
         std::to_string(geometry.spacing()), std::to_string(geometry.columns()),
         std::to_string(geometry.rows()), std::to_string(geometry.min_height()),
         std::to_string(geometry.max_height()), std::to_string(material.point_bytes->size()),
         std::to_string(material.texel_size), std::to_string(material.texture_width),
         std::to_string(material.texture_height), std::to_string(material.texture->size()),
         std::to_string(geometry.points()), std::to_string(geometry.indices().size())});
    EXPECT_EQ(abi_test::to_hex(&record, sizeof record), lines.at("hex"));
}

TEST(ResidencyDecoders, AModeZeroTerrainCarriesNoMaterial) {
    // The geometry is a temporary that is gone after this statement, so only scalar fields and
    // null pointers may be examined here; the heights pointer must not be followed.
    const RawTerrainPreparationV1 record = terrain_record(terrain_fixture(false));
    EXPECT_EQ(record.material_mode, 0u);
    EXPECT_EQ(record.point_material, nullptr);
    EXPECT_EQ(record.point_material_bytes, 0u);
    EXPECT_EQ(record.texture, nullptr);
    EXPECT_EQ(record.texture_bytes, 0u);
    EXPECT_EQ(record.texel_size, 0u);
}

// Terrain needs twice its encoded size plus 4096 bytes. For 1,000,000 bytes that is 2,004,096, so
// a limit of 2,004,095 is one short and fails with Budget. For 1,000,001 bytes it is 2,004,098,
// exactly the second limit, so decoding runs and reports InvalidData.
TEST(ResidencyLoader, TerrainNeedsTwiceItsBytesBeforeItIsDecoded) {
    LoaderFixture f;
    const std::string garbage(1'000'000, 'g');
    const auto bytes = dvbt_bytes(terrain_fixture(true));
    const std::string valid(bytes.begin(), bytes.end());
    auto made = ResourceManifest::try_new(
        {spec(1, drav_residency::kStorageBakedTerrain, garbage, 2'004'095, 0),
         spec(2, drav_residency::kStorageBakedTerrain, garbage + "x", 2'004'098, 0),
         spec(3, drav_residency::kStorageBakedTerrain, valid, 2 * valid.size() + 4096, 0)});
    ASSERT_TRUE(made.has_value());
    auto loader = f.loader(*made, {});
    EXPECT_EQ(loader.prepare(*made->resource(rid(1)), span_of(garbage), {}, f.cancellation).error(),
              ResourceError::Budget)
        << "refused before decoding: the bytes are not terrain";
    const std::string longer = garbage + "x";
    EXPECT_EQ(loader.prepare(*made->resource(rid(2)), span_of(longer), {}, f.cancellation).error(),
              ResourceError::InvalidData)
        << "enough budget: decoded, and refused as invalid";
    EXPECT_TRUE(f.tables.terrain_capacities.empty());
    auto prepared = loader.prepare(*made->resource(rid(3)), span_of(valid), {}, f.cancellation);
    ASSERT_TRUE(prepared.has_value());
    // The third limit is exactly the required amount, so nothing is left over for the host, which
    // is offered a capacity of 0 and still succeeds.
    EXPECT_EQ(f.tables.terrain_capacities, (std::vector<std::uint64_t>{0}));
    ASSERT_EQ(f.tables.terrain_records.size(), 1u);
    EXPECT_EQ(f.tables.terrain_records[0].point_count, 12u);
}

}  // namespace

namespace {

TEST(ResidencyFactories, AllocationBytesAndRefusedTables) {
    auto& tables = FakeResidencyTables::reset();
    auto render = NativeRenderResourcesFactory::from_raw(&tables.resident_render);
    auto audio = NativeAudioResourcesFactory::from_raw(&tables.resident_audio);
    ASSERT_TRUE(render && audio);
    EXPECT_EQ(render->allocation_bytes(), 464u);
    EXPECT_EQ(audio->allocation_bytes(), 56u + 48u);
    // The bad tables are copies of the good ones with one field changed, so the shared tables stay
    // valid. A missing function, a wrong header size and a null table are all refused when the
    // factory is built, before any resource is created.
    RawResidentRenderTableV1 no_pin = tables.resident_render;
    no_pin.pin = nullptr;
    EXPECT_FALSE(NativeRenderResourcesFactory::from_raw(&no_pin).has_value());
    RawResidentAudioTableV1 wrong_size = tables.resident_audio;
    wrong_size.header.size = 48;
    EXPECT_FALSE(NativeAudioResourcesFactory::from_raw(&wrong_size).has_value());
    EXPECT_FALSE(NativeRenderResourcesFactory::from_raw(nullptr).has_value());
}

// A resident model pinned for the render adapter outlives the session until the host's last
// release; then every host object is gone and the device is released once.
TEST(ResidencyFactories, RenderResourcesHoldTheirModelPastTheSession) {
    std::optional<NativeResidentResources> resources;
    {
        OpenFixture f;
        auto& tables = f.tables;
        const std::string model = drav_test_product::model_needing(64, "model");
        auto m = f.manifest({spec(1, drav_residency::kStorageModel, model, 4096, 4096)});
        f.write(1, model);
        auto client = std::move(*f.host->open(f.source, m, f.budget(), {}));
        auto request = *client->request(
            rid(1), {.deadline = std::nullopt, .retry_failed = false, .priority = 128});
        ASSERT_TRUE(f.advance_until(
            [&] { return client->poll(request)->state == ResidencyState::Resident; }));
        auto retained = *client->retain(request);
        auto factory = *NativeRenderResourcesFactory::from_raw(&tables.resident_render);
        // A pin must state how many bytes the adapter will allocate, and zero is refused. The call
        // that follows passes the factory's own figure for the same retained model.
        EXPECT_EQ(f.host->session()->pin_adapter(retained, 0).error(),
                  ResourceError::InvalidRequest);
        auto pin = f.host->session()->pin_adapter(retained, factory.allocation_bytes());
        ASSERT_TRUE(pin.has_value());
        auto made = factory.create(std::move(*pin));
        ASSERT_TRUE(made.has_value());
        resources.emplace(std::move(*made));
        auto audio_factory = *NativeAudioResourcesFactory::from_raw(&tables.resident_audio);
        auto audio_pin = f.host->session()->pin_adapter(retained, audio_factory.allocation_bytes());
        ASSERT_TRUE(audio_pin.has_value());
        // The pin itself is valid but refers to a model, so the refusal comes from the audio
        // factory, which checks the kind of value it has been handed.
        EXPECT_EQ(audio_factory.create(std::move(*audio_pin)).error(),
                  ResourceError::InvalidRequest);
        // The client goes first, then the host, leaving the render resources as the owner that
        // keeps the promotion alive. The device must not be released yet, since the live promotion
        // still belongs to it.
        client.reset();
        f.host.reset();
        EXPECT_EQ(tables.live_promotions(), 1) << "the pinned resident survives the session";
        EXPECT_EQ(tables.model_device_releases.load(), 0);
        resources.reset();
        EXPECT_EQ(tables.resources_frees.load(), 1);
        EXPECT_EQ(tables.resources_creates.load(), 1);
    }
}

}  // namespace

namespace {

// Each layer line gives slot, format, width and height, so "layer 2 1 8 2" is slot 2, format 1, 8
// by 2. Slot 1 is left unused on purpose: the host must get two entries that carry their slot
// numbers, not three entries with a blank one in the middle.
TEST(ResidencyLoader, ACompiledModelWithTwoLayersPassesExactlyTwoEntries) {
    LoaderFixture f;
    const auto packed =
        drav_test::run_python("dvmt_pack.py", {}, "model 676c5446\nlayer 0 0 4 4\nlayer 2 1 8 2\n");
    ASSERT_EQ(packed.status, 0) << packed.err;
    // Expected payload sizes and mip counts come from the packing script's output, so the decoder
    // is compared with a separate implementation and not with numbers repeated in the test.
    const auto info = drav_test::key_value_lines(packed.out);
    const auto bytes = drav_test::from_hex(info.at("bytes"));
    const std::string file(bytes.begin(), bytes.end());
    auto made =
        ResourceManifest::try_new({spec(1, drav_residency::kStorageCompiledModel, file, 4096, 0)});
    ASSERT_TRUE(made.has_value());
    auto loader = f.loader(*made, {});
    auto prepared = loader.prepare(*made->resource(rid(1)), span_of(file), {}, f.cancellation);
    ASSERT_TRUE(prepared.has_value());
    ASSERT_EQ(f.tables.compiled_layers.size(), 1u);
    const auto& layers = f.tables.compiled_layers[0];
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].slot, 0u);
    EXPECT_EQ(layers[0].width, 4u);
    EXPECT_EQ(layers[0].payload_size, std::stoull(info.at("layer0_bytes")));
    EXPECT_EQ(layers[0].mip_count, std::stoull(info.at("layer0_mips")));
    EXPECT_EQ(layers[1].slot, 2u);
    EXPECT_EQ(layers[1].format, 1u);
    EXPECT_EQ(layers[1].height, 2u);
    EXPECT_EQ(layers[1].payload_size, std::stoull(info.at("layer1_bytes")));
    EXPECT_EQ(layers[0].reserved, 0u);

    // Has a plausible beginning but no usable contents, so the loader has to check the structure
    // after the first bytes and return InvalidData.
    const std::string garbage = "DVMT0001 but nothing after";
    auto bad = ResourceManifest::try_new(
        {spec(2, drav_residency::kStorageCompiledModel, garbage, 4096, 0)});
    ASSERT_TRUE(bad.has_value());
    auto bad_loader = f.loader(*bad, {});
    EXPECT_EQ(
        bad_loader.prepare(*bad->resource(rid(2)), span_of(garbage), {}, f.cancellation).error(),
        ResourceError::InvalidData);
}

}  // namespace

}  // namespace residency_native_host_test
