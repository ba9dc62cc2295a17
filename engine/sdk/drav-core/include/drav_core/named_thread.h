#pragma once
// Worker threads with names: the full name is what logs print; the kernel keeps at most 15 bytes,
// so only that prefix is handed to it. A thread that cannot be named still runs.

#include <functional>
#include <optional>
#include <string_view>
#include <thread>

namespace drav_core {

// Bytes of a thread name that the kernel keeps (its 16-byte buffer less the terminator).
inline constexpr std::size_t kKernelThreadNameBytes = 15;

// The prefix of `full_name` that the kernel gets.
std::string_view kernel_thread_name(std::string_view full_name) noexcept;

// Starts `body` on a new thread named `full_name`; nothing when the system refuses the thread.
std::optional<std::thread> start_named_thread(std::string_view full_name,
                                              std::function<void()> body) noexcept;

}  // namespace drav_core
