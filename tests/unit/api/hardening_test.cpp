// What a hostile client may send the web service: each case here once crashed it, exhausted it or
// let another site steer it.

#include <arpa/inet.h>
#include <crypt.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "api/endpoints/connect.hpp"
#include "api/http/login.hpp"
#include "api/http/origin.hpp"
#include "client.hpp"
#include "io/tcp_stream.hpp"
#include "platform/password.hpp"
#include "zor_simple/errors.hpp"

namespace {

using namespace apitest;
using http::verb;

// A plain TCP client that writes raw bytes and reads with a time limit, for requests no HTTP
// library would send.
class RawClient {
 public:
  explicit RawClient(unsigned short port) : RawClient() { Connect(port); }
  // A socket that connects later (it needs no new descriptor then).
  RawClient() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  bool Connect(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    return connected_;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
  }
  // What arrives until `want` is among it, the peer closes, or `timeout` passes.
  std::string ReadUntil(std::string_view want, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (got_.find(want) == std::string::npos && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[65536];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got_.append(buf, static_cast<size_t>(n));
    }
    return got_;
  }
  // Whether the server ended the connection within `timeout`.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    ReadUntil(std::string(1, '\0') + "never", timeout);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string got_;
};

std::string nestingBomb() {
  return std::string(100000, '[') + std::string(100000, ']');
}

std::string hashOf(const std::string& password) {
  crypt_data data{};
  return crypt_r(password.c_str(), "$6$testsalt$", &data);
}

std::string basicAuth(const std::string& pair) {
  std::string out(4 * ((pair.size() + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(out.data()),
      reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()))));
  return "Basic " + out;
}

TEST(Hostile, NestingBombIsRefusedByEveryJsonEndpoint) {
  TestServer server;
  WsClient ws(server.port);
  ws.Send("{}");
  auto token = ws.RecvJson();
  ASSERT_TRUE(token);
  const Headers bearer = {{"Authorization", "Bearer " + token->at("data").get<std::string>()}};
  // Bare, and where a record keeps any value as it was read (a copy recurses once per level).
  for (const std::string& body : {nestingBomb(), R"({"id":12,"request":)" + nestingBomb() + "}"}) {
    for (const std::string target : {"/connect", "/get", "/action", "/excel"}) {
      SCOPED_TRACE(target);
      auto res = Fetch(server.port, verb::post, target, bearer, body);
      EXPECT_EQ(res.result_int(), 500);
      EXPECT_EQ(res.body(), R"({"error":"json: nested deeper than 256 levels"})");
    }
  }
  EXPECT_EQ(Fetch(server.port, verb::get, "/").result_int(), 200);
}

TEST(Hostile, HostHeaderMustNameThisService) {
  api::Options options;
  options.api.Host = "vetra.lan:8080";
  options.api.Https = "vetra.example.org";
  options.api.Origins = {"http://tools.example:9000"};
  options.api.Hosts = {"Box.Example"};
  TestServer server(options);
  struct Case {
    std::string host;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"localhost", true},
      {"LOCALHOST:8080", true},
      {"127.0.0.1:1", true},
      {"[::1]:5", true},
      {"10.1.2.3", true},  // any address: a rebinding page cannot send one as its own name
      {"[fe80::1]:80", true},
      {"vetra.lan", true},
      {"vetra.example.org:443", true},
      {"tools.example", true},
      {"box.example.", true},
      {"evil.example", false},
      {"evil.example:8080", false},
      {"vetra.lan.evil.example", false},
      {"10.1.2.3.evil.example", false},
      {"", false},
      {"a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto page = Fetch(server.port, verb::get, "/", {{"Host", c.host}});
    EXPECT_EQ(page.result_int(), c.allowed ? 200 : 403);
    if (!c.allowed) {
      EXPECT_NE(page.body().find("api.hosts"), std::string::npos);
    }
  }
  // The rebinding page itself: its origin equals the Host it sends.
  const Headers rebound = {{"Host", "evil.example:8080"}, {"Origin", "http://evil.example:8080"}};
  EXPECT_EQ(Fetch(server.port, verb::post, "/connect", rebound).result_int(), 403);
  WsClient ws(server.port, rebound);
  EXPECT_FALSE(ws.Open());
  EXPECT_EQ(ws.UpgradeStatus(), 403u);
}

TEST(Hostile, RedirectsStayOnThisService) {
  TestServer server;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "/"},
      {"/js/index.html", "/js/"},
      {"//evil.example/index.html", "/evil.example/"},
      {"/%2Fevil.example/index.html", "/evil.example/"},
      {"/%5Cevil.example/index.html", "/%5Cevil.example/"},
      {"/\\evil.example/index.html", "/%5Cevil.example/"},
      {"/a%0d%0ab/index.html", "/a%0D%0Ab/"},
      {"/../index.html", "/"},
  };
  for (const auto& [target, location] : cases) {
    SCOPED_TRACE(target);
    auto res = Fetch(server.port, verb::get, target);
    EXPECT_EQ(res.result_int(), 301);
    EXPECT_EQ(res[http::field::location], location);
  }
}

TEST(Hostile, RefusedRequestsAreAnsweredBeforeTheirBody) {
  api::Options options;
  options.api.Login = {{"engineer", hashOf("s3cret")}};
  TestServer server(options);
  const std::string huge = "Content-Length: 66060288\r\n\r\n";  // 63 MiB announced, none sent
  struct Case {
    std::string head;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"POST /connect HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\n", "403"},
      {"POST /connect HTTP/1.1\r\nHost: localhost\r\n", "401"},
      {"POST /connect HTTP/1.1\r\nHost: evil.example\r\n", "403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    RawClient client(server.port);
    ASSERT_TRUE(client.Send(c.head + huge));
    const std::string answer = client.ReadUntil("\r\n\r\n", 3s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << answer;
  }
}

api::Options quick() {
  api::Options options;
  options.readTimeout = 300ms;
  return options;
}

TEST(Hostile, SlowClientsAreCutButMovingUploadsAreNot) {
  TestServer server(quick());
  // Nothing at all, and a header trickled in a byte at a time: both closed.
  RawClient silent(server.port);
  RawClient trickle(server.port);
  const auto start = std::chrono::steady_clock::now();
  bool trickleClosed = false;
  for (char c : std::string("GET / HTTP/1.1\r\nHost: localhost\r\nX-Pad: aaaaaaaaaaaaaaaaaaaa")) {
    if (!trickle.Send(std::string(1, c)) || trickle.ClosedWithin(50ms)) {
      trickleClosed = true;
      break;
    }
  }
  EXPECT_TRUE(trickleClosed);
  EXPECT_TRUE(silent.ClosedWithin(2s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  // A body that stalls is cut; one that keeps moving for longer than the pause is read whole.
  RawClient stalled(server.port);
  ASSERT_TRUE(
      stalled.Send("POST /connect HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{"));
  EXPECT_TRUE(stalled.ClosedWithin(2s));
  RawClient moving(server.port);
  const std::string body = R"({"connect":false})";
  ASSERT_TRUE(moving.Send("POST /connect HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n"));
  for (char c : body) {
    std::this_thread::sleep_for(50ms);  // 17 bytes over 850 ms, each well within the pause
    ASSERT_TRUE(moving.Send(std::string(1, c)));
  }
  // Reached the endpoint, which finds no session.
  const std::string answer = moving.ReadUntil("TokenExpired", 3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 500")) << answer;
}

TEST(Hostile, ConnectionCapMakesRoomFromIdleClientsElseAnswers503) {
  api::Options options;
  options.api.MaxConnections = 2;
  TestServer server(options);
  // Two idle connections fill the cap; a real request still gets through, in place of the one
  // that waited longest.
  RawClient first(server.port);
  std::this_thread::sleep_for(50ms);
  RawClient second(server.port);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Fetch(server.port, verb::get, "/").result_int(), 200);
  EXPECT_TRUE(first.ClosedWithin(2s));
  // WebSockets wait for no header: with both places taken by them, a newcomer gets 503.
  WsClient a(server.port), b(server.port);
  ASSERT_TRUE(a.Open());
  ASSERT_TRUE(b.Open());
  RawClient third(server.port);
  const std::string answer = third.ReadUntil("\r\n\r\n", 3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer;
}

TEST(Hostile, AnUpgradeWithoutAFirstMessageIsClosed) {
  api::Options options;
  // Long enough for a greeting on a loaded machine: the window closes between one and two of it.
  options.ws.firstMessageTimeout = 1s;
  options.ws.heartbeatPeriod = 60s;
  TestServer server(options);
  WsClient silent(server.port);
  ASSERT_TRUE(silent.Open());
  EXPECT_TRUE(silent.WaitClosed(10s));
  // One that speaks in time is greeted and stays.
  WsClient greeted(server.port);
  greeted.Send("{}");
  EXPECT_TRUE(greeted.RecvJson());
  EXPECT_FALSE(greeted.WaitClosed(2500ms));
}

TEST(Hostile, APeerThatStopsReadingIsClosed) {
  api::Options options;
  options.maxQueued = 1 << 20;
  TestServer server(options);
  WsClient ws(server.port);
  ws.Send("{}");
  auto token = ws.RecvJson();
  ASSERT_TRUE(token);
  auto session = server.service->Sessions().getInstance(token->at("data").get<std::string>());
  ASSERT_TRUE(session);
  // The client reads nothing meanwhile: 64 MiB cannot all sit in socket buffers.
  const std::string line(1 << 20, 'x');
  for (int i = 0; i < 64; ++i)
    session->wsWrite("log", line);
  EXPECT_TRUE(ws.WaitClosed(10s));
}

// One masked client frame holding `text`.
std::string clientFrame(const std::string& text) {
  std::string f = {char(0x81)};
  // The shortest length encoding, as the protocol demands.
  const auto lengthIn = [&](int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
      f.push_back(static_cast<char>(std::uint64_t(text.size()) >> shift));
  };
  if (text.size() < 126) {
    f.push_back(char(0x80 | text.size()));
  } else if (text.size() < 65536) {
    f.push_back(char(0x80 | 126));
    lengthIn(2);
  } else {
    f.push_back(char(0x80 | 127));
    lengthIn(8);
  }
  const char mask[4] = {1, 2, 3, 4};
  f.append(mask, 4);
  for (size_t i = 0; i < text.size(); ++i)
    f.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
  return f;
}

// A WebSocket upgrade request with `firstFrame` in the same packet.
std::string upgradeWith(const std::string& firstFrame) {
  return "GET /ws HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" +
         firstFrame;
}

TEST(Hostile, AFirstFrameInTheUpgradePacketIsRead) {
  TestServer server;
  RawClient client(server.port);
  ASSERT_TRUE(client.Send(upgradeWith(clientFrame("{}"))));
  const std::string got = client.ReadUntil("\"token\"", 3s);
  EXPECT_TRUE(got.starts_with("HTTP/1.1 101")) << got.substr(0, 40);
  EXPECT_NE(got.find("\"token\""), std::string::npos);
}

// A device whose first request waits until the test opens the gate; every request times out.
class GatedDevice : public zor_simple::Requester {
 public:
  zor::Result<zor_simple::Object> Request(zor_simple::Request, zor_simple::ObjectId,
                                          std::optional<std::uint8_t>,
                                          std::optional<zor_simple::Pdu>) override {
    std::unique_lock lock(mu_);
    if (asked_++ == 0) opened_.wait(lock, [this] { return open_; });
    return zor_simple::ErrTimeOut;
  }
  void Modified(std::shared_ptr<zor_simple::Reportable>) override {}
  int Asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  void Open() {
    std::lock_guard lock(mu_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable opened_;
  int asked_ = 0;
  bool open_ = false;
};

// Links the session `token` to `device`, then opens it on `client` as a raw WebSocket; true once
// the greeting has reached the device menu.
bool greetLinked(TestServer& server, RawClient& client, const std::string& token,
                 std::shared_ptr<zor_simple::Requester> device) {
  server.service->Sessions().getOrNewInstance(token)->Swap(
      std::make_shared<api::DeviceLink>(nullptr, std::move(device)));
  const std::string first = R"({"token":")" + token + "\"}";
  return client.Send(upgradeWith(clientFrame(first))) &&
         client.ReadUntil("\"config\"", 5s).find("\"config\"") != std::string::npos;
}

std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

TEST(Hostile, AFloodBehindALongOperationIsHeldBackNeitherBufferedNorCutOff) {
  api::Options options;
  options.ws.heartbeatPeriod = 1s;  // a browser silent for two seconds is cut off
  TestServer server(options);
  auto device = std::make_shared<GatedDevice>();
  RawClient client(server.port);
  ASSERT_TRUE(greetLinked(server, client, "flood", device));

  // A read the device sits on, then 32 MiB of reads behind it, from a sender of its own.
  ASSERT_TRUE(client.Send(clientFrame(R"({"getObject":{"id":1}})")));
  for (int i = 0; i < 500 && device->Asked() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(device->Asked(), 1);
  constexpr int kFlood = 512;
  const std::string frame =
      clientFrame(R"({"getObject":{"id":1},"pad":")" + std::string(64 * 1024, 'x') + R"("})");
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kFlood; ++i) {
      // Echoes between the messages, as a browser's heartbeat would come.
      const auto now = std::chrono::system_clock::now().time_since_epoch();
      const auto echo =
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count());
      if (i % 16 == 0 && !client.Send(clientFrame(R"({"heartbeat":)" + echo + "}"))) break;
      if (!client.Send(frame)) break;
      ++sent;
    }
  });
  // Held longer than the silence allowed: the service stopped reading, the sender waits in TCP.
  std::this_thread::sleep_for(3s);
  const std::size_t heldAt = sent * frame.size();
  EXPECT_LT(heldAt, 24u << 20) << "read while a message was handled, beyond a few messages";

  // Once the device answers, every message is handled and answered on the same connection.
  device->Open();
  sender.join();
  EXPECT_EQ(sent, kFlood);
  std::size_t answers = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (answers < kFlood + 1u && std::chrono::steady_clock::now() < end &&
         !client.ClosedWithin(50ms))
    answers = occurrences(client.ReadUntil("", 0ms), "\"errorText\"");
  EXPECT_EQ(answers, kFlood + 1u);
}

std::size_t threadsOfThisProcess() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

TEST(Hostile, ResultsReadingsAskedInBulkTakeTurnsInsteadOfAThreadEach) {
  TestServer server;
  auto device = std::make_shared<GatedDevice>();
  RawClient client(server.port);
  ASSERT_TRUE(greetLinked(server, client, "bulk", device));
  const std::size_t before = threadsOfThisProcess();

  // The first reading sits on the device; 300 more are asked for behind it.
  constexpr int kReadings = 301;
  const std::string reading = clientFrame(
      R"({"readFlash":{"id":7,"request":"{\"result_from\":\"1\",\"format\":\"1\",)"
      R"(\"allDevices\":true,\"requestFrom\":\"2023-09\",\"requestTo\":\"2023-10\"}"}})");
  for (int i = 0; i < kReadings; ++i)
    ASSERT_TRUE(client.Send(reading));
  for (int i = 0; i < 500 && device->Asked() == 0; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(device->Asked(), 1);
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(threadsOfThisProcess(), before + 10);

  // Each is answered once the device answers.
  device->Open();
  std::size_t answers = 0;
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (answers < kReadings && std::chrono::steady_clock::now() < end &&
         !client.ClosedWithin(50ms))
    answers = occurrences(client.ReadUntil("", 0ms), "\"errorText\"");
  EXPECT_EQ(answers, std::size_t(kReadings));
}

TEST(Hostile, RepeatedLoginFailuresSlowAnAddressDown) {
  using namespace std::chrono;
  api::LoginThrottle throttle;
  const auto peer = boost::asio::ip::make_address("192.0.2.7");
  const auto other = boost::asio::ip::make_address("192.0.2.8");
  const auto t0 = steady_clock::now();
  for (int i = 0; i < api::LoginThrottle::kFreeFailures; ++i) {
    EXPECT_TRUE(throttle.MayTry(peer, t0));
    throttle.Failed(peer, t0);
  }
  EXPECT_TRUE(throttle.MayTry(peer, t0));
  throttle.Failed(peer, t0);  // one beyond: a pause
  EXPECT_FALSE(throttle.MayTry(peer, t0 + 999ms));
  EXPECT_TRUE(throttle.MayTry(other, t0));
  EXPECT_TRUE(throttle.MayTry(peer, t0 + 1s));
  throttle.Failed(peer, t0 + 1s);  // the pause doubles
  EXPECT_FALSE(throttle.MayTry(peer, t0 + 2s + 999ms));
  EXPECT_TRUE(throttle.MayTry(peer, t0 + 3s));
  throttle.Succeeded(peer);
  EXPECT_TRUE(throttle.MayTry(peer, t0 + 1s));

  // Through the service: the right password is not even checked during the pause.
  api::Options options;
  options.api.Login = {{"engineer", hashOf("s3cret")}};
  TestServer server(options);
  const auto basic = basicAuth;
  for (int i = 0; i <= api::LoginThrottle::kFreeFailures; ++i)
    EXPECT_EQ(
        Fetch(server.port, verb::get, "/", {{"Authorization", basic("nobody:x")}}).result_int(),
        401);
  EXPECT_EQ(Fetch(server.port, verb::get, "/", {{"Authorization", basic("engineer:s3cret")}})
                .result_int(),
            429);
  std::this_thread::sleep_for(1100ms);
  EXPECT_EQ(Fetch(server.port, verb::get, "/", {{"Authorization", basic("engineer:s3cret")}})
                .result_int(),
            200);
}

TEST(Hostile, AnUnknownUserCostsTheSameHashAsAWrongPassword) {
  // Every hash the check computes, by its method, cost and salt (the setting without its hash).
  std::vector<std::string> hashed;
  auto counting = [&hashed](const std::string& password, const std::string& setting) {
    hashed.push_back(setting.substr(0, setting.rfind('$') + 1));
    return platform::CryptPassword(password, setting);
  };
  auto login = api::Login::New({{"engineer", hashOf("s3cret")}}, counting);
  ASSERT_TRUE(login);
  struct Case {
    std::string pair;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"engineer:s3cret", true}, {"engineer:wrong", false},
      {"nobody:s3cret", false},  // once answered before any hash, 7 times faster
      {"nobody:", false},        {"Engineer:s3cret", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pair);
    hashed.clear();
    EXPECT_EQ(login->Check(basicAuth(c.pair)), c.ok);
    EXPECT_EQ(hashed, std::vector<std::string>{"$6$testsalt$"});
  }
}

}  // namespace

namespace {
TEST(Hostile, DescriptorSoftLimitIsRaisedToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 256);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(api::RaiseDescriptorLimit(), before.rlim_max);
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &before);
}
}  // namespace

namespace {
// Takes every descriptor the process may still open (under a soft limit lowered for the
// purpose), and gives them back, with the limit, when it goes.
class DescriptorsTaken {
 public:
  DescriptorsTaken() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = std::min<rlim_t>(before_.rlim_cur, 512);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;)
      taken_.push_back(fd);
    full_ = errno == EMFILE;
  }
  ~DescriptorsTaken() { Release(); }
  DescriptorsTaken(const DescriptorsTaken&) = delete;
  DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

  bool Full() const { return full_; }
  void Release() {
    for (int fd : taken_)
      ::close(fd);
    taken_.clear();
    ::setrlimit(RLIMIT_NOFILE, &before_);
  }

 private:
  rlimit before_{};
  std::vector<int> taken_;
  bool full_ = false;
};

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

TEST(Hostile, AcceptingWithoutDescriptorsPausesInsteadOfSpinning) {
#ifdef VETRA_SANITIZE_UNDEFINED
  // Its type check of a virtual call probes memory through a pipe; without descriptors the probe
  // fails and it reports a sound object as a wrong one.
  GTEST_SKIP() << "the undefined-behaviour sanitizer needs descriptors of its own";
#endif
  TestServer server;
  RawClient client;  // its descriptor, before there are none
  DescriptorsTaken taken;
  ASSERT_TRUE(taken.Full());
  // Waits in the listen queue: every accept of it fails for want of a descriptor.
  ASSERT_TRUE(client.Connect(server.port));
  ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  // Nothing else runs in this process meanwhile: a loop that retries at once burns a whole CPU
  // second in this one; one that pauses between tries, next to nothing.
  const double cpu = processCpuSeconds();
  const std::string meanwhile = client.ReadUntil("\r\n\r\n", 1s);
  EXPECT_LT(processCpuSeconds() - cpu, 0.3);
  EXPECT_EQ(meanwhile, "");
  // With descriptors free again, the waiting client is served.
  taken.Release();
  const std::string answer = client.ReadUntil("\r\n\r\n", 3s);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
}

TEST(Hostile, DevicePortsOutsideTheRangeAreRefused) {
  struct Case {
    std::string host;
    std::int64_t port;
    std::string name;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", 70000, ""},  // once linked to port 4464
      {"127.0.0.1", 0, ""},        {"127.0.0.1", -1, ""}, {"127.0.0.1", 4041, "127.0.0.1:4041"},
      {"::1", 4041, "[::1]:4041"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + std::to_string(c.port));
    api::settings s;
    s.Protocol = "net";
    s.NetHost = c.host;
    s.NetPort = c.port;
    auto opener = api::Opener(s);
    ASSERT_EQ(bool(opener), !c.name.empty());
    if (opener) {
      EXPECT_EQ(opener->first, c.name);
    } else {
      EXPECT_NE(opener.error().Text().find("invalid port"), std::string::npos);
    }
  }
  auto dialed = io::DialTcp("127.0.0.1:70000");
  ASSERT_FALSE(dialed);
  EXPECT_EQ(dialed.error().Text(), "dial tcp 127.0.0.1:70000: invalid port");
}
}  // namespace
