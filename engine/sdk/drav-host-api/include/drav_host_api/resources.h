#pragma once
// Logical resources: files of the asset and content folders named by a kind and an optional
// locator, read at once or handed out as read grants.

#include "drav_host_api/read_error.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

namespace drav_core {
template <class T>
class BoundedVec;
}

namespace drav_host_api {

class ResourceReadGrant;

using HostResourceError = BasicHostReadError<struct ResourceService>;

// The logical resource kind; the host gives each kind its folder.
struct HostResourceId {
    std::uint32_t value = 0;
    friend bool operator==(const HostResourceId&, const HostResourceId&) = default;
};

enum class HostResourceTextError : std::uint8_t { InvalidLocator };

// "logical resource locator is invalid".
std::string_view message(HostResourceTextError error) noexcept;

// A refinement of a kind: 1 to 4096 bytes of UTF-8 without a leading or trailing white
// character, without a code point below 32 or from 127 to 159 and without a backslash. It
// borrows the caller's text.
class HostResourceLocator {
  public:
    static constexpr std::size_t kMaxBytes = 4096;

    static std::expected<HostResourceLocator, HostResourceTextError> try_new(
        std::string_view text) noexcept;

    std::string_view as_str() const noexcept { return text_; }

  private:
    explicit HostResourceLocator(std::string_view text) : text_(text) {}
    std::string_view text_;
};

class LogicalResourceSource {
  public:
    // A shared grant on the resource, none when the host has none, or an error.
    virtual std::expected<std::optional<ResourceReadGrant>, HostResourceError> grant_resource(
        HostResourceId kind, std::optional<HostResourceLocator> locator) noexcept = 0;
    // Found (true), absent (false) or an error; `out` is empty unless found.
    virtual std::expected<bool, HostResourceError> read_resource(
        HostResourceId kind, std::optional<HostResourceLocator> locator,
        drav_core::BoundedVec<std::uint8_t>& out) noexcept = 0;

  protected:
    ~LogicalResourceSource() = default;
};

}  // namespace drav_host_api
