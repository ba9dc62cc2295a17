// Record checks of admission: one change of the fixture manifest per row, each with the first
// failing check it must produce (or admission, for rows that stay valid).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "drav_ship_data/prepared_ship.h"
#include "fixture.h"
#include "rows.h"

namespace record_checks_test {

namespace {

using namespace ship_test;
using drav_ship_data::prepare;
using drav_ship_data::ShipDataError;

// The baseline for the row tests: each of them starts from this manifest, so a failure here makes
// their outcomes meaningless.
TEST(Fixture, IsAdmittedOnceSealed) {
    const auto ship = prepare(seal(fixture_manifest()));
    ASSERT_TRUE(ship) << to_debug_string(ship.error());
}

class RecordCheck : public testing::TestWithParam<Row> {};

TEST_P(RecordCheck, GivesItsOutcome) {
    const Row& row = GetParam();
    // Built afresh for each row, so one row's change cannot leak into another.
    J manifest = fixture_manifest();
    row.change(manifest);
    // A row that must fail needs no new identity: every check precedes the comparison.
    const std::string bytes = row.expected ? text(manifest) : seal(manifest);
    const auto ship = prepare(bytes);
    // A row without an expected error is a limit case that has to stay valid, so any error is a
    // failure here.
    if (!row.expected) {
        EXPECT_TRUE(ship) << to_debug_string(ship.error());
        return;
    }
    ASSERT_FALSE(ship) << "admitted";
    // Comparing the debug text makes a mismatch print both errors in readable form.
    EXPECT_EQ(to_debug_string(ship.error()), to_debug_string(*row.expected));
}

// gtest needs parameter names that are unique within a suite, so two rows of one table must not
// reduce to the same name.
std::string name_of(const testing::TestParamInfo<Row>& info) {
    return row_name(info.param.name);
}

// ValuesIn copies the rows, so the temporary vector may go once the suite is registered.
INSTANTIATE_TEST_SUITE_P(TopLevel, RecordCheck, testing::ValuesIn(top_level_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Reading, RecordCheck, testing::ValuesIn(reading_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(GameplayCollision, RecordCheck,
                         testing::ValuesIn(gameplay_collision_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(RenderResources, RecordCheck, testing::ValuesIn(render_resource_rows()),
                         name_of);
INSTANTIATE_TEST_SUITE_P(Modules, RecordCheck, testing::ValuesIn(module_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Nodes, RecordCheck, testing::ValuesIn(node_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Joints, RecordCheck, testing::ValuesIn(joint_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Interfaces, RecordCheck, testing::ValuesIn(interface_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Destruction, RecordCheck, testing::ValuesIn(destruction_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Sockets, RecordCheck, testing::ValuesIn(socket_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Anchors, RecordCheck, testing::ValuesIn(anchor_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Cockpit, RecordCheck, testing::ValuesIn(cockpit_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Actuators, RecordCheck, testing::ValuesIn(actuator_rows()), name_of);
INSTANTIATE_TEST_SUITE_P(Engineering, RecordCheck, testing::ValuesIn(engineering_rows()), name_of);

// Every message of kind Validation is produced by at least one row, with its kind.
TEST(RecordCheckTables, CoverEveryValidationMessage) {
    std::set<std::string> produced;
    // This list repeats the tables instantiated above and nothing ties the two together: a new
    // table has to be added in both places, or its rows either do not run or do not count here.
    for (auto table : {top_level_rows, reading_rows, gameplay_collision_rows, render_resource_rows,
                       module_rows, node_rows, joint_rows, interface_rows, destruction_rows,
                       socket_rows, anchor_rows, cockpit_rows, actuator_rows, engineering_rows})
        for (const Row& row : table())
            if (row.expected) produced.insert(to_debug_string(*row.expected));
    // This proves that some row expects the error; the parameterised test proves that the row
    // really produces it. Adding a Validation error without a row makes this loop fail.
    for (const ShipDataError& error : drav_ship_data::errors::all()) {
        // Errors of other kinds are outside these tables and need no row.
        if (error.kind != drav_ship_data::ShipDataErrorKind::Validation) continue;
        EXPECT_TRUE(produced.contains(to_debug_string(error))) << error.message;
    }
}

}  // namespace

}  // namespace record_checks_test
