// The network beam run's scripted pilot: the run id it takes and its gate before the start file.
#include "drav_scenario_hooks/network_run_support.h"

#include "drav_core/bounded_vec.h"
#include "drav_host_api/content.h"
#include "drav_host_api/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network_run_support_test {

namespace {

// Keeps its own copy of each message, so a test can count and search the lines after the call that
// logged them has returned. Writing always reports success, so no log error can influence the
// pilot.
class LinesLog final : public drav_host_api::LogSink {
  public:
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        lines.emplace_back(record.message.as_str());
        return {};
    }
    std::vector<std::string> lines;
};

// Answers each read with a successful false and leaves the output buffer untouched, which is a
// different result from a content error. The counter shows whether the pilot looked at all.
class NoStartFile final : public drav_host_api::ContentSource {
  public:
    std::expected<bool, drav_host_api::HostContentError> read_content(
        std::uint32_t, drav_core::BoundedVec<std::uint8_t>&) noexcept override {
        ++reads;
        return false;
    }
    int reads = 0;
};

}  // namespace

TEST(NetworkBeamPilot, OnlyA32DigitRunIdArmsThePilot) {
    using drav_game_product::RenderedNetworkBeamPilot;
    LinesLog log;
    // This id has 31 digits, one short of the accepted 32, so it probes the boundary.
    const auto short_id = RenderedNetworkBeamPilot::try_new(log, "0123456789abcdef0123456789abcde");
    ASSERT_FALSE(short_id);
    EXPECT_EQ(short_id.error(), RenderedNetworkBeamPilot::Error::InvalidRunId);
    EXPECT_TRUE(log.lines.empty()) << "a refused run id logs no armed line";

    const std::string id = "0123456789abcdef0123456789abcdef";
    auto pilot = RenderedNetworkBeamPilot::try_new(log, id);
    ASSERT_TRUE(pilot);
    // Both attempts share one log, so a count of one also shows that the refused id added nothing.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("phase=armed enabled=1 route=bounded-pulse-station-keeping-v5 "
                                "weapon_policy=network-beam-contact start_gate=1 started=0 "
                                "start_id=" +
                                id),
              std::string::npos);
    // The spaces on both sides keep a longer value such as seed=240 from matching.
    EXPECT_NE(log.lines[0].find(" seed=24 "), std::string::npos);
    // Behind its gate it waits, with released controls, while no start file exists.
    NoStartFile content;
    // Waiting counts as success: one step of a sixtieth of a second makes one read, does not start
    // the pilot and adds no log line.
    ASSERT_TRUE(pilot->advance(log, content, 1.0f / 60.0f, drav_gameplay::PlayerId{0}));
    EXPECT_EQ(content.reads, 1);
    EXPECT_FALSE(pilot->started());
    EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace network_run_support_test
