#pragma once
// Rows of manifest changes: each applies one change to the fixture and names the outcome.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drav_ship_data/errors.h"
#include "json_builder.h"

namespace ship_test {

struct Row {
    std::string name;
    std::function<void(J&)> change;
    // None: the changed manifest, sealed, is admitted.
    std::optional<drav_ship_data::ShipDataError> expected;
};

inline void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// gtest parameter names: letters, digits and underscores only.
std::string row_name(const std::string& name);

std::vector<Row> top_level_rows();
std::vector<Row> reading_rows();
std::vector<Row> gameplay_collision_rows();
std::vector<Row> render_resource_rows();
std::vector<Row> module_rows();
std::vector<Row> node_rows();
std::vector<Row> joint_rows();
std::vector<Row> interface_rows();
std::vector<Row> destruction_rows();
std::vector<Row> socket_rows();
std::vector<Row> anchor_rows();
std::vector<Row> cockpit_rows();
std::vector<Row> actuator_rows();
std::vector<Row> engineering_rows();

// Accessors into the fixture manifest.
J& shape(J& m, std::size_t i);
J& resource(J& m, std::size_t i);
J& module_at(J& m, std::size_t i);
J& node(J& m, std::size_t i);
J& joint(J& m);
J& component(J& m);
J& anchor(J& m, std::string_view id);
J& socket(J& m, std::size_t i);
J& actuator(J& m);
J& cell(J& m);

}  // namespace ship_test
