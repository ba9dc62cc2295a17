// Plasma fire in a running match on the real host physics: two pilots per team tap and hold the
// cannon while flying; the journals account for every bolt, and two runs write the same journals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_frames.h"
#include "control_scripts.h"
#include "headless_test_host.h"
#include "physical_match.h"
#include "runtime_fixtures.h"

namespace weapons_over_bullet_test {

namespace {

using drav_app_test::kTickSeconds;

constexpr std::uint64_t kTicks = 1800;

struct WeaponRun {
    std::string failure;
    std::vector<drav_runtime::PlasmaLaunchEvent> launches;
    std::vector<drav_runtime::PlasmaRetirementRecord> retirements;
    std::vector<drav_runtime::PlasmaImpactEvent> impacts;
    std::uint64_t live = 0;
};

// Flies like the seeded pilots and works the trigger: taps, and now and then a long hold.
drav_runtime::PlayerControlFrame gunner_frame(const drav_runtime_test::SeededControlScript& pilots,
                                              std::uint8_t player, std::uint64_t tick) {
    auto frame = pilots.frame(player, tick);
    const std::uint64_t phase = (tick + 7u * player) % 120;
    frame.weapons.primary_fire = phase < 60 ? phase % 4 < 2 : phase < 110;
    frame.weapons.cannon_pitch =
        drav_gameplay::CannonPitchRequest{static_cast<std::int16_t>((tick / 90 % 3) * 500 - 500)};
    return frame;
}

WeaponRun run_match() {
    WeaponRun run;
    drav_headless::HeadlessTestHost headless;
    auto runtime = drav_runtime_test::server_runtime("rift-crucible", 2);
    const auto started = runtime.start_physical_ship_world(headless.host());
    if (!started || !*started) {
        run.failure = started ? "nothing to start" : std::string(message(started.error()));
        return run;
    }
    const drav_runtime_test::SeededControlScript pilots(drav_app_test::kPilotSeed);
    drav_runtime_test::GateScript gate(60, 120);
    for (std::uint64_t tick = 1; tick <= kTicks; ++tick) {
        for (std::uint8_t p = 0; p < runtime.player_control_world->roster_size(); ++p) {
            if (!runtime.apply_player_control(
                    drav_runtime_test::control(p, 1, tick + 1, gunner_frame(pilots, p, tick)))) {
                run.failure = "a pilot was refused at tick " + std::to_string(tick);
                return run;
            }
        }
        const auto updated = runtime.update_internal(kTickSeconds, headless.host(), gate);
        if (!updated) {
            run.failure =
                drav_runtime::to_string(updated.error()) + " at tick " + std::to_string(tick);
            return run;
        }
        // Journals hold 100 entries: read them as the server would, after every tick.
        const auto& plasma = *runtime.plasma_weapon_world;
        for (std::uint64_t s = run.launches.size() + 1; s < plasma.launches.next_sequence(); ++s) {
            run.launches.push_back(*plasma.launches.lookup(s));
        }
        for (std::uint64_t s = run.retirements.size() + 1; s < plasma.retirements.next_sequence();
             ++s) {
            run.retirements.push_back(*plasma.retirements.lookup(s));
        }
        for (std::uint64_t s = run.impacts.size() + 1; s < plasma.impacts.next_sequence(); ++s) {
            run.impacts.push_back(*plasma.impacts.lookup(s));
        }
    }
    run.live = runtime.plasma_weapon_world->pool.live_count();
    return run;
}

TEST(WeaponsOverBullet, PlasmaJournalsAccountForEveryBoltAndRepeat) {
    const WeaponRun first = run_match();
    ASSERT_EQ(first.failure, "");
    EXPECT_GT(first.launches.size(), 20u);
    EXPECT_EQ(first.launches.size(), first.retirements.size() + first.live);
    std::size_t range = 0;
    for (const auto& retirement : first.retirements) {
        range += retirement.cause == drav_runtime::PlasmaRetirementCause::RangeExpired;
    }
    // Some bolts end in flight, some against the arena or a structure.
    EXPECT_GT(range, 0u);
    EXPECT_GT(first.impacts.size(), 0u);

    const WeaponRun second = run_match();
    ASSERT_EQ(second.failure, "");
    EXPECT_TRUE(first.launches == second.launches);
    EXPECT_TRUE(first.retirements == second.retirements);
    EXPECT_TRUE(first.impacts == second.impacts);
}

}  // namespace

}  // namespace weapons_over_bullet_test
