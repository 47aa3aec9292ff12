#pragma once
// The threads that run the web service's asynchronous network work (accepting, WebSocket reads and
// writes, timers). Nothing that may block runs on them.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace api {

class IoPool {
 public:
  explicit IoPool(unsigned threads);
  ~IoPool() { Stop(); }
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  boost::asio::io_context& Context() { return io_; }

  // Lets the posted work finish, then ends the threads.
  void Stop();

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace api
