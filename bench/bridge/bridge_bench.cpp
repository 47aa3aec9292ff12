// The serial-to-TCP bridge of the service beside ser2net, on the same pty pair in one run: bytes/s
// from a TCP client to the device, from the device to the client, both ways at once, and the
// round trip of a 16-byte echo through one client (the "median_us" counter). Raw bridges, and
// both in RFC 2217 mode (Telnet: the client doubles 0xFF bytes and takes the bridge's doubled ones
// and commands apart; the data moved is counted, not the escaping).
//
// Both bridges run as processes of their own: the service binary with a config.json holding one
// mapping, and ser2net with an equivalent connection. The benchmark plays the TCP client and the
// device (the far side of the pty pair); the two bridges take turns on the same near side.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/telnet.hpp"
#include "support/fd_peer.hpp"
#include "support/pty_pair.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testpeer::FdPeer;

// A child process, ended with SIGTERM when it goes.
class Child {
 public:
  Child(std::vector<std::string> args, const std::string& workdir) {
    std::vector<char*> argv;
    for (auto& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, workdir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (workdir + "/stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (workdir + "/stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  }
  ~Child() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

std::uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One bridge under test: how to reach it, and how to tell that it has let go of the port.
struct Peer {
  std::string name;
  std::uint16_t port;
  std::shared_ptr<Child> process;
  std::string portDevice;  // the pty the bridge opens, resolved (/dev/pts/N)
  bool telnet = false;     // RFC 2217

  bool HoldsPort() const {
    std::error_code ec;
    for (const auto& fd :
         fs::directory_iterator("/proc/" + std::to_string(process->Pid()) + "/fd", ec)) {
      if (fs::read_symlink(fd.path(), ec) == portDevice) return true;
    }
    return false;
  }

  FdPeer Connect() const {
    for (int i = 0;; ++i) {
      try {
        return FdPeer::Tcp(port);
      } catch (const std::exception&) {
        if (i == 500) throw;
        std::this_thread::sleep_for(10ms);
      }
    }
  }
};

struct Setup {
  testpty::PtyPair pair;
  std::string dir;
  std::vector<Peer> peers;
  std::unique_ptr<FdPeer> device;

  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "bridgebench.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    const std::string near = fs::read_symlink(pair.A()).string();

    const std::uint16_t ours = FreePort();
    fs::create_directories(dir + "/ours");
    std::ofstream(dir + "/ours/config.json")
        << R"({"log": {"debug": true}, "mapping": [{"serial_ports": [")" << pair.A()
        << R"("], "tcp_port": "127.0.0.1:)" << ours << R"("}]})";
    peers.push_back({"ours", ours,
                     std::make_unique<Child>(std::vector<std::string>{VETRA_BINARY}, dir + "/ours"),
                     near});
    const std::uint16_t oursTelnet = FreePort();
    fs::create_directories(dir + "/ours_rfc2217");
    std::ofstream(dir + "/ours_rfc2217/config.json")
        << R"({"log": {"debug": true}, "mapping": [{"serial_ports": [")" << pair.A()
        << R"("], "tcp_port": "127.0.0.1:)" << oursTelnet << R"(", "rfc2217": true}]})";
    peers.push_back(
        {"ours_rfc2217", oursTelnet,
         std::make_unique<Child>(std::vector<std::string>{VETRA_BINARY}, dir + "/ours_rfc2217"),
         near, true});

    // ser2net as packaged, and with its wait for more serial characters (chardelay) switched off.
    const std::uint16_t theirs = FreePort(), theirsNoDelay = FreePort(), theirsTelnet = FreePort();
    fs::create_directories(dir + "/ser2net");
    std::ofstream(dir + "/ser2net/bench.yaml")
        << "connection: &bench\n  accepter: tcp,127.0.0.1," << theirs << "\n  connector: serialdev,"
        << pair.A() << ",115200n81,local\n"
        << "connection: &nodelay\n  accepter: tcp,127.0.0.1," << theirsNoDelay
        << "\n  options:\n    chardelay: false"
        << "\n  connector: serialdev," << pair.A() << ",115200n81,local\n"
        << "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << theirsTelnet
        << "\n  connector: serialdev," << pair.A() << ",115200n81,local\n";
    auto ser2net = std::make_shared<Child>(
        std::vector<std::string>{"ser2net", "-n", "-u", "-c", dir + "/ser2net/bench.yaml", "-P",
                                 dir + "/ser2net/pid"},
        dir + "/ser2net");
    peers.push_back({"ser2net", theirs, ser2net, near});
    peers.push_back({"ser2net_nochardelay", theirsNoDelay, ser2net, near});
    peers.push_back({"ser2net_rfc2217", theirsTelnet, ser2net, near, true});
    device = std::make_unique<FdPeer>(FdPeer::Tty(pair.B()));
  }
  ~Setup() {
    device.reset();
    peers.clear();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Setup* setup = nullptr;

// The client's side of Telnet: 0xFF bytes doubled on the way out; doubled ones made single and
// commands dropped on the way in (the bench answers no negotiation: both bridges pass data
// without).
std::string Escaped(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 128);
  for (char c : data) {
    out += c;
    if (c == '\xFF') out += c;
  }
  return out;
}

class TelnetIn : public bridge::telnet::Decoder::Sink {
 public:
  // Reads until `n` data bytes arrived or `limit` passed.
  std::string Recv(FdPeer& from, std::size_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (data_.size() < n && std::chrono::steady_clock::now() < end) {
      // Every data byte takes at least one byte on the wire: this never waits for more than comes.
      const std::string raw = from.Recv(n - data_.size(), 50ms);
      decoder_.Feed({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}, *this);
    }
    std::string out = data_.substr(0, n);
    data_.erase(0, out.size());
    return out;
  }

 private:
  void Data(std::span<const std::uint8_t> bytes) override {
    data_.append(bytes.begin(), bytes.end());
  }
  void Option(std::uint8_t, std::uint8_t) override {}
  void Subneg(std::span<const std::uint8_t>) override {}

  bridge::telnet::Decoder decoder_;
  std::string data_;
};

// A client linked through `peer` to the device, released (and the port with it) at the end.
class Link {
 public:
  explicit Link(const Peer& peer) : peer_(peer), client_(peer.Connect()) {
    // Both ends must be in place before measuring: one byte each way.
    if (!ClientSend("p") || Device().Recv(1) != "p")
      throw std::runtime_error(peer.name + " is not linked");
    if (!Device().Send("q") || ClientRecv(1, 5s) != "q")
      throw std::runtime_error(peer.name + " won't answer");
  }
  ~Link() {
    client_.Close();
    for (int i = 0; i < 500 && peer_.HoldsPort(); ++i)
      std::this_thread::sleep_for(10ms);
    Device().Drain(20ms);
  }
  bool ClientSend(std::string_view data) {
    if (!peer_.telnet) return client_.Send(data);
    return client_.Send(Escaped(data));
  }
  std::string ClientRecv(std::size_t n, std::chrono::milliseconds limit) {
    return peer_.telnet ? in_.Recv(client_, n, limit) : client_.Recv(n, limit);
  }
  FdPeer& Device() { return *setup->device; }

 private:
  const Peer& peer_;
  FdPeer client_;
  TelnetIn in_;
};

constexpr std::size_t kBlock = 1 << 20;  // bytes moved per iteration and direction
const std::string kData = [] {
  std::string s(kBlock, '\0');
  for (std::size_t i = 0; i < s.size(); ++i)
    s[i] = static_cast<char>(i * 131 + (i >> 11));
  return s;
}();

void Up(Link& link, benchmark::State& state) {
  std::thread sender([&] { link.ClientSend(kData); });
  std::string got = link.Device().Recv(kData.size(), 30s);
  sender.join();
  if (got != kData) state.SkipWithError("bytes lost or changed on the way to the device");
}

void Down(Link& link, benchmark::State& state) {
  std::thread sender([&] { link.Device().Send(kData); });
  std::string got = link.ClientRecv(kData.size(), 30s);
  sender.join();
  if (got != kData) state.SkipWithError("bytes lost or changed on the way to the client");
}

void ToDevice(benchmark::State& state, const Peer* peer) {
  Link link(*peer);
  for (auto _ : state)
    Up(link, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void FromDevice(benchmark::State& state, const Peer* peer) {
  Link link(*peer);
  for (auto _ : state)
    Down(link, state);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BothWays(benchmark::State& state, const Peer* peer) {
  Link link(*peer);
  for (auto _ : state) {
    std::thread up([&] { Up(link, state); });
    Down(link, state);
    up.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kBlock));
}

// The device echoes every byte; the client times each 16-byte round trip.
void Echo16(benchmark::State& state, const Peer* peer) {
  Link link(*peer);
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    while (!stop) {
      std::string got = link.Device().Recv(16, 50ms);
      if (!got.empty()) link.Device().Send(got);
    }
  });
  const std::string message = "0123456789abcdef";
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    link.ClientSend(message);
    if (link.ClientRecv(16, 5s) != message) state.SkipWithError("echo lost");
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  stop = true;
  echo.join();
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  if (!micros.empty()) state.counters["median_us"] = micros[micros.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup s;
  setup = &s;
  using Fn = void (*)(benchmark::State&, const Peer*);
  const std::pair<const char*, Fn> cases[] = {{"ToDevice", ToDevice},
                                              {"FromDevice", FromDevice},
                                              {"BothWays", BothWays},
                                              {"Echo16", Echo16}};
  for (const auto& [what, fn] : cases) {
    for (const Peer& peer : s.peers) {
      auto* b =
          benchmark::RegisterBenchmark((std::string(what) + "/" + peer.name).c_str(), fn, &peer);
      b->UseRealTime()->Unit(benchmark::kMicrosecond);
      if (fn == Echo16) b->Iterations(2000);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setup = nullptr;
  return 0;
}
