#pragma once
// Shared pieces of the host's display tests: the package folder as working directory, the
// harness variables, and a run of the desktop host with the test product.

#include "drav_native/host/desktop_host_run.h"
#include "drav_native/launch/windows_runtime.h"
#include "host_test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace drav_host_test {

// Runs inside the package folder, where the fonts are, with hidden-candidate presentation.
class PackageFolder {
  public:
    PackageFolder() {
        if (::chdir(DRAV_PACKAGE_DIR) != 0) ADD_FAILURE() << "no package folder " DRAV_PACKAGE_DIR;
    }
};

// Captured standard output is written again: the validation runs look for "Validation Error" in
// what reaches the real standard output, and the layer writes there.
inline std::string echoed(std::string text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return text;
}

// The launch's log takes over the streams on its first initialisation unless the harness asked
// for hidden presentation; tests that show their window initialise it first, hidden, so that
// their output stays where gtest captures it (only the first initialisation acts).
inline void keep_streams() {
    drav_native_test::ScopedEnv hide("TESSERAN_HIDE_WINDOW", "1");
    testing::internal::CaptureStdout();
    windowsRuntimeInitialize("Dravmark host tests", "drav-host-tests");
    testing::internal::GetCapturedStdout();
}

struct RunOutput {
    std::int32_t result = 0;
    std::string out;
    std::string err;
};

// One host run of the test product with the given capability flags; both streams are captured.
inline RunOutput run_test_product(drav_native::HostSubsystems& subsystems,
                                  std::uint64_t flags = 0) {
    drav_native_test::TestProduct product(flags);
    RunOutput output;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    output.result =
        drav_native::desktop_host_run(subsystems, &product.raw, &product.table, nullptr);
    output.out = echoed(testing::internal::GetCapturedStdout());
    output.err = testing::internal::GetCapturedStderr();
    return output;
}

}  // namespace drav_host_test
