#pragma once
// Object 7: one request for meter results (INFO: how many a meter has for a month; GET: one of
// them), whose answer becomes the results record reported to the browsers.

#include <mutex>

#include "object/objects.hpp"

namespace object {

class ResultsFromMeter final : public DeviceObject, public Getter, public Updater {
 public:
  object::ObjectId ObjectId() const override { return kResultsFromMeterId; }
  // `data`: JSON text of a ResultsFromMeterRequest, its 19-byte wire form (sent as given), or the
  // record itself.
  zor::Error Get(Requester& r, const Any& data, Any* res) override;
  Any Data() const override { return Any(Record()); }

  // The record of the last answer.
  object::Response Record() const;

 private:
  mutable std::mutex mu_;  // guards data_
  object::Response data_;
};

inline std::shared_ptr<ResultsFromMeter> NewResultsFromMeter() {
  return std::make_shared<ResultsFromMeter>();
}

}  // namespace object
