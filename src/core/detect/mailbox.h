#pragma once
// An unbounded multi-producer, single-consumer FIFO with a blocking take, for messages between
// threads. Any thread may push; one thread takes. close() drops what is not yet taken: from
// then on pushes are dropped too and take() returns nothing.
//
//   Mailbox<Msg> inbox;
//   inbox.push(Msg{...});                  // any thread, never waits for the consumer
//   while (auto msg = inbox.take()) ...    // consumer thread; empty optional once closed

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace larkline {

template <class T>
class Mailbox {
 public:
  Mailbox() = default;
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Returns false when the mailbox is closed and the message was dropped.
  bool push(T message) {
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(message));
    }
    ready_.notify_one();
    return true;
  }

  // Waits for the next message; empty once the mailbox is closed and drained.
  std::optional<T> take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

  // Like take(), but gives up after `timeout`.
  template <class Duration>
  std::optional<T> takeFor(Duration timeout) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return closed_ || !queue_.empty(); }) || queue_.empty())
      return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }

  // Messages not yet taken are dropped; take() returns empty from now on.
  void close() {
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
      queue_.clear();
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> queue_;
  bool closed_ = false;
};

}  // namespace larkline
