#pragma once
// The glTF fixtures written once per test process by tools/models/make_fixtures.py, and every
// GLB of the package's assets/models/ (the ship and its attachments today).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace drav_native_model_test {

struct FixtureLine {
    bool valid = false;        // the file path reads it
    bool preparation = false;  // a line naming only the preparation's result
    std::string name;
    std::string message;  // invalid fixtures: the exact message, "{path}" for the file's path
    std::uint32_t result = 0;
};

const std::filesystem::path& fixture_dir();
std::vector<FixtureLine> fixture_manifest();
std::vector<std::filesystem::path> ship_models();
// A model of the packaged ship (under assets/models/ship/).
bool is_ship_model(const std::filesystem::path& file);
// Every line of `python3 tools/oracles/gltf_model.py <mode> <file>`.
std::string oracle(const char* mode, const std::filesystem::path& file);
std::string hex_float(float value);

}  // namespace drav_native_model_test
