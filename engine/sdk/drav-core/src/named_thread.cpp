#include "drav_core/named_thread.h"

#include <pthread.h>

#include <string>
#include <system_error>

namespace drav_core {

std::string_view kernel_thread_name(std::string_view full_name) noexcept {
    return full_name.substr(0, kKernelThreadNameBytes);
}

std::optional<std::thread> start_named_thread(std::string_view full_name,
                                              std::function<void()> body) noexcept {
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    const std::string name(kernel_thread_name(full_name));
    // A naming failure leaves the default name; the thread itself is fine.
    (void)pthread_setname_np(thread.native_handle(), name.c_str());
    return thread;
}

}  // namespace drav_core
