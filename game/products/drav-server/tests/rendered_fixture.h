/*
 * Builds, steps and inspects a rendered server authority inside one test process. A test takes a
 * spec from local_spec or lan_spec, hands it to Hosted::prepare and then passes the same Hosted's
 * host to each call on the authority. Arena and ship bytes reach it through FakeResources and
 * FakeContent, which copy them into the caller's bounded buffer with fill. The host bundle is made
 * from the other members of Hosted, so a change to a double, such as a log told to refuse, shows
 * in the next call. Events come back through the authority's queue, which drain empties and kinds
 * classifies.
 */
#pragma once
// A hosted match authority over test doubles: the fake transport, clock and log of the LAN
// tests, a recording physics world, and resources and content that serve the generated arenas
// and the packaged ship.

#include "arena_loader.h"
#include "drav_core/bounded_vec.h"
#include "drav_host_api/resource_grants.h"
#include "drav_protocol/server_config_codec.h"
#include "drav_protocol/server_replication_packet.h"
#include "drav_server/rendered/authority.h"
#include "drav_test/temp_dir.h"
#include "fake_datagram_transport.h"
#include "recording_physics_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace drav_rendered_test {

using namespace drav_server::rendered;

// Resizes before it copies, so the bounded buffer either takes the whole text or the test is
// marked failed and nothing is copied.
inline void fill(drav_core::BoundedVec<std::uint8_t>& out, std::string_view bytes) {
    if (!out.try_resize(bytes.size())) {
        ADD_FAILURE() << "the read buffer is too small";
        return;
    }
    std::memcpy(out.data(), bytes.data(), bytes.size());
}

// Arenas by locator; a chosen refusal; every read counted.
class FakeResources final : public drav_host_api::LogicalResourceSource {
  public:
    std::expected<std::optional<drav_host_api::ResourceReadGrant>, drav_host_api::HostResourceError>
    grant_resource(drav_host_api::HostResourceId,
                   std::optional<drav_host_api::HostResourceLocator>) noexcept override {
        return std::nullopt;
    }
    std::expected<bool, drav_host_api::HostResourceError> read_resource(
        drav_host_api::HostResourceId kind,
        std::optional<drav_host_api::HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        // Counted ahead of the checks, so refused reads and unknown locators are in the total as
        // well.
        ++reads;
        // Stays in force until a test resets it, so it refuses each read and not just the next
        // one.
        if (refusal) return std::unexpected(*refusal);
        if (kind.value != kRuntimeArenaResource || !locator) return false;
        const auto found = arenas.find(std::string(locator->as_str()));
        if (found == arenas.end()) return false;
        fill(out, found->second);
        return true;
    }

    std::map<std::string, std::string> arenas{
        {"rift-crucible", drav_runtime_test::generated_arena_bytes("rift-crucible")},
        {"iron-meridian", drav_runtime_test::generated_arena_bytes("iron-meridian")}};
    std::optional<drav_host_api::HostResourceError> refusal;
    int reads = 0;
};

// Content 3 is the packaged ship manifest.
class FakeContent final : public drav_host_api::ContentSource {
  public:
    std::expected<bool, drav_host_api::HostContentError> read_content(
        std::uint32_t number, drav_core::BoundedVec<std::uint8_t>& out) noexcept override {
        if (number != 3) return false;
        fill(out, ship());
        return true;
    }

    static const std::string& ship() {
        // Read from disk once per process and shared by all fixtures; DRAV_PACKAGE_DIR has to be
        // defined by the build.
        static const std::string bytes =
            drav_test::read_file(std::filesystem::path(DRAV_PACKAGE_DIR) / "assets" / "models" /
                                 "ship" / "vu-r2-zozerarari" / "ship.runtime.json");
        return bytes;
    }
};

// Two per team gives four ships, with ids 0 to 3; tests rely on 2 and 3 being there and on 4 being
// absent.
inline RenderedServerSpec local_spec(std::uint8_t per_team = 2) {
    RenderedServerSpec spec;
    spec.player_name = "Host";
    spec.server_name = "Dravmark Hosted";
    spec.arena_locator = "rift-crucible";
    spec.players_per_team = per_team;
    return spec;
}

inline RenderedServerSpec lan_spec(std::uint8_t per_team = 2) {
    auto spec = local_spec(per_team);
    spec.lan = true;
    spec.port = 47100;
    spec.bind_host = "127.0.0.1";
    return spec;
}

using PacketKind = drav_protocol::ServerReplicationPacketKind;

struct Hosted {
    // Failure is recorded without a fatal assertion, which a function returning a value cannot
    // use, and shows as a null pointer that callers must test.
    std::unique_ptr<RenderedServerAuthority> prepare(const RenderedServerSpec& spec,
                                                     std::size_t queue = kEventQueueCapacity) {
        auto prepared = RenderedServerAuthority::prepare(host, spec, queue);
        if (!prepared) {
            ADD_FAILURE() << "preparation: " << debug_string(prepared.error());
            return nullptr;
        }
        return std::move(*prepared);
    }

    static std::vector<RenderedServerEvent> drain(RenderedServerAuthority& authority) {
        std::vector<RenderedServerEvent> out;
        while (auto event = authority.pop_event())
            out.push_back(std::move(*event));
        return out;
    }

    // The replication kind of each event; configurations show as nullopt.
    static std::vector<std::optional<PacketKind::Value>> kinds(
        const std::vector<RenderedServerEvent>& events) {
        std::vector<std::optional<PacketKind::Value>> out;
        for (const auto& event : events) {
            // Bit 0 of the kind separates the two sorts: an odd kind is read as a replication
            // packet, an even one as a configuration.
            if ((event.kind & 1) == 0) {
                out.push_back(std::nullopt);
                continue;
            }
            const auto kind = PacketKind::inspect(event.bytes);
            EXPECT_TRUE(kind) << "an undecodable replication event";
            // An undecodable packet still gets an entry, so result i belongs to event i.
            out.push_back(kind ? std::optional(kind->value()) : std::nullopt);
        }
        return out;
    }

    // Frames of 1/60 s until the runtime reaches `tick`, draining the queue after each.
    std::vector<RenderedServerEvent> run_to_tick(RenderedServerAuthority& authority,
                                                 std::uint64_t tick) {
        std::vector<RenderedServerEvent> last;
        // The limit of 4000 frames, about 67 seconds of match time, keeps a clock that stands
        // still from hanging the test. If the tick is already reached, no frame runs and the
        // result is empty.
        for (int frame = 0; frame < 4000 && authority.runtime.clock.tick_count < tick; ++frame) {
            const auto updated = authority.update(host, 1.0f / 60.0f);
            if (!updated) {
                ADD_FAILURE() << "update: " << debug_string(updated.error());
                break;
            }
            // Replaced and not appended: the caller gets the events of the last frame alone.
            last = drain(authority);
        }
        // Equality also catches a frame that stepped past the tick.
        EXPECT_EQ(authority.runtime.clock.tick_count, tick);
        return last;
    }

    drav_lan_test::FakeClock clock;
    drav_lan_test::FakeDatagramTransport transport;
    drav_lan_test::RecordingLogSink log;
    drav_runtime_test::RecordingPhysicsWorld physics;
    FakeResources resources;
    FakeContent content;
    // Built from the members above, so it has to stay declared after them.
    RenderedAuthorityHost host{{clock, transport, log, physics}, resources, content};
};

inline std::optional<drav_protocol::ServerConfig> config_of(const RenderedServerEvent& event) {
    if (event.kind != kConfigurationEvent) return std::nullopt;
    auto decoded = drav_protocol::ServerConfigPacketCodec::decode(event.bytes);
    if (!decoded) return std::nullopt;
    return *decoded;
}

}  // namespace drav_rendered_test
