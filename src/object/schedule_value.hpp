#pragma once
// The interview schedule: read as a period selector plus a full date-time (13 bytes,
// little-endian), written as four bytes carrying only the fields the period needs.

#include <cstdint>

#include "object/date_time_value.hpp"

namespace object {

// DateTimeEvery: 0 never, 1 the second is given, 2 the minute, 3 the hour, 4 all three.
struct ScheduleGet {
  std::uint8_t Every = 0;
  object::DateTime DateTime;

  friend bool operator==(const ScheduleGet&, const ScheduleGet&) = default;
};

template <class V>
void Fields(V& v, ScheduleGet& r) {
  v("every", r.Every);
  v("date_time", r.DateTime);
}

struct ScheduleSet {
  std::uint8_t Second = 0;
  std::uint8_t Minute = 0;
  std::uint8_t Hour = 0;
  std::uint8_t Every = 0;

  friend bool operator==(const ScheduleSet&, const ScheduleSet&) = default;
};

template <class V>
void Fields(V& v, ScheduleSet& r) {
  v("second", r.Second);
  v("minute", r.Minute);
  v("hour", r.Hour);
  v("every", r.Every);
}

constexpr std::size_t kScheduleGetSize = 13;

// The record's fields on the wire, for writing (S const) and reading alike.
template <class V, class S>
requires std::same_as<std::remove_const_t<S>, ScheduleGet>
void Wire(V& v, S& s) {
  v.U8(s.Every);
  Wire<std::endian::little>(v, s.DateTime);
}

inline void Put(wire::Writer& w, const ScheduleGet& s) {
  Wire(w, s);
}
// False, with `s` unchanged, when fewer than 13 bytes are left.
inline bool Get(wire::Reader& r, ScheduleGet& s) {
  if (r.Left() < kScheduleGetSize) return false;
  Wire(r, s);
  return true;
}

}  // namespace object
