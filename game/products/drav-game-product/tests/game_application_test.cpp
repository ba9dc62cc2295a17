// GameApplication over the fake host services and the fake residency tables, with the package's
// model catalogue, models, sounds, arena catalogue and arenas: initialize's refusals (each in a
// child process, as they read the environment and the residency tables are process-wide), the
// loading states up to the adopted arena, the frame after it, and shutdown. A binary of its own.

#include "drav_game_product/game_application.h"
#include "drav_entry_abi/application_entry.h"
#include "drav_entry_abi/raw_product_host.h"
#include "drav_game_product/arena_library.h"
#include "drav_game_product/arena_presentation/arena_presentation.h"
#include "drav_game_product/arena_session.h"
#include "drav_game_product/frontend_component.h"
#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/match_session.h"
#include "drav_game_product/model_residency/phase.h"
#include "drav_game_product/model_residency/residency.h"
#include "drav_game_product/scenario_hook.h"
#include "drav_game_product/tooling/arena_motion.h"
#include "drav_game_product/tooling_component.h"
#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/host_table_builder.h"
#include "drav_test_product/test_product.h"
#include "plan_fixture.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace drav_game_product {
namespace game_application_test {

namespace {

using Entry = drav_entry_abi::ApplicationEntry<GameApplication>;
using drav_test_product::FakeHostServices;

const std::string kPackage = DRAV_PACKAGE_DIR;
const std::string kCatalogue = kPackage + "/MapCatalogue.json";
const std::string kRift = kPackage + "/Maps/rift-crucible.runtime-arena.json";
const std::string kIron = kPackage + "/Maps/iron-meridian.runtime-arena.json";

std::string file_bytes(const std::string& path) {
    // One bulk read: a copy character by character through istreambuf_iterator costs seconds
    // for the package's sounds under the sanitizers.
    return drav_test::read_file(path);
}

// Every variable the application reads, cleared for a test of its own.
void clear_environment() {
    for (const char* name :
         {"DRAV_PROGRESSIVE_LOD_SCENE", "DRAV_NETWORK_RAMMING_SCENARIO",
          "DRAV_NETWORK_BEAM_SCENARIO", "DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY",
          "DRAV_HEADLESS_SCRIPTED_PILOT_START_ID", "DRAV_EXPLOSION_VISUAL_FIXTURE",
          "TESSERAN_CANDIDATE", "DRAV_SUSTAINED_BEAM_VISUAL_SCENARIO", "DRAV_ROCKET_SMOKE",
          "DRAV_WEAPON_LAUNCH_ORIGIN_SCENARIO", "DRAV_TERRAIN_VISUAL_SCENARIO",
          "DRAV_DAMAGE_WARNING_VISUAL_SCENARIO", "DRAV_DEPLOYABLE_VISUAL_SCENARIO",
          "DRAV_RELAY_DEPLOYMENT_SCENARIO", "DRAV_RELAY_DEPLOYMENT_VIEW",
          "DRAV_SECTOR_RESIDENCY_SCENARIO", "DRAV_ARENA_RESIDENCY_SCENARIO",
          "DRAV_BEAM_AUDIO_EVIDENCE", "DRAV_RENDER_RESOURCE_TRACE"}) {
        unsetenv(name);
    }
}

// The host of a packaged start: the model catalogue with its models and sounds, the packaged
// launch record (content 5) and the grants of the catalogue and of the arenas by path.
void package_host(FakeHostServices& host, std::string current_arena, bool unnamed_arena,
                  bool with_sounds = true) {
    host.grants.chunk_bytes = 1 << 20;
    host.input.record = FakeHostServices::empty_input_record();
    host.resources.files[{17, ""}] =
        drav_test::read_file_once(kPackage + "/assets/catalogues/drav-runtime-models-v1.json");
    const std::filesystem::path assets = kPackage + "/assets";
    for (const auto& [folder, kind] : {std::pair{"models", drav_residency::kSourceKindModel},
                                       std::pair{"sounds", drav_residency::kSourceKindSound}}) {
        if (kind == drav_residency::kSourceKindSound && !with_sounds) break;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(assets / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string relative = entry.path().lexically_relative(assets).generic_string();
            host.resources.files[{kind, relative}] = drav_test::read_file_once(entry.path());
        }
    }
    host.content.items[5] = "DVG1\n0\n" + kCatalogue + "\n" + current_arena;
    host.resources.files[{13, ""}] = drav_test::read_file_once(kCatalogue);
    // Every packaged arena of the catalogue, by its path.
    for (const auto& entry : std::filesystem::directory_iterator(kPackage + "/Maps")) {
        const std::string path = entry.path().generic_string();
        if (path.ends_with(".runtime-arena.json"))
            host.resources.files[{12, path}] = drav_test::read_file_once(path);
    }
    if (unnamed_arena) host.resources.files[{12, ""}] = drav_test::read_file_once(current_arena);
}

drav_entry_abi::RawInputSnapshotV1 escape_input(bool focused) {
    drav_entry_abi::RawInputSnapshotV1 record{};
    const auto empty = FakeHostServices::empty_input_record();
    std::memcpy(&record, empty.data(), sizeof record);
    record.focused = focused ? 1 : 0;
    record.held_keys[256 / 64] |= std::uint64_t{1} << (256 % 64);
    return record;
}

// While set, the driven host leaves its residency requests unanswered.
bool withhold_residency = false;

struct StartRun {
    drav_test_product::LifecycleReport report;
    std::vector<FakeHostServices::LogRecord> log;
    std::vector<StartupLoadingState> states;  // after each update, without repeats
    int exits = 0;
};

// A frame budget for runs that wait on the loading workers. The workers run on the clock and a
// loaded machine slows them, so the budget is generous: a run that passes ends well before it,
// when `observe` stops it or the application asks to exit.
constexpr std::uint32_t kLoadingBudget = 3000;

// Drives the whole lifecycle; `observe` sees the application after each frame and may stop the
// run by returning true.
StartRun drive(FakeHostServices& host,
               std::function<bool(GameApplication&, std::uint32_t)> observe = nullptr,
               std::uint32_t max_updates = kLoadingBudget) {
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    drav_entry_abi::RawResidencyBootstrapV1 record = tables.bootstrap(true);
    drav_entry_abi::EntryConstructor constructor;
    auto table = Entry::entry_table(&constructor);
    StartRun run;
    // The application is found through the entries the table holds: the update entry is wrapped.
    static GameApplication* current = nullptr;
    static decltype(table.update) inner = nullptr;
    static decltype(table.advance_residency) inner_advance = nullptr;
    inner = table.update;
    inner_advance = table.advance_residency;
    current = nullptr;
    table.update = [](void* handle, double time, float delta) noexcept {
        current = Entry::application(handle);
        return inner(handle, time, delta);
    };
    // A host that does not get round to its residency requests answers them as pending.
    table.advance_residency = [](void* handle, std::uint64_t now, std::uint64_t frame) noexcept {
        if (withhold_residency) return std::uint32_t{0};
        return inner_advance(handle, now, frame);
    };
    drav_test_product::LifecycleOptions options;
    options.residency = &record;
    options.max_updates = max_updates;
    options.after_frame = [&](std::uint32_t frame) {
        if (current != nullptr) {
            const auto state = current->arena_session().loading_state();
            if (run.states.empty() || run.states.back() != state) run.states.push_back(state);
            if (observe && observe(*current, frame)) ++host.exit.requests;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    drav_test_product::TestProductDescriptor descriptor;
    descriptor.identity = "drav-game";
    descriptor.capability_flags = 0x7ffff1;
    run.report = drav_test_product::drive_lifecycle(descriptor.raw(), table, host, options);
    run.log = host.log.records;
    run.exits = host.exit.requests;
    return run;
}

std::size_t find_line(const StartRun& run, const std::string& prefix, std::size_t from = 0) {
    for (std::size_t i = from; i < run.log.size(); ++i) {
        if (run.log[i].message.starts_with(prefix)) return i;
    }
    return run.log.size();
}

bool find_line_in(const FakeHostServices& host, const std::string& prefix) {
    for (const auto& record : host.log.records) {
        if (record.message.starts_with(prefix)) return true;
    }
    return false;
}

std::string calls(const StartRun& run) {
    std::string out;
    for (const auto& call : run.report.calls) {
        if (call.entry == "update" || call.entry == "advance_residency") continue;
        out += call.entry + "=" + std::to_string(call.status) + " ";
    }
    return out;
}

// The application error codes the update entry reported on standard error.
std::vector<std::uint32_t> reported_codes(const std::string& err) {
    std::vector<std::uint32_t> codes;
    const std::string key = "[product-product-error] code=";
    for (auto at = err.find(key); at != std::string::npos; at = err.find(key, at + 1))
        codes.push_back(static_cast<std::uint32_t>(std::stoul(err.substr(at + key.size()))));
    return codes;
}

// Holds grant reads at their next chunk once armed, until opened.
class ArmedGate {
  public:
    void install(FakeHostServices& host) {
        host.grants.before_chunk = &ArmedGate::before_chunk;
        host.grants.before_chunk_context = this;
    }
    void arm() { armed_.store(true); }
    bool wait_until_blocked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return blocked_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    static void before_chunk(void* context, std::uint64_t) {
        auto& gate = *static_cast<ArmedGate*>(context);
        if (!gate.armed_.load()) return;
        std::unique_lock lock(gate.mutex_);
        gate.blocked_ = true;
        gate.changed_.notify_all();
        gate.changed_.wait(lock, [&] { return gate.open_; });
    }
    std::atomic<bool> armed_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool blocked_ = false;
    bool open_ = false;
};

// Holds the grant reads of one thread, found by its kernel name, at their first chunk until
// opened, and counts the chunks that thread reads once the gate is open.
class ThreadGate {
  public:
    explicit ThreadGate(std::string kernel_name) : name_(std::move(kernel_name)) {}
    void install(FakeHostServices& host) {
        host.grants.before_chunk = &ThreadGate::before_chunk;
        host.grants.before_chunk_context = this;
    }
    bool wait_until_blocked() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return blocked_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int chunks_after_open() const { return after_.load(); }

  private:
    static void before_chunk(void* context, std::uint64_t) {
        auto& gate = *static_cast<ThreadGate*>(context);
        char name[16] = {};
        if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || gate.name_ != name) {
            return;
        }
        std::unique_lock lock(gate.mutex_);
        if (gate.open_) {
            ++gate.after_;
            return;
        }
        gate.blocked_ = true;
        gate.changed_.notify_all();
        gate.changed_.wait(lock, [&] { return gate.open_; });
    }
    std::string name_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool blocked_ = false;
    bool open_ = false;
    std::atomic<int> after_{0};
};

// Escape while one start-up worker reads: that worker's own cancel flag is raised, so its read,
// held at a chunk, stops at the next cancel check instead of reading on.
void escape_while_reading(const char* kernel_name, StartupLoadingState state) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    host.grants.chunk_bytes = 4;
    ThreadGate gate(kernel_name);
    gate.install(host);
    bool escaped = false;
    bool checked = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (!escaped) {
                if (app.arena_session().loading_state() != state) return false;
                EXPECT_TRUE(gate.wait_until_blocked());
                const auto escape = escape_input(true);
                host.input.record.assign(
                    reinterpret_cast<const unsigned char*>(&escape),
                    reinterpret_cast<const unsigned char*>(&escape) + sizeof escape);
                escaped = true;
                return false;
            }
            if (!checked) {
                checked = true;
                EXPECT_EQ(app.arena_session().loading_state(), StartupLoadingState::ExitRequested);
                gate.open();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                EXPECT_EQ(gate.chunks_after_open(), 0);
            }
            return false;
        },
        kLoadingBudget);
    gate.open();
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(run.exits, 1);
    EXPECT_EQ(find_line(run, "[arena-startup] state=adopted"), run.log.size());
}

// ---- Start-up.

TEST(GameStart, EscapeDuringTheModelBootstrapCancelsItsCatalogueRead) {
    escape_while_reading("drav-game-model", StartupLoadingState::ModelBootstrap);
}

TEST(GameStart, EscapeWhileTheArenaCatalogueIsReadCancelsItsWorker) {
    escape_while_reading("drav-arena-cata", StartupLoadingState::PackagedCatalogue);
}

TEST(GameStart, APackagedStartWithoutAnUnnamedArenaLoadsTheLaunchsArenaAndShowsItsOverview) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    std::optional<std::uint32_t> adopted_at;
    bool overview_checked = false;
    const StartRun run = drive(host, [&](GameApplication& app, std::uint32_t frame) {
        if (app.arena_session().loading_state() != StartupLoadingState::Running) {
            // While loading, every frame ends after the loading step.
            EXPECT_EQ(app.running_frames(), 0u) << "frame " << frame;
        }
        if (!adopted_at && app.arena_session().loading_state() == StartupLoadingState::Running &&
            app.arena_session().owner().current) {
            adopted_at = frame;
            // Loading ends inside the adopting frame, which then runs whole.
            EXPECT_EQ(app.running_frames(), 1u);
        }
        if (adopted_at && frame == *adopted_at + 2) {
            // The frame after the adoption shows the arena under the title cinematic's camera.
            const auto& camera = app.arena_presentation().camera();
            EXPECT_TRUE(camera.has_value());
            EXPECT_TRUE(app.frontend().screens().title_camera().has_value());
            EXPECT_EQ(camera, app.frontend().screens().title_camera());
            EXPECT_TRUE(app.arena_session().presentation_configured());
            EXPECT_EQ(app.running_frames(), 3u);
            // The title screen blocks the pilot as a map mismatch; no roster gives no team.
            EXPECT_EQ(app.live_controls().pilot_reason(), 3);
            EXPECT_EQ(app.match_session().local_team(), 255);
            EXPECT_FALSE(app.hold_flag());
            EXPECT_GT(app.presentation().meshes.size(), 37u);
            // Without a hosted arena line the start offers a local match on the arena it shows.
            const auto& spec = app.arena_session().local_launch();
            EXPECT_TRUE(spec.has_value());
            if (spec) {
                EXPECT_EQ(spec->arena_path, kRift);
                EXPECT_EQ(spec->players_per_team, 6);
                EXPECT_EQ(spec->server_name, "Local War");
                EXPECT_EQ(spec->player_name, "Operator");
            }
            EXPECT_EQ(app.arena_session().hosted_team_size(), std::optional<std::uint8_t>(6));
            EXPECT_EQ(app.match_session().hosted(), nullptr);
            overview_checked = true;
            return true;
        }
        return false;
    });
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    ASSERT_TRUE(adopted_at.has_value()) << calls(run);
    EXPECT_TRUE(overview_checked);
    EXPECT_EQ(run.states,
              (std::vector<StartupLoadingState>{
                  StartupLoadingState::ModelBootstrap, StartupLoadingState::PackagedCatalogue,
                  StartupLoadingState::InitialArena, StartupLoadingState::Running}));
    const auto authorized = find_line(run,
                                      "[arena-catalogue-v3] authorized 7 packaged arena "
                                      "read grants manifest=" +
                                          kCatalogue);
    const auto preparing = find_line(run, "[arena-startup] state=preparing owner=worker");
    const auto loaded = find_line(run, "[arena] loaded rift-crucible: ");
    const auto adopted = find_line(run, "[arena-startup] state=adopted owner=application");
    ASSERT_LT(adopted, run.log.size());
    EXPECT_LT(authorized, preparing);
    EXPECT_LT(preparing, loaded);
    EXPECT_LT(loaded, adopted);
    EXPECT_EQ(run.log[adopted].category, "arena");
    EXPECT_EQ(run.log[adopted].level, 1u);
    EXPECT_EQ(find_line(run, "[arena-startup] state=failed"), run.log.size());
    // The title-residency line comes only after loading and once per change of readiness.
    std::vector<std::string> residency;
    for (std::size_t i = 0; i < run.log.size(); ++i) {
        if (!run.log[i].message.starts_with("[title-residency] state=")) continue;
        EXPECT_GT(i, adopted);
        EXPECT_EQ(run.log[i].category, "title-residency");
        residency.push_back(run.log[i].message);
    }
    ASSERT_FALSE(residency.empty());
    for (std::size_t i = 1; i < residency.size(); ++i)
        EXPECT_NE(residency[i], residency[i - 1]);
    // The arena came from the grant by path: the host had no unnamed arena.
    EXPECT_EQ(run.report.calls.back().entry, "destroy");
}

TEST(GameStart, TheInitialArenaIsBoundToTheResidencyAndShowsItsConduits) {
    clear_environment();
    setenv("DRAV_RENDER_RESOURCE_TRACE", "1", 1);
    FakeHostServices host;
    package_host(host, kRift, false);
    bool checked = false;
    bool admitted = false;
    std::size_t terrain_declared = 0;
    std::uint32_t running = 0;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (app.arena_session().loading_state() != StartupLoadingState::Running ||
                !app.arena_session().owner().current) {
                return false;
            }
            if (!checked) {
                checked = true;
                const auto& candidate = *app.arena_session().owner().current;
                // The library's workers bound the arena on the residency's manifest.
                EXPECT_NE(app.arena_session().library()->preparation_context(), std::nullopt);
                const auto& bound = candidate.sector_models;
                EXPECT_NE(bound, nullptr);
                if (bound) {
                    EXPECT_EQ(bound->status, std::nullopt);
                    EXPECT_EQ(bound->terrain_sources.size(), 2u);
                    for (const auto& terrain : bound->terrain_sources)
                        EXPECT_NE(terrain.reader, nullptr);
                    EXPECT_NE(bound->terrain_sources[0].id, bound->terrain_sources[1].id);
                    EXPECT_EQ(bound->group_ids.size(), candidate.sector_plan->model_sets.size());
                }
                // The presentation keeps one route state per drawn conduit and junction hub.
                std::size_t pieces = 0;
                for (const auto& segment : candidate.routes.segments)
                    pieces += segment.geometry.length > 0.01 ? 1 : 0;
                for (const auto& junction : candidate.routes.junctions)
                    pieces += junction.renders ? 1 : 0;
                EXPECT_GT(pieces, 0u);
                EXPECT_EQ(app.arena_presentation().route_display().size(), pieces);
            }
            if (++running < 600) return false;
            // By now the host has admitted the arena's sector residency: its terrain is served
            // through the residency and the prefetch has the admitted plan.
            const auto* residency = app.arena_presentation().model_residency();
            const auto& bound = app.arena_session().owner().current->sector_models;
            if (residency != nullptr && bound) {
                const auto& admission = residency->sector_admission();
                admitted = admission.admitted_mark() && admission.wanted() == bound &&
                           residency->sector_prefetch().plan() == admission.admitted();
                for (const auto& terrain : bound->terrain_sources)
                    terrain_declared += residency->declares(terrain.mesh.asset.as_str()) ? 1 : 0;
            }
            return true;
        },
        kLoadingBudget);
    unsetenv("DRAV_RENDER_RESOURCE_TRACE");
    EXPECT_TRUE(checked);
    EXPECT_EQ(running, 600u);
    EXPECT_TRUE(admitted);
    EXPECT_EQ(terrain_declared, 2u);
    // Six hundred frames of upkeep and retirement requests never fail the update.
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    // Every sector line has one of the two forms; the trace line appears only on a change.
    const auto words = [](const std::string& line) {
        std::vector<std::string> out;
        std::istringstream in(line);
        for (std::string word; in >> word;)
            out.push_back(word);
        return out;
    };
    const auto number = [](std::string_view text) {
        return !text.empty() &&
               std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto is_trace = [&](const std::string& line) {
        const auto w = words(line);
        const char* keys[] = {
            "groups=", "active=", "issued=", "completed=", "cancelled=", "pressure="};
        if (w.size() != 9 || w[0] != "[sector-residency]" ||
            (w[1] != "admitted=true" && w[1] != "admitted=false") || w[8] != "maxActive=2") {
            return false;
        }
        for (std::size_t i = 0; i < 6; ++i) {
            if (!w[2 + i].starts_with(keys[i]) ||
                !number(std::string_view(w[2 + i]).substr(std::strlen(keys[i])))) {
                return false;
            }
        }
        return true;
    };
    const auto is_unavailable = [&](const std::string& line) {
        const auto w = words(line);
        return w.size() == 4 && w[0] == "[sector-residency]" && w[1] == "prefetch=unavailable" &&
               w[2].starts_with("error=") && w[2].size() > 6 && w[3] == "visibleDemand=active";
    };
    std::vector<std::string> traces;
    for (const auto& record : run.log) {
        if (!record.message.starts_with("[sector-residency]")) continue;
        EXPECT_EQ(record.category, "sector-residency");
        EXPECT_EQ(record.level, 1u);
        EXPECT_TRUE(is_trace(record.message) || is_unavailable(record.message)) << record.message;
        if (is_trace(record.message)) traces.push_back(record.message);
    }
    ASSERT_FALSE(traces.empty());
    EXPECT_TRUE(traces.front().starts_with("[sector-residency] admitted=false "));
    EXPECT_GT(
        std::ranges::count_if(traces,
                              [](const std::string& line) {
                                  return line.starts_with("[sector-residency] admitted=true ");
                              }),
        0);
    for (std::size_t i = 1; i < traces.size(); ++i)
        EXPECT_NE(traces[i], traces[i - 1]);
}

TEST(GameStart, AnUnnamedArenaGrantIsPreparedAndCheckedAgainstItsCatalogueEntry) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kIron, true);
    const StartRun run = drive(host, [](GameApplication& app, std::uint32_t) {
        return app.arena_session().loading_state() == StartupLoadingState::Running &&
               app.arena_session().owner().current != nullptr;
    });
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    const auto loaded = find_line(run,
                                  "[arena] loaded iron-meridian: 81 modules, 93 collision "
                                  "boxes; terrain=4257v/8192t; terrainProducts=1 "
                                  "terrainTotal=4257v/8192t;");
    EXPECT_LT(loaded, run.log.size());
}

TEST(GameStart, AFailedInitialArenaWritesOneFailedLineAndEndsWith74) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    // The arena the launch names is not the catalogue entry's file any more.
    host.resources.files[{12, kRift}] = file_bytes(kIron);
    testing::internal::CaptureStderr();
    const StartRun run = drive(host);
    EXPECT_EQ(reported_codes(testing::internal::GetCapturedStderr()),
              std::vector<std::uint32_t>{74});
    std::size_t failed = 0;
    for (const auto& line : run.log) {
        if (line.message.starts_with("[arena-startup] state=failed error=")) {
            ++failed;
            EXPECT_EQ(line.level, 3u);
            EXPECT_EQ(line.message, "[arena-startup] state=failed error=Arena(IdentityMismatch)");
        }
    }
    EXPECT_EQ(failed, 1u);
    bool update_failed = false;
    for (const auto& call : run.report.calls)
        update_failed |= call.entry == "update" && call.status == 4;
    EXPECT_TRUE(update_failed);
    EXPECT_EQ(find_line(run, "[arena-startup] state=adopted"), run.log.size());
}

TEST(GameStart, EscapeWithFocusCancelsTheStartAndAsksOnceToExit) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    const auto escape = escape_input(true);
    host.input.record.assign(reinterpret_cast<const unsigned char*>(&escape),
                             reinterpret_cast<const unsigned char*>(&escape) + sizeof escape);
    const StartRun run = drive(host, nullptr, 20);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(run.exits, 1);
    ASSERT_FALSE(run.states.empty());
    EXPECT_EQ(run.states.back(), StartupLoadingState::ExitRequested);
    EXPECT_EQ(find_line(run, "[arena-startup]"), run.log.size());
}

TEST(GameStart, EscapeWithoutFocusDoesNothing) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    const auto escape = escape_input(false);
    host.input.record.assign(reinterpret_cast<const unsigned char*>(&escape),
                             reinterpret_cast<const unsigned char*>(&escape) + sizeof escape);
    const StartRun run = drive(host, [](GameApplication& app, std::uint32_t) {
        return app.arena_session().loading_state() == StartupLoadingState::Running &&
               app.arena_session().owner().current != nullptr;
    });
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(run.exits, 1);  // the test's own stop
    EXPECT_LT(find_line(run, "[arena-startup] state=adopted"), run.log.size());
}

// Escape while the initial arena's worker is inside its read raises the worker's cancel flag:
// the read stops and the scene slot answers Cancelled instead of an arena.
TEST(GameStart, EscapeWhileTheArenaIsReadCancelsItsWorker) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    host.grants.chunk_bytes = 4;  // the arena's read takes about a million chunks
    ArmedGate gate;
    gate.install(host);
    bool escaped = false;
    bool polled = false;
    std::optional<GameArenaLibraryError> outcome;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (!escaped &&
                app.arena_session().loading_state() == StartupLoadingState::InitialArena) {
                gate.arm();
                EXPECT_TRUE(gate.wait_until_blocked());
                const auto escape = escape_input(true);
                host.input.record.assign(
                    reinterpret_cast<const unsigned char*>(&escape),
                    reinterpret_cast<const unsigned char*>(&escape) + sizeof escape);
                escaped = true;
                return false;
            }
            if (escaped && !polled) {
                polled = true;
                EXPECT_EQ(app.arena_session().loading_state(), StartupLoadingState::ExitRequested);
                gate.open();
                auto* library = app.arena_session().library();
                if (library == nullptr) return false;
                for (int i = 0; i < 20000 && !outcome; ++i) {
                    auto scene = library->poll_scene(SceneKind::Initial);
                    if (!scene) {
                        outcome = scene.error();
                    } else if (*scene) {
                        break;  // an arena: the cancel was never seen
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
            }
            return false;
        },
        kLoadingBudget);
    gate.open();
    EXPECT_TRUE(escaped);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(run.exits, 1);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->kind, GameArenaLibraryErrorKind::Cancelled);
    EXPECT_EQ(find_line(run, "[arena-startup] state=adopted"), run.log.size());
}

// A host that leaves the catalogue's residency extension pending holds the start in the model
// bootstrap, a loading frame each update; once it answers, the start goes on to the arena.
TEST(GameStart, AHostThatLeavesTheResidencyExtensionPendingHoldsTheModelBootstrap) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    withhold_residency = true;
    int held = 0;
    std::uint64_t generation = 0;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (withhold_residency) {
                const auto* residency = app.arena_presentation().model_residency();
                const auto* phase = residency != nullptr ? residency->phase() : nullptr;
                if (phase == nullptr ||
                    phase->kind() != model_residency::bootstrap::PhaseKind::Extending) {
                    return false;
                }
                EXPECT_EQ(app.arena_session().loading_state(), StartupLoadingState::ModelBootstrap);
                const auto shown = app.arena_presentation().store().front().generation;
                EXPECT_GT(shown, generation);
                generation = shown;
                if (++held == 30) withhold_residency = false;
                return false;
            }
            return app.arena_session().loading_state() == StartupLoadingState::Running &&
                   app.arena_session().owner().current != nullptr;
        },
        3000);
    withhold_residency = false;
    EXPECT_EQ(held, 30);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(run.states,
              (std::vector<StartupLoadingState>{
                  StartupLoadingState::ModelBootstrap, StartupLoadingState::PackagedCatalogue,
                  StartupLoadingState::InitialArena, StartupLoadingState::Running}));
    EXPECT_LT(find_line(run, "[arena-startup] state=adopted owner=application"), run.log.size());
}

// ---- The frame after loading.

// A refused title-residency line, or a residency report whose trace line is refused, ends the
// run with 90 in a frame after the arena was adopted.
TEST(GameUpdate, ARefusedTitleResidencyLineOrResidencyReportGives90) {
    struct Case {
        const char* name;
        const char* refused;
        bool trace;
    };
    for (const Case& c : {Case{"title-residency line", "[title-residency] state=", false},
                          Case{"residency report", "[model-residency-trace] ", true}}) {
        clear_environment();
        if (c.trace) setenv("DRAV_RENDER_RESOURCE_TRACE", "1", 1);
        FakeHostServices host;
        package_host(host, kRift, false);
        host.log.refused_prefix = c.refused;
        testing::internal::CaptureStderr();
        const StartRun run = drive(host, nullptr, 3000);
        const auto codes = reported_codes(testing::internal::GetCapturedStderr());
        unsetenv("DRAV_RENDER_RESOURCE_TRACE");
        EXPECT_LT(find_line(run, "[arena-startup] state=adopted"), run.log.size())
            << c.name << ": " << calls(run);
        EXPECT_EQ(codes, std::vector<std::uint32_t>{90}) << c.name;
        EXPECT_EQ(run.report.calls.back().entry, "destroy") << c.name;
    }
}

// The title-residency line belongs to the title screen: a start shown on another screen writes
// none, although the readiness it reports changes as the arena's models arrive.
TEST(GameUpdate, NoTitleResidencyLineOffTheTitleScreen) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    std::uint32_t running = 0;
    bool stayed = true;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (app.arena_session().loading_state() != StartupLoadingState::Running) {
                app.frontend().screens().screen =
                    static_cast<std::uint8_t>(FrontendScreen::LanServers);
                return false;
            }
            stayed =
                stayed && app.frontend().screens().current_screen() == FrontendScreen::LanServers;
            return ++running == 120;
        },
        3000);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(running, 120u);
    EXPECT_TRUE(stayed);
    EXPECT_LT(find_line(run, "[arena-startup] state=adopted"), run.log.size());
    EXPECT_EQ(find_line(run, "[title-residency]"), run.log.size());
}

TEST(GameLibraryAdoption, AnUngrantableSecondEntryGives75AndKeepsTheOldLibrary) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    auto table = host.table();
    auto raw = drav_entry_abi::RawProductHost::read(table.publish());
    ASSERT_TRUE(raw);
    const auto document = file_bytes(kCatalogue);
    const auto decode = [&] {
        auto catalogue = GameArenaCatalogue::decode(
            {reinterpret_cast<const std::uint8_t*>(document.data()), document.size()}, kCatalogue);
        EXPECT_TRUE(catalogue);
        return LoadedArenaLaunch{GameArenaLaunch{kCatalogue, kRift, false}, std::move(*catalogue)};
    };
    GameApplication app;
    ASSERT_TRUE(app.adopt_packaged_arena_library(*raw, decode()));
    const GameArenaLibrary* first = app.arena_session().library();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->granted_arenas().size(), 7u);
    EXPECT_EQ(app.frontend().screens().arenas.size(), 7u);

    // The catalogue's second entry, iron-meridian, can no longer be granted.
    host.resources.files.erase({12, kIron});
    EXPECT_EQ(app.adopt_packaged_arena_library(*raw, decode()).error(), 75u);
    EXPECT_EQ(app.arena_session().library(), first);
    app.shutdown(*raw);
}

TEST(ReturnToTitle, TheArenaAServerRequestedIsWithdrawn) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    auto table = host.table();
    auto raw = drav_entry_abi::RawProductHost::read(table.publish());
    ASSERT_TRUE(raw);
    const auto document = file_bytes(kCatalogue);
    auto catalogue = GameArenaCatalogue::decode(
        {reinterpret_cast<const std::uint8_t*>(document.data()), document.size()}, kCatalogue);
    ASSERT_TRUE(catalogue);
    GameApplication app;
    ASSERT_TRUE(app.adopt_packaged_arena_library(
        *raw, LoadedArenaLaunch{GameArenaLaunch{kCatalogue, kRift, false}, std::move(*catalogue)}));

    // A server offers the preinstalled iron-meridian: the library starts preparing it.
    const auto bytes = file_bytes(kIron);
    auto prepared = GameArenaOwner::prepare_candidate(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, std::nullopt);
    ASSERT_TRUE(prepared);
    const auto& arena = (*prepared)->arena;
    std::vector<drav_protocol::ModulePackView> packs;
    for (const auto& pack : arena.data.metadata.module_packs)
        packs.push_back({pack.id, pack.version});
    const auto text = [](const std::string& v) {
        return *drav_protocol::ProtocolText<128>::try_new(v);
    };
    const auto& metadata = arena.data.metadata;
    auto offer = drav_protocol::MapOffer::try_new(drav_protocol::MapOffer::Fields{
        .gameplay = drav_protocol::Sha256Digest::from_bytes(arena.source_gameplay_sha256),
        .artifact = drav_protocol::Sha256Digest::from_bytes(arena.artifact_sha256),
        .package_bytes = 0,
        .compatibility = {.module_pack_set = *drav_protocol::module_pack_set_sha256(packs),
                          .package_version = 1,
                          .arena_schema_version = arena.schema_version,
                          .compiler_version = text(metadata.compiler_version),
                          .ruleset_version = text(*metadata.ruleset_version),
                          .generator_version = text(*metadata.generator_version)},
        .content_port = 0,
        .arena_id = text(arena.arena_id),
        .transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled,
        .package_digest = std::nullopt,
    });
    ASSERT_TRUE(offer);
    ASSERT_TRUE(app.arena_session().library()->queue_requested(*offer));
    ASSERT_TRUE(app.arena_session().library()->offer_pending());

    // The match's start left its status behind; the title asks for a mode again.
    app.frontend().screens().status_line = "PREPARING LOCAL AUTHORITY";
    app.frontend().screens().set_screen(FrontendScreen::SystemMenu);
    ASSERT_TRUE(app.apply_frontend_action(*raw, frontend::FrontendAction::return_to_title()));
    EXPECT_EQ(app.frontend().screens().status_line, "SELECT A DEPLOYMENT MODE");
    EXPECT_FALSE(app.arena_session().library()->offer_pending());
    EXPECT_FALSE(app.match_session().relay_records().requested_offer.has_value());
    EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
    app.shutdown(*raw);
}

TEST(GameStart, AnExitTheHostRefusesGives74) {
    clear_environment();
    auto& tables = drav_test_product::FakeResidencyTables::reset();
    auto record = tables.bootstrap(true);
    FakeHostServices host;
    package_host(host, kRift, false, false);
    const auto escape = escape_input(true);
    host.input.record.assign(reinterpret_cast<const unsigned char*>(&escape),
                             reinterpret_cast<const unsigned char*>(&escape) + sizeof escape);
    auto table = host.table();
    table.edit().exit_request.request_exit = nullptr;
    drav_entry_abi::EntryConstructor constructor;
    std::uint32_t status = 0;
    void* handle = Entry::create(&constructor, table.publish(), &status);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(Entry::install_residency(handle, &record), 0u);
    ASSERT_EQ(Entry::initialize(handle), 0u);
    auto& app = *Entry::application(handle);
    const auto updated = app.update(*Entry::host(handle), 0.0, 1.0f / 60.0f);
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), 74u);
    EXPECT_NE(app.arena_session().loading_state(), StartupLoadingState::ExitRequested);
    Entry::shutdown(handle);
    Entry::destroy(&handle);
}

// ---- Title map switching.

// The title map change's step as its number.
int transition_step(const drav_game_product::GameFrontend& frontend) {
    return static_cast<int>(frontend.map_transition.state);
}

std::size_t count_lines(const StartRun& run, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(run.log.begin(), run.log.end(),
                      [&](const auto& record) { return record.message.starts_with(prefix); }));
}

// ---- Arena activation.

// Whatever activates an arena (a server's request, an editor's reload, the title's switch), the
// local launch then names that arena's catalogue file; an arena the catalogue does not list, or a
// refused activation, leaves the path as it was.
TEST(ArenaActivation, TheLocalLaunchFollowsTheActivatedArenasCatalogueFile) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    const auto candidate = [](const std::string& bytes) {
        auto prepared = GameArenaOwner::prepare_candidate(
            {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, std::nullopt);
        EXPECT_TRUE(prepared.has_value());
        return prepared ? std::move(*prepared) : nullptr;
    };
    std::string edited = file_bytes(kRift);
    const std::string seed_key = "\"presentationSeed\":";
    const auto seed_at = edited.find(seed_key);
    ASSERT_NE(seed_at, std::string::npos);
    edited.insert(seed_at + seed_key.size(), "1");  // another seed: an arena of no catalogue entry
    struct Row {
        const char* name;
        std::string bytes;
        bool pending;  // adopted into the pending slot first; otherwise activated unadopted
        bool activated;
        std::string path;
    };
    const std::vector<Row> rows{
        {"a pending catalogue arena", file_bytes(kIron), true, true, kIron},
        {"a candidate neither pending nor current", file_bytes(kRift), false, false, kIron},
        {"an arena the catalogue does not list", edited, true, true, kIron},
    };
    bool checked = false;
    const StartRun run = drive(host, [&](GameApplication& app, std::uint32_t) {
        if (app.arena_session().loading_state() != StartupLoadingState::Running ||
            !app.arena_session().owner().current || !app.arena_session().local_launch()) {
            return false;
        }
        EXPECT_EQ(app.arena_session().local_launch()->arena_path, kRift);
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            auto prepared = candidate(row.bytes);
            if (!prepared) return true;
            const GameArenaCandidate* target = prepared.get();
            if (row.pending)
                target = &app.arena_session().owner().adopt_pending(std::move(prepared));
            EXPECT_EQ(app.activate_arena(target), row.activated);
            EXPECT_EQ(app.arena_session().local_launch()->arena_path, row.path);
        }
        checked = true;
        return true;
    });
    EXPECT_TRUE(checked) << calls(run);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
}

TEST(TitleMapSwitching, QuickPressesPrepareOnlyTheLastChoiceAndActivateIt) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    std::optional<std::uint32_t> pressed_at;
    bool switched = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t frame) {
            if (!pressed_at &&
                app.arena_session().loading_state() == StartupLoadingState::Running &&
                app.arena_session().owner().current) {
                pressed_at = frame;
                // Forward to the next entry; back again is the shown map; forward once more:
                // three presses, one preparation.
                app.request_frontend_arena(1);
                EXPECT_EQ(app.frontend().screens().status_line, "QUEUING MAP // IRON MERIDIAN");
                EXPECT_EQ(transition_step(app.frontend().screens()), 1);
                app.request_frontend_arena(-1);
                EXPECT_EQ(transition_step(app.frontend().screens()), 0);
                EXPECT_FALSE(app.frontend().screens().map_transition.target.has_value());
                app.request_frontend_arena(1);
                EXPECT_EQ(app.frontend().screens().map_transition.target,
                          std::optional<std::string>("iron-meridian"));
                return false;
            }
            if (pressed_at && app.arena_session().owner().current &&
                app.arena_session().owner().current->arena.arena_id == "iron-meridian" &&
                transition_step(app.frontend().screens()) == 0) {
                switched = true;
                EXPECT_EQ(app.frontend().screens().map_transition.requested,
                          std::optional<std::string>("iron-meridian"));
                EXPECT_EQ(app.frontend().screens().status_line, "MAP READY // IRON MERIDIAN");
                EXPECT_EQ(app.frontend().screens().transition, 1.0f);
                EXPECT_TRUE(app.frontend().screens().local_play_ready);
                EXPECT_TRUE(app.arena_session().presentation_configured());
                // A local match now starts on the shown map.
                EXPECT_EQ(app.arena_session().local_launch()->arena_path, kIron);
                return true;
            }
            return false;
        },
        kLoadingBudget);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    ASSERT_TRUE(switched);
    EXPECT_EQ(count_lines(run, "[arena] loaded iron-meridian"), 1u);
    EXPECT_EQ(count_lines(run, "[arena] frontend map ready id=iron-meridian path=" + kIron), 1u);
    EXPECT_EQ(count_lines(run, "[arena] discarded stale frontend map preparation"), 0u);
    const auto ready = find_line(run, "[arena] frontend map ready id=");
    ASSERT_LT(ready, run.log.size());
    EXPECT_EQ(run.log[ready].category, "arena");
    EXPECT_EQ(run.log[ready].level, 1u);
}

// From the press until the new map is shown and its residency is quiet, no retirement starts:
// not while the finished preparation waits for the fade-out either. Once all is quiet, the first
// retirement request goes out. A worker starts in a frame's update and the library holds it until
// a later poll, so every start shows at the end of the frame that made it.
TEST(TitleMapSwitching, NoRetirementRunsWhileTheSwitchIsUnderWay) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    bool pressed = false;
    int waiting_frames = 0;  // frames with the prepared map waiting for its swap
    bool quiet = false;      // no retirement held, seen since the press
    bool retired_after = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            auto* library = app.arena_session().library();
            if (library == nullptr) return false;
            if (!pressed) {
                if (app.arena_session().loading_state() != StartupLoadingState::Running ||
                    !app.arena_session().owner().current) {
                    return false;
                }
                pressed = true;
                app.request_frontend_arena(1);
                return false;
            }
            const int step = transition_step(app.frontend().screens());
            // Fading in or done: the new map is the current one.
            const bool shown =
                (step == 0 || step == 6) && app.arena_session().owner().current &&
                app.arena_session().owner().current->arena.arena_id == "iron-meridian";
            if (!shown) {
                // A retirement of before the press is told to cancel and may still be ending;
                // once the library holds none, no new one starts until the map is shown.
                if (step >= 3 && step <= 5) ++waiting_frames;
                if (!library->retirement_held()) {
                    quiet = true;
                } else {
                    EXPECT_FALSE(quiet) << "a retirement started during the switch, step " << step;
                }
                return false;
            }
            retired_after = library->retirement_held();
            return retired_after;
        },
        kLoadingBudget);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_GT(waiting_frames, 3);
    EXPECT_TRUE(quiet);
    EXPECT_TRUE(retired_after);
}

TEST(TitleMapSwitching, ChoosingTheShownMapCancelsAndALateResultIsStale) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    int step = 0;
    std::uint32_t quiet_frames = 0;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            auto& fe = app.frontend().screens();
            switch (step) {
                case 0:
                    if (app.arena_session().loading_state() == StartupLoadingState::Running &&
                        app.arena_session().owner().current) {
                        app.request_frontend_arena(1);
                        step = 1;
                    }
                    return false;
                case 1:
                    // The preparation runs: choosing the shown map leaves its result stale.
                    if (transition_step(fe) == 2 && fe.map_transition.started) {
                        app.request_frontend_arena(-1);
                        EXPECT_EQ(transition_step(fe), 0);
                        step = 2;
                    }
                    return false;
                case 2:
                    if (find_line_in(host,
                                     "[arena] discarded stale frontend map preparation "
                                     "id=iron-meridian")) {
                        app.request_frontend_arena(1);
                        step = 3;
                    }
                    return false;
                case 3:
                    // Fading out: choosing the shown map fades back in without activation.
                    if (transition_step(fe) == 3 && fe.transition < 0.9f) {
                        app.request_frontend_arena(-1);
                        EXPECT_EQ(transition_step(fe), 6);
                        EXPECT_FALSE(fe.map_transition.target.has_value());
                        step = 4;
                    }
                    return false;
                default:
                    if (transition_step(fe) == 0 && app.arena_session().library() != nullptr &&
                        app.arena_session().library()->idle()) {
                        ++quiet_frames;
                        EXPECT_EQ(fe.transition, 1.0f);
                    }
                    return quiet_frames > 5;
            }
        },
        kLoadingBudget);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    ASSERT_EQ(step, 4);
    EXPECT_GT(quiet_frames, 5u);
    const auto stale = find_line(run, "[arena] discarded stale frontend map preparation id=");
    ASSERT_LT(stale, run.log.size());
    EXPECT_EQ(run.log[stale].level, 1u);
    EXPECT_EQ(run.log[stale].category, "arena");
    EXPECT_EQ(count_lines(run, "[arena] frontend map ready id="), 0u);
    EXPECT_EQ(count_lines(run, "[arena] loaded iron-meridian"), 0u);
}

TEST(TitleMapSwitching, WithoutACatalogueOrWithOneEntryTheSelectorDoesNothing) {
    GameApplication app;
    app.request_frontend_arena(1);
    app.request_frontend_arena(-1);
    EXPECT_EQ(transition_step(app.frontend().screens()), 0);
    EXPECT_EQ(app.frontend().screens().status_line, drav_game_product::GameFrontend::kSelectMode);
    EXPECT_FALSE(app.frontend().screens().map_transition.target.has_value());
}

// ---- Tooling launches.

TEST(ToolingStart, AnEditorTakesTheToolingCameraPathAndStartsNoMatch) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    host.content.items[2] = drav_game_product_test::plan({{1, "1"}, {2, "1"}});
    bool checked = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (app.arena_session().loading_state() != StartupLoadingState::Running ||
                !app.arena_session().owner().current) {
                return false;
            }
            EXPECT_NE(app.tooling_component().state(), nullptr);
            EXPECT_EQ(app.match_session().hosted(), nullptr);
            // Without the client only loading, the tooling and steps 25 to 29 run: no pilot
            // reason is taken and no title-residency line is written, yet the arena is published.
            EXPECT_FALSE(app.client_initialised());
            EXPECT_EQ(app.live_controls().pilot_reason(), 1);
            EXPECT_GT(app.arena_presentation().store().front().meshes.size(), 37u);
            // The fly camera (plan camera "1") placed over the arena.
            EXPECT_TRUE(app.tooling_component().camera().has_value());
            EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
            checked = true;
            return true;
        },
        4000);
    EXPECT_TRUE(checked) << calls(run);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_LT(find_line(run, "[preview] ready arena=rift-crucible modules="), run.log.size());
    EXPECT_LT(find_line(run, "[preview] camera mode=fly"), run.log.size());
    EXPECT_EQ(find_line(run, "[title-residency]"), run.log.size());
}

// The catalogue's artifact digest of an arena (written by the arena tools, not by the game).
std::string catalogue_digest(const std::string& arena_id) {
    const std::string catalogue = file_bytes(kCatalogue);
    const auto entry = catalogue.find("\"arenaId\": \"" + arena_id + "\"");
    const std::string key = "\"artifactSha256\": \"";
    const auto at = catalogue.find(key, entry);
    if (entry == std::string::npos || at == std::string::npos) return "missing";
    return catalogue.substr(at + key.size(), 64);
}

std::vector<std::string> messages_from(const FakeHostServices& host, std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < host.log.records.size(); ++i)
        out.push_back(host.log.records[i].message);
    return out;
}

// The editor's watched map (resource 14) and selection sidecar (15) over a running editor: the
// reload reads at half a second and not before, adopts a digest once (a copy that differs only in
// its blanks is the same arena), adopts an edited arena with the camera kept, and reports the
// selection again after it.
TEST(ToolingStart, TheEditorReloadsItsWatchedMapOnTheHalfSecondAndOncePerDigest) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    // Editor, fly camera, watch and selection flags.
    host.content.items[2] = drav_game_product_test::plan({{1, "1"}, {2, "1"}, {3, "3"}});
    const std::string rift = file_bytes(kRift);
    const std::string seed_key = "\"presentationSeed\":";
    const auto seed_at = rift.find(seed_key);
    ASSERT_NE(seed_at, std::string::npos);
    std::string edited = rift;
    edited.insert(seed_at + seed_key.size(), "1");  // another seed, another arena
    const std::string reload = "[preview] reload accepted hash=";
    const std::string complete =
        "[preview] reload complete arena=rift-crucible cameraPreserved=true";
    const auto count = [&](std::size_t from, const std::string& prefix) {
        const auto lines = messages_from(host, from);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.starts_with(prefix); });
    };
    bool checked = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (app.arena_session().loading_state() != StartupLoadingState::Running ||
                !app.arena_session().owner().current || !app.tooling_component().camera()) {
                return false;
            }
            auto table = host.table();
            auto raw = drav_entry_abi::RawProductHost::read(table.publish());
            EXPECT_TRUE(raw);
            if (!raw) return true;
            // Without the resource the timer runs out and nothing is read: the timer starts over.
            host.resources.files.erase({14, ""});
            EXPECT_TRUE(app.advance_tooling(*raw, 0.5f));
            EXPECT_EQ(count(0, reload), 0);
            host.resources.files[{14, ""}] = rift;
            std::size_t from = host.log.records.size();
            EXPECT_TRUE(app.advance_tooling(*raw, 0.49f));
            EXPECT_EQ(count(from, reload), 0);
            const auto camera = app.tooling_component().camera();
            EXPECT_TRUE(app.advance_tooling(*raw, 0.01f));  // 0.49f + 0.01f rounds to 0.5f
            auto lines = messages_from(host, from);
            EXPECT_EQ(count(from, reload), 1);
            EXPECT_NE(
                std::find(lines.begin(), lines.end(), reload + catalogue_digest("rift-crucible")),
                lines.end())
                << ::testing::PrintToString(lines);
            EXPECT_EQ(count(from, complete), 1);
            EXPECT_EQ(app.tooling_component().camera(), camera);

            // The file replaced between the size answer and the read (gone, or grown past the
            // size given): no reload and no failure; an unreadable file still fails the step.
            for (const std::int32_t status : {1, 2}) {
                host.resources.second_status = status;
                from = host.log.records.size();
                EXPECT_TRUE(app.advance_tooling(*raw, 0.5f)) << status;
                EXPECT_EQ(count(from, reload), 0) << status;
            }
            host.resources.second_status = 3;
            const auto unreadable = app.advance_tooling(*raw, 0.5f);
            EXPECT_EQ(unreadable, std::unexpected(79u));
            host.resources.second_status.reset();

            // The same arena again, also with other blanks: not adopted.
            from = host.log.records.size();
            EXPECT_TRUE(app.advance_tooling(*raw, 0.5f));
            host.resources.files[{14, ""}] = "\n  " + rift + "\n";
            EXPECT_TRUE(app.advance_tooling(*raw, 0.5f));
            EXPECT_EQ(count(from, reload), 0);
            EXPECT_EQ(count(from, complete), 0);

            // A selection, then an edited arena: a new digest, and the selection reported again.
            const auto& modules = app.arena_session().owner().current->arena.data.modules;
            EXPECT_GT(modules.size(), 3u);
            if (modules.size() <= 3) return true;
            const std::string selected = modules[3].id;
            host.resources.files[{15, ""}] = "  " + selected + "\n";
            from = host.log.records.size();
            EXPECT_TRUE(app.advance_tooling(*raw, 0.1f));
            const std::string selection_line =
                "[preview] selection stableId=" + selected + " moduleIndex=3";
            EXPECT_EQ(messages_from(host, from), std::vector<std::string>{selection_line});
            host.resources.files[{14, ""}] = edited;
            from = host.log.records.size();
            // The reload timer stands at 0.1 s since the last read.
            EXPECT_TRUE(app.advance_tooling(*raw, 0.3f));
            EXPECT_EQ(count(from, reload), 0);
            EXPECT_TRUE(app.advance_tooling(*raw, 0.1f));
            lines = messages_from(host, from);
            EXPECT_EQ(count(from, reload), 1);
            const auto accepted = std::find_if(lines.begin(), lines.end(), [&](const auto& line) {
                return line.starts_with(reload);
            });
            if (accepted != lines.end()) {
                const std::string digest = accepted->substr(reload.size());
                EXPECT_EQ(digest.size(), 64u);
                EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
                EXPECT_NE(digest, catalogue_digest("rift-crucible"));
            }
            EXPECT_EQ(count(from, complete), 1);
            EXPECT_EQ(count(from, selection_line), 1) << ::testing::PrintToString(lines);
            EXPECT_EQ(app.tooling_component().camera(), camera);
            checked = true;
            return true;
        },
        4000);
    EXPECT_TRUE(checked) << calls(run);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
}

// rift-crucible has no dark platform deck for the arena motion fixture to circle.
TEST(ToolingStart, TheArenaMotionFixtureWithoutItsDeckOnTheArenaStopsTheStartWith79) {
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    host.content.items[2] = drav_game_product_test::plan({{1, "2"}, {3, "8192"}});
    const StartRun run = drive(host);
    EXPECT_FALSE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(find_line(run, "[preview] ready"), run.log.size());
}

TEST(ToolingStart, APlaytestWithTheArenaMotionFixturePlacesTheToolingCameraAndStartsNoMatch) {
    clear_environment();
    const std::string arena = DRAV_VISUAL_FIXTURE_ARENA;
    FakeHostServices host;
    package_host(host, arena, false);
    host.resources.files[{12, arena}] = file_bytes(arena);
    host.content.items[2] = drav_game_product_test::plan({{1, "2"}, {3, "8192"}});
    bool checked = false;
    const StartRun run = drive(
        host,
        [&](GameApplication& app, std::uint32_t) {
            if (app.arena_session().loading_state() != StartupLoadingState::Running ||
                !app.arena_session().owner().current) {
                return false;
            }
            EXPECT_NE(app.tooling_component().state(), nullptr);
            EXPECT_EQ(app.match_session().hosted(), nullptr);
            EXPECT_FALSE(app.client_initialised());
            // The fixture's first camera, over the arena the start adopted, until frames are ready.
            const auto fixture =
                tooling::ArenaMotionFixture::create(app.arena_session().owner().current->arena);
            EXPECT_TRUE(fixture.has_value());
            EXPECT_TRUE(app.tooling_component().camera().has_value());
            if (fixture && app.tooling_component().camera()) {
                EXPECT_EQ(*app.tooling_component().camera(), fixture->hold_camera());
            }
            EXPECT_EQ(app.frontend().screens().current_screen(), FrontendScreen::Title);
            checked = true;
            return true;
        },
        4000);
    EXPECT_TRUE(checked) << calls(run);
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_EQ(find_line(run, "[product-product-error]"), run.log.size());
}

TEST(ToolingStart, AnEditorWithoutAnArenaFailsWith73) {
    clear_environment();
    FakeHostServices host;
    // A packaged launch that names no arena, and no unnamed arena: nothing to load.
    package_host(host, "", false);
    host.content.items[2] = drav_game_product_test::plan({{1, "1"}, {2, "1"}});
    GameApplication* seen = nullptr;
    const StartRun run = drive(host, [&](GameApplication& app, std::uint32_t) {
        seen = &app;
        return false;
    });
    // The entry answers 4 for the failed update (it prints the code, 73, on standard error),
    // and the run ends there without an arena.
    ASSERT_FALSE(run.report.calls.empty());
    bool failed = false;
    for (const auto& call : run.report.calls) {
        if (call.entry == "update" && call.status == 4) failed = true;
    }
    EXPECT_TRUE(failed) << calls(run);
    EXPECT_EQ(find_line(run, "[arena-startup] state=adopted"), run.log.size());
    EXPECT_NE(seen, nullptr);
}

// An asset-preview launch of the packaged ship, protocol 3, beauty view.
void asset_preview_host(FakeHostServices& host) {
    package_host(host, kRift, false);
    host.content.items[2] =
        drav_game_product_test::plan({{1, "3"}, {5, "1"}, {6, "1"}, {7, "2"}, {8, "3"}, {9, "0"}});
    host.resources.files[{16, ""}] =
        file_bytes(kPackage + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json");
}

// The ready line of a preview run through the real publication; "models=" is the count of the
// meshes in the frame just published.
std::string ready_line(FakeHostServices& host) {
    const StartRun run = drive(host, [&](GameApplication&, std::uint32_t) {
        return find_line_in(host, "[asset-preview] ready") ||
               find_line_in(host, "[asset-preview] initialization failed");
    });
    const auto ready = find_line(run, "[asset-preview] ready");
    if (ready == run.log.size()) return "no ready line: " + calls(run);
    EXPECT_EQ(run.log[ready].category, "game-tooling");
    // No arena is loaded for a preview.
    EXPECT_EQ(find_line(run, "[arena-startup] state=preparing"), run.log.size());
    return run.log[ready].message;
}

TEST(AssetPreviewStart, TheReadyLinesOfTheThreeProtocols) {
    struct Row {
        const char* name;
        std::string plan;
        std::string expected;
    };
    const std::string common = " gameplay=false audio=false physics=false view=beauty ";
    const std::vector<Row> rows = {
        {"protocol 3 at -12",
         drav_game_product_test::plan(
             {{1, "3"}, {5, "1"}, {6, "1"}, {7, "2"}, {8, "3"}, {9, "-12"}}),
         "[asset-preview] ready protocol=3 models=2" + common +
             "team=red teamMaterial=semantic-livery control=boost-forward actuators=3 "
             "actuatorEmitters=3 actuatorFx=manifest-owned mechanicalJoints=1 "
             "cannonPitchDegrees=-12.0 manifest=present engineeringBounds=false "
             "watchPolicy=none"},
        {"protocol 3 at 0",
         drav_game_product_test::plan({{1, "3"}, {5, "1"}, {6, "0"}, {7, "0"}, {8, "3"}, {9, "0"}}),
         "[asset-preview] ready protocol=3 models=2" + common +
             "team=neutral teamMaterial=authored control=idle actuators=0 actuatorEmitters=0 "
             "actuatorFx=manifest-owned mechanicalJoints=1 cannonPitchDegrees=0.0 "
             "manifest=present engineeringBounds=false watchPolicy=none"},
        {"protocol 3 at 7.5",
         drav_game_product_test::plan(
             {{1, "3"}, {5, "1"}, {6, "2"}, {7, "0"}, {8, "3"}, {9, "7.5"}}),
         "[asset-preview] ready protocol=3 models=2" + common +
             "team=green teamMaterial=semantic-livery control=idle actuators=0 "
             "actuatorEmitters=0 actuatorFx=manifest-owned mechanicalJoints=1 "
             "cannonPitchDegrees=7.5 manifest=present engineeringBounds=false watchPolicy=none"},
        {"protocol 2",
         drav_game_product_test::plan({{1, "3"}, {5, "1"}, {6, "1"}, {7, "1"}, {8, "2"}, {9, "0"}}),
         "[asset-preview] ready protocol=2 models=1" + common +
             "team=red teamMaterial=semantic-livery control=forward actuators=3 "
             "actuatorEmitters=3 actuatorFx=manifest-owned manifest=present "
             "engineeringBounds=false watchPolicy=none"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        clear_environment();
        FakeHostServices host;
        package_host(host, kRift, false);
        host.content.items[2] = row.plan;
        host.resources.files[{16, ""}] =
            file_bytes(kPackage + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json");
        EXPECT_EQ(ready_line(host), row.expected);
    }
}

TEST(AssetPreviewStart, AnUnavailableManifestFailsTheManifestStage) {
    clear_environment();
    FakeHostServices host;
    asset_preview_host(host);
    host.resources.files.erase({16, ""});
    const StartRun run = drive(host);
    const auto stage =
        find_line(run, "[asset-preview] initialization stage=manifest-read detail=unavailable");
    ASSERT_LT(stage, run.log.size()) << calls(run);
    EXPECT_EQ(stage + 1, find_line(run, "[asset-preview] initialization failed status=78"));
    EXPECT_EQ(find_line(run, "[asset-preview] ready"), run.log.size());
}

TEST(AssetPreviewStart, AManifestThatIsNotAShipFailsTheManifestStage) {
    clear_environment();
    FakeHostServices host;
    asset_preview_host(host);
    host.resources.files[{16, ""}] = "{}";
    const StartRun run = drive(host);
    ASSERT_LT(find_line(run, "[asset-preview] initialization stage=manifest-prepare kind="),
              run.log.size())
        << calls(run);
    EXPECT_LT(find_line(run, "[asset-preview] initialization failed status=78"), run.log.size());
}

// ---- Initialize, each in a child process.

// A registry of the tests' own: it installs `stub_hooks` hooks of a run with a match of its own,
// with a hosted fixture (as the rocket smoke's) or, without `stub_fixture`, none (as the relay
// deployment camera's beside the launch scenario's match), or refuses with `stub_refusal` when
// that is set; the hooks' start refuses with `stub_start_refusal` when that is set. With
// `stub_title`, the hooks are runs of the game's own title screen instead (as the arena
// residency's). The child of initialize_in_child inherits them.
std::size_t stub_hooks = 0;
bool stub_fixture = true;
bool stub_title = false;
std::optional<std::uint32_t> stub_refusal;
std::optional<std::uint32_t> stub_start_refusal;

struct StubHook final : ScenarioHook {
    ScenarioTraits traits() const noexcept override {
        if (stub_title) return {.without_tooling = true};
        return {true, stub_fixture};
    }
    std::expected<void, std::uint32_t> start(drav_host_api::ProductHost&) override {
        if (stub_start_refusal) return std::unexpected(*stub_start_refusal);
        return {};
    }
};

std::expected<ScenarioHooks, std::uint32_t> install_stub_hooks() {
    if (stub_refusal) return std::unexpected(*stub_refusal);
    ScenarioHooks hooks;
    for (std::size_t i = 0; i < stub_hooks; ++i)
        hooks.push_back(std::make_unique<StubHook>());
    return hooks;
}

constexpr ScenarioRegistry kStubRegistry{&install_stub_hooks};

class HookedApplication final : public GameApplication {
  public:
    HookedApplication() : GameApplication(&kStubRegistry) {}
};

template <class App>
[[noreturn]] void initialize_and_exit(FakeHostServices& host,
                                      drav_entry_abi::RawResidencyBootstrapV1& record) {
    using AppEntry = drav_entry_abi::ApplicationEntry<App>;
    drav_entry_abi::EntryConstructor constructor;
    auto table = host.table();
    std::uint32_t status = 0;
    void* handle = AppEntry::create(&constructor, table.publish(), &status);
    if (handle == nullptr || AppEntry::install_residency(handle, &record) != 0) _exit(250);
    auto& raw_host = *AppEntry::host(handle);
    raw_host.begin_initialize();
    const auto result = AppEntry::application(handle)->initialize(raw_host);
    raw_host.end_initialize();
    AppEntry::shutdown(handle);
    AppEntry::destroy(&handle);
    _exit(result ? 0 : static_cast<int>(std::min<std::uint32_t>(result.error(), 249)));
}

// Runs create, install_residency and initialize in a child with `variables` set; answers the
// initialize code (0 for success). With `hooked`, the application has the stub registry.
int initialize_in_child(const std::vector<std::pair<const char*, const char*>>& variables,
                        std::function<void(FakeHostServices&)> configure = nullptr,
                        bool hooked = false) {
    const pid_t child = fork();
    if (child == 0) {
        clear_environment();
        for (const auto& [name, value] : variables)
            setenv(name, value, 1);
        auto& tables = drav_test_product::FakeResidencyTables::reset();
        auto record = tables.bootstrap(true);
        FakeHostServices host;
        package_host(host, kRift, false, false);  // initialize reads no sound
        if (configure) configure(host);
        if (hooked) initialize_and_exit<HookedApplication>(host, record);
        initialize_and_exit<GameApplication>(host, record);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GameInitialize, RefusalsByEnvironment) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        int code;
    };
    const std::string run_id(32, 'a');
    const std::vector<Case> cases{
        {"no variables", {}, 0},
        {"dense scene", {{"DRAV_PROGRESSIVE_LOD_SCENE", "dense-v1"}}, 0},
        {"capital dense scene", {{"DRAV_PROGRESSIVE_LOD_SCENE", "Dense-v1"}}, 90},
        // The network observers reach the game only through a registry, which refuses them
        // together, and the beam run with a run id that is not lower-case hexadecimal (the
        // registry's own tests).
        {"ramming with beam without a registry",
         {{"DRAV_NETWORK_RAMMING_SCENARIO", "ram-reconciliation-v1"},
          {"DRAV_NETWORK_BEAM_SCENARIO", "owner-contact-v1"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY", "network-beam-contact"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_START_ID", run_id.c_str()}},
         0},
        {"beam with an upper-case run id without a registry",
         {{"DRAV_NETWORK_BEAM_SCENARIO", "owner-contact-v1"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_WEAPON_POLICY", "network-beam-contact"},
          {"DRAV_HEADLESS_SCRIPTED_PILOT_START_ID", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}},
         0},
        {"emp without candidate", {{"DRAV_EXPLOSION_VISUAL_FIXTURE", "emp"}}, 79},
        {"emp without a launch plan",
         {{"DRAV_EXPLOSION_VISUAL_FIXTURE", "emp"}, {"TESSERAN_CANDIDATE", "1"}},
         79},
        // The relay deployment's parameters reach the game only through a registry, which
        // refuses a missing view (the registry's own tests).
        {"relay deployment without a view or a registry",
         {{"DRAV_RELAY_DEPLOYMENT_SCENARIO", "product-v1"}},
         0},
        // The sector window run reaches the game only through a registry.
        {"sector residency without a registry beside another scenario",
         {{"DRAV_SECTOR_RESIDENCY_SCENARIO", "window-v1"},
          {"DRAV_ARENA_RESIDENCY_SCENARIO", "frontend-play-v1"}},
         0},
        // The close-terrain run reaches the game only through a registry.
        {"close terrain without a registry beside another scenario",
         {{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"},
          {"DRAV_ARENA_RESIDENCY_SCENARIO", "frontend-play-v1"}},
         0},
        // The arena residency run reaches the game only through a registry, which refuses a
        // word it does not know (the registry's own tests).
        {"arena residency x without a registry", {{"DRAV_ARENA_RESIDENCY_SCENARIO", "x"}}, 0},
        {"arena residency empty without a registry", {{"DRAV_ARENA_RESIDENCY_SCENARIO", ""}}, 0},
        {"arena residency without a registry",
         {{"DRAV_ARENA_RESIDENCY_SCENARIO", "frontend-rotation-v1"}},
         0},
        {"sector residency without a registry",
         {{"DRAV_SECTOR_RESIDENCY_SCENARIO", "window-v1"}},
         0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(initialize_in_child(c.variables), c.code) << c.name;
    }
}

TEST(GameInitialize, LaunchPlansWithTheEnvironment) {
    using drav_game_product_test::plan;
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> variables;
        std::string plan;
        int code;
        std::size_t hooks = 0;                                // stub hooks the registry installs
        std::optional<std::uint32_t> refusal = std::nullopt;  // the registry's refusal
        bool fixture = true;                                  // the stub hooks' hosted fixture
        std::optional<std::uint32_t> start_refusal = std::nullopt;  // the stub hooks' start's
        bool title = false;  // the stub hooks are runs of the title screen
    };
    const std::vector<std::pair<const char*, const char*>> emp = {
        {"DRAV_EXPLOSION_VISUAL_FIXTURE", "emp"}, {"TESSERAN_CANDIDATE", "1"}};
    const std::vector<Case> cases{
        {"offline plan", {}, plan(), 0},
        {"plan with a trailing line feed", {}, plan() + "\n", 70},
        {"emp with a mode 0 plan", emp, plan(), 70},
        {"emp in a playtest", emp, plan({{1, "2"}}), 0},
        {"emp in a playtest with a camera", emp, plan({{1, "2"}, {2, "1"}}), 79},
        {"emp in a playtest of close terrain", emp, plan({{1, "2"}, {3, "32"}}), 70},
        // Profile names are matched with their letter case.
        {"Kinetic in a playtest",
         {{"DRAV_EXPLOSION_VISUAL_FIXTURE", "Kinetic"}, {"TESSERAN_CANDIDATE", "1"}},
         plan({{1, "2"}}),
         79},
        {"kinetic in a bare playtest",
         {{"DRAV_EXPLOSION_VISUAL_FIXTURE", "kinetic"}, {"TESSERAN_CANDIDATE", "1"}},
         plan({{1, "2"}}),
         0},
        // A hooked run with a match of its own (the rocket smoke's kind) runs only in a playtest.
        {"hooked run in an editor", {}, plan({{1, "1"}, {2, "1"}}), 84, 1},
        {"hooked run in an asset preview", {}, plan({{1, "3"}, {5, "1"}}), 84, 1},
        {"hooked run in a playtest", {}, plan({{1, "2"}, {2, "1"}}), 0, 1},
        {"hooked run without tooling", {}, plan(), 0, 1},
        // At most one run, counting the hooks.
        {"two hooked runs in a playtest", {}, plan({{1, "2"}, {2, "1"}}), 84, 2},
        // A run of the game's own title screen runs only without tooling, and alone.
        {"title run in a playtest", {}, plan({{1, "2"}, {2, "1"}}), 84, 1, {}, true, {}, true},
        {"title run in an editor", {}, plan({{1, "1"}, {2, "1"}}), 84, 1, {}, true, {}, true},
        {"title run in an asset preview",
         {},
         plan({{1, "3"}, {5, "1"}}),
         84,
         1,
         {},
         true,
         {},
         true},
        {"title run without tooling", {}, plan(), 0, 1, {}, true, {}, true},
        {"two title runs without tooling", {}, plan(), 84, 2, {}, true, {}, true},
        // The registry's refusal is the start-up's.
        {"refused hook parameters", {}, plan(), 84, 0, 84},
        // So is a hook's refused start, once the rules let the hooks run.
        {"a hooked run whose start refuses", {}, plan(), 79, 1, std::nullopt, true, 79},
        {"two hooked runs whose start would refuse",
         {},
         plan({{1, "2"}, {2, "1"}}),
         84,
         2,
         std::nullopt,
         true,
         79},
        // Rocket smoke's switch reaches the game only through a registry.
        {"rocket smoke without a registry in an editor",
         {{"DRAV_ROCKET_SMOKE", "1"}},
         plan({{1, "1"}, {2, "1"}}),
         0},
        {"close terrain without a registry beside a gameplay scenario",
         {{"DRAV_TERRAIN_VISUAL_SCENARIO", "terrain-close-v1"}},
         plan({{19, "local-lobby-v1"}}),
         0},
        {"sector residency without a registry beside a gameplay scenario",
         {{"DRAV_SECTOR_RESIDENCY_SCENARIO", "window-v1"}},
         plan({{19, "power-grid-live-combat-v1"}}),
         0},
        // A hooked run beside a gameplay scenario's match has no fixture of its own to arm.
        {"hooked run with a fixture beside a gameplay scenario",
         {},
         plan({{19, "power-grid-live-combat-v1"}}),
         84,
         1},
        {"hooked run without a fixture beside a gameplay scenario",
         {},
         plan({{19, "power-grid-live-combat-v1"}}),
         0,
         1,
         std::nullopt,
         false},
        {"refused network lines", {}, plan({{10, "1"}}), 81},
        {"archive subject that does not exist",
         {},
         plan({{19, "systems-archive-subject-v1|hull-a||open|1"}}),
         81},
        {"community screen without a community service",
         {},
         plan({{19, "community-screen-v1"}}),
         81},
        {"community screen with one",
         {},
         plan({{14, "https://c.test"},
               {15, "1"},
               {19, "community-screen-v1"},
               {23, "packaged-production"}}),
         0},
        {"direct screen", {}, plan({{19, "direct-screen-v1"}, {22, "[::1]"}}), 0},
    };
    for (const auto& c : cases) {
        const std::string text = c.plan;
        stub_hooks = c.hooks;
        stub_fixture = c.fixture;
        stub_refusal = c.refusal;
        stub_start_refusal = c.start_refusal;
        stub_title = c.title;
        const bool hooked = c.hooks > 0 || c.refusal.has_value();
        EXPECT_EQ(
            initialize_in_child(
                c.variables, [&](FakeHostServices& host) { host.content.items[2] = text; }, hooked),
            c.code)
            << c.name;
    }
    stub_hooks = 0;
    stub_fixture = true;
    stub_refusal.reset();
    stub_start_refusal.reset();
    stub_title = false;
}

TEST(GameInitialize, AHostPreferenceErrorGives85AndAMissingCatalogueGives90) {
    EXPECT_EQ(
        initialize_in_child({}, [](FakeHostServices& host) { host.preferences.first_status = 4; }),
        85);
    EXPECT_EQ(initialize_in_child({},
                                  [](FakeHostServices& host) {
                                      host.resources.files.erase({17, ""});
                                  }),
              90);
}

// The stored profile line becomes the player's settings at start; a line of another version
// leaves the defaults.
TEST(GameInitialize, TheStoredProfileLineGivesThePlayersSettings) {
    clear_environment();
    PlayerSettings stored;
    stored.local_name = "Nova";
    stored.music_volume = 30;
    stored.selected_controller = "pad-7";
    struct Case {
        std::string line;
        PlayerSettings expected;
    };
    const Case cases[] = {{stored.encode(), stored.clone()}, {"v99|n=4e006f00", PlayerSettings{}}};
    for (const auto& c : cases) {
        FakeHostServices host;
        package_host(host, kRift, false);
        host.preferences.values["player_profile_v1"] = c.line;
        bool seen = false;
        drive(host, [&](GameApplication& app, std::uint32_t) {
            EXPECT_EQ(app.frontend().player_settings(), c.expected) << c.line;
            seen = true;
            return true;
        });
        EXPECT_TRUE(seen) << c.line;
    }
}

// A scripted run through the settings screens: three level steps, a keyboard capture, a
// controller capture and a new name. Its last saved profile, stored as the profile line, is what
// a new application opens its settings with.
TEST(GameSettings, AScriptedMenuRunSavesAProfileThatANewApplicationShows) {
    using drav_game_product::settings::PlayerSettingsMenu;
    using drav_game_product::settings::SettingsEvent;
    using drav_game_product::settings::SettingsScreen;
    using A = drav_player_input::DravAction;
    struct In {
        drav_player_input::ActionSnapshot actions;
        drav_host_api::PhysicalInputSnapshot input;
    };
    const auto frame = [](std::initializer_list<A> pressed, float right,
                          std::initializer_list<std::uint16_t> keys, std::uint16_t buttons,
                          std::u32string_view text) {
        In in;
        for (const A a : pressed) {
            in.actions[a].pressed = in.actions[a].held = true;
            in.actions[a].value = 1.0f;
        }
        in.actions[A::UiRight].value = right;
        drav_host_api::HeldKeys held{};
        for (const auto k : keys)
            held[k / 64] |= std::uint64_t{1} << (k % 64);
        const auto pad = drav_host_api::ControllerInputSnapshot(
            *drav_host_api::StandardGamepadState::try_new({}, buttons), true, 0,
            *drav_host_api::ControllerName::try_new("Pad"),
            *drav_host_api::ControllerGuid::try_new("pad-1"));
        in.input = *drav_host_api::PhysicalInputSnapshot::try_new_with_interaction(
            true, held, std::nullopt, {},
            *drav_host_api::TextInputSnapshot::try_new(
                std::span<const char32_t>(text.data(), text.size())),
            std::span(&pad, 1));
        return in;
    };
    PlayerSettingsMenu menu;
    menu.open(PlayerSettings{}, {});
    std::vector<PlayerSettings> saved;
    const auto run = [&](const In& in) {
        SettingsEvent e = menu.update(in.actions, in.input, 1.0f / 60.0f);
        if (e.kind == SettingsEvent::Kind::SaveProfile) saved.push_back(std::move(*e.settings));
    };
    const auto press = [&](std::initializer_list<A> pressed) {
        run(frame(pressed, 0.0f, {}, 0, U""));
    };
    press({});           // arms
    press({A::UiDown});  // AUDIO
    press({A::UiActivate});
    for (int i = 0; i < 3; ++i) {  // music 75 -> 90
        run(frame({}, 1.0f, {}, 0, U""));
        press({});
    }
    press({A::MenuBack});        // back on AUDIO, the row that opened it
    for (int i = 0; i < 2; ++i)  // KEYBOARD
        press({A::UiDown});
    press({A::UiActivate});
    press({A::UiDown});  // MOVE FORWARD
    press({A::UiActivate});
    run(frame({}, 0.0f, {81}, 0, U""));  // Q, taken from Acquire Target
    press({A::MenuBack});                // back on KEYBOARD
    press({A::UiDown});                  // CONTROLLER
    press({A::UiActivate});
    for (int i = 0; i < 4; ++i)  // MOVE FORWARD
        press({A::UiDown});
    press({A::UiActivate});
    run(frame({}, 0.0f, {}, 1u << 3, U""));  // North, taken from Deployable Request
    press({A::MenuBack});                    // back on CONTROLLER
    for (int i = 0; i < 4; ++i)              // LOCAL PLAYER NAME, row 0
        press({A::UiUp});
    press({A::UiActivate});
    run(frame({}, 0.0f, {}, 0, U" Nova"));
    press({A::MenuBack});
    ASSERT_EQ(saved.size(), 6u) << menu.notice;
    const PlayerSettings& last = saved.back();
    EXPECT_EQ(last.music_volume, 90);
    EXPECT_EQ(last.local_name, "Operator Nova");

    // Each saved profile goes through the application's front-end action, which stores it.
    clear_environment();
    FakeHostServices host;
    package_host(host, kRift, false);
    {
        auto table = host.table();
        auto product_host = drav_entry_abi::RawProductHost::read(table.publish());
        ASSERT_TRUE(product_host.has_value());
        GameApplication saving;
        for (const PlayerSettings& settings : saved) {
            ASSERT_TRUE(
                saving
                    .apply_frontend_action(*product_host,
                                           frontend::FrontendAction::save_profile(settings.clone()))
                    .has_value());
            EXPECT_EQ(saving.frontend().screens().settings_menu.notice, "SAVED // ACTIVE NOW");
            EXPECT_EQ(host.preferences.values.at("player_profile_v1"), settings.encode());
        }
        EXPECT_EQ(saving.frontend().player_settings(), last);
        EXPECT_EQ(host.preferences.write_calls, static_cast<int>(saved.size()));
    }
    ASSERT_EQ(host.preferences.values.at("player_profile_v1"), last.encode());
    bool seen = false;
    drive(host, [&](GameApplication& app, std::uint32_t) {
        EXPECT_EQ(app.frontend().player_settings(), last);
        auto& front = app.frontend().screens();
        front.open_settings(app.frontend().player_settings(), {}, false);
        auto& m = front.settings_menu;
        const auto row = [&](SettingsScreen screen, std::size_t index, std::uint8_t page,
                             drav_player_input::ActionGroup group) {
            m.enter(screen);
            m.group = group;
            m.page = page;
            return m.labels({}).at(index);
        };
        using G = drav_player_input::ActionGroup;
        EXPECT_EQ(row(SettingsScreen::Main, 0, 0, G::Flight), "LOCAL PLAYER NAME // OPERATOR NOVA");
        EXPECT_EQ(row(SettingsScreen::Audio, 0, 0, G::Flight), "MUSIC VOLUME // 90%");
        EXPECT_EQ(row(SettingsScreen::Keyboard, 1, 0, G::Flight), "MOVE FORWARD // Q");
        EXPECT_EQ(row(SettingsScreen::Keyboard, 4, 0, G::Combat), "ACQUIRE TARGET // UNBOUND");
        EXPECT_EQ(row(SettingsScreen::Controller, 4, 0, G::Flight), "MOVE FORWARD // NORTH");
        EXPECT_EQ(row(SettingsScreen::Controller, 6, 1, G::Tactical),
                  "DEPLOYABLE REQUEST // UNBOUND");
        seen = true;
        return true;
    });
    EXPECT_TRUE(seen);
}

// ---- Shutdown.

TEST(GameShutdown, AfterAFailedInitializeNothingOfTheResidencyIsReported) {
    clear_environment();
    setenv("DRAV_PROGRESSIVE_LOD_SCENE", "Dense-v1", 1);
    FakeHostServices host;
    package_host(host, kRift, false);
    const StartRun run = drive(host, nullptr, 5);
    unsetenv("DRAV_PROGRESSIVE_LOD_SCENE");
    EXPECT_EQ(calls(run),
              "validate=0 create=0 install_residency=0 initialize=4 shutdown=0 "
              "destroy=0 ");
    EXPECT_EQ(find_line(run, "[model-residency]"), run.log.size());
}

TEST(GameShutdown, WithTheTraceOnTheResidencyWritesItsShutdownLine) {
    clear_environment();
    setenv("DRAV_RENDER_RESOURCE_TRACE", "1", 1);
    FakeHostServices host;
    package_host(host, kRift, false);
    const StartRun run = drive(host, [](GameApplication& app, std::uint32_t) {
        return app.arena_session().loading_state() == StartupLoadingState::Running &&
               app.arena_session().owner().current != nullptr;
    });
    unsetenv("DRAV_RENDER_RESOURCE_TRACE");
    EXPECT_TRUE(run.report.all_succeeded()) << calls(run);
    EXPECT_LT(find_line(run, "[model-residency] phase=shutdown"), run.log.size());
}

TEST(GameShutdown, ASecondShutdownOnlyRepeatsTheResets) {
    clear_environment();
    FakeHostServices host;
    auto table = host.table();
    GameApplication app;
    drav_test_product::FakeResidencyTables::reset();
    auto raw = drav_entry_abi::RawProductHost::read(table.publish());
    ASSERT_TRUE(raw);
    app.shutdown(*raw);
    app.shutdown(*raw);
    EXPECT_EQ(app.arena_session().loading_state(), StartupLoadingState::Running);
    EXPECT_FALSE(app.client_initialised());
    EXPECT_TRUE(host.log.records.empty());
}

}  // namespace
}  // namespace game_application_test
}  // namespace drav_game_product
