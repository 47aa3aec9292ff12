// The web service under many WebSocket connections: broadcast fan-out to every connection of one
// session (p99 in ms), connection set-up rate, and the server's memory per idle connection.
//
// The server runs in a child process forked before any thread exists, so that its memory is
// measured alone (VmRSS of the child) and the clients' work does not share its threads.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <condition_variable>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/service.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

pid_t serverPid = 0;
unsigned short serverPort = 0;

// The child: a service on an ephemeral port. A broadcast is triggered over the WebSocket itself by
// a client message the benchmark build understands: none is needed, since every client's
// "getObject" already broadcasts "progress" to the whole session.
[[noreturn]] void runServer(int portPipe) {
  api::Options options;
  options.ws.heartbeatPeriod = std::chrono::hours(1);
  auto service = api::Service::New(options, nullptr);
  if (!service) _exit(1);
  auto port = (*service)->ListenPlain(0);
  if (!port) _exit(1);
  const unsigned short p = *port;
  if (write(portPipe, &p, sizeof p) != sizeof p) _exit(1);
  close(portPipe);
  for (;;)
    pause();
}

long serverRssKb() {
  std::ifstream status("/proc/" + std::to_string(serverPid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Many WebSocket clients on one I/O thread; each counts the messages it receives.
class Clients {
 public:
  Clients() : work_(io_.get_executor()), thread_([this] { io_.run(); }) {}
  ~Clients() {
    net::post(io_, [this] {
      for (auto& c : conns_) {
        boost::system::error_code ignored;
        beast::get_lowest_layer(c->ws).socket().close(ignored);
      }
    });
    work_.reset();
    thread_.join();
  }

  // Opens `n` more connections of session `token` and waits for their greetings.
  void Open(int n, const std::string& token) {
    for (int i = 0; i < n; ++i) {
      auto c = std::make_shared<Conn>(io_);
      beast::get_lowest_layer(c->ws).connect(
          tcp::endpoint(net::ip::make_address("127.0.0.1"), serverPort));
      c->ws.handshake("127.0.0.1", "/ws");
      c->ws.write(net::buffer(R"({"token":")" + token + "\"}"));
      // The greeting of an unlinked session is four messages.
      for (int m = 0; m < 4; ++m) {
        c->ws.read(c->buffer);
        c->buffer.consume(c->buffer.size());
      }
      net::post(io_, [this, c] {
        conns_.push_back(c);
        read(c);
      });
    }
  }

  // Sends one message on the first connection.
  void SendFirst(const std::string& text) {
    std::promise<void> sent;
    net::post(io_, [&] {
      conns_.front()->ws.async_write(
          net::buffer(text), [&](boost::system::error_code, std::size_t) { sent.set_value(); });
    });
    sent.get_future().wait();
  }

  // Waits until the total count of received messages reaches `total`.
  bool WaitReceived(long total, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return received_ >= total; });
  }

  long Received() {
    std::lock_guard lock(mu_);
    return received_;
  }

 private:
  struct Conn {
    explicit Conn(net::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
  };

  void read(const std::shared_ptr<Conn>& c) {
    c->ws.async_read(c->buffer, [this, c](boost::system::error_code ec, std::size_t) {
      if (ec) return;
      c->buffer.consume(c->buffer.size());
      {
        std::lock_guard lock(mu_);
        ++received_;
      }
      cv_.notify_all();
      read(c);
    });
  }

  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::vector<std::shared_ptr<Conn>> conns_;  // on the I/O thread only
  std::mutex mu_;
  std::condition_variable cv_;
  long received_ = 0;
  std::thread thread_;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One "getObject" broadcasts "progress" twice to every connection of the session (the operation
// itself fails at once: the session has no device link). The time until all connections have both
// messages is the fan-out time of two broadcasts.
void BM_BroadcastFanout(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Clients clients;
  const std::string token = "fanout" + std::to_string(n);
  clients.Open(n, token);
  std::vector<double> ms;
  long expected = clients.Received();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    clients.SendFirst(R"({"getObject":{"id":1}})");
    expected += 2L * n + 1;  // two progress messages each, and the asker's errorText
    if (!clients.WaitReceived(expected, 10s)) {
      state.SkipWithError("broadcast did not reach every connection");
      break;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    ms.push_back(took.count() * 1000);
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["connections"] = n;
}
BENCHMARK(BM_BroadcastFanout)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// Connect, upgrade, first message and the whole greeting (with the interface texts), then close.
void BM_ConnectionSetup(benchmark::State& state) {
  net::io_context io;
  for (auto _ : state) {
    websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), serverPort));
    ws.handshake("127.0.0.1", "/ws");
    ws.write(net::buffer(std::string(R"({"token":"setup"})")));
    beast::flat_buffer buffer;
    for (int m = 0; m < 4; ++m) {
      ws.read(buffer);
      buffer.consume(buffer.size());
    }
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConnectionSetup)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's resident memory per idle, greeted connection.
void BM_IdleConnectionMemory(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const long before = serverRssKb();
    Clients clients;
    clients.Open(n, "idle");
    std::this_thread::sleep_for(500ms);
    const long after = serverRssKb();
    state.counters["kb_per_connection"] = static_cast<double>(after - before) / n;
    state.counters["server_rss_mb"] = static_cast<double>(after) / 1024;
  }
}
BENCHMARK(BM_IdleConnectionMemory)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int fds[2];
  if (pipe(fds) != 0) return 1;
  serverPid = fork();
  if (serverPid == 0) {
    close(fds[0]);
    runServer(fds[1]);
  }
  close(fds[1]);
  if (read(fds[0], &serverPort, sizeof serverPort) != sizeof serverPort) return 1;
  close(fds[0]);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kill(serverPid, SIGKILL);
  waitpid(serverPid, nullptr, 0);
  return 0;
}
