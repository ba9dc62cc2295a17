// The projectile event stream over real weapon journals: admission by priority into the queue of
// 64, frames of eight with their repeats, ticks stamped at first send, rebinding on an arena
// change, entries lost from the rings, poison entries skipped, and 10,000 random steps against an
// independent model (tools/oracles/projectile_stream_model.py).

#include "drav_server/projectile_event_stream.h"

#include "drav_runtime/guided_weapon_events.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "drav_core/bits.h"
#include "drav_test/python.h"
#include "drav_test/split_mix.h"

namespace projectile_event_stream_test {

namespace {

using namespace drav_server;
using namespace drav_server::projectile_event_stream;
using drav_protocol::ReplicatedProjectileKind;
using drav_runtime::PlasmaImpactEvent;
using drav_runtime::PlasmaLaunchEvent;
using Error = OfficialProjectileEventStreamError;

// One such coordinate is enough to make a position unusable for the stream.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The four journals of one round, as the weapon worlds keep them.
struct Journals {
    // Identifies the arena to the stream. A changed number makes the stream empty its queue and
    // read the journals afresh; restart() leaves it alone, so a case decides for itself which kind
    // of change it plays.
    std::uint64_t epoch = 1;
    drav_runtime::PlasmaLaunchJournal plasma_launches;
    drav_runtime::PlasmaImpactJournal plasma_impacts;
    GuidedLaunchJournal guided_launches;
    GuidedDetonationJournal guided_detonations;
    // When false, source() leaves out both guided journals, as for a round without a guided world.
    // The entries they hold stay where they are.
    bool guided = true;

    // The result points into this object, so it is valid only while the Journals lives in place.
    // The cases build a new one for each observation, which also picks up the current epoch and
    // guided flag.
    ProjectileJournalSource source() const {
        ProjectileJournalSource s;
        s.arena_epoch = epoch;
        s.plasma_launches = &plasma_launches;
        s.plasma_impacts = &plasma_impacts;
        if (guided) {
            s.guided_launches = &guided_launches;
            s.guided_detonations = &guided_detonations;
        }
        return s;
    }

    // A new round or arena: the weapon worlds start again, their journals from sequence 1.
    void restart() {
        plasma_launches = {};
        plasma_impacts = {};
        guided_launches = {};
        guided_detonations = {};
    }

    // Player 3 and the deployable cannon are fixed here. Later checks expect them as owner and
    // weapon source, and the random run writes them as the literals 3 and 1, so they have to
    // change together.
    void plasma_launch(std::uint64_t tick, std::uint8_t slot, std::uint16_t charge = 500,
                       drav_simulation::Float3 muzzle = {1.0f, 2.0f, 3.0f}) {
        PlasmaLaunchEvent e;
        e.server_tick = tick;
        e.projectile_id = slot;
        e.player_id = drav_gameplay::PlayerId{3};
        e.source = drav_runtime::PlasmaProjectileSource::DeployableCannon;
        e.shot.charge_permille = charge;
        e.muzzle.position = muzzle;
        ASSERT_TRUE(plasma_launches.append(e));
    }

    // No tick is set on an impact: the stream stamps it with the tick of the first frame that
    // carries it. The position is chosen with a half to round, as -0.125 becomes -12 hundredths.
    void plasma_impact(std::uint8_t slot, drav_runtime::PlasmaImpactLayer layer,
                       drav_runtime::PlasmaImpactTarget target = {}) {
        PlasmaImpactEvent e;
        e.projectile_id = slot;
        e.layer = layer;
        e.target = target;
        e.position = {-0.125f, 0.5f, 10.0f};
        e.shot.charge_permille = 900;
        e.source = drav_runtime::PlasmaProjectileSource::ShipCannon;
        ASSERT_TRUE(plasma_impacts.append(e));
    }

    // The slot becomes an identity by adding 1000, so slot 71 is reported as 1071 and cannot be
    // confused with a plasma projectile.
    void guided_launch(std::uint64_t tick, std::uint8_t slot,
                       drav_gameplay::GuidedPayload payload = drav_gameplay::GuidedPayload::Emp) {
        drav_runtime::GuidedLaunchEvent e;
        e.server_tick = tick;
        e.projectile_slot = slot;
        e.player_id = drav_gameplay::PlayerId{5};
        e.payload = payload;
        e.launch_position = {0.0f, 1.0f, 0.0f};
        ASSERT_TRUE(guided_launches.append(e));
    }

    void guided_detonation(std::uint8_t slot) {
        drav_runtime::GuidedDetonationEvent e;
        e.projectile_slot = slot;
        e.payload = drav_gameplay::GuidedPayload::Kinetic;
        e.position = {4.0f, 5.0f, 6.0f};
        ASSERT_TRUE(guided_detonations.append(e));
    }
};

// The identity decides the projectile kind, so the two agree: 1000 and above is a rocket, below
// that plasma. The sequence is left at its default because the stream gives out its own numbers.
ReplicatedProjectileEvent::Fields event_of(ProjectileEventKind kind, std::int32_t identity = 1) {
    ReplicatedProjectileEvent::Fields f;
    f.identity = identity;
    f.event_kind = kind;
    f.kind = identity >= 1000 ? ReplicatedProjectileKind::KineticRocket
                              : ReplicatedProjectileKind::Plasma;
    return f;
}

// Launches ask for two sends and everything else for four, including detonations, which get eight
// when they come from a journal. Cases that count sends of detonations therefore use journals
// instead of this helper.
void enqueue(OfficialProjectileEventStream& stream, ProjectileEventKind kind,
             std::int32_t identity = 1) {
    const bool launch = kind == ProjectileEventKind::Launch;
    ASSERT_TRUE(stream.enqueue_with_source(event_of(kind, identity), launch ? 2 : 4, launch ? 1 : 0,
                                           drav_gameplay::PlayerId{}, 0, launch));
}

// Front to back, which is the order in which the next frame will take them.
std::vector<std::uint64_t> queued_sequences(const OfficialProjectileEventStream& stream) {
    std::vector<std::uint64_t> out;
    for (const auto& entry : stream.entries())
        out.push_back(entry.event.fields().sequence);
    return out;
}

std::vector<std::uint64_t> sequences(const ProjectileEventFrame& frame) {
    std::vector<std::uint64_t> out;
    for (const auto& e : frame.events())
        out.push_back(e.fields().sequence);
    return out;
}

// Both ends are included, so range(1, 8) holds eight numbers.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = first; s <= last; ++s)
        out.push_back(s);
    return out;
}

// There are two layers to open: the outer one holds an error, the inner one is empty when nothing
// is queued. Use this only where a frame must exist, because the result is opened even after a
// failed check.
ProjectileEventFrame frame(OfficialProjectileEventStream& stream, std::uint64_t tick) {
    auto f = stream.frame_for_snapshot(tick);
    EXPECT_TRUE(f && *f);
    return **f;
}

TEST(ProjectileEventStream, FirstObservationAfter150LaunchesKeepsTheNewest64) {
    Journals j;
    // The remainder keeps slots within 0 to 99, the range a plasma identity may have, while tick
    // 100 + s tells which launch an entry came from.
    for (std::uint64_t s = 1; s <= 150; ++s)
        j.plasma_launch(100 + s, static_cast<std::uint8_t>(s % 100));
    OfficialProjectileEventStream stream;
    const auto report = stream.observe_runtime(j.source());
    ASSERT_TRUE(report);
    // Entries lost from the ring or dropped by a full queue are not rejections; that count is for
    // entries that could not be turned into an event.
    EXPECT_EQ(report->rejected, 0u);
    // Launches 1-50 left the ring; 51-114 are queued as 1-64; 115-150 were dropped by the full
    // queue but spent 65-100.
    ASSERT_EQ(stream.entries().size(), 64u);
    EXPECT_EQ(queued_sequences(stream), range(1, 64));
    EXPECT_EQ(stream.entries().front().event.fields().tick, 151u);
    EXPECT_EQ(stream.entries().back().event.fields().tick, 214u);
    // The ring kept 100 launches, 51 to 150, and each took a number whether or not it found room,
    // so the next one is 101.
    EXPECT_EQ(stream.next_event_sequence(), 101u);
    // Cursors count journal entries, not stream numbers, hence 150 here against 100 numbers spent.
    EXPECT_EQ(stream.cursors()[0], 150u);
}

TEST(ProjectileEventStream, AFullQueueOfLaunchesDropsALaunchAndYieldsToAnImpact) {
    OfficialProjectileEventStream stream;
    for (int i = 0; i < 64; ++i)
        enqueue(stream, ProjectileEventKind::Launch);
    enqueue(stream, ProjectileEventKind::Launch);  // 65: dropped
    EXPECT_EQ(queued_sequences(stream), range(1, 64));
    enqueue(stream, ProjectileEventKind::ShieldImpact);  // 66: evicts launch 1, goes first
    auto expected = range(2, 64);
    // An impact ranks above launches, so it goes to the front of the 63 that remain after the
    // oldest launch was evicted.
    expected.insert(expected.begin(), 66);
    EXPECT_EQ(queued_sequences(stream), expected);
    // The dropped launch used up 65, so a gap in the numbers does not mean that an event was lost
    // on the way.
    EXPECT_EQ(stream.next_event_sequence(), 67u);
}

TEST(ProjectileEventStream, AFullQueueOfDetonationsTakesOnlyANewDetonation) {
    OfficialProjectileEventStream stream;
    for (int i = 0; i < 64; ++i)
        enqueue(stream, ProjectileEventKind::Detonation, 1000);
    enqueue(stream, ProjectileEventKind::SolidImpact);  // 65: dropped
    enqueue(stream, ProjectileEventKind::Launch);       // 66: dropped
    EXPECT_EQ(queued_sequences(stream), range(1, 64));
    enqueue(stream, ProjectileEventKind::Detonation, 1000);  // 67: evicts 1, joins the tail
    auto expected = range(2, 64);
    // Among equals the oldest gives way and the newcomer stands last, so the queue stays in order
    // of arrival.
    expected.push_back(67);
    EXPECT_EQ(queued_sequences(stream), expected);
}

TEST(ProjectileEventStream, PlacesImpactsBeforeLaunchesAndDetonationsFirst) {
    OfficialProjectileEventStream stream;
    enqueue(stream, ProjectileEventKind::Launch);            // 1
    enqueue(stream, ProjectileEventKind::SolidImpact);       // 2
    enqueue(stream, ProjectileEventKind::Launch);            // 3
    enqueue(stream, ProjectileEventKind::Detonation, 1000);  // 4
    enqueue(stream, ProjectileEventKind::ShieldImpact);      // 5
    enqueue(stream, ProjectileEventKind::Detonation, 1000);  // 6
    // Detonations first, then impacts, then launches, each group in order of arrival. Solid and
    // shield impacts share one rank, which is why 2 stands before 5.
    EXPECT_EQ(queued_sequences(stream), (std::vector<std::uint64_t>{4, 6, 2, 5, 1, 3}));
}

TEST(ProjectileEventStream, TenQueuedGiveEightAndTheTwoOthersLeadTheNext) {
    OfficialProjectileEventStream stream;
    // Each launch has two sends, so ten of them need twenty places, more than two frames of eight
    // can give.
    for (int i = 0; i < 10; ++i)
        enqueue(stream, ProjectileEventKind::Launch);
    const auto first = frame(stream, 300);
    EXPECT_EQ(sequences(first), range(1, 8));
    // first_sent lists the numbers that the latest frame carried for the first time, not all that
    // it carried.
    EXPECT_EQ(std::vector<std::uint64_t>(stream.first_sent().begin(), stream.first_sent().end()),
              range(1, 8));
    // After a frame, entries with sends left move behind those that have not been sent yet.
    // Without that, 1 to 8 would fill the next frame as well and 9 and 10 would have to wait.
    EXPECT_EQ(queued_sequences(stream),
              (std::vector<std::uint64_t>{9, 10, 1, 2, 3, 4, 5, 6, 7, 8}));
    const auto second = frame(stream, 303);
    // The second frame starts with 9 and 10 and fills its other six places with the second sends
    // of 1 to 6.
    EXPECT_EQ(sequences(second), (std::vector<std::uint64_t>{9, 10, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<std::uint64_t>(stream.first_sent().begin(), stream.first_sent().end()),
              (std::vector<std::uint64_t>{9, 10}));
}

TEST(ProjectileEventStream, EachKindIsSentItsNumberOfTimesUnderOneTick) {
    // One event of each rank, numbered launch 1, impact 2 and detonation 3. Numbers follow the
    // order of reading, while the queue turns that order round by rank.
    Journals j;
    j.plasma_launch(880, 4);
    j.plasma_impact(4, drav_runtime::PlasmaImpactLayer::Hull,
                    drav_runtime::PlasmaImpactTarget::of_player(drav_gameplay::PlayerId{7}));
    j.guided_detonation(3);
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    // Detonation 3 leads, then impact 2, then launch 1.
    EXPECT_EQ(queued_sequences(stream), (std::vector<std::uint64_t>{3, 2, 1}));
    // Indexed by sequence number, so place 0 stays unused. In ticks a zero means not seen yet,
    // which works because no event here has tick 0.
    std::array<int, 4> sends{};
    std::array<std::uint64_t, 4> ticks{};
    // Twelve frames are offered although eight should do. The loop ends at the first empty answer,
    // so extra sends would be counted, not cut off.
    for (std::uint64_t tick = 900; tick < 900 + 3 * 12; tick += 3) {
        const auto f = stream.frame_for_snapshot(tick);
        ASSERT_TRUE(f);
        if (!*f) break;
        for (const auto& e : (*f)->events()) {
            const auto q = e.fields().sequence;
            ++sends[q];
            if (ticks[q] == 0) ticks[q] = e.fields().tick;
            EXPECT_EQ(e.fields().tick, ticks[q]) << q;
        }
    }
    EXPECT_EQ(sends[1], 2);
    EXPECT_EQ(sends[2], 4);
    // All three events fit into one frame, so the longest-lived one fixes the number of frames:
    // eight, from tick 900 to 921, with nothing left at 924.
    EXPECT_EQ(sends[3], 8);
    EXPECT_EQ(ticks[1], 880u);  // a launch keeps its own tick
    EXPECT_EQ(ticks[2], 900u);  // the others take their first frame's
    EXPECT_EQ(ticks[3], 900u);
    // Eight detonation sends later the queue is empty: no frame, and never one of no events.
    const auto none = stream.frame_for_snapshot(999);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
    EXPECT_TRUE(stream.first_sent().empty());
}

TEST(ProjectileEventStream, AnImpactCarriesTheTickOfItsFirstFrameInEveryFrame) {
    Journals j;
    j.plasma_impact(9, drav_runtime::PlasmaImpactLayer::Shield,
                    drav_runtime::PlasmaImpactTarget::of_socket(
                        drav_runtime::PlasmaImpactTarget::Kind::RelayShield,
                        drav_simulation::power_grid::SocketIndex{12}));
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    const auto& source = stream.entries().front().source_record;
    ASSERT_TRUE(source);
    // The queue entry keeps the whole journal record beside the converted event. It is checked
    // before the first frame, because after four sends the entry is gone.
    EXPECT_EQ(*source, *j.plasma_impacts.find(1));
    // Four frames for the four sends of an impact. The frame's own tick moves on while the event's
    // tick stays at 900.
    for (const std::uint64_t tick : {900u, 903u, 906u, 909u}) {
        const auto f = frame(stream, tick);
        ASSERT_EQ(f.events().size(), 1u);
        const auto& e = f.events()[0].fields();
        EXPECT_EQ(f.server_tick(), tick);
        EXPECT_EQ(e.tick, 900u);
        EXPECT_EQ(e.event_kind, ProjectileEventKind::ShieldImpact);
        // A hit on a relay shield names a socket and no player, so one of the two target fields
        // stays empty.
        EXPECT_EQ(e.socket, 12);
        EXPECT_FALSE(e.target_player);
        // Positions become whole hundredths: 0.5 gives 50 and 10 gives 1000. The half in -12.5
        // goes up to -12, not away from zero to -13.
        EXPECT_EQ(e.position, (drav_protocol::Vector3i{-12, 50, 1000}));
        EXPECT_EQ(e.charge, 900);
    }
    EXPECT_TRUE(stream.entries().empty());
}

TEST(ProjectileEventStream, QueueEntriesKeepOwnerAndWeaponSource) {
    Journals j;
    // Slot 99 and charge 1000 are the highest values accepted for plasma; slot 100 and charge 1001
    // are refused in a later case.
    j.plasma_launch(10, 99, 1000, {0.125f, -0.125f, 1.234f});
    j.guided_launch(11, 71);
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    const auto entries = stream.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].event.fields().identity, 99);
    // Halves round upwards on both sides of zero: 12.5 becomes 13 and -12.5 becomes -12, while
    // 123.4 drops to 123. Rounding away from zero would give -13 for the second.
    EXPECT_EQ(entries[0].event.fields().position, (drav_protocol::Vector3i{13, -12, 123}));
    EXPECT_EQ(entries[0].event.fields().charge, 1000);
    EXPECT_EQ(entries[0].owner, drav_gameplay::PlayerId{3});
    EXPECT_EQ(entries[0].weapon_source, 1);  // deployable cannon
    EXPECT_EQ(entries[0].source_kind, 1);
    // Launches carry no copy of their journal record, unlike the impact in the case above.
    EXPECT_FALSE(entries[0].source_record);
    EXPECT_EQ(entries[1].event.fields().identity, 1071);
    EXPECT_EQ(entries[1].event.fields().kind, ReplicatedProjectileKind::EmpRocket);
    EXPECT_EQ(entries[1].owner, drav_gameplay::PlayerId{5});
    // A guided launch has no plasma weapon source, and 255 stands in that place.
    EXPECT_EQ(entries[1].weapon_source, 255);
}

TEST(ProjectileEventStream, AnArenaChangeEmptiesTheQueueAndKeepsTheNumbering) {
    Journals j;
    for (std::uint8_t s = 0; s < 5; ++s)
        j.plasma_launch(50, s);
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    ASSERT_EQ(stream.entries().size(), 5u);
    // The epoch and the journals change together. The stream had read five entries, yet it must
    // take entry 1 of the new journal, so its cursors have to start again with the new epoch.
    j.epoch = 2;
    j.restart();
    j.plasma_launch(60, 1);
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    EXPECT_EQ(stream.binding(), 2u);
    // The five old events are gone, but their numbers are not used again: the first event of the
    // new arena is 6.
    EXPECT_EQ(queued_sequences(stream), (std::vector<std::uint64_t>{6}));
    EXPECT_EQ(stream.entries()[0].event.fields().tick, 60u);
}

TEST(ProjectileEventStream, ARoundResetReadsTheNewRoundFromItsFirstEntry) {
    Journals j;
    for (std::uint8_t s = 0; s < 5; ++s)
        j.plasma_launch(50, s);
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    // The epoch does not change between rounds, so nothing but this call tells the stream that the
    // journals begin again. It clears the queue and the cursors and leaves the binding as it is.
    stream.round_reset();
    EXPECT_TRUE(stream.entries().empty());
    EXPECT_EQ(stream.cursors(), (std::array<std::uint64_t, 4>{}));
    EXPECT_EQ(stream.binding(), 1u);
    j.restart();
    j.plasma_launch(70, 8);
    j.plasma_launch(71, 9);
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    // Numbers carry on across rounds as they do across arenas.
    EXPECT_EQ(queued_sequences(stream), (std::vector<std::uint64_t>{6, 7}));
    EXPECT_EQ(stream.entries()[0].event.fields().tick, 70u);
}

TEST(ProjectileEventStream, APoisonEntryIsReportedOnceAndSkipped) {
    using J = Journals;
    // The append member is a plain function pointer, which works because the lambdas in the rows
    // capture nothing. Each row puts one unusable entry into the plasma launch journal.
    struct Row {
        const char* name;
        void (*append)(J&, std::uint8_t slot);
        Error error;
    };
    const Row rows[] = {
        {"NaN muzzle",
         [](J& j, std::uint8_t s) {
             j.plasma_launch(40, s, 500, {0.0f, kNaN, 0.0f});
         },
         Error::non_finite_position()},
        {"tick 2^63", [](J& j, std::uint8_t s) { j.plasma_launch(std::uint64_t{1} << 63, s); },
         Error::protocol(ProjectileEventValueError::Timeline)},
        {"charge 1001", [](J& j, std::uint8_t s) { j.plasma_launch(40, s, 1001); },
         Error::protocol(ProjectileEventValueError::Permille)},
        {"slot 100", [](J& j, std::uint8_t) { j.plasma_launch(40, 100); },
         Error::protocol(ProjectileEventValueError::ProjectileIdentity)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Journals j;
        for (std::uint8_t s = 1; s <= 10; ++s) {
            // The seventh of ten launches is the bad one, so good entries stand on both sides and
            // the report must name journal sequence 7.
            if (s == 7) {
                row.append(j, s);
            } else {
                j.plasma_launch(40, s);
            }
        }
        // The other journals must still be read after the bad entry, so each guided journal gets
        // one event.
        j.guided_launch(41, 0);
        j.guided_detonation(0);
        OfficialProjectileEventStream stream;
        const auto report = stream.observe_runtime(j.source());
        ASSERT_TRUE(report);
        // One rejection, with its journal, its sequence there and the reason. The report keeps
        // details of the first rejection and a count for all.
        EXPECT_EQ(*report, (ObservationReport{1, JournalRejection{ProjectileJournal::PlasmaLaunches,
                                                                  7, row.error}}));
        // Launches 1-6 and 8-10 took 1-9, the guided launch 10, the detonation 11.
        EXPECT_EQ(stream.entries().size(), 11u);
        // Nine launches, one guided launch and one detonation make eleven numbers. The rejected
        // entry took none, unlike an event dropped by a full queue.
        EXPECT_EQ(stream.next_event_sequence(), 12u);
        std::vector<std::int32_t> identities;
        for (const auto& e : stream.entries())
            identities.push_back(e.event.fields().identity);
        // The detonation leads by rank. The guided launch ranks with the plasma launches and was
        // numbered after them, so the same identity 1000 appears at both ends.
        EXPECT_EQ(identities, (std::vector<std::int32_t>{1000, 1, 2, 3, 4, 5, 6, 8, 9, 10, 1000}));
        const auto again = stream.observe_runtime(j.source());
        ASSERT_TRUE(again);
        // The cursor has moved past the bad entry, so a second look finds nothing new and does not
        // report it again.
        EXPECT_EQ(*again, ObservationReport{});
        EXPECT_EQ(stream.entries().size(), 11u);
    }
}

TEST(ProjectileEventStream, EntriesLostOrEmptyArePassedOver) {
    Journals j;
    j.guided_launch(5, 1);
    j.guided_launch(6, 2, static_cast<drav_gameplay::GuidedPayload>(2));  // the empty marker
    j.guided_launch(7, 3);
    j.guided = false;  // no guided world: its journals are not read
    OfficialProjectileEventStream stream;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    EXPECT_TRUE(stream.entries().empty());
    // The entries were kept while the journal was hidden and their cursor did not move, so turning
    // the flag back on delivers them late and not never.
    j.guided = true;
    ASSERT_TRUE(stream.observe_runtime(j.source()));
    std::vector<std::int32_t> identities;
    for (const auto& e : stream.entries())
        identities.push_back(e.event.fields().identity);
    EXPECT_EQ(identities, (std::vector<std::int32_t>{1001, 1003}));
    // The cursor also passes the entry with the empty marker, which gave no event and so would
    // never be used up otherwise.
    EXPECT_EQ(stream.cursors()[1], 3u);
}

TEST(ProjectileEventStream, RefusedAdmissionsSpendNoSequence) {
    OfficialProjectileEventStream stream;
    // The lowest tick with the top bit set is refused, so event ticks have to fit into 63 bits.
    auto late = event_of(ProjectileEventKind::Launch);
    late.tick = std::uint64_t{1} << 63;
    EXPECT_EQ(stream.enqueue_with_source(late, 2, 1, {}, 0, true).error(),
              Error::protocol(ProjectileEventValueError::Timeline));
    EXPECT_EQ(
        stream.enqueue_with_source(event_of(ProjectileEventKind::Launch, 100), 2, 1, {}, 0, true)
            .error(),
        Error::protocol(ProjectileEventValueError::ProjectileIdentity));
    // Validation comes before numbering. A refused event leaves the next number at 1, whereas one
    // dropped for lack of room would have used it.
    EXPECT_EQ(stream.next_event_sequence(), 1u);
    // The frame tick is checked even with nothing queued: the answer is an error, not an empty
    // frame.
    EXPECT_EQ(stream.frame_for_snapshot(std::uint64_t{1} << 63).error(),
              Error::protocol(ProjectileEventValueError::Timeline));
}

TEST(ProjectileEventStreamError, TextsAndDebugForms) {
    EXPECT_EQ(Error::non_finite_position().message(),
              "projectile presentation position is not finite");
    EXPECT_EQ(Error::timeline_overflow().message(), "projectile presentation sequence overflowed");
    EXPECT_EQ(Error::protocol(ProjectileEventValueError::Permille).message(),
              "projectile event charge is outside 0..=1000");
    // The debug form names the variant and its inner value. The random run below compares these
    // strings, so the script has to spell them in the same way.
    EXPECT_EQ(debug_string(Error::protocol(ProjectileEventValueError::Capacity)),
              "Protocol(Capacity)");
    EXPECT_EQ(debug_string(Error::non_finite_position()), "NonFinitePosition");
    EXPECT_EQ(debug_string(Error::timeline_overflow()), "TimelineOverflow");
}

// ---- The model check ----

std::string hex(float v) {
    // Floats cross to the script as their bit pattern in eight hex digits, so NaN, infinity and
    // the last bit arrive unchanged. Decimal text could round them. Sixteen characters leave room
    // for the digits and the final zero.
    char text[16];
    std::snprintf(text, sizeof text, "%08" PRIx32, drav_core::bit_cast<std::uint32_t>(v));
    return text;
}

// One line for each observation, in the format that the script prints. Dashes fill the places of a
// missing rejection, and the first rejection is opened only once the count is known not to be
// zero.
std::string report_line(const std::expected<ObservationReport, Error>& report) {
    if (!report) return "obs error " + debug_string(report.error());
    if (report->rejected == 0) return "obs 0 - 0 -";
    const auto& first = *report->first_rejection;
    return "obs " + std::to_string(report->rejected) + " " +
           std::string(debug_name(first.journal)) + " " + std::to_string(first.journal_sequence) +
           " " + debug_string(first.error);
}

// Must be called right after its frame, because the numbers after "first" are read from the stream
// and describe the latest frame.
std::string frame_line(const OfficialProjectileEventStream& stream,
                       const std::expected<std::optional<ProjectileEventFrame>, Error>& f) {
    if (!f) return "frame error " + debug_string(f.error());
    if (!*f) return "frame none";
    std::string line = "frame " + std::to_string((*f)->server_tick()) + " " +
                       std::to_string((*f)->events().size());
    for (const auto& event : (*f)->events()) {
        const auto& e = event.fields();
        // Enums are written as numbers, and a missing player or socket as -1, which no real index
        // uses.
        line += " ; " + std::to_string(e.sequence) + " " + std::to_string(e.tick) + " " +
                std::to_string(e.identity) + " " + std::to_string(int(e.kind)) + " " +
                std::to_string(int(e.event_kind)) + " " + std::to_string(e.position[0]) + " " +
                std::to_string(e.position[1]) + " " + std::to_string(e.position[2]) + " " +
                std::to_string(e.target_player ? int(e.target_player->value) : -1) + " " +
                std::to_string(e.socket ? int(*e.socket) : -1) + " " + std::to_string(e.charge);
    }
    line += " ; first";
    for (const auto q : stream.first_sent())
        line += " " + std::to_string(q);
    return line;
}

TEST(ProjectileEventStream, TenThousandRandomStepsMatchTheModel) {
    // A fixed seed makes each run the same, so a reported line number leads back to the same step.
    drav_test::SplitMix64 rng{0x57AE4Du};
    Journals j;
    OfficialProjectileEventStream stream;
    // Each step is done at once on the real stream and also noted as text. The script replays the
    // notes afterwards, so a step that is not noted faithfully shows up as a difference.
    std::string steps;
    std::string ours;
    std::uint64_t tick = 30;
    // About one value in forty is NaN and one in forty infinite. The others are multiples of 1/64
    // up to 3125 either way, which a float holds exactly. Some of them, such as 8/64 = 0.125, fall
    // on a half hundredth and so test the rounding.
    const auto coordinate = [&] {
        switch (rng.below(40)) {
            case 0:
                return kNaN;
            case 1:
                return std::numeric_limits<float>::infinity();
            default:
                return static_cast<float>(rng.between(-200000, 200000)) / 64.0f;
        }
    };
    for (int step = 0; step < 10000; ++step) {
        // The limits below add up: 22 in 100 plasma launches, 10 guided launches, 18 impacts, 8
        // detonations, 18 observations, 20 frames, one arena change, one round reset and 2
        // switches of the guided world.
        const int roll = rng.below(100);
        if (roll < 22) {
            // Mostly sound launches; now and then a tick, charge or slot the wire refuses.
            const std::uint64_t t = rng.below(50) == 0 ? (std::uint64_t{1} << 63) + 5 : tick;
            const std::uint16_t charge = rng.below(50) == 0 ? 1001 : rng.below<std::uint16_t>(1001);
            // 100 is the first plasma slot that is refused.
            const std::uint8_t slot = rng.below(60) == 0 ? 100 : rng.below<std::uint8_t>(100);
            // Drawn into named variables, so the order x, y, z is certain and the same seed keeps
            // giving the same steps.
            const float x = coordinate(), y = coordinate(), z = coordinate();
            j.plasma_launch(t, slot, charge, {x, y, z});
            steps += "PL " + std::to_string(t) + " " + std::to_string(slot) + " 3 1 " +
                     std::to_string(charge) + " " + hex(x) + " " + hex(y) + " " + hex(z) + "\n";
        } else if (roll < 32) {
            // Guided slots run from 0 to 71, so 72 is the first one refused.
            const std::uint8_t slot = rng.below(60) == 0 ? 72 : rng.below<std::uint8_t>(72);
            // Payload 2 is the empty marker, which should be passed over without an event.
            const auto payload = rng.below<std::uint8_t>(3);
            drav_runtime::GuidedLaunchEvent e;
            e.server_tick = tick;
            e.projectile_slot = slot;
            e.player_id = drav_gameplay::PlayerId{5};
            e.payload = static_cast<drav_gameplay::GuidedPayload>(payload);
            e.launch_position = {coordinate(), coordinate(), coordinate()};
            // With the guided world off the entry goes nowhere, but the random numbers are drawn
            // and the step is noted all the same. The script has to keep track of the switch and
            // ignore such steps itself.
            if (j.guided) {
                ASSERT_TRUE(j.guided_launches.append(e));
            }
            steps += "GL " + std::to_string(tick) + " " + std::to_string(slot) + " 5 " +
                     std::to_string(payload) + " " + hex(e.launch_position[0]) + " " +
                     hex(e.launch_position[1]) + " " + hex(e.launch_position[2]) + "\n";
        } else if (roll < 50) {
            PlasmaImpactEvent e;
            e.projectile_id = rng.below<std::uint8_t>(100);
            e.source = static_cast<drav_runtime::PlasmaProjectileSource>(rng.below(3));
            const auto target = rng.below<std::uint8_t>(6);
            // One number serves as both player and socket. The target kind decides which of them
            // matters, and the note needs a single field for it.
            const auto value = rng.below<std::uint16_t>(24);
            e.target.kind = static_cast<drav_runtime::PlasmaImpactTarget::Kind>(target);
            e.target.player = drav_gameplay::PlayerId{static_cast<std::uint8_t>(value)};
            e.target.socket = drav_simulation::power_grid::SocketIndex{value};
            e.layer = static_cast<drav_runtime::PlasmaImpactLayer>(rng.below(3));
            e.shot.charge_permille = rng.below<std::uint16_t>(1001);
            e.position = {coordinate(), coordinate(), coordinate()};
            ASSERT_TRUE(j.plasma_impacts.append(e));
            steps += "PI " + std::to_string(e.projectile_id) + " " + std::to_string(int(e.source)) +
                     " " + std::to_string(target) + " " + std::to_string(value) + " " +
                     std::to_string(int(e.layer)) + " " + std::to_string(e.shot.charge_permille) +
                     " " + hex(e.position.x) + " " + hex(e.position.y) + " " + hex(e.position.z) +
                     "\n";
        } else if (roll < 58) {
            drav_runtime::GuidedDetonationEvent e;
            e.projectile_slot = rng.below<std::uint8_t>(72);
            const auto payload = rng.below<std::uint8_t>(3);
            e.payload = static_cast<drav_gameplay::GuidedPayload>(payload);
            e.position = {coordinate(), coordinate(), coordinate()};
            if (j.guided) {
                ASSERT_TRUE(j.guided_detonations.append(e));
            }
            steps += "GD " + std::to_string(e.projectile_slot) + " " + std::to_string(payload) +
                     " " + hex(e.position[0]) + " " + hex(e.position[1]) + " " +
                     hex(e.position[2]) + "\n";
        } else if (roll < 76) {
            steps += "OBS\n";
            ours += report_line(stream.observe_runtime(j.source())) + "\n";
        } else if (roll < 96) {
            // Frames are three ticks apart. Launches between two frames share the tick of the
            // earlier one.
            tick += 3;
            steps += "FRAME " + std::to_string(tick) + "\n";
            const auto f = stream.frame_for_snapshot(tick);
            ours += frame_line(stream, f) + "\n";
        } else if (roll < 97) {
            // The stream is not told of the change; it has to find out from the new epoch at its
            // next observation. Frames taken before then still come from the old queue.
            ++j.epoch;
            j.restart();
            steps += "ARENA\n";
        } else if (roll < 98) {
            // With the epoch unchanged the reset has to reach the stream directly, in the same
            // step as the journals start again.
            j.restart();
            stream.round_reset();
            steps += "ROUND\n";
        } else {
            j.guided = !j.guided;
            // Each switch starts the guided journals empty, while the plasma journals and the
            // epoch carry on.
            j.guided_launches = {};
            j.guided_detonations = {};
            steps += std::string("GUIDED ") + (j.guided ? "on" : "off") + "\n";
        }
    }
    // The script runs once over all the notes, which avoids starting a process for each step.
    const auto model = drav_test::run_python("projectile_stream_model.py", {}, steps);
    ASSERT_EQ(model.status, 0) << model.err;
    // The first differing line, with its number, rather than two long texts.
    std::size_t line = 0, a = 0, b = 0;
    // Runs until both texts are used up, so a missing tail on either side is found: the shorter
    // text then yields an empty line, which differs from the other's.
    while (a < ours.size() || b < model.out.size()) {
        const std::size_t ea = ours.find('\n', a), eb = model.out.find('\n', b);
        const std::string la = ours.substr(a, ea - a), lb = model.out.substr(b, eb - b);
        ASSERT_EQ(la, lb) << "output line " << line;
        // The last line may lack a line break. The search then finds nothing, and the position
        // moves to the end so that the loop can stop.
        a = ea == std::string::npos ? ours.size() : ea + 1;
        b = eb == std::string::npos ? model.out.size() : eb + 1;
        ++line;
    }
    // Observations and frames are 38 in 100 steps, so about 3800 lines are expected. The lower
    // limit keeps two nearly empty outputs from passing as a match.
    EXPECT_GT(line, 3000u);
    // The steps reached the interesting states.
    EXPECT_NE(ours.find("obs 1 "), std::string::npos);
    // A full frame writes its count of eight followed by the separator, which is the text looked
    // for here.
    EXPECT_NE(ours.find(" 8 ; "), std::string::npos);
}

}  // namespace

}  // namespace projectile_event_stream_test
