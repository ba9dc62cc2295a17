// The packaged dravmark answers --collision-contract-report with the game's own report: one line
// of JSON whose identity and shield radius are what tools/oracles/ship_collision.py reads from
// the packaged ship.runtime.json, with its nine gameplay boxes.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "drav_json/json.h"
#include "drav_json/writer.h"
#include "drav_test/child_process.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

namespace collision_contract_report_test {

namespace {

// Runs the built game as a child process and compares its report, byte for byte, with a document
// assembled from the package. The run helper executes a program and returns its exit code and
// output, while oracle_reading passes the packaged collision record through a Python script to get
// the expected values. The first test joins the two; the second checks the refusal when the output
// cannot be opened.
const std::string kDravmark = DRAVMARK_EXECUTABLE;
const std::string kShipManifest =
    std::string(DRAV_PACKAGE_DIR) + "/assets/models/ship/vu-r2-zozerarari/ship.runtime.json";

// The arguments include argv[0], so callers repeat the program as the first element. They are
// taken by value because execv wants writable char pointers.
drav_test::ChildOutput run(const std::string& program, std::vector<std::string> arguments) {
    return drav_test::run_in_child([&] {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only when execv fails, since success replaces the process; 127 cannot be
        // mistaken for the 0 or 1 the tests expect.
        return 127;
    });
}

// Identity and radius stay text, so they enter the expected JSON exactly as the script printed
// them.
struct OracleReading {
    std::string identity;
    std::string radius;
    std::size_t shapes = 0;
};

// The ship's gameplay collision record as it stands in the package, through the oracle.
OracleReading oracle_reading() {
    const std::string manifest = drav_test::read_file(kShipManifest);
    const auto document =
        drav_json::parse(manifest, drav_json::ReadOptions(drav_json::DuplicateKeys::keep_all));
    // ASSERT needs a void function, so a failure is recorded and an empty reading returned, which
    // the test's identity length check then stops.
    EXPECT_TRUE(document.has_value());
    if (!document) return {};
    const auto collision = document->root().find("gameplayCollision");
    EXPECT_TRUE(collision.has_value());
    if (!collision) return {};
    std::string input;
    drav_json::Writer writer(input);
    // The script gets an array of one string, and that string is the record's own JSON text, so
    // {"a":1} would travel as ["{\"a\":1}"].
    writer.begin_array();
    writer.string(collision->source_text());
    writer.end_array();
    const auto result = drav_test::run_python("ship_collision.py", {}, input);
    EXPECT_EQ(result.status, 0) << result.err;
    OracleReading reading;
    std::istringstream(result.out) >> reading.identity >> reading.radius;
    // The shapes are counted in the manifest, independently of the script.
    if (const auto shapes = collision->find("shapes")) reading.shapes = shapes->size();
    return reading;
}

TEST(CollisionContractReport, ThePackagedGameReportsItsShip) {
    drav_test::TempDir dir;
    const std::string report = dir.file("r.json").string();
    const auto written = run(kDravmark, {kDravmark, "--collision-contract-report", report});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");

    const std::string document = drav_test::read_file(report);
    // A single newline that is also the last byte means the report is exactly one complete line.
    EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 1);
    EXPECT_TRUE(document.ends_with('\n'));
    // A second parser confirms that the report is valid JSON, since json.tool exits with a nonzero
    // status otherwise.
    const auto json_tool = run(DRAV_PYTHON, {DRAV_PYTHON, "-m", "json.tool", report});
    EXPECT_EQ(json_tool.exit_code, 0) << json_tool.err;

    const OracleReading oracle = oracle_reading();
    ASSERT_EQ(oracle.identity.size(), 24u);
    ASSERT_NE(oracle.radius, "none");
    EXPECT_EQ(oracle.shapes, 9u);
    EXPECT_EQ(document, "{\"schema\":\"drav-collision-contract-report-v1\",\"productIdentity\":\"" +
                            oracle.identity +
                            "\",\"shapeCount\":9,\"shieldRadiusMillimeters\":" + oracle.radius +
                            ",\"matrix\":{\"oldAabbCorner\":\"clear\",\"admittedHull\":\"hit\","
                            "\"shieldOutside\":\"clear\",\"shieldInside\":\"hit\"}}\n");
}

TEST(CollisionContractReport, AnUnwritablePathWritesNothing) {
    drav_test::TempDir dir;
    // Nothing creates the missing directory, so opening the report in it must fail.
    const std::string report = dir.file("missing/r.json").string();
    const auto refused = run(kDravmark, {kDravmark, "--collision-contract-report", report});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "collision contract report: cannot open output path\n");
    EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace

}  // namespace collision_contract_report_test
