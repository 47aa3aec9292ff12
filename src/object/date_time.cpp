/*
 * Implements the read and write of the ten-field clock record shared by the clock and the two
 * daylight-saving objects. Get decodes the answer big-endian into the held record. Set accepts a
 * record, raw JSON decoded onto the held one, or a generic map; it stores the result and then
 * sends it big-endian. The helpers turn a generic JSON map, whose numbers arrive as doubles, into
 * the record, wrapping each field to its width.
 */
#include "object/date_time.hpp"

#include <cmath>

#include "object/text.hpp"

namespace object {

namespace {
// The low `bits` bits of a number truncated toward zero.
std::uint16_t LowBits(double d, int bits) {
  // NaN and infinities give 0 instead of reaching the cast.
  if (!std::isfinite(d)) return 0;
  double modulus = std::ldexp(1.0, bits);
  // fmod keeps the sign of its input, so a negative remainder is shifted up. For example, -1 with
  // 8 bits gives -1 and then 255, while 300.7 truncates to 300 and gives 44.
  double low = std::fmod(std::trunc(d), modulus);
  if (low < 0) low += modulus;
  return static_cast<std::uint16_t>(low);
}

// Every one of the ten keys must hold a number; a map that lacks one changes nothing.
zor::Error FromMap(const Map& map, DateTime& out) {
  auto number = [&map](const char* key) -> const double* {
    auto it = map.find(key);
    return it == map.end() ? nullptr : it->second.If<double>();
  };
  const char* keys[] = {"year",   "month",  "day_of_month", "day_of_week", "hour",
                        "minute", "second", "hundredths",   "deviation",   "status"};
  for (const char* key : keys)
    if (!number(key)) return zor::Errorf("date_time: %s is not a number", key);
  DateTime d;
  d.Year = LowBits(*number("year"), 16);
  d.Month = static_cast<std::uint8_t>(LowBits(*number("month"), 8));
  d.DayOfMonth = static_cast<std::uint8_t>(LowBits(*number("day_of_month"), 8));
  d.DayOfWeek = static_cast<std::uint8_t>(LowBits(*number("day_of_week"), 8));
  d.Hour = static_cast<std::uint8_t>(LowBits(*number("hour"), 8));
  d.Minute = static_cast<std::uint8_t>(LowBits(*number("minute"), 8));
  d.Second = static_cast<std::uint8_t>(LowBits(*number("second"), 8));
  d.Hundredths = static_cast<std::uint8_t>(LowBits(*number("hundredths"), 8));
  // Deviation wraps as unsigned 16 bits and is then cast to signed, so -180 becomes 65356 and then
  // -180 again.
  d.Deviation = static_cast<std::int16_t>(LowBits(*number("deviation"), 16));
  d.Status = static_cast<std::uint8_t>(LowBits(*number("status"), 8));
  out = d;
  return {};
}
}  // namespace

DateTime DateTimeObject::Load() const {
  std::lock_guard lock(mu_);
  return value_;
}

zor::Error DateTimeObject::Get(Requester& r, const Any&, Any*) {
  auto answer = Exchange(r, Kind::Get, ObjectId());
  if (!answer) return answer.error();
  wire::Reader in(answer->Pdu());
  {
    std::lock_guard lock(mu_);
    GetBe(in, value_);  // a short answer leaves the value
  }
  Report(r);
  return {};
}

zor::Error DateTimeObject::Set(Requester& r, const Any& data) {
  DateTime value = Load();
  if (auto* d = data.If<DateTime>()) {
    value = *d;
  } else if (auto* raw = data.If<RawJson>()) {
    if (zor::Error err = DecodeJson(*raw, value)) return err;
  } else if (auto* map = data.If<Map>()) {
    if (zor::Error err = FromMap(*map, value)) return err;
  } else {
    return ErrUnknownData;
  }
  {
    // The record is stored before sending, so a failed exchange still leaves the new value held
    // and returned by Data.
    std::lock_guard lock(mu_);
    value_ = value;
  }
  wire::Writer out;
  PutBe(out, value);
  auto answer = Exchange(r, Kind::Set, ObjectId(), std::move(out).Take());
  if (!answer) return answer.error();
  Report(r);
  return {};
}

Any DateTimeObject::Data() const {
  return Any(Load());
}

std::string DateTimeObject::String() const {
  return Cat("datetime ", Text(Load()));
}

}  // namespace object
