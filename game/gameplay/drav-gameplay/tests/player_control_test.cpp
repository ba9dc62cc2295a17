/*
 * Checks the control value types: their text forms, the sign rule for outside integers, ordering
 * and hashing of player slots, and equality. The equality tests start from equal values and change
 * one field at a time, so a field left out of a comparison makes a check fail.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "drav_gameplay/player_control.h"

namespace drav_gameplay {
namespace {

TEST(ControlAxis, TextFormsAreTheValueNames) {
    EXPECT_EQ(to_string(ControlAxis::Negative), "Negative");
    EXPECT_EQ(to_string(ControlAxis::Neutral), "Neutral");
    EXPECT_EQ(to_string(ControlAxis::Positive), "Positive");
    // The numbers are pinned as well as the names, since code may rely on the sign of the
    // underlying value.
    EXPECT_EQ(static_cast<int>(ControlAxis::Negative), -1);
    EXPECT_EQ(static_cast<int>(ControlAxis::Positive), 1);
}

TEST(ControlAxis, OutsideIntegersTurnIntoAnAxisByTheirSign) {
    struct Row {
        std::int64_t value;
        ControlAxis axis;
    };
    // Includes both ends of the signed 8-bit range to show that only the sign counts, not the
    // size.
    for (const Row& row : {Row{-128, ControlAxis::Negative}, Row{-1, ControlAxis::Negative},
                           Row{0, ControlAxis::Neutral}, Row{1, ControlAxis::Positive},
                           Row{127, ControlAxis::Positive}}) {
        EXPECT_EQ(control_axis_from_sign(row.value), row.axis) << row.value;
    }
}

TEST(ShipFrameId, TextForm) {
    EXPECT_EQ(to_string(ShipFrameId::ZozerarariV2), "ZozerarariV2");
}

TEST(PlayerId, OrderedAndHashedByTheNumber) {
    EXPECT_LT(PlayerId{3}, PlayerId{4});
    EXPECT_EQ(PlayerId{7}, PlayerId{7});
    // The repeated 1 collapses, which needs the hash and the equality to agree, so three entries
    // leave two. 23 is the last valid slot.
    std::unordered_set<PlayerId> seen{PlayerId{1}, PlayerId{1}, PlayerId{23}};
    EXPECT_EQ(seen.size(), 2u);
}

TEST(ShipControls, CompareFieldByField) {
    ShipFlightControl a{};
    ShipFlightControl b = a;
    EXPECT_EQ(a, b);
    b.vertical_thrust = true;
    EXPECT_NE(a, b);

    ShipWeaponControl w{};
    ShipWeaponControl v = w;
    v.cannon_pitch = CannonPitchRequest{-1000};
    EXPECT_NE(w, v);
    // Puts the pitch back so that the warhead is the only difference in the next check.
    v.cannon_pitch = CannonPitchRequest{0};
    EXPECT_EQ(w, v);
    v.rocket_warhead = GuidedPayload::Emp;
    EXPECT_NE(w, v);
}

TEST(DeployableControlAction, Equality) {
    const DeployablePlacementAction base{
        {1000, -2000, 3000}, 179999, 12, DeployableConfiguration::Laser, false};
    // Copies base, applies one change and wraps the result, so each row built with it differs from
    // base in a single field.
    auto with = [&](auto change) {
        DeployablePlacementAction p = base;
        change(p);
        return DeployableControlAction::placement(p);
    };
    const auto placement = DeployableControlAction::placement(base);
    const auto cancel = DeployableControlAction::cancellation();

    struct Row {
        const char* what;
        DeployableControlAction a;
        DeployableControlAction b;
        bool equal;
    };
    // An all-default placement carries no more information than a cancellation, so that row shows
    // that the kind of request is compared and not just its content.
    const Row rows[] = {
        {"two cancellations", cancel, DeployableControlAction::cancellation(), true},
        {"cancellation vs placement", cancel, placement, false},
        {"placement vs cancellation", placement, cancel, false},
        {"cancellation vs zero placement", cancel,
         DeployableControlAction::placement(DeployablePlacementAction{}), false},
        {"same placement", placement, DeployableControlAction::placement(base), true},
        {"relocate differs", placement, with([](auto& p) { p.relocate = true; }), false},
        {"position differs", placement, with([](auto& p) { p.position[2] += 1; }), false},
        {"yaw differs", placement, with([](auto& p) { p.yaw = -180000; }), false},
        {"socket differs", placement, with([](auto& p) { p.supporting_node = 13; }), false},
        {"configuration differs", placement,
         with([](auto& p) { p.configuration = DeployableConfiguration::Emp; }), false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.a == row.b, row.equal) << row.what;
        // Both orders are checked because the comparison asks only its left side whether it is a
        // cancellation.
        EXPECT_EQ(row.b == row.a, row.equal) << row.what;
    }
    EXPECT_TRUE(cancel.is_cancellation());
    // An ASSERT, because the next line dereferences the pointer, which is null for a cancellation.
    ASSERT_NE(placement.placement_request(), nullptr);
    EXPECT_EQ(placement.placement_request()->supporting_node, 12);
}

}  // namespace
}  // namespace drav_gameplay
