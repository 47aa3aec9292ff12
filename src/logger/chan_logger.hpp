#pragma once
// A Logger that forwards every call to one function as a tagged value: received bytes, sent bytes
// or the error itself.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include "logger/logger.hpp"

namespace logger {

struct Rx {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Rx&, const Rx&) = default;
};
struct Tx {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Tx&, const Tx&) = default;
};

using Value = std::variant<Rx, Tx, zor::Error>;
using lf = std::function<void(const Value&)>;

class ChanLogger final : public Logger {
 public:
  explicit ChanLogger(lf f) : f_(std::move(f)) {}
  void Error(const zor::Error& err) override;
  void Rx(std::span<const std::uint8_t> b) override;
  void Tx(std::span<const std::uint8_t> b) override;

 private:
  void Forward(const Value& v);

  std::mutex mu_;  // the reader task and requesting tasks log at once; `f` sees one call at a time
  lf f_;
};

std::shared_ptr<Logger> NewLogger(lf f);

}  // namespace logger
