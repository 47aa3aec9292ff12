#pragma once
// The WebSocket message loop of one browser connection: the first message names the session, the
// greeting follows, then every message is handled in arrival order until reading fails.

#include <chrono>
#include <memory>

#include "api/session/instance.hpp"
#include "api/ws/ws_conn.hpp"

namespace api {

struct WsOptions {
  // How often the browser is sent a heartbeat; one that has not echoed one for twice this long is
  // cut off.
  std::chrono::milliseconds heartbeatPeriod{15000};
  // How long an upgraded connection may take to send its first message; until then no heartbeat
  // watches it, and it would otherwise hold its place for ever.
  std::chrono::milliseconds firstMessageTimeout{30000};
};

// Serves `conn` until reading fails and returns the error that ended it; the session's link ends
// with it. Closing the connection is left to the caller.
zor::Error runWs(const std::shared_ptr<WsConn>& conn, instances& sessions,
                 const WsOptions& options);

}  // namespace api
