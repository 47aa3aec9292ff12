/*
 * Keeps one browser session: the WebSocket writers attached to it, its current DeviceLink and a
 * cache of device objects, all under the session lock mu_. As the link's LinkListener, it turns
 * traffic lines, reports and the link's end into messages broadcast to every writer. Traffic lines
 * logged while a request is in flight are held in held_ and sent as one batch when the request's
 * report arrives, the link ends or the operation returns. Object calls go through operate, which
 * never holds the lock while the device answers. instances maps bearer tokens to sessions and
 * forgets those idle past a limit.
 */
#include "api/session/instance.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "api/endpoints/objects_rest.hpp"
#include "api/http/front.hpp"
#include "api/http/rest.hpp"
#include "api/session/traffic.hpp"
#include "applog/applog.hpp"
#include "config/catalogue.hpp"
#include "logger/chan_logger.hpp"
#include "zor/hex.hpp"

namespace api {

using zor::json::Json;

const zor::Error ErrNotConnected = zor::Error::New("notConnected");

// Each message is a JSON object with "code" and "data", ending in a newline; it is encoded once
// and the same shared text goes to every connection.
WsConn::Message EncodeWsData(std::string_view code, const Json& data) {
  Json msg = Json::object();
  msg["code"] = code;
  msg["data"] = data;
  auto text = std::make_shared<std::string>(zor::json::Dump(msg));
  text->push_back('\n');
  return text;
}

void instance::Subscribe(const void* conn, WriteFunc w) {
  std::lock_guard lock(mu_);
  writeMap_[conn] = std::move(w);
}

void instance::Unsubscribe(const void* conn) {
  std::lock_guard lock(mu_);
  writeMap_.erase(conn);
  // The idle clock starts only when the last browser leaves; Idle also needs the link gone.
  if (writeMap_.empty()) idleSince_ = std::chrono::steady_clock::now();
}

void instance::wsWrite(std::string_view code, const Json& data) {
  WsConn::Message msg = EncodeWsData(code, data);
  std::lock_guard lock(mu_);
  broadcastLocked(std::move(msg));
}

void instance::Flush() {
  std::lock_guard lock(mu_);
  broadcastLocked();
}

// The held lines always go out before `msg`, so the order in which they were logged is kept; an
// empty msg with nothing held sends nothing, and write failures are ignored.
void instance::broadcastLocked(WsConn::Message msg) {
  std::vector<WsConn::Message> batch = std::exchange(held_, {});
  if (msg) batch.push_back(std::move(msg));
  if (batch.empty()) return;
  for (auto& [conn, write] : writeMap_)
    (void)write(batch);
}

void instance::StartProgress(const std::string& text) {
  wsWrite("progress", Json{{"text", text}});
}

void instance::StopProgress() {
  wsWrite("progress", nullptr);
}

// Waits for the reaper, which may still be ending a lost link that refers back to this session.
instance::~instance() {
  Disconnect();
  reaper_.Wait();
}

zor::Result<std::shared_ptr<DeviceLink>> instance::Connect(ports& registry, const std::string& name,
                                                           const connFunc& cf,
                                                           std::chrono::nanoseconds timeOut,
                                                           int repeat) {
  auto link = DeviceLink::Open(registry, name, cf, timeOut, repeat, *this);
  if (!link) return link.error();
  Swap(*link);
  return *link;
}

// A null link counts as a disconnect and starts the idle clock.
void instance::Swap(std::shared_ptr<DeviceLink> link) {
  std::shared_ptr<DeviceLink> replaced;
  {
    std::lock_guard lock(mu_);
    replaced = std::exchange(link_, std::move(link));
    if (!link_) idleSince_ = std::chrono::steady_clock::now();
  }
  // Outside the lock: the ending link's drain broadcasts under it.
  if (replaced) replaced->End();
}

bool instance::Linked() const {
  std::lock_guard lock(mu_);
  return link_ && link_->Live();
}

bool instance::Holds(const DeviceLink& link) const {
  std::lock_guard lock(mu_);
  return link_.get() == &link;
}

bool instance::Idle(std::chrono::steady_clock::time_point now,
                    std::chrono::steady_clock::duration limit) const {
  std::lock_guard lock(mu_);
  // For example, with a limit of 24 hours, a session whose last browser left 25 hours ago and
  // which has no link is idle.
  return writeMap_.empty() && !link_ && now - idleSince_ >= limit;
}

void instance::Touch(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mu_);
  idleSince_ = now;
}

void instance::Traffic(const logger::Value& v) {
  const std::string line = TrafficLine(v);
  applog::Println(line);
  WsConn::Message msg = EncodeWsData("log", line);
  std::lock_guard lock(mu_);
  // Outside a request, with nothing held, a line goes out at once; otherwise it is queued behind
  // the held lines to keep their order.
  if (waiting_ == 0 && held_.empty()) {
    broadcastLocked(std::move(msg));
    return;
  }
  held_.push_back(std::move(msg));
  // A protocol error flushes at once, so it shows even if no report follows.
  if (std::holds_alternative<zor::Error>(v)) broadcastLocked();
}

void instance::RequestBegins() {
  std::lock_guard lock(mu_);
  // The lines of the exchange before go first: a long operation shows its traffic as it goes.
  if (waiting_++ == 0) broadcastLocked();
}

void instance::RequestEnds() {
  std::lock_guard lock(mu_);
  --waiting_;
}

void instance::operationEnded(const DeviceLink& link) {
  std::lock_guard lock(mu_);
  // A live link's drain broadcasts every report it takes, or its end, and the held lines with it.
  if (link.Live() && link.EventsQueued()) return;
  broadcastLocked();
}

void instance::Reported(const zor_simple::Event& e) {
  // Only an object::Updater becomes a "data" message; any other event flushes the held lines and
  // is printed to stdout.
  if (auto* r = std::get_if<std::shared_ptr<zor_simple::Reportable>>(&e)) {
    if (auto* u = dynamic_cast<object::Updater*>(r->get())) {
      wsWrite("data", DataDescriptor(u->ObjectId(), u->Data()));
      return;
    }
  }
  Flush();
  const std::string text = "receive " + EventText(e) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Runs on the link's drain thread as its last act.
void instance::Ended(DeviceLink& link) {
  std::shared_ptr<DeviceLink> lost;
  {
    std::lock_guard lock(mu_);
    if (link_.get() == &link) {
      lost = std::move(link_);
      idleSince_ = std::chrono::steady_clock::now();
    }
    // A link that another has replaced ends without news: the browsers are linked anew.
    if (link_) {
      broadcastLocked();
      return;
    }
    // Only when the session has no link at all do the browsers hear "connected": false.
    broadcastLocked(EncodeWsData("connected", false));
  }
  // The stream failed by itself: the link is ended like any other, on a thread that may wait for
  // this drain.
  if (lost) reaper_.Go([lost = std::move(lost)]() mutable { lost->End(); });
}

// One object per id for each session, built by its catalogue creator on first use; an unknown id
// gives null and caches nothing.
std::shared_ptr<object::DeviceObject> instance::CachedObject(object::ObjectId id) {
  std::lock_guard lock(mu_);
  if (auto it = objects_.find(id); it != objects_.end()) return it->second;
  const auto& creator = object::Creator();
  auto make = creator.find(id);
  if (make == creator.end()) return nullptr;
  auto made = make->second();
  objects_[id] = made;
  return made;
}

// Fails with "object not found", "missing method" or ErrNotConnected; `found` is set as soon as
// the object exists, even when it lacks the role.
template <typename Role, typename Call>
zor::Error instance::operate(object::ObjectId id, const char* method, Call call,
                             RequestWatch* watch, std::shared_ptr<object::DeviceObject>* found) {
  auto obj = CachedObject(id);
  if (!obj) return zor::Errorf("object %d not found", id);
  if (found) *found = obj;
  auto* role = dynamic_cast<Role*>(obj.get());
  if (!role) return zor::Errorf("missing method %s", method);
  // The link is copied under the lock so a concurrent Swap cannot end it while this call still
  // uses it.
  std::shared_ptr<DeviceLink> link;
  {
    std::lock_guard lock(mu_);
    link = link_;
  }
  if (!link || !link->Live()) return ErrNotConnected;
  // The session's lock is not held here: the object's report is broadcast while it runs.
  zor::Error err;
  if (!watch) {
    err = call(*role, link->Requester());
  } else {
    WatchedRequester watched(link->Requester(), *watch);
    err = call(*role, watched);
  }
  // Flushes any held traffic the call left behind unless the drain will.
  operationEnded(*link);
  return err;
}

zor::Result<std::shared_ptr<object::DeviceObject>> instance::GetObject(object::ObjectId id,
                                                                       const object::Any& data,
                                                                       object::Any* res,
                                                                       RequestWatch* watch) {
  std::shared_ptr<object::DeviceObject> obj;
  zor::Error err = operate<object::Getter>(
      id, "Get", [&](object::Getter& g, zor_simple::Requester& r) { return g.Get(r, data, res); },
      watch, &obj);
  if (err) return err;
  return obj;
}

zor::Error instance::SetObject(object::ObjectId id, const object::Any& data, RequestWatch* watch) {
  return operate<object::Setter>(
      id, "Set", [&](object::Setter& o, zor_simple::Requester& r) { return o.Set(r, data); },
      watch);
}

zor::Error instance::ActionObject(object::ObjectId id, const object::Any& data,
                                  RequestWatch* watch) {
  return operate<object::Actor>(
      id, "Action", [&](object::Actor& o, zor_simple::Requester& r) { return o.Action(r, data); },
      watch);
}

zor::Error instance::ClearObject(object::ObjectId id, const object::Any& data) {
  return operate<object::Clearer>(
      id, "Clear", [&](object::Clearer& o, zor_simple::Requester& r) { return o.Clear(r, data); },
      nullptr);
}

std::size_t instance::Connections() const {
  std::lock_guard lock(mu_);
  return writeMap_.size();
}

std::shared_ptr<instance> instances::getInstance(std::string_view token) const {
  std::lock_guard lock(mu_);
  auto it = c_.find(token);
  return it == c_.end() ? nullptr : it->second;
}

std::shared_ptr<instance> instances::getOrNewInstance(const std::string& token) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  // Every lookup sweeps out idle sessions, but never the one being asked for.
  std::erase_if(c_, [&](const auto& entry) {
    return entry.first != token && entry.second->Idle(now, idleLimit_);
  });
  auto& slot = c_[token];
  if (!slot) slot = std::make_shared<instance>();
  // Before its browser attaches: a lookup for another browser must not find it idle meanwhile.
  slot->Touch(now);
  return slot;
}

std::shared_ptr<instance> instances::getInst(const Request& r, Response& w) const {
  const std::string_view token = BearerToken(r);
  auto inst = token.empty() ? nullptr : getInstance(token);
  // An empty or unknown token answers 500 with ErrTokenExpired, and the caller gets null.
  if (!inst) RespError(w, 500, ErrTokenExpired);
  return inst;
}

void instances::EndLinks() {
  std::vector<std::shared_ptr<instance>> all;
  {
    // Sessions are copied out so the registry lock is not held while each one disconnects.
    std::lock_guard lock(mu_);
    for (auto& [token, session] : c_)
      all.push_back(session);
  }
  for (auto& session : all)
    session->Disconnect();
}

// Accepts 1 to 64 characters from digits, ASCII letters, '_' and '-'.
bool ValidToken(std::string_view token) {
  return !token.empty() && token.size() <= 64 &&
         std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == '_' || c == '-';
         });
}

// 16 random bytes from OpenSSL, hex-encoded; when the generator fails it throws rather than giving
// a weak token.
std::string NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no secure random numbers for a token");
  return zor::Hex(bytes, "", true);
}

}  // namespace api
