// The service's device link against the device simulator: POST /connect over TCP and over a pty,
// the traffic and value messages the browsers get, shared ports and the loss of a link.

#include <gtest/gtest.h>

#include "api/ports/ports.hpp"
#include "config/catalogue.hpp"
#include "devsim/simulator.hpp"
#include "io/serial_stream.hpp"
#include "link_fixture.hpp"

namespace {

using namespace linktest;
using zor::json::Json;

// Connects a session over TCP, checks the reply and the browser messages the connection produces,
// then disconnects and watches the link end.
TEST(Connect, OverTcpRepliesWithTheMenuAndLogsTheSerialNumberRead) {
  Rig rig;
  auto ws = rig.Browser("tcp-a");
  auto reply = rig.Connect("tcp-a", rig.NetSettings());
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  const Json body = Json::parse(reply.body());
  EXPECT_EQ(body.at("connect"), true);
  // The menu in the reply must equal the catalogue's device items converted to JSON.
  EXPECT_EQ(body.at("config"), zor::json::ToJson(config::DeviceConfig()->Items));

  auto got = Drain(*ws);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), Json::parse(R"({"code":"progress","data":{"text":"ui.connecting"}})"));
  // Exactly two log lines: the request sent to the device and its answer; of the answer only the
  // direction and first byte are pinned.
  auto logs = Logs(got);
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0], "<-- 1A 06 00 00 01 CD A6");
  EXPECT_EQ(logs[1].substr(0, 7), "--> 1A ");
  // The serial-number read during the connect reaches the browser as a data message for object 1,
  // with every other field null.
  EXPECT_EQ(
      OfCode(got, "data"),
      (std::vector<Json>{Json::parse(R"({"code":"data","data":{"id":1,"set":null,)"
                                     R"("get":null,"action":null,"clear":null,)"
                                     R"("buttons":null,"data":"VT2400123","request":null}})")}));
  // Two progress messages frame the connect: the connecting text first, then a null one that ends
  // it.
  auto progress = OfCode(got, "progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[1].at("data"), nullptr);
  // The session holds one share of the network port.
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 1u);

  // Dropping the link: the dispatcher reads the end of the stream and the drain reports it.
  auto off = rig.Connect("tcp-a", Json::object(), false);
  ASSERT_EQ(off.result_int(), 200);
  EXPECT_EQ(Json::parse(off.body()), Json::parse(R"({"connect":false,"config":null})"));
  // Waits for the connected message; the log line just before it must be the end-of-stream report.
  auto end = Until(*ws, [](const Json& m) { return m.at("code") == "connected"; });
  ASSERT_GE(end.size(), 2u);
  EXPECT_EQ(end[end.size() - 2], Json::parse(R"({"code":"log","data":"EOF"})"));
  EXPECT_EQ(end.back().at("data"), false);
  // Disconnecting releases the share, leaving the port with none.
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 0u);
}

// The same connect over the simulator's pseudo-terminal; timeout and repeat go as strings, the
// baud rate as a number.
TEST(Connect, OverThePtySerialPort) {
  RigOptions options;
  options.pty = true;
  Rig rig(std::move(options));
  auto ws = rig.Browser("pty-a");
  Json s = {{"protocol", "serial"},
            {"comPort", rig.sim->PtyPath()},
            {"baudRate", 115200},
            {"timeout", "1"},
            {"repeat", "0"}};
  auto reply = rig.Connect("pty-a", s);
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  // Waits for the first data message, the serial number read during the connect.
  auto got = Until(*ws, [](const Json& m) { return m.at("code") == "data"; });
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().at("data").at("data"), "VT2400123");
  // A second program (or session with a separate opening) cannot take the port while it is open.
  EXPECT_EQ(io::OpenSerial(rig.sim->PtyPath(), 115200).error(), io::ErrSerialBusy);
  // After disconnecting, the port has no shares and a separate opening succeeds again.
  EXPECT_EQ(rig.Connect("pty-a", Json::object(), false).result_int(), 200);
  EXPECT_EQ(api::portList().Shares(rig.sim->PtyPath()), 0u);
  EXPECT_TRUE(io::OpenSerial(rig.sim->PtyPath(), 115200).ok());
}

// Every request must fail with status 500; only those that get as far as choosing a connection
// send the connecting progress pair to the browser.
TEST(Connect, RefusedRequests) {
  Rig rig;
  auto ws = rig.Browser("refused");
  struct Case {
    const char* name;
    std::string token;
    std::string body;
    std::string error;  // empty: only the status is checked
    // True when the browser should see the connecting message followed by the closing null
    // progress.
    bool progress;
  };
  // A timeout sent as a JSON number is refused; the other tests pass it as a string.
  const std::vector<Case> cases = {
      {"timeout as a number", "refused",
       R"({"connect":true,"settings":{"protocol":"net","timeout":2,"repeat":"0"}})", "", false},
      {"not JSON", "refused", "{", "", false},
      {"unknown token", "nobody", R"({"connect":false})", "token expired", false},
      {"no token", "", R"({"connect":false})", "token expired", false},
      {"unknown protocol", "refused",
       R"({"connect":true,"settings":{"protocol":"tcp","timeout":"1","repeat":"0"}})",
       "unknown connection type", true},
      {"no such serial port", "refused",
       R"({"connect":true,"settings":{"protocol":"serial","comPort":"/dev/no-such-port",)"
       R"("baudRate":9600,"timeout":"1","repeat":"0"}})",
       "Serial port not found", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = rig.Post("/connect", c.token, c.body);
    EXPECT_EQ(reply.result_int(), 500);
    const Json body = Json::parse(reply.body());
    if (!c.error.empty()) {
      EXPECT_EQ(body.at("error"), c.error);
    }
    // Drained on each case so each case sees only its own messages.
    auto seen = Drain(*ws);
    if (c.progress) {
      ASSERT_EQ(seen.size(), 2u);
      EXPECT_EQ(seen[0].at("data").at("text"), "ui.connecting");
      EXPECT_EQ(seen[1], Json::parse(R"({"code":"progress","data":null})"));
    } else {
      EXPECT_TRUE(seen.empty());
    }
  }
}

// A device that never answers object 1: with a one-second timeout and one repeat the connect tries
// twice and fails with "timeout", yet the link stays open.
TEST(Connect, ASilentDeviceTimesOutAfterEveryAttemptAndTheLinkStays) {
  Rig rig;
  rig.sim->faults().silentId = 1;
  auto ws = rig.Browser("silent");
  Json s = rig.NetSettings();
  s["timeout"] = "1";
  s["repeat"] = "1";
  const auto start = std::chrono::steady_clock::now();
  auto reply = rig.Connect("silent", s);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(reply.result_int(), 500);
  EXPECT_EQ(Json::parse(reply.body()), Json::parse(R"({"error":"timeout"})"));
  // Two attempts of about one second each; 1900 ms leaves slack for timer granularity.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  auto got = Until(
      *ws, [](const Json& m) { return m.at("code") == "progress" && m.at("data").is_null(); });
  std::vector<std::string> kinds;
  // Request lines differ in their bytes, so they are reduced to "sent"; the other log lines are
  // compared verbatim.
  for (const auto& line : Logs(got))
    kinds.push_back(line.substr(0, 3) == "<--" ? "sent" : line);
  EXPECT_EQ(kinds, (std::vector<std::string>{"sent", "timeout", "sent", "timeout"}));
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 1u);
  EXPECT_TRUE(rig.Session("silent")->Linked());
}

// Two sessions connecting with the same settings join one opening of the port.
TEST(SharedPort, TwoSessionsShareOneConnectionUntilTheLastLeaves) {
  Rig rig;
  auto a = rig.Browser("share-a");
  auto b = rig.Browser("share-b");
  ASSERT_EQ(rig.Connect("share-a", rig.NetSettings()).result_int(), 200);
  ASSERT_EQ(rig.Connect("share-b", rig.NetSettings()).result_int(), 200);
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 2u);  // one opening, two shares
  Drain(*a);
  Drain(*b);

  // A read by one session: the answer reaches the other session's link too.
  a->Send(R"({"getObject":{"id":2}})");
  // A reads object 2 and gets the answer as its own data message.
  auto seenA = Until(*a, [](const Json& m) { return m.at("code") == "data"; });
  EXPECT_EQ(seenA.back().at("data").at("data"), "VETRA 2.4.1");
  // B has nothing to wait for, so its queue is drained over half a second; exactly one log line
  // reaches it, equal to A's last.
  auto seenB = Drain(*b, std::chrono::milliseconds(500));
  auto logsB = Logs(seenB);
  ASSERT_EQ(logsB.size(), 1u);
  EXPECT_EQ(logsB[0], Logs(seenA).back());

  // Disconnecting A only drops its share: B's later read still reaches the device over the same
  // opening.
  ASSERT_EQ(rig.Connect("share-a", Json::object(), false).result_int(), 200);
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 1u);
  b->Send(R"({"getObject":{"id":1}})");
  auto still = Until(*b, [](const Json& m) { return m.at("code") == "data"; });
  EXPECT_EQ(still.back().at("data").at("data"), "VT2400123");
  ASSERT_EQ(rig.Connect("share-b", Json::object(), false).result_int(), 200);
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 0u);
}

// Stopping the simulator ends the link for both sessions at once.
TEST(SharedPort, LinkLossReachesEverySessionAndThePortLeavesTheRegistry) {
  Rig rig;
  auto a = rig.Browser("loss-a");
  auto b = rig.Browser("loss-b");
  ASSERT_EQ(rig.Connect("loss-a", rig.NetSettings()).result_int(), 200);
  ASSERT_EQ(rig.Connect("loss-b", rig.NetSettings()).result_int(), 200);
  Drain(*a);
  Drain(*b);
  rig.sim->Stop();  // the device hangs up
  for (auto* ws : {a.get(), b.get()}) {
    auto got = Until(*ws, [](const Json& m) { return m.at("code") == "connected"; });
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().at("data"), false);
  }
  // The dead port is removed from the registry rather than left with shares.
  EXPECT_EQ(api::portList().Shares(rig.NetName()), 0u);
  // The next connect dials afresh instead of joining the dead port.
  auto again = rig.Connect("loss-a", rig.NetSettings());
  // Nothing listens any more, so the fresh dial fails and the error mentions the refusal.
  EXPECT_EQ(again.result_int(), 500);
  EXPECT_NE(again.body().find("refused"), std::string::npos) << again.body();
}

}  // namespace

namespace {

// Exercises /get and /action before and after a link, including the error text of each failure.
TEST(ObjectEndpoints, GetAndActionRepliesAndErrors) {
  Rig rig;
  auto ws = rig.Browser("rest");
  struct Case {
    const char* name;
    const char* target;
    std::string token;
    std::string body;
    unsigned status;
    std::string reply;
  };
  // Before linking, a known token reports notConnected and an unknown one TokenExpired.
  const std::vector<Case> before = {
      {"never linked", "/get", "rest", R"({"id":1})", 500, R"({"error":"notConnected"})"},
      {"unknown token", "/get", "nobody", R"({"id":1})", 500, R"({"error":"TokenExpired"})"},
  };
  // Object 1 can only be read and object 4 only acted on; each endpoint names the missing method
  // in its error.
  const std::vector<Case> linked = {
      {"serial number", "/get", "rest", R"({"id":1,"background":true})", 200,
       R"({"id":1,"set":null,"get":null,"action":null,"clear":null,"buttons":null,)"
       R"("data":"VT2400123","request":null})"},
      {"restart cannot be read", "/get", "rest", R"({"id":4})", 500,
       R"({"error":"missing method Get"})"},
      {"restart", "/action", "rest", R"({"id":4})", 200, "true"},
      {"firmware version has no action", "/action", "rest", R"({"id":2})", 500,
       R"({"error":"missing method Action"})"},
      {"no such object", "/get", "rest", R"({"id":10})", 500, R"({"error":"object 10 not found"})"},
      {"wrong type", "/get", "rest", R"({"id":"1"})", 500, ""},
      {"not JSON", "/action", "rest", "{", 500, ""},
  };
  // An empty expected reply only requires an error key, for failures whose text is not pinned.
  auto run = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    auto reply = rig.Post(c.target, c.token, c.body);
    EXPECT_EQ(reply.result_int(), c.status);
    if (!c.reply.empty()) {
      EXPECT_EQ(Json::parse(reply.body()), Json::parse(c.reply));
    } else {
      EXPECT_TRUE(Json::parse(reply.body()).contains("error")) << reply.body();
    }
  };
  for (const auto& c : before)
    run(c);
  rig.Link("rest", *ws);
  for (const auto& c : linked)
    run(c);
  // Only the one successful /action restarted the device.
  EXPECT_EQ(rig.sim->device().Restarts(), 1);
  // The read also reached the session's browsers, without progress messages.
  auto seen = Drain(*ws);
  // Exactly one data message: the failed calls add none, and their errors go only into the HTTP
  // replies.
  auto data = OfCode(seen, "data");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].at("data").at("data"), "VT2400123");
  EXPECT_TRUE(OfCode(seen, "progress").empty());
  EXPECT_TRUE(OfCode(seen, "errorText").empty());
}

}  // namespace
