// Fuzzes the presentation relay's intake: a fixed configuration, then untrusted replication
// datagrams in sequence (each record a 16-bit big-endian length and that many bytes), each
// followed by a sample of the world and its audio. Refusals stay values; sampling never fails;
// the queues stay bounded and the strategic checkpoint only moves forward within the epoch.

#include "drav_game_product/presentation_relay.h"
#include "drav_protocol/server_config.h"
#include "drav_protocol/server_replication_message.h"
#include "drav_test/fuzz_check.h"
#include "samples.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The configuration the corpus was written for: the samples' token, elimination epoch 3.
    static const drav_protocol::ServerConfig config = [] {
        auto fields =
            drav_protocol::samples::server_config(drav_protocol::samples::Form::Minimal).fields();
        fields.elimination_epoch = 3;
        fields.elimination_cursor = 43;
        fields.assigned_player = 2;
        return *drav_protocol::ServerConfig::try_new(fields);
    }();
    auto relay = std::make_unique<drav_game_product::RenderedPresentationRelay>();
    (void)relay->accept_configuration(config);
    const std::uint64_t epoch = relay->replication_epoch();
    double time = 1.0;

    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        const std::size_t take = length < size - at ? length : size - at;
        const std::span<const std::uint8_t> datagram(data + at, take);
        at += take;

        const auto before = relay->checkpoint();
        (void)relay->accept_replication(datagram);
        const auto after = relay->checkpoint();
        if (before) {
            DRAV_FUZZ_CHECK(after.has_value());
            DRAV_FUZZ_CHECK(after->epoch == before->epoch);
            DRAV_FUZZ_CHECK(after->tick >= before->tick);
            DRAV_FUZZ_CHECK(after->command_sequence >= before->command_sequence);
            DRAV_FUZZ_CHECK(after->team_a_score >= before->team_a_score);
            DRAV_FUZZ_CHECK(after->team_b_score >= before->team_b_score);
        }
        DRAV_FUZZ_CHECK(relay->replication_epoch() == epoch);
        time += 1.0 / 60.0;
        DRAV_FUZZ_CHECK(relay
                            ->sample_world(nullptr, time, 1.0f / 60.0f, (data[0] & 1u) != 0,
                                           (data[0] & 2u) != 0)
                            .has_value());
        DRAV_FUZZ_CHECK(relay->elimination_feed().size() <= 256);
        DRAV_FUZZ_CHECK(relay->elimination_effects().size() <= 256);
        DRAV_FUZZ_CHECK(relay->presentation_effects().size() <= 256);
    }
    return 0;
}
