#pragma once
// Object 8: the schedule on which the device interviews its meters. Read as ScheduleGet (13
// bytes), written as ScheduleSet (4 bytes) carrying only the time fields the period needs.

#include <mutex>

#include "object/objects.hpp"

namespace object {

class ObjScheduleInterview final : public DeviceObject,
                                   public Getter,
                                   public Setter,
                                   public Actor,
                                   public Updater,
                                   public Stringer {
 public:
  object::ObjectId ObjectId() const override { return kScheduleInterviewId; }
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  // Raw JSON text merged onto the held schedule, or a ScheduleGet record.
  zor::Error Set(Requester& r, const Any& data) override;
  // Starts an interview at once; sends no payload whatever the input.
  zor::Error Action(Requester& r, const Any& data) override;
  Any Data() const override;
  std::string String() const override;

  // The write record for a schedule: zeros except the fields the period selects.
  static ScheduleSet BuildSet(const ScheduleGet& value);

 private:
  ScheduleGet Load() const;
  mutable std::mutex mu_;  // guards value_ and set_
  ScheduleGet value_;
  ScheduleSet set_;
};

inline std::shared_ptr<ObjScheduleInterview> NewObjScheduleInterview() {
  return std::make_shared<ObjScheduleInterview>();
}

}  // namespace object
