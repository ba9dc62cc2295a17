#include "drav_core/sha256.h"
#include "drav_entry_abi/residency/loader.h"
#include "drav_entry_abi/residency/native_host.h"
#include "drav_entry_abi/residency/native_values.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/fake_residency_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

using namespace drav_entry_abi;
using namespace drav_entry_abi::residency;
using drav_residency::ResidencyState;
using drav_residency::ResourceError;
using drav_residency::ResourceId;
using drav_residency::ResourceManifest;
using drav_residency::ResourceSpec;
using drav_test_product::FakeResidencyTables;

constexpr std::uint64_t MiB = 1 << 20;

ResourceId rid(std::uint32_t v) {
    return *ResourceId::try_new(v);
}

// What the host does after installation: release the devices the product left in the record.
void host_releases_what_is_left(RawResidencyBootstrapV1& record) {
    if (record.audio_promotion_device != nullptr) {
        record.audio_promotion->release_device(record.audio_promotion_device);
        record.audio_promotion_device = nullptr;
    }
    if (record.model_promotion_device != nullptr) {
        record.model_promotion->release_device(record.model_promotion_device);
        record.model_promotion_device = nullptr;
    }
}

TEST(ResidencyAdmission, CodesAndDeviceOwnership) {
    struct Case {
        const char* name;
        void (*edit)(RawResidencyBootstrapV1&, FakeResidencyTables&);
        std::optional<std::uint32_t> code;  // none: admitted
        bool takes_device;
    };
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
             r.audio_preparation = nullptr;
             r.audio_promotion_device = &FakeResidencyTables::get().audio_device;
             r.audio_promotion = &FakeResidencyTables::get().audio_promotion;
         },
         2, false},
        {"device bytes 0 with promotion time 0",
         [](auto& r, auto&) {
             r.max_device_bytes = 0;
             r.max_promotion_time_per_frame = 0;
         },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& tables = FakeResidencyTables::reset();
        RawResidencyBootstrapV1 record = tables.bootstrap(false);
        c.edit(record, tables);
        void* const device_before = record.model_promotion_device;
        {
            auto host = bootstrap::admit(record);
            EXPECT_EQ(host.has_value(), !c.code.has_value());
            if (!host) {
                EXPECT_EQ(host.error(), *c.code);
            }
            EXPECT_EQ(record.model_promotion_device, c.takes_device ? nullptr : device_before);
            host_releases_what_is_left(record);
        }
        if (device_before != nullptr) {
            EXPECT_EQ(tables.model_device_releases.load(), 1);
        }
    }
}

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
    auto device = std::make_shared<promotion::Device>(&tables.model_device, tables.model_promotion);
    auto promotion = std::make_unique<HostPromotion>(std::move(device), MiB, 256 * 1024);
    drav_residency::ResidencyBudget limits = drav_residency::ResidencyBudget::game();
    limits.workers = 3;
    auto host = NativeResidencyHost::create(tables.model_preparation, std::move(promotion), limits);
    ASSERT_FALSE(host.has_value());
    EXPECT_EQ(host.error(), 1u);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

std::string file_bytes(std::uint32_t id) {
    return "file " + std::to_string(id);
}

ResourceSpec spec(std::uint32_t id, std::uint32_t storage, const std::string& bytes,
                  std::uint64_t prepared, std::uint64_t device,
                  std::vector<std::uint32_t> deps = {}) {
    ResourceSpec s = ResourceSpec::dependency_group(rid(id), {});
    s.storage = storage;
    s.source = drav_residency::ResourceSource::try_new(18, "assets/r" + std::to_string(id));
    s.digest = drav_core::sha256::digest(bytes);
    s.input_bytes = bytes.size();
    s.prepared_bytes = prepared;
    s.device_bytes = device;
    for (auto d : deps)
        s.dependencies.push_back(rid(d));
    if (storage == drav_residency::kStorageAudio) s.format = drav_residency::kAudioWavSingle;
    return s;
}

struct OpenFixture {
    OpenFixture() : tables(FakeResidencyTables::reset()), source(dir.path()) {
        record = tables.bootstrap(true);
        host = std::move(*bootstrap::admit(record));
        host_releases_what_is_left(record);
    }
    ~OpenFixture() {
        host.reset();
        EXPECT_EQ(tables.live_preparations(), 0);
        EXPECT_EQ(tables.live_audio(), 0);
        EXPECT_EQ(tables.live_promotions(), 0);
        EXPECT_EQ(tables.model_device_releases.load(), 1);
        EXPECT_EQ(tables.audio_device_releases.load(), 1);
    }
    void write(std::uint32_t id, const std::string& bytes) {
        std::ofstream(dir.path() / ("assets/r" + std::to_string(id)), std::ios::binary) << bytes;
    }
    ResourceManifest manifest(std::vector<ResourceSpec> specs) {
        std::filesystem::create_directories(dir.path() / "assets");
        auto made = ResourceManifest::try_new(std::move(specs));
        EXPECT_TRUE(made.has_value());
        return *made;
    }
    drav_residency::ResidencyBudget budget() {
        auto b = drav_residency::ResidencyBudget::game();
        return b;
    }
    // Advances until `done` (sleeping between frames); false after ten seconds.
    template <class Done>
    bool advance_until(Done done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            now += 1'000'000;
            EXPECT_TRUE(host->advance(now, ++frame).has_value());
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return true;
    }

    FakeResidencyTables& tables;
    drav_test::TempDir dir;
    drav_test_product::DirectoryResourceSource source;
    RawResidencyBootstrapV1 record{};
    std::unique_ptr<NativeResidencyHost> host;
    std::uint64_t now = 0;
    std::uint64_t frame = 0;
};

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

TEST(ResidencyOpen, AudioWithoutAudioPreparationIsUnavailable) {
    auto& tables = FakeResidencyTables::reset();
    RawResidencyBootstrapV1 record = tables.bootstrap(false);
    auto host = std::move(*bootstrap::admit(record));
    drav_test_product::DirectoryResourceSource source("/nonexistent");
    auto m = *ResourceManifest::try_new({spec(1, drav_residency::kStorageAudio, "a", 256, 64)});
    EXPECT_EQ(host->open(source, m, drav_residency::ResidencyBudget::game(), {}).error(),
              ResourceError::Unavailable);
    host.reset();
    host_releases_what_is_left(record);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

TEST(ResidencyOpen, AThreadThatCannotStartIsWorkerStoppedThenUnavailable) {
    OpenFixture f;
    auto m = f.manifest({spec(1, drav_residency::kStorageBlob, "b", 64, 0)});
    f.write(1, "b");
    auto refuse = [](std::string_view, std::function<void()>) {
        return std::optional<std::thread>();
    };
    EXPECT_EQ(f.host->open(f.source, m, f.budget(), {}, refuse).error(),
              ResourceError::WorkerStopped);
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
    ASSERT_TRUE(
        f.advance_until([&] { return client->poll(request)->state == ResidencyState::Resident; }));
    auto retained = client->retain(request);
    ASSERT_TRUE(retained.has_value());
    std::string seen;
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
        std::lock_guard lock(f.tables.mutex);
        ASSERT_FALSE(f.tables.model_dependencies.empty());
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"second.bin", file_bytes(2)}, {"first.bin", file_bytes(1)}};
        EXPECT_EQ(f.tables.model_dependencies.back(), expected);
        EXPECT_EQ(f.tables.model_capacities, (std::vector<std::uint64_t>{MiB, 2 * MiB, 4 * MiB}));
    }
    const auto metrics = *client->metrics();
    EXPECT_EQ(metrics.promotions, 1u);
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

std::span<const std::uint8_t> span_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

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
            EXPECT_EQ((*prepared)->size(), 5 * MiB);
        }
    }
}

TEST(ResidencyLoader, AHostCapacityOneByteOverIsDestroyedAndBudget) {
    LoaderFixture f;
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

    auto blob = std::make_shared<drav_residency::Prepared>();
    blob->value = std::make_unique<drav_residency::BlobValue>(std::vector<std::uint8_t>{1, 2});
    const drav_residency::Dependency dependency{blob, rid(3)};
    EXPECT_EQ(loader
                  .prepare(*m.resource(rid(4)), span_of(std::string("model")),
                           std::span(&dependency, 1), f.cancellation)
                  .error(),
              ResourceError::SourceDenied);
}

TEST(ResidencyDecoders, ModelDependencyLimitsAreCheckedBeforeTheHost) {
    auto& tables = FakeResidencyTables::reset();
    const std::string body = "glb", uri = "u", longest(4096, 'u');
    const std::vector<std::uint8_t> bytes{1};
    std::vector<UriBytes> deps(65, UriBytes{uri, bytes});
    EXPECT_EQ(
        NativeModelDecoder::prepare(tables.model_preparation, span_of(body), deps, 1000).error(),
        ResourceError::InvalidRequest);
    EXPECT_TRUE(tables.model_capacities.empty());
    deps.resize(64);
    EXPECT_TRUE(NativeModelDecoder::prepare(tables.model_preparation, span_of(body), deps, 1000)
                    .has_value());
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
    tables.model_status = 3;
    EXPECT_EQ(
        NativeModelDecoder::prepare(tables.model_preparation, span_of(body), {}, 1000).error(),
        ResourceError::SourceDenied);
}

TEST(ResidencyDecoders, AudioViewsAreValidated) {
    alignas(4) static std::int16_t samples[8] = {};
    const auto* odd =
        reinterpret_cast<const std::int16_t*>(reinterpret_cast<const std::uint8_t*>(samples) + 1);
    struct Case {
        const char* name;
        RawAudioPreparationViewV1 view;
        bool valid;
    };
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
        s.format = drav_residency::kAudioMp3Queued;
        EXPECT_EQ(backend.begin(s, prepared).error(), ResourceError::InvalidRequest);
        s.format = drav_residency::kAudioWavQueued;
        EXPECT_TRUE(backend.begin(s, prepared).has_value());
    }
    EXPECT_EQ(tables.live_audio(), 0);
    EXPECT_EQ(tables.live_promotions(), 0);
    EXPECT_EQ(tables.audio_device_releases.load(), 1);
    EXPECT_EQ(tables.model_device_releases.load(), 1);
}

}  // namespace
