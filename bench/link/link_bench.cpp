// One object read through the whole service, from the WebSocket message to the "data" answer,
// against the device simulator on loopback: one session alone, and N sessions (each with its own
// browser connection) sharing one port. Beside them, in the same run, a raw loopback TCP
// request/answer of the same sizes: the limit the service is measured against.
//
// Operations per second come as items_per_second, the median round trip as median_us, and what one
// read costs the whole process (service, simulator and client together) as csw_per_read (voluntary
// and involuntary context switches) and cpu_us_per_read; the raw exchange also gives the service's
// median as a multiple of its own (service_x). The service
// prints every frame on the console and unclaimed answers on the standard output, so the standard
// output is discarded and the results go to the standard error. With LINK_BENCH_CONSOLE set the
// console is kept and the simulator prints every frame on the standard error, to see where a run
// stalls.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/service.hpp"
#include "devsim/simulator.hpp"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// Read-only objects, one per session, so that the sessions' answers (which every session of the
// port sees) are never taken for each other's.
constexpr int kObjects[] = {1, 2, 3, 9, 11, 12, 17, 18};

struct Rig {
  std::unique_ptr<devsim::Simulator> sim;
  std::unique_ptr<api::Service> service;
  unsigned short port = 0;
};

Rig& rig() {
  static Rig r = [] {
    Rig made;
    devsim::Options o;
    o.tcp = "127.0.0.1:0";
    auto sim = devsim::Simulator::Start(o);
    if (!sim) throw std::runtime_error(sim.error().Text());
    made.sim = std::move(*sim);
    if (std::getenv("LINK_BENCH_CONSOLE")) made.sim->faults().log = true;
    api::Options options;
    options.ws.heartbeatPeriod = std::chrono::hours(1);
    auto service = api::Service::New(options, nullptr);
    if (!service) throw std::runtime_error(service.error().Text());
    made.service = std::move(*service);
    auto port = made.service->ListenPlain(0);
    if (!port) throw std::runtime_error(port.error().Text());
    made.port = *port;
    return made;
  }();
  return r;
}

// One browser: its WebSocket and the session it names, linked to the simulator.
class Browser {
 public:
  explicit Browser(const std::string& token) : ws_(io_) {
    tcp::endpoint at(net::ip::make_address("127.0.0.1"), rig().port);
    ws_.next_layer().connect(at);
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1", "/ws");
    ws_.write(net::buffer(R"({"token":")" + token + "\"}"));
    while (next().find(R"("code":"connected")") == std::string::npos) {
    }
    link(token);
  }

  // Sends `message` and waits for the "data" answer (or the error); gives the round trip and the
  // answer's size.
  double RoundTrip(const std::string& message, std::size_t* answerSize = nullptr) {
    const auto start = Clock::now();
    ws_.write(net::buffer(message));
    for (;;) {
      std::string m = next();
      if (m.find(R"("code":"data")") != std::string::npos) {
        if (answerSize) *answerSize = m.size();
        break;
      }
      if (m.find(R"("code":"errorText")") != std::string::npos) {
        ++Errors;
        break;
      }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }

 private:
  std::string next() {
    beast::flat_buffer b;
    ws_.read(b);
    return beast::buffers_to_string(b.data());
  }

  void link(const std::string& token) {
    tcp::socket s(io_);
    s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), rig().port));
    http::request<http::string_body> req(http::verb::post, "/connect", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, "Bearer " + token);
    req.body() =
        R"({"connect":true,"settings":{"protocol":"net","netHost":"127.0.0.1","netPort":)" +
        std::to_string(rig().sim->Port()) + R"(,"timeout":"2","repeat":"0"}})";
    req.prepare_payload();
    http::write(s, req);
    beast::flat_buffer b;
    http::response<http::string_body> res;
    http::read(s, b, res);
    if (res.result_int() != 200) throw std::runtime_error("connect: " + res.body());
  }

  net::io_context io_;
  websocket::stream<tcp::socket> ws_;

 public:
  int Errors = 0;
};

std::string readMessage(int id) {
  return R"({"getObject":{"id":)" + std::to_string(id) + R"(,"background":true}})";
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The sizes of one exchange through the service, found once: the request and the "data" answer.
std::size_t requestSize = 0, answerSize = 0;
// The median round trip of one session alone, to set the raw exchange against.
double serviceMedian = 0;

// The process's context switches and CPU time so far.
struct Usage {
  double switches = 0, cpuUs = 0;
  static Usage Now() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return {double(u.ru_nvcsw + u.ru_nivcsw), us(u.ru_utime) + us(u.ru_stime)};
  }
};

// What the process spent since `start` per read of every thread of the run.
void CountUsage(benchmark::State& state, const Usage& start) {
  const Usage end = Usage::Now();
  const double reads = double(state.iterations()) * double(state.threads());
  if (reads == 0) return;
  state.counters["csw_per_read"] =
      benchmark::Counter((end.switches - start.switches) / reads, benchmark::Counter::kAvgThreads);
  state.counters["cpu_us_per_read"] =
      benchmark::Counter((end.cpuUs - start.cpuUs) / reads, benchmark::Counter::kAvgThreads);
}

void BM_ServiceRoundTrip(benchmark::State& state) {
  const int sessions = static_cast<int>(state.threads());
  const int object = kObjects[state.thread_index() % std::size(kObjects)];
  std::unique_ptr<Browser> linked;
  try {
    // A session of its own for every run: the previous run's browser leaving drops its
    // session's link whenever the service gets to it, which could be after this run linked.
    static std::atomic<int> runs{0};
    linked = std::make_unique<Browser>("b" + std::to_string(sessions) + "-" +
                                       std::to_string(state.thread_index()) + "-" +
                                       std::to_string(runs++));
  } catch (const std::exception& e) {
    // A session that cannot link is a result to report, not a reason to end the run.
    state.SkipWithError(e.what());
    return;
  }
  Browser& browser = *linked;
  const std::string message = readMessage(object);
  std::vector<double> latencies;
  const Usage start = Usage::Now();
  for (auto _ : state) {
    std::size_t size = 0;
    latencies.push_back(browser.RoundTrip(message, &size));
    if (object == 1 && answerSize == 0 && state.thread_index() == 0) {
      requestSize = message.size();
      answerSize = size;
    }
  }
  CountUsage(state, start);
  state.SetItemsProcessed(state.iterations());
  const double mid = median(latencies);
  if (sessions == 1) serviceMedian = mid;
  state.counters["median_us"] = benchmark::Counter(mid, benchmark::Counter::kAvgThreads);
  state.counters["sessions"] = benchmark::Counter(sessions, benchmark::Counter::kAvgThreads);
  state.counters["errors"] = benchmark::Counter(browser.Errors, benchmark::Counter::kAvgThreads);
}

// A peer that answers every request of `requestSize` bytes with `answerSize` bytes.
void BM_RawLoopback(benchmark::State& state) {
  net::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  const std::size_t in = requestSize ? requestSize : 40, out = answerSize ? answerSize : 120;
  std::thread peer([&] {
    tcp::socket s = acceptor.accept();
    s.set_option(tcp::no_delay(true));
    std::vector<char> req(in), ans(out, 'x');
    boost::system::error_code ec;
    while (!ec) {
      net::read(s, net::buffer(req), ec);
      if (!ec) net::write(s, net::buffer(ans), ec);
    }
  });
  tcp::socket c(io);
  c.connect(acceptor.local_endpoint());
  c.set_option(tcp::no_delay(true));
  std::vector<char> req(in, 'r'), ans(out);
  std::vector<double> latencies;
  const Usage usage = Usage::Now();
  for (auto _ : state) {
    const auto start = Clock::now();
    net::write(c, net::buffer(req));
    net::read(c, net::buffer(ans));
    latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  CountUsage(state, usage);
  c.close();
  peer.join();
  state.SetItemsProcessed(state.iterations());
  const double mid = median(latencies);
  state.counters["median_us"] = mid;
  if (serviceMedian > 0 && mid > 0) state.counters["service_x"] = serviceMedian / mid;
  state.counters["request_bytes"] = double(in);
  state.counters["answer_bytes"] = double(out);
}

// The service first, so that the raw exchange uses the sizes it measured.
BENCHMARK(BM_ServiceRoundTrip)->UseRealTime()->Threads(1);
BENCHMARK(BM_RawLoopback)->UseRealTime();
BENCHMARK(BM_ServiceRoundTrip)->UseRealTime()->Threads(2)->Threads(4)->Threads(8);

}  // namespace

int main(int argc, char** argv) {
  // The service's console lines would drown the results: they go nowhere, the results to stderr.
  const int devNull = ::open("/dev/null", O_WRONLY);
  if (devNull >= 0 && !std::getenv("LINK_BENCH_CONSOLE")) ::dup2(devNull, STDOUT_FILENO);
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The service and the simulator end with the process.
  std::_Exit(0);
}
