/*
 * Starts threads that carry a name, cut short for the kernel and in full in a process-wide
 * registry guarded by a mutex. A thread registers itself before its body and unregisters once the
 * body ends, and the name queries read the registry between those points. NamedWorker adds a state
 * shared with its thread: the thread records the outcome and then sets an atomic flag, which the
 * owner can poll before joining.
 */
#include "drav_core/named_thread.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace drav_core {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::thread::id, std::string>> running;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

// Keeps the calling thread's full name in the registry for its lifetime.
class Registration {
  public:
    explicit Registration(const std::string& name) {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        r.running.emplace_back(std::this_thread::get_id(), name);
    }
    ~Registration() {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto id = std::this_thread::get_id();
        // Has to run on the registered thread itself: the system may give the id of an ended
        // thread to a new one, which would then find a stale name.
        std::erase_if(r.running, [&](const auto& entry) { return entry.first == id; });
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

}  // namespace

std::string_view kernel_thread_name(std::string_view full_name) noexcept {
    return full_name.substr(0, kKernelThreadNameBytes);
}

// Empty when the name cannot be copied or the thread cannot be created. An exception that leaves
// `body` on the new thread ends the process through std::terminate.
std::optional<std::thread> start_named_thread(std::string_view full_name,
                                              std::function<void()> body) noexcept {
    std::thread thread;
    try {
        thread = std::thread([name = std::string(full_name), body = std::move(body)] {
            // The thread names itself before its body runs, so nothing the body does is seen
            // under the default name. A naming failure leaves that name; the thread is fine.
            const std::string kernel_name(kernel_thread_name(name));
            (void)pthread_setname_np(pthread_self(), kernel_name.c_str());
            const Registration registration(name);
            body();
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Named from here too, so that whoever started the thread finds it named once this returns,
    // even if the thread has not been scheduled yet.
    const std::string kernel_name(kernel_thread_name(full_name));
    (void)pthread_setname_np(thread.native_handle(), kernel_name.c_str());
    return thread;
}

// Returns copies made under the lock, in order of registration, so the result stays valid when
// threads end.
std::vector<std::string> running_thread_names() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> names;
    names.reserve(r.running.size());
    for (const auto& entry : r.running)
        names.push_back(entry.second);
    return names;
}

// Empty on a thread that was not started here, such as the main thread.
std::optional<std::string> current_thread_name() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto id = std::this_thread::get_id();
    const auto found = std::find_if(r.running.begin(), r.running.end(),
                                    [&](const auto& entry) { return entry.first == id; });
    if (found == r.running.end()) return std::nullopt;
    return found->second;
}

std::optional<NamedWorker> NamedWorker::start(std::string_view full_name,
                                              std::function<void()> body) noexcept {
    // Owned by both the worker and the thread's lambda, so moving the worker leaves the thread's
    // view of it intact.
    std::shared_ptr<State> state;
    try {
        state = std::make_shared<State>();
        state->name = std::string(full_name);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto thread = start_named_thread(full_name, [state, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            // Written before the release store below, which makes it visible to a reader that sees
            // the flag set.
            state->failed = true;
        }
        state->finished.store(true, std::memory_order_release);
    });
    if (!thread) return std::nullopt;
    return NamedWorker(std::move(state), std::move(*thread));
}

NamedWorker& NamedWorker::operator=(NamedWorker&& other) noexcept {
    if (this != &other) {
        // Assigning over a joinable std::thread would call std::terminate, so the old thread is
        // waited for first; this blocks until its body returns.
        join_now();
        state_ = std::move(other.state_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

NamedWorker::~NamedWorker() {
    join_now();
}

void NamedWorker::join_now() noexcept {
    // A moved-from or already joined worker is not joinable, so repeated calls do nothing.
    if (thread_.joinable()) thread_.join();
}

// A moved-from worker has no state and counts as finished.
bool NamedWorker::finished() const noexcept {
    return state_ == nullptr || state_->finished.load(std::memory_order_acquire);
}

bool NamedWorker::join_if_finished() noexcept {
    if (!finished()) return false;
    join_now();
    return true;
}

// False while the body still runs; the outcome is read only after the acquire load has seen the
// flag.
bool NamedWorker::failed() const noexcept {
    return state_ != nullptr && finished() && state_->failed;
}

}  // namespace drav_core
