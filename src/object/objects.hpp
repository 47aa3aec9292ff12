#pragma once
// What every device object shares: the operation interfaces, the base class, the registry from
// object id to constructor, and the helpers of the common operation shape.
//
// An object holds its last known value. Operations may run on one object from several threads
// (a browser connection, a background reading, a POST request), and the event drain reads Data()
// at any time, so each object guards its value with its own lock, never held during a request.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "object/any.hpp"
#include "zor/error.hpp"
#include "zor_simple/object.hpp"
#include "zor_simple/requester.hpp"

namespace object {

using zor_simple::ObjectId;
using zor_simple::Requester;
using Kind = zor_simple::Request;

// The device objects' ids, named once for the registry, the objects and the operations that
// combine them.
inline constexpr ObjectId kSerialNumberId = 1;
inline constexpr ObjectId kFwVersionId = 2;
inline constexpr ObjectId kModeNumberId = 3;
inline constexpr ObjectId kRestartId = 4;
inline constexpr ObjectId kEepromQspiClearId = 5;
inline constexpr ObjectId kDeviceTableId = 6;
inline constexpr ObjectId kResultsFromMeterId = 7;
inline constexpr ObjectId kScheduleInterviewId = 8;
inline constexpr ObjectId kZorSimpleAddrId = 9;
inline constexpr ObjectId kActiveAddrModeId = 11;
inline constexpr ObjectId kDateTimeId = 12;
inline constexpr ObjectId kSoftwareUpdateId = 13;
inline constexpr ObjectId kDstEnableId = 17;
inline constexpr ObjectId kDstBeginId = 18;
inline constexpr ObjectId kDstEndId = 19;

// An input of a kind the object does not take, or no input.
extern const zor::Error ErrUnknownData;

// Every object knows its id.
class Identified {
 public:
  virtual ~Identified() = default;
  virtual object::ObjectId ObjectId() const = 0;
};

// The common base: every object reports itself through Requester::Modified, so objects are always
// made as std::shared_ptr (the New... functions and Creator do).
class DeviceObject : public zor_simple::Reportable,
                     public virtual Identified,
                     public std::enable_shared_from_this<DeviceObject> {
 protected:
  void Report(Requester& r) { r.Modified(shared_from_this()); }
};

// Reads the object from the device. `data` is the read's argument where an object takes one;
// `res`, where supported, receives the decoded answer.
class Getter {
 public:
  virtual ~Getter() = default;
  virtual zor::Error Get(Requester& r, const Any& data, Any* res) = 0;
};
class Setter {
 public:
  virtual ~Setter() = default;
  virtual zor::Error Set(Requester& r, const Any& data) = 0;
};
class Actor {
 public:
  virtual ~Actor() = default;
  virtual zor::Error Action(Requester& r, const Any& data) = 0;
};
class Clearer {
 public:
  virtual ~Clearer() = default;
  virtual zor::Error Clear(Requester& r, const Any& data) = 0;
};
// An object that reports its value to the browsers: its id and Data().
class Updater : public virtual Identified {
 public:
  virtual Any Data() const = 0;
};
// The one-line text form, for logs.
class Stringer {
 public:
  virtual ~Stringer() = default;
  virtual std::string String() const = 0;
};

// The registry: object id to constructor. Complete before the first session exists.
using Constructor = std::function<std::shared_ptr<DeviceObject>()>;
const std::map<ObjectId, Constructor>& Creator();

// ---- helpers of the common shape ----

// The payload for `bytes`: none when empty; ErrFrameTooLong over 1024 bytes.
zor::Result<std::optional<zor_simple::Pdu>> Payload(Bytes bytes);

// Sends one request without address and returns the answer's payload bytes (empty when the
// answer has no payload area).
zor::Result<zor_simple::Object> Exchange(Requester& r, Kind kind, ObjectId id, Bytes payload = {});

// Decodes raw JSON text onto `out`, keeping members the text does not hold; JSON null leaves
// `out` unchanged. The whole text must be one JSON value.
template <typename T>
zor::Error DecodeJson(const RawJson& raw, T& out) {
  auto v = zor::json::Parse(raw.text);
  if (!v) return v.error();
  if (v->is_null()) return {};
  T copy = out;
  if (zor::Error err = zor::json::FromJson(*v, copy)) return err;
  out = std::move(copy);
  return {};
}

}  // namespace object
