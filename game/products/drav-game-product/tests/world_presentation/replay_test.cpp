// The replay timeline: recording, frame pairs, interpolation, subject lists, playback start and
// the observer's subject choice.

#include "drav_game_product/world_presentation/replay.h"

#include "drav_protocol/snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <optional>
#include <vector>

namespace replay_test {

namespace wp = drav_game_product::world_presentation;
using drav_client_network::InterpolatedShipFrame;
using drav_client_network::InterpolatedWorldFrame;
using wp::ReplayObservationFrame;
using wp::ReplaySubject;
using wp::ReplayTimeline;

namespace {

// The defaults make a ship that counts as alive for the code under test: visible, with armor above
// zero, and an identity quaternion stored w first. Velocity stays at its default, so tests that
// depend on speed set it themselves.
InterpolatedShipFrame ship(std::uint8_t player, std::array<float, 3> position,
                           std::array<float, 4> rotation = {1, 0, 0, 0}) {
    InterpolatedShipFrame s;
    s.player.value = player;
    s.visible = true;
    s.position = position;
    s.rotation = rotation;
    s.armor = 100.0f;
    return s;
}

// A used slot must be marked occupied, otherwise the frame holding it fails is_valid. The shot,
// status and cell fields keep their defaults, which are valid together, so a test changes just the
// ones it is about.
ReplaySubject subject(std::uint8_t player, std::array<float, 3> position,
                      std::array<float, 4> rotation = {1, 0, 0, 0}) {
    ReplaySubject s;
    s.ship = ship(player, position, rotation);
    s.occupied = true;
    return s;
}

// Packs the subjects into the slots from 0 upwards, since subject_count tells how many leading
// slots are in use. The list must fit the subject array. The sequence also serves as the frame's
// place in time: the sample times in these tests are on the same scale.
ReplayObservationFrame frame(std::uint64_t sequence,
                             std::initializer_list<ReplaySubject> subjects) {
    ReplayObservationFrame f;
    f.sequence = sequence;
    for (const auto& s : subjects)
        f.subjects[f.subject_count++] = s;
    return f;
}

// The result is dereferenced without a check, so the id must be one that try_new accepts.
drav_protocol::StrategicDeployable deployable(std::int64_t id) {
    drav_protocol::StrategicDeployable::Fields fields;
    fields.id = id;
    return *drav_protocol::StrategicDeployable::try_new(fields);
}

}  // namespace

TEST(ReplayTimeline, FramePairClampsToTheEnds) {
    ReplayTimeline t;
    // With nothing recorded there is no frame to clamp to, so the result is empty rather than a
    // pair of null ends.
    EXPECT_FALSE(t.sample_frame_pair(0.0f).has_value());
    ASSERT_TRUE(t.offer(frame(10, {subject(1, {0, 0, 0})})));
    ASSERT_TRUE(t.offer(frame(12, {subject(1, {2, 0, 0})})));
    ASSERT_TRUE(t.offer(frame(14, {subject(1, {4, 0, 0})})));

    struct Row {
        float time;
        std::uint64_t earlier, later;
        float fraction;
    };
    // The rows cover a time before the first frame, on it, between frames and past the last.
    // Sequences are two apart, so the fraction must be divided by the gap: 13.5 lies 1.5 after 12,
    // and 1.5 / 2 gives 0.75. Outside the range both ends are the same end frame and the fraction
    // is 0.
    const Row rows[] = {
        {5.0f, 10, 10, 0.0f},   {10.0f, 10, 10, 0.0f}, {11.0f, 10, 12, 0.5f},
        {13.5f, 12, 14, 0.75f}, {20.0f, 14, 14, 0.0f},
    };
    for (const auto& row : rows) {
        const auto pair = t.sample_frame_pair(row.time);
        ASSERT_TRUE(pair.has_value());
        EXPECT_EQ(pair->earlier->sequence, row.earlier) << row.time;
        EXPECT_EQ(pair->later->sequence, row.later) << row.time;
        EXPECT_FLOAT_EQ(pair->fraction, row.fraction) << row.time;
    }
    // Time 13 is halfway from 12 to 14, so x is halfway from 2 to 4. The two lines below show the
    // clamping reaching the sampled subject: x stays at the first or last recorded value and is
    // not extrapolated.
    EXPECT_FLOAT_EQ(t.sample(1, 13.0f)->ship.position[0], 3.0f);
    EXPECT_FLOAT_EQ(t.sample(1, 2.0f)->ship.position[0], 0.0f);
    EXPECT_FLOAT_EQ(t.sample(1, 99.0f)->ship.position[0], 4.0f);
}

TEST(ReplayTimeline, OnlyNewerValidFramesAreRecordedAndTheRingSlides) {
    // Room for three frames, so the fourth accepted one pushes out the oldest.
    ReplayTimeline t(3);
    EXPECT_TRUE(t.offer(frame(1, {})));
    EXPECT_FALSE(t.offer(frame(1, {})));  // the sequence must advance
    EXPECT_FALSE(t.offer(frame(0, {})));
    // Sequence 2 would be new here, so it is the repeated player 4 that gets the frame refused.
    EXPECT_FALSE(t.offer(frame(2, {subject(4, {0, 0, 0}), subject(4, {1, 0, 0})})));
    auto duplicate_deployables = frame(2, {});
    // The equal ids sit in slots 0 and 5 with unused slots between them, so a check of
    // neighbouring slots alone would miss the repeat.
    duplicate_deployables.deployables[0] = {true, deployable(9)};
    duplicate_deployables.deployables[5] = {true, deployable(9)};
    EXPECT_FALSE(t.offer(duplicate_deployables));
    // With the ids made distinct the same frame is accepted, which also shows that the refused
    // offers did not use up sequence 2.
    duplicate_deployables.deployables[5] = {true, deployable(10)};
    EXPECT_TRUE(t.offer(duplicate_deployables));
    EXPECT_TRUE(t.offer(frame(3, {})));
    EXPECT_TRUE(t.offer(frame(4, {})));
    // Frames 1, 2, 3 and 4 were accepted into three places. Frame 1 is gone, at(0) is the oldest
    // one left, and the refused offers took no place.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t.at(0).sequence, 2u);
    EXPECT_EQ(t.newest().sequence, 4u);
}

TEST(ReplayTimeline, InvalidSubjectsKeepTheFrameOut) {
    struct Row {
        const char* name;
        void (*spoil)(ReplayObservationFrame&);
    };
    // Each row breaks one rule of a frame that is otherwise valid. The lambdas capture nothing,
    // which is what lets them convert to the plain function pointer in Row.
    const Row rows[] = {
        {"zero orientation", [](ReplayObservationFrame& f) { f.subjects[0].ship.rotation = {}; }},
        {"NaN position", [](ReplayObservationFrame& f) { f.subjects[0].ship.position[1] = NAN; }},
        {"empty slot in use", [](ReplayObservationFrame& f) { f.subjects[0].occupied = false; }},
        {"shot without id",
         [](ReplayObservationFrame& f) {
             // State 1 means a shot is present and needs a non-zero id. Kind 255 is the value that
             // goes with an inactive status, so the kind is not what spoils this row.
             f.subjects[0].shot_state = 1;
             f.subjects[0].shot_id = 0;
             f.subjects[0].status_kind = 255;
         }},
        {"kind while inactive",
         [](ReplayObservationFrame& f) {
             // An inactive status must carry kind 255, so kind 1 contradicts it.
             f.subjects[0].shot_state = 0;
             f.subjects[0].status_kind = 1;
         }},
        {"permille b above a",
         [](ReplayObservationFrame& f) {
             // permille_b may not exceed permille_a; 11 against 10 breaks that by the smallest
             // step.
             f.subjects[0].shot_state = 0;
             f.subjects[0].permille_a = 10;
             f.subjects[0].permille_b = 11;
         }},
        {"negative flyby",
         [](ReplayObservationFrame& f) {
             f.flybys[0] = {true, -1, {}, {}};
         }},
    };
    for (const auto& row : rows) {
        auto f = frame(1, {subject(2, {0, 0, 0})});
        // Without this check a row could pass because the starting frame was already invalid, and
        // the spoiling step would prove nothing.
        ASSERT_TRUE(f.is_valid()) << row.name;
        row.spoil(f);
        EXPECT_FALSE(f.is_valid()) << row.name;
    }
}

// When the time falls on a lone frame, both ends of the pair are that frame and the gap between
// their sequences is zero. The fraction then has to be exactly 0 and cannot come from dividing by
// the gap.
TEST(ReplayTimeline, EqualSequencesGiveFractionZero) {
    ReplayTimeline t;
    ASSERT_TRUE(t.offer(frame(7, {subject(1, {0, 0, 0})})));
    const auto pair = t.sample_frame_pair(7.0f);
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->earlier, pair->later);
    EXPECT_EQ(pair->fraction, 0.0f);
}

TEST(ReplayTimeline, SubjectOnlyInTheLaterFrameComesFromItAlone) {
    ReplayTimeline t;
    ASSERT_TRUE(t.offer(frame(1, {subject(1, {0, 0, 0})})));
    ASSERT_TRUE(t.offer(frame(3, {subject(1, {2, 0, 0}), subject(5, {50, 0, 0})})));
    // Time 2 is halfway between the frames, but subject 5 has no earlier position to blend with.
    // It must appear at x 50, not at 25 as a blend with a zeroed slot would give. Subject 9 is in
    // neither frame and gives no sample.
    const auto s = t.sample(5, 2.0f);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->ship.position, (std::array<float, 3>{50, 0, 0}));
    EXPECT_FALSE(t.sample(9, 2.0f).has_value());
}

TEST(ReplayTimeline, OppositeQuaternionsInterpolateWithoutAHalfTurn) {
    // The cosine and sine of 45°, the half angle of a 90° turn. A quaternion and its negation
    // stand for the same rotation, so the second frame is a 90° yaw with all signs flipped, and
    // its dot product with the identity is negative.
    const float c = std::sqrt(0.5f);
    ReplayTimeline t;
    ASSERT_TRUE(t.offer(frame(1, {subject(1, {0, 0, 0}, {1, 0, 0, 0})})));
    ASSERT_TRUE(t.offer(frame(2, {subject(1, {0, 0, 0}, {-c, 0, -c, 0})})));  // -(90° yaw)
    const auto s = t.sample(1, 1.5f);
    ASSERT_TRUE(s.has_value());
    // Halfway to a 90° yaw is a 45° yaw, not a turn through 180°.
    EXPECT_NEAR(s->ship.rotation[0], std::cos(0.3926991f), 1e-5f);
    // 0.3926991 is pi / 8, the half angle of 45°. Blending without first flipping one sign would
    // give (0.146, 0, -0.354, 0), which normalizes to w 0.383 and y -0.924: a 135° turn the other
    // way.
    EXPECT_NEAR(s->ship.rotation[2], std::sin(0.3926991f), 1e-5f);
}

TEST(ReplayTimeline, ShotsInterpolateOnlyWithTheSameIdentity) {
    auto a = subject(1, {0, 0, 0});
    a.shot_state = 1;
    a.shot_id = 77;
    a.shot_position = {0, 0, 0};
    auto b = a;
    b.shot_position = {10, 0, 0};
    ReplayTimeline t;
    ASSERT_TRUE(t.offer(frame(1, {a})));
    ASSERT_TRUE(t.offer(frame(2, {b})));
    // Both frames carry shot id 77, so the position blends: a quarter of the way from 0 to 10 is
    // 2.5.
    EXPECT_FLOAT_EQ(t.sample(1, 1.25f)->shot_position[0], 2.5f);
    // Only the id differs from b, so the pair of frames 2 and 3 holds two different shots and its
    // positions must not be mixed.
    auto c = b;
    c.shot_id = 78;
    ASSERT_TRUE(t.offer(frame(3, {c})));
    const auto s = t.sample(1, 2.5f);
    EXPECT_EQ(s->shot_id, 77u);  // the earlier frame's while the fraction is below 1
    EXPECT_FLOAT_EQ(s->shot_position[0], 10.0f);
}

// The list is the union of the subjects in both frames around the time. Player 3 is in both and is
// listed once, and the ids come out ascending although the frames hold them as 9, 3 and 3, 1.
TEST(ReplayTimeline, SubjectIdsNearAreSortedWithoutRepeats) {
    ReplayTimeline t;
    EXPECT_EQ(t.subject_ids_near(0.0f).count, 0u);
    ASSERT_TRUE(t.offer(frame(1, {subject(9, {}), subject(3, {})})));
    ASSERT_TRUE(t.offer(frame(2, {subject(3, {}), subject(1, {})})));
    const auto ids = t.subject_ids_near(1.5f);
    ASSERT_EQ(ids.count, 3u);
    EXPECT_EQ(ids.ids[0], 1);
    EXPECT_EQ(ids.ids[1], 3);
    EXPECT_EQ(ids.ids[2], 9);
}

// Flybys are matched slot by slot through their id. Slot 0 keeps id 1003 and blends; slot 1
// changes from 4 to 5, so the earlier frame's entry stands until the time reaches the later frame
// itself. An empty timeline yields slots that are not present.
TEST(ReplayFlybys, SameFocusInterpolatesOtherwiseEarlierFrame) {
    auto f1 = frame(1, {});
    f1.flybys[0] = {true, 1003, {0, 0, 0}, {100, 0, 0}};
    f1.flybys[1] = {true, 4, {0, 0, 0}, {90, 0, 0}};
    auto f2 = frame(2, {});
    f2.flybys[0] = {true, 1003, {10, 0, 0}, {100, 0, 0}};
    f2.flybys[1] = {true, 5, {20, 0, 0}, {90, 0, 0}};
    ReplayTimeline t;
    ASSERT_TRUE(t.offer(f1));
    ASSERT_TRUE(t.offer(f2));
    const auto flybys = t.sample_flybys(1.5f);
    EXPECT_FLOAT_EQ(flybys[0].position[0], 5.0f);
    EXPECT_EQ(flybys[1].id, 4);
    EXPECT_EQ(t.sample_flybys(2.0f)[1].id, 5);
    EXPECT_FALSE(ReplayTimeline{}.sample_flybys(0.0f)[0].present);
}

TEST(ReplayRecording, ActorIdsNamePlayersByTheirOwnRule) {
    struct Row {
        const char* text;
        std::optional<std::uint8_t> player;
    };
    // The accepted form is the lower-case prefix, at most one plus sign, then decimal digits to
    // the end of the text. Leading zeros do not count towards a length limit, as the 17-digit row
    // shows, but the value must fit 0 to 255. A minus, a space, a trailing letter or missing
    // digits give no player.
    const Row rows[] = {
        {"player-7", 7},     {"player-007", 7},    {"player-+007", 7},
        {"player-255", 255}, {"player-0", 0},      {"player--7", {}},
        {"player-256", {}},  {"player-", {}},      {"player-+", {}},
        {"player-7a", {}},   {"Player-7", {}},     {"player-00000000000000012", 12},
        {"player- 7", {}},   {"deployable-7", {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(wp::replay::strategic_actor_player(row.text), row.player) << row.text;
}

TEST(ReplayRecording, StatusWordsDecodePerField) {
    struct Row {
        std::uint64_t word;
        std::uint16_t value;
        std::uint8_t active, kind;
        std::uint16_t a, b, c0, c1, c2, v;
        std::uint8_t cls;
    };
    // Fields as the rows fix them: three 10-bit cells from bits 0, 10 and 20, permille_b from bit
    // 30, a 2-bit status code from bit 40, a 6-bit value from bit 42 and a 2-bit class from bit
    // 48. Bits from 50 up are ignored. Code 0 is inactive with kind 255; codes 1 to 3 are active
    // with kind code minus one. permille_a comes from the separate value and is capped, 2000
    // becoming 1000, while a cell of 1023 is kept.
    const Row rows[] = {
        {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
        {0x3FFull | (0x200ull << 10) | (0x001ull << 20), 2000, 0, 255, 1000, 0, 1023, 512, 1, 0, 0},
        {(1ull << 40) | (500ull << 30), 700, 1, 0, 700, 500, 0, 0, 0, 0, 0},
        {(3ull << 40) | (63ull << 42), 0, 1, 2, 0, 0, 0, 0, 0, 63, 0},
        {(2ull << 40) | (3ull << 48) | (0xFFull << 50), 5, 1, 1, 5, 0, 0, 0, 0, 0, 3},
    };
    for (const auto& row : rows) {
        ReplaySubject s;
        wp::replay::decode_status(row.word, row.value, s);
        EXPECT_EQ(s.status_active, row.active) << std::hex << row.word;
        EXPECT_EQ(s.status_kind, row.kind) << std::hex << row.word;
        EXPECT_EQ(s.permille_a, row.a);
        EXPECT_EQ(s.permille_b, row.b);
        EXPECT_EQ(s.cells, (std::array<std::uint16_t, 3>{row.c0, row.c1, row.c2}));
        EXPECT_EQ(s.value, row.v);
        EXPECT_EQ(s.status_class, row.cls);
    }
}

namespace {

// A strategic state of one ship actor.
std::expected<drav_protocol::StrategicState, drav_protocol::StrategicStateValueError>
strategic_with(const drav_protocol::StrategicShip::Fields& actor) {
    const auto ship = drav_protocol::StrategicShip::try_new(actor);
    // A fatal ASSERT_ returns without a value, so a function with a result has to use EXPECT_ here
    // and the callers do their own fatal check on the state.
    EXPECT_TRUE(ship.has_value());
    // The text and digests are dereferenced unchecked, so they must be well formed: a SHA-256
    // digest in hex is 64 characters, which the repeated letters supply.
    drav_protocol::StrategicState::Match match{
        .ruleset_version = *drav_protocol::ProtocolText<128>::try_new("ruleset-test"),
        .ruleset_digest = *drav_protocol::Sha256Digest::try_new(std::string(64, 'a')),
        .arena_gameplay = *drav_protocol::Sha256Digest::try_new(std::string(64, 'b')),
        .tick = 3,
        .hangars = {drav_protocol::StrategicHangarState{1, 3000, 0, 0},
                    drav_protocol::StrategicHangarState{2, 3000, 0, 0}}};
    return drav_protocol::StrategicState::try_new(match, {}, {}, {&*ship, 1}, {});
}

// Presented projectiles as the relay frame fills them: the presentation kind (0 plasma, 1 flare,
// 3 rocket) and the wire kind beside it.
wp::ProjectilePresentation rocket_of(std::uint8_t owner, std::array<float, 3> position) {
    // Presentation kind 3 goes with wire kind 1 here, and the flare below has the two numbers the
    // other way round. Code that reads the wrong one of the two fields would take rockets for
    // flares.
    wp::ProjectilePresentation p{3, owner, position, {0, 0, 90}};
    p.wire_kind = 1;
    return p;
}

wp::ProjectilePresentation flare_of(std::uint8_t owner, std::array<float, 3> position,
                                    std::array<float, 3> velocity = {0, 8, 0}) {
    wp::ProjectilePresentation p{1, owner, position, velocity};
    p.wire_kind = 3;
    return p;
}

}  // namespace

TEST(ReplayRecording, TheShotIsTheShipsFlareNamedByTheFlareItsActorHolds) {
    struct Row {
        const char* name;
        std::optional<std::uint64_t> active_flare;
        std::optional<std::uint64_t> last_flare;
        std::optional<std::uint64_t> last_rocket;
        std::vector<wp::ProjectilePresentation> projectiles;
        std::uint64_t shot_state;
        std::uint64_t shot_id;
    };
    // A shot needs both a flare in flight owned by the ship and a flare sequence on its actor. The
    // active sequence wins over the last one, as 5 over 4 in the first row, and the last one steps
    // in once the active one is gone. The rocket sequence 8 never becomes a shot id; without a
    // match state and id are both 0.
    const std::vector<Row> rows{
        {"active flare", 5, 4, std::nullopt, {flare_of(2, {1, 2, 3})}, 1, 5},
        {"flare outlives the actor's hold",
         std::nullopt,
         4,
         std::nullopt,
         {flare_of(2, {1, 2, 3})},
         1,
         4},
        {"rocket only", std::nullopt, std::nullopt, 8, {rocket_of(2, {1, 2, 3})}, 0, 0},
        {"rocket beside an unlaunched flare", 5, 5, 8, {rocket_of(2, {1, 2, 3})}, 0, 0},
        {"another ship's flare", 5, 5, std::nullopt, {flare_of(6, {1, 2, 3})}, 0, 0},
        {"flare without a flare on the actor",
         std::nullopt,
         std::nullopt,
         8,
         {flare_of(2, {1, 2, 3})},
         0,
         0},
    };
    for (const auto& row : rows) {
        InterpolatedWorldFrame world;
        world.records[world.count++] = ship(2, {0, 0, 0});
        drav_protocol::ReplicatedShip::Fields fields;
        // The replicated record must belong to the same player as the ship, because a ship without
        // a record gets shot_state 2 and the rows could not tell 0 from 1.
        fields.player.value = 2;
        const auto record = drav_protocol::ReplicatedShip::try_new(fields);
        ASSERT_TRUE(record.has_value());
        const std::array<drav_protocol::ReplicatedShip, 1> records{*record};
        drav_protocol::StrategicShip::Fields actor;
        actor.actor = *drav_protocol::StrategicActorId::try_new("player-2");
        actor.active_flare_sequence = row.active_flare;
        actor.last_flare_sequence = row.last_flare;
        actor.last_guided_launch_sequence = row.last_rocket;
        const auto state = strategic_with(actor);
        ASSERT_TRUE(state.has_value()) << row.name;
        wp::replay::RecordingSources sources;
        sources.replicated_ships = records;
        // A pointer into the local state, which therefore has to outlive the build_frame call.
        sources.strategic = &*state;
        sources.projectiles = row.projectiles;
        ReplayObservationFrame f;
        wp::replay::build_frame(world, sources, 1, f);
        const auto& s = f.subjects[0];
        EXPECT_EQ(s.shot_state, row.shot_state) << row.name;
        EXPECT_EQ(s.shot_id, row.shot_id) << row.name;
        if (row.shot_state == 1) {
            EXPECT_EQ(s.shot_position, row.projectiles[0].position) << row.name;
        }
        EXPECT_TRUE(f.is_valid()) << row.name;
    }
}

TEST(ReplayRecording, TwentyFourLiveShipsAreAllRecorded) {
    InterpolatedWorldFrame world;
    for (std::uint8_t p = 0; p < 24; ++p)
        world.records[world.count++] = ship(p, {static_cast<float>(p), 0, 0});
    world.records[3].status_flag_26 = true;  // staged
    world.records[4].visible = false;        // not alive
    ReplayObservationFrame f;
    wp::replay::build_frame(world, {}, 5, f);
    // The staged ship and the invisible one are left out, and the rest are packed without gaps.
    // Slots 0 to 2 hold players 0 to 2, so slot 3 holds player 5.
    EXPECT_EQ(f.subject_count, 22u);
    EXPECT_EQ(f.subjects[3].ship.player.value, 5);
    EXPECT_EQ(f.subjects[0].shot_state, 2u);  // no replicated record
    EXPECT_TRUE(f.is_valid());
    world.records[3].status_flag_26 = false;
    world.records[4].visible = true;
    // The same frame object is filled again. A count of 24 rather than 46 shows that build_frame
    // starts over instead of appending.
    wp::replay::build_frame(world, {}, 6, f);
    EXPECT_EQ(f.subject_count, 24u);
    ReplayTimeline t;
    EXPECT_TRUE(t.offer(f));
}

TEST(ReplayRecording, SubjectsJoinReplicatedRecordShotAndFlag) {
    InterpolatedWorldFrame world;
    world.records[world.count++] = ship(2, {0, 0, 0});
    world.records[world.count++] = ship(6, {0, 0, 0});
    drav_protocol::ReplicatedShip::Fields fields;
    fields.player.value = 2;
    fields.energy = 800;
    // Cells 0 and 1 are full at 1000 and cell 2 is empty, permille_b is 300, and status code 1
    // decodes to active with kind 0. Energy 800 becomes permille_a, which must not be below the
    // 300 for the frame to be valid.
    fields.ordnance_state = 1000u | (1000ull << 10) | (300ull << 30) | (1ull << 40);
    const auto record = drav_protocol::ReplicatedShip::try_new(fields);
    ASSERT_TRUE(record.has_value()) << static_cast<int>(record.error());
    const std::array<drav_protocol::ReplicatedShip, 1> records{*record};

    // The ship has a guided rocket in flight as well as its flare: the shot is the flare.
    drav_protocol::StrategicShip::Fields actor;
    // The plus sign and leading zero still name player 2, so the join has to go through the parsed
    // number and not compare text.
    actor.actor = *drav_protocol::StrategicActorId::try_new("player-+02");
    actor.last_guided_launch_sequence = 9;
    actor.active_flare_sequence = 41;
    const auto state = strategic_with(actor);
    ASSERT_TRUE(state.has_value());

    std::array<wp::ProjectilePresentation, 3> projectiles{};
    projectiles[0] = rocket_of(2, {7, 7, 7});
    projectiles[1] = flare_of(2, {1, 2, 3}, {4, 5, 6});

    wp::replay::RecordingSources sources;
    sources.replicated_ships = records;
    sources.strategic = &*state;
    sources.projectiles = projectiles;
    // The flag belongs to the local player, so it lands on the subject for player 2.
    sources.local_player = 2;
    sources.local_flag = 1;
    ReplayObservationFrame f;
    wp::replay::build_frame(world, sources, 1, f);
    ASSERT_EQ(f.subject_count, 2u);
    const auto& s = f.subjects[0];
    EXPECT_EQ(s.shot_state, 1u);
    EXPECT_EQ(s.shot_id, 41u);
    EXPECT_EQ(s.shot_position, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ(s.permille_a, 800);
    EXPECT_EQ(s.permille_b, 300);
    EXPECT_EQ(s.status_kind, 0);
    EXPECT_EQ(s.flag, 1);
    // Player 6 has no replicated record, which is recorded as state 2 and kept apart from state 0,
    // where the record exists but there is no shot.
    EXPECT_EQ(f.subjects[1].shot_state, 2u);
    EXPECT_TRUE(f.is_valid());

    // The ordnance seek finds the first frame whose subject holds a shot and two full cells.
    ReplayTimeline t;
    // Twenty frames are the least that start_playback accepts. The shot is taken out of frames 1
    // to 8, so frame 9 is the first that the seek can match.
    for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        auto copy = f;
        copy.sequence = seq;
        if (seq < 9) copy.subjects[0].shot_state = 0;
        ASSERT_TRUE(t.offer(copy));
    }
    auto playback = wp::replay::start_playback(t, std::nullopt, 2);
    ASSERT_TRUE(playback.has_value());
    EXPECT_EQ(playback->subject, 2);
    EXPECT_EQ(playback->time, 1.0f);
    EXPECT_EQ(playback->subject_sample.shot_state, 0u);
    EXPECT_TRUE(wp::replay::seek_ordnance(*playback));
    EXPECT_EQ(playback->time, 9.0f);
    EXPECT_EQ(playback->subject_sample.shot_id, 41u);

    // Three full cells is not the fixture the seek looks for.
    ReplayTimeline three;
    for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        auto copy = f;
        copy.sequence = seq;
        // The shot is still there in every frame, so the third full cell alone makes the seek
        // fail.
        copy.subjects[0].cells = {1000, 1000, 1000};
        ASSERT_TRUE(three.offer(copy));
    }
    auto other = wp::replay::start_playback(three, std::nullopt, 2);
    ASSERT_TRUE(other.has_value());
    EXPECT_FALSE(wp::replay::seek_ordnance(*other));
}

// Two slots are filled from what is near the camera: slot 0 from the projectiles, slot 1 from the
// ships. The local player's own ship and projectile are skipped although they are close and fast.
TEST(ReplayRecording, FociPickTheFastestNearOthers) {
    InterpolatedWorldFrame world;
    auto mine = ship(1, {10, 0, 0});
    mine.velocity = {500, 0, 0};
    auto slow = ship(2, {10, 0, 0});
    slow.velocity = {50, 0, 0};
    auto fast = ship(3, {100, 0, 0});
    fast.velocity = {200, 0, 0};
    // The fastest ship of all, but 300 from the eye and so out of range, while the one at 100 is
    // still in range. Player 2 is nearest but slower than player 3, who is chosen.
    auto far = ship(4, {300, 0, 0});
    far.velocity = {900, 0, 0};
    for (const auto& s : {mine, slow, fast, far})
        world.records[world.count++] = s;
    std::array<wp::ProjectilePresentation, 4> projectiles{};
    projectiles[0] = {0, 1, {5, 0, 0}, {300, 0, 0}};   // the player's own
    projectiles[2] = {0, 7, {50, 0, 0}, {130, 0, 0}};  // fast enough
    projectiles[3] = {0, 8, {50, 0, 0}, {100, 0, 0}};  // too slow
    wp::replay::RecordingSources sources;
    sources.projectiles = projectiles;
    sources.local_player = 1;
    sources.camera_eye = std::array<float, 3>{0, 0, 0};
    ReplayObservationFrame f;
    wp::replay::build_frame(world, sources, 1, f);
    EXPECT_TRUE(f.flybys[0].present);
    // Projectile ids are offset by 1000 to keep them apart from player ids: 1002 is the projectile
    // at index 2, not its owner 7. Ship ids are the plain player number, as in slot 1.
    EXPECT_EQ(f.flybys[0].id, 1002);
    EXPECT_TRUE(f.flybys[1].present);
    EXPECT_EQ(f.flybys[1].id, 3);
    // Without a camera position there is nothing to measure nearness from. The frame still holds
    // the flybys of the first call, so build_frame must clear them.
    sources.camera_eye.reset();
    wp::replay::build_frame(world, sources, 2, f);
    EXPECT_FALSE(f.flybys[0].present);
    EXPECT_FALSE(f.flybys[1].present);
}

TEST(ReplayPlayback, NeedsTwentyFramesAndRunsOut) {
    ReplayTimeline t;
    for (std::uint64_t seq = 1; seq <= 19; ++seq)
        ASSERT_TRUE(t.offer(frame(seq, {subject(4, {}), subject(8, {})})));
    EXPECT_FALSE(wp::replay::start_playback(t, std::nullopt, std::nullopt).has_value());
    ASSERT_TRUE(t.offer(frame(20, {subject(4, {}), subject(8, {})})));
    // Both 8 and 4 are in the frames, so the result shows which argument comes first: the earlier
    // replay subject, then the local player.
    auto playback = wp::replay::start_playback(t, 8, 4);
    ASSERT_TRUE(playback.has_value());
    EXPECT_EQ(playback->subject, 8);  // the last replay subject first
    EXPECT_TRUE(playback->subject_sample.occupied);
    // The flags ask for the previous and the next subject. Player 8 is the highest id, so next
    // goes round to 4. The 0.05 s moves the time from 1 to 2, which is 20 frames per second.
    EXPECT_TRUE(wp::replay::step_playback(*playback, false, true, 0.05f));
    EXPECT_EQ(playback->subject, 4);  // next wraps
    EXPECT_FLOAT_EQ(playback->time, 2.0f);
    int updates = 1;
    // Each 1.0 s is cut to 0.1 s, or two frames. Nine such updates take the time from 2 to 20, the
    // last frame, and the one after returns false; with the update before the loop that makes ten.
    while (wp::replay::step_playback(*playback, false, false, 1.0f))
        ++updates;
    EXPECT_EQ(updates, 10);  // two steps per update of at most 0.1 s
}

TEST(ReplayPlayback, CannonPitchSeekFindsTheFirstPitchedFrameOfThePlayer) {
    // Player 4's cannon rests, dips below -0.01 rad at 7 and rises at 9; player 8's pitches
    // from 3. A pitch of 0.0099 rad does not count.
    ReplayTimeline t;
    for (std::uint64_t seq = 1; seq <= 20; ++seq) {
        // The x position equals the sequence, so a sampled position tells which frame it was taken
        // from.
        auto four = subject(4, {static_cast<float>(seq), 0, 0});
        four.ship.signed_angle = seq < 5 ? 0.0f : (seq < 7 ? 0.0099f : (seq < 9 ? -0.02f : 0.3f));
        auto eight = subject(8, {});
        eight.ship.signed_angle = seq < 3 ? 0.0f : 0.5f;
        ASSERT_TRUE(t.offer(frame(seq, {four, eight})));
    }
    auto playback = wp::replay::start_playback(t, std::nullopt, 4);
    ASSERT_TRUE(playback.has_value());
    EXPECT_EQ(playback->time, 1.0f);
    EXPECT_TRUE(wp::replay::seek_cannon_pitch(*playback, 4));
    EXPECT_EQ(playback->time, 7.0f);
    EXPECT_EQ(playback->subject, 4);
    // The seek must refresh the stored sample along with the time; otherwise x would still be 1
    // from the start.
    EXPECT_EQ(playback->subject_sample.ship.position[0], 7.0f);
    EXPECT_EQ(playback->subject_sample.ship.signed_angle, -0.02f);

    // The seek reads the named player's record, whatever subject the playback follows.
    auto other = wp::replay::start_playback(t, std::nullopt, 4);
    ASSERT_TRUE(other.has_value());
    EXPECT_TRUE(wp::replay::seek_cannon_pitch(*other, 8));
    EXPECT_EQ(other->time, 3.0f);
    EXPECT_EQ(other->subject, 4);

    // No pitched frame, or no such player: the playback stays where it was.
    auto unmoved = wp::replay::start_playback(t, std::nullopt, 4);
    ASSERT_TRUE(unmoved.has_value());
    EXPECT_FALSE(wp::replay::seek_cannon_pitch(*unmoved, 9));
    EXPECT_EQ(unmoved->time, 1.0f);
    EXPECT_EQ(unmoved->subject_sample.ship.position[0], 1.0f);
}

// Candidates are ordered by player id, here 3, 7, 9, whatever their order in the world, and
// stepping wraps at both ends. The dead ship 5 is no candidate.
TEST(ObservationSubject, StepsThroughAliveShipsWithArmor) {
    InterpolatedWorldFrame world;
    for (const std::uint8_t p : {9, 3, 7})
        world.records[world.count++] = ship(p, {});
    auto dead = ship(5, {});
    dead.armor = 0.0f;
    world.records[world.count++] = dead;
    using wp::replay_render::observation_subject;
    EXPECT_EQ(observation_subject(&world, true, 9, 1), 3);
    // Player 5 is not a candidate, so the choice falls back to the lowest id, 3, and one step back
    // from there wraps to 9.
    EXPECT_EQ(observation_subject(&world, true, 5, -1), 9);
    EXPECT_EQ(observation_subject(&world, true, 3, -1), 9);
    EXPECT_EQ(observation_subject(&world, true, 7, 0), 7);
    EXPECT_EQ(observation_subject(&world, false, 0, 0), 3);
    // With no current subject the step still applies, counted from the lowest id: 3 and then one
    // on to 7.
    EXPECT_EQ(observation_subject(&world, false, 0, 1), 7);
    EXPECT_EQ(observation_subject(nullptr, false, 0, 0), std::nullopt);
    InterpolatedWorldFrame one;
    one.records[one.count++] = ship(6, {});
    // With a single candidate the step wraps onto the same ship.
    EXPECT_EQ(observation_subject(&one, false, 0, 1), 6);
}

}  // namespace replay_test
