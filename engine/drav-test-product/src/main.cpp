// drav-test-product: the test product driven through the host's order of calls against fake host
// services. Prints one line per entry call and exits 1 when any call did not answer 0.

#include "drav_test_product/drive_lifecycle.h"
#include "drav_test_product/fake_host_services.h"
#include "drav_test_product/test_product.h"

#include <cstdio>

int main() {
    using namespace drav_test_product;
    const auto descriptor = TestProductDescriptor::from_environment();
    if (!descriptor) {
        std::fprintf(stderr, "[test-product] error=%s\n", descriptor.error().c_str());
        return 2;
    }
    static drav_entry_abi::EntryConstructor constructor;
    const auto raw = descriptor->raw();
    const auto table = test_product_entry_table(&constructor, *descriptor);
    FakeHostServices host;
    const LifecycleReport report = drive_lifecycle(raw, table, host);
    for (const auto& call : report.calls)
        std::printf("[test-product] entry=%s status=%u\n", call.entry.c_str(), call.status);
    return report.all_succeeded() ? 0 : 1;
}
