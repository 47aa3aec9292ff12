// The TLS side without an ACME server: names, protocols, the cache, and what happens when no
// certificate can be obtained (the ACME address points at a closed port).

#include "autotls/manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "support/autotls_support.hpp"

namespace {

using namespace std::chrono_literals;
using autotls::Clock;

std::string CertPart(const std::string& pem) {
  return pem.substr(pem.find("-----BEGIN CERTIFICATE-----"));
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class ManagerTest : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<autotls::Manager> Start(std::chrono::milliseconds renewCheck = 1h) {
    autotls::ManagerOptions o;
    o.hosts = {"LocalHost."};  // configured names are matched without case or final dot
    o.cacheDir = dir_ + "/autotls";
    o.acme.directoryUrl = "https://127.0.0.1:" + std::to_string(testtls::FreePort()) + "/dir";
    o.acme.requestTimeout = 5s;
    o.renewCheck = renewCheck;
    auto m = autotls::Manager::New(std::move(o));
    EXPECT_TRUE(m.ok());
    return *m;
  }

  // Puts a self-signed certificate for localhost into the cache; returns its certificate PEM.
  std::string Seed(Clock::duration validFor) {
    const auto now = Clock::now();
    const std::string pem = testtls::SelfSigned("localhost", now - 1h, now + validFor);
    EXPECT_FALSE(autotls::DirCacheStore(dir_ + "/autotls").Put("localhost", pem));
    return CertPart(pem);
  }

  std::string dir_ = testtls::TempDir();
  testtls::LogRecorder log_;
};

TEST_F(ManagerTest, ServesTheCachedCertificateAndNeverOffersH2) {
  const std::string root = Seed(90 * 24h);
  auto manager = Start();
  testtls::Server server(manager);
  struct Case {
    std::vector<std::string> offered;
    std::string chosen;
  };
  const Case cases[] = {
      {{"http/1.1"}, "http/1.1"},
      {{"h2", "http/1.1"}, "http/1.1"},
      {{"h2"}, ""},  // nothing in common: no ALPN, and HTTP/1.1 still works
      {{}, ""},
  };
  for (const auto& c : cases) {
    auto seen = testtls::Fetch(server.Port(), "localhost", root, c.offered);
    EXPECT_EQ(seen.error, "") << c.chosen;
    EXPECT_EQ(seen.body, testtls::kPage);
    EXPECT_EQ(seen.alpn, c.chosen);
  }
  // Upper case in the client's name is the same name.
  EXPECT_EQ(testtls::Fetch(server.Port(), "LOCALHOST", "", {}).body, testtls::kPage);
}

TEST_F(ManagerTest, RefusesOtherNamesAndStrayValidations) {
  Seed(90 * 24h);
  auto manager = Start();
  testtls::Server server(manager);
  struct Case {
    std::string sni;
    std::vector<std::string> alpn;
  };
  const Case cases[] = {
      {"other.test", {"http/1.1"}},
      {"localhost.other.test", {"http/1.1"}},
      {"", {"http/1.1"}},             // no server name at all
      {"localhost", {"acme-tls/1"}},  // a validation while no challenge is pending
      {"other.test", {"acme-tls/1"}},
  };
  for (const auto& c : cases) {
    auto seen = testtls::Fetch(server.Port(), c.sni, "", c.alpn);
    EXPECT_NE(seen.error, "") << c.sni;
    EXPECT_EQ(seen.body, "") << c.sni;
  }
  const auto refusals = server.Refusals(5);
  EXPECT_EQ(refusals.at(autotls::ErrHostNotAllowed.Text()), 4);
  EXPECT_EQ(refusals.at("autotls: no challenge pending for localhost"), 1);
  // Nothing was requested for the other names: no ACME attempt was made at all.
  EXPECT_EQ(Count(log_.Text(), "autotls: certificate for"), 0) << log_.Text();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/autotls/other.test"));
  // The server is still serving its own name.
  EXPECT_EQ(testtls::Fetch(server.Port(), "localhost", "").body, testtls::kPage);
}

TEST_F(ManagerTest, UnreachableAcmeServerFailsTheHandshakeAndALaterOneRetries) {
  auto manager = Start();
  testtls::Server server(manager);
  EXPECT_NE(testtls::Fetch(server.Port(), "localhost", "").error, "");
  EXPECT_EQ(Count(log_.Text(), "autotls: certificate for localhost:"), 1) << log_.Text();
  EXPECT_NE(testtls::Fetch(server.Port(), "localhost", "").error, "");
  EXPECT_EQ(Count(log_.Text(), "autotls: certificate for localhost:"), 2) << log_.Text();

  // An expired certificate in the cache is not served either.
  Seed(-1h);
  EXPECT_NE(testtls::Fetch(server.Port(), "localhost", "").error, "");
  EXPECT_EQ(Count(log_.Text(), "autotls: certificate for localhost:"), 3);

  // Once a certificate is to be had, the next handshake gets it.
  const std::string root = Seed(90 * 24h);
  EXPECT_EQ(testtls::Fetch(server.Port(), "localhost", root).body, testtls::kPage);
}

TEST_F(ManagerTest, FailedRenewalKeepsServingTheCurrentCertificate) {
  const std::string root = Seed(10 * 24h);  // inside the 30-day renewal window
  auto manager = Start(20ms);
  testtls::Server server(manager);
  testtls::Client open(server.Port(), "localhost", root);
  ASSERT_EQ(open.Get().body, testtls::kPage);
  for (int i = 0; i < 500 && Count(log_.Text(), "autotls: certificate for localhost:") < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(Count(log_.Text(), "autotls: certificate for localhost:"), 2) << log_.Text();
  EXPECT_EQ(open.Get().body, testtls::kPage);  // the open connection is untouched
  EXPECT_EQ(testtls::Fetch(server.Port(), "localhost", root).body, testtls::kPage);
}

}  // namespace
