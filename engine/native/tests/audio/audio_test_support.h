#pragma once
// What the host audio tests share: the fixtures' folder and the facts that sox, mpg123 and
// Python's wave module wrote about them, and an OpenAL Soft configuration written for one case.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drav_test/temp_dir.h"

namespace drav_audio_test {

inline std::string fixture(const std::string& name) {
    return std::string(DRAV_AUDIO_FIXTURE_DIR) + "/" + name;
}

// expected.txt: "KIND NAME VALUE..." per line.
struct Expected {
    std::map<std::string, std::map<std::string, std::vector<long long>>> facts;

    long long one(const std::string& kind, const std::string& name) const {
        const auto& values = facts.at(kind).at(name);
        return values.at(0);
    }
    const std::vector<long long>& all(const std::string& kind, const std::string& name) const {
        return facts.at(kind).at(name);
    }
};

inline Expected expected() {
    Expected out;
    std::ifstream in(fixture("expected.txt"));
    EXPECT_TRUE(in.good()) << "no expected.txt";
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        std::string name;
        words >> kind >> name;
        long long value = 0;
        auto& values = out.facts[kind][name];
        while (words >> value)
            values.push_back(value);
    }
    return out;
}

// One bulk read: a copy byte by byte through istreambuf_iterator cost the sounds' tests seconds
// under the sanitizers.
inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    const std::string bytes = drav_test::read_file(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Points OpenAL Soft at a configuration of this case; must run before the first OpenAL call of
// the process.
class AlsoftConfiguration {
  public:
    explicit AlsoftConfiguration(const std::string& text) {
        const auto path = dir_.write("alsoft.conf", text);
        ::setenv("ALSOFT_CONF", path.c_str(), 1);
    }
    ~AlsoftConfiguration() { ::unsetenv("ALSOFT_CONF"); }
    const drav_test::TempDir& dir() const { return dir_; }

  private:
    drav_test::TempDir dir_;
};

}  // namespace drav_audio_test
