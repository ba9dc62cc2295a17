#pragma once
// Small named text values that the host keeps for the product across runs.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

enum class PreferenceTextError : std::uint8_t { InvalidKey, InvalidValue };

// 1 to 63 bytes of lower-case ASCII letters, digits, "-", "." and "_". Borrows the text.
class PreferenceKey {
  public:
    static constexpr std::size_t kMaxBytes = 63;
    static std::expected<PreferenceKey, PreferenceTextError> try_new(
        std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit PreferenceKey(std::string_view text) : text_(text) {}
    std::string_view text_;
};

// 0 to 2047 bytes of UTF-8 with no byte below 32 and no byte 127. Borrows the text.
class PreferenceValue {
  public:
    static constexpr std::size_t kMaxBytes = 2047;
    static std::expected<PreferenceValue, PreferenceTextError> try_new(
        std::string_view text) noexcept;
    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit PreferenceValue(std::string_view text) : text_(text) {}
    std::string_view text_;
};

enum class PreferenceRead : std::uint8_t { Unavailable, Missing, Found };
enum class PreferenceWrite : std::uint8_t { Unavailable, Written, Unchanged, NotPersisted };

struct HostPreferenceError {
    enum class Kind : std::uint8_t { Capacity, HostRejected, InvalidHostResponse };
    Kind kind = Kind::InvalidHostResponse;
    std::uint64_t capacity = 0;  // Capacity only
    std::uint64_t required = 0;  // Capacity only
    std::int32_t status = 0;     // HostRejected only

    static HostPreferenceError capacity_exceeded(std::uint64_t capacity, std::uint64_t required) {
        return {Kind::Capacity, capacity, required, 0};
    }
    static HostPreferenceError host_rejected(std::int32_t status) {
        return {Kind::HostRejected, 0, 0, status};
    }
    static HostPreferenceError invalid_host_response() {
        return {Kind::InvalidHostResponse, 0, 0, 0};
    }
    friend bool operator==(const HostPreferenceError&, const HostPreferenceError&) = default;
};

std::string debug_string(const HostPreferenceError& error);

class PreferenceStore {
  public:
    // The value lands in `out` (readers give it 2047 bytes); `out` is empty unless Found.
    virtual std::expected<PreferenceRead, HostPreferenceError> read_preference(
        const PreferenceKey& key, drav_core::BoundedVec<std::uint8_t>& out) noexcept = 0;
    virtual std::expected<PreferenceWrite, HostPreferenceError> write_preference(
        const PreferenceKey& key, const PreferenceValue& value) noexcept = 0;

  protected:
    ~PreferenceStore() = default;
};

}  // namespace drav_host_api
