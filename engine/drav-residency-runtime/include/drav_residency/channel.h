#pragma once
// A bounded channel between the broker and the preparation workers: a fixed ring under one mutex
// with two condition variables. Dropping the receiver, or the last sender, disconnects the
// channel and wakes whoever waits on the other side, so a blocked worker can always end.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace drav_residency {

enum class SendStatus { Sent, Full, Disconnected };
enum class ReceiveStatus { Received, Empty, Disconnected };

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;

namespace channel_detail {

template <class T>
struct Shared {
    explicit Shared(std::size_t capacity) : slots(capacity) {}

    std::mutex mutex;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::vector<std::optional<T>> slots;
    std::size_t head = 0;
    std::size_t count = 0;
    std::size_t senders = 1;
    bool receiver = true;

    void push(T&& value) {
        slots[(head + count) % slots.size()].emplace(std::move(value));
        ++count;
        not_empty.notify_one();
    }
    T pop() {
        T value = std::move(*slots[head]);
        slots[head].reset();
        head = (head + 1) % slots.size();
        --count;
        not_full.notify_one();
        return value;
    }
};

}  // namespace channel_detail

template <class T>
class ChannelSender {
  public:
    ChannelSender() noexcept = default;
    ChannelSender(const ChannelSender& other) : shared_(other.shared_) {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            ++shared_->senders;
        }
    }
    ChannelSender& operator=(const ChannelSender& other) {
        ChannelSender copy(other);
        std::swap(shared_, copy.shared_);
        return *this;
    }
    ChannelSender(ChannelSender&& other) noexcept : shared_(std::move(other.shared_)) {}
    ChannelSender& operator=(ChannelSender&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ~ChannelSender() { close(); }

    // Moves `value` in only when it was sent; otherwise the caller keeps it.
    SendStatus try_send(T& value) {
        if (!shared_) return SendStatus::Disconnected;
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver) return SendStatus::Disconnected;
        if (shared_->count == shared_->slots.size()) return SendStatus::Full;
        shared_->push(std::move(value));
        return SendStatus::Sent;
    }
    // Waits while the channel is full; false once the receiver is gone.
    bool send(T&& value) {
        if (!shared_) return false;
        std::unique_lock lock(shared_->mutex);
        shared_->not_full.wait(
            lock, [&] { return !shared_->receiver || shared_->count < shared_->slots.size(); });
        if (!shared_->receiver) return false;
        shared_->push(std::move(value));
        return true;
    }
    // Drops this sending end; the last one disconnects the channel.
    void close() {
        if (!shared_) return;
        {
            std::lock_guard lock(shared_->mutex);
            if (--shared_->senders == 0) shared_->not_empty.notify_all();
        }
        shared_.reset();
    }

  private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t capacity);
    explicit ChannelSender(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {}
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class ChannelReceiver {
  public:
    ChannelReceiver() noexcept = default;
    ChannelReceiver(ChannelReceiver&& other) noexcept : shared_(std::move(other.shared_)) {}
    ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
        if (this != &other) {
            close();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() { close(); }

    // Never waits. Values still queued are received before the disconnection shows.
    ReceiveStatus try_recv(std::optional<T>& out) {
        out.reset();
        if (!shared_) return ReceiveStatus::Disconnected;
        std::lock_guard lock(shared_->mutex);
        if (shared_->count != 0) {
            out.emplace(shared_->pop());
            return ReceiveStatus::Received;
        }
        return shared_->senders == 0 ? ReceiveStatus::Disconnected : ReceiveStatus::Empty;
    }
    // Waits for a value; nothing once every sender is gone and the channel is empty.
    std::optional<T> recv() {
        if (!shared_) return std::nullopt;
        std::unique_lock lock(shared_->mutex);
        shared_->not_empty.wait(lock, [&] { return shared_->count != 0 || shared_->senders == 0; });
        if (shared_->count == 0) return std::nullopt;
        return shared_->pop();
    }
    // Drops the receiving end: queued values are destroyed and blocked senders wake.
    void close() {
        if (!shared_) return;
        std::vector<std::optional<T>> dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver = false;
            while (shared_->count != 0)
                dropped.emplace_back(shared_->pop());
            shared_->not_full.notify_all();
        }
        shared_.reset();
    }

  private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t capacity);
    explicit ChannelReceiver(std::shared_ptr<channel_detail::Shared<T>> shared)
        : shared_(std::move(shared)) {}
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

// Capacity at least 1.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity) {
    auto shared = std::make_shared<channel_detail::Shared<T>>(capacity == 0 ? 1 : capacity);
    return {ChannelSender<T>(shared), ChannelReceiver<T>(shared)};
}

}  // namespace drav_residency

namespace drav_residency {

// The channel's two ends under one name.
template <class T>
struct BoundedChannel {
    using Sender = ChannelSender<T>;
    using Receiver = ChannelReceiver<T>;
    static std::pair<Sender, Receiver> create(std::size_t capacity) {
        return make_channel<T>(capacity);
    }
};

}  // namespace drav_residency
