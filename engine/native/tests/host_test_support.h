#pragma once
// Shared pieces of the host runtime tests: host records, the test product, environment variables.

#include "drav_native/runtime/product_application_host.h"
#include "drav_test_product/test_product.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace drav_native_test {

// A host record after reset, on the heap (it is some 37 KB). Whatever it still holds is stopped
// and its reservation released when the test ends, so that the next test can reserve. The stop
// calls the product's entry table: a test declares its products before the records that start
// them, so that they are still there when the records go.
struct HostRecord {
    HostRecord() : host(std::make_unique<drav_native::ProductApplicationHost>()) {
        dravProductApplicationHostReset(host.get());
    }
    ~HostRecord() {
        dravProductApplicationHostStop(host.get());
        dravProductApplicationHostReleaseRuntime(host.get());
        drav_native::ProductApplicationHost* expected = host.get();
        drav_native::activeRuntimeHost.compare_exchange_strong(expected, nullptr);
    }
    drav_native::ProductApplicationHost* operator->() const { return host.get(); }
    drav_native::ProductApplicationHost* get() const { return host.get(); }
    std::unique_ptr<drav_native::ProductApplicationHost> host;
};

// The test product with the given capability flags, ready for one create.
struct TestProduct {
    explicit TestProduct(std::uint64_t flags = 0) {
        descriptor.capability_flags = flags;
        raw = descriptor.raw();
        table = drav_test_product::test_product_entry_table(&constructor, descriptor);
    }
    drav_test_product::TestProductDescriptor descriptor;
    drav_entry_abi::RawApplicationDescriptorV1 raw{};
    drav_entry_abi::EntryConstructor constructor;
    drav_entry_abi::RawApplicationEntryTableV1 table{};
};

// Sets (or with nullopt unsets) a variable for the scope and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace drav_native_test
