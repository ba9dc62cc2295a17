// The rules of the live-controls and official-play components that need no frame: the pilot
// routing's reasons, and what a network or a local launch arms of official play.

#include "drav_game_product/live_controls_component.h"
#include "drav_game_product/official_play.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drav_game_product {
namespace component_rules_test {
namespace {

TEST(LiveControlsComponent, ThePilotFliesOnlyWhenRoutedToTheShipOrPlacing) {
    struct Row {
        std::uint8_t reason;
        bool flies;
    };
    // 255 routes to the ship, 4 blocks the ship for a placement the pilot still steers; the
    // others (no session, out of play, map mismatch, modal view) ground it.
    const std::vector<Row> rows = {{255, true}, {4, true},  {1, false},
                                   {2, false},  {3, false}, {5, false}};
    LiveControlsComponent live;
    EXPECT_EQ(live.pilot_reason(), 1);
    EXPECT_FALSE(live.live_pilot());
    for (const auto& row : rows) {
        EXPECT_EQ(live.route_pilot(row.reason), row.reason);
        EXPECT_EQ(live.pilot_reason(), row.reason);
        EXPECT_EQ(live.live_pilot(), row.flies) << "reason " << int{row.reason};
    }
}

TEST(LiveControlsComponent, LeavingTheMatchKeepsTheRoutingWhichOnlyShutdownResets) {
    LiveControlsComponent live;
    live.route_pilot(255);
    live.request_live_view(3);
    live.operator_control().preview_active = true;
    live.designation().state = 1;

    live.leave_match();
    EXPECT_FALSE(live.operator_control().preview_active);
    EXPECT_EQ(live.designation().state, tactical_designation::State{}.state);
    EXPECT_TRUE(live.live_pilot());
    EXPECT_EQ(live.live_view(), 3);

    live.reset();
    EXPECT_FALSE(live.live_pilot());
    EXPECT_EQ(live.pilot_reason(), 1);
    EXPECT_EQ(live.live_view(), kNoLiveView);
}

TEST(OfficialPlay, ANetworkLaunchArmsItsDelayQuickPlayAndLabelsAndALocalOneClearsThem) {
    OfficialPlay official;
    official.arm_network_launch(1500, true, true);
    EXPECT_EQ(official.activation_delay(), std::optional<float>(1.5f));
    EXPECT_EQ(official.activation_state(), 1);
    EXPECT_EQ(official.activation_remaining(), 0.0f);
    EXPECT_TRUE(official.quick_play().active);
    EXPECT_TRUE(official.teammate_label());

    // No delay in the word: none armed, and the one before is gone.
    official.arm_network_launch(0, false, false);
    EXPECT_FALSE(official.activation_delay().has_value());
    EXPECT_EQ(official.activation_state(), 0);
    EXPECT_FALSE(official.quick_play().active);
    EXPECT_FALSE(official.teammate_label());

    official.arm_network_launch(250, true, true);
    official.arm_local_launch(CommunityLaunch{"https://community.invalid", 1, true});
    EXPECT_FALSE(official.activation_delay().has_value());
    EXPECT_EQ(official.activation_state(), 0);
    EXPECT_FALSE(official.quick_play().active);
    EXPECT_FALSE(official.teammate_label());
    ASSERT_TRUE(official.lobby().configuration.has_value());
    EXPECT_EQ(official.lobby().configuration->base_address, "https://community.invalid");
    EXPECT_EQ(official.lobby().configuration->source,
              CommunityConfiguration::Source::PackagedProduction);

    // A local launch without a community service leaves the lobby unconfigured.
    official.arm_local_launch(std::nullopt);
    EXPECT_FALSE(official.lobby().configuration.has_value());
    EXPECT_FALSE(official.community_launch().has_value());
}

}  // namespace
}  // namespace component_rules_test
}  // namespace drav_game_product
