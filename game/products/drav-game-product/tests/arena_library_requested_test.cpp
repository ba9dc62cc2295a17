// The requested half of the arena library and its residency slots: offers, precedence, drop
// rules and the drop order, with readers and residency jobs that wait for a gate or a cancel.

#include "drav_game_product/arena_library.h"

#include "catalogue_fixture.h"
#include "drav_core/bounded_vec.h"
#include "drav_test/temp_dir.h"
#include "fake_host.h"
#include "sector_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace drav_game_product {

// Fills slots and swaps the residency jobs without the library's preconditions.
struct GameArenaLibraryTestAccess {
    // Tests call this before their first poll, so the first job the library starts is already the
    // fake one.
    static void set_jobs(GameArenaLibrary& library, GameArenaLibrary::RebaseJob rebase,
                         GameArenaLibrary::RetirementJob retire) {
        library.rebase_job_ = rebase;
        library.retirement_job_ = retire;
    }
    // A retirement worker is held and its body has returned: the next poll reaps it.
    static bool retirement_finished(const GameArenaLibrary& library) {
        // Looks without reaping, so the finished answer stays in its slot for the next poll to
        // judge.
        return library.retirement_worker_ && library.retirement_worker_->worker.finished();
    }
    // Starts an initial preparation straight from a given reader, with no catalogue entry. A
    // failed ASSERT returns from this helper alone, and the calling test goes on.
    static void start_initial(GameArenaLibrary& library, drav_host_api::ResourceReadGrant reader) {
        ASSERT_TRUE(library.start_scene("drav-initial-arena", std::move(reader), std::nullopt,
                                        InitialTarget{}));
    }
    static void start_everything(GameArenaLibrary& library, const drav_protocol::MapOffer& offer,
                                 drav_host_api::ResourceReadGrant scene_reader) {
        // These two starts answer with something only when they fail, so an empty answer is the
        // good case. The two starts further down answer the other way round.
        ASSERT_FALSE(library.start_retirement(RetirementRequest{}));
        ASSERT_FALSE(library.start_rebase(RebaseRequest{}));
        // The offer is put in place directly because queue_requested would cancel the rebase just
        // started, and the drop test needs all four workers alive together.
        library.pending_offer_.emplace(offer);
        ASSERT_TRUE(library.start_requested());
        ASSERT_TRUE(library.start_scene("drav-frontend-arena", std::move(scene_reader),
                                        std::nullopt, InitialTarget{}));
    }
};

}  // namespace drav_game_product

namespace arena_library_requested_test {

namespace {

using drav_game_product::GameArenaLibrary;
using drav_game_product::GameArenaLibraryTestAccess;
using drav_game_product::GrantedArena;
using drav_game_product::SceneKind;
using Kind = drav_game_product::GameArenaLibraryErrorKind;
using drav_protocol::MapOffer;

// What the fakes did, in order.
class Journal {
  public:
    // Worker threads add events while the test thread reads them, so every access takes the lock.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy made under the lock, so a caller can compare it while workers go on adding.
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// One journal serves all tests in the process. The Library fixture clears it on construction, so
// each test starts from an empty list.
Journal& journal() {
    static Journal j;
    return j;
}

// Tries up to 20000 times with a sleep of at least 1 ms between, so it gives up after 20 seconds
// or more. The condition runs again on each try, and several tests poll the library inside it to
// drive the work forward.
bool eventually(const auto& condition) {
    for (int i = 0; i < 20000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A reader over an arena file that waits for its gate (or a cancel) before it delivers.
struct Gate {
    std::string name;
    std::string bytes;
    std::atomic<bool> open{false};
    // Counts reads that have begun, not those that delivered. A value of 1 means a worker has
    // reached the gate.
    std::atomic<int> reads{0};
    std::atomic<int> linger_ms{0};  // after a cancel: waits this long, then records "<name> done"
};

class GatedReader final : public drav_host_api::WorkerResourceReader {
  public:
    explicit GatedReader(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    drav_host_api::GrantReadOutcome read(
        drav_core::BoundedVec<std::uint8_t>& out,
        const drav_host_api::CancelTest& cancel) const noexcept override {
        // Raised before the wait, so a test can tell that the reader is held at its gate.
        gate_->reads.fetch_add(1);
        // The cancel test is asked only while the gate is closed. A reader whose gate is open
        // delivers its bytes even if a cancel has been raised.
        while (!gate_->open.load()) {
            if (cancel()) {
                journal().add(gate_->name + " cancelled");
                // The pause keeps this worker alive after it has noted the cancel, so the journal
                // shows whether other work was cancelled before this one was waited for.
                if (const int linger = gate_->linger_ms.load(); linger > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(linger));
                    journal().add(gate_->name + " done");
                }
                return drav_host_api::GrantRead::Cancelled;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        out.clear();
        for (char c : gate_->bytes)
            (void)out.push(static_cast<std::uint8_t>(c));
        // Noted before the bytes go back, so this event proves the read and not that the arena has
        // been prepared.
        journal().add(gate_->name + " read");
        return drav_host_api::GrantRead::Read;
    }

  private:
    // Shared with the test, so the gate stays valid for as long as either the reader or the test
    // needs it.
    std::shared_ptr<Gate> gate_;
};

// Each call makes a new reader over the same gate, so the counters and the open flag are common to
// them all.
drav_host_api::ResourceReadGrant grant_of(const std::shared_ptr<Gate>& gate) {
    return drav_host_api::ResourceReadGrant::adopt(std::make_unique<GatedReader>(gate));
}

struct Arena {
    std::unique_ptr<drav_game_product::GameArenaCandidate> candidate;
    std::string bytes;
};

// Prepares each packaged arena once and keeps it for later tests. References stay valid because a
// std::map does not move its entries when others are added. The cache has no lock, so call this
// from the test thread and not from a worker.
const Arena& arena(const std::string& id) {
    static std::map<std::string, Arena> cache;
    auto& entry = cache[id];
    if (!entry.candidate) {
        entry.bytes = drav_test::read_file(drav_game_product_test::package_dir() / "Maps" /
                                           (id + ".runtime-arena.json"));
        auto prepared = drav_game_product::GameArenaOwner::prepare_candidate(
            drav_game_product_test::bytes_of(entry.bytes), std::nullopt);
        EXPECT_TRUE(prepared.has_value());
        entry.candidate = std::move(*prepared);
    }
    return entry;
}

// The offer a server makes for a packaged arena that every client has preinstalled.
MapOffer offer_for(const std::string& id) {
    // All identities are copied from the arena as it was really prepared, so an unchanged offer
    // passes the library's check. A test that wants a mismatch edits a single field.
    const auto& prepared = arena(id).candidate->arena;
    const auto& metadata = prepared.data.metadata;
    std::vector<drav_protocol::ModulePackView> packs;
    for (const auto& pack : metadata.module_packs)
        packs.push_back({pack.id, pack.version});
    // The result is dereferenced at once, so each text has to be one that ProtocolText<128>
    // accepts.
    auto t = [](const std::string& v) { return *drav_protocol::ProtocolText<128>::try_new(v); };
    // A preinstalled arena is not downloaded, which is why the package size and content port are
    // zero and there is no package digest.
    MapOffer::Fields fields{
        .gameplay = drav_protocol::Sha256Digest::from_bytes(prepared.source_gameplay_sha256),
        .artifact = drav_protocol::Sha256Digest::from_bytes(prepared.artifact_sha256),
        .package_bytes = 0,
        .compatibility = {.module_pack_set = *drav_protocol::module_pack_set_sha256(packs),
                          .package_version = 1,
                          .arena_schema_version = prepared.schema_version,
                          .compiler_version = t(metadata.compiler_version),
                          .ruleset_version = t(*metadata.ruleset_version),
                          .generator_version = t(*metadata.generator_version)},
        .content_port = 0,
        .arena_id = t(prepared.arena_id),
        .transfer_policy = drav_protocol::MapTransferPolicy::Preinstalled,
        .package_digest = std::nullopt,
    };
    auto offer = MapOffer::try_new(fields);
    EXPECT_TRUE(offer.has_value());
    return *offer;
}

drav_game_product::GameArenaCatalogueEntry entry_for(const std::string& id) {
    // Uses the same prepared arena as the grants in Library, so the digests in the entry equal the
    // granted ones.
    const auto& prepared = arena(id).candidate->arena;
    drav_game_product::GameArenaCatalogueEntry entry;
    entry.path = "Maps/" + id + ".runtime-arena.json";
    entry.arena_id = id;
    entry.artifact_sha256 = prepared.artifact_sha256;
    entry.source_gameplay_sha256 = prepared.source_gameplay_sha256;
    return entry;
}

struct Library {
    std::shared_ptr<Gate> rift = std::make_shared<Gate>();
    std::shared_ptr<Gate> iron = std::make_shared<Gate>();
    // Declared last and therefore destroyed first, after the destructor body has opened both
    // gates.
    std::unique_ptr<GameArenaLibrary> library;

    Library() {
        journal().clear();
        rift->name = "rift";
        rift->bytes = arena("rift-crucible").bytes;
        iron->name = "iron";
        iron->bytes = arena("iron-meridian").bytes;
        std::vector<GrantedArena> granted;
        // Each reader is paired with the digest of the arena it delivers. An offer whose artifact
        // digest is not in this list is refused as not preinstalled.
        granted.push_back(
            {grant_of(rift), arena("rift-crucible").candidate->arena.artifact_sha256});
        granted.push_back(
            {grant_of(iron), arena("iron-meridian").candidate->arena.artifact_sha256});
        library = std::make_unique<GameArenaLibrary>(std::move(granted));
    }
    // Runs before the library member is destroyed, so a reader still held when a test ends early
    // can finish and be joined.
    ~Library() {
        rift->open = true;
        iron->open = true;
    }
    // Polls until the requested arena is ready. An error is recorded as a test failure and
    // answered with a null candidate, which is why callers check the candidate before they use it.
    drav_game_product::RequestedReady wait_requested() {
        for (;;) {
            auto polled = library->poll();
            EXPECT_TRUE(polled.has_value()) << (polled ? "" : debug_string(polled.error()));
            if (!polled) return {nullptr, offer_for("rift-crucible")};
            if (*polled) return std::move(**polled);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST(RequestedArena, AnOfferDuringATitlePreparationCancelsAndReplacesIt) {
    Library l;
    // True means the preparation was started. The call gives false when another job makes it wait,
    // as the retirement test shows.
    ASSERT_EQ(l.library->request_frontend(entry_for("iron-meridian")), true);
    // Makes sure the offer meets a worker that is already running, and not one still on its way to
    // the reader.
    ASSERT_TRUE(eventually([&] { return l.iron->reads.load() == 1; }));
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    EXPECT_TRUE(l.library->offer_pending());
    // The title worker is told to cancel; the requested arena waits until poll reaps it.
    EXPECT_EQ(l.rift->reads.load(), 0);
    // Poll drives the change: it first reaps the cancelled title worker and then starts the
    // requested one. It returns nothing meanwhile, and the title's cancellation is not reported
    // here.
    ASSERT_TRUE(eventually([&] {
        auto polled = l.library->poll();
        EXPECT_TRUE(polled.has_value() && !polled->has_value());
        return l.rift->reads.load() == 1;
    }));
    const auto names = drav_game_product_test::kernel_thread_names();
    EXPECT_NE(std::ranges::find(names, "drav-preinstall"), names.end());
    // The title poller learns once that its preparation was abandoned.
    const auto abandoned = l.library->poll_scene(SceneKind::Frontend);
    ASSERT_FALSE(abandoned.has_value());
    EXPECT_EQ(abandoned.error().kind, Kind::Cancelled);
    // The report was used up by the call above, so the title poller now sees an ordinary empty
    // answer.
    const auto after = l.library->poll_scene(SceneKind::Frontend);
    ASSERT_TRUE(after.has_value());
    EXPECT_FALSE(after->has_value());

    l.rift->open = true;
    auto ready = l.wait_requested();
    ASSERT_NE(ready.candidate, nullptr);
    EXPECT_EQ(ready.candidate->arena.arena_id, "rift-crucible");
    EXPECT_EQ(ready.offer, offer_for("rift-crucible"));
    EXPECT_FALSE(l.library->offer_pending());
    EXPECT_TRUE(l.library->idle());
    // The cancel stands before the read because the second preparation waits for the first worker
    // to end.
    EXPECT_EQ(journal().events(), (std::vector<std::string>{"iron cancelled", "rift read"}));
}

TEST(RequestedArena, TheSameOfferTwiceRestartsNothing) {
    Library l;
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    ASSERT_TRUE(eventually([&] { return l.rift->reads.load() == 1; }));
    // Repeated while the first preparation is held at the gate. A restart would show as a second
    // read or as a cancel in the journal.
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    const auto polled = l.library->poll();
    ASSERT_TRUE(polled.has_value());
    EXPECT_FALSE(polled->has_value());
    l.rift->open = true;
    auto ready = l.wait_requested();
    ASSERT_NE(ready.candidate, nullptr);
    EXPECT_EQ(l.rift->reads.load(), 1);
    EXPECT_EQ(journal().events(), (std::vector<std::string>{"rift read"}));
}

TEST(RequestedArena, ADifferentOfferDropsTheStaleResultAndStartsAnew) {
    Library l;
    l.rift->open = true;  // the first preparation reads and prepares: its result must still go
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    // One event means the rift bytes were delivered. Its preparation may still be running or
    // already be done, and the result has to be dropped in both cases.
    ASSERT_TRUE(eventually([] { return journal().events().size() == 1; }));
    ASSERT_TRUE(l.library->queue_requested(offer_for("iron-meridian")));
    // The rift arena must not come out of any of these polls, although it was read in full,
    // because the pending offer now names the other arena.
    ASSERT_TRUE(eventually([&] {
        auto polled = l.library->poll();
        EXPECT_TRUE(polled.has_value() && !polled->has_value());
        return l.iron->reads.load() == 1;
    }));
    l.iron->open = true;
    auto ready = l.wait_requested();
    ASSERT_NE(ready.candidate, nullptr);
    EXPECT_EQ(ready.candidate->arena.arena_id, "iron-meridian");
    EXPECT_EQ(ready.offer, offer_for("iron-meridian"));
    EXPECT_EQ(l.rift->reads.load(), 1);
}

TEST(RequestedArena, AnOfferThatIsNotGrantedIsRefusedAndThePendingOneStays) {
    Library l;
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    auto fields = offer_for("iron-meridian").fields();
    // A first byte of 7 followed by 31 zero bytes matches neither granted digest, while all other
    // fields still describe a real arena.
    fields.artifact = drav_protocol::Sha256Digest::from_bytes(std::array<std::uint8_t, 32>{7});
    const auto refused = l.library->queue_requested(*MapOffer::try_new(fields));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, Kind::MissingPreinstalled);
    // The refusal happens before the pending offer is touched, so the running preparation keeps
    // its purpose and still delivers below.
    EXPECT_TRUE(l.library->offer_pending());
    l.rift->open = true;
    auto ready = l.wait_requested();
    ASSERT_NE(ready.candidate, nullptr);
    EXPECT_EQ(ready.offer, offer_for("rift-crucible"));
    EXPECT_EQ(l.iron->reads.load(), 0);
    // Nothing pending: start_requested has no offer to serve.
    EXPECT_EQ(l.library->start_requested().error().kind, Kind::MissingPreinstalled);
}

TEST(RequestedArena, AWithdrawnOfferIsDroppedWithoutAReport) {
    Library l;
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    ASSERT_TRUE(eventually([&] { return l.rift->reads.load() == 1; }));
    l.library->withdraw_requested();
    EXPECT_FALSE(l.library->offer_pending());
    // The cancelled worker is reaped by poll, which has to stay empty and free of errors: nobody
    // is waiting for a withdrawn offer any more.
    ASSERT_TRUE(eventually([&] {
        auto polled = l.library->poll();
        EXPECT_TRUE(polled.has_value() && !polled->has_value());
        return l.library->idle();
    }));
    EXPECT_EQ(journal().events(), (std::vector<std::string>{"rift cancelled"}));
}

TEST(RequestedArena, AMismatchingArenaIsReportedAsHashMismatch) {
    Library l;
    // The granted file under rift-crucible's digest holds rift-crucible, but the offer names
    // another arena id: preparation succeeds and the offer check refuses it.
    auto fields = offer_for("rift-crucible").fields();
    fields.arena_id = *drav_protocol::ProtocolText<128>::try_new("elsewhere");
    l.rift->open = true;
    ASSERT_TRUE(l.library->queue_requested(*MapOffer::try_new(fields)));
    // The error arrives through poll, since the offer itself was accepted when queued. A ready
    // arena at this point would mean that the identity check was passed.
    for (;;) {
        auto polled = l.library->poll();
        if (!polled) {
            EXPECT_EQ(polled.error().kind, Kind::IdentityMismatch);
            EXPECT_EQ(drav_game_product::map_status_reason(polled.error()).wire(), "hash-mismatch");
            break;
        }
        ASSERT_FALSE(polled->has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A failed offer is cleared together with its error, so later polls do not prepare the same
    // arena again.
    EXPECT_FALSE(l.library->offer_pending());
}

TEST(RequestedArena, ErrorKindsMapToTheirStatusReasons) {
    using drav_game_product::GameArenaLibraryError;
    // Two reasons are specific: a mismatch, and an arena that is not there, which covers two
    // kinds. The other five kinds all become validation-failed.
    const std::pair<Kind, std::string_view> cases[] = {
        {Kind::IdentityMismatch, "hash-mismatch"},
        {Kind::MissingPreinstalled, "missing-preinstalled"},
        {Kind::Unavailable, "missing-preinstalled"},
        {Kind::Arena, "validation-failed"},
        {Kind::Resource, "validation-failed"},
        {Kind::Cancelled, "validation-failed"},
        {Kind::Worker, "validation-failed"},
        {Kind::Allocation, "validation-failed"},
    };
    for (const auto& [kind, wire] : cases) {
        EXPECT_EQ(drav_game_product::map_status_reason(GameArenaLibraryError::of(kind)).wire(),
                  wire);
    }
}

// Residency jobs that run until they are cancelled, then record it.
drav_game_product::RebaseResult waiting_rebase(const drav_game_product::RebaseRequest&,
                                               const std::atomic<bool>& cancel) {
    // Noted once the worker is running, so a test can wait for this event before it raises a
    // cancel.
    journal().add("rebase started");
    while (!cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    journal().add("rebase cancelled");
    // Leaves a gap between seeing the cancel and returning. If the library started other work
    // without waiting for this job, that work's event could land before "rebase done".
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    journal().add("rebase done");
    return std::unexpected(drav_residency::ResourceError::Cancelled);
}

drav_game_product::RetirementResult waiting_retirement(const drav_game_product::RetirementRequest&,
                                                       const std::atomic<bool>& cancel) {
    journal().add("retirement started");
    // Ends on a cancel and nothing else, so a test that starts this job relies on the library to
    // raise the flag, at the latest when it is destroyed.
    while (!cancel.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    journal().add("retirement cancelled");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    journal().add("retirement done");
    return std::unexpected(drav_residency::ResourceError::Cancelled);
}

TEST(RequestedArena, AnOfferCancelsARunningRebase) {
    Library l;
    GameArenaLibraryTestAccess::set_jobs(*l.library, &waiting_rebase, &waiting_retirement);
    const drav_game_product::RebaseRequest request{};
    // The first call starts the job and returns nothing, since there is no result yet.
    EXPECT_FALSE(l.library->poll_rebase(request));
    ASSERT_TRUE(eventually([] { return !journal().events().empty(); }));
    ASSERT_TRUE(l.library->queue_requested(offer_for("rift-crucible")));
    // The offer has been accepted and the rebase told to stop, but the arena's worker may not
    // start until the rebase has been reaped.
    EXPECT_EQ(l.rift->reads.load(), 0);
    l.rift->open = true;
    auto ready = l.wait_requested();
    ASSERT_NE(ready.candidate, nullptr);
    // "rebase done" before "rift read" shows that the job had fully ended, and had not merely been
    // told to stop, when the arena was read.
    EXPECT_EQ(journal().events(), (std::vector<std::string>{"rebase started", "rebase cancelled",
                                                            "rebase done", "rift read"}));
    // While no offer is pending, a rebase may start again.
    EXPECT_FALSE(l.library->poll_rebase(request));
    // The call above started a new job, which is still running. The fixture's destructor lets the
    // library cancel and join it.
    EXPECT_FALSE(l.library->idle());
}

TEST(RequestedArena, ARebaseRequestCancelsARunningRetirement) {
    Library l;
    GameArenaLibraryTestAccess::set_jobs(*l.library, &waiting_rebase, &waiting_retirement);
    EXPECT_FALSE(l.library->poll_retirement(drav_game_product::RetirementRequest{}));
    ASSERT_TRUE(eventually([] { return !journal().events().empty(); }));
    // Initial and title requests wait while any job runs.
    EXPECT_EQ(l.library->request_frontend(entry_for("rift-crucible")), false);
    // The first poll cancels the retirement, and a later one reaps it and starts the rebase. Four
    // events are the three of the retirement and the first of the rebase.
    ASSERT_TRUE(eventually([&] {
        EXPECT_FALSE(l.library->poll_rebase(drav_game_product::RebaseRequest{}));
        return journal().events().size() >= 4;
    }));
    EXPECT_EQ(journal().events(),
              (std::vector<std::string>{"retirement started", "retirement cancelled",
                                        "retirement done", "rebase started"}));
}

TEST(RequestedArena, DroppingTheLibraryJoinsEverySlotInOrder) {
    Library l;
    GameArenaLibraryTestAccess::set_jobs(*l.library, &waiting_rebase, &waiting_retirement);
    auto scene = std::make_shared<Gate>();
    scene->name = "scene";
    // Holds the requested reader for 50 ms after its cancel, long enough for the scene's cancel to
    // be noted first if both were told before either is joined.
    l.rift->linger_ms = 50;
    GameArenaLibraryTestAccess::start_everything(*l.library, offer_for("rift-crucible"),
                                                 grant_of(scene));
    // Two journal events show both residency jobs running and the counters show both readers at
    // their gates, so the drop finds every slot busy.
    ASSERT_TRUE(eventually([&] {
        return journal().events().size() == 2 && l.rift->reads.load() == 1 &&
               scene->reads.load() == 1;
    }));
    l.library.reset();
    auto events = journal().events();
    // Two starts, two events each from the cancelled residency jobs, two reader cancels and one
    // "rift done" make nine. The scene has no linger time and so adds no event of its own after
    // its cancel.
    ASSERT_EQ(events.size(), 9u);
    const std::vector<std::string> head(events.begin(), events.begin() + 6);
    // The two jobs start on separate threads, so their order is left open and the pair is compared
    // as a set.
    EXPECT_EQ(std::set<std::string>(head.begin(), head.begin() + 2),
              (std::set<std::string>{"retirement started", "rebase started"}));
    // This order is exact: the retirement has ended before the rebase is told to cancel.
    EXPECT_EQ(std::vector<std::string>(head.begin() + 2, head.end()),
              (std::vector<std::string>{"retirement cancelled", "retirement done",
                                        "rebase cancelled", "rebase done"}));
    // Both arena preparations are told to cancel before the requested one is waited for.
    EXPECT_EQ(std::set<std::string>(events.begin() + 6, events.begin() + 8),
              (std::set<std::string>{"rift cancelled", "scene cancelled"}));
    // Had the library joined the requested worker before it cancelled the scene, the scene's
    // cancel would have come last instead.
    EXPECT_EQ(events[8], "rift done");
}

TEST(RequestedArena, AnAbandonedPreparationIsReportedOnceToItsOwnPoller) {
    Library l;
    auto scene = std::make_shared<Gate>();
    scene->name = "initial";
    GameArenaLibraryTestAccess::start_initial(*l.library, grant_of(scene));
    ASSERT_TRUE(eventually([&] { return scene->reads.load() == 1; }));
    l.library->cancel_initial();
    // Reaps the cancelled worker without a poll for results, so the cancellation is still waiting
    // to be reported afterwards.
    ASSERT_TRUE(eventually([&] {
        l.library->retire_abandoned_preparation();
        return !l.library->arena_change_running();
    }));
    // No worker is running, but an unreported cancellation still counts as work.
    EXPECT_FALSE(l.library->idle());
    // A poll for the other kind gets nothing and must not use up the report meant for the initial
    // poller.
    const auto title = l.library->poll_scene(SceneKind::Frontend);
    ASSERT_TRUE(title.has_value());
    EXPECT_FALSE(title->has_value());
    const auto initial = l.library->poll_scene(SceneKind::Initial);
    ASSERT_FALSE(initial.has_value());
    EXPECT_EQ(initial.error().kind, Kind::Cancelled);
    const auto again = l.library->poll_scene(SceneKind::Initial);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->has_value());
    // Idle becomes true once the owner of the preparation has heard of the cancellation.
    EXPECT_TRUE(l.library->idle());
}

// A retirement that answers at once with the manifest it was given as the trimmed one.
drav_game_product::RetirementResult instant_retirement(
    const drav_game_product::RetirementRequest& request, const std::atomic<bool>&) {
    // The journal counts how often the job ran. The cancel flag is ignored because the job returns
    // at once.
    journal().add("retirement ran");
    return std::optional<drav_residency::ResourceManifest>(*request.manifest);
}

TEST(RetirementLivelock, InUseIdsThatChangeEveryFrameNeverComplete) {
    Library l;
    GameArenaLibraryTestAccess::set_jobs(*l.library, &waiting_rebase, &instant_retirement);
    const auto manifest = std::make_shared<const drav_residency::ResourceManifest>(
        drav_game_product_test::manifest_of({drav_game_product_test::model(1, "models/a.glb"),
                                             drav_game_product_test::model(2, "models/b.glb")}));
    // Each frame builds a new list, as the application does; its contents alternate.
    const auto request_in_use = [&](std::uint32_t resource) {
        // The in-use list is a new object on each call, so two requests can match only if the
        // contents of their lists are compared.
        return drav_game_product::RetirementRequest{
            manifest,
            std::make_shared<const std::vector<drav_residency::ResourceId>>(
                std::vector{drav_game_product_test::id(resource)}),
            nullptr, nullptr};
    };
    drav_game_product::SectorRetirement retirement;
    int queued = 0;
    // Stands in for the host that takes the trimmed manifest. It accepts everything and counts the
    // calls, so the test can tell when a result was handed on.
    const auto queue = [&](const drav_residency::ResourceManifest&)
        -> std::expected<void, drav_residency::ResourceError> {
        ++queued;
        return {};
    };
    constexpr std::uint32_t kFrames = 40;
    for (std::uint32_t frame = 0; frame < kFrames; ++frame) {
        // Frame 0 asks with resource 1 in use, frame 1 with 2, frame 2 with 1 again. Each step
        // finds a finished answer to the previous list, discards it and starts a job for the new
        // one.
        const auto stepped = retirement.step(*l.library, request_in_use(1 + frame % 2), queue);
        ASSERT_TRUE(stepped.has_value()) << frame;
        EXPECT_FALSE(stepped->has_value()) << frame;
        EXPECT_FALSE(retirement.holds_trimmed()) << frame;
        // The job has answered before the next frame polls; its answer is for another request.
        ASSERT_TRUE(eventually([&] {
            return GameArenaLibraryTestAccess::retirement_finished(*l.library);
        })) << frame;
    }
    // None of the 40 answers matched the request that was current when it was polled, so the host
    // was given nothing.
    EXPECT_EQ(queued, 0);
    // Every frame restarted the job.
    EXPECT_EQ(std::ranges::count(journal().events(), std::string("retirement ran")),
              static_cast<std::ptrdiff_t>(kFrames));

    // A list equal to the last one, in a new object, is the same request: its answer is taken
    // and handed to the host.
    const auto settled = retirement.step(*l.library, request_in_use(1 + (kFrames - 1) % 2), queue);
    ASSERT_TRUE(settled.has_value());
    ASSERT_TRUE(settled->has_value());
    // The fake job returns the manifest unchanged, so both models are still in it.
    EXPECT_EQ((*settled)->size(), 2u);
    EXPECT_EQ(queued, 1);
}

}  // namespace

}  // namespace arena_library_requested_test
