/*
 * Admits numeric ids and relative asset paths, returning either the value or an error. A path is
 * tested as a whole, then byte by byte, then segment by segment, and last for length, so only text
 * that passes is copied into a locator.
 */
#include "drav_presentation/asset_locator.h"

namespace drav_presentation {

std::string_view message(PresentationIdError) noexcept {
    return "PresentationIdError";
}

std::expected<PresentationId, PresentationIdError> PresentationId::try_new(
    std::uint64_t value) noexcept {
    if (value == 0) return std::unexpected(PresentationIdError{});
    return PresentationId(value);
}

std::expected<AssetLocator, AssetLocatorError> AssetLocator::try_new(
    std::string_view text) noexcept {
    const AssetLocatorError invalid{AssetLocatorErrorKind::Invalid, {0}};
    // The empty test must come first, since front() and back() need a character. The prefix is
    // refused only as a whole first segment: "assets/a.png" fails, "assets2/a.png" passes.
    if (text.empty() || text.front() == '/' || text.back() == '/' || text == "assets" ||
        text.starts_with("assets/")) {
        return std::unexpected(invalid);
    }
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '\\') return std::unexpected(invalid);
    }
    std::size_t start = 0;
    // For "a//b" the second pass starts and ends at 2, so its empty segment is refused.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view segment = text.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") return std::unexpected(invalid);
        start = end + 1;
    }
    // The length check comes last: an over-long path with a bad segment is reported as invalid.
    if (text.size() > kCapacity) {
        return std::unexpected(AssetLocatorError{AssetLocatorErrorKind::Capacity, {kCapacity}});
    }
    AssetLocator locator;
    if (!locator.text_.write_str(text)) return std::unexpected(invalid);  // not UTF-8
    return locator;
}

}  // namespace drav_presentation
