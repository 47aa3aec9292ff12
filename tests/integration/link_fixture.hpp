#pragma once
// The service on an ephemeral port with the device simulator beside it, and browser helpers for
// the link tests.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/session/instance.hpp"
#include "devsim/simulator.hpp"
#include "unit/api/client.hpp"

namespace linktest {

using zor::json::Json;

struct RigOptions {
  api::Options service;             // the web service's settings (a short heartbeat, say)
  std::chrono::seconds timeout{1};  // the dispatcher's wait per attempt, as "/connect" carries it
  bool pty = false;                 // serve the simulator on a pty as well
};

struct Rig {
  explicit Rig(RigOptions options = {});

  apitest::TestServer server;
  std::unique_ptr<devsim::Simulator> sim;

  // A browser of the session `token`, past its greeting.
  std::unique_ptr<apitest::WsClient> Browser(const std::string& token);
  apitest::http::response<apitest::http::string_body> Post(const std::string& target,
                                                           const std::string& token,
                                                           const std::string& body);
  apitest::http::response<apitest::http::string_body> Connect(const std::string& token,
                                                              const Json& settings,
                                                              bool connect = true);
  // Links `token`'s session over TCP to the simulator and waits for its serial number read.
  void Link(const std::string& token, apitest::WsClient& ws);
  std::shared_ptr<api::instance> Session(const std::string& token);

  // Settings for the simulator's TCP port: the rig's time-out per attempt, no repetition.
  Json NetSettings() const;
  std::string NetName() const;

 private:
  std::chrono::seconds timeout_;
};

// Heartbeats are answered as a browser answers them and left out of what these return.

// Messages up to and including the first that `done` accepts; all that came when none did within
// `limit`.
std::vector<Json> Until(apitest::WsClient& ws, const std::function<bool(const Json&)>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
// Messages until none arrives for `quiet`.
std::vector<Json> Drain(apitest::WsClient& ws,
                        std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
// The texts of the "log" messages.
std::vector<std::string> Logs(const std::vector<Json>& messages);
// The messages with code `code`.
std::vector<Json> OfCode(const std::vector<Json>& messages, const std::string& code);

}  // namespace linktest
