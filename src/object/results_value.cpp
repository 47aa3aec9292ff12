/*
 * Encodes and decodes the 19-byte results request with one field list shared by writer and reader.
 * It also converts Timestamp to and from RFC 3339 text. JsonOut writes UTC with a Z suffix. JsonIn
 * takes whole seconds, an optional fraction, and a Z or ±hh:mm zone, and folds the offset into
 * UTC.
 */
#include "object/results_value.hpp"

#include <cstdio>

namespace object {

namespace {
// The field order is the wire order. The same template serves the writer and the reader, so the
// two cannot drift apart.
template <class V, class Q>
void fields(V& v, Q& q) {
  v.U8(q.ResultType);
  v.U8(q.ResultFrom);
  Wire(v, q.DevId);
  v.U8(q.Format);
  v.U16Le(q.Year);
  v.U8(q.Month);
  v.U16Le(q.ResNumber);
}
}  // namespace

void Put(wire::Writer& w, const ResultsFromMeterRequest& q) {
  fields(w, q);
}

// Decodes into a fresh record and assigns only after the length check, so q changes only on
// success.
bool Get(wire::Reader& r, ResultsFromMeterRequest& q) {
  if (r.Left() < kResultsRequestSize) return false;
  ResultsFromMeterRequest n;
  fields(r, n);
  q = n;
  return true;
}

zor::json::Json JsonOut(const Timestamp& t) {
  using namespace std::chrono;
  auto day = floor<days>(t.Time);
  year_month_day ymd{day};
  // floor to days rounds down, so the date and the time since midnight stay correct for instants
  // before the epoch as well.
  hh_mm_ss hms{t.Time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), int(hms.hours().count()),
                int(hms.minutes().count()), int(hms.seconds().count()));
  return text;
}

void JsonIn(const zor::json::Json& v, Timestamp& t, const std::string& field) {
  using namespace std::chrono;
  if (!v.is_string()) zor::json::detail::WrongType(v, field, "RFC 3339 time");
  const std::string& s = v.get_ref<const std::string&>();
  int y, mo, d, h, mi, sec, used = 0;
  // %n records how far the parse reached; requiring 19 characters rejects fields written with
  // fewer digits, such as a one-digit month.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 ||
      used != 19)
    zor::json::detail::WrongType(v, field, "RFC 3339 time");
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {  // fractions of a second are dropped
    ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
      ++pos;
  }
  int offset_minutes = 0;
  std::string zone = s.substr(pos);
  int oh = 0, om = 0;
  if (zone == "Z" || zone == "z") {
  } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') &&
             std::sscanf(zone.c_str() + 1, "%2d:%2d", &oh, &om) == 2) {
    // A '-' zone gives a negative offset; for example +02:30 gives 150 minutes, which are later
    // subtracted from the local time to reach UTC.
    offset_minutes = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om);
  } else {
    zor::json::detail::WrongType(v, field, "RFC 3339 time");
  }
  year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Allowing seconds up to 60 admits a leap second, which then rolls over into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 60)
    zor::json::detail::WrongType(v, field, "RFC 3339 time");
  t.Time = sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} - minutes{offset_minutes};
}

}  // namespace object
