/*
 * Writes one JSON line per entry call to the file named by DRAV_TEST_PRODUCT_RECORD. begin_call
 * starts a line in memory, field and action add to it, and end_call joins the parts and writes
 * them out. Only one line is held at a time, so calls must follow one another.
 */
#include "drav_test_product/transcript.h"

#include "drav_core/utf8.h"

#include <fmt/core.h>

#include <cstdlib>

namespace drav_test_product {

std::string json_string(std::string_view text) {
    const bool utf8 = drav_core::utf8::is_valid(text);
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !utf8)) {
            out += fmt::format("\\u{:04x}", byte);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

Transcript& Transcript::process() {
    static Transcript transcript;
    transcript.follow_environment();
    return transcript;
}

void Transcript::follow_environment() {
    const char* value = std::getenv("DRAV_TEST_PRODUCT_RECORD");
    const std::string path = value == nullptr ? std::string() : std::string(value);
    // Reopening with "w" would empty the file, so an unchanged path returns early. A path that
    // failed to open is also remembered, and its error is printed once.
    if (path == path_) return;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    path_ = path;
    if (path_.empty()) return;
    file_ = std::fopen(path_.c_str(), "w");
    if (file_ == nullptr)
        std::fprintf(stderr, "[test-product] error=cannot open DRAV_TEST_PRODUCT_RECORD path=%s\n",
                     path_.c_str());
}

Transcript::~Transcript() {
    if (file_ != nullptr) std::fclose(file_);
}

void Transcript::begin_call(std::string_view entry) {
    line_ = "{\"entry\":" + json_string(entry);
    actions_.clear();
    open_ = true;
}

void Transcript::field(std::string_view key, std::string_view json) {
    if (!open_) return;
    line_ += ',';
    line_ += json_string(key);
    line_ += ':';
    line_ += json;
}

void Transcript::action(std::string_view json_object) {
    if (!open_) return;
    if (!actions_.empty()) actions_ += ',';
    actions_ += json_object;
}

void Transcript::end_call(std::uint32_t status) {
    if (!open_) return;
    open_ = false;
    line_ += ",\"actions\":[" + actions_ + "],\"status\":" + std::to_string(status) + "}\n";
    if (file_ == nullptr) return;
    std::fputs(line_.c_str(), file_);
    // Flushed per line, so a reader sees finished calls while the process still runs.
    std::fflush(file_);
}

}  // namespace drav_test_product
