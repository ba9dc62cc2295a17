#pragma once
// Host logging: validated category words and single-line messages, written through the host's
// log sink. Nothing here allocates on the way to the host.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace drav_host_api {

enum class HostLogTextError : std::uint8_t { InvalidCategory, InvalidMessage };

// 1 to 64 bytes of lower-case ASCII letters, digits and "-". Borrows the caller's text.
class HostLogCategory {
  public:
    static constexpr std::size_t kMaxBytes = 64;
    static std::expected<HostLogCategory, HostLogTextError> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit HostLogCategory(std::string_view text) : text_(text) {}
    std::string_view text_;
};

// 1 to 131072 bytes of UTF-8 without a code point below 32 or from 127 to 159, so one line of
// printable text; the host adds the line feed. Borrows the caller's text.
class HostLogMessage {
  public:
    static constexpr std::size_t kMaxBytes = 131072;
    static std::expected<HostLogMessage, HostLogTextError> try_new(std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit HostLogMessage(std::string_view text) : text_(text) {}
    std::string_view text_;
};

// Levels the product writes: 1 ordinary lines, 3 failures; the host also accepts 2.
inline constexpr std::uint32_t kLogLevelInfo = 1;
inline constexpr std::uint32_t kLogLevelNotice = 2;
inline constexpr std::uint32_t kLogLevelError = 3;

struct HostLogRecord {
    HostLogCategory category;
    HostLogMessage message;
    std::uint32_t level;
};

// The sink itself failed.
struct HostLogError {
    enum class Kind : std::uint8_t { Unavailable, HostRejected };
    Kind kind = Kind::Unavailable;
    std::int32_t status = 0;  // HostRejected only

    static HostLogError unavailable() { return {Kind::Unavailable, 0}; }
    static HostLogError host_rejected(std::int32_t status) { return {Kind::HostRejected, status}; }

    friend bool operator==(const HostLogError&, const HostLogError&) = default;
};

// A whole log call failed: the host, or the text before the host was asked.
struct HostLogWriteError {
    enum class Kind : std::uint8_t { Host, Text };
    Kind kind = Kind::Host;
    HostLogError host;           // Host only
    HostLogTextError text = {};  // Text only

    static HostLogWriteError from_host(HostLogError error) { return {Kind::Host, error, {}}; }
    static HostLogWriteError from_text(HostLogTextError error) { return {Kind::Text, {}, error}; }

    friend bool operator==(const HostLogWriteError&, const HostLogWriteError&) = default;
};

// "host log category is invalid" / "host log message is invalid".
std::string_view message(HostLogTextError error) noexcept;
// "host logging is unavailable" / "host rejected the log record with status <n>".
std::string to_string(const HostLogError& error);
// The text of the host error or of the text error it carries.
std::string to_string(const HostLogWriteError& error);

// "InvalidCategory"; "Unavailable"; "HostRejected { status: 3 }"; "Host(Unavailable)";
// "Text(InvalidMessage)".
std::string debug_string(HostLogTextError error);
std::string debug_string(const HostLogError& error);
std::string debug_string(const HostLogWriteError& error);

class LogSink {
  public:
    // May be called from any thread.
    virtual std::expected<void, HostLogError> write_log(const HostLogRecord& record) noexcept = 0;

  protected:
    ~LogSink() = default;
};

// The checked way to log from anywhere that holds a LogSink (every ProductHost is one).
struct LogSinkExt {
    // Validates the category, then the message, then hands the record to the sink.
    static std::expected<void, HostLogWriteError> log(LogSink& sink, std::uint32_t level,
                                                      std::string_view category,
                                                      std::string_view message) noexcept;
};

}  // namespace drav_host_api
