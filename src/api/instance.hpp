#pragma once
// A session (`instance`): what the service keeps for one browser token. The connections that
// present the token, its device link and its cache of device objects. Every message the session
// broadcasts reaches all of its connections.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "api/http.hpp"
#include "api/ws_conn.hpp"
#include "io/stream.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"

namespace api {

// An object operation on a session that has never been linked to a device.
extern const zor::Error ErrNotConnected;

// Sends one encoded message to one browser connection.
using WriteFunc = std::function<zor::Error(const WsConn::Message&)>;

// The text of one outbound message {"code": ..., "data": ...}, followed by a line feed.
WsConn::Message EncodeWsData(std::string_view code, const zor::json::Json& data);

class instance {
 public:
  // Attaches or detaches a browser connection; `conn` only identifies it.
  void Subscribe(const void* conn, WriteFunc w);
  void Unsubscribe(const void* conn);

  // Sends one message to every attached connection; a failing one does not stop the others.
  void wsWrite(std::string_view code, const zor::json::Json& data);

  void StartProgress(const std::string& text);
  void StopProgress();

  // Makes `conn` the session's device stream; the connect request links through it.
  void SetConn(std::shared_ptr<io::Stream> conn);

  // True while the session has an open device link.
  bool Linked() const;

  // Closes the device link's stream, if any; the session then has none.
  zor::Error Close();
  // As Close; the release of the session's port share joins here with the port registry.
  void Disconnect();

  // The object operations. The device objects and the link reach the session with the device-link
  // work; until a session has been linked, each fails with ErrNotConnected.
  zor::Error GetObject(std::uint8_t id, const zor::json::Json& data);
  zor::Error SetObject(std::uint8_t id, const std::string& data);
  zor::Error ActionObject(std::uint8_t id, const std::string& data);
  zor::Error ClearObject(std::uint8_t id, const zor::json::Json& data);

  std::size_t Connections() const;

 private:
  mutable std::mutex mu_;  // guards every field; never held while a device request runs
  std::map<const void*, WriteFunc> writeMap_;
  std::shared_ptr<io::Stream> conn_;
};

// The registry of sessions by token. Sessions are never removed.
class instances {
 public:
  // The session of `token`, or null.
  std::shared_ptr<instance> getInstance(std::string_view token) const;

  // The session of `token`, made and entered when there is none, in one step.
  std::shared_ptr<instance> getOrNewInstance(const std::string& token);

  // For POST endpoints: the session named by the token in the Authorization header ("Bearer
  // TOKEN"); when there is none, answers 500 "TokenExpired" and gives null.
  std::shared_ptr<instance> getInst(const Request& r, Response& w) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<instance>, std::less<>> c_;
};

// A new session token: 128 bits from the system's secure generator, in hex. Tokens must not be
// guessable: whoever presents one joins that session and its device.
std::string NewToken();

}  // namespace api
