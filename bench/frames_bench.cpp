// Throughput of the frame codec and of the dispatcher: FCS bytes/s, build+parse frames/s, and
// request/answer round trips/s through a dispatcher over a socket pair to an answering peer.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "io/tcp_stream.hpp"
#include "zor_simple/dispatcher.hpp"
#include "zor_simple/fcs16.hpp"
#include "zor_simple/frame_parser.hpp"
#include "zor_simple/object.hpp"

using namespace zor_simple;

static void BM_Fcs16(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::uint8_t>(i * 31 + 1);
  std::uint16_t fcs = kFcsInit;
  for (auto _ : state) {
    fcs = pppfcs16(fcs, data);
    benchmark::DoNotOptimize(fcs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Fcs16)->Arg(7)->Arg(1024)->Arg(64 << 10);

// Builds one frame with `range(0)` payload bytes (none: the 7-byte frame) and decodes it.
static void BM_BuildAndParse(benchmark::State& state) {
  const auto payload = static_cast<std::size_t>(state.range(0));
  std::optional<Pdu> pdu;
  if (payload > 0) pdu = NewPduFragment(1, 1, Bytes(payload, 0x42));
  for (auto _ : state) {
    Frame f = NewObject(Request::Get, 12, std::nullopt, pdu).Next();
    auto o = parse(f.bytes, false);
    benchmark::DoNotOptimize(o);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildAndParse)->Arg(0)->Arg(12)->Arg(1024);

// The far end: answers every request frame at once with a frame for the same object id.
class EchoDevice {
 public:
  explicit EchoDevice(int fd) : fd_(fd), thread_([this] { Run(); }) {}
  ~EchoDevice() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }

 private:
  void Run() {
    std::array<Bytes, 256> answers;
    for (int id = 0; id < 256; ++id)
      answers[id] = NewObject(Request::Get, static_cast<ObjectId>(id), std::nullopt,
                              NewPduFragment(1, 1, Bytes(12, 0x07)))
                        .Next()
                        .bytes;
    FrameParser parser;
    std::uint8_t buf[1024];
    for (;;) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (parser.Push(buf[i]) != FrameParser::Step::Complete) continue;
        const Bytes& a = answers[parser.Frame()[4]];
        if (::send(fd_, a.data(), a.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  int fd_;
  std::thread thread_;
};

// CPU time of the whole process (all threads, the answering peer included), in microseconds.
static double ProcessCpuMicros() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return us(u.ru_utime) + us(u.ru_stime);
}

// Wall time here depends on how busy the machine is; process_cpu_us (CPU per round trip over
// all three threads) does not, and bounds what an idle machine can do.
static void BM_RoundTrip(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  EchoDevice device(fds[1]);
  auto d = NewDispatcher(std::make_shared<io::TcpStream>(fds[0]), nullptr, std::chrono::seconds(2),
                         0, false);
  const double cpuBefore = ProcessCpuMicros();
  for (auto _ : state) {
    auto answer = d->Request(Request::Get, 12, std::nullopt, std::nullopt);
    if (!answer) {
      state.SkipWithError(answer.error().Text().c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["process_cpu_us"] =
      (ProcessCpuMicros() - cpuBefore) / static_cast<double>(state.iterations());
  d->Stop();
}
BENCHMARK(BM_RoundTrip)->UseRealTime();

BENCHMARK_MAIN();
