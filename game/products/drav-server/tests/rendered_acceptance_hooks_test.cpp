// The hosted authority's fixture hooks: the arming rule, the quick rotation and the relocation of
// the hosting player's ship.
#include "drav_core/bits.h"
#include "drav_runtime/physical_ship_world.h"
#include "rendered_fixture.h"

#include <bit>
#include <cmath>
#include <limits>

namespace rendered_acceptance_hooks_test {

namespace {

using namespace drav_rendered_test;
using Kind = RenderedServerAuthorityError::Kind;
using drav_gameplay::PlayerId;

// The text is compared with the log, so its lane=quick-play and playingTicks=60 have to agree with
// the lane and the limit of 60 that the first test reads back from lan_server.
constexpr std::string_view kQuickRotationLine =
    "[rotation-acceptance-v1] phase=enabled owner=product launch=explicit-unsealed "
    "readyPolicy=automatic lane=quick-play playingTicks=60";

// One call both stores four rotation values in lan_server and writes the line. It fills no fixture
// slot, which is why arming_guard still succeeds afterwards.
TEST(RenderedAcceptanceHooks, QuickRotationSetsTheRotationAndWritesItsLine) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    ASSERT_TRUE(authority->enable_quick_rotation_acceptance(h.host));
    const auto& lan = authority->lan_server;
    EXPECT_EQ(lan.rotation_acceptance_tag, 1u);
    EXPECT_EQ(lan.rotation_acceptance_limit, 60u);
    EXPECT_EQ(lan.rotation_acceptance_lane, "quick-play");
    EXPECT_EQ(lan.rotation_acceptance_reason, "explicit-quick-play");
    EXPECT_TRUE(h.log.contains(kQuickRotationLine));
    // It is no fixture: another hook may still arm.
    EXPECT_TRUE(authority->arming_guard());
    authority->shutdown(h.host);
}

// The two refusals leave different state behind. A LAN game is turned away with Configuration
// before anything is stored, so its tag stays 0; a log that refuses the line gives Trusted after
// the values have been set.
TEST(RenderedAcceptanceHooks, QuickRotationRefusals) {
    Hosted h;
    const auto lan = h.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->enable_quick_rotation_acceptance(h.host).error().kind(), Kind::Configuration);
    EXPECT_EQ(lan->lan_server.rotation_acceptance_tag, 0u);
    EXPECT_FALSE(h.log.contains(kQuickRotationLine));
    lan->shutdown(h.host);

    Hosted refused;
    const auto local = refused.prepare(local_spec());
    ASSERT_TRUE(local);
    // From here the log double refuses what is written to it, until fail_with(std::nullopt) lifts
    // the refusal.
    refused.log.fail_with(drav_host_api::HostLogError::host_rejected(2));
    EXPECT_EQ(local->enable_quick_rotation_acceptance(refused.host).error().kind(), Kind::Trusted);
    // The values stay stored although the line was refused.
    EXPECT_EQ(local->lan_server.rotation_acceptance_limit, 60u);
    // The log has to accept lines again before shutdown, which may write a checkpoint line of its
    // own.
    refused.log.fail_with(std::nullopt);
    local->shutdown(refused.host);
}

// Each row starts from a fresh local game, changes at most one thing and then asks both
// arming_guard and install_hook. The same kind of refusal from both shows that installing a hook
// follows the guard.
TEST(RenderedAcceptanceHooks, TheArmingRule) {
    struct Row {
        const char* name;
        void (*prepare)(RenderedServerAuthority&);
        // None means that the guard succeeds and yields the owner's player.
        std::optional<Kind> refusal;
    };
    const std::vector<Row> rows{
        {"a private match with its owner", [](RenderedServerAuthority&) {}, std::nullopt},
        {"a filled slot", [](RenderedServerAuthority& a) { a.power_grid_live_combat.emplace(); },
         Kind::Configuration},
        {"the live-combat slot",
         [](RenderedServerAuthority& a) { a.power_grid_live_combat.emplace(); },
         Kind::Configuration},
        {"the AI publisher", [](RenderedServerAuthority& a) { a.ai_publisher.emplace(1, 60); },
         Kind::Configuration},
        {"an installed hook",
         [](RenderedServerAuthority& a) {
             // The ASSERT leaves only this lambda when it fails, not the test around it; the
             // checks on the refusal would then report the failure.
             ASSERT_TRUE(a.install_hook(std::make_unique<AuthorityHook>()));
         },
         Kind::Configuration},
        {"the full-match observer",
         [](RenderedServerAuthority& a) { a.full_match_performance = true; }, Kind::Configuration},
        {"no owner", [](RenderedServerAuthority& a) { a.lan_server.local_peer.reset(); },
         Kind::Trusted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Hosted h;
        const auto authority = h.prepare(local_spec());
        ASSERT_TRUE(authority);
        row.prepare(*authority);
        const auto owner = authority->arming_guard();
        if (row.refusal) {
            ASSERT_FALSE(owner);
            EXPECT_EQ(owner.error().kind(), *row.refusal);
            // Counted after the row's change, since the row with an installed hook already holds
            // one: there the refused attempt must leave 1, not 0.
            const auto hooks = authority->hooks().size();
            const auto hooked = authority->install_hook(std::make_unique<AuthorityHook>());
            ASSERT_FALSE(hooked);
            EXPECT_EQ(hooked.error().kind(), *row.refusal);
            EXPECT_EQ(authority->hooks().size(), hooks) << "a refused hook stores nothing";
        } else {
            ASSERT_TRUE(owner);
            EXPECT_EQ(*owner, authority->lan_server.local_peer->player);
        }
        // Only the observer row set this flag, by hand; for the other rows the assignment changes
        // nothing.
        authority->full_match_performance = false;
        authority->shutdown(h.host);
    }
    // The LAN game stands outside the table because the rows all prepare local_spec(). It is
    // refused with nothing armed and its owner in place.
    Hosted h;
    const auto lan = h.prepare(lan_spec());
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->arming_guard().error().kind(), Kind::Configuration);
    lan->shutdown(h.host);
}

// The steps go from refusal to success on one ship: inactive with a good heading, active with a
// heading that is no number, then active with a good one. A LAN game is tried last, on its own
// host.
TEST(RenderedAcceptanceHooks, RelocationOfTheHostingPlayersShip) {
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    const PlayerId owner = authority->lan_server.local_peer->player;
    // Ships stand inactive until the match: the ship is missing for staging.
    const auto inactive =
        authority->relocate_local_acceptance_ship_heading(h.host, owner, {1.0f, 2.0f, 3.0f}, 90.0f);
    ASSERT_FALSE(inactive);
    EXPECT_EQ(inactive.error().kind(), Kind::PhysicalUpdate);
    EXPECT_EQ(to_string(inactive.error()), "physical ship player is missing");

    // The reference points into the runtime's own world, so the expectations below read the moved
    // ship itself. Ships are indexed by the player's id.
    auto& ship = *authority->runtime.physical_ship_world->ships[owner.value];
    // The flag alone lets the relocation find the ship; no match has to be started for it.
    ship.active = true;
    // Only the heading is spoiled and the position stays finite, yet the refusal speaks of the
    // position: one text covers both inputs.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto bad =
        authority->relocate_local_acceptance_ship_heading(h.host, owner, {1.0f, 2.0f, 3.0f}, nan);
    ASSERT_FALSE(bad);
    EXPECT_EQ(to_string(bad.error()), "acceptance relocation position is invalid");

    ASSERT_TRUE(authority->relocate_local_acceptance_ship_heading(h.host, owner, {1.0f, 2.0f, 3.0f},
                                                                  90.0f));
    // A yaw of 90 degrees about y is a quaternion with half the angle: s = cos 45 and y = sin 45,
    // both 0.70710677 as a float. The bits are compared, so even a change in the last place fails.
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ship.transform.orientation.s()),
              drav_core::bit_cast<std::uint32_t>(0.70710677f));
    EXPECT_EQ(drav_core::bit_cast<std::uint32_t>(ship.transform.orientation.y()),
              drav_core::bit_cast<std::uint32_t>(0.70710677f));
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f);
    EXPECT_EQ(ship.transform.position.x(), 1.0f);

    // The plain call moves the ship to 5, 6, 7 and must leave the 90 degrees set by the call
    // before it.
    ASSERT_TRUE(authority->relocate_local_acceptance_ship(h.host, owner, {5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(ship.transform.position.z(), 7.0f);
    EXPECT_EQ(ship.flight.yaw_degrees, 90.0f) << "plain relocation keeps the heading";
    authority->shutdown(h.host);

    Hosted l;
    const auto lan = l.prepare(lan_spec());
    ASSERT_TRUE(lan);
    // The refusal is Configuration and not the PhysicalUpdate of a missing ship, although no ship
    // was activated here either: the kind of game decides first.
    EXPECT_EQ(lan->relocate_local_acceptance_ship(l.host, owner, {0, 0, 0}).error().kind(),
              Kind::Configuration);
    EXPECT_EQ(
        lan->relocate_local_acceptance_ship_heading(l.host, owner, {0, 0, 0}, 0.0f).error().kind(),
        Kind::Configuration);
    lan->shutdown(l.host);
}

}  // namespace

namespace {

TEST(PowerGridAiMeasure, TheLineNamesEveryFailedGateOrNone) {
    drav_runtime::PowerGridAiFinalMeasure m;
    // Bits 1 and 10 give the value 2 + 1024 = 1026, but the line names the bit positions in rising
    // order, "1,10".
    m.failing_gates = (1U << 1) | (1U << 10);
    m.updated_bots = 24;
    m.moved_bots = 23;
    m.min_updates = 580;
    m.min_movement_ticks = 0;
    // Printed with three decimals, so 1.5 becomes 1.500.
    m.min_displacement_squared = 1.5F;
    m.stuck_recoveries = 241;
    m.maximum_unexplained_stationary_ticks = 7;
    // The two counters that are not set above, unexplainedStationaryEvents and poolExhaustions,
    // must still appear, as 0.
    EXPECT_EQ(drav_server::format::measure(m),
              "[acceptance-measure] fixture=power-grid-ai failedGates=1,10 updatedBots=24 "
              "movedBots=23 minUpdates=580 minMovementTicks=0 minimumDisplacementSquared=1.500 "
              "stuckRecoveries=241 unexplainedStationaryEvents=0 "
              "maximumUnexplainedStationaryTicks=7 poolExhaustions=0");
    // With no bit set the list would be empty, so the word none takes its place. The blanks around
    // the searched text make sure it is the whole value.
    m.failing_gates = 0;
    EXPECT_NE(drav_server::format::measure(m).find(" failedGates=none "), std::string::npos);
}

}  // namespace

namespace {

// Records each step of the frame; fails at a chosen kind.
class RecordingStandIns final : public FixtureStandIns {
  public:
    // The steps go into the caller's vector, so a test can still read them after this object has
    // been moved into the authority. That vector has to outlive the object's last step.
    RecordingStandIns(std::vector<FixtureKind>& steps, std::optional<FixtureKind> failing)
        : steps_(steps), failing_(failing) {}
    bool advance(FixtureKind kind) override {
        // Recorded before the result is decided, so a step that fails shows in the list too.
        steps_.push_back(kind);
        // An empty failing_ differs from every kind, so without a chosen kind each step succeeds.
        return kind != failing_;
    }

  private:
    std::vector<FixtureKind>& steps_;
    std::optional<FixtureKind> failing_;
};

TEST(RenderedFixtureFrame, TheLiveCombatSlotStepsEveryFrameAndItsFailureEndsIt) {
    using F = FixtureKind;
    Hosted h;
    const auto authority = h.prepare(local_spec());
    ASSERT_TRUE(authority);
    std::vector<F> steps;
    authority->fixture_stand_ins = std::make_unique<RecordingStandIns>(steps, std::nullopt);
    // An empty slot takes no step.
    ASSERT_TRUE(authority->advance_fixtures(h.host));
    EXPECT_TRUE(steps.empty());
    authority->power_grid_live_combat.emplace();
    // In the match phase and outside it (the countdown): one step a frame.
    for (const auto phase : {drav_server::trusted_lan::OfficialLobbyPhase::Match,
                             drav_server::trusted_lan::OfficialLobbyPhase::Countdown}) {
        steps.clear();
        authority->lan_server.lifecycle.phase = phase;
        ASSERT_TRUE(authority->advance_fixtures(h.host));
        EXPECT_EQ(steps, (std::vector<F>{F::PowerGridLiveCombat}));
    }
    // A failed step ends the frame with the slot's variant.
    steps.clear();
    authority->fixture_stand_ins =
        std::make_unique<RecordingStandIns>(steps, F::PowerGridLiveCombat);
    const auto failed = authority->advance_fixtures(h.host);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::PowerGridLiveCombat);
    EXPECT_EQ(steps, (std::vector<F>{F::PowerGridLiveCombat}));
    authority->fixture_stand_ins.reset();
    authority->shutdown(h.host);
}

}  // namespace

}  // namespace rendered_acceptance_hooks_test
