/*
 * Carries out the WebSocket requests that need several object calls on one session: reading the
 * device table, setting a flat, switching daylight saving and reading stored results by meter and
 * month. The long ones pass their LongOperation to each GetObject call and report progress through
 * its Count. A cancel keeps partial work: the portions of the table already read go to the
 * browsers, and a flash reading returns what it gathered, marked as cancelled.
 */
#include "api/ws/ws_ops.hpp"

#include <algorithm>

#include "api/endpoints/objects_rest.hpp"
#include "object/device_table.hpp"
#include "object/flat.hpp"
#include "object/results_from_meter.hpp"

namespace api {

// Returned when a part the operation needs is missing or does not decode.
const zor::Error ErrBadRequest = zor::Error::New("badRequest");

namespace {

using namespace std::chrono;

// SwitchDst builds its start rule from month 3 at hour 3 and its end rule from month 10 at hour 4.
object::DateTime dstRule(std::uint8_t month, std::uint8_t hour) {
  object::DateTime d;
  d.Year = 0xFFFF;  // every year
  d.Month = month;
  d.DayOfMonth = 0xFE;  // the last such weekday of the month
  d.DayOfWeek = 7;      // Sunday
  d.Hour = hour;
  return d;
}

// The caller must keep from + count within the text; ResultsMonth checks for a length of 7 first.
bool digits(const std::string& text, std::size_t from, std::size_t count) {
  return std::all_of(text.begin() + std::ptrdiff_t(from),
                     text.begin() + std::ptrdiff_t(from + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

zor::Error GetDeviceTable(instance& s, const GetDeviceTableModel& m, LongOperation& op) {
  if (!m.Object) return ErrBadRequest;
  // Each portion says which of how many it is; a table in one portion has nothing to count.
  op.OnAnswer([&op](const zor_simple::Object& answer) {
    // Sees every answer of the GetObject below; no count is reported when an answer has no pdu or
    // Fn is at most 1.
    if (answer.pdu && answer.pdu->Fn > 1) op.Count(answer.pdu->Cf, answer.pdu->Fn, "portions");
  });
  zor::Error err = s.GetObject(m.Object->Id, object::Any(m.SerialNumber), nullptr, &op).error();
  if (err == ErrCancelled) {
    // The table keeps the portions read before the cancel; the browsers see them as the table.
    if (auto* table = dynamic_cast<object::Updater*>(s.CachedObject(m.Object->Id).get()))
      s.wsWrite("data", DataDescriptor(table->ObjectId(), table->Data()));
  }
  return err;
}

zor::Error SetFlat(const SetFlatModel& m) {
  // A null item and one that fails to decode both give ErrBadRequest; the decoder's own error is
  // dropped.
  if (m.Item.is_null()) return ErrBadRequest;
  object::DeviceTableDataWithFlat item;
  if (zor::json::FromJson(m.Item, item)) return ErrBadRequest;
  return object::SetFlat(m.SerialNumber, item, m.Flat);
}

zor::Error SwitchDst(instance& s, bool on) {
  // Both rules are written before the flag, and the first failure stops the sequence, so the flag
  // is never set after a failed rule write. Switching off changes only the flag.
  if (on) {
    if (zor::Error err = s.SetObject(object::kDstBeginId, object::Any(dstRule(3, 3)))) return err;
    if (zor::Error err = s.SetObject(object::kDstEndId, object::Any(dstRule(10, 4)))) return err;
  }
  return s.SetObject(object::kDstEnableId, object::Any(on));
}

// Accepts only four digits, a dash and two digits with a month from 1 to 12; a month of 00 or 13,
// or any other text such as the cleared range of a flash reading, gives year 1 January.
year_month ResultsMonth(const std::string& text) {
  const year_month zero = year{1} / January;
  if (text.size() != 7 || text[4] != '-' || !digits(text, 0, 4) || !digits(text, 5, 2)) return zero;
  const int y = std::stoi(text.substr(0, 4));
  const unsigned mo = static_cast<unsigned>(std::stoi(text.substr(5, 2)));
  if (mo < 1 || mo > 12) return zero;
  return year{y} / month{mo};
}

zor::Result<FlashReading> ReadFlash(instance& s, const config::Object& descriptor,
                                    LongOperation& op) {
  // Held for the whole reading: each record is copied from the object that the info step returned,
  // after the get steps that follow it.
  std::lock_guard turn(s.ResultsTurn());
  object::FromToRequest req;
  // A Request that is not a string leaves req at its defaults.
  if (descriptor.Request.is_string()) {
    if (zor::Error err =
            object::DecodeJson(object::RawJson{descriptor.Request.get<std::string>()}, req))
      return err;
  }

  std::vector<object::Response> results;
  auto reading = [&](bool cancelled) {
    // An all-meters reading reports an address of all 255 bytes rather than the last meter's.
    if (req.AllDevices) req.DevId.SecondaryAddr.fill(255);
    FlashReading out{zor::json::Json::object(), cancelled};
    out.data["devId"] = zor::json::ToJson(req.DevId.SecondaryAddr);
    out.data["data"] = zor::json::ToJson(results);
    return out;
  };
  // A cancel keeps what was read; any other failure drops it.
  auto ended = [&](const zor::Error& err) -> zor::Result<FlashReading> {
    if (err == ErrCancelled) return reading(true);
    return err;
  };

  object::DeviceList devices;
  if (req.AllDevices) {
    req.ResultFrom = object::kFromFlash;
    auto table = s.GetObject(object::kDeviceTableId, object::Any(), nullptr, &op);
    if (!table) return ended(table.error());
    if (auto* t = dynamic_cast<object::DeviceTable*>(table->get())) devices = t->Devices();
  } else {
    devices.push_back(object::DeviceTableDataWithFlat{req.DevId, {}});
  }
  // From flash the range is cleared, so both ends fall back to the same month, and each meter gets
  // exactly one pass.
  if (req.ResultFrom == object::kFromFlash) {
    req.RequestFrom.clear();
    req.RequestTo.clear();
  }
  // The limit of a reading over all meters, taken before the passes overwrite res_number.
  const std::int32_t limit = req.ResNumber;
  const year_month first = ResultsMonth(req.RequestFrom), last = ResultsMonth(req.RequestTo);
  // From month 11 to month 2 of the next year the difference is 3, so 4 months; if the start is
  // after the end, the count is 0 and the month loop does not run.
  const std::uint64_t monthsPerMeter =
      first <= last ? std::uint64_t((last - first).count() + 1) : 0;
  // Over all meters each has one pass; for one meter the months are what there is to count.
  const std::uint64_t total = req.AllDevices ? devices.size() : monthsPerMeter;
  const char* unit = req.AllDevices ? "meters" : "months";
  std::uint64_t passes = 0;
  if (total > 0) op.Count(0, total, unit);

  for (const auto& device : devices) {
    req.DevId = device;
    for (year_month m = first; m <= last; m += months{1}) {
      req.Year = static_cast<std::uint16_t>(static_cast<int>(m.year()));
      req.Month = static_cast<std::uint8_t>(static_cast<unsigned>(m.month()));
      req.ResultType = object::kResultInfo;
      auto info =
          s.GetObject(descriptor.Id, object::Any(static_cast<object::ResultsFromMeterRequest>(req)),
                      nullptr, &op);
      if (!info) return ended(info.error());
      auto* results_object = dynamic_cast<object::ResultsFromMeter*>(info->get());
      if (results_object) {
        const std::int32_t n = results_object->Record().Number;
        // One meter takes records 1 to n. Over all meters, ResultLast takes only n; otherwise
        // records 1 to min(n, limit), e.g. n = 5 and limit 3 give 1 to 3. With n = 0 nothing is
        // fetched.
        std::int32_t from = 1, to = n;
        if (req.AllDevices) {
          if (req.ResultLast) {
            from = n;
          } else {
            to = std::min(n, limit);
          }
        }
        // Stamps each record with the first day of its month at midnight.
        const object::Timestamp month{sys_seconds{sys_days{m / 1}}};
        for (std::int32_t j = from; j <= to; ++j) {
          req.ResultType = object::kResultGet;
          req.ResNumber = static_cast<std::uint16_t>(j);
          auto got = s.GetObject(descriptor.Id,
                                 object::Any(static_cast<object::ResultsFromMeterRequest>(req)),
                                 nullptr, &op);
          if (!got) return ended(got.error());
          object::Response record = results_object->Record();
          record.Month = month;
          results.push_back(std::move(record));
        }
      }
      // One meter advances once per month, all meters once per meter, matching the unit chosen
      // above.
      if (!req.AllDevices) op.Count(++passes, total, unit);
    }
    if (req.AllDevices) op.Count(++passes, total, unit);
  }
  return reading(false);
}

}  // namespace api
