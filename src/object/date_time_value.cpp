#include "object/date_time_value.hpp"

namespace object {

namespace {
template <bool BigEndian, class V, class D>
void fields(V& v, D& d) {
  if constexpr (BigEndian) {
    v.U16Be(d.Year);
  } else {
    v.U16Le(d.Year);
  }
  v.U8(d.Month);
  v.U8(d.DayOfMonth);
  v.U8(d.DayOfWeek);
  v.U8(d.Hour);
  v.U8(d.Minute);
  v.U8(d.Second);
  v.U8(d.Hundredths);
  if constexpr (BigEndian) {
    v.I16Be(d.Deviation);
  } else {
    v.I16Le(d.Deviation);
  }
  v.U8(d.Status);
}

template <bool BigEndian>
void Put(wire::Writer& w, const DateTime& d) {
  fields<BigEndian>(w, d);
}

template <bool BigEndian>
bool Get(wire::Reader& r, DateTime& d) {
  if (r.Left() < kDateTimeSize) return false;
  DateTime n;
  fields<BigEndian>(r, n);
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
