// Reception allocates nothing: accepting every kind of message, draining, interpolating,
// predicting, presenting projectiles and translating events all work in place.

#include "../publication_fixture.h"
#include "drav_client_network/event_presentation.h"
#include "drav_client_network/prediction.h"
#include "drav_client_network/projectile_presentation.h"
#include "drav_client_network/snapshot_receiver.h"
#include "drav_client_network/world_interpolation.h"
#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_session/sequence.h"
#include "drav_test/alloc_counter.h"

#include <gtest/gtest.h>

#include <memory>

namespace drav_client_network {
namespace reception_alloc_test {

namespace {

using drav_test::CountAllocations;
using namespace drav_reception_fixture;

// Keeps the zero expected by the next test meaningful: a counter that saw nothing would let it
// pass whatever the code did.
TEST(ReceptionAllocations, TheCounterSeesAnAllocation) {
    EXPECT_GE(drav_test::allocations_of_an_escaping_vector(), 2u);
}

// Runs two receivers over the same ten publications, feeds what the second one yields to
// interpolation, projectiles and prediction, and demands a total of zero allocations.
TEST(ReceptionAllocations, AcceptDrainSampleReconcileAndPresentAllocateNothing) {
    // Everything is built before counting starts.
    const auto config = publication_config();
    PublicationWriter writer;
    // Ten publications at ticks 900, 903 and so on up to 927.
    std::vector<Publication> publications;
    for (std::uint64_t tick = 900; tick < 900 + 3 * 10; tick += 3)
        publications.push_back(writer.at(tick));
    const auto lobby = need(LobbyStateCodec::encode(samples::lobby_state(samples::Form::Maximal)));
    std::vector<std::vector<std::uint8_t>> lobby_messages;
    for (std::size_t i = 0; i < lobby.chunk_count(); ++i) {
        const auto packet = need(LobbySnapshotChunkPacketCodec::encode(LobbySnapshotChunkPacket{
            need(lobby.chunk(1, 5, i)), samples::token(), *MessageSequence::try_new(60000 + i)}));
        lobby_messages.emplace_back(packet.as_bytes().begin(), packet.as_bytes().end());
    }
    const auto whole = need(WorldFramePacketCodec::encode(
        WorldFramePacket{samples::typical_world_frame(7, 2000), *MessageSequence::try_new(70000), 0,
                         0, samples::token()}));
    // Carries an owner checkpoint, which the reconciliation step in the loop dereferences without
    // testing it.
    const auto owner_ship = samples::with_owner_checkpoint(samples::typical_ship(4), 31);

    // The receivers and presentation states are created on the heap here, ahead of the counter, so
    // their own allocations stay out of the total.
    auto gate = std::make_unique<OfficialSnapshotReceiver>();
    auto relay = std::make_unique<OfficialSnapshotReceiver>();
    // Both receivers are given every message of the publications, so each has its own sequence
    // window to judge them by.
    drav_session::InboundSequenceWindow gate_window, relay_window, official_window;
    auto interpolator = std::make_unique<WorldFrameInterpolator>(6);
    auto owner = std::make_unique<LocalOwnerMotionReconciliation>();
    auto projectiles = std::make_unique<ProjectilePresentationState>();
    std::size_t completed_worlds = 0, effects = 0, lines = 0, accepted = 0;

    // Counting starts here. Any setup that allocates has to stay above this line.
    CountAllocations counter;
    std::uint64_t input_tick = 1;
    for (const auto& publication : publications) {
        for (const auto& message : publication.messages) {
            // The gate checks, forwards and discards what it queued; the relay presents.
            if (gate->accept_trusted(message, config, gate_window)) {
                // Taking until nothing is left keeps the gate's pending events from piling up over
                // the ten publications.
                while (gate->take_projectile_event()) {
                }
                while (gate->take_elimination()) {
                }
            }
            const auto outcome = relay->accept_trusted(message, config, relay_window);
            ASSERT_TRUE(outcome);
            ++accepted;
            // The latest frame is read only after the chunk that completed it; earlier chunks of
            // the same frame leave nothing new to offer.
            if (outcome->kind == SnapshotReceiveOutcome::Kind::World &&
                outcome->assembly == ChunkAssemblyOutcome::Complete) {
                interpolator->offer(*relay->latest_world_frame());
                ++completed_worlds;
            }
            if (outcome->kind == SnapshotReceiveOutcome::Kind::Projectiles &&
                outcome->assembly == ChunkAssemblyOutcome::Complete)
                projectiles->offer_snapshot(*relay->latest_projectile_snapshot());
        }
        // Events are drained after all messages of the publication, so a snapshot completed among
        // them has already been offered to the projectile state.
        while (const auto event = relay->take_projectile_event()) {
            if (projectile_presentation_effect(1, *projectiles, *event)) ++effects;
        }
        while (const auto elimination = relay->take_elimination())
            lines += elimination_feed_line(*elimination).size() > 0 ? 1 : 0;
        // Tick 910, used just below, lies inside the run of publications: it is ahead of the early
        // ones and behind the later ones, so the tick query is asked from both sides.
        const auto frame = interpolator->sample(1.0f / 60.0f);
        (void)interpolator->sample_authority_tick(frame.count > 0 ? 910 : 0);
        (void)interpolator->telemetry();
        projectiles->update(1.0f / 60.0f);
        projectiles->anchor_launch(1003, ReplicatedProjectileKind::EmpRocket, {1, 2, 3});

        const auto motion = prediction::PredictedShipMotion::from_replicated(owner_ship);
        // The increment comes first, so the opening input is 2 and the reconciliation below
        // acknowledges 1. Authority stays one input behind, as it would with an input still on its
        // way.
        owner->begin_input(++input_tick, motion);
        const auto checkpoint =
            prediction::PredictedShipMotion::from_replicated_owner_checkpoint(owner_ship);
        owner->reconcile_authority(input_tick - 1, *checkpoint);
        // The correction taken for this frame is handed straight to the retained history, so both
        // steps are covered by the count.
        owner->rebase_retained_history(owner->consume_correction(1.0f / 60.0f));
    }
    for (const auto& message : lobby_messages)
        ASSERT_TRUE(relay->accept_trusted(message, config, relay_window));
    ASSERT_TRUE(relay->accept_trusted(whole.as_bytes(), config, relay_window));
    // Drives the second way in, where the message is decoded beforehand and comes with a view of
    // the session.
    const OfficialSessionView session{samples::token(), 0, official_window, 3, 43};
    ASSERT_TRUE(gate->accept_opened(
        need(drav_protocol::decode_server_replication(publications[0].messages[0])), session));
    ASSERT_TRUE(relay->align_eliminations(4, 0));
    EXPECT_TRUE(relay->latest_strategic_state());
    EXPECT_TRUE(relay->latest_lobby_state());
    // The resets are inside the counted stretch too.
    relay->reset();
    interpolator->reset();
    owner->reset();
    projectiles->reset();
    // The counter is read before the checks below, and covers everything since it was created.
    EXPECT_EQ(counter.count(), 0u);

    // The run did real work.
    EXPECT_EQ(completed_worlds, publications.size());
    EXPECT_GT(effects, 0u);
    // Four eliminations for each publication, each giving a feed line that is not empty.
    EXPECT_EQ(lines, 4 * publications.size());
    std::size_t sent = 0;
    for (const auto& publication : publications)
        sent += publication.messages.size();
    // The relay must have accepted every message of every publication.
    EXPECT_EQ(accepted, sent);
}

}  // namespace
}  // namespace reception_alloc_test
}  // namespace drav_client_network
