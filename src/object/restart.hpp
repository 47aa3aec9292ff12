#pragma once
// Object 4: restarts the device. Stateless; its action reports nothing to the browsers.

#include "object/objects.hpp"

namespace object {

class DevRestart final : public DeviceObject, public Actor {
 public:
  object::ObjectId ObjectId() const override { return 4; }
  zor::Error Action(Requester& r, const Any&) override {
    auto answer = Exchange(r, Kind::Action, ObjectId());
    if (!answer) return answer.error();
    Report(r);
    return {};
  }
};

}  // namespace object
