// A 1 MiB firmware image transferred to the device simulator over an emulated serial line, against
// the line's own limit: every byte that crossed it (requests and answers, framing included) divided
// by its byte rate (10 bits per byte: start, 8 data, stop).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api/session/instance.hpp"
#include "api/ws/image_transfer.hpp"
#include "api/ws/long_operation.hpp"
#include "devsim/crc32.hpp"
#include "devsim/simulator.hpp"
#include "io/tcp_stream.hpp"
#include "zor_simple/dispatcher.hpp"

namespace {

// Counts the bytes that pass in each direction.
class CountingStream : public io::Stream {
 public:
  // Wraps the stream the dispatcher talks through, so every byte of requests and answers, framing
  // included, is counted on its way past.
  explicit CountingStream(std::shared_ptr<io::Stream> s) : s_(std::move(s)) {}
  zor::Result<std::size_t> Read(std::span<std::uint8_t> b) override {
    auto n = s_->Read(b);
    if (n) read += *n;
    return n;
  }
  // The span's whole size is added only when the inner write reports no error; a failed write adds
  // nothing.
  zor::Error Write(std::span<const std::uint8_t> b) override {
    zor::Error err = s_->Write(b);
    if (!err) written += b.size();
    return err;
  }
  void Close() override { s_->Close(); }
  // Atomic, so the benchmark thread can sum them after the transfer whichever thread drove the
  // stream.
  std::atomic<std::size_t> read{0}, written{0};

 private:
  std::shared_ptr<io::Stream> s_;
};

// A 32-byte zeroed header before the body, with the body's CRC-32 stored little-endian in header
// bytes 8 to 11: a CRC of 0x11223344 gives image[8] = 0x44 and image[11] = 0x11.
std::vector<std::uint8_t> Image(std::size_t bodySize) {
  std::vector<std::uint8_t> image(32 + bodySize, 0);
  for (std::size_t i = 0; i < bodySize; ++i)
    image[32 + i] = std::uint8_t(i * 131 + 7);
  const std::uint32_t crc = devsim::Crc32(std::span(image).subspan(32));
  for (int i = 0; i < 4; ++i)
    image[8 + i] = std::uint8_t(crc >> (8 * i));
  return image;
}

void BM_TransferOverSerialLine(benchmark::State& state) {
  const int baud = int(state.range(0));
  // The body is 1 MiB less the header, so the whole image is exactly 1 MiB.
  const auto image = Image((1u << 20) - 32);
  for (auto _ : state) {
    devsim::Options o;
    o.tcp = "127.0.0.1:0";
    auto sim = devsim::Simulator::Start(o);
    if (!sim) return state.SkipWithError(sim.error().Text().c_str());
    (*sim)->faults().baud = baud;
    auto tcp = io::DialTcp("127.0.0.1:" + std::to_string((*sim)->Port()));
    if (!tcp) return state.SkipWithError(tcp.error().Text().c_str());
    auto stream = std::make_shared<CountingStream>(*tcp);
    auto dispatcher = zor_simple::NewDispatcher(stream, nullptr, std::chrono::seconds(2), 1, false);
    // Takes every event off the dispatcher's channel until recv gives false; it is joined only
    // after Stop.
    std::thread drain([events = dispatcher->Receive()] {
      while (events->recv()) {
      }
    });
    api::instance session;
    session.Swap(std::make_shared<api::DeviceLink>(stream, dispatcher));
    std::uint8_t status = 0;
    // Background, as a page that asks for no counts; nothing cancels it.
    const api::Cancels cancels;
    api::LongOperation op(session, "ui.setObject", true, cancels, cancels.Now());
    api::ImageTransfer transfer(
        session,
        [&status](std::string_view code, const zor::json::Json& data) {
          // Keeps the last reported transfer status; 6 is taken below as the image being
          // activated.
          if (code == "ImageTransferStatus") status = data.get<std::uint8_t>();
        },
        op);

    const auto start = std::chrono::steady_clock::now();
    zor::Error err = transfer.Transfer(image);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    // Only the transfer is timed; starting the simulator and dialing are left out.
    state.SetIterationTime(took.count());

    const double wireBytes = double(stream->read + stream->written);
    // At 10 bits per byte, 1,100,000 wire bytes at 115200 baud give 11,000,000 / 115200 ≈ 95.5 s.
    const double limit = wireBytes * 10 / baud;
    state.counters["seconds"] = took.count();
    state.counters["line_limit_s"] = limit;
    // A transfer taking 100 s against that 95.5 s limit reports about 4.7 %.
    state.counters["over_limit_pct"] = (took.count() / limit - 1) * 100;
    state.counters["wire_bytes"] = wireBytes;
    state.counters["image_bytes"] = double(image.size());
    stream->Close();
    dispatcher->Stop();
    drain.join();
    // The counters are already set, so a failed run still reports what it measured.
    if (err) return state.SkipWithError(err.Text().c_str());
    if (status != 6) return state.SkipWithError("the image was not activated");
  }
}
BENCHMARK(BM_TransferOverSerialLine)
    ->Arg(115200)
    ->Arg(921600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
