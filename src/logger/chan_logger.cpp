/*
 * Each method wraps its call as a Value, copying the bytes into an Rx or Tx or passing the error
 * on. Forward then calls the function under mu_, and skips it when the function is empty.
 */
#include "logger/chan_logger.hpp"

namespace logger {

void ChanLogger::Error(const zor::Error& err) {
  Forward(err);
}

void ChanLogger::Rx(std::span<const std::uint8_t> b) {
  Forward(logger::Rx{{b.begin(), b.end()}});
}

void ChanLogger::Tx(std::span<const std::uint8_t> b) {
  Forward(logger::Tx{{b.begin(), b.end()}});
}

void ChanLogger::Forward(const Value& v) {
  std::lock_guard lock(mu_);
  if (f_) f_(v);
}

std::shared_ptr<Logger> NewLogger(lf f) {
  return std::make_shared<ChanLogger>(std::move(f));
}

}  // namespace logger
