/*
 * Checks how a launch record is parsed and how a worker thread then admits the arena catalogue
 * that the record names. The parsing tests work on plain strings or on the fake host's content
 * slot. The catalogue tests pass a host and a launch to Pending::start, poll until the worker
 * answers, and compare the result or the error. Some failures come from start itself and others
 * arrive through poll, so each test has to ask in the right place. The fake host counts grants
 * made and destroyed, which shows whether a finished or dropped worker let go of its reader.
 */
#include "drav_game_product/arena_launch.h"

#include "catalogue_fixture.h"
#include "fake_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace arena_launch_test {

namespace {

using drav_game_product::GameArenaCatalogueError;
using drav_game_product::GameArenaLaunch;
using drav_game_product::GameArenaLaunchError;
using drav_game_product::Pending;
using drav_game_product_test::FakeHost;
using Kind = drav_game_product::GameArenaLaunchErrorKind;
namespace arena_launch = drav_game_product::arena_launch;

TEST(ArenaLaunch, RecordRules) {
    // The longest path accepted: one slash and 4095 letters make 4096 bytes. The refused row
    // further down has one letter more, 4097 bytes.
    const std::string path4096 = "/" + std::string(4095, 'p');
    struct Case {
        std::string record;
        std::optional<GameArenaLaunch> expected;  // none: refused
    };
    // A record holds a tag line, a strict flag, a catalogue path and an optional current arena
    // path. One newline may end the catalogue path, but a second newline, or one after the arena
    // path, is refused. A strict record needs the arena path. Paths start with a slash or with a
    // drive and a forward slash. 4294967297 is 2^32 + 1, which would pass as 1 if the flag wrapped
    // at 32 bits. C2 85 is valid UTF-8 for a control character, while FF cannot occur in UTF-8.
    const Case cases[] = {
        {"DVG1\n0\n/c/MapCatalogue.json", GameArenaLaunch{"/c/MapCatalogue.json", {}, false}},
        {"DVG1\n0\n/c/MapCatalogue.json\n", GameArenaLaunch{"/c/MapCatalogue.json", {}, false}},
        {"DVG1\n1\n/c/M.json\n/c/Maps/a.json",
         GameArenaLaunch{"/c/M.json", "/c/Maps/a.json", true}},
        {"DVG1\n+1\n/c/M.json\n/c/Maps/a.json",
         GameArenaLaunch{"/c/M.json", "/c/Maps/a.json", true}},
        {"DVG1\n0\nD:/c/M.json\n/x", GameArenaLaunch{"D:/c/M.json", "/x", false}},
        {"DVG1\n0\n" + path4096, GameArenaLaunch{path4096, {}, false}},
        {"DVG1\r\n0\n/c/M.json", std::nullopt},
        {"DVG1\n2\n/c/M.json", std::nullopt},
        {"DVG1\n\n/c/M.json", std::nullopt},
        {"DVG1\n-1\n/c/M.json", std::nullopt},
        {"DVG1\n0 \n/c/M.json", std::nullopt},
        {"DVG1\n4294967297\n/c/M.json", std::nullopt},
        {"DVG1\n1\n/c/M.json\n", std::nullopt},
        {"DVG1\n1\n/c/M.json", std::nullopt},
        {"DVG1\n0\n/c/M.json\n/c/a.json\n", std::nullopt},
        {"DVG1\n0\n/c/M.json\n\n", std::nullopt},
        {"DVG1\n0\nc/M.json", std::nullopt},
        {"DVG1\n0\nC:\\c\\M.json", std::nullopt},
        {"DVG1\n0\n/c/M.json\nMaps/a.json", std::nullopt},
        {"DVG1\n0\n/" + std::string(4096, 'p'), std::nullopt},
        {"DVG1\n0\n/c/\xC2\x85.json", std::nullopt},
        {"DVG1\n0\n/c/\xFF.json", std::nullopt},
        {"DVG1\n0", std::nullopt},
        {"DVG2\n0\n/c/M.json", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto launch = arena_launch::parse_launch(test.record);
        if (test.expected) {
            ASSERT_TRUE(launch.has_value()) << test.record;
            EXPECT_EQ(*launch, *test.expected) << test.record;
        } else {
            ASSERT_FALSE(launch.has_value()) << test.record;
            EXPECT_EQ(launch.error().kind, Kind::LaunchRejected) << test.record;
        }
    }
}

TEST(ArenaLaunch, ReadsHostContentFive) {
    FakeHost host;
    // An empty slot is a success that holds no launch, so a host that sends nothing is told apart
    // from one that sends a bad record.
    auto absent = arena_launch::read_launch(*host);
    ASSERT_TRUE(absent.has_value());
    EXPECT_FALSE(absent->has_value());

    host.fake.content.items[5] = "DVG1\n0\n/c/M.json\n/c/Maps/a.json";
    const auto read = arena_launch::read_launch(*host);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ((*read)->current_arena, std::optional<std::string>("/c/Maps/a.json"));

    // The text before the letters is 8 bytes, so the record is 8256 bytes in all. That can still
    // be read, and it is the 8249-byte path that gets it refused.
    host.fake.content.items[5] = "DVG1\n0\n/" + std::string(8256 - 8, 'p');
    EXPECT_EQ(arena_launch::read_launch(*host).error().kind, Kind::LaunchRejected);
    // At 8257 bytes the read itself fails, so the kind changes from rejected to unreadable.
    host.fake.content.items[5] += "p";
    EXPECT_EQ(arena_launch::read_launch(*host).error().kind, Kind::LaunchUnreadable);
    host.fake.content.items[5] = "DVG1\n0\n/c/M.json";
    // The record is valid again here, so the error can come from nothing but the host's status.
    host.fake.content.first_status = 3;
    EXPECT_EQ(arena_launch::read_launch(*host).error().kind, Kind::LaunchUnreadable);
}

TEST(ArenaLaunch, FailureCodesByKind) {
    using drav_game_product::failure_code;
    // The codes are compared as literal numbers, so renumbering a kind fails here even if the code
    // still builds.
    EXPECT_EQ(failure_code(GameArenaLaunchError::of(Kind::CatalogueRejected)), 73u);
    EXPECT_EQ(failure_code(GameArenaLaunchError::of(Kind::LaunchUnreadable)), 70u);
    EXPECT_EQ(failure_code(GameArenaLaunchError::of(Kind::LaunchRejected)), 72u);
    EXPECT_EQ(failure_code(GameArenaLaunchError::of(Kind::CatalogueUnreadable)), 71u);
}

// Moves the result out of the pending launch. A result is handed over once, so a second call on
// the same object would loop forever.
Pending::Result wait_for(Pending& pending) {
    for (;;) {
        if (auto result = pending.poll()) return std::move(*result);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct CatalogueHost : FakeHost {
    explicit CatalogueHost(std::string catalogue) {
        // The last catalogue test looks up this same key to learn the size of the catalogue.
        fake.resources.files[{13, ""}] = std::move(catalogue);
    }
};

GameArenaLaunch launch_of(std::optional<std::string> current, bool strict) {
    return {drav_game_product_test::packaged_catalogue_path(), std::move(current), strict};
}

TEST(ArenaCatalogueWorker, AdmitsThePackagedCatalogue) {
    CatalogueHost host(drav_game_product_test::read_packaged("MapCatalogue.json"));
    const std::string first_path =
        (drav_game_product_test::package_dir() / "Maps" / "rift-crucible.runtime-arena.json")
            .string();
    // Strict with a current arena that the catalogue lists, the combination a strict launch needs
    // in order to pass.
    auto pending = Pending::start(*host, launch_of(first_path, true));
    ASSERT_TRUE(pending.has_value());
    const auto result = wait_for(*pending);
    ASSERT_TRUE(result.has_value()) << static_cast<int>(result.error().kind);
    EXPECT_EQ(result->launch.current_arena, first_path);
    EXPECT_EQ(result->catalogue.entries()[0].path, first_path);
    // The result has been taken, so a further poll is empty instead of repeating it.
    EXPECT_FALSE(pending->poll().has_value());
    // The pending object is still alive here, so the grant has to be released when the work ends
    // and not when the object is destroyed.
    EXPECT_EQ(host.fake.grants.destroyed.load(), host.fake.grants.made.load());
}

TEST(ArenaCatalogueWorker, Refusals) {
    const std::string packaged = drav_game_product_test::read_packaged("MapCatalogue.json");
    // Differs from the packaged name in the first letter alone. Paths are compared by exact case,
    // even where a file system would treat both as one file.
    const std::string upper_case =
        (drav_game_product_test::package_dir() / "Maps" / "Rift-crucible.runtime-arena.json")
            .string();
    struct Case {
        const char* name;
        std::string catalogue;
        GameArenaLaunch launch;
        // Compared as a whole, so a row also fixes the nested catalogue or resource error and not
        // just the kind.
        GameArenaLaunchError expected;
    };
    // Two spaces are read without trouble and then fail as a document. 262145 spaces are one byte
    // over the 262144 limit, so the read fails first and the content is never judged.
    const Case cases[] = {
        {"strict, current differs in case", packaged, launch_of(upper_case, true),
         GameArenaLaunchError::of(Kind::LaunchRejected)},
        {"strict without current", packaged, launch_of(std::nullopt, true),
         GameArenaLaunchError::of(Kind::LaunchRejected)},
        {"blank catalogue",
         "  ",
         launch_of(std::nullopt, false),
         {Kind::CatalogueRejected, GameArenaCatalogueError::MalformedDocument, {}}},
        {"oversized catalogue",
         std::string(262145, ' '),
         launch_of(std::nullopt, false),
         {Kind::CatalogueUnreadable,
          {},
          drav_host_api::HostResourceError::capacity_exceeded(262144, 262145)}},
    };
    for (const auto& test : cases) {
        CatalogueHost host(test.catalogue);
        auto pending = Pending::start(*host, test.launch);
        ASSERT_TRUE(pending.has_value()) << test.name;
        const auto result = wait_for(*pending);
        ASSERT_FALSE(result.has_value()) << test.name;
        EXPECT_EQ(result.error(), test.expected) << test.name;
    }
    // A non-strict launch takes any current arena path.
    CatalogueHost host(packaged);
    auto pending = Pending::start(*host, launch_of("/elsewhere/x.json", false));
    ASSERT_TRUE(pending.has_value());
    EXPECT_TRUE(wait_for(*pending).has_value());
}

TEST(ArenaCatalogueWorker, GrantFailures) {
    FakeHost without;
    // With no catalogue on the host, start refuses at once and there is no worker to wait for.
    EXPECT_EQ(Pending::start(*without, launch_of(std::nullopt, false)).error().kind,
              Kind::LaunchRejected);
    CatalogueHost failing("{}");
    // A host error while the grant is being made also comes back from start, but as an unreadable
    // catalogue.
    failing.fake.grants.status = -7;
    const auto refused = Pending::start(*failing, launch_of(std::nullopt, false));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::CatalogueUnreadable);
    CatalogueHost removed("{}");
    // Here the grant is made and start succeeds. The missing file shows up in the worker, so the
    // error has to be collected by polling.
    removed.fake.grants.missing_file = true;
    auto pending = Pending::start(*removed, launch_of(std::nullopt, false));
    ASSERT_TRUE(pending.has_value());
    EXPECT_EQ(wait_for(*pending).error().kind, Kind::LaunchRejected);
}

// True once the thread whose id `tid` will hold (0 until it is known) sleeps, before `limit`.
bool sleeps_within(const std::atomic<pid_t>& tid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const pid_t id = tid.load(); id != 0) {
            // If the thread's entry cannot be opened, the line stays empty, no parenthesis is
            // found, and the loop tries again until the deadline.
            std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The state follows the command name's closing parenthesis.
            const auto close = line.rfind(')');
            // The last parenthesis is used because a thread name may contain one itself. In "42
            // (a)b) S 1" it is at index 7 and the state at index 9. The size test keeps a cut-off
            // line from being read past its end.
            if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(ArenaCatalogueWorker, DroppingCancelsAGatedReadAndJoins) {
    CatalogueHost host(drav_game_product_test::read_packaged("MapCatalogue.json"));
    drav_game_product_test::ReadGate gate;
    // Installed before the start, because the worker may begin to read as soon as it exists.
    gate.install(host.fake);
    auto pending = Pending::start(*host, launch_of(std::nullopt, false));
    ASSERT_TRUE(pending.has_value());
    gate.wait_until_reading();
    // Linux keeps 15 characters of a thread name, so the kernel shows a shortened form while the
    // program's own list has the full one.
    const auto names = drav_game_product_test::kernel_thread_names();
    EXPECT_NE(std::ranges::find(names, "drav-arena-cata"), names.end());
    const auto running = drav_core::running_thread_names();
    EXPECT_NE(std::ranges::find(running, "drav-arena-catalogue"), running.end());
    EXPECT_FALSE(pending->poll().has_value());  // never waits while the read is held

    // Dropping alone raises the cancel flag. The gate opens only once the dropping thread sleeps
    // in the drop: raising the flag takes no lock, so the first place it can sleep is the join,
    // and a loaded machine that has not yet run the drop cannot let the read run to its end.
    std::atomic<bool> dropped{false};
    std::atomic<pid_t> dropping{0};
    std::thread dropper([&] {
        // Moving the pending launch into a local optional lets reset run its destructor on this
        // thread at a known point.
        std::optional<Pending> owned(std::move(*pending));
        // Published just before the drop, so that an earlier sleep of this thread is not taken for
        // the join.
        dropping.store(::gettid());
        owned.reset();
        dropped.store(true);
    });
    ASSERT_TRUE(sleeps_within(dropping, std::chrono::seconds(20)));
    // The gate is still closed, so a drop that had already returned would not have waited for the
    // reader.
    EXPECT_FALSE(dropped.load());
    gate.open();
    dropper.join();
    EXPECT_TRUE(dropped.load());
    // The read stopped at the cancel test instead of copying the whole catalogue.
    const auto total_chunks = host.fake.resources.files[std::pair{13u, std::string()}].size() / 4;
    // The total counts four bytes to a chunk and rounds down, so 4001 bytes would give 1000. A
    // read that ran to its end would not stay below it.
    EXPECT_LT(gate.chunks(), total_chunks);
    EXPECT_EQ(host.fake.grants.destroyed.load(), host.fake.grants.made.load());
}

}  // namespace

namespace {

TEST(WorkerHandle, HandsBackTheValueOrNothingWhenTheBodyThrows) {
    auto worker =
        drav_game_product::WorkerHandle<int>::start("value-worker", [] { return 41 + 1; });
    ASSERT_TRUE(worker.has_value());
    // Finished turns true once the body has ended, so the join below has nothing left to wait for.
    while (!worker->finished())
        std::this_thread::yield();
    EXPECT_EQ(worker->join(), std::optional<int>(42));

    // An exception that leaves a plain std::thread body ends the process. The handle has to catch
    // it and still report finished, or the next loop would not end.
    auto throwing = drav_game_product::WorkerHandle<int>::start(
        "throwing-worker", []() -> int { throw std::runtime_error("escaped"); });
    ASSERT_TRUE(throwing.has_value());
    while (!throwing->finished())
        std::this_thread::yield();
    EXPECT_EQ(throwing->join(), std::nullopt);
}

}  // namespace

}  // namespace arena_launch_test
