#pragma once
// The device simulator: one device served on a TCP port, on a pty it creates (a virtual serial
// port), or both. Start it, talk to it, change its faults while it runs, and Stop it (the
// destructor stops it too); every thread it started has ended when Stop returns.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device.hpp"
#include "devsim/faults.hpp"
#include "devsim/link.hpp"
#include "zor/error.hpp"

namespace devsim {

struct Options {
  std::optional<std::string> tcp = "127.0.0.1:4041";  // host:port; port 0 picks a free one
  bool pty = false;
  std::size_t portion = 10;  // meters per portion of a table answer
};

class Simulator {
 public:
  static zor::Result<std::unique_ptr<Simulator>> Start(const Options& options);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void Stop();

  int Port() const { return port_; }                       // 0 without TCP
  const std::string& PtyPath() const { return ptyPath_; }  // empty without a pty
  Faults& faults() { return faults_; }
  devsim::Device& device() { return device_; }

 private:
  explicit Simulator(std::size_t portion);
  zor::Error Listen(const std::string& hostPort);
  zor::Error OpenPty();
  void Accept();

  Faults faults_;
  devsim::Device device_;
  LinkShared shared_{device_, faults_};
  int wake_ = -1;  // eventfd: readable once Stop was called
  int listen_ = -1;
  int port_ = 0;
  int ptyMaster_ = -1;
  int ptyPeer_ = -1;  // our own handle on the pty's far side, so it never hangs up
  std::string ptyPath_;

  std::mutex mu_;                     // guards threads_ and stopped_
  std::vector<std::thread> threads_;  // one per TCP connection
  std::thread acceptor_, ptyThread_;
  bool stopped_ = false;
};

}  // namespace devsim
