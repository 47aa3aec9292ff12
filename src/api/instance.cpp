/*
 * Implements sessions and the registry that maps bearer tokens to them. A session fans each
 * broadcast out to the writers of its browser connections, and it holds a device link (stream plus
 * dispatcher) and a cache of device objects. Connect opens a stream and builds a dispatcher whose
 * traffic logger feeds forward. It also starts a drain thread that turns object reports into
 * "data" messages and finally sends "connected" false. Object operations go through operate, which
 * looks up or creates the cached object, checks its role and runs the call on a dispatcher copied
 * out under mu_.
 */
#include "api/instance.hpp"

#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

#include "api/front.hpp"
#include "api/objects_rest.hpp"
#include "api/rest.hpp"
#include "api/traffic.hpp"
#include "applog/applog.hpp"
#include "config/catalogue.hpp"
#include "logger/chan_logger.hpp"

namespace api {

using zor::json::Json;

const zor::Error ErrNotConnected = zor::Error::New("notConnected");

// The text is serialised once into a shared string, so wsWrite hands the same buffer to every
// connection instead of encoding per connection.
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
}

// Encoding happens before the lock is taken. Each write then runs with mu_ held, so a write
// function must not call back into anything on this session that takes mu_.
void instance::wsWrite(std::string_view code, const Json& data) {
  const WsConn::Message msg = EncodeWsData(code, data);
  std::lock_guard lock(mu_);
  for (auto& [conn, write] : writeMap_)
    (void)write(msg);
}

void instance::StartProgress(const std::string& text) {
  wsWrite("progress", Json{{"text", text}});
}

void instance::StopProgress() {
  // A null data field ends the progress display that StartProgress's {"text": ...} began.
  wsWrite("progress", nullptr);
}

void instance::SetLink(std::shared_ptr<io::Stream> conn,
                       std::shared_ptr<zor_simple::Requester> dispatcher, std::string port) {
  std::lock_guard lock(mu_);
  conn_ = std::move(conn);
  dispatcher_ = std::move(dispatcher);
  port_ = std::move(port);
}

bool instance::Linked() const {
  std::lock_guard lock(mu_);
  return conn_ != nullptr;
}

// Disconnect closes the stream first so the drain can finish. Joining afterwards keeps the drain
// thread from touching this session once it is destroyed.
instance::~instance() {
  Disconnect();
  if (drain_.joinable()) drain_.join();
}

void instance::SetPort(std::string port) {
  std::lock_guard lock(mu_);
  port_ = std::move(port);
}

std::string instance::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

zor::Error instance::Connect(const connFunc& cf, std::chrono::nanoseconds timeOut, int repeat) {
  auto stream = cf(false);
  if (!stream) return stream.error();
  // Every traffic value the dispatcher logs is passed to forward, so device traffic reaches the
  // app log and the browsers.
  auto d = zor_simple::NewDispatcher(
      *stream, logger::NewLogger([this](const logger::Value& v) { forward(v); }), timeOut, repeat,
      false);
  // The old dispatcher and drain thread are swapped out under mu_ but stopped and joined after it
  // is released. The old drain's last step is wsWrite, which takes mu_, so joining it under the
  // lock would deadlock.
  std::thread previous;
  std::shared_ptr<zor_simple::Requester> replaced;  // dropped outside the lock: it joins its reader
  {
    std::lock_guard lock(mu_);
    conn_ = *stream;
    replaced = std::exchange(dispatcher_, d);
    previous = std::exchange(drain_, std::thread([this, d] { drain(d); }));
  }
  // The previous link is normally closed already; stopping its dispatcher makes sure its drain
  // ends.
  if (auto old = std::dynamic_pointer_cast<zor_simple::Dispatcher>(replaced)) old->Stop();
  if (previous.joinable()) previous.join();
  // An empty error means success.
  return {};
}

// Each traffic value becomes one line, written to the app log and broadcast as a "log" message.
void instance::forward(const logger::Value& v) {
  const std::string line = TrafficLine(v);
  applog::Println(line);
  wsWrite("log", line);
}

// Runs on drain_ until the selection yields anything other than a present event.
void instance::drain(std::shared_ptr<zor_simple::Dispatcher> d) {
  auto events = d->Receive();
  auto errors = d->Error();
  for (;;) {
    auto got = zor::Selector<zor::Error, zor_simple::Event>::Run(*errors, *events, std::nullopt);
    if (got.index != 1 || !got.second) break;
    const zor_simple::Event& e = *got.second;
    // Only reports from Updater objects become "data" messages, carrying the object's id and its
    // data; every other event is printed to stdout as "receive ...".
    if (auto* r = std::get_if<std::shared_ptr<zor_simple::Reportable>>(&e)) {
      if (auto* u = dynamic_cast<object::Updater*>(r->get())) {
        wsWrite("data", DataDescriptor(u->ObjectId(), u->Data()));
        continue;
      }
    }
    const std::string text = "receive " + EventText(e) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  // Reached once the loop ends, so browsers learn the link is gone.
  wsWrite("connected", false);
}

// The stream is taken out under the lock and closed outside it, so a slow Close never holds mu_.
// Unlike Disconnect, this leaves the port share in the registry.
zor::Error instance::Close() {
  std::shared_ptr<io::Stream> stream;
  {
    std::lock_guard lock(mu_);
    stream.swap(conn_);
  }
  if (stream) stream->Close();
  return {};
}

// The session's own address is its key in the port registry, matching the `inst` that
// ports::Unsubscribe looks up.
void instance::ReleasePort() {
  portList().Unsubscribe(this, Port());
}

void instance::Disconnect() {
  std::shared_ptr<io::Stream> stream;
  {
    std::lock_guard lock(mu_);
    stream.swap(conn_);
  }
  // Returning when there is no stream means a second Disconnect, such as the destructor's after an
  // explicit one, does not release the port again.
  if (!stream) return;
  stream->Close();
  ReleasePort();
}

// Lookup and creation happen under one lock, so two callers asking for the same id get the same
// object. An id with no constructor yields null and caches nothing.
std::shared_ptr<object::DeviceObject> instance::getObject(object::ObjectId id) {
  std::lock_guard lock(mu_);
  if (auto it = objects_.find(id); it != objects_.end()) return it->second;
  const auto& creator = object::Creator();
  auto make = creator.find(id);
  if (make == creator.end()) return nullptr;
  auto made = make->second();
  objects_[id] = made;
  return made;
}

// `found` is filled before the role check, so GetObject can return the object even when a later
// step fails. For example, GetObject on an object that is no Getter fails with "missing method
// Get".
template <typename Role, typename Call>
zor::Error instance::operate(object::ObjectId id, const char* method, Call call,
                             std::shared_ptr<object::DeviceObject>* found) {
  auto obj = getObject(id);
  if (!obj) return zor::Errorf("object %d not found", id);
  if (found) *found = obj;
  auto* role = dynamic_cast<Role*>(obj.get());
  if (!role) return zor::Errorf("missing method %s", method);
  std::shared_ptr<zor_simple::Requester> dispatcher;
  {
    std::lock_guard lock(mu_);
    dispatcher = dispatcher_;
  }
  if (!dispatcher) return ErrNotConnected;
  // The session's lock is not held here: the object's report is broadcast while it runs.
  return call(*role, *dispatcher);
}

zor::Result<std::shared_ptr<object::DeviceObject>> instance::GetObject(object::ObjectId id,
                                                                       const object::Any& data,
                                                                       object::Any* res) {
  std::shared_ptr<object::DeviceObject> obj;
  zor::Error err = operate<object::Getter>(
      id, "Get", [&](object::Getter& g, zor_simple::Requester& r) { return g.Get(r, data, res); },
      &obj);
  if (err) return err;
  return obj;
}

zor::Error instance::SetObject(object::ObjectId id, const object::Any& data) {
  return operate<object::Setter>(
      id, "Set", [&](object::Setter& o, zor_simple::Requester& r) { return o.Set(r, data); });
}

zor::Error instance::ActionObject(object::ObjectId id, const object::Any& data) {
  return operate<object::Actor>(
      id, "Action", [&](object::Actor& o, zor_simple::Requester& r) { return o.Action(r, data); });
}

zor::Error instance::ClearObject(object::ObjectId id, const object::Any& data) {
  return operate<object::Clearer>(
      id, "Clear", [&](object::Clearer& o, zor_simple::Requester& r) { return o.Clear(r, data); });
}

std::size_t instance::Connections() const {
  std::lock_guard lock(mu_);
  return writeMap_.size();
}

// c_ uses std::less<>, so a string_view token is looked up without building a std::string.
std::shared_ptr<instance> instances::getInstance(std::string_view token) const {
  std::lock_guard lock(mu_);
  auto it = c_.find(token);
  return it == c_.end() ? nullptr : it->second;
}

// operator[] inserts an empty pointer that is filled under the same lock, so concurrent callers
// with one token share a single session.
std::shared_ptr<instance> instances::getOrNewInstance(const std::string& token) {
  std::lock_guard lock(mu_);
  auto& slot = c_[token];
  if (!slot) slot = std::make_shared<instance>();
  return slot;
}

// An empty token is treated as absent without a lookup.
std::shared_ptr<instance> instances::getInst(const Request& r, Response& w) const {
  const std::string_view token = BearerToken(r);
  auto inst = token.empty() ? nullptr : getInstance(token);
  if (!inst) RespError(w, 500, ErrTokenExpired);
  return inst;
}

// Turns 16 random bytes into 32 hex characters, high nibble first; a byte 0xa3 becomes "a3".
// Failure of the generator throws rather than yielding a weaker token.
std::string NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw std::runtime_error("no secure random numbers for a token");
  static constexpr char hex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(hex[b >> 4]);
    token.push_back(hex[b & 15]);
  }
  return token;
}

}  // namespace api
