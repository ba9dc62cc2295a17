#pragma once
// Worker threads with names: the full name is what logs print; the kernel keeps at most 15 bytes,
// so only that prefix is handed to it. A thread that cannot be named still runs.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_core {

// Bytes of a thread name that the kernel keeps (its 16-byte buffer less the terminator).
inline constexpr std::size_t kKernelThreadNameBytes = 15;

// The prefix of `full_name` that the kernel gets.
std::string_view kernel_thread_name(std::string_view full_name) noexcept;

// Starts `body` on a new thread named `full_name`; nothing when the system refuses the thread.
// While the body runs, its full name is in the registry below.
std::optional<std::thread> start_named_thread(std::string_view full_name,
                                              std::function<void()> body) noexcept;

// Full names of the named threads whose bodies are running, in start order.
std::vector<std::string> running_thread_names();
// The full name of the calling thread when it is a named thread, for log lines.
std::optional<std::string> current_thread_name();

// A named thread with a finished flag, for owners that poll once per frame and never wait: the
// body's end is published with release and observed with acquire, so whatever the body wrote
// is visible once finished() answers true. A body that throws still finishes, marked failed.
class NamedWorker {
  public:
    // Nothing when the system refuses the thread; `body` is then dropped unrun.
    static std::optional<NamedWorker> start(std::string_view full_name,
                                            std::function<void()> body) noexcept;

    NamedWorker(NamedWorker&& other) noexcept = default;
    NamedWorker& operator=(NamedWorker&& other) noexcept;
    NamedWorker(const NamedWorker&) = delete;
    NamedWorker& operator=(const NamedWorker&) = delete;
    // Joins, waiting for the body if it still runs.
    ~NamedWorker();

    bool finished() const noexcept;
    // Joins when the body has finished (never blocks); false, with nothing done, while it runs.
    bool join_if_finished() noexcept;
    // Whether the body ended with an escaping exception; meaningful once finished.
    bool failed() const noexcept;
    bool joined() const noexcept { return !thread_.joinable(); }
    const std::string& name() const noexcept { return state_->name; }

  private:
    struct State {
        std::string name;
        std::atomic<bool> finished{false};
        bool failed = false;  // written before finished is stored
    };
    NamedWorker(std::shared_ptr<State> state, std::thread thread) noexcept
        : state_(std::move(state)), thread_(std::move(thread)) {}
    void join_now() noexcept;

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace drav_core
