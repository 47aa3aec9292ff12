/*
 * Runs one io_context on a fixed set of threads, which the work guard keeps running until Stop
 * releases it.
 */
#include "api/http/io_pool.hpp"

namespace api {

// The guard exists before any thread starts, so run() cannot return early on an empty queue.
IoPool::IoPool(unsigned threads) : work_(io_.get_executor()) {
  for (unsigned i = 0; i < threads; ++i)
    threads_.emplace_back([this] { io_.run(); });
}

void IoPool::Stop() {
  // Without the guard, run() returns once the queued handlers are done. Stop can then join every
  // thread, and a second call from the destructor finds nothing left to join.
  work_.reset();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace api
