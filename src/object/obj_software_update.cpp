/*
 * Passes each operation's input through as the request payload and reports after every successful
 * exchange. Only Get changes the held value, under mu_, and only when the answer has a payload and
 * the caller's res decodes it.
 */
#include "object/obj_software_update.hpp"

namespace object {

zor::Error ObjSoftwareUpdate::Get(Requester& r, const Any& data, Any* res) {
  auto answer = Exchange(r, Kind::Get, ObjectId(), Encode(data));
  if (!answer) return answer.error();
  // A missing payload, a null res or a failed decode still reports, but keeps the old value.
  if (answer->pdu && res && DecodeInto(*res, answer->Pdu())) {
    std::lock_guard lock(mu_);
    value_ = *res;
  }
  Report(r);
  return {};
}

zor::Error ObjSoftwareUpdate::Send(Requester& r, Kind kind, const Any& data) {
  auto answer = Exchange(r, kind, ObjectId(), Encode(data));
  if (!answer) return answer.error();
  Report(r);
  return {};
}

zor::Error ObjSoftwareUpdate::Set(Requester& r, const Any& data) {
  return Send(r, Kind::Set, data);
}

zor::Error ObjSoftwareUpdate::Action(Requester& r, const Any& data) {
  return Send(r, Kind::Action, data);
}

Any ObjSoftwareUpdate::Data() const {
  std::lock_guard lock(mu_);
  return value_;
}

std::string ObjSoftwareUpdate::String() const {
  return Text(Data());
}

}  // namespace object
