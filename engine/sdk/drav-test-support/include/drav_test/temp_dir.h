#pragma once
// A fresh directory under $TMPDIR (or /tmp), removed with its contents on destruction.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace drav_test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of `name` inside the directory.
    std::filesystem::path file(std::string_view name) const { return path_ / name; }
    // Writes `bytes` to `name` inside the directory and returns its path.
    std::filesystem::path write(std::string_view name, std::string_view bytes) const;

  private:
    std::filesystem::path path_;
};

// Whole contents of a file; fails the current test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The same, read once per process: every later call with the same path answers the bytes of the
// first read. For files that do not change while the tests run (the package), which a fake host
// of the whole package would otherwise read and copy again for every test.
std::shared_ptr<const std::string> read_file_once(const std::filesystem::path& path);

}  // namespace drav_test
