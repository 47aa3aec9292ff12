#pragma once
// A session (`instance`): what the service keeps for one browser token. The connections that
// present the token, its device link and its cache of device objects. Every message the session
// broadcasts reaches all of its connections.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "api/http.hpp"
#include "api/ports.hpp"
#include "api/ws_conn.hpp"
#include "io/stream.hpp"
#include "logger/chan_logger.hpp"
#include "object/objects.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"
#include "zor_simple/dispatcher.hpp"
#include "zor_simple/requester.hpp"

namespace api {

// An object operation on a session that has never been linked to a device.
extern const zor::Error ErrNotConnected;

// Sends one encoded message to one browser connection.
using WriteFunc = std::function<zor::Error(const WsConn::Message&)>;

// The text of one outbound message {"code": ..., "data": ...}, followed by a line feed.
WsConn::Message EncodeWsData(std::string_view code, const zor::json::Json& data);

class instance {
 public:
  instance() = default;
  ~instance();
  instance(const instance&) = delete;
  instance& operator=(const instance&) = delete;

  // Attaches or detaches a browser connection; `conn` only identifies it.
  void Subscribe(const void* conn, WriteFunc w);
  void Unsubscribe(const void* conn);

  // Sends one message to every attached connection; a failing one does not stop the others.
  void wsWrite(std::string_view code, const zor::json::Json& data);

  void StartProgress(const std::string& text);
  void StopProgress();

  // Links the session: the device stream, the dispatcher on it and the port's name. The connect
  // request calls it; the dispatcher stays after the link is closed.
  void SetLink(std::shared_ptr<io::Stream> conn, std::shared_ptr<zor_simple::Requester> dispatcher,
               std::string port);

  // True while the session has an open device link.
  bool Linked() const;

  // Links the session through `cf`: the stream, a dispatcher on it whose traffic goes to the
  // browsers as "log" lines, and the event drain that turns the objects' reports into "data" and
  // the end of the link into "connected" false. Returns the opening error.
  zor::Error Connect(const connFunc& cf, std::chrono::nanoseconds timeOut, int repeat);

  // Names the port of the link being made; the registry keys the session's share by it.
  void SetPort(std::string port);
  std::string Port() const;

  // Closes the device link's stream, if any; the session then has none.
  zor::Error Close();
  // Withdraws the session's share of its port from the registry.
  void ReleasePort();
  // Close, and the release of the port share when there was a stream.
  void Disconnect();

  // Held for the whole of a results reading: readings of one session share one results object,
  // and interleaved ones could copy each other's records.
  std::mutex& ResultsTurn() { return results_; }

  // The session's instance of object `id`: cached, or made by the registry and cached; null when
  // the registry has no constructor for `id`.
  std::shared_ptr<object::DeviceObject> getObject(object::ObjectId id);

  // The object operations, through the session's dispatcher. Each fails with "object %d not
  // found", "missing method ..." or, on a session never linked, ErrNotConnected.
  zor::Result<std::shared_ptr<object::DeviceObject>> GetObject(object::ObjectId id,
                                                               const object::Any& data,
                                                               object::Any* res);
  zor::Error SetObject(object::ObjectId id, const object::Any& data);
  zor::Error ActionObject(object::ObjectId id, const object::Any& data);
  zor::Error ClearObject(object::ObjectId id, const object::Any& data);

  std::size_t Connections() const;

 private:
  mutable std::mutex mu_;  // guards every field; never held while a device request runs
  std::map<const void*, WriteFunc> writeMap_;
  std::shared_ptr<io::Stream> conn_;
  std::shared_ptr<zor_simple::Requester> dispatcher_;
  std::map<object::ObjectId, std::shared_ptr<object::DeviceObject>> objects_;
  std::string port_;
  std::thread drain_;  // the event drain of the latest link; joined when replaced

  std::mutex results_;

  void forward(const logger::Value& v);
  void drain(std::shared_ptr<zor_simple::Dispatcher> d);

  // Finds the object and its role `Role`, then runs `call` with the dispatcher outside the lock.
  template <typename Role, typename Call>
  zor::Error operate(object::ObjectId id, const char* method, Call call,
                     std::shared_ptr<object::DeviceObject>* found = nullptr);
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
