#pragma once
// A session (`instance`): what the service keeps for one browser token. The connections that
// present the token, its device link and its cache of device objects. Every message the session
// broadcasts reaches all of its connections.
//
// The traffic lines of one exchange (the request, its answer) wait for the object's report and go
// out with it, as one batch to each browser: lines logged while a request waits for its answer
// are held, and held lines go out with the next message the session broadcasts, before the next
// request starts, when the operation ends, or at once when a line is an error (a time-out ends
// an attempt). Whatever the order of logging was, it stays.

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/http/http.hpp"
#include "api/ports/ports.hpp"
#include "api/session/device_link.hpp"
#include "api/session/request_watch.hpp"
#include "api/ws/ws_conn.hpp"
#include "logger/chan_logger.hpp"
#include "object/objects.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"
#include "zor/threads.hpp"
#include "zor_simple/requester.hpp"

namespace api {

// An object operation on a session without a live device link ("notConnected").
extern const zor::Error ErrNotConnected;

// Sends encoded messages, in order, to one browser connection.
using WriteFunc = std::function<zor::Error(std::vector<WsConn::Message>)>;

// The text of one outbound message {"code": ..., "data": ...}, followed by a line feed.
WsConn::Message EncodeWsData(std::string_view code, const zor::json::Json& data);

class instance final : private LinkListener {
 public:
  instance() = default;
  ~instance() override;
  instance(const instance&) = delete;
  instance& operator=(const instance&) = delete;

  // Attaches or detaches a browser connection; `conn` only identifies it.
  void Subscribe(const void* conn, WriteFunc w);
  void Unsubscribe(const void* conn);

  // Sends one message to every attached connection; a failing one does not stop the others.
  void wsWrite(std::string_view code, const zor::json::Json& data);

  // Sends the held traffic lines now: before a message to one connection, which must not overtake
  // them.
  void Flush();

  void StartProgress(const std::string& text);
  void StopProgress();

  // Links the session to the port `name` of `registry` (opened through `cf` unless it is open): a
  // new link whose traffic goes to the browsers as "log" lines, whose objects' reports become
  // "data" and whose end becomes "connected" false. It replaces the session's link, which ends.
  // Returns the new link, or the opening error.
  zor::Result<std::shared_ptr<DeviceLink>> Connect(ports& registry, const std::string& name,
                                                   const connFunc& cf,
                                                   std::chrono::nanoseconds timeOut, int repeat);

  // Puts `link` in place of the session's link as one step; the link it replaces ends, outside
  // the session's lock. Null: the session is left without a link.
  void Swap(std::shared_ptr<DeviceLink> link);
  // Ends the session's link, if any.
  void Disconnect() { Swap(nullptr); }

  // True while the session has a link whose stream delivers.
  bool Linked() const;
  // Whether `link` is still the session's link (a later connect replaces it).
  bool Holds(const DeviceLink& link) const;

  // Whether the session has had no browser and no link for `limit` up to `now`.
  bool Idle(std::chrono::steady_clock::time_point now,
            std::chrono::steady_clock::duration limit) const;
  // Counts the session as in use at `now`.
  void Touch(std::chrono::steady_clock::time_point now);

  // Held for the whole of a results reading: readings of one session share one results object,
  // and interleaved ones could copy each other's records.
  std::mutex& ResultsTurn() { return results_; }

  // The session's instance of object `id`: cached, or made by the registry and cached; null when
  // the registry has no constructor for `id`.
  std::shared_ptr<object::DeviceObject> CachedObject(object::ObjectId id);

  // The object operations, through the session's link. Each fails with "object %d not found",
  // "missing method ..." or, on a session without a live link, ErrNotConnected. With `watch`, the
  // operation's requests pass through it.
  zor::Result<std::shared_ptr<object::DeviceObject>> GetObject(object::ObjectId id,
                                                               const object::Any& data,
                                                               object::Any* res,
                                                               RequestWatch* watch = nullptr);
  zor::Error SetObject(object::ObjectId id, const object::Any& data, RequestWatch* watch = nullptr);
  zor::Error ActionObject(object::ObjectId id, const object::Any& data,
                          RequestWatch* watch = nullptr);
  zor::Error ClearObject(object::ObjectId id, const object::Any& data);

  std::size_t Connections() const;

 private:
  void Traffic(const logger::Value& v) override;
  void RequestBegins() override;
  void RequestEnds() override;
  void Reported(const zor_simple::Event& e) override;
  void Ended(DeviceLink& link) override;

  // Sends the held lines and then `msg` (if any) to every connection, one batch each; under mu_.
  void broadcastLocked(WsConn::Message msg = nullptr);
  // The end of an operation on `link`: held lines go out, unless a report on its way takes them.
  void operationEnded(const DeviceLink& link);

  // Finds the object and its role `Role`, then runs `call` with the link outside the lock.
  template <typename Role, typename Call>
  zor::Error operate(object::ObjectId id, const char* method, Call call, RequestWatch* watch,
                     std::shared_ptr<object::DeviceObject>* found = nullptr);

  mutable std::mutex
      mu_;  // guards the fields below; never held while a link ends or a request runs
  std::map<const void*, WriteFunc> writeMap_;
  std::shared_ptr<DeviceLink> link_;
  std::map<object::ObjectId, std::shared_ptr<object::DeviceObject>> objects_;
  std::chrono::steady_clock::time_point idleSince_ = std::chrono::steady_clock::now();
  std::vector<WsConn::Message> held_;  // traffic lines not yet sent
  int waiting_ = 0;                    // requests waiting for their answers

  std::mutex results_;
  // Ends links whose stream failed: their drain cannot wait for itself. Last member, so waited for
  // before the rest goes.
  zor::Threads reaper_;
};

// The registry of sessions by token. A session that has had no browser and no link for the idle
// limit leaves it when the next session is looked up for a browser.
class instances {
 public:
  explicit instances(std::chrono::steady_clock::duration idleLimit = std::chrono::hours(24))
      : idleLimit_(idleLimit) {}

  // The session of `token`, or null.
  std::shared_ptr<instance> getInstance(std::string_view token) const;

  // The session of `token`, made and entered when there is none, in one step.
  std::shared_ptr<instance> getOrNewInstance(const std::string& token);

  // For POST endpoints: the session named by the token in the Authorization header ("Bearer
  // TOKEN"); when there is none, answers 500 "TokenExpired" and gives null.
  std::shared_ptr<instance> getInst(const Request& r, Response& w) const;

  // Ends the link of every session (the service stops).
  void EndLinks();

 private:
  const std::chrono::steady_clock::duration idleLimit_;
  mutable std::mutex mu_;  // the registry lock; taken before a session's lock
  std::map<std::string, std::shared_ptr<instance>, std::less<>> c_;
};

// Whether a browser's token can name a session: 1 to 64 characters of [0-9A-Za-z_-]. Others get
// a new token, so that nobody can make the service keep texts of any size.
bool ValidToken(std::string_view token);

// A new session token: 128 bits from the system's secure generator, in hex. Tokens must not be
// guessable: whoever presents one joins that session and its device.
std::string NewToken();

}  // namespace api
