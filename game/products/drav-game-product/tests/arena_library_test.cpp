/*
 * Drives GameArenaLibrary, which loads arenas on worker threads, against a fake host whose files,
 * grants and blocked reads the tests control. A test puts arena bytes into the host under a kind
 * and name, or hands over ready-made grants, then calls request_initial or request_frontend and
 * polls through wait_scene until a scene or an error comes back. Expected digests come from the
 * packaged catalogue, which is decoded once and shared. Where a worker has to be observed while it
 * runs, a gate holds it inside its read until the test opens the gate.
 */
#include "drav_game_product/arena_library.h"

#include "catalogue_fixture.h"
#include "drav_core/bounded_vec.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace arena_library_test {

namespace {

using drav_game_product::ArenaDigest;
using drav_game_product::FrontendTarget;
using drav_game_product::GameArenaCatalogue;
using drav_game_product::GameArenaCatalogueEntry;
using drav_game_product::GameArenaError;
using drav_game_product::GameArenaLaunch;
using drav_game_product::GameArenaLibrary;
using drav_game_product::GameArenaLibraryError;
using drav_game_product::GrantedArena;
using drav_game_product::InitialRequest;
using drav_game_product::InitialTarget;
using drav_game_product::SceneKind;
using drav_game_product::SceneReady;
using drav_game_product_test::FakeHost;
using Kind = drav_game_product::GameArenaLibraryErrorKind;

// Launch paths and the names of host files are both built here, so the two match exactly when a
// test wants a grant by path to succeed.
std::string map_path(const std::string& id) {
    return (drav_game_product_test::package_dir() / "Maps" / (id + ".runtime-arena.json")).string();
}
// Each arena is read from disk once per run. The returned reference stays valid while more arenas
// are added, because inserting into a std::map does not move its other elements.
const std::string& arena_bytes(const std::string& id) {
    static std::map<std::string, std::string> cache;
    auto& bytes = cache[id];
    // An empty string stands for "not read yet", so a file without bytes would simply be read
    // again on the next call.
    if (bytes.empty()) bytes = drav_test::read_file(map_path(id));
    return bytes;
}

// The catalogue lives in a function-local static, so the entry references handed out by entry_of
// stay valid from one test to the next.
const GameArenaCatalogue& packaged_catalogue() {
    static const auto catalogue = [] {
        const auto bytes = drav_game_product_test::read_packaged("MapCatalogue.json");
        auto decoded =
            GameArenaCatalogue::decode(drav_game_product_test::bytes_of(bytes),
                                       drav_game_product_test::packaged_catalogue_path());
        EXPECT_TRUE(decoded.has_value());
        return std::move(*decoded);
    }();
    return catalogue;
}
const GameArenaCatalogueEntry& entry_of(const std::string& id) {
    for (const auto& entry : packaged_catalogue().entries()) {
        if (entry.arena_id == id) return entry;
    }
    // An unknown id marks the test as failed but still has to return a reference, so the first
    // entry serves as a placeholder. This relies on the catalogue having at least one entry.
    ADD_FAILURE() << id;
    return packaged_catalogue().entries()[0];
}

using Poll = std::expected<std::optional<SceneReady>, GameArenaLibraryError>;

// A poll has three outcomes: an error ends the wait, an empty optional means the worker is not
// done, and a filled one is moved out to the caller. There is no time limit, so a scene that never
// arrives would hang the test. Call it after a request that did start.
std::expected<SceneReady, GameArenaLibraryError> wait_scene(GameArenaLibrary& library,
                                                            SceneKind kind) {
    for (;;) {
        auto polled = library.poll_scene(kind);
        if (!polled) return std::unexpected(polled.error());
        if (*polled) return std::move(**polled);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A grant over `bytes` made by the fake host as kind 99.
drav_host_api::ResourceReadGrant grant_of(FakeHost& host, const std::string& bytes) {
    // The key is fixed, so a second call on the same host replaces the bytes stored by the first.
    host.fake.resources.files[{99, "g"}] = bytes;
    auto locator = drav_host_api::HostResourceLocator::try_new("g");
    auto grant = (*host).grant_resource(drav_host_api::HostResourceId{99}, *locator);
    // Two layers can fail: the outer value reports an error from the host, the inner one a
    // resource that was not granted.
    EXPECT_TRUE(grant.has_value() && grant->has_value());
    return **grant;
}

// Arena and Resource errors carry an inner error that is printed in brackets, while the other
// kinds print just their name. The capacity case uses 32 MiB (33554432) against 33 MiB (34603008).
TEST(ArenaLibraryError, DebugTexts) {
    const std::pair<GameArenaLibraryError, const char*> cases[] = {
        {GameArenaLibraryError::of(Kind::Allocation), "Allocation"},
        {{Kind::Arena,
          {drav_game_product::GameArenaErrorKind::Admission,
           arena_data::ArenaErrorKind::ValidationFailed},
          {}},
         "Arena(Admission(ValidationFailed))"},
        {{Kind::Arena, GameArenaError::of(drav_game_product::GameArenaErrorKind::Allocation), {}},
         "Arena(Allocation)"},
        {GameArenaLibraryError::of(Kind::Busy), "Busy"},
        {GameArenaLibraryError::of(Kind::Cancelled), "Cancelled"},
        {GameArenaLibraryError::of(Kind::IdentityMismatch), "IdentityMismatch"},
        {GameArenaLibraryError::of(Kind::InvalidLocator), "InvalidLocator"},
        {GameArenaLibraryError::of(Kind::MissingPreinstalled), "MissingPreinstalled"},
        {{Kind::Resource,
          {},
          drav_host_api::HostResourceError::capacity_exceeded(33554432, 34603008)},
         "Resource(Capacity { capacity: 33554432, required: 34603008 })"},
        {{Kind::Resource, {}, drav_host_api::HostResourceError::host_rejected(-3)},
         "Resource(HostRejected { status: -3 })"},
        {GameArenaLibraryError::of(Kind::TransferPolicy), "TransferPolicy"},
        {GameArenaLibraryError::of(Kind::Unavailable), "Unavailable"},
        {GameArenaLibraryError::of(Kind::Worker), "Worker"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(drav_game_product::debug_string(error), text);
}

TEST(ArenaLibrary, InitialArenaOfAStrictLaunchCarriesTheEntryDigests) {
    FakeHost host;
    // The empty name under kind 12 is the unnamed grant, which is enough to supply the initial
    // arena without asking for its path.
    host.fake.resources.files[{12, ""}] = arena_bytes("iron-meridian");
    const GameArenaLaunch launch{drav_game_product_test::packaged_catalogue_path(),
                                 map_path("iron-meridian"), true};
    GameArenaLibrary library;
    ASSERT_EQ(library.request_initial(*host, &launch, &packaged_catalogue()),
              InitialRequest::Started);
    EXPECT_FALSE(library.idle());
    // The first request has not been collected yet, so a second one is refused as Busy instead of
    // being queued or replacing it.
    EXPECT_EQ(library.request_initial(*host, &launch, &packaged_catalogue()).error().kind,
              Kind::Busy);
    auto ready = wait_scene(library, SceneKind::Initial);
    ASSERT_TRUE(ready.has_value()) << ready.error();
    EXPECT_EQ(ready->candidate->arena.arena_id, "iron-meridian");
    ASSERT_TRUE(std::holds_alternative<InitialTarget>(ready->target));
    // The digest is checked against the catalogue entry for the launch path, which ties the loaded
    // scene to what the catalogue promised.
    EXPECT_EQ(std::get<InitialTarget>(ready->target).artifact_sha256,
              entry_of("iron-meridian").artifact_sha256);
    // Taking the finished scene frees the slot, and by then the grants opened for the load have
    // been given back: the destroyed count equals the made count.
    EXPECT_TRUE(library.idle());
    EXPECT_EQ(host.fake.grants.destroyed.load(), host.fake.grants.made.load());
}

// The cases follow the load from its outer check to its inner ones: the size of the read, an empty
// read, admission as an arena, then identity with the catalogue. Each request starts normally, and
// the failure arrives through polling.
TEST(ArenaLibrary, InitialArenaOutcomes) {
    const auto launch_at = [](std::optional<std::string> current) {
        return GameArenaLaunch{drav_game_product_test::packaged_catalogue_path(),
                               std::move(current), false};
    };
    struct Case {
        const char* name;
        std::optional<std::string> unnamed;  // bytes of the unnamed kind-12 grant
        std::optional<std::string> current;  // the launch's current arena path
        GameArenaLibraryError expected;
    };
    const std::string big(33 * 1024 * 1024, ' ');
    // 33 MiB breaks the 32 MiB read limit and gives a Resource error. 13 MiB fits that limit, so
    // it is read in full and then refused by admission. An empty file counts as Unavailable rather
    // than as a bad arena, while "{}" is readable JSON that fails validation.
    const Case cases[] = {
        {"33 MiB",
         big,
         std::nullopt,
         {Kind::Resource,
          {},
          drav_host_api::HostResourceError::capacity_exceeded(33554432, big.size())}},
        {"13 MiB",
         std::string(13 * 1024 * 1024, ' '),
         std::nullopt,
         {Kind::Arena,
          {drav_game_product::GameArenaErrorKind::Admission,
           arena_data::ArenaErrorKind::ValidationFailed},
          {}}},
        {"empty file", std::string(), std::nullopt, GameArenaLibraryError::of(Kind::Unavailable)},
        {"not an arena",
         std::string("{}"),
         std::nullopt,
         {Kind::Arena,
          {drav_game_product::GameArenaErrorKind::Admission,
           arena_data::ArenaErrorKind::ValidationFailed},
          {}}},
        {"not the catalogue's arena at its path",
         arena_bytes("rift-crucible"),
         map_path("iron-meridian"),
         {Kind::Arena,
          GameArenaError::of(drav_game_product::GameArenaErrorKind::IdentityMismatch),
          {}}},
    };
    for (const auto& test : cases) {
        FakeHost host;
        // The optional separates a missing file from an empty one: the "empty file" case holds an
        // empty string, so the host does get a file with zero bytes.
        if (test.unnamed) host.fake.resources.files[{12, ""}] = *test.unnamed;
        const auto launch = launch_at(test.current);
        GameArenaLibrary library;
        ASSERT_EQ(library.request_initial(*host, &launch, &packaged_catalogue()),
                  InitialRequest::Started)
            << test.name;
        const auto ready = wait_scene(library, SceneKind::Initial);
        ASSERT_FALSE(ready.has_value()) << test.name;
        EXPECT_EQ(ready.error(), test.expected) << test.name << ": " << ready.error();
    }
}

TEST(ArenaLibrary, WithoutAnUnnamedGrantTheCurrentPathIsGrantedByLocator) {
    FakeHost host;
    host.fake.resources.files[{12, map_path("rift-crucible")}] = arena_bytes("rift-crucible");
    const GameArenaLaunch launch{drav_game_product_test::packaged_catalogue_path(),
                                 map_path("rift-crucible"), false};
    GameArenaLibrary library;
    ASSERT_EQ(library.request_initial(*host, &launch, &packaged_catalogue()),
              InitialRequest::Started);
    const auto ready = wait_scene(library, SceneKind::Initial);
    ASSERT_TRUE(ready.has_value()) << ready.error();
    EXPECT_EQ(ready->candidate->arena.arena_id, "rift-crucible");
    // One call asks for the unnamed grant, which this host lacks, and the second asks for the
    // launch's path.
    EXPECT_EQ(host.fake.grants.calls, 2);

    // Neither grant: the launch names an arena, so this is a failure, not an arena-less start.
    FakeHost bare;
    GameArenaLibrary other;
    // Both grants are tried before giving up. The failed request starts no worker, which is why
    // the same library can take the next requests without reporting Busy.
    EXPECT_EQ(other.request_initial(*bare, &launch, &packaged_catalogue()).error().kind,
              Kind::Unavailable);
    EXPECT_EQ(bare.fake.grants.calls, 2);
    // Nothing granted and nothing named: start without an arena.
    EXPECT_EQ(other.request_initial(*bare, nullptr, nullptr), InitialRequest::NoArena);
    // A host that reports a failure is kept apart from one that has nothing to grant: even without
    // a launch, the error status gives Resource and not NoArena.
    bare.fake.grants.status = -5;
    EXPECT_EQ(other.request_initial(*bare, nullptr, nullptr).error().kind, Kind::Resource);
}

// Frontend arenas come from grants passed in at construction, each paired with an artifact digest.
// The test also checks that polling one scene kind leaves the result of the other alone.
TEST(ArenaLibrary, FrontendRequestsAndSlotKinds) {
    FakeHost host;
    drav_game_product_test::ReadGate gate;
    gate.install(host.fake);
    const auto& rift = entry_of("rift-crucible");
    const auto& iron = entry_of("iron-meridian");
    std::vector<GrantedArena> granted;
    granted.push_back({grant_of(host, arena_bytes("rift-crucible")), rift.artifact_sha256});
    // Declared after the host and the gate, so it is destroyed before them and its worker cannot
    // outlive what it reads from.
    GameArenaLibrary library(std::move(granted));

    // No grant carries iron-meridian's digest, so the request fails at once and leaves the slot
    // free for the next one.
    EXPECT_EQ(library.request_frontend(iron).error().kind, Kind::MissingPreinstalled);
    ASSERT_EQ(library.request_frontend(rift), true);
    EXPECT_EQ(library.request_frontend(rift), false);  // busy: the caller retries
    gate.wait_until_reading();
    const auto names = drav_game_product_test::kernel_thread_names();
    // The kernel keeps 15 characters of a thread name on Linux, hence the cut-off text. Waiting
    // for the gate first ensures that the thread is running when the names are listed.
    EXPECT_NE(std::ranges::find(names, "drav-frontend-a"), names.end());
    // Nothing was requested for the initial kind, and that reads as an empty result, not as an
    // error.
    const auto polled_initial = library.poll_scene(SceneKind::Initial);
    ASSERT_TRUE(polled_initial.has_value());
    EXPECT_FALSE(polled_initial->has_value());
    gate.open();
    // The initial kind never takes the frontend worker, even once it has finished.
    for (int i = 0; i < 50; ++i) {
        const auto again = library.poll_scene(SceneKind::Initial);
        ASSERT_TRUE(again.has_value() && !again->has_value());
    }
    auto ready = wait_scene(library, SceneKind::Frontend);
    ASSERT_TRUE(ready.has_value()) << ready.error();
    const auto& target = std::get<FrontendTarget>(ready->target);
    EXPECT_EQ(target.path, rift.path);
    EXPECT_EQ(target.arena_id, "rift-crucible");
    EXPECT_EQ(ready->candidate->arena.arena_id, "rift-crucible");
}

TEST(ArenaLibrary, AFrontendArenaThatIsNotTheWantedOneIsRefused) {
    FakeHost host;
    // A copy, because the catalogue is shared and constant and the test has to alter one digest.
    auto entry = entry_of("rift-crucible");
    // The grant listed under rift-crucible's digest holds iron-meridian; the entry expects
    // iron-meridian's gameplay so that only the artifact check can catch it.
    entry.source_gameplay_sha256 = entry_of("iron-meridian").source_gameplay_sha256;
    std::vector<GrantedArena> granted;
    granted.push_back({grant_of(host, arena_bytes("iron-meridian")), entry.artifact_sha256});
    GameArenaLibrary library(std::move(granted));
    // The request succeeds because the grant is found by its listed digest. The mismatch shows up
    // once the worker has the real bytes, so it is reported by the poll.
    ASSERT_EQ(library.request_frontend(entry), true);
    const auto ready = wait_scene(library, SceneKind::Frontend);
    ASSERT_FALSE(ready.has_value());
    EXPECT_EQ(ready.error().kind, Kind::IdentityMismatch);
}

TEST(ArenaLibrary, DroppingJoinsABlockedWorker) {
    FakeHost host;
    host.fake.resources.files[{12, ""}] = arena_bytes("iron-meridian");
    drav_game_product_test::ReadGate gate;
    gate.install(host.fake);
    // Held by pointer so that another thread can destroy it while this one watches.
    auto library = std::make_unique<GameArenaLibrary>();
    // The unnamed grant is enough to start a load, even with neither a launch nor a catalogue.
    ASSERT_EQ(library->request_initial(*host, nullptr, nullptr), InitialRequest::Started);
    gate.wait_until_reading();
    const auto names = drav_game_product_test::kernel_thread_names();
    // The kernel's list shows the first 15 characters of "drav-initial-arena", while the list from
    // drav_core below holds the full name.
    EXPECT_NE(std::ranges::find(names, "drav-initial-ar"), names.end());
    const auto running = drav_core::running_thread_names();
    EXPECT_NE(std::ranges::find(running, "drav-initial-arena"), running.end());

    std::atomic<bool> dropped{false};
    std::thread dropper([&] {
        library.reset();
        dropped.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // With the gate closed the worker cannot finish, so the destructor must still be waiting for
    // it. Had it detached the worker, the flag would normally be set within the 20 ms.
    EXPECT_FALSE(dropped.load());
    // The gate has to open before the join, otherwise the worker, the dropper and this thread
    // would wait on one another forever.
    gate.open();
    dropper.join();
    EXPECT_TRUE(dropped.load());
    EXPECT_EQ(host.fake.grants.destroyed.load(), host.fake.grants.made.load());
    const auto after = drav_core::running_thread_names();
    // The name has left the list by the time the destructor returns, so the thread really ended
    // and was not just abandoned.
    EXPECT_EQ(std::ranges::find(after, "drav-initial-arena"), after.end());
}

TEST(ArenaLibrary, ReadRequestedOutcomes) {
    FakeHost host;
    std::atomic<bool> cancel{false};
    const auto grant = grant_of(host, "abc");
    auto read = drav_game_product::initial::read_requested(grant, cancel);
    ASSERT_TRUE(read.has_value());
    // Room for the full 32 MiB limit is reserved up front, even though three bytes are read.
    EXPECT_EQ(read->capacity(), 33554432u);
    EXPECT_EQ(std::string(read->begin(), read->end()), "abc");
    cancel.store(true);
    EXPECT_EQ(drav_game_product::initial::read_requested(grant, cancel).error().kind,
              Kind::Cancelled);
    // Cleared again so that the missing file, and not the cancel flag, decides the next result.
    cancel.store(false);
    host.fake.grants.missing_file = true;
    EXPECT_EQ(drav_game_product::initial::read_requested(grant, cancel).error().kind,
              Kind::Unavailable);
}

}  // namespace

}  // namespace arena_library_test
