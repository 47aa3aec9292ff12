/*
 * Each Send goes straight to the socket while nothing is queued or being written, and otherwise
 * joins a bounded queue that RunWriter writes out in whole batches. The bound counts queue_ plus
 * writing_, and a failed write or an overflow sets failed_, so later sends are dropped. Close
 * wakes the writer and shuts the stream so that a blocked Read returns.
 */
#include "bridge/client.hpp"

#include <algorithm>

#include "applog/applog.hpp"

namespace bridge {

namespace {

constexpr std::uint8_t kIac = 0xFF;

}  // namespace

Client::Client(std::shared_ptr<io::TcpStream> stream, std::string address, std::size_t queueBytes)
    : stream_(std::move(stream)), address_(std::move(address)), bound_(queueBytes) {}

void Client::Send(std::span<const std::uint8_t> bytes, bool doubleIac) {
  std::vector<std::uint8_t> doubled;
  if (doubleIac && std::find(bytes.begin(), bytes.end(), kIac) != bytes.end()) {
    doubled.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
      doubled.push_back(b);
      if (b == kIac) doubled.push_back(kIac);
    }
    bytes = doubled;
  }
  std::lock_guard lock(mu_);
  if (closed_ || failed_) return;
  if (queue_.empty() && writing_ == 0) {
    // Nothing waits before these bytes: straight to the socket, with no hand-over to the writer.
    auto n = stream_->WriteSome(bytes);
    if (!n) {
      failed_ = true;  // a failed client leaves when its own read fails
      return;
    }
    out_ += *n;
    bytes = bytes.subspan(*n);
    if (bytes.empty()) return;
  }
  // Example: with the default 1 MiB bound, 700 KiB being written and 300 KiB queued, a 100 KiB
  // chunk overflows, and the client is closed rather than waited for.
  if (queue_.size() + writing_ + bytes.size() > bound_) {
    failed_ = true;
    closed_ = true;
    ready_.notify_all();
    applog::Printf("client %s too slow, closed", address_.c_str());
    stream_->Close();
    return;
  }
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  ready_.notify_one();
}

void Client::RunWriter() {
  std::vector<std::uint8_t> batch;
  std::unique_lock lock(mu_);
  while (true) {
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (closed_) return;
    // The swap takes the whole queue at once; writing_ keeps those bytes counted while mu_ is
    // released for the blocking write.
    batch.swap(queue_);
    writing_ = batch.size();
    lock.unlock();
    zor::Error err = stream_->Write(batch);
    if (!err) out_ += batch.size();
    batch.clear();
    lock.lock();
    writing_ = 0;
    if (err) {
      failed_ = true;
      queue_.clear();
      return;
    }
  }
}

zor::Result<std::size_t> Client::Read(std::span<std::uint8_t> buffer) {
  auto n = stream_->Read(buffer);
  if (n) in_ += *n;
  return n;
}

void Client::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    ready_.notify_all();
  }
  stream_->Close();
}

}  // namespace bridge
