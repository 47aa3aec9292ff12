#pragma once
// Object 5: clears the device's EEPROM and QSPI memory. Stateless; its action reports nothing to
// the browsers.

#include "object/objects.hpp"

namespace object {

class DevEepromQspiClear final : public DeviceObject, public Actor {
 public:
  object::ObjectId ObjectId() const override { return 5; }
  zor::Error Action(Requester& r, const Any&) override {
    auto answer = Exchange(r, Kind::Action, ObjectId());
    if (!answer) return answer.error();
    Report(r);
    return {};
  }
};

}  // namespace object
