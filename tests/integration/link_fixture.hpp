#pragma once
// The service on an ephemeral port with the device simulator beside it, and browser helpers for
// the link tests.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/instance.hpp"
#include "devsim/simulator.hpp"
#include "unit/api/client.hpp"

namespace linktest {

using zor::json::Json;

struct Rig {
  explicit Rig(bool pty = false);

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

  // Settings for the simulator's TCP port: 1 s per attempt, no repetition.
  Json NetSettings() const;
  std::string NetName() const;
};

// Messages (heartbeats left out) up to and including the first that `done` accepts; all that came
// when none did within `limit`.
std::vector<Json> Until(apitest::WsClient& ws, const std::function<bool(const Json&)>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
// Messages (heartbeats left out) until none arrives for `quiet`.
std::vector<Json> Drain(apitest::WsClient& ws,
                        std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
// The texts of the "log" messages.
std::vector<std::string> Logs(const std::vector<Json>& messages);
// The messages with code `code`.
std::vector<Json> OfCode(const std::vector<Json>& messages, const std::string& code);

}  // namespace linktest
