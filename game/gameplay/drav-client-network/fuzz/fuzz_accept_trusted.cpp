// Fuzzes the snapshot receiver with untrusted datagrams in sequence: the input is a series of
// records, each a 16-bit big-endian length and that many bytes, offered in order to one receiver
// with a fixed configuration and window. Refusals must stay values, and the latest items only
// move forward.

#include "drav_client_network/snapshot_receiver.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_session/sequence.h"
#include "drav_test/fuzz_check.h"
#include "samples.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace {

struct Latest {
    std::uint64_t world = 0;
    std::uint64_t projectiles = 0;
    std::uint64_t strategic = 0;
};

Latest latest_of(const drav_client_network::OfficialSnapshotReceiver& r) {
    Latest l;
    if (const auto& w = r.latest_world_frame()) l.world = w->server_tick();
    if (const auto& p = r.latest_projectile_snapshot()) l.projectiles = p->server_tick();
    if (r.latest_strategic_state()) l.strategic = r.latest_strategic_tick();
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The configuration the corpus was written for: the samples' token, elimination epoch 3.
    static const drav_protocol::ServerConfig config = [] {
        auto fields =
            drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
        fields.elimination_epoch = 3;
        fields.elimination_cursor = 43;
        return *drav_protocol::ServerConfig::try_new(fields);
    }();
    auto receiver = std::make_unique<drav_client_network::OfficialSnapshotReceiver>();
    drav_session::InboundSequenceWindow window;

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        const std::size_t take = length < size - at ? length : size - at;
        const std::span<const std::uint8_t> datagram(data + at, take);
        at += take;

        const Latest before = latest_of(*receiver);
        const std::uint64_t epoch = receiver->elimination_epoch();
        const std::uint64_t cursor = receiver->elimination_cursor();
        const auto result = receiver->accept_trusted(datagram, config, window);
        const Latest after = latest_of(*receiver);
        DRAV_FUZZ_CHECK(after.world >= before.world);
        DRAV_FUZZ_CHECK(after.projectiles >= before.projectiles);
        DRAV_FUZZ_CHECK(after.strategic >= before.strategic);
        DRAV_FUZZ_CHECK(receiver->latest_snapshot_tick() <= 0x7FFFFFFFFFFFFFFFu);
        if (!result) {
            // A refused message changes no latest item.
            DRAV_FUZZ_CHECK(after.world == before.world &&
                            after.projectiles == before.projectiles &&
                            after.strategic == before.strategic);
        }
        if (receiver->elimination_epoch() == epoch)
            DRAV_FUZZ_CHECK(receiver->elimination_cursor() >= cursor);
        // The gate's part: drain and discard what was queued.
        while (receiver->take_projectile_event()) {
        }
        while (receiver->take_elimination()) {
        }
    }
    return 0;
}
