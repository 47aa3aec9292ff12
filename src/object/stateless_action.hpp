#pragma once
// A device object that holds no state and only acts: the action carries no data, and its answer
// reports nothing to the browsers beyond the object's own report.

#include "object/objects.hpp"

namespace object {

template <object::ObjectId Id>
class StatelessAction : public DeviceObject, public Actor {
 public:
  object::ObjectId ObjectId() const override { return Id; }
  zor::Error Action(Requester& r, const Any&) override {
    auto answer = Exchange(r, Kind::Action, Id);
    if (!answer) return answer.error();
    Report(r);
    return {};
  }
};

}  // namespace object
