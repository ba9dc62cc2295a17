#pragma once
// The test product's JSON-lines transcript: one line per entry call with its arguments, the
// outcomes of the scripted actions and the status, flushed per line. Written to the file named
// by DRAV_TEST_PRODUCT_RECORD; without it nothing is written. A process that runs the product more
// than once (a host test) may name another file for each run: the transcript follows the variable.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace drav_test_product {

// The escaped JSON form of `text` in quotes; bytes that are not UTF-8 become \u00XX.
std::string json_string(std::string_view text);

class Transcript {
  public:
    // The process's transcript, writing to the file DRAV_TEST_PRODUCT_RECORD names now (opened
    // again, truncated, whenever the name changes).
    static Transcript& process();

    // Starts the line of one entry call: {"entry":"<entry>".
    void begin_call(std::string_view entry);
    // Adds an argument or field to the open line; `json` is already a JSON value.
    void field(std::string_view key, std::string_view json);
    // Adds one action outcome (a JSON object) to the open line's "actions".
    void action(std::string_view json_object);
    // Ends the line with "status" and writes it.
    void end_call(std::uint32_t status);

    bool enabled() const noexcept { return file_ != nullptr; }

  private:
    Transcript() = default;
    ~Transcript();
    void follow_environment();
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string line_;
    std::string actions_;
    bool open_ = false;
};

}  // namespace drav_test_product
