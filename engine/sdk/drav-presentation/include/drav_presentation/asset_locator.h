#pragma once
// Identities and asset paths of scene items: the two values every other presentation value
// carries. Both are checked once where they are made, so holders never re-validate them.

#include "drav_core/capacity_error.h"
#include "drav_core/inline_text.h"

#include <compare>
#include <cstdint>
#include <expected>
#include <string_view>

namespace drav_presentation {

struct PresentationIdError {
    friend bool operator==(const PresentationIdError&, const PresentationIdError&) = default;
};

// "PresentationIdError".
std::string_view message(PresentationIdError error) noexcept;

// A non-zero identity of a mesh, light, terrain instance or emitter within its frame's list.
class PresentationId {
  public:
    static std::expected<PresentationId, PresentationIdError> try_new(std::uint64_t value) noexcept;

    std::uint64_t get() const noexcept { return value_; }

    friend auto operator<=>(const PresentationId&, const PresentationId&) = default;

  private:
    explicit PresentationId(std::uint64_t value) noexcept : value_(value) {}
    std::uint64_t value_;
};

enum class AssetLocatorErrorKind : std::uint8_t { Invalid, Capacity };

struct AssetLocatorError {
    AssetLocatorErrorKind kind = AssetLocatorErrorKind::Invalid;
    drav_core::CapacityError capacity{0};  // Capacity only: 240

    friend bool operator==(const AssetLocatorError&, const AssetLocatorError&) = default;
};

// A relative path under the asset directory: 1 to 240 bytes, no leading or trailing "/", not
// "assets" nor under "assets/", no control byte, DEL or backslash, no empty, "." or ".." segment.
class AssetLocator {
  public:
    static constexpr std::size_t kCapacity = 240;

    static std::expected<AssetLocator, AssetLocatorError> try_new(std::string_view text) noexcept;

    std::string_view as_str() const noexcept { return text_.as_str(); }

    friend bool operator==(const AssetLocator&, const AssetLocator&) = default;

  private:
    AssetLocator() = default;
    drav_core::InlineText<kCapacity> text_;
};

}  // namespace drav_presentation
