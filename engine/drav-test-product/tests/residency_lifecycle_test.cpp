// The test product with a residency, driven in the host's order over the fake host services and
// the fake residency tables: install, a session opened inside initialize on one granted file,
// then an advance before every update. A binary of its own: the transcript it reads is opened
// once per process.

#include "drav_test/temp_dir.h"
#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_residency_tables.h"
#include "drav_test_product/test_product.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace drav_test_product;
using namespace drav_entry_abi;

TEST(ResidencyLifecycle, TheSessionOpensInInitializeAndItsBlobIsResidentWithinTenFrames) {
    drav_test::TempDir dir;
    const std::string transcript = dir.file("transcript.jsonl").string();
    ::setenv("DRAV_TEST_PRODUCT_RECORD", transcript.c_str(), 1);
    ::setenv("DRAV_TEST_PRODUCT_SCRIPT", "initialize=open-residency:models/cube.glb", 1);
    ::setenv("DRAV_TEST_PRODUCT_UPDATES", "10", 1);
    auto& tables = FakeResidencyTables::reset();
    RawResidencyBootstrapV1 record = tables.bootstrap(false);
    FakeHostServices host;
    host.resources.files[{18, "models/cube.glb"}] = "the bytes of a cube";
    TestProductDescriptor descriptor;
    descriptor.capability_flags = kCapabilityResources;
    EntryConstructor constructor;
    LifecycleOptions options;
    options.residency = &record;
    // Frames are paced, so the worker has time to read the file.
    options.after_frame = [](std::uint32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    const auto report = drive_lifecycle(
        descriptor.raw(), test_product_entry_table(&constructor, descriptor), host, options);
    ::unsetenv("DRAV_TEST_PRODUCT_SCRIPT");
    ::unsetenv("DRAV_TEST_PRODUCT_UPDATES");

    std::vector<std::string> calls;
    for (const auto& call : report.calls)
        calls.push_back(call.entry + "=" + std::to_string(call.status));
    std::vector<std::string> expected{"validate=0", "create=0", "install_residency=0",
                                      "initialize=0"};
    for (int frame = 1; frame <= 10; ++frame) {
        expected.push_back("advance_residency=0");
        expected.push_back("update=0");
    }
    expected.push_back("shutdown=0");
    expected.push_back("destroy=0");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(record.model_promotion_device, nullptr);
    EXPECT_EQ(tables.model_device_releases.load(), 1) << "released once, by the product";
    EXPECT_EQ(host.grants.made.load(), 2) << "once to read the manifest, once for the session";
    EXPECT_EQ(host.grants.destroyed.load(), 2);

    std::ifstream lines(transcript);
    std::string line;
    std::string opened;
    std::string resident;
    while (std::getline(lines, line)) {
        if (line.find(R"("action":"open-residency")") != std::string::npos) opened = line;
        if (line.find(R"("action":"residency")") != std::string::npos) resident = line;
    }
    EXPECT_NE(opened.find(R"("entry":"initialize")"), std::string::npos) << opened;
    EXPECT_NE(opened.find(R"("result":"ok")"), std::string::npos) << opened;
    EXPECT_NE(resident.find(R"("state":"Resident")"), std::string::npos) << resident;
}

}  // namespace
