/*
 * Supplies the model tests with input files and with expected results computed outside the engine.
 * The fixtures are generated by a Python script on first use, and the manifest it leaves beside
 * them says how each one should turn out. Packaged models are found by searching the asset folder.
 * For the expected side, a second script prints what a file contains, with floats as the hex
 * patterns made here, so tests can compare plain text. Script failures are recorded as test
 * failures without stopping the caller, which still gets a value back.
 */
#include "model/model_fixtures.h"

#include "drav_core/bits.h"

#include <drav_test/python.h>
#include <drav_test/temp_dir.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <sstream>

namespace drav_native_model_test {

// Function-local statics make the script run once per process, on the first call. The directory is
// declared before the flag because the script needs its path, and it lives until the process
// exits.
const std::filesystem::path& fixture_dir() {
    static const drav_test::TempDir dir;
    static const bool written = [] {
        const auto result = drav_test::run_python(
            drav_test::source_path("tools/models/make_fixtures.py"), {dir.path().string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return result.status == 0;
    }();
    (void)written;
    return dir.path();
}

// Parses lines of three shapes: "valid name", "prep name result" and, for any other first word, a
// name followed by the expected message.
std::vector<FixtureLine> fixture_manifest() {
    std::istringstream in(drav_test::read_file(fixture_dir() / "manifest.txt"));
    std::vector<FixtureLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        FixtureLine entry;
        entry.valid = line.starts_with("valid ");
        entry.preparation = line.starts_with("prep ");
        const std::string rest = line.substr(line.find(' ') + 1);
        if (entry.preparation) {
            // The result is the last word, so the split is made at the last space; for a message
            // it is the first space after the name, since the message has spaces itself.
            const auto space = rest.rfind(' ');
            entry.name = rest.substr(0, space);
            entry.result = static_cast<std::uint32_t>(std::stoul(rest.substr(space + 1)));
        } else if (entry.valid) {
            entry.name = rest;
        } else {
            const auto space = rest.find(' ');
            entry.name = rest.substr(0, space);
            std::string message = rest.substr(space + 1);
            // The manifest keeps each message on one line by writing newlines as a backslash and
            // an n. Each pass turns one such pair into a real newline.
            for (std::size_t at; (at = message.find("\\n")) != std::string::npos;)
                message.replace(at, 2, "\n");
            entry.message = message;
        }
        lines.push_back(entry);
    }
    return lines;
}

std::vector<std::filesystem::path> ship_models() {
    // Every model the package carries: the ship, its attachments and whatever else is generated.
    std::vector<std::filesystem::path> found;
    const std::filesystem::path folder = std::filesystem::path(DRAV_PACKAGE_DIR) / "assets/models";
    std::error_code error;
    // With the error code, a missing folder gives an empty list instead of an exception; callers
    // check for that themselves.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".glb") found.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the first model the same on every run.
    std::sort(found.begin(), found.end());
    return found;
}

bool is_ship_model(const std::filesystem::path& file) {
    // The generic form uses forward slashes on every platform, which this search relies on.
    return file.generic_string().find("/assets/models/ship/") != std::string::npos;
}

std::string oracle(const char* mode, const std::filesystem::path& file) {
    const auto result = drav_test::run_python("gltf_model.py", {std::string(mode), file.string()});
    EXPECT_EQ(result.status, 0) << file << ": " << result.err;
    return result.out;
}

std::string hex_float(float value) {
    // Eight hex digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof(text), "%08x", drav_core::bit_cast<std::uint32_t>(value));
    return text;
}

}  // namespace drav_native_model_test
