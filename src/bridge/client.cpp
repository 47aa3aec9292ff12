#include "bridge/client.hpp"

#include <boost/asio/write.hpp>

namespace bridge {

namespace asio = boost::asio;
using boost::system::error_code;

Client::Client(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
  error_code ignored;
  // Every chunk is passed on as soon as it is read; waiting to fill segments only adds latency.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

zor::Result<std::size_t> Client::Read(std::span<std::uint8_t> buffer) {
  error_code ec;
  std::size_t n = socket_.read_some(asio::buffer(buffer.data(), buffer.size()), ec);
  if (ec == asio::error::eof || (ec && closed_)) return io::ErrEof;
  if (ec) return zor::Error::New(ec.message());
  return n;
}

zor::Error Client::Write(std::span<const std::uint8_t> data) {
  error_code ec;
  asio::write(socket_, asio::buffer(data.data(), data.size()), ec);
  if (ec && closed_) return io::ErrEof;
  if (ec) return zor::Error::New(ec.message());
  return {};
}

void Client::Close() {
  if (closed_.exchange(true)) return;
  // Shutting down (rather than closing) wakes a read or write blocked on another thread without
  // freeing the descriptor under it.
  error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

}  // namespace bridge
