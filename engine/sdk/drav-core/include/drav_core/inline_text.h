#pragma once
// UTF-8 text stored inline in N bytes. Writing past the capacity is a plain formatting failure:
// each piece is appended whole or not at all, so the text never ends in a partial sequence.

#include "drav_core/utf8.h"

#include <fmt/core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace drav_core {

namespace detail {

// Appends `piece` to bytes[len..capacity) when it fits and is valid UTF-8.
bool inline_text_write_str(char* bytes, std::size_t capacity, std::uint64_t& len,
                           std::string_view piece) noexcept;

// Formats piece by piece: each literal run and each replacement field is appended whole or not
// at all, stopping at the first piece that fails. False on that failure, and also for a format
// string that fmt rejects at run time.
bool inline_text_write_fmt(char* bytes, std::size_t capacity, std::uint64_t& len,
                           fmt::string_view format, fmt::format_args args);

[[noreturn]] void inline_text_invariant_broken() noexcept;

}  // namespace detail

template <std::size_t N>
class InlineText {
  public:
    InlineText() noexcept = default;

    // The text when it fits in N bytes and is valid UTF-8.
    static std::optional<InlineText> from(std::string_view text) noexcept {
        InlineText t;
        if (!t.write_str(text)) return std::nullopt;
        return t;
    }

    std::string_view as_str() const noexcept {
        const std::string_view text(bytes_.data(), static_cast<std::size_t>(len_));
        // Every write validates what it appends; only a corrupted object gets here.
        if (!utf8::is_valid(text)) detail::inline_text_invariant_broken();
        return text;
    }

    std::size_t size() const noexcept { return static_cast<std::size_t>(len_); }
    static constexpr std::size_t capacity() noexcept { return N; }
    bool empty() const noexcept { return len_ == 0; }
    void clear() noexcept { len_ = 0; }

    // Appends all of `text`, or nothing when it does not fit or is not valid UTF-8.
    bool write_str(std::string_view text) noexcept {
        return detail::inline_text_write_str(bytes_.data(), N, len_, text);
    }

    // Appends the whole UTF-8 encoding of `c`, or nothing when it does not fit or `c` is not a
    // Unicode scalar value.
    bool write_char(char32_t c) noexcept {
        const auto encoded = utf8::encode(c);
        return encoded && write_str(encoded->view());
    }

    // The pieces of the format string are its literal runs and its replacement fields; "{{" and
    // "}}" are literal text inside a run. Pieces are appended in order, each whole or not at all;
    // at the first piece that does not fit the call stops and returns false, keeping the pieces
    // before it. Example: InlineText<4> + write_fmt("ab{}", 123) holds "ab" and returns false.
    template <class... Args>
    bool write_fmt(fmt::format_string<Args...> format, Args&&... args) {
        return detail::inline_text_write_fmt(bytes_.data(), N, len_,
                                             static_cast<fmt::string_view>(format),
                                             fmt::make_format_args(args...));
    }

    friend bool operator==(const InlineText& a, const InlineText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const InlineText& a, std::string_view b) noexcept {
        return a.view() == b;
    }

  private:
    std::string_view view() const noexcept {
        return {bytes_.data(), static_cast<std::size_t>(len_)};
    }

    std::array<char, N> bytes_{};  // bytes_[0, len_) is valid UTF-8; the rest is never read
    std::uint64_t len_ = 0;
};

}  // namespace drav_core

template <std::size_t N>
struct fmt::formatter<drav_core::InlineText<N>> : fmt::formatter<fmt::string_view> {
    template <class Context>
    auto format(const drav_core::InlineText<N>& text, Context& ctx) const {
        const std::string_view s = text.as_str();
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(s.data(), s.size()), ctx);
    }
};
