#pragma once
// One session's full publication of a server tick at full occupancy, encoded as the server sends
// it: 24 busy ships in four chunks of six, 196 projectiles in 11 frames, eight projectile events,
// four eliminations and the strategic document in its slices. Shared by the allocation test and
// the reception benchmark.

#include "drav_protocol/elimination_codec.h"
#include "drav_protocol/projectile_event_codec.h"
#include "drav_protocol/projectile_snapshot_codec.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/strategic_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "replication_samples.h"
#include "samples.h"

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace drav_reception_fixture {

using namespace drav_protocol;

template <class T, class E>
T need(std::expected<T, E> value) {
    if (!value) std::abort();
    return std::move(*value);
}

struct Publication {
    std::vector<std::vector<std::uint8_t>> messages;
};

// The configuration the publications are addressed to: the samples' token, and the elimination
// epoch and cursor that make the busy elimination frame's four events new.
inline ServerConfig publication_config() {
    auto fields = samples::server_config(samples::Form::Minimal).fields();
    fields.elimination_epoch = 3;
    fields.elimination_cursor = 43;
    return need(ServerConfig::try_new(fields));
}

class PublicationWriter {
  public:
    PublicationWriter()
        : PublicationWriter(samples::full_strategic_state(samples::StrategicLoad::LateMatch)) {}
    // Publications carrying another strategic document (its tick follows the publication's).
    explicit PublicationWriter(StrategicState strategic)
        : pools_(samples::projectile_pools(60000)), strategic_(std::move(strategic)) {}

    // The publication of `tick`; sequences continue from the previous one.
    Publication at(std::uint64_t tick) {
        Publication p;
        const auto world = samples::busy_world_frame(24, static_cast<std::int64_t>(tick));
        const auto ships = world.ships();
        for (std::uint8_t i = 0; i < 4; ++i) {
            const auto chunk = need(WorldFrameChunk::try_new(1, static_cast<std::int64_t>(tick), i,
                                                             4, ships.subspan(i * 6u, 6)));
            p.messages.push_back(bytes(need(WorldFrameChunkPacketCodec::encode(
                WorldFrameChunkPacket{chunk, next(), 0, 0, token_}))));
        }
        for (const auto& frame : samples::projectile_chunks(pools_, tick))
            p.messages.push_back(bytes(need(ProjectileFramePacketCodec::encode(
                ProjectileFramePacket{frame, next(), 0, 0, token_}))));
        p.messages.push_back(bytes(need(ProjectileEventsPacketCodec::encode(
            ProjectileEventsPacket{events(tick), next(), 0, 0, token_}))));
        p.messages.push_back(bytes(need(EliminationEventsPacketCodec::encode(
            EliminationEventsPacket{eliminations(), next(), 0, 0, token_}))));
        ++count_;
        auto match = strategic_.match();
        match.tick = tick;
        const auto state =
            need(StrategicState::try_new(match, strategic_.sockets(), strategic_.edges(),
                                         strategic_.ships(), strategic_.deployables()));
        const auto encoded = need(StrategicStateCodec::encode(state));
        for (std::uint8_t i = 0; i < encoded.chunk_count(); ++i)
            p.messages.push_back(
                bytes(need(StrategicSnapshotChunkPacketCodec::encode(StrategicSnapshotChunkPacket{
                    need(encoded.chunk(1, static_cast<std::int64_t>(tick), i)), next(), 0, 0,
                    token_}))));
        return p;
    }

  private:
    // The busy frames, numbered on from the previous publication's.
    ProjectileEventFrame events(std::uint64_t tick) const {
        std::vector<ReplicatedProjectileEvent> list;
        const auto busy = samples::busy_event_frame(tick);
        for (const auto& event : busy.events()) {
            auto f = event.fields();
            f.sequence += 8 * count_;
            list.push_back(need(ReplicatedProjectileEvent::try_new(f)));
        }
        return need(ProjectileEventFrame::try_new(tick, list));
    }
    EliminationEventFrame eliminations() const {
        const auto busy = samples::busy_elimination_frame();
        EliminationEventFrame::Slots slots{};
        for (std::size_t i = 0; i < busy.count(); ++i) {
            auto f = busy.events()[i].fields();
            f.sequence += 4 * count_;
            slots[i] = need(EliminationEvent::try_new(f));
        }
        return need(EliminationEventFrame::try_new(busy.epoch(), busy.retained_first(),
                                                   busy.retained_last() + 4 * count_,
                                                   busy.history_lost(), slots, busy.count()));
    }

    template <class Encoded>
    static std::vector<std::uint8_t> bytes(const Encoded& encoded) {
        const auto view = encoded.as_bytes();
        return {view.begin(), view.end()};
    }
    MessageSequence next() {
        sequence_ = sequence_.next();
        return sequence_;
    }

    std::vector<ReplicatedProjectile> pools_;
    StrategicState strategic_;
    SessionToken token_ = samples::token();
    MessageSequence sequence_ = MessageSequence::first();
    std::uint64_t count_ = 0;
};

}  // namespace drav_reception_fixture
