#include "api/http/http_server.hpp"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <future>

#include "api/http/rest.hpp"
#include "applog/applog.hpp"
#include "autotls/manager.hpp"
#include "platform/socket.hpp"

namespace api {

namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpServer::HttpServer(net::io_context& io, Handler handler, ServerLimits limits,
                       StreamedRoute streamed, Gate gate, std::shared_ptr<autotls::Manager> tls)
    : io_(io),
      handler_(std::move(handler)),
      limits_(limits),
      streamed_(std::move(streamed)),
      gate_(std::move(gate)),
      tls_(std::move(tls)),
      acceptor_(net::make_strand(io)),
      retry_(acceptor_.get_executor()),
      sweep_(acceptor_.get_executor()) {}

zor::Result<unsigned short> HttpServer::Listen(unsigned short port) {
  boost::system::error_code ec;
  // All interfaces: IPv6 with IPv4 mapped in, or IPv4 alone where there is no IPv6.
  tcp::endpoint where(tcp::v6(), port);
  acceptor_.open(where.protocol(), ec);
  if (!ec) acceptor_.set_option(net::ip::v6_only(false), ec);
  if (ec) {
    acceptor_.close(ec);
    where = tcp::endpoint(tcp::v4(), port);
    acceptor_.open(where.protocol(), ec);
  }
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(where, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return zor::Errorf("listen tcp :%u: %s", port, ec.message().c_str());
  const unsigned short bound = acceptor_.local_endpoint().port();
  {
    std::lock_guard lock(mu_);
    accepting_ = true;
    sweeping_ = true;
  }
  net::post(acceptor_.get_executor(), [this] {
    accept();
    sweep();
  });
  return bound;
}

namespace {
bool outOfDescriptors(const boost::system::error_code& ec) {
  return ec == net::error::no_descriptors || ec.value() == ENFILE ||
         ec == net::error::no_buffer_space || ec == net::error::no_memory;
}
}  // namespace

void HttpServer::accept() {
  acceptor_.async_accept(
      net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
        std::unique_lock lock(mu_);
        if (ec == net::error::operation_aborted || stopped_ || !acceptor_.is_open()) {
          accepting_ = false;
          idle_.notify_all();
          return;
        }
        if (outOfDescriptors(ec)) {
          // Accepting again at once would fail again at once, at full speed, until some
          // connection ends; the pause lets them end.
          lock.unlock();
          const auto now = std::chrono::steady_clock::now();
          if (now - lastExhaustedLog_ > std::chrono::seconds(10)) {
            lastExhaustedLog_ = now;
            applog::Printf("http: accept: %s; pausing", ec.message().c_str());
          }
          acceptLater();
          return;
        }
        if (ec) {  // a client that left before it was taken, and the like
          lock.unlock();
          accept();
          return;
        }
        if (!makeRoom()) {
          lock.unlock();
          refuseBusy(std::move(socket));
          accept();
          return;
        }
        const std::uint64_t id = nextId_++;
        auto slot = std::make_shared<ConnectionSlot>();
        auto watch = std::make_shared<ConnectionWatch>();
        // The entry exists before its task runs: the task removes it when it ends.
        served_.emplace(id, Served{slot, watch});
        lock.unlock();
        // Shared only to pass through the group's copyable task.
        auto s = std::make_shared<tcp::socket>(std::move(socket));
        connections_.Go([this, id, slot, watch, s] {
          serve(std::move(*s), *slot, *watch);
          std::lock_guard done(mu_);
          auto it = served_.find(id);
          if (it->second.evicted) --evicted_;
          served_.erase(it);
        });
        accept();
      });
}

void HttpServer::acceptLater() {
  retry_.expires_after(std::chrono::milliseconds(100));
  retry_.async_wait([this](boost::system::error_code ec) {
    if (ec) {
      std::lock_guard lock(mu_);
      accepting_ = false;
      idle_.notify_all();
      return;
    }
    accept();
  });
}

// Under mu_. Whether a new connection may be served: below the cap, or once the connection that
// has waited longest for a request header (an idle keep-alive or a slow client) is closed.
bool HttpServer::makeRoom() {
  if (served_.size() - evicted_ < limits_.maxConnections) return true;
  Served* oldest = nullptr;
  for (auto& [id, task] : served_) {
    const auto since = task.watch->HeaderSince();
    if (task.evicted || since == 0) continue;
    if (!oldest || since < oldest->watch->HeaderSince()) oldest = &task;
  }
  if (!oldest) return false;
  oldest->evicted = true;
  ++evicted_;
  oldest->slot->Stop();
  return true;
}

void HttpServer::refuseBusy(tcp::socket socket) {
  static constexpr std::string_view busy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: 21\r\nConnection: close\r\n\r\ntoo many connections\n";
  auto s = std::make_shared<tcp::socket>(std::move(socket));
  // Over TLS the client expects a handshake, not text: it is only closed.
  if (tls_) return;
  net::async_write(*s, net::buffer(busy), [s](boost::system::error_code, std::size_t) {
    boost::system::error_code ignored;
    s->shutdown(tcp::socket::shutdown_send, ignored);
  });
}

void HttpServer::sweep() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) {
      sweeping_ = false;
      idle_.notify_all();
      return;
    }
    const auto now = ConnectionWatch::Clock::now();
    for (auto& [id, task] : served_) {
      if (task.watch->Expired(now)) {
        task.watch->Disarm();
        task.slot->Stop();
      }
    }
  }
  // A few ticks per allowed pause, and at least one a second.
  const auto tick = std::clamp<std::chrono::milliseconds>(
      limits_.readTimeout / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
  sweep_.expires_after(tick);
  sweep_.async_wait([this](boost::system::error_code ec) {
    if (ec) {
      std::lock_guard lock(mu_);
      sweeping_ = false;
      idle_.notify_all();
      return;
    }
    sweep();
  });
}

namespace {

// Reads a body through the parser that has read its header, piece by piece into the caller's
// buffer. The socket is read in large pieces: Beast's own reads take no more than the buffer's
// free room (a few hundred bytes after the header), a system call each.
template <class Stream>
class ParserBody : public BodyReader {
 public:
  static constexpr std::size_t kReadSize = 1 << 20;  // bytes asked of the socket at once

  ParserBody(Stream& stream, beast::flat_buffer& buffer,
             http::request_parser<http::buffer_body>& parser, ConnectionWatch& watch,
             std::chrono::milliseconds idle)
      : stream_(stream), buffer_(buffer), parser_(parser), watch_(watch), idle_(idle) {}

  std::optional<std::uint64_t> Length() const override {
    auto n = parser_.content_length();
    return n ? std::optional<std::uint64_t>(*n) : std::nullopt;
  }

  zor::Result<std::size_t> Read(char* into, std::size_t size) override {
    // Every chunk that is already buffered goes into one piece.
    parser_.eager(true);
    auto& body = parser_.get().body();
    body.data = into;
    body.size = size;
    while (!parser_.is_done()) {
      boost::system::error_code ec;
      if (buffer_.size() > 0) {
        buffer_.consume(parser_.put(buffer_.data(), ec));
        if (ec == http::error::need_buffer) ec = {};
        if (ec && ec != http::error::need_more) return failed(ec);
        const std::size_t got = size - body.size;
        if (got > 0) return got;
        if (!ec) continue;  // a chunk's header, or the body's end
      }
      watch_.Arm(idle_);
      const std::size_t n = stream_.read_some(buffer_.prepare(kReadSize), ec);
      watch_.Disarm();  // the route may take its time with what arrived
      buffer_.commit(n);
      if (ec == net::error::eof) parser_.put_eof(ec);
      if (ec) return failed(ec);
    }
    return std::size_t(0);
  }

 private:
  static zor::Error failed(boost::system::error_code ec) {
    return zor::Errorf("read request body: %s", ec.message().c_str());
  }

  Stream& stream_;
  beast::flat_buffer& buffer_;
  http::request_parser<http::buffer_body>& parser_;
  ConnectionWatch& watch_;
  std::chrono::milliseconds idle_;
};

// After an answer to a request whose body was left unread: takes in some of what the client is
// still sending, so that closing the socket does not reset the connection before the client has
// read the answer. Only while the client keeps sending, and never more than a few MiB.
template <class Stream>
void discardSome(Stream& stream, ConnectionWatch& watch, std::chrono::milliseconds idle) {
  constexpr std::size_t kMaxDiscard = 4 << 20;  // bytes
  char sink[1 << 14];
  boost::system::error_code ec;
  for (std::size_t n = 0; n < kMaxDiscard && !ec;) {
    watch.Arm(idle);
    n += stream.read_some(net::buffer(sink), ec);
  }
  watch.Disarm();
}

enum class Ending { PeerGone, Closing, TakenOver };

struct Routes {
  const Handler& handler;
  const Gate& gate;
  const ServerLimits& limits;
  const StreamedRoute& streamed;
};

// Writes `res` with the connection cut when the client takes none of it for the allowed pause.
template <class Stream>
void writeAnswer(Stream& stream, Response& res, ConnectionWatch& watch,
                 std::chrono::milliseconds idle, boost::system::error_code& ec) {
  http::response_serializer<http::string_body> sr(res);
  while (!ec && !sr.is_done()) {
    watch.Arm(idle);
    http::write_some(stream, sr, ec);
  }
  watch.Disarm();
}

// Reads the rest of a body of at most the route's limit, with the allowed pause between pieces.
template <class Stream>
void readBody(Stream& stream, beast::flat_buffer& buffer,
              http::request_parser<http::string_body>& parser, ConnectionWatch& watch,
              std::chrono::milliseconds idle, boost::system::error_code& ec) {
  while (!ec && !parser.is_done()) {
    watch.Arm(idle);
    http::read_some(stream, buffer, parser, ec);
  }
  watch.Disarm();
}

// Reads and answers requests on `stream` (plain, or TLS over `tcp`) until one side ends the
// connection or a route takes it over. `bodyLeft`: a request body was left unread.
template <class Stream>
Ending ServeRequests(Stream& stream, beast::tcp_stream& tcp, TlsStream* tls, ConnectionSlot& slot,
                     ConnectionWatch& watch, const Routes& routes, bool& bodyLeft) {
  const auto idle = routes.limits.readTimeout;
  boost::system::error_code peerEc;
  const auto peer = tcp.socket().remote_endpoint(peerEc).address();
  beast::flat_buffer buffer;
  for (;;) {
    boost::system::error_code ec;
    http::request_parser<http::buffer_body> head;
    head.body_limit(boost::none);  // the limit is set below, once the route is known
    // The whole header within the allowed time: a client that trickles it in holds no
    // connection for longer.
    watch.WaitingForHeader(true);
    watch.Arm(idle);
    http::read_header(stream, buffer, head, ec);
    watch.Disarm();
    watch.WaitingForHeader(false);
    if (ec) return Ending::PeerGone;
    if (routes.gate) {
      Response refused{http::status::forbidden, head.get().version()};
      if (!routes.gate(head.get().base(), peer, refused)) {
        refused.keep_alive(false);
        refused.prepare_payload();
        writeAnswer(stream, refused, watch, idle, ec);
        bodyLeft = !head.is_done();
        return Ending::Closing;
      }
    }
    const bool streamed = routes.streamed && routes.streamed(head.get().base());
    Request req;
    if (streamed) {
      req.base() = head.get().base();
    } else {
      http::request_parser<http::string_body> parser(std::move(head));
      const std::size_t limit = routes.limits.bodyLimit;
      parser.body_limit(limit);
      const auto announced = parser.content_length();
      if (!announced || *announced <= limit) readBody(stream, buffer, parser, watch, idle, ec);
      if (ec == http::error::body_limit || (announced && *announced > limit)) {
        Response res{http::status::payload_too_large, parser.get().version()};
        RespError(res, 413, zor::Errorf("request body larger than %zu bytes", limit));
        res.keep_alive(false);
        res.prepare_payload();
        writeAnswer(stream, res, watch, idle, ec);
        bodyLeft = true;
        return Ending::Closing;
      }
      if (ec) return Ending::PeerGone;
      req = parser.release();
    }
    Response res{http::status::ok, req.version()};
    res.keep_alive(req.keep_alive());
    Exchange ex{req, res, tcp, slot};
    ex.tls = tls;
    ex.buffered = std::string_view(static_cast<const char*>(buffer.data().data()), buffer.size());
    ParserBody<Stream> body(stream, buffer, head, watch, idle);
    if (streamed) ex.body = &body;
    try {
      routes.handler(ex);
    } catch (const std::exception& e) {
      // The request is abandoned: no answer, and the connection goes with it.
      std::fprintf(stderr, "http: %s %s: %s\n", std::string(req.method_string()).c_str(),
                   std::string(req.target()).c_str(), e.what());
      return Ending::Closing;
    }
    if (ex.takenOver) return Ending::TakenOver;
    if (streamed && !head.is_done()) {
      res.keep_alive(false);
      bodyLeft = true;
    }
    if (streamed) buffer.shrink_to_fit();  // the body's large reads are done
    res.prepare_payload();
    writeAnswer(stream, res, watch, idle, ec);
    if (ec) return Ending::PeerGone;
    if (!res.keep_alive()) return Ending::Closing;
  }
}

}  // namespace

void HttpServer::serve(tcp::socket socket, ConnectionSlot& slot, ConnectionWatch& watch) {
  const auto handle = static_cast<platform::SocketHandle>(socket.native_handle());
  // A blocked read or handshake wakes when the socket is shut down from another thread.
  slot.Set([handle] { platform::ShutdownSocket(handle); });
  const Routes routes{handler_, gate_, limits_, streamed_};
  const auto idle = limits_.readTimeout;
  bool bodyLeft = false;
  boost::system::error_code ignored;
  if (!tls_) {
    beast::tcp_stream stream(std::move(socket));
    const Ending end = ServeRequests(stream, stream, nullptr, slot, watch, routes, bodyLeft);
    if (end != Ending::TakenOver) {
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Still under the slot, so that Stop wakes a client that keeps sending.
      if (bodyLeft) discardSome(stream.socket(), watch, idle);
    }
    slot.Set(nullptr);
    return;
  }
  TlsStream stream(beast::tcp_stream(std::move(socket)), tls_->Context());
  // A client that opens no session yet is as good as one that sends no header.
  watch.WaitingForHeader(true);
  watch.Arm(idle);
  const bool refused = static_cast<bool>(tls_->Handshake(stream));
  watch.Disarm();
  watch.WaitingForHeader(false);
  // A refused handshake (another name, no certificate yet, a validation) is of no further use;
  // the manager logs what is worth logging.
  if (!refused) {
    const Ending end =
        ServeRequests(stream, stream.next_layer(), &stream, slot, watch, routes, bodyLeft);
    if (end == Ending::Closing) {
      if (bodyLeft) discardSome(stream, watch, idle);
      // Ours to end: the peer is told with close_notify. The wait for its answer ends with the
      // peer, with the allowed pause, or with Stop.
      watch.Arm(idle);
      stream.shutdown(ignored);
      watch.Disarm();
    }
  }
  slot.Set(nullptr);
}

void HttpServer::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  std::promise<void> closed;
  net::post(acceptor_.get_executor(), [this, &closed] {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    sweep_.cancel();
    closed.set_value();
  });
  closed.get_future().wait();
  std::unique_lock lock(mu_);
  for (auto& [id, task] : served_)
    task.slot->Stop();
  idle_.wait(lock, [this] { return !accepting_ && !sweeping_; });
  lock.unlock();
  connections_.Wait();
}

}  // namespace api
