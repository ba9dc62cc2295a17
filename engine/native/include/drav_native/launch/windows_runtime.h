#pragma once
// The diagnostic log of the desktop run (the "Windows runtime", a name tools still read): from
// the first initialization on, standard output and standard error go to
// <state>/Dravmark/Logs/runtime-latest.log (beside the executable when that cannot be made), and
// a run that ends with a non-zero status says so on the standard error the process started
// with. Main thread only; the started mark is atomic.

#include <cstdint>

extern "C" {

// Redirects the streams into the log under the product folder `folder_name`. 1 when the streams
// go to the log, or the harness asked for the inherited streams (TESSERAN_HIDE_WINDOW=1); 0
// otherwise, and the run goes on without a log. Only the first call acts.
std::int32_t windowsRuntimeInitialize(const char* display_name, const char* folder_name);

// The log path, "inherited stdout/stderr", or "runtime-latest.log" when none was composed.
const char* windowsRuntimeLogPath();

// Marks the product application as running: later failures are runtime errors, not start-up
// failures.
void windowsRuntimeMarkStarted();
std::int32_t windowsRuntimeHasStarted();

// Flushes the streams and, for a non-zero status, writes "[windows-runtime-error] <message>" on
// the original standard error, naming the log. Only the first call after an initialization acts.
void windowsRuntimeFinish(std::int32_t status, const char* caption);

}  // extern "C"
