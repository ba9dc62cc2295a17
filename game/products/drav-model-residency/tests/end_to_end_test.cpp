// The model residency in a product of its own, driven in the host's order over the fake host
// services and the fake residency tables, with the package's generated catalogue and models: the
// bootstrap installs the catalogue, and a published frame that shows the cube binds it resident.
// A binary of its own: the fake tables are process-wide.

#include "drav_entry_abi/application_entry.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/publication.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/start.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/test_product.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

namespace drav_game_product::model_residency {
namespace {

constexpr std::uint64_t kCubeMesh = 1;

// Shows one cube each frame once the bootstrap is installed; asks to exit once the cube is
// drawn resident.
struct CubeApplication {
    static inline std::optional<std::uint32_t> installed_at;
    static inline std::optional<std::uint32_t> bound_at;
    static inline std::vector<std::string> errors;

    std::unique_ptr<GameModelResidency> residency;
    drav_presentation::PresentationStore store{{kSceneMeshCapacity, 16, 16, 0}};
    drav_presentation::MeshStagingBuffer staging{kSceneMeshCapacity};
    SceneCompletion completion;
    std::uint32_t updates = 0;

    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host) {
        auto started =
            Bootstrap::start(host, [](std::string_view line) { errors.emplace_back(line); });
        if (!started) return std::unexpected(started.error());
        residency = std::move(*started);
        return {};
    }

    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double, float dt) {
        ++updates;
        if (!residency->installed()) {
            bootstrap::ProductExtensionHost extension(host);
            const auto stepped = residency->step_bootstrap(extension);
            if (!stepped) return std::unexpected(stepped.error());
            if (!*stepped) return {};
            installed_at = updates;
        }
        auto draft = store.begin(64, 64, 1.0f);
        if (!draft) return std::unexpected(bootstrap::kFailure);
        const auto cube = drav_presentation::MeshInstance(
            *drav_presentation::PresentationId::try_new(kCubeMesh),
            *drav_presentation::AssetLocator::try_new("models/cube.glb"));
        if (!draft->push_mesh(cube).is_accepted()) return std::unexpected(bootstrap::kFailure);
        StagedPublicationInputs inputs;
        inputs.dt = dt;
        if (!publish_staged_resources(store, staging, residency.get(), inputs, completion)) {
            return std::unexpected(bootstrap::kFailure);
        }
        if (!residency->report(host)) return std::unexpected(bootstrap::kFailure);
        const auto& meshes = store.front().meshes;
        if (!bound_at && meshes.size() == 1 && meshes[0].visible &&
            meshes[0].resources.primary_resident.is_set() && completion.complete) {
            bound_at = updates;
            host.request_exit();
        }
        return {};
    }

    void shutdown(drav_host_api::ProductHost& host) {
        if (!residency) return;  // initialize failed
        residency->shutdown(host);
        residency.reset();
    }
};

// One bulk read: a copy character by character costs seconds for the sounds under the sanitizers.
std::string package_file(const std::string& relative) {
    return drav_test::read_file(std::string(DRAV_PACKAGE_DIR) + "/assets/" + relative);
}

TEST(ModelResidencyEndToEnd, BootstrapsAndBindsTheCubeWithinFiveFramesOfTheInstall) {
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    drav_entry_abi::RawResidencyBootstrapV1 record = tables.bootstrap(true);
    drav_test_product::FakeHostServices host;
    host.grants.chunk_bytes = 1 << 16;
    host.resources.files[{bootstrap::kCatalogueResourceKind, ""}] =
        package_file("catalogues/drav-runtime-models-v1.json");
    // Every declared model and sound is granted when the session is extended.
    const std::filesystem::path assets = std::string(DRAV_PACKAGE_DIR) + "/assets";
    for (const auto& [folder, kind] : {std::pair{"models", drav_residency::kSourceKindModel},
                                       std::pair{"sounds", drav_residency::kSourceKindSound}}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = entry.path().lexically_relative(assets).generic_string();
            host.resources.files[{kind, relative}] = package_file(relative);
        }
    }
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.kind = drav_entry_abi::kApplicationKindHeadless;  // the frame is read back here
    descriptor.capability_flags = drav_entry_abi::kCapabilityResources;
    drav_entry_abi::EntryConstructor constructor;
    drav_test_product::LifecycleOptions options;
    options.residency = &record;
    options.max_updates = 400;
    // Paced frames leave the workers time to read and prepare between two frames.
    options.after_frame = [](std::uint32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    const auto report = drav_test_product::drive_lifecycle(
        descriptor.raw(),
        drav_entry_abi::ApplicationEntry<CubeApplication>::entry_table(&constructor), host,
        options);

    std::string calls;
    for (const auto& call : report.calls)
        calls += call.entry + "=" + std::to_string(call.status) + " ";
    EXPECT_TRUE(report.all_succeeded()) << calls;
    EXPECT_TRUE(CubeApplication::errors.empty()) << CubeApplication::errors.front();
    ASSERT_TRUE(CubeApplication::installed_at.has_value());
    ASSERT_TRUE(CubeApplication::bound_at.has_value());
    // The fake promotion uploads a model's whole device limit (64 MiB) at the session's 4 MiB a
    // frame, which takes 16 frames of its own; the residency's part is the other five.
    constexpr std::uint32_t kFakeUploadFrames = 67'108'864 / 4'194'304;
    EXPECT_LE(*CubeApplication::bound_at - *CubeApplication::installed_at, 5u + kFakeUploadFrames);
    EXPECT_EQ(report.calls.back().entry, "destroy");
    EXPECT_EQ(tables.live_preparations(), 0);
    EXPECT_EQ(tables.live_promotions(), 0);
}

TEST(ModelResidencyEndToEnd, WithoutTheCatalogueTheInitializationFails) {
    drav_test_product::FakeResidencyTables::reset();
    auto& tables = drav_test_product::FakeResidencyTables::get();
    drav_entry_abi::RawResidencyBootstrapV1 record = tables.bootstrap(true);
    drav_test_product::FakeHostServices host;
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.kind = drav_entry_abi::kApplicationKindHeadless;
    descriptor.capability_flags = drav_entry_abi::kCapabilityResources;
    drav_entry_abi::EntryConstructor constructor;
    drav_test_product::LifecycleOptions options;
    options.residency = &record;
    options.max_updates = 3;
    CubeApplication::installed_at.reset();
    const auto report = drav_test_product::drive_lifecycle(
        descriptor.raw(),
        drav_entry_abi::ApplicationEntry<CubeApplication>::entry_table(&constructor), host,
        options);
    std::vector<std::string> calls;
    for (const auto& call : report.calls)
        calls.push_back(call.entry);
    EXPECT_EQ(calls, (std::vector<std::string>{"validate", "create", "install_residency",
                                               "initialize", "shutdown", "destroy"}));
    EXPECT_NE(report.calls[3].status, 0u);
    EXPECT_FALSE(CubeApplication::installed_at.has_value());
    EXPECT_EQ(tables.live_preparations(), 0);
}

}  // namespace
}  // namespace drav_game_product::model_residency
