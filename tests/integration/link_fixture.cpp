/*
 * Runs the web service and a device simulator side by side and gives the tests a browser's view of
 * them. A Rig builds the test server first and then the simulator on an ephemeral TCP port.
 * Browser opens a WebSocket for a session token and waits past its greeting; Link then posts
 * "/connect" with NetSettings, which point at the simulator's port, and waits until the link is
 * up. Until and Drain read the socket and answer heartbeats on the way, so a short heartbeat
 * period cannot close a browser that a test is only reading.
 */
#include "link_fixture.hpp"

#include <gtest/gtest.h>

namespace linktest {

namespace {
// Port 0 lets the system pick a free port, which NetSettings and NetName later read back through
// Port().
std::unique_ptr<devsim::Simulator> startSim(bool pty) {
  devsim::Options o;
  o.tcp = "127.0.0.1:0";
  o.pty = pty;
  o.portion = 3;
  auto sim = devsim::Simulator::Start(o);
  // A simulator that fails to start throws, so the Rig under construction fails with the error's
  // text rather than holding a null simulator.
  if (!sim) throw std::runtime_error(sim.error().Text());
  return std::move(*sim);
}

// Echoes a heartbeat, as the browser does, so that a short heartbeat period cannot cut off a
// test that is only reading; true when `m` was one.
bool answerHeartbeat(apitest::WsClient& ws, const Json& m) {
  if (m.at("code") != "heartbeat") return false;
  // The data is sent back unchanged inside a "heartbeat" object.
  ws.Send(Json{{"heartbeat", m.at("data")}}.dump());
  return true;
}
}  // namespace

// The members are built in their declared order, so the server exists before the simulator starts.
Rig::Rig(RigOptions options)
    : server(std::move(options.service)), sim(startSim(options.pty)), timeout_(options.timeout) {}

std::unique_ptr<apitest::WsClient> Rig::Browser(const std::string& token) {
  auto ws = std::make_unique<apitest::WsClient>(server.port);
  EXPECT_TRUE(ws->Open());
  ws->Send(Json{{"token", token}}.dump());
  // Only EXPECT checks are used, so the client is returned even when no greeting came.
  auto greeting = Until(*ws, [](const Json& m) { return m.at("code") == "connected"; });
  EXPECT_FALSE(greeting.empty());
  // A "connected" of true means the session is already linked, and the config message that follows
  // is read here so that it does not reach the test.
  if (!greeting.empty() && greeting.back().at("data") == true)
    Until(*ws, [](const Json& m) { return m.at("code") == "config"; });
  return ws;
}

apitest::http::response<apitest::http::string_body> Rig::Post(const std::string& target,
                                                              const std::string& token,
                                                              const std::string& body) {
  apitest::Headers headers;
  // An empty token sends no Authorization header at all.
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return apitest::Fetch(server.port, apitest::http::verb::post, target, headers, body);
}

apitest::http::response<apitest::http::string_body> Rig::Connect(const std::string& token,
                                                                 const Json& settings,
                                                                 bool connect) {
  // Called with connect false and an empty settings object, this is how the tests unlink a
  // session.
  return Post("/connect", token, Json{{"connect", connect}, {"settings", settings}}.dump());
}

void Rig::Link(const std::string& token, apitest::WsClient& ws) {
  auto reply = Connect(token, NetSettings());
  // A failed ASSERT in a void function returns at once, so nothing is awaited when "/connect" is
  // refused.
  ASSERT_EQ(reply.result_int(), 200) << reply.body();
  // The serial number's value and the end of progress, in either order.
  bool value = false, stopped = false;
  // The flags persist across calls of the predicate, so the data message and the null progress can
  // arrive in either order.
  Until(ws, [&](const Json& m) {
    value = value || m.at("code") == "data";
    stopped = stopped || (m.at("code") == "progress" && m.at("data").is_null());
    return value && stopped;
  });
}

std::shared_ptr<api::instance> Rig::Session(const std::string& token) {
  return server.service->Sessions().getInstance(token);
}

Json Rig::NetSettings() const {
  // The time-out goes as a string of whole seconds, so the default of one second becomes "1".
  return Json{{"protocol", "net"},
              {"netHost", "127.0.0.1"},
              {"netPort", sim->Port()},
              {"timeout", std::to_string(timeout_.count())},
              {"repeat", "0"}};
}

std::string Rig::NetName() const {
  return "127.0.0.1:" + std::to_string(sim->Port());
}

std::vector<Json> Until(apitest::WsClient& ws, const std::function<bool(const Json&)>& done,
                        std::chrono::milliseconds limit) {
  std::vector<Json> got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // Near the deadline the wait is kept at no less than 1 ms, so RecvJson is never given zero or
    // a negative time.
    auto m = ws.RecvJson(std::max(left, std::chrono::milliseconds(1)));
    // No message within the wait ends the loop, and everything gathered so far is returned.
    if (!m) break;
    if (answerHeartbeat(ws, *m)) continue;
    got.push_back(*m);
    if (done(*m)) break;
  }
  return got;
}

std::vector<Json> Drain(apitest::WsClient& ws, std::chrono::milliseconds quiet) {
  std::vector<Json> got;
  // Heartbeats come regardless of the service's work, so they do not end the quiet.
  auto end = std::chrono::steady_clock::now() + quiet;
  for (;;) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= left.zero()) break;
    // Rounding up keeps a wait of under a millisecond from becoming zero.
    auto m = ws.RecvJson(std::chrono::ceil<std::chrono::milliseconds>(left));
    if (!m) break;
    if (answerHeartbeat(ws, *m)) continue;
    got.push_back(*m);
    // Each message restarts the quiet window: with 300 ms and messages at 0 and 200 ms, draining
    // ends no earlier than 500 ms.
    end = std::chrono::steady_clock::now() + quiet;
  }
  return got;
}

std::vector<std::string> Logs(const std::vector<Json>& messages) {
  std::vector<std::string> lines;
  for (const auto& m : OfCode(messages, "log"))
    lines.push_back(m.at("data").get<std::string>());
  return lines;
}

std::vector<Json> OfCode(const std::vector<Json>& messages, const std::string& code) {
  std::vector<Json> out;
  for (const auto& m : messages)
    if (m.at("code") == code) out.push_back(m);
  return out;
}

}  // namespace linktest
