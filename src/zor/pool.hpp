#pragma once
// A pool of reference-counted values. Get hands out a value held once; every further holder calls
// Add, every holder calls Done when it lets go, and the last Done gives the item back to its pool
// to be reused, last returned first. The pool owns every item it ever made and only grows, so an
// item must not be used after its pool is gone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zor {

// Something with holders: one more, one less.
class Donner {
 public:
  virtual ~Donner() = default;
  virtual void Add() = 0;
  virtual void Done() = 0;
};

template <typename T>
class Pool;

template <typename T>
class Item final : public Donner {
 public:
  T Value;

  void Add() override { l_.fetch_add(1, std::memory_order_relaxed); }
  void Done() override {
    // acq_rel: what the holders wrote to the value is seen by whoever reuses the item.
    if (l_.fetch_sub(1, std::memory_order_acq_rel) == 1) p_->Put(this);
  }
  std::int32_t Holders() const { return l_.load(std::memory_order_acquire); }

 private:
  friend class Pool<T>;
  explicit Item(Pool<T>* p) : p_(p) {}

  std::atomic<std::int32_t> l_{0};
  Pool<T>* const p_;
};

template <typename T>
class Pool {
 public:
  // `make` fills a new item's value, given the item; without it the value is default-made.
  explicit Pool(std::function<T(Donner&)> make = nullptr) : new_(std::move(make)) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An item with one holder: a free one if there is any, else a new one.
  Item<T>* Get() {
    std::lock_guard lock(mu_);
    Item<T>* item;
    if (!pool_.empty()) {
      item = pool_.back();
      pool_.pop_back();
    } else {
      owned_.push_back(std::unique_ptr<Item<T>>(new Item<T>(this)));
      item = owned_.back().get();
      if (new_) item->Value = new_(*item);
    }
    item->l_.store(1, std::memory_order_relaxed);
    return item;
  }

  void Put(Item<T>* item) {
    std::lock_guard lock(mu_);
    pool_.push_back(item);
  }

  // How many items wait for reuse, and how many were ever made.
  std::size_t Free() const {
    std::lock_guard lock(mu_);
    return pool_.size();
  }
  std::size_t Made() const {
    std::lock_guard lock(mu_);
    return owned_.size();
  }

 private:
  mutable std::mutex mu_;  // guards pool_ and owned_
  std::vector<Item<T>*> pool_;
  std::vector<std::unique_ptr<Item<T>>> owned_;
  std::function<T(Donner&)> new_;
};

}  // namespace zor
