#include "api/http_server.hpp"

#include <sys/socket.h>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <future>

#include "api/rest.hpp"
#include "applog/applog.hpp"
#include "autotls/manager.hpp"

namespace api {

namespace net = boost::asio;
using tcp = net::ip::tcp;

HttpServer::HttpServer(net::io_context& io, Handler handler, std::size_t bodyLimit,
                       StreamedRoute streamed, std::shared_ptr<autotls::Manager> tls)
    : io_(io),
      handler_(std::move(handler)),
      bodyLimit_(bodyLimit),
      streamed_(std::move(streamed)),
      tls_(std::move(tls)),
      acceptor_(net::make_strand(io)) {}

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
  }
  net::post(acceptor_.get_executor(), [this] { accept(); });
  return bound;
}

void HttpServer::accept() {
  acceptor_.async_accept(
      net::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
        std::unique_lock lock(mu_);
        if (ec == net::error::operation_aborted || stopped_ || !acceptor_.is_open()) {
          accepting_ = false;
          idle_.notify_all();
          return;
        }
        if (!ec) {
          const std::uint64_t id = nextId_++;
          auto slot = std::make_shared<ConnectionSlot>();
          // The task finds its own entry under the lock, which is held until the entry exists.
          std::thread t([this, id, slot, s = std::move(socket)]() mutable {
            serve(std::move(s), *slot);
            std::lock_guard done(mu_);
            auto it = tasks_.find(id);
            finished_.push_back(std::move(it->second.thread));
            tasks_.erase(it);
            idle_.notify_all();
          });
          tasks_.emplace(id, Task{std::move(t), slot});
        }
        lock.unlock();
        reapFinished();
        accept();
      });
}

void HttpServer::reapFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    done.swap(finished_);
  }
  for (auto& t : done)
    t.join();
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
             http::request_parser<http::buffer_body>& parser)
      : stream_(stream), buffer_(buffer), parser_(parser) {}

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
      const std::size_t n = stream_.read_some(buffer_.prepare(kReadSize), ec);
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
};

// After an answer to a request whose body was left unread: takes in some of what the client is
// still sending, so that closing the socket does not reset the connection before the client has
// read the answer.
template <class Stream>
void discardSome(Stream& stream) {
  constexpr std::size_t kMaxDiscard = 4 << 20;  // bytes
  char sink[1 << 14];
  boost::system::error_code ec;
  for (std::size_t n = 0; n < kMaxDiscard && !ec;)
    n += stream.read_some(net::buffer(sink), ec);
}

enum class Ending { PeerGone, Closing, TakenOver };

struct Routes {
  const Handler& handler;
  std::size_t bodyLimit;
  const StreamedRoute& streamed;
};

// Reads and answers requests on `stream` (plain, or TLS over `tcp`) until one side ends the
// connection or a route takes it over. `bodyLeft`: a request body was left unread.
template <class Stream>
Ending ServeRequests(Stream& stream, beast::tcp_stream& tcp, TlsStream* tls, ConnectionSlot& slot,
                     const Routes& routes, bool& bodyLeft) {
  beast::flat_buffer buffer;
  for (;;) {
    boost::system::error_code ec;
    http::request_parser<http::buffer_body> head;
    head.body_limit(boost::none);  // the limit is set below, once the route is known
    http::read_header(stream, buffer, head, ec);
    if (ec) return Ending::PeerGone;
    const bool streamed = routes.streamed && routes.streamed(head.get().base());
    Request req;
    if (streamed) {
      req.base() = head.get().base();
    } else {
      http::request_parser<http::string_body> parser(std::move(head));
      parser.body_limit(routes.bodyLimit);
      const auto announced = parser.content_length();
      if (!announced || *announced <= routes.bodyLimit) http::read(stream, buffer, parser, ec);
      if (ec == http::error::body_limit || (announced && *announced > routes.bodyLimit)) {
        Response res{http::status::payload_too_large, parser.get().version()};
        RespError(res, 413, zor::Errorf("request body larger than %zu bytes", routes.bodyLimit));
        res.keep_alive(false);
        res.prepare_payload();
        http::write(stream, res, ec);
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
    ParserBody<Stream> body(stream, buffer, head);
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
    http::write(stream, res, ec);
    if (ec) return Ending::PeerGone;
    if (!res.keep_alive()) return Ending::Closing;
  }
}

}  // namespace

void HttpServer::serve(tcp::socket socket, ConnectionSlot& slot) {
  const int fd = socket.native_handle();
  // A blocked read or handshake wakes when the descriptor is shut down from another thread.
  slot.Set([fd] { ::shutdown(fd, SHUT_RDWR); });
  const Routes routes{handler_, bodyLimit_, streamed_};
  bool bodyLeft = false;
  boost::system::error_code ignored;
  if (!tls_) {
    beast::tcp_stream stream(std::move(socket));
    const Ending end = ServeRequests(stream, stream, nullptr, slot, routes, bodyLeft);
    if (end != Ending::TakenOver) {
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Still under the slot, so that Stop wakes a client that keeps sending.
      if (bodyLeft) discardSome(stream.socket());
    }
    slot.Set(nullptr);
    return;
  }
  TlsStream stream(beast::tcp_stream(std::move(socket)), tls_->Context());
  // A refused handshake (another name, no certificate yet, a validation) is of no further use;
  // the manager logs what is worth logging.
  if (!tls_->Handshake(stream)) {
    const Ending end = ServeRequests(stream, stream.next_layer(), &stream, slot, routes, bodyLeft);
    if (end == Ending::Closing) {
      if (bodyLeft) discardSome(stream);
      // Ours to end: the peer is told with close_notify. The wait for its answer ends with the
      // peer or with Stop.
      stream.shutdown(ignored);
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
    closed.set_value();
  });
  closed.get_future().wait();
  std::unique_lock lock(mu_);
  for (auto& [id, task] : tasks_)
    task.slot->Stop();
  idle_.wait(lock, [this] { return tasks_.empty() && !accepting_; });
  lock.unlock();
  reapFinished();
}

}  // namespace api
