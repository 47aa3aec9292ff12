#pragma once
// A member set with a delivery action per member, a hook for the first member to arrive and one
// for the last to leave, and a broadcast to every member.
//
// Hooks and deliveries run with the set's lock held: setting up on the first arrival and tearing
// down on the last departure are atomic with respect to other arrivals and departures. The price is
// that a delivery that blocks holds up every other delivery, arrival and departure of the set.

#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "zor/error.hpp"

namespace zor {

template <typename Key, typename Value>
class Subscriber {
 public:
  using Action = std::function<void(const Value&)>;
  using First = std::function<Error()>;
  using Last = std::function<void()>;
  using Filter = std::function<Error(const Key&, const Action&)>;

  // Adds `key` with `action` (replacing the action of a member already there). When the set is
  // empty, `first` (if given) runs before; its error is returned and the member is not added.
  Error Subscribe(const Key& key, Action action, const First& first = nullptr) {
    std::lock_guard lock(mu_);
    if (members_.empty() && first) {
      if (Error err = first()) return err;
    }
    members_[key] = std::move(action);
    return {};
  }

  // Removes `key`; when that empties the set, `last` (if given) runs. False when `key` was not a
  // member (then nothing runs).
  bool Unsubscribe(const Key& key, const Last& last = nullptr) {
    std::lock_guard lock(mu_);
    if (members_.erase(key) == 0) return false;
    if (members_.empty() && last) last();
    return true;
  }

  // Calls `visit` with every member's key.
  void ForEach(const std::function<void(const Key&)>& visit) {
    std::lock_guard lock(mu_);
    for (const auto& member : members_)
      visit(member.first);
  }

  // Calls every member's action with `value`, skipping those for which `before` returns an error.
  void Broadcast(const Value& value, const Filter& before = nullptr) {
    std::lock_guard lock(mu_);
    for (const auto& [key, action] : members_) {
      if (before && before(key, action)) continue;
      action(value);
    }
  }

 private:
  std::mutex mu_;  // guards members_ and is held through every hook and delivery
  std::map<Key, Action> members_;
};

}  // namespace zor
