// The web service over TLS: the same routes, front handler and WebSocket loop as the plain server,
// with the certificate from the autotls cache (no ACME server is reached).

#include <gtest/gtest.h>

#include <filesystem>

#include "api/http/ui.hpp"
#include "autotls/dir_cache.hpp"
#include "autotls/manager.hpp"
#include "client.hpp"
#include "support/autotls_support.hpp"

namespace {

using namespace std::chrono_literals;
using autotls::Clock;
using zor::json::Json;

class HttpsService : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = Clock::now();
    const std::string pem = testtls::SelfSigned("localhost", now - 1h, now + 90 * 24h);
    root_ = pem.substr(pem.find("-----BEGIN CERTIFICATE-----"));
    ASSERT_FALSE(autotls::DirCacheStore(dir_ + "/autotls").Put("localhost", pem));

    autotls::ManagerOptions m;
    m.hosts = {"localhost"};
    m.cacheDir = dir_ + "/autotls";
    m.acme.directoryUrl = "https://127.0.0.1:" + std::to_string(testtls::FreePort()) + "/dir";
    m.acme.requestTimeout = 5s;
    auto manager = autotls::Manager::New(std::move(m));
    ASSERT_TRUE(manager.ok());

    api::Options o;
    o.api.Https = "localhost";
    auto ui = api::NewUI(apitest::FixtureUI(), o.api);
    ASSERT_TRUE(ui.ok());
    auto service = api::Service::New(std::move(o), std::move(*ui));
    ASSERT_TRUE(service.ok());
    service_ = std::move(*service);
    auto port = service_->ListenTls(0, *manager);
    ASSERT_TRUE(port.ok()) << port.error().Text();
    port_ = *port;
  }

  void TearDown() override {
    if (service_) service_->Stop();
    std::filesystem::remove_all(dir_);
  }

  std::string dir_ = testtls::TempDir();
  std::string root_;  // the only certificate the clients trust
  std::unique_ptr<api::Service> service_;
  unsigned short port_ = 0;
};

TEST_F(HttpsService, ServesTheStartPageAndRefusesOtherNames) {
  auto seen = testtls::Fetch(port_, "localhost", root_);
  ASSERT_EQ(seen.error, "");
  EXPECT_EQ(seen.alpn, "http/1.1");
  EXPECT_NE(seen.body.find(R"(window.data={api:{ws: "wss://localhost",rest:"https://localhost"}})"),
            std::string::npos)
      << seen.body;

  EXPECT_NE(testtls::Fetch(port_, "other.example", "").error, "");
  EXPECT_NE(testtls::Fetch(port_, "", "").error, "");
  // The server keeps serving after the refusals.
  EXPECT_EQ(testtls::Fetch(port_, "localhost", root_).error, "");
}

TEST_F(HttpsService, WebSocketRunsOverTlsUntilTheServiceStops) {
  struct Case {
    std::string origin;
    unsigned status;
  };
  const Case cases[] = {
      {"https://localhost", 101},
      {"https://evil.example", 403},
  };
  for (const auto& c : cases) {
    testtls::Client client(port_, "localhost", root_);
    EXPECT_EQ(client.WsUpgrade({{"Origin", c.origin}}), c.status) << c.origin;
  }

  testtls::Client client(port_, "localhost", root_);
  ASSERT_EQ(client.WsUpgrade(), 101u);
  ASSERT_TRUE(client.WsSend("{}"));
  auto first = client.WsRecv();
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first).at("code"), "token");
  ASSERT_TRUE(client.WsRecv());  // "le": the loop goes on past the first message

  // Stop ends the open connection and returns.
  service_->Stop();
  for (int i = 0; i < 10 && client.WsRecv(5s); ++i) {
  }  // the rest of the greeting, then the end
  EXPECT_TRUE(client.WsEnded());
}

}  // namespace
