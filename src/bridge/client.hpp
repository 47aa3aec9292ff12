#pragma once
// One accepted TCP client of a bridge as a byte stream. Reads and writes are synchronous and may
// run on two threads at once; Close from any thread wakes both, and the descriptor is released only
// when the last holder lets go.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>

#include "io/stream.hpp"

namespace bridge {

class Client final : public io::Stream {
 public:
  explicit Client(boost::asio::ip::tcp::socket socket);

  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override;
  zor::Error Write(std::span<const std::uint8_t> data) override;
  void Close() override;

 private:
  boost::asio::ip::tcp::socket socket_;
  std::atomic<bool> closed_{false};
};

}  // namespace bridge
