#pragma once
// A bounded queue between tasks. A full queue blocks its sender; capacity 0 is an unbuffered
// hand-off (the sender waits until a receiver has taken the value). Closing wakes everybody:
// senders fail from then on, receivers still get what is buffered and then nothing.
// Select waits on two channels at once.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zor {

enum class ChanStatus { Ok, Timeout, Closed };

template <typename T>
struct Received {
  ChanStatus status = ChanStatus::Timeout;
  std::optional<T> value;  // set exactly when status is Ok
  explicit operator bool() const { return status == ChanStatus::Ok; }
};

namespace detail {
// Wakes one task that waits on several channels.
struct Waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  void Wake() {
    {
      std::lock_guard lock(mu);
      ready = true;
    }
    cv.notify_one();
  }
};
}  // namespace detail

template <typename T>
class Chan {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Chan(std::size_t capacity = 0) : capacity_(capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  // Blocks until the value is queued (unbuffered: taken). False when the channel is closed.
  bool send(T value) { return send_until(value, std::nullopt) == ChanStatus::Ok; }

  // Like send, but gives up after `limit`. The value is moved from only when the result is Ok, so
  // the caller can still use it after a time-out.
  template <typename Rep, typename Period>
  ChanStatus send_for(T& value, std::chrono::duration<Rep, Period> limit) {
    return send_until(value, Deadline(limit));
  }

  // The next value; nothing once the channel is closed and drained.
  std::optional<T> recv() { return std::move(recv_until(std::nullopt).value); }

  template <typename Rep, typename Period>
  Received<T> recv_for(std::chrono::duration<Rep, Period> limit) {
    return recv_until(Deadline(limit));
  }

  // A value that is ready now, without waiting.
  Received<T> try_recv() {
    std::unique_lock lock(mu_);
    return Take(lock);
  }

  // Idempotent. Unbuffered senders that wait are refused; buffered values stay receivable.
  void close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    offers_.clear();
    readable_.notify_all();
    writable_.notify_all();
    WakeWatchersLocked();
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }

  // How many values are buffered now; others may send or take meanwhile.
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return buffer_.size();
  }

  std::size_t capacity() const { return capacity_; }

 private:
  // An unbuffered sender's value, owned by the sender, which waits until `taken` or gives up.
  struct Offer {
    T* value;
    bool taken = false;
  };

  template <typename Rep, typename Period>
  static std::optional<Clock::time_point> Deadline(std::chrono::duration<Rep, Period> limit) {
    if (limit <= limit.zero()) return Clock::now();
    return Clock::now() + std::chrono::ceil<Clock::duration>(limit);
  }

  template <typename Pred>
  static bool Wait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   const std::optional<Clock::time_point>& deadline, Pred pred) {
    if (!deadline) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_until(lock, *deadline, pred);
  }

  ChanStatus send_until(T& value, const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(mu_);
    if (closed_) return ChanStatus::Closed;
    if (capacity_ > 0) {
      bool room =
          Wait(writable_, lock, deadline, [this] { return closed_ || buffer_.size() < capacity_; });
      if (closed_) return ChanStatus::Closed;
      if (!room) return ChanStatus::Timeout;
      return PushLocked(value, lock);
    }
    if (receiving_ > buffer_.size() + offers_.size()) {
      // A receiver is already waiting and will take the value: hand it over without waiting
      // for that to happen, which saves a wake-up of this thread.
      return PushLocked(value, lock);
    }
    Offer offer{&value};
    offers_.push_back(&offer);
    readable_.notify_one();
    WakeWatchersLocked();
    Wait(writable_, lock, deadline, [&] { return offer.taken || closed_; });
    if (offer.taken) return ChanStatus::Ok;
    // Withdraw the offer so that no receiver touches the value after we return.
    auto it = std::find(offers_.begin(), offers_.end(), &offer);
    if (it != offers_.end()) offers_.erase(it);
    return closed_ ? ChanStatus::Closed : ChanStatus::Timeout;
  }

  // Queues the value and wakes a receiver once the lock is released, so that the receiver does
  // not wake only to wait for the lock.
  ChanStatus PushLocked(T& value, std::unique_lock<std::mutex>& lock) {
    buffer_.push_back(std::move(value));
    WakeWatchersLocked();
    lock.unlock();
    readable_.notify_one();
    return ChanStatus::Ok;
  }

  Received<T> recv_until(const std::optional<Clock::time_point>& deadline) {
    std::unique_lock lock(mu_);
    ++receiving_;
    Wait(readable_, lock, deadline,
         [this] { return closed_ || !buffer_.empty() || !offers_.empty(); });
    --receiving_;
    return Take(lock);
  }

  // Takes the next value; wakes the senders waiting for room or for their offer to be taken once
  // the lock is released.
  Received<T> Take(std::unique_lock<std::mutex>& lock) {
    Received<T> got;
    bool offerTaken = false;
    if (!buffer_.empty()) {
      got.value.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
    } else if (!offers_.empty()) {
      Offer* offer = offers_.front();
      offers_.pop_front();
      got.value.emplace(std::move(*offer->value));
      offer->taken = true;
      offerTaken = true;
    } else {
      got.status = closed_ ? ChanStatus::Closed : ChanStatus::Timeout;
      return got;
    }
    got.status = ChanStatus::Ok;
    lock.unlock();
    if (offerTaken) {
      writable_.notify_all();  // several senders may wait, each for its own offer
    } else {
      writable_.notify_one();
    }
    return got;
  }

  // Lock order: the channel's lock, then a watcher's.
  void WakeWatchersLocked() {
    for (detail::Waiter* w : watchers_)
      w->Wake();
  }
  void Watch(detail::Waiter* w) {
    std::lock_guard lock(mu_);
    watchers_.push_back(w);
  }
  void Unwatch(detail::Waiter* w) {
    std::lock_guard lock(mu_);
    watchers_.erase(std::find(watchers_.begin(), watchers_.end(), w));
  }

  template <typename A, typename B>
  friend class Selector;

  mutable std::mutex mu_;
  std::condition_variable readable_;  // a value or an offer arrived, or the channel closed
  std::condition_variable writable_;  // room was made, an offer was taken, or the channel closed
  // Buffered values; unbuffered: values handed to receivers that are bound to take them.
  std::deque<T> buffer_;
  std::deque<Offer*> offers_;
  // Receivers blocked in recv or recv_for. Each takes a value before it stops waiting if one is
  // there, so as many values as there are such receivers can never be left behind.
  std::size_t receiving_ = 0;
  std::vector<detail::Waiter*> watchers_;
  const std::size_t capacity_;
  bool closed_ = false;
};

// What Select found: index 0 when `first` answered, 1 when `second` did, 2 when the time limit
// passed. The answering side's value is empty when that channel is closed and drained.
template <typename A, typename B>
struct Selected {
  std::size_t index = 2;
  std::optional<A> first;
  std::optional<B> second;
};

template <typename A, typename B>
class Selector {
 public:
  using Clock = std::chrono::steady_clock;

  // `first` is looked at first each time, so it wins when both are ready.
  static Selected<A, B> Run(Chan<A>& first, Chan<B>& second,
                            const std::optional<Clock::time_point>& deadline) {
    detail::Waiter waiter;
    first.Watch(&waiter);
    second.Watch(&waiter);
    struct Unwatch {
      Chan<A>& a;
      Chan<B>& b;
      detail::Waiter* w;
      ~Unwatch() {
        a.Unwatch(w);
        b.Unwatch(w);
      }
    } unwatch{first, second, &waiter};
    Selected<A, B> out;
    for (;;) {
      {
        std::lock_guard lock(waiter.mu);
        waiter.ready = false;
      }
      if (auto a = first.try_recv(); a.status != ChanStatus::Timeout) {
        out.index = 0;
        out.first = std::move(a.value);
        return out;
      }
      if (auto b = second.try_recv(); b.status != ChanStatus::Timeout) {
        out.index = 1;
        out.second = std::move(b.value);
        return out;
      }
      std::unique_lock lock(waiter.mu);
      if (!deadline) {
        waiter.cv.wait(lock, [&] { return waiter.ready; });
      } else if (!waiter.cv.wait_until(lock, *deadline, [&] { return waiter.ready; })) {
        return out;
      }
    }
  }
};

// Waits until either channel has a value or is closed and drained.
template <typename A, typename B>
Selected<A, B> Select(Chan<A>& first, Chan<B>& second) {
  return Selector<A, B>::Run(first, second, std::nullopt);
}

template <typename A, typename B, typename Rep, typename Period>
Selected<A, B> SelectFor(Chan<A>& first, Chan<B>& second,
                         std::chrono::duration<Rep, Period> limit) {
  return Selector<A, B>::Run(first, second,
                             std::chrono::steady_clock::now() +
                                 std::chrono::ceil<std::chrono::steady_clock::duration>(limit));
}

}  // namespace zor
