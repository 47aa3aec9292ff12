#pragma once
// What a device object needs from the link, and what the link reports to its listener.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "zor/error.hpp"
#include "zor_simple/object.hpp"

namespace zor_simple {

// Anything a device object posts about itself through Modified; device objects derive from it.
class Reportable {
 public:
  virtual ~Reportable() = default;
};

// One entry of the dispatcher's event queue: a decoded frame that no request took, the error of a
// refused frame, or a device object reported through Modified.
using Event = std::variant<Object, zor::Error, std::shared_ptr<Reportable>>;

class Requester {
 public:
  virtual ~Requester() = default;

  // Sends one request of kind `request` to object `id` (optional link address and payload) and
  // waits for the answer with the link's time-out and repetitions. Returns the decoded answer,
  // the stream's write error, ErrTimeOut, or ErrFrameTooLong for a payload over 1024 bytes.
  virtual zor::Result<Object> Request(zor_simple::Request request, ObjectId id,
                                      std::optional<std::uint8_t> addr, std::optional<Pdu> pdu) = 0;

  // Puts `o` on the event queue, blocking while the queue is full.
  virtual void Modified(std::shared_ptr<Reportable> o) = 0;
};

}  // namespace zor_simple
