#pragma once
// HostedMatchHarness: a hosted match authority on the headless host (Bullet, the real UDP
// transport, the packaged arena and ship), driven the way the game drives it: each 1/60 s frame
// submits the hosting player's command, updates the authority and drains its queue, decoding
// every event with the protocol codecs.

#include "drav_protocol/lobby_chunk_codec.h"
#include "drav_protocol/lobby_codec.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_protocol/strategic_chunk_codec.h"
#include "drav_protocol/world_snapshot_codec.h"
#include "drav_server/rendered/authority.h"
#include "headless_test_host.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drav_app_test {

inline std::string packaged_arena_path() {
    return std::string(DRAV_PACKAGE_DIR) + "/Maps/rift-crucible.runtime-arena.json";
}

inline drav_headless::HeadlessHostFiles hosted_match_files() {
    drav_headless::HeadlessHostFiles files;
    files.runtime_arena = packaged_arena_path();
    files.ship_manifest =
        std::string(DRAV_PACKAGE_DIR) + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json";
    return files;
}

inline drav_server::RenderedServerSpec hosted_spec(std::uint8_t per_team, bool lan = false,
                                                   std::uint16_t port = 0) {
    drav_server::RenderedServerSpec spec;
    spec.player_name = "Host";
    spec.server_name = "Dravmark Hosted";
    spec.arena_locator = packaged_arena_path();
    spec.players_per_team = per_team;
    spec.lan = lan;
    if (lan) {
        spec.port = port;
        spec.bind_host = "127.0.0.1";
    }
    return spec;
}

// Adds a chunk to the payload of its snapshot tick; a first chunk starts that payload anew.
inline void join_chunk(std::map<std::uint64_t, std::vector<std::uint8_t>>& payloads,
                       const drav_protocol::SnapshotPayloadChunk& chunk) {
    auto& bytes = payloads[chunk.server_tick()];
    if (chunk.chunk_index() == 0) bytes.clear();
    const auto payload = chunk.payload();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
}

// What the hosting player's client received, decoded.
struct HostedReceived {
    std::vector<drav_protocol::ServerConfig> configs;
    // By the runtime tick of the frame that queued them.
    std::vector<std::pair<std::uint64_t, drav_protocol::LobbyState>> lobby_states;
    std::vector<drav_protocol::WorldFrame> world_frames;
    // Strategic payload bytes by snapshot tick, chunks joined in index order: the latest
    // publication of each tick (the match's tick stands still outside the match).
    std::map<std::uint64_t, std::vector<std::uint8_t>> strategic;
    std::size_t undecodable = 0;
};

struct HostedMatchHarness {
    explicit HostedMatchHarness(const drav_server::RenderedServerSpec& spec)
        : headless(drav_entry_abi::kCapabilityPhysics | drav_entry_abi::kCapabilityNetwork |
                       drav_entry_abi::kCapabilityResources,
                   hosted_match_files()) {
        auto prepared = drav_server::RenderedServerAuthority::prepare(headless.host(), spec);
        if (!prepared) {
            ADD_FAILURE() << "preparation: " << debug_string(prepared.error()) << "\n"
                          << headless.log_text();
            return;
        }
        authority = std::move(*prepared);
        drain();
    }

    ~HostedMatchHarness() {
        if (authority) authority->shutdown(headless.host());
    }

    // One frame: the clock moves 1/60 s, the command goes in, the authority runs, the queue is
    // emptied. Every step must succeed.
    void frame() {
        headless.advance();
        const auto submitted = authority->submit(headless.host(), command);
        ASSERT_TRUE(submitted) << debug_string(submitted.error());
        command.ready.reset();
        const auto updated = authority->update(headless.host(), 1.0f / 60.0f);
        ASSERT_TRUE(updated) << debug_string(updated.error());
        drain();
    }

    void drain() {
        while (auto event = authority->pop_event())
            decode(*event);
    }

    void decode(const drav_server::RenderedServerEvent& event) {
        using Kind = drav_protocol::ServerReplicationPacketKind;
        if ((event.kind & 1) == 0) {
            auto config = drav_protocol::ServerConfigPacketCodec::decode(event.bytes);
            if (config)
                received.configs.push_back(*config);
            else
                ++received.undecodable;
            return;
        }
        const auto kind = Kind::inspect(event.bytes);
        if (!kind) {
            ++received.undecodable;
            return;
        }
        switch (kind->value()) {
            case Kind::WorldFrame: {
                auto packet = drav_protocol::WorldFramePacketCodec::decode(event.bytes);
                if (packet)
                    received.world_frames.push_back(packet->frame);
                else
                    ++received.undecodable;
                return;
            }
            case Kind::LobbyStateChunk: {
                auto packet = drav_protocol::LobbySnapshotChunkPacketCodec::decode(event.bytes);
                if (!packet) {
                    ++received.undecodable;
                    return;
                }
                auto& pending = lobby_bytes[packet->chunk.server_tick()];
                const auto payload = packet->chunk.payload();
                pending.insert(pending.end(), payload.begin(), payload.end());
                if (packet->chunk.chunk_index() + 1 == packet->chunk.chunk_count()) {
                    auto state = drav_protocol::LobbyStateCodec::decode(pending);
                    if (state)
                        received.lobby_states.emplace_back(tick(), *state);
                    else
                        ++received.undecodable;
                    lobby_bytes.erase(packet->chunk.server_tick());
                }
                return;
            }
            case Kind::StrategicSnapshotChunk: {
                auto packet = drav_protocol::StrategicSnapshotChunkPacketCodec::decode(event.bytes);
                if (!packet) {
                    ++received.undecodable;
                    return;
                }
                join_chunk(received.strategic, packet->frame);
                return;
            }
            default:
                return;
        }
    }

    std::uint64_t tick() const { return authority->runtime.clock.tick_count; }

    drav_headless::HeadlessTestHost headless;
    std::unique_ptr<drav_server::RenderedServerAuthority> authority;
    drav_server::rendered::RenderedLocalCommand command;
    HostedReceived received;
    std::map<std::uint64_t, std::vector<std::uint8_t>> lobby_bytes;
};

}  // namespace drav_app_test
