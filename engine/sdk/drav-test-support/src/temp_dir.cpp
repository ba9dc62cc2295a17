#include "drav_test/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace drav_test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/drav-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
        return;
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(std::string_view name, std::string_view bytes) const {
    auto target = file(name);
    std::ofstream stream(target, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream) ADD_FAILURE() << "could not write " << target;
    return target;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        ADD_FAILURE() << "could not read " << path;
        return {};
    }
    // A file of known size is read into one buffer of that size: growing a string stream copies
    // a large file several times, each time into fresh pages. What the size did not cover (a
    // file still growing, a /proc file that reports no size) follows from the stream.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    std::string bytes;
    if (!error && size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        stream.read(bytes.data(), static_cast<std::streamsize>(size));
        bytes.resize(static_cast<std::size_t>(stream.gcount()));
    }
    if (stream && stream.peek() != std::ifstream::traits_type::eof()) {
        std::ostringstream rest;
        rest << stream.rdbuf();
        bytes += std::move(rest).str();
    }
    return bytes;
}

std::shared_ptr<const std::string> read_file_once(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::map<std::filesystem::path, std::shared_ptr<const std::string>> read;
    const std::lock_guard lock(mutex);
    auto& bytes = read[path];
    if (!bytes) bytes = std::make_shared<const std::string>(read_file(path));
    return bytes;
}

}  // namespace drav_test
