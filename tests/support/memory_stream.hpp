#pragma once
// An in-memory byte stream whose far end the test plays: Feed hands the reader bytes (one Feed per
// Read, cut to the reader's buffer), Written yields every Write whole, End closes it from the far
// side. Close is safe while another thread is blocked in Read, like every io::Stream.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "io/stream.hpp"
#include "zor/chan.hpp"

namespace teststream {

using Bytes = std::vector<std::uint8_t>;

class MemoryStream final : public io::Stream {
 public:
  void Feed(Bytes chunk) { incoming_.send(std::move(chunk)); }
  // The far end hangs up: the reader gets what was fed, then end-of-stream.
  void End() { incoming_.close(); }
  zor::Chan<Bytes>& Written() { return written_; }
  // From now on every Write fails with `err`.
  void FailWrites(zor::Error err) {
    std::lock_guard lock(mu_);
    writeError_ = std::move(err);
  }

  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer) override {
    if (rest_.empty()) {
      auto chunk = incoming_.recv();
      if (!chunk) return io::ErrEof;
      rest_ = std::move(*chunk);
    }
    std::size_t n = std::min(buffer.size(), rest_.size());
    std::copy_n(rest_.begin(), n, buffer.begin());
    rest_.erase(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

  zor::Error Write(std::span<const std::uint8_t> data) override {
    {
      std::lock_guard lock(mu_);
      if (writeError_) return writeError_;
    }
    if (!written_.send(Bytes(data.begin(), data.end()))) return io::ErrEof;
    return {};
  }

  void Close() override {
    incoming_.close();
    written_.close();
  }

 private:
  zor::Chan<Bytes> incoming_{1024};
  zor::Chan<Bytes> written_{1024};
  Bytes rest_;  // the reader's alone
  std::mutex mu_;
  zor::Error writeError_;
};

}  // namespace teststream
