/*
 * Holds the interview schedule read from the device and writes it back in the short four-byte
 * form. Get decodes the answer into value_ under mu_. Set merges its input onto a copy of the held
 * schedule, stores both that schedule and its derived write record, then sends. Action triggers an
 * interview with an empty payload. Each successful operation ends with Report, so the browsers
 * receive Data(). Load copies the value under mu_, so no request runs with the lock held.
 */
#include "object/obj_schedule_interview.hpp"

#include "object/text.hpp"

namespace object {

// Example: Every 4 at 10:20:30 gives {30, 20, 10, 4}, while Every 2 gives {0, 20, 0, 2}; fields
// the period does not select stay at the record's default zero.
ScheduleSet ObjScheduleInterview::BuildSet(const ScheduleGet& value) {
  ScheduleSet set;
  set.Every = value.Every;
  switch (value.Every) {
    case 1:
      set.Second = value.DateTime.Second;
      break;
    case 2:
      set.Minute = value.DateTime.Minute;
      break;
    case 3:
      set.Hour = value.DateTime.Hour;
      break;
    case 4:
      set.Second = value.DateTime.Second;
      set.Minute = value.DateTime.Minute;
      set.Hour = value.DateTime.Hour;
      break;
    default:  // never, or a selector the device may know: no time fields
      break;
  }
  return set;
}

ScheduleGet ObjScheduleInterview::Load() const {
  std::lock_guard lock(mu_);
  return value_;
}

zor::Error ObjScheduleInterview::Get(Requester& r, const Any&, Any*) {
  auto answer = Exchange(r, Kind::Get, ObjectId());
  if (!answer) return answer.error();
  wire::Reader in(answer->Pdu());
  {
    std::lock_guard lock(mu_);
    object::Get(in, value_);  // a short answer leaves the value
  }
  Report(r);
  return {};
}

zor::Error ObjScheduleInterview::Set(Requester& r, const Any& data) {
  // Starts from the held schedule, so JSON naming only some members keeps the rest, and JSON null
  // sends the held schedule unchanged.
  ScheduleGet value = Load();
  if (auto* raw = data.If<RawJson>()) {
    if (zor::Error err = DecodeJson(*raw, value)) return err;
  } else if (auto* s = data.If<ScheduleGet>()) {
    value = *s;
  } else {
    return ErrUnknownData;
  }
  ScheduleSet set = BuildSet(value);
  {
    std::lock_guard lock(mu_);
    value_ = value;
    set_ = set;
  }
  // The payload order (second, minute, hour, period) follows ScheduleSet's field order.
  auto answer =
      Exchange(r, Kind::Set, ObjectId(), Bytes{set.Second, set.Minute, set.Hour, set.Every});
  if (!answer) return answer.error();
  Report(r);
  return {};
}

zor::Error ObjScheduleInterview::Action(Requester& r, const Any&) {
  auto answer = Exchange(r, Kind::Action, ObjectId());
  if (!answer) return answer.error();
  Report(r);
  return {};
}

Any ObjScheduleInterview::Data() const {
  return Any(Load());
}

// Lists the period and every date-time field of one copy taken under the lock; the text ends with
// a comma.
std::string ObjScheduleInterview::String() const {
  ScheduleGet s = Load();
  const DateTime& d = s.DateTime;
  using std::to_string;
  return Cat("every ", to_string(s.Every), " year:", to_string(d.Year),
             ",month:", to_string(d.Month), ",day of month:", to_string(d.DayOfMonth),
             ",day of week:", to_string(d.DayOfWeek), ",hour:", to_string(d.Hour),
             ",minute:", to_string(d.Minute), ",second:", to_string(d.Second),
             ",h:", to_string(d.Hundredths), ",deviation:", to_string(d.Deviation),
             ",status:", to_string(d.Status), ",");
}

}  // namespace object
