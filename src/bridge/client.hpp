#pragma once
// One TCP client of a bridge. What the port sends it goes first straight to its socket; what the
// socket will not take at once waits in the client's own bounded queue for the client's writer
// task. So a client that stops reading holds up nobody: once its queue is full it is closed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "io/tcp_stream.hpp"

namespace bridge {

// Bytes a client may leave waiting for its socket (beyond what the system buffers for it) before
// it counts as not reading.
constexpr std::size_t kSendQueueBytes = std::size_t{1} << 20;

class Client {
 public:
  // `address` names the client in the log, as HOST:PORT.
  Client(std::shared_ptr<io::TcpStream> stream, std::string address,
         std::size_t queueBytes = kSendQueueBytes);
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Passes `bytes` on without waiting; with `doubleIac` every 0xFF byte goes out twice (Telnet).
  // A client whose queue would pass its bound is closed and logged once as "client %s too slow,
  // closed"; after that, and after its socket failed, bytes are dropped. Any thread may call it.
  void Send(std::span<const std::uint8_t> bytes, bool doubleIac = false);

  // Writes the queue to the socket until Close; run it on a task of its own.
  void RunWriter();

  // Reads from the client; one reading thread.
  zor::Result<std::size_t> Read(std::span<std::uint8_t> buffer);

  // Hangs up; wakes the reader (with ErrEof) and the writer. Any thread, any number of times.
  void Close();

  const std::string& Address() const { return address_; }
  std::chrono::system_clock::time_point Since() const { return since_; }
  std::uint64_t BytesIn() const { return in_; }    // read from the client
  std::uint64_t BytesOut() const { return out_; }  // handed to its socket

 private:
  const std::shared_ptr<io::TcpStream> stream_;
  const std::string address_;
  const std::size_t bound_;
  const std::chrono::system_clock::time_point since_ = std::chrono::system_clock::now();
  std::atomic<std::uint64_t> in_{0}, out_{0};

  // Guards everything below. Held during a send that does not wait, so that bytes reach the
  // socket in the order they were passed on.
  std::mutex mu_;
  std::condition_variable ready_;  // queue_ got bytes, or closed_
  std::vector<std::uint8_t> queue_;
  std::size_t writing_ = 0;  // bytes the writer took from the queue and is writing; they count
  bool closed_ = false;
  bool failed_ = false;  // the socket failed or the client was too slow: drop what comes
};

}  // namespace bridge
