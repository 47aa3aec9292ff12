/*
 * Binds the shared field layout of the date-time record to the two byte orders, and prints the
 * record as its ten numbers in braces. Reads check for 12 bytes first and decode into a temporary,
 * so a short reader leaves the destination as it was.
 */
#include "object/date_time_value.hpp"

namespace object {

namespace {
template <std::endian Order>
void Put(wire::Writer& w, const DateTime& d) {
  Wire<Order>(w, d);
}

template <std::endian Order>
bool Get(wire::Reader& r, DateTime& d) {
  if (r.Left() < kDateTimeSize) return false;
  DateTime n;
  Wire<Order>(r, n);
  d = n;
  return true;
}
}  // namespace

void PutBe(wire::Writer& w, const DateTime& d) {
  Put<std::endian::big>(w, d);
}
void PutLe(wire::Writer& w, const DateTime& d) {
  Put<std::endian::little>(w, d);
}
bool GetBe(wire::Reader& r, DateTime& d) {
  return Get<std::endian::big>(r, d);
}
bool GetLe(wire::Reader& r, DateTime& d) {
  return Get<std::endian::little>(r, d);
}

std::string Text(const DateTime& d) {
  std::string s = "{";
  for (int v : {int{d.Year}, int{d.Month}, int{d.DayOfMonth}, int{d.DayOfWeek}, int{d.Hour},
                int{d.Minute}, int{d.Second}, int{d.Hundredths}, int{d.Deviation}}) {
    s += std::to_string(v) + " ";
  }
  return s + std::to_string(d.Status) + "}";
}

}  // namespace object
