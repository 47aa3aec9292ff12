/*
 * Owns the device, the fault switches and the threads that serve them. Start creates a
 * non-blocking eventfd as the wake signal, opens the TCP listener and/or the pty, and only then
 * starts the acceptor thread, which spawns one ServeLink thread per connection, and the pty
 * thread. All of these threads share device_, shared_ and wake_. Stop marks stopped_ under mu_,
 * writes to the eventfd so that every poll returns, joins the acceptor, the pty thread and then
 * the connection threads, and closes the descriptors. A second Stop, including the one in the
 * destructor, returns at once.
 */
#include "devsim/simulator.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zor/host_port.hpp"

namespace devsim {

namespace {
// Reads errno, so it must be called right after the call that failed.
zor::Error SysError(const char* what) {
  return zor::Errorf("%s: %s", what, std::strerror(errno));
}

void NonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}
}  // namespace

Simulator::Simulator(std::size_t portion) : device_(portion) {}

zor::Result<std::unique_ptr<Simulator>> Simulator::Start(const Options& options) {
  std::unique_ptr<Simulator> s(new Simulator(options.portion));
  // Nothing ever reads the eventfd, so a single write leaves it readable for every waiter at once.
  s->wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->wake_ < 0) return SysError("eventfd");
  if (options.tcp) {
    if (zor::Error err = s->Listen(*options.tcp)) return err;
  }
  if (options.pty) {
    if (zor::Error err = s->OpenPty()) return err;
  }
  // Threads start only after both openings succeeded, so an early error return has no thread to
  // join.
  if (s->listen_ >= 0) s->acceptor_ = std::thread([p = s.get()] { p->Accept(); });
  if (s->ptyMaster_ >= 0)
    s->ptyThread_ =
        std::thread([p = s.get()] { ServeLink(p->ptyMaster_, p->wake_, p->shared_, "pty"); });
  return s;
}

zor::Error Simulator::Listen(const std::string& hostPort) {
  auto parsed = zor::ParseHostPort(hostPort, zor::PortUse::Listen);
  if (!parsed)
    return zor::Errorf("listen address %s: %s", hostPort.c_str(), parsed.error().Text().c_str());
  const std::string& host = parsed->host;
  const std::string port = std::to_string(parsed->port);
  addrinfo hints{};
  // IPv4 only.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  // An empty host becomes the wildcard address through AI_PASSIVE.
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found))
    return zor::Errorf("listen address %s: %s", hostPort.c_str(), ::gai_strerror(rc));
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A failed socket call short-circuits here as well, and errno then reports it.
  bool ok = listen_ >= 0 && ::bind(listen_, found->ai_addr, found->ai_addrlen) == 0 &&
            ::listen(listen_, 16) == 0;
  ::freeaddrinfo(found);
  if (!ok) return zor::Errorf("listen %s: %s", hostPort.c_str(), std::strerror(errno));
  // Reads back the port actually bound, so asking for port 0 reports the one the kernel chose.
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.sin_port);
  return {};
}

zor::Error Simulator::OpenPty() {
  ptyMaster_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ptyMaster_ < 0 || ::grantpt(ptyMaster_) != 0 || ::unlockpt(ptyMaster_) != 0)
    return SysError("pty");
  char name[128];
  if (::ptsname_r(ptyMaster_, name, sizeof name) != 0) return SysError("ptsname");
  ptyPath_ = name;
  // Holding the peer side open keeps the master from seeing a hang-up while no program has the
  // serial port open.
  ptyPeer_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ptyPeer_ < 0) return SysError("open pty");
  termios raw{};
  ::tcgetattr(ptyPeer_, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(ptyPeer_, TCSANOW, &raw);
  // ServeLink expects a non-blocking fd.
  NonBlocking(ptyMaster_);
  return {};
}

void Simulator::Accept() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake event ends accepting.
    if (fds[1].revents) return;
    int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Taking the lock and checking stopped_ means no thread is added after Stop has swapped
    // threads_ out.
    std::lock_guard lock(mu_);
    if (stopped_) {
      ::close(fd);
      return;
    }
    threads_.emplace_back([this, fd] {
      ServeLink(fd, wake_, shared_, "tcp");
      ::close(fd);  // only this thread ever used it
    });
  }
}

void Simulator::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  std::uint64_t one = 1;
  // Adds 1 to the 8-byte counter; the result of the write is ignored.
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  // The acceptor is joined first, so threads_ can no longer grow when it is swapped out below.
  if (acceptor_.joinable()) acceptor_.join();
  if (ptyThread_.joinable()) ptyThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  for (auto& t : threads)
    t.join();
  // Descriptors are closed only after every thread that used them has ended.
  for (int fd : {listen_, ptyMaster_, ptyPeer_, wake_})
    if (fd >= 0) ::close(fd);
}

Simulator::~Simulator() {
  Stop();
}

}  // namespace devsim
