// drav-launch-test-product: the test product behind the real launch. Its descriptor comes from
// DRAV_TEST_PRODUCT_* (see test_product.h); with DRAV_LAUNCH_TEST_RUN_RECORD naming a folder the
// desktop host run is replaced by a recorder answering DRAV_LAUNCH_TEST_RUN_STATUS (default 0).

#include "drav_native/launch/process_entry.h"
#include "drav_test_product/test_product.h"
#include "run_recorder.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // The loader unloads lavapipe with the instance; kept loaded, what its drawing code leaks (the
    // HDR passes' formats among it) keeps its module name at exit for the sanitizer's
    // suppressions. Absent where there is no lavapipe.
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
    using namespace drav_test_product;
    const auto descriptor = TestProductDescriptor::from_environment();
    if (!descriptor) {
        std::fprintf(stderr, "[test-product] error=%s\n", descriptor.error().c_str());
        return 2;
    }
    if (const char* folder = std::getenv("DRAV_LAUNCH_TEST_RUN_RECORD")) {
        const char* status = std::getenv("DRAV_LAUNCH_TEST_RUN_STATUS");
        drav_native_test::install_run_recorder(folder, status != nullptr ? std::atoi(status) : 0);
    }
    static drav_entry_abi::EntryConstructor constructor;
    const auto raw = descriptor->raw();
    const auto table = test_product_entry_table(&constructor, *descriptor);
    const std::int32_t result = dravRunGameDesktopV1(&raw, &table, argc, argv);
    return static_cast<std::uint32_t>(result) < 256 ? result : 1;
}
