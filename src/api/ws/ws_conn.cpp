/*
 * Wraps a Beast WebSocket over plain TCP or TLS and lets any thread use it through blocking or
 * fire-and-forget calls. Every public call dispatches a lambda to the strand that holds
 * shared_from_this, so the object outlives pending handlers; blocking calls then wait on a promise
 * that a completion handler fulfils. Outgoing messages wait in a deque that is drained by one
 * async_write at a time, and a byte count bounds that backlog. Closing shuts the socket, cancels
 * the tick timer and fails the messages queued behind a write in flight.
 */
#include "api/ws/ws_conn.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <sstream>
#include <utility>
#include <variant>

#include "applog/applog.hpp"

namespace api {

namespace net = boost::asio;
namespace websocket = beast::websocket;

const zor::Error ErrConnClosed = zor::Error::New("use of closed network connection");

namespace {
// Keeps only the code's message text; the error category is not carried over.
zor::Error toError(const boost::system::error_code& ec) {
  return zor::Error::New(ec.message());
}
}  // namespace

struct WsConn::Streams {
  template <std::size_t I, class S>
  Streams(std::in_place_index_t<I> which, S&& stream) : ws(which, std::forward<S>(stream)) {}
  // Index 0 is plain TCP and index 1 is TLS; each constructor picks its alternative by
  // std::in_place_index and reads the executor from that same alternative.
  std::variant<websocket::stream<beast::tcp_stream>, websocket::stream<TlsStream>> ws;
};

// The message being read, straight into the text that the caller gets (a firmware image is held
// once, not twice), and Beast's view of that text as a growing buffer; a fresh view per message.
struct WsConn::Inbox {
  std::string text;
  std::optional<net::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>>
      view;
};

template <class F>
decltype(auto) WsConn::visit(F&& f) {
  return std::visit(std::forward<F>(f), ws_->ws);
}

// strand_ is read from the stream built in ws_ just before it, which the member order guarantees;
// timer_ and every dispatch then share the stream's serialization.
WsConn::WsConn(beast::tcp_stream&& stream, std::size_t maxMessage, std::size_t maxQueued)
    : ws_(std::make_unique<Streams>(std::in_place_index<0>, std::move(stream))),
      strand_(std::get<0>(ws_->ws).get_executor()),
      timer_(strand_),
      in_(std::make_unique<Inbox>()),
      maxQueued_(maxQueued) {
  // A message over maxMessage bytes fails the read, and auto_fragment(false) sends each message as
  // a single frame.
  visit([maxMessage](auto& ws) {
    ws.read_message_max(maxMessage);
    ws.auto_fragment(false);
  });
}

WsConn::WsConn(TlsStream&& stream, std::size_t maxMessage, std::size_t maxQueued)
    : ws_(std::make_unique<Streams>(std::in_place_index<1>, std::move(stream))),
      strand_(std::get<1>(ws_->ws).get_executor()),
      timer_(strand_),
      in_(std::make_unique<Inbox>()),
      maxQueued_(maxQueued) {
  visit([maxMessage](auto& ws) {
    ws.read_message_max(maxMessage);
    ws.auto_fragment(false);
  });
}

WsConn::~WsConn() = default;

// The promise is fulfilled on the strand, so req, again and accepted can be captured by reference
// while this frame waits; calling this from the strand itself would block the handler it waits
// for.
zor::Error WsConn::Accept(const Request& req, std::string_view buffered) {
  std::promise<zor::Error> accepted;
  // The library takes bytes read ahead only together with the request's own text, which it then
  // parses again; what follows the request stays in its read buffer for the first frame.
  std::string again;
  // With nothing read ahead, the parsed request is handed over as it is; otherwise it is printed
  // back to text with the extra bytes appended, so that one buffer holds both.
  if (!buffered.empty()) {
    std::ostringstream text;
    text << req;
    again = std::move(text).str();
    again += buffered;
  }
  net::dispatch(strand_, [self = shared_from_this(), &req, &again, &accepted] {
    if (self->closed_) {
      accepted.set_value(ErrConnClosed);
      return;
    }
    self->visit([&](auto& ws) {
      auto done = [&accepted](boost::system::error_code ec) {
        accepted.set_value(ec ? toError(ec) : zor::Error());
      };
      if (again.empty())
        ws.async_accept(req, done);
      else
        ws.async_accept(net::buffer(again), done);
    });
  });
  return accepted.get_future().get();
}

// Each read builds a fresh buffer view over in_->text, and the handler moves the text out, leaving
// it empty for the next message. Beast allows only one pending read, so Read must not overlap with
// itself.
zor::Result<std::string> WsConn::Read() {
  std::promise<zor::Result<std::string>> got;
  net::dispatch(strand_, [self = shared_from_this(), &got] {
    if (self->closed_) {
      got.set_value(ErrConnClosed);
      return;
    }
    self->visit([&](auto& ws) {
      self->in_->view.emplace(self->in_->text);
      ws.async_read(*self->in_->view, [self, &got](boost::system::error_code ec, std::size_t) {
        self->in_->view.reset();
        // On an error the partly read text is dropped as well, so the next Read starts empty.
        std::string text = std::exchange(self->in_->text, std::string());
        if (ec) {
          got.set_value(toError(ec));
          return;
        }
        got.set_value(std::move(text));
      });
    });
  });
  return got.get_future().get();
}

// The future is taken before queuing because the shared promise moves into the queue entry; the
// wait also covers every message queued earlier, since the queue is sent in order.
zor::Error WsConn::Write(Message text) {
  auto done = std::make_shared<std::promise<zor::Error>>();
  auto result = done->get_future();
  if (zor::Error err = enqueue({std::move(text)}, done)) return err;
  return result.get();
}

// Returns before the message is even queued: on a closed connection it is dropped, and one that
// overflows the limit closes the connection with only a log line.
zor::Error WsConn::Send(Message text) {
  return enqueue({std::move(text)}, nullptr);
}

zor::Error WsConn::Send(std::vector<Message> batch) {
  return enqueue(std::move(batch), nullptr);
}

zor::Error WsConn::enqueue(std::vector<Message> texts,
                           std::shared_ptr<std::promise<zor::Error>> done) {
  net::dispatch(
      strand_, [self = shared_from_this(), texts = std::move(texts), done = std::move(done)] {
        if (self->closed_) {
          if (done) done->set_value(ErrConnClosed);
          return;
        }
        // idle is read before pushing. A write starts here only if none was in flight, because
        // writeNext's handler chains to the next entry itself, and two writes must not run at
        // once.
        const bool idle = self->out_.empty();
        for (std::size_t i = 0; i < texts.size(); ++i) {
          const Message& text = texts[i];
          // One message alone always goes; more only while the peer keeps up.
          if (!self->out_.empty() && self->queued_ + text->size() > self->maxQueued_) {
            applog::Printf("ws: the peer reads too slowly (over %zu bytes waiting); closing",
                           self->maxQueued_);
            if (done) done->set_value(ErrConnClosed);
            self->closeOnStrand();
            return;
          }
          self->queued_ += text->size();
          // Only the batch's last entry carries done, so the waiter hears once everything before
          // it has gone out.
          self->out_.push_back({text, i + 1 == texts.size() ? done : nullptr});
        }
        if (idle && !self->out_.empty()) self->writeNext();
      });
  return {};
}

// The front entry stays in out_ until its write completes. That keeps its buffer alive and marks a
// write as in flight for enqueue.
void WsConn::writeNext() {
  visit([this](auto& ws) {
    ws.text(true);
    ws.async_write(net::buffer(*out_.front().text),
                   [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                     if (self->out_.empty()) return;  // failed by Close meanwhile
                     Outgoing sent = std::move(self->out_.front());
                     self->out_.pop_front();
                     // queued_ falls only once the bytes have left, so the limit counts the
                     // message being written.
                     self->queued_ -= sent.text->size();
                     if (sent.done) sent.done->set_value(ec ? toError(ec) : zor::Error());
                     if (ec) {
                       self->closeOnStrand();
                       return;
                     }
                     if (!self->out_.empty()) self->writeNext();
                   });
  });
}

void WsConn::Close() {
  net::dispatch(strand_, [self = shared_from_this()] { self->closeOnStrand(); });
}

// closed_ makes this run once. Closing the lowest-layer socket makes pending reads and writes
// complete with errors, which ends a blocked Read.
void WsConn::closeOnStrand() {
  if (closed_) return;
  closed_ = true;
  timer_.cancel();
  visit([](auto& ws) {
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws).socket();
    socket.shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  });
  // A write in flight completes with an error of its own; the ones behind it never start.
  while (out_.size() > 1) {
    if (out_.back().done) out_.back().done->set_value(ErrConnClosed);
    queued_ -= out_.back().text->size();
    out_.pop_back();
  }
}

void WsConn::Every(std::chrono::milliseconds period, std::function<void()> tick) {
  net::dispatch(strand_, [self = shared_from_this(), period, tick = std::move(tick)]() mutable {
    self->tickOnStrand(period, std::move(tick));
  });
}

// closed_ is checked again after tick because tick may itself close the connection; then no timer
// is armed. Arming the shared timer_ cancels any earlier chain's wait, which is how a later Every
// replaces an earlier one.
void WsConn::tickOnStrand(std::chrono::milliseconds period, std::function<void()> tick) {
  if (closed_) return;
  tick();
  if (closed_) return;
  timer_.expires_after(period);
  timer_.async_wait([self = shared_from_this(), period,
                     tick = std::move(tick)](boost::system::error_code ec) mutable {
    // A cancel, from closeOnStrand or from a newer expires_after, arrives as an error and ends the
    // chain.
    if (!ec) self->tickOnStrand(period, std::move(tick));
  });
}

}  // namespace api
