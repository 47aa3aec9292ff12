#pragma once
// POST "/connect": links the caller's session to a device over a serial port or TCP (or drops the
// link), proves the link by reading the serial number, and answers with the device menu.

#include <cstdint>
#include <string>

#include "api/http/http.hpp"
#include "api/session/instance.hpp"
#include "zor/json.hpp"

namespace api {

// The connection settings; `timeout` (whole seconds) and `repeat` travel as texts.
struct settings {
  std::string ComPort;
  std::int64_t BaudRate = 0;
  std::string Protocol;
  std::string NetHost;
  std::int64_t NetPort = 0;
  std::int64_t Timeout = 0;
  std::int64_t Repeat = 0;
};

template <class V>
void Fields(V& v, settings& s) {
  using zor::json::Opt;
  v("comPort", s.ComPort);
  v("baudRate", s.BaudRate);
  v("protocol", s.Protocol);
  v("netHost", s.NetHost);
  v("netPort", s.NetPort);
  v("timeout", s.Timeout, Opt::Text);
  v("repeat", s.Repeat, Opt::Text);
}

struct connectRequest {
  bool Connect = false;
  settings Settings;
};

template <class V>
void Fields(V& v, connectRequest& c) {
  v("connect", c.Connect);
  v("settings", c.Settings);
}

extern const zor::Error ErrUnknownConnectionType;  // "unknown connection type"
extern const zor::Error ErrTokenExpiredConnect;    // "token expired"
// Another connect request of the same session replaced this one's link before it answered.
extern const zor::Error ErrSuperseded;  // "superseded"

// The port name and opener that `s` chooses, or ErrUnknownConnectionType.
zor::Result<std::pair<std::string, connFunc>> Opener(const settings& s);

void connect(instances& sessions, const Request& r, Response& w);

}  // namespace api
