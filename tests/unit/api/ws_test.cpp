// The WebSocket protocol of the web service, against the real server on an ephemeral port.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client.hpp"
#include "config/catalogue.hpp"
#include "zor_simple/errors.hpp"

namespace {

using namespace apitest;
using zor::json::Json;

// Collects messages until none arrives for `quiet`.
std::vector<Json> drain(WsClient& ws, std::chrono::milliseconds quiet = 300ms) {
  // The loop ends at the first quiet gap, so a message arriving after 300 ms is missed.
  std::vector<Json> got;
  while (auto m = ws.RecvJson(quiet))
    got.push_back(*m);
  return got;
}

// Sends the first message and reads the greeting (everything up to "connected", and "config"),
// then the first heartbeat, which follows it at once.
std::vector<Json> greet(WsClient& ws, const std::string& first) {
  // An unlinked session ends its greeting with connected false. A linked one sends connected true
  // and then config, and the loop stops at that config.
  ws.Send(first);
  std::vector<Json> got;
  while (auto m = ws.RecvJson()) {
    got.push_back(*m);
    if (m->at("code") == "connected" && m->at("data") == false) break;
    if (m->at("code") == "config") break;
  }
  // The first heartbeat is consumed here, so later drains and reads see only what the test itself
  // caused.
  auto beat = ws.RecvJson();
  EXPECT_TRUE(beat && beat->at("code") == "heartbeat");
  return got;
}

// Reads end at once and writes succeed. Close sets an atomic flag, because the server thread
// closes the stream while the test thread reads the flag.
class FakeStream : public io::Stream {
 public:
  zor::Result<std::size_t> Read(std::span<std::uint8_t>) override { return io::ErrEof; }
  zor::Error Write(std::span<const std::uint8_t>) override { return {}; }
  void Close() override { closed = true; }
  std::atomic<bool> closed{false};
};

TEST(WsGreeting, NothingIsSentBeforeTheFirstMessage) {
  TestServer server;
  WsClient ws(server.port);
  ASSERT_TRUE(ws.Open());
  // The server greets only after a first message, so nothing arrives within the 400 ms window.
  EXPECT_FALSE(ws.Recv(400ms));
}

TEST(WsGreeting, OrderWithoutLinkAndTokenRules) {
  TestServer server;
  struct Case {
    std::string first;
    std::string token;  // empty: a new one is made
  };
  // An empty object, a null token with an extra key and an empty string each get a new token. A
  // non-empty token is kept as it was sent.
  const std::vector<Case> cases = {
      {"{}", ""},
      {R"({"token":null,"point":1})", ""},
      {R"({"token":""})", ""},
      {R"({"token":"my-tab"})", "my-tab"},
  };
  std::set<std::string> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    WsClient ws(server.port);
    auto got = greet(ws, c.first);
    ASSERT_EQ(Codes(got), (std::vector<std::string>{"token", "le", "types", "connected"}));
    const std::string token = got[0].at("data").get<std::string>();
    if (c.token.empty()) {
      EXPECT_EQ(token.size(), 32u);
      // The set catches two connections that were handed the same new token.
      EXPECT_TRUE(made.insert(token).second) << "tokens of different browsers must differ";
    } else {
      EXPECT_EQ(token, c.token);
    }
    // The le and types payloads must equal the catalogue's own JSON.
    EXPECT_EQ(got[1].at("data"), zor::json::ToJson(*config::GetLe()));
    EXPECT_EQ(got[2].at("data"), zor::json::ToJson(*config::GetTypes()));
    EXPECT_EQ(got[3].at("data"), false);
    EXPECT_TRUE(server.service->Sessions().getInstance(token));
  }
}

// A session with a link gets connected true and the config menu. Ending the connection unlinks the
// session and closes its stream.
TEST(WsGreeting, LinkedSessionGetsTheMenuAndLosesTheLinkWhenAConnectionEnds) {
  TestServer server;
  auto session = server.service->Sessions().getOrNewInstance("linked");
  auto stream = std::make_shared<FakeStream>();
  session->Swap(std::make_shared<api::DeviceLink>(stream, nullptr));
  {
    WsClient ws(server.port);
    auto got = greet(ws, R"({"token":"linked"})");
    ASSERT_EQ(Codes(got),
              (std::vector<std::string>{"token", "le", "types", "connected", "config"}));
    EXPECT_EQ(got[3].at("data"), true);
    EXPECT_EQ(got[4].at("data"), zor::json::ToJson(config::DeviceConfig()->Items));
  }
  // Waits up to 100 × 20 ms for the link to go.
  for (int i = 0; i < 100 && session->Linked(); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(session->Linked());
  EXPECT_TRUE(stream->closed);
}

// A wsWrite on "shared" reaches both of its connections and nothing reaches "else".
TEST(WsSession, SameTokenSharesBroadcasts) {
  TestServer server;
  WsClient a(server.port), b(server.port), other(server.port);
  greet(a, R"({"token":"shared"})");
  greet(b, R"({"token":"shared"})");
  greet(other, R"({"token":"else"})");
  server.service->Sessions().getInstance("shared")->wsWrite("data", Json{{"id", 12}});
  for (WsClient* ws : {&a, &b}) {
    auto m = ws->RecvJson();
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, Json::parse(R"({"code":"data","data":{"id":12}})"));
  }
  EXPECT_FALSE(other.Recv(300ms));
}

TEST(WsSession, OutboundMessagesAreEscapedJsonLines) {
  TestServer server;
  WsClient ws(server.port);
  greet(ws, R"({"token":"esc"})");
  server.service->Sessions().getInstance("esc")->wsWrite("log", "<a&b>");
  EXPECT_EQ(ws.Recv(), std::optional<std::string>(
                           "{\"code\":\"log\",\"data\":\"\\u003ca\\u0026b\\u003e\"}\n"));
}

TEST(WsSession, BroadcastSurvivesADeadConnection) {
  TestServer server;
  auto live = std::make_unique<WsClient>(server.port);
  greet(*live, R"({"token":"dead"})");
  auto session = server.service->Sessions().getInstance("dead");
  // A subscriber whose connection is gone fails its writes; the others still get the message.
  session->Subscribe(reinterpret_cast<const void*>(1),
                     [](std::vector<api::WsConn::Message>) { return api::ErrConnClosed; });
  session->wsWrite("data", 1);
  EXPECT_TRUE(live->RecvJson());
}

// The handling order is get, set, action, clear, whatever the key order. Without a link each
// operation gives a progress text, the notConnected error and a null progress.
TEST(WsLoop, KeysAreHandledInFixedOrderWithProgressAndErrors) {
  TestServer server;
  WsClient ws(server.port);
  greet(ws, "{}");
  // Keys in the message in another order than the handling order.
  ws.Send(R"({"clearObject":{"id":6},"actionObject":{"id":4,"request":{"a":1}},"getObject":{"id":1},
             "setObject":{"id":3,"request":"x"}})");
  const auto progress = [](const char* text) {
    return Json::parse(std::string(R"({"code":"progress","data":{"text":")") + text + "\"}}");
  };
  const Json stop = Json::parse(R"({"code":"progress","data":null})");
  const Json error = Json::parse(R"({"code":"errorText","data":"ui.notConnected"})");
  EXPECT_EQ(drain(ws),
            (std::vector<Json>{progress("ui.getObject"), error, stop, progress("ui.setObject"),
                               error, stop, progress("ui.actionObject"), error, stop,
                               progress("ui.clearObject"), error, stop}));
}

// A link whose every request times out; it records what was asked.
class SilentDevice : public zor_simple::Requester {
 public:
  // Server threads call this while the test reads asked under the same mutex.
  zor::Result<zor_simple::Object> Request(zor_simple::Request request, zor_simple::ObjectId id,
                                          std::optional<std::uint8_t>,
                                          std::optional<zor_simple::Pdu>) override {
    std::lock_guard lock(mu);
    asked.emplace_back(request, id);
    return zor_simple::ErrTimeOut;
  }
  void Modified(std::shared_ptr<zor_simple::Reportable>) override {}
  std::mutex mu;
  std::vector<std::pair<zor_simple::Request, zor_simple::ObjectId>> asked;
};

TEST(WsLoop, ObjectOperationErrors) {
  TestServer server;
  struct Case {
    std::string message;
    bool linked;
    std::string error;
  };
  // Ids 10 and 200 give "not found" even without a link, so the lookup comes before the link
  // check. Object 4 lacks Get and Set, and object 1 lacks Clear and Action. Object 4 has Action,
  // since its unlinked call reaches notConnected.
  const std::vector<Case> cases = {
      {R"({"getObject":{"id":10}})", false, "ui.object 10 not found"},
      {R"({"clearObject":{"id":200}})", true, "ui.object 200 not found"},
      {R"({"getObject":{"id":4}})", false, "ui.missing method Get"},
      {R"({"setObject":{"id":4,"request":1}})", true, "ui.missing method Set"},
      {R"({"clearObject":{"id":1}})", true, "ui.missing method Clear"},
      {R"({"actionObject":{"id":1}})", false, "ui.missing method Action"},
      {R"({"getObject":{"id":1}})", false, "ui.notConnected"},
      {R"({"actionObject":{"id":4}})", false, "ui.notConnected"},
      {R"({"getObject":{"id":1}})", true, "ui.timeout"},
      // null reaches the object's own rule (clear the text, keep the clock) and so the device
      {R"({"setObject":{"id":1,"request":null}})", true, "ui.timeout"},
      {R"({"setObject":{"id":12,"Request":null}})", true, "ui.timeout"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.message);
    // A session per case: the end of the previous case's connection closes its session's link.
    const std::string token = (c.linked ? "linked-ops-" : "unlinked-ops-") + std::to_string(i);
    auto device = std::make_shared<SilentDevice>();
    if (c.linked)
      server.service->Sessions().getOrNewInstance(token)->Swap(
          std::make_shared<api::DeviceLink>(nullptr, device));
    WsClient ws(server.port);
    greet(ws, R"({"token":")" + token + "\"}");
    ws.Send(c.message);
    auto got = drain(ws);
    // Progress, error and null progress arrive; only the error is compared.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], Json({{"code", "errorText"}, {"data", c.error}}));
  }
}

TEST(WsLoop, ObjectsAreMadeOnceAndAskedOverTheSessionsLink) {
  TestServer server;
  auto session = server.service->Sessions().getOrNewInstance("objects");
  auto device = std::make_shared<SilentDevice>();
  session->Swap(std::make_shared<api::DeviceLink>(nullptr, device));
  WsClient ws(server.port);
  greet(ws, R"({"token":"objects"})");
  ws.Send(R"({"getObject":{"id":1}})");
  drain(ws);
  {
    std::lock_guard lock(device->mu);
    ASSERT_FALSE(device->asked.empty());
    EXPECT_EQ(device->asked[0], std::make_pair(zor_simple::Request::Get, zor_simple::ObjectId{1}));
  }
  // The restart object offers no read, yet is made and kept.
  auto restart = session->GetObject(4, {}, nullptr);
  // Object 4 is built even though its read fails, and it is cached: both lookups return the same
  // non-null pointer. Id 10 gets no object.
  EXPECT_EQ(restart.error().Text(), "missing method Get");
  EXPECT_EQ(session->CachedObject(4), session->CachedObject(4));
  EXPECT_NE(session->CachedObject(4), nullptr);
  EXPECT_EQ(session->CachedObject(10), nullptr);
}

TEST(WsLoop, BackgroundOperationsShowNoProgress) {
  TestServer server;
  WsClient ws(server.port);
  greet(ws, "{}");
  // With background set, no progress is sent and only the error arrives.
  ws.Send(R"({"getObject":{"id":1,"background":true}})");
  EXPECT_EQ(drain(ws),
            (std::vector<Json>{Json::parse(R"({"code":"errorText","data":"ui.notConnected"})")}));
}

TEST(WsLoop, ProgressReachesEveryConnectionOfTheSessionAndErrorsOnlyTheAsker) {
  TestServer server;
  WsClient asker(server.port), watcher(server.port);
  greet(asker, R"({"token":"t"})");
  greet(watcher, R"({"token":"t"})");
  asker.Send(R"({"getObject":{"id":1}})");
  // Progress goes to every connection of session "t", while the error goes only to the asker.
  EXPECT_EQ(Codes(drain(asker)), (std::vector<std::string>{"progress", "errorText", "progress"}));
  EXPECT_EQ(Codes(drain(watcher)), (std::vector<std::string>{"progress", "progress"}));
}

TEST(WsLoop, AHeartbeatMessageOnlyStoresTheHeartbeat) {
  TestServer server;
  WsClient ws(server.port);
  greet(ws, "{}");
  // When heartbeat is present, the other keys are ignored and nothing is answered.
  ws.Send(R"({"heartbeat":1,"getObject":{"id":1}})");
  EXPECT_FALSE(ws.Recv(400ms));
  // Binary messages are read the same way.
  ws.SendBinary(R"({"getObject":{"id":1,"background":true}})");
  EXPECT_TRUE(ws.Recv());
}

TEST(WsLoop, MalformedMessagesEndTheConnection) {
  TestServer server;
  // The bad messages are invalid JSON, a heartbeat that is not a number, id 300, a getObject that
  // is not an object, a top-level array, and arrays nested 300 deep.
  const std::vector<std::string> bad = {"not json",
                                        R"({"heartbeat":"soon"})",
                                        R"({"getObject":{"id":300}})",
                                        R"({"getObject":5})",
                                        "[1,2]",
                                        std::string(300, '[') + std::string(300, ']')};
  for (const auto& msg : bad) {
    SCOPED_TRACE(msg);
    WsClient first(server.port);
    first.Send(msg);  // as the first message: nothing is sent at all
    EXPECT_FALSE(first.Recv(300ms));
    // Even as the first message, a bad message closes the connection without any greeting.
    EXPECT_TRUE(first.WaitClosed());

    WsClient later(server.port);
    greet(later, "{}");
    later.Send(msg);
    EXPECT_TRUE(later.WaitClosed());
  }
}

TEST(WsLoop, MessagesAboveTheLimitEndTheConnection) {
  api::Options options;
  options.maxMessage = 4096;
  TestServer server(options);
  WsClient ws(server.port);
  greet(ws, "{}");
  // This message, with an 8192-character token, is over the 4096-byte limit.
  ws.Send(R"({"token":")" + std::string(8192, 'x') + "\"}");
  EXPECT_TRUE(ws.WaitClosed());
  // Others are unaffected.
  WsClient next(server.port);
  // Four greeting messages: the unlinked order of token, le, types and connected.
  EXPECT_EQ(greet(next, "{}").size(), 4u);
}

TEST(WsHeartbeat, SentPeriodicallyAndSilentBrowsersAreCutOff) {
  api::Options options;
  options.ws.heartbeatPeriod = 300ms;
  TestServer server(options);
  WsClient silent(server.port), echoing(server.port), zero(server.port);
  greet(silent, "{}");
  greet(echoing, "{}");
  greet(zero, "{}");
  zero.Send(R"({"heartbeat":0})");
  // A heartbeat of 0 counts as stale at once.
  EXPECT_TRUE(zero.WaitClosed(2s));  // the next check finds it stale

  // The echoing browser answers every heartbeat and outlives the silent one.
  const auto start = std::chrono::steady_clock::now();
  int beats = 0;
  while (std::chrono::steady_clock::now() - start < 4s) {
    auto m = echoing.RecvJson(1s);
    ASSERT_TRUE(m) << "the echoing browser was cut off";
    if (m->at("code") != "heartbeat") continue;
    ++beats;
    // The heartbeat's data is the server's clock in Unix seconds.
    EXPECT_NEAR(m->at("data").get<double>(), static_cast<double>(std::time(nullptr)), 2.0);
    echoing.Send(R"({"heartbeat":)" + m->at("data").dump() + "}");
  }
  // At a 300 ms period, 4 s holds about 13 beats; 8 leaves room for a slow machine.
  EXPECT_GE(beats, 8);
  // Its allowance is two periods counted in whole seconds: one second, so it went after about two.
  EXPECT_TRUE(silent.WaitClosed(3s));
}

TEST(WsMany, TwoHundredConnectionsOfOneSessionAllGetABroadcast) {
  api::Options options;
  // Greet already consumed the first heartbeat, so each client's next message can only be the
  // broadcast.
  options.ws.heartbeatPeriod = std::chrono::hours(1);  // only the broadcast may arrive
  TestServer server(options);
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 200; ++i) {
    clients.push_back(std::make_unique<WsClient>(server.port));
    ASSERT_TRUE(clients.back()->Open());
    greet(*clients.back(), R"({"token":"many"})");
  }
  auto session = server.service->Sessions().getInstance("many");
  ASSERT_EQ(session->Connections(), 200u);
  session->wsWrite("data", Json{{"id", 7}});
  for (auto& c : clients) {
    auto m = c->RecvJson();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->at("data").at("id"), 7);
  }
  clients.clear();
  // Waits up to 200 × 20 ms for every closed connection to detach.
  for (int i = 0; i < 200 && session->Connections() > 0; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(session->Connections(), 0u);
}

}  // namespace
