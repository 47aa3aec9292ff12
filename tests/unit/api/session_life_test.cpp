// What a browser's token may be, and how long a session nobody uses is kept.

#include <gtest/gtest.h>

#include <thread>

#include "client.hpp"

namespace {

using namespace apitest;
using namespace std::chrono_literals;
using zor::json::Json;

// The token the greeting hands to a browser whose first message is `first`.
std::string greetedToken(unsigned short port, const std::string& first) {
  WsClient ws(port);
  ws.Send(first);
  // Generous: a huge first message takes seconds to mask, send and parse under a sanitizer.
  auto m = ws.RecvJson(60s);
  return m && m->at("code") == "token" ? m->at("data").get<std::string>() : "";
}

TEST(SessionTokens, OnlyShortPlainTokensNameASession) {
  TestServer server;
  struct Case {
    std::string token;
    bool kept;
  };
  const std::vector<Case> cases = {
      {std::string(64, 'a'), true},
      {"Tab_1-x", true},
      {std::string(65, 'a'), false},
      {std::string(8 << 20, 'a'), false},
      {"two words", false},
      {"dot.ted", false},
      {"slash/", false},
      {"\xc3\xbc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 70));
    const std::string got = greetedToken(server.port, Json{{"token", c.token}}.dump());
    if (c.kept) {
      EXPECT_EQ(got, c.token);
    } else {
      EXPECT_EQ(got.size(), 32u) << "a new token instead";
      EXPECT_FALSE(server.service->Sessions().getInstance(c.token));
    }
  }
}

// Waits until the session of `token` has no browser attached.
void waitDetached(TestServer& server, const std::string& token) {
  auto s = server.service->Sessions().getInstance(token);
  for (int i = 0; s && s->Connections() != 0 && i < 250; ++i)
    std::this_thread::sleep_for(20ms);
}

class NoStream : public io::Stream {
 public:
  zor::Result<std::size_t> Read(std::span<std::uint8_t>) override { return io::ErrEof; }
  zor::Error Write(std::span<const std::uint8_t>) override { return {}; }
  void Close() override {}
};

TEST(SessionLife, ASessionWithoutBrowserAndLinkForTheIdleTimeIsForgotten) {
  api::Options options;
  // Long beside a greeting, which can take a second on a loaded machine.
  options.sessionIdle = 3s;
  TestServer server(options);
  auto& sessions = server.service->Sessions();
  greetedToken(server.port, R"({"token":"gone"})");
  auto stays = std::make_unique<WsClient>(server.port);
  stays->Send(R"({"token":"browser"})");
  ASSERT_TRUE(stays->RecvJson());
  sessions.getOrNewInstance("linked")->Swap(
      std::make_shared<api::DeviceLink>(std::make_shared<NoStream>(), nullptr));
  waitDetached(server, "gone");
  std::this_thread::sleep_for(3200ms);
  greetedToken(server.port, R"({"token":"recent"})");
  waitDetached(server, "recent");

  // The next browser's arrival looks for sessions to forget.
  greetedToken(server.port, R"({"token":"newcomer"})");
  EXPECT_FALSE(sessions.getInstance("gone"));
  EXPECT_TRUE(sessions.getInstance("browser")) << "a browser is attached";
  EXPECT_TRUE(sessions.getInstance("linked")) << "it has a link";
  EXPECT_TRUE(sessions.getInstance("recent")) << "idle for less than the limit";
  EXPECT_TRUE(sessions.getInstance("newcomer"));
}

}  // namespace
