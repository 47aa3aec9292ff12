#include "object/date_time_value.hpp"

namespace object {

namespace {
template <bool BigEndian>
void Put(wire::Writer& w, const DateTime& d) {
  if (BigEndian) {
    w.U16Be(d.Year);
  } else {
    w.U16Le(d.Year);
  }
  for (std::uint8_t b :
       {d.Month, d.DayOfMonth, d.DayOfWeek, d.Hour, d.Minute, d.Second, d.Hundredths})
    w.U8(b);
  if (BigEndian) {
    w.U16Be(static_cast<std::uint16_t>(d.Deviation));
  } else {
    w.U16Le(static_cast<std::uint16_t>(d.Deviation));
  }
  w.U8(d.Status);
}

template <bool BigEndian>
bool Get(wire::Reader& r, DateTime& d) {
  if (r.Left() < kDateTimeSize) return false;
  DateTime n;
  std::uint16_t deviation = 0;
  if (BigEndian) {
    r.U16Be(n.Year);
  } else {
    r.U16Le(n.Year);
  }
  for (std::uint8_t* b :
       {&n.Month, &n.DayOfMonth, &n.DayOfWeek, &n.Hour, &n.Minute, &n.Second, &n.Hundredths})
    r.U8(*b);
  if (BigEndian) {
    r.U16Be(deviation);
  } else {
    r.U16Le(deviation);
  }
  n.Deviation = static_cast<std::int16_t>(deviation);
  r.U8(n.Status);
  d = n;
  return true;
}
}  // namespace

void PutBe(wire::Writer& w, const DateTime& d) {
  Put<true>(w, d);
}
void PutLe(wire::Writer& w, const DateTime& d) {
  Put<false>(w, d);
}
bool GetBe(wire::Reader& r, DateTime& d) {
  return Get<true>(r, d);
}
bool GetLe(wire::Reader& r, DateTime& d) {
  return Get<false>(r, d);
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
