#pragma once
// One WebSocket connection whose blocking Read, Write and Close may be called from any thread. The
// stream itself is touched only on its strand (the I/O threads); callers wait for the outcome.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "api/http/http.hpp"
#include "zor/error.hpp"

namespace api {

// Sending on a connection that is closed.
extern const zor::Error ErrConnClosed;

class WsConn : public std::enable_shared_from_this<WsConn> {
 public:
  using Message = std::shared_ptr<const std::string>;

  // Bytes waiting to be sent to a peer beyond which it counts as not reading: its connection is
  // closed (and logged) rather than grow the service without bound.
  static constexpr std::size_t kDefaultMaxQueued = 16 << 20;

  // Takes over `stream`, whose executor must be a strand. Inbound messages above `maxMessage` bytes
  // end the connection, and so do outbound ones that would leave more than `maxQueued` bytes
  // waiting.
  WsConn(beast::tcp_stream&& stream, std::size_t maxMessage,
         std::size_t maxQueued = kDefaultMaxQueued);
  // The same over TLS; the handshake is done.
  WsConn(TlsStream&& stream, std::size_t maxMessage, std::size_t maxQueued = kDefaultMaxQueued);
  ~WsConn();

  // Completes the upgrade for `req`; `buffered` holds what the client sent after the request
  // (its first frames, when they came in the same packet). Blocks. On failure the WebSocket
  // library has already answered the request (with 400 for a request that is no upgrade).
  zor::Error Accept(const Request& req, std::string_view buffered = {});

  // Blocks until one whole message (text or binary) arrived, or the connection failed.
  zor::Result<std::string> Read();

  // Sends one text message and waits until it went out.
  zor::Error Write(Message text);

  // Queues one text message and returns at once: for broadcasts, where nobody waits for the peer.
  zor::Error Send(Message text);
  // Queues several, in order, with one hand-over to the connection's thread for all of them.
  zor::Error Send(std::vector<Message> batch);

  // Drops the network connection without a closing handshake; a pending Read fails.
  void Close();

  // Calls `tick` on the strand at once and then every `period` until the connection is closed. A
  // later call replaces the ticks of an earlier one.
  void Every(std::chrono::milliseconds period, std::function<void()> tick);

 private:
  struct Outgoing {
    Message text;
    std::shared_ptr<std::promise<zor::Error>> done;  // null for Send
  };

  // `done` is told when the last of `texts` went out.
  zor::Error enqueue(std::vector<Message> texts, std::shared_ptr<std::promise<zor::Error>> done);
  void writeNext();
  void closeOnStrand();
  void tickOnStrand(std::chrono::milliseconds period, std::function<void()> tick);

  // The WebSocket over plain TCP or over TLS: one of two stream types, behind one interface.
  struct Streams;
  struct Inbox;
  template <class F>
  decltype(auto) visit(F&& f);

  std::unique_ptr<Streams> ws_;
  boost::asio::any_io_executor strand_;
  boost::asio::steady_timer timer_;
  // Fields below are used on the strand only.
  std::unique_ptr<Inbox> in_;  // the message being read
  std::deque<Outgoing> out_;
  std::size_t queued_ = 0;  // bytes in out_
  std::size_t maxQueued_;
  bool closed_ = false;
};

}  // namespace api
