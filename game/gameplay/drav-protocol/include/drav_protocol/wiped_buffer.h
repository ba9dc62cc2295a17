#pragma once
// Fixed storage for an encoded message that may hold a session token, a nonce, a ticket or a
// plaintext. It cannot be copied; a move takes the bytes and wipes the source, and release
// wipes the bytes in use, so no stray copy of a credential stays in memory.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace drav_protocol {

namespace detail {
// explicit_bzero: a wipe that the optimiser may not drop.
void wipe_bytes(void* data, std::size_t size) noexcept;
}  // namespace detail

template <std::size_t N>
class WipedBuffer {
  public:
    static constexpr std::size_t kCapacity = N;

    WipedBuffer() noexcept = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    WipedBuffer(WipedBuffer&& other) noexcept { take(other); }
    WipedBuffer& operator=(WipedBuffer&& other) noexcept {
        if (this != &other) {
            retire();
            take(other);
        }
        return *this;
    }
    ~WipedBuffer() { retire(); }

    std::span<const std::uint8_t> as_bytes() const noexcept {
        assert(length_ <= N && "an encoded length never passes its storage");
        return {bytes_.data(), length_};
    }
    std::size_t size() const noexcept { return length_; }

    // Overwrites the bytes in use with zeros and empties the value.
    void retire() noexcept {
        detail::wipe_bytes(bytes_.data(), length_);
        length_ = 0;
    }

    // For the codecs that fill it.
    std::uint8_t* storage() noexcept { return bytes_.data(); }
    void set_size(std::size_t length) noexcept {
        assert(length <= N);
        length_ = length;
    }
    // Every byte of the storage, used or not (wipe tests look at it).
    std::span<const std::uint8_t, N> raw_storage() const noexcept { return bytes_; }

  private:
    void take(WipedBuffer& other) noexcept {
        for (std::size_t i = 0; i < other.length_; ++i)
            bytes_[i] = other.bytes_[i];
        length_ = other.length_;
        other.retire();
    }

    std::array<std::uint8_t, N> bytes_{};
    std::size_t length_ = 0;
};

// The same storage for messages that carry nothing secret.
template <std::size_t N>
class FixedBuffer {
  public:
    static constexpr std::size_t kCapacity = N;

    std::span<const std::uint8_t> as_bytes() const noexcept {
        assert(length_ <= N && "an encoded length never passes its storage");
        return {bytes_.data(), length_};
    }
    std::size_t size() const noexcept { return length_; }
    std::uint8_t* storage() noexcept { return bytes_.data(); }
    void set_size(std::size_t length) noexcept {
        assert(length <= N);
        length_ = length;
    }

  private:
    std::array<std::uint8_t, N> bytes_{};
    std::size_t length_ = 0;
};

}  // namespace drav_protocol
