// Certificates from a real ACME server: pebble on loopback validates our test server through
// TLS-ALPN-01 on the server's own port, exactly as a public authority would on port 443.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "autotls/certificate.hpp"
#include "autotls/https_client.hpp"
#include "autotls/manager.hpp"
#include "integration/process.hpp"
#include "support/autotls_support.hpp"
#include "zor/json.hpp"

namespace {

using namespace std::chrono_literals;
using autotls::Clock;

// One pebble instance. Its listener certificate is made at construction, so a client can be set
// up to trust it before pebble runs; every Start makes a new root CA.
class Pebble {
 public:
  explicit Pebble(unsigned short validationPort)
      : acmePort_(testtls::FreePort()), managementPort_(testtls::FreePort()) {
    testproc::Process make(
        "/usr/bin/openssl",
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days",
         "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-keyout", dir_ + "/key.pem", "-out", dir_ + "/cert.pem"},
        dir_);
    EXPECT_EQ(make.Wait(30s), 0) << make.Stderr();
    testproc::WriteFile(
        dir_ + "/pebble.json",
        R"({"pebble": {"listenAddress": "127.0.0.1:)" + std::to_string(acmePort_) +
            R"(", "managementListenAddress": "127.0.0.1:)" + std::to_string(managementPort_) +
            R"(", "certificate": ")" + dir_ + R"(/cert.pem", "privateKey": ")" + dir_ +
            R"(/key.pem", "httpPort": 5002, "tlsPort": )" + std::to_string(validationPort) +
            R"(, "ocspResponderURL": "", "externalAccountBindingRequired": false}})");
  }
  ~Pebble() { std::filesystem::remove_all(dir_); }

  void Start() {
    // No artificial validation delays, and no nonces refused at random: a refusal is retried only
    // once, so random refusals would make the outcome a matter of chance.
    ::setenv("PEBBLE_VA_NOSLEEP", "1", 1);
    ::setenv("PEBBLE_WFE_NONCEREJECT", "0", 1);
    // A working directory per run, so that waiting for the output never sees an earlier run's.
    const std::string run = dir_ + "/run" + std::to_string(++runs_);
    std::filesystem::create_directory(run);
    process_ = std::make_unique<testproc::Process>(
        "/usr/bin/pebble",
        std::vector<std::string>{"-config", dir_ + "/pebble.json", "-strict=false"}, run);
    ASSERT_TRUE(process_->WaitForOutput("ACME directory available", 20s)) << process_->Stdout();
  }

  void Stop() {
    process_->Signal(SIGKILL);
    process_->Wait(10s);
    process_.reset();
  }

  std::string Directory() const {
    return "https://127.0.0.1:" + std::to_string(acmePort_) + "/dir";
  }
  std::string ListenerCert() const { return dir_ + "/cert.pem"; }

  // The root that signs what this run issues.
  std::string Root() const {
    auto client = autotls::HttpsClient::New(ListenerCert(), 10s);
    EXPECT_TRUE(client.ok());
    auto res = (*client)->Do(boost::beast::http::verb::get,
                             "https://127.0.0.1:" + std::to_string(managementPort_) + "/roots/0");
    EXPECT_TRUE(res.ok()) << res.error().Text();
    return res.ok() ? res->body() : std::string();
  }

 private:
  std::string dir_ = testtls::TempDir();
  unsigned short acmePort_, managementPort_;
  std::unique_ptr<testproc::Process> process_;
  int runs_ = 0;
};

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

Clock::time_point NotAfter(const std::string& leafPem) {
  BIO* bio = BIO_new_mem_buf(leafPem.data(), static_cast<int>(leafPem.size()));
  X509* leaf = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  std::tm tm{};
  ASN1_TIME_to_tm(X509_get0_notAfter(leaf), &tm);
  X509_free(leaf);
  return Clock::from_time_t(timegm(&tm));
}

// True once something accepts connections on 127.0.0.1:`port`.
bool WaitListening(unsigned short port) {
  for (int i = 0; i < 500; ++i) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class AutotlsPebble : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }

  autotls::ManagerOptions Options(const Pebble& pebble) {
    autotls::ManagerOptions o;
    o.hosts = {"localhost"};
    o.cacheDir = cacheDir_;
    o.acme.directoryUrl = pebble.Directory();
    o.acme.rootsFile = pebble.ListenerCert();
    o.acme.requestTimeout = 10s;
    return o;
  }

  std::string dir_ = testtls::TempDir();
  std::string cacheDir_ = dir_ + "/autotls";
  unsigned short port_ = testtls::FreePort();
  testtls::LogRecorder log_;
};

TEST_F(AutotlsPebble, ObtainsServesReusesAfterRestartAndRenewsInsideTheWindow) {
  Pebble pebble(port_);
  pebble.Start();
  const std::string root = pebble.Root();
  ASSERT_NE(root, "");

  std::string leaf;
  {
    auto manager = autotls::Manager::New(Options(pebble));
    ASSERT_TRUE(manager.ok());
    testtls::Server server(*manager, port_);
    // The first handshake obtains the certificate; the client checks it against pebble's root.
    auto seen = testtls::Fetch(port_, "localhost", root);
    ASSERT_EQ(seen.error, "") << log_.Text();
    EXPECT_EQ(seen.body, testtls::kPage);
    EXPECT_EQ(seen.alpn, "http/1.1");
    leaf = seen.leafPem;
    // Pebble validated through acme-tls/1 connections to this very server.
    EXPECT_GE(server.Refusals(1)[autotls::ErrChallengeServed.Text()], 1);
    // A name that is not configured is refused and nothing is requested for it.
    EXPECT_NE(testtls::Fetch(port_, "other.localhost", "").error, "");
    EXPECT_FALSE(std::filesystem::exists(cacheDir_ + "/other.localhost"));
  }
  EXPECT_EQ(Mode(cacheDir_), 0700u);
  EXPECT_EQ(Mode(cacheDir_ + "/localhost"), 0600u);
  EXPECT_EQ(Mode(cacheDir_ + "/acme_account+key"), 0600u);

  // A restart takes the certificate from the cache: with pebble gone there is nobody to ask.
  pebble.Stop();
  {
    auto manager = autotls::Manager::New(Options(pebble));
    ASSERT_TRUE(manager.ok());
    testtls::Server server(*manager, port_);
    auto seen = testtls::Fetch(port_, "localhost", root);
    EXPECT_EQ(seen.error, "") << log_.Text();
    EXPECT_EQ(seen.leafPem, leaf);
  }

  // Renewal: a clock moved to 29 days before the end puts the certificate inside the window.
  pebble.Start();
  const std::string newRoot = pebble.Root();
  ASSERT_NE(newRoot, "");
  ASSERT_NE(newRoot, root);
  std::atomic<Clock::duration> skew{Clock::duration::zero()};
  auto options = Options(pebble);
  options.now = [&skew] { return Clock::now() + skew.load(); };
  options.renewCheck = 50ms;
  auto manager = autotls::Manager::New(std::move(options));
  ASSERT_TRUE(manager.ok());
  testtls::Server server(*manager, port_);
  testtls::Client open(port_, "localhost", root);
  ASSERT_EQ(open.Get().body, testtls::kPage);
  EXPECT_EQ(open.Handshake().leafPem, leaf);

  skew = NotAfter(leaf) - 29 * 24h - Clock::now();
  testtls::Seen renewed;
  for (int i = 0; i < 300; ++i) {
    renewed = testtls::Fetch(port_, "localhost", newRoot);  // only a new certificate passes
    if (renewed.error.empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  skew = Clock::duration::zero();
  ASSERT_EQ(renewed.error, "") << log_.Text();
  EXPECT_EQ(renewed.body, testtls::kPage);
  EXPECT_NE(renewed.leafPem, leaf);
  EXPECT_EQ(open.Get().body, testtls::kPage);  // the connection made before the renewal lives on

  // The renewed certificate is what the cache now holds.
  auto cached = autotls::ParseCertificate(testproc::ReadFile(cacheDir_ + "/localhost"));
  ASSERT_TRUE(cached.ok());
  EXPECT_GT(cached->notAfter, NotAfter(leaf) - 29 * 24h);
}

TEST_F(AutotlsPebble, UnreachableServerIsLoggedAndALaterHandshakeRetries) {
  Pebble pebble(port_);
  auto manager = autotls::Manager::New(Options(pebble));
  ASSERT_TRUE(manager.ok());
  testtls::Server server(*manager, port_);
  EXPECT_NE(testtls::Fetch(port_, "localhost", "").error, "");
  EXPECT_NE(log_.Text().find("autotls: certificate for localhost:"), std::string::npos)
      << log_.Text();

  pebble.Start();
  auto seen = testtls::Fetch(port_, "localhost", pebble.Root());
  EXPECT_EQ(seen.error, "") << log_.Text();
  EXPECT_EQ(seen.body, testtls::kPage);
}

// The whole service from its config.json: the HTTPS server starts although the authority cannot be
// reached, logs that, and gets its certificate on a later handshake once the authority is there.
TEST_F(AutotlsPebble, TheServiceServesPageAndWebSocketOverHttps) {
  Pebble pebble(port_);
  const std::string work = dir_ + "/work";  // the cache is "../autotls": cacheDir_
  std::filesystem::create_directory(work);
  testproc::WriteFile(work + "/config.json",
                      R"({"log": {"debug": true}, "api": {"port": 0, "https": "localhost", )"
                      R"("https_port": )" +
                          std::to_string(port_) + R"(, "acme_directory": ")" + pebble.Directory() +
                          R"(", "acme_root": ")" + pebble.ListenerCert() + R"("}})");
  testproc::Process service(VETRA_BINARY, {}, work);
  ASSERT_TRUE(WaitListening(port_)) << service.Stdout() << service.Stderr();

  EXPECT_NE(testtls::Fetch(port_, "localhost", "").error, "");
  EXPECT_TRUE(service.WaitForOutput("autotls: certificate for localhost:", 10s))
      << service.Stdout();

  pebble.Start();
  const std::string root = pebble.Root();
  ASSERT_NE(root, "");
  auto seen = testtls::Fetch(port_, "localhost", root);
  ASSERT_EQ(seen.error, "") << service.Stdout();
  EXPECT_EQ(seen.alpn, "http/1.1");
  EXPECT_NE(seen.body.find(R"(ws: "wss://localhost",rest:"https://localhost")"), std::string::npos)
      << seen.body;

  testtls::Client client(port_, "localhost", root);
  ASSERT_EQ(client.WsUpgrade(), 101u);
  ASSERT_TRUE(client.WsSend("{}"));
  auto first = client.WsRecv();
  ASSERT_TRUE(first);
  EXPECT_EQ(zor::json::Json::parse(*first).at("code"), "token");

  EXPECT_NE(testtls::Fetch(port_, "other.localhost", root).error, "");
  EXPECT_FALSE(std::filesystem::exists(cacheDir_ + "/other.localhost"));
  EXPECT_EQ(Mode(cacheDir_ + "/localhost"), 0600u);

  service.Signal(SIGINT);
  EXPECT_EQ(service.Wait(10s), 0) << service.Stdout();
}

}  // namespace
