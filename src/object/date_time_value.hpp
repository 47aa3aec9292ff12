#pragma once
// The ten-field date-time record of the clock, the daylight-saving rules and the schedule.

#include <bit>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "object/wire.hpp"
#include "zor/json.hpp"

namespace object {

struct DateTime {
  std::uint16_t Year = 0;  // 0xFFFF: any year
  std::uint8_t Month = 0;
  std::uint8_t DayOfMonth = 0;
  std::uint8_t DayOfWeek = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  std::uint8_t Hundredths = 0;
  std::int16_t Deviation = 0;  // UTC minus local time, minutes
  std::uint8_t Status = 0;     // bit 7: daylight saving in force

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

template <class V>
void Fields(V& v, DateTime& r) {
  v("year", r.Year);
  v("month", r.Month);
  v("day_of_month", r.DayOfMonth);
  v("day_of_week", r.DayOfWeek);
  v("hour", r.Hour);
  v("minute", r.Minute);
  v("second", r.Second);
  v("hundredths", r.Hundredths);
  v("deviation", r.Deviation);
  v("status", r.Status);
}

constexpr std::size_t kDateTimeSize = 12;

// The record's fields on the wire in the byte order `Order`, for writing (D const) and reading
// alike.
template <std::endian Order, class V, class D>
requires std::same_as<std::remove_const_t<D>, DateTime>
void Wire(V& v, D& d) {
  if constexpr (Order == std::endian::big) {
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
  if constexpr (Order == std::endian::big) {
    v.I16Be(d.Deviation);
  } else {
    v.I16Le(d.Deviation);
  }
  v.U8(d.Status);
}

// The clock objects carry the record big-endian; the schedule carries it little-endian.
void PutBe(wire::Writer& w, const DateTime& d);
void PutLe(wire::Writer& w, const DateTime& d);
// False, with `d` unchanged, when fewer than 12 bytes are left.
bool GetBe(wire::Reader& r, DateTime& d);
bool GetLe(wire::Reader& r, DateTime& d);

// "{2024 3 31 7 3 0 0 0 -180 128}"
std::string Text(const DateTime& d);

}  // namespace object
