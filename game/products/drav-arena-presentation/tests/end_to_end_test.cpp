// The arena presentation inside a product of its own, driven in the host's order over the fake
// host services and the fake residency tables with the package's generated catalogue, models and
// arenas: once the model bootstrap is installed the product activates iron-meridian (boxes only,
// so no sector binding is needed) and publishes its frame every update; the host's pull entries
// must then hand back every visible module bound to a resident model. A binary of its own: the
// fake tables are process-wide.

#include "drav_entry_abi/application_entry.h"
#include "drav_entry_abi/presentation_records_v1.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/model_residency/start.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/test_product.h"
#include "fakes.h"
#include "packaged_arena.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace drav_game_product::arena_presentation {
namespace {

constexpr std::uint64_t kFirstModule = 0x1000000000000001ull;

struct ArenaApplication {
    static inline std::shared_ptr<const ActiveArena> arena;
    static inline std::optional<std::uint32_t> activated_at;
    static inline std::vector<std::string> errors;

    std::unique_ptr<ArenaPresentation> presentation_ = std::make_unique<ArenaPresentation>();
    test::RecordingMatchUi ui;
    std::uint32_t updates = 0;

    std::expected<void, std::uint32_t> initialize(drav_host_api::ProductHost& host) {
        auto started = model_residency::Bootstrap::start(
            host, [](std::string_view line) { errors.emplace_back(line); });
        if (!started) return std::unexpected(started.error());
        presentation_->set_model_residency(std::move(*started));
        if (!presentation_->publish_startup_loading()) return std::unexpected(74u);
        return {};
    }

    std::expected<void, std::uint32_t> update(drav_host_api::ProductHost& host, double, float dt) {
        ++updates;
        auto* residency = presentation_->model_residency();
        if (!residency->installed()) {
            model_residency::bootstrap::ProductExtensionHost extension(host);
            const auto stepped = residency->step_bootstrap(extension);
            if (!stepped) return std::unexpected(stepped.error());
            if (!*stepped) {
                if (!presentation_->publish_startup_loading()) return std::unexpected(74u);
                return {};
            }
        }
        if (!activated_at) {
            if (auto activated = presentation_->activate(arena); !activated) {
                return std::unexpected(std::uint32_t{activated.error()});
            }
            // High above the arena's middle, looking down over all of it.
            const float width = static_cast<float>(arena->data->grid_width) *
                                static_cast<float>(arena->data->tile_size);
            const float depth = static_cast<float>(arena->data->grid_height) *
                                static_cast<float>(arena->data->tile_size);
            drav_presentation::Camera camera;
            camera.eye = {width * 0.5f, 2.0f * std::max(width, depth), depth * 0.5f - 1.0f};
            camera.target = {width * 0.5f, 0.0f, depth * 0.5f};
            camera.vertical_fov_degrees = 60.0f;
            camera.far_clip = 8.0f * std::max(width, depth);
            if (presentation_->set_camera(camera) != 0) return std::unexpected(1u);
            // The overview shows every module, whatever its distance from the camera; the
            // levels of detail are chosen for a 720-pixel-high drawable.
            presentation_->set_overview(true);
            presentation_->set_display_height(720);
            activated_at = updates;
        }
        ArenaFrameInputs inputs;
        inputs.match_ui = &ui;
        if (auto published = presentation_->publish(nullptr, dt, inputs); !published) {
            return std::unexpected(std::uint32_t{published.error()});
        }
        if (!residency->report(host)) return std::unexpected(90u);
        return {};
    }

    void shutdown(drav_host_api::ProductHost& host) {
        presentation_->reset();
        if (auto* residency = presentation_->model_residency(); residency != nullptr) {
            residency->shutdown(host);
            presentation_->set_model_residency(nullptr);
        }
    }

    const drav_presentation::PresentationFrame& presentation() const noexcept {
        return presentation_->store().front();
    }
};

using Entry = drav_entry_abi::ApplicationEntry<ArenaApplication>;

// One bulk read: a copy character by character costs seconds for the sounds under the sanitizers.
std::string file_bytes(const std::filesystem::path& path) {
    return drav_test::read_file(path);
}

// What the host learns through the entries after a frame: the published modules, and those of
// them drawn (the staged publication hides a module until its model is resident) with a mesh-
// residency record that carries the resident primary model.
struct Pulled {
    std::size_t modules = 0;
    std::size_t bound_visible_modules = 0;
    std::set<std::string> models;  // the frame's models at every level
};

void* current_handle = nullptr;
decltype(drav_entry_abi::RawApplicationEntryTableV1::update) inner_update = nullptr;
const drav_entry_abi::RawPresentationTableV1* presentation_table = nullptr;

Pulled pull(void* handle) {
    Pulled out;
    const auto& frame = Entry::application(handle)->presentation();
    std::vector<drav_entry_abi::RawMeshResidencyV2> records(frame.meshes.size() + 1);
    drav_entry_abi::RawArrayPullV1 array{};
    array.version = drav_entry_abi::kMeshResidencyVersion;
    array.size = sizeof array;
    array.records = records.data();
    array.capacity = static_cast<std::uint32_t>(records.size());
    EXPECT_EQ(presentation_table->mesh_residency(handle, &array), drav_entry_abi::kStatusOk);
    EXPECT_EQ(array.written, frame.meshes.size());
    for (std::size_t i = 0; i < frame.meshes.size() && i < array.written; ++i) {
        const auto& mesh = frame.meshes[i];
        const auto id = mesh.id.get();
        out.models.emplace(mesh.asset.as_str());
        for (const auto& level : {mesh.resources.reduced_level, mesh.resources.coarse_level}) {
            if (level) out.models.emplace(level->as_str());
        }
        if (id < kFirstModule || id >= kFirstModule + 0x1000) continue;
        ++out.modules;
        EXPECT_EQ(records[i].id, id);
        if (mesh.visible != 0 && records[i].handles[0].identity != 0) ++out.bound_visible_modules;
    }
    return out;
}

TEST(ArenaPresentationEndToEnd, EveryVisibleModuleOfIronMeridianIsBoundWithinSixtyFrames) {
    ArenaApplication::arena = test::packaged_arena(DRAV_PACKAGE_DIR, "iron-meridian");
    ASSERT_NE(ArenaApplication::arena, nullptr);
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    drav_entry_abi::RawResidencyBootstrapV1 record = tables.bootstrap(true);
    // The fake promotion charges every model the residency's whole per-model device limit
    // (64 MiB) and keeps it resident at that size, so that eight models would fill the device:
    // here a resident model keeps 1 MiB, nearer to what a module of a few kilobytes costs.
    tables.resident_bytes_cut = std::uint64_t{63} << 20;
    drav_test_product::FakeHostServices host;
    host.grants.chunk_bytes = 1 << 16;
    const std::filesystem::path assets = std::string(DRAV_PACKAGE_DIR) + "/assets";
    host.resources.files[{model_residency::bootstrap::kCatalogueResourceKind, ""}] =
        file_bytes(assets / "catalogues/drav-runtime-models-v1.json");
    for (const auto& [folder, kind] : {std::pair{"models", drav_residency::kSourceKindModel},
                                       std::pair{"sounds", drav_residency::kSourceKindSound}}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = entry.path().lexically_relative(assets).generic_string();
            host.resources.files[{kind, relative}] = file_bytes(entry.path());
        }
    }

    drav_test_product::TestProductDescriptor descriptor;
    descriptor.kind = drav_entry_abi::kApplicationKindPresentation;
    descriptor.capability_flags = drav_entry_abi::kCapabilityResources;
    drav_entry_abi::EntryConstructor constructor;
    auto table = Entry::entry_table(&constructor);
    ASSERT_NE(table.presentation, nullptr);
    // The composition is the test product's: the game's passes and programs.
    static drav_entry_abi::RawPresentationTableV1 presentation = *table.presentation;
    presentation.composition = &drav_test_product::test_product_composition;
    table.presentation = &presentation;
    presentation_table = &presentation;
    inner_update = table.update;
    current_handle = nullptr;
    table.update = [](void* handle, double time, float delta) noexcept {
        current_handle = handle;
        return inner_update(handle, time, delta);
    };

    std::optional<std::uint32_t> all_bound_at;
    Pulled last;
    drav_test_product::LifecycleOptions options;
    options.residency = &record;
    options.max_updates = 600;
    options.after_frame = [&](std::uint32_t frame) {
        // Paced frames leave the workers time to read and prepare between two frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ArenaApplication::activated_at || current_handle == nullptr) return;
        last = pull(current_handle);
        if (!all_bound_at && last.modules > 0 && last.bound_visible_modules == last.modules) {
            all_bound_at = frame;
            ++host.exit.requests;
        }
    };
    const auto report = drav_test_product::drive_lifecycle(descriptor.raw(), table, host, options);

    std::string calls;
    for (const auto& call : report.calls)
        calls += call.entry + "=" + std::to_string(call.status) + " ";
    EXPECT_TRUE(report.all_succeeded()) << calls;
    EXPECT_TRUE(ArenaApplication::errors.empty()) << ArenaApplication::errors.front();
    ASSERT_TRUE(ArenaApplication::activated_at.has_value()) << calls;
    ASSERT_TRUE(all_bound_at.has_value())
        << last.bound_visible_modules << " of " << last.modules << " drawn and bound";
    // iron-meridian's 81 modules.
    EXPECT_EQ(last.modules, 81u);
    // The fake uploads each model's 64 MiB at the residency's 4 MiB a frame, 16 frames of its own
    // per model of the frame and one model at a time; the residency's part is the other 60.
    const auto frames = *all_bound_at - *ArenaApplication::activated_at;
    const auto upload_frames = static_cast<std::uint32_t>(16 * last.models.size());
    RecordProperty("framesToBound", static_cast<int>(frames));
    RecordProperty("fakeUploadFrames", static_cast<int>(upload_frames));
    EXPECT_LE(frames, 60u + upload_frames);
    EXPECT_EQ(report.calls.back().entry, "destroy");
    EXPECT_EQ(tables.live_preparations(), 0);
    EXPECT_EQ(tables.live_promotions(), 0);
}

}  // namespace
}  // namespace drav_game_product::arena_presentation
