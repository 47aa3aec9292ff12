/*
 * Simulates a device that answers object requests. Handle takes each request under mu_, records it
 * if asked, and dispatches on its kind to Get, Set, Clear or Action, or serves the next portion of
 * a table read. The device keeps its settings, a meter list, a clock offset against system time,
 * result counters and a firmware helper, all guarded by mu_, which the public accessors also lock.
 * Reading object 6 splits the meter table into portions kept in the caller's Conversation, and
 * Continue requests then hand those out in turn. Meters travel as 11-byte entries written by
 * Meter::Entry and read by Meter::FromEntry.
 */
#include "devsim/device.hpp"

#include <algorithm>
#include <cstring>

#include "devsim/readings.hpp"

namespace devsim {

namespace {
using namespace std::chrono;

constexpr std::uint8_t kRefused = 1;  // response byte of a request the device does not take

// Answers built here carry a response byte, the object id, whether payload bytes follow, fragment
// 1 of 1, and the bytes.
Answer Ok(std::uint8_t id) {
  return Answer{0, id, false, 1, 1, {}};
}
Answer Refused(std::uint8_t id) {
  return Answer{kRefused, id, false, 1, 1, {}};
}
Answer Value(std::uint8_t id, Bytes b) {
  return Answer{0, id, true, 1, 1, std::move(b)};
}

template <std::size_t N>
void PutText(std::array<std::uint8_t, N>& field, const char* text) {
  // Zero fill first so a shorter text leaves no old bytes; a text of N bytes or more is cut to N
  // with no terminator.
  field.fill(0);
  std::memcpy(field.data(), text, std::min(N, std::strlen(text)));
}

std::uint32_t FromBcd(std::span<const std::uint8_t> b) {
  std::uint32_t n = 0;
  // Reads four packed-BCD bytes, least significant pair first: 78 56 34 12 gives 12345678.
  for (int i = 3; i >= 0; --i)
    n = n * 100 + (b[std::size_t(i)] >> 4) * 10 + (b[std::size_t(i)] & 15);
  return n;
}

// A big-endian date-time of the device clock.
Bytes DateTimeBe(sys_time<milliseconds> local, std::int16_t deviation, std::uint8_t status) {
  // Twelve bytes: year high then low, month, day, ISO weekday, hour, minute, second, hundredths
  // (milliseconds / 10), the deviation high byte first, and the status.
  auto day = floor<days>(local);
  year_month_day ymd{day};
  hh_mm_ss hms{local - day};
  unsigned weekday = year_month_weekday{day}.weekday().iso_encoding();  // 1 Monday .. 7 Sunday
  int y = int(ymd.year());
  return {std::uint8_t(y >> 8),
          std::uint8_t(y),
          std::uint8_t(unsigned(ymd.month())),
          std::uint8_t(unsigned(ymd.day())),
          std::uint8_t(weekday),
          std::uint8_t(hms.hours().count()),
          std::uint8_t(hms.minutes().count()),
          std::uint8_t(hms.seconds().count()),
          std::uint8_t(hms.subseconds().count() / 10),
          std::uint8_t(std::uint16_t(deviation) >> 8),
          std::uint8_t(deviation),
          status};
}
}  // namespace

std::uint16_t ManufacturerCode(const char letters[3]) {
  // Each letter minus 64 gives 1 for A up to 26 for Z in five bits; "AAA" gives 1<<10 | 1<<5 | 1 =
  // 1057.
  return static_cast<std::uint16_t>((letters[0] - 64) << 10 | (letters[1] - 64) << 5 |
                                    (letters[2] - 64));
}

Bytes Meter::Entry() const {
  Bytes e{primary};
  std::uint32_t n = number;
  for (int i = 0; i < 4; ++i) {
    // Eight BCD digits, least significant pair first, so 12345678 becomes 78 56 34 12; any digits
    // beyond the eighth are dropped.
    e.push_back(std::uint8_t((n % 10) | ((n / 10) % 10) << 4));
    n /= 100;
  }
  // Manufacturer and configuration follow little-endian, completing the 11 bytes that FromEntry
  // reads back.
  e.insert(e.end(), {std::uint8_t(man), std::uint8_t(man >> 8), std::uint8_t(conf),
                     std::uint8_t(conf >> 8), version, medium});
  return e;
}

std::optional<Meter> Meter::FromEntry(std::span<const std::uint8_t> e) {
  // Shorter input gives nothing; bytes past the eleventh are ignored.
  if (e.size() < 11) return std::nullopt;
  Meter m;
  m.primary = e[0];
  m.number = FromBcd(e.subspan(1, 4));
  m.man = std::uint16_t(e[5] | e[6] << 8);
  m.conf = std::uint16_t(e[7] | e[8] << 8);
  m.version = e[9];
  m.medium = e[10];
  return m;
}

namespace {
std::vector<Meter> FactoryMeters() {
  return {
      {1, 12345678, ManufacturerCode("KAM"), 0, 0x1B, 4},  // heat
      {2, 12345679, ManufacturerCode("KAM"), 0, 0x1B, 4},
      {3, 23456780, ManufacturerCode("ZRI"), 0, 0x88, 7},  // water
      {4, 23456781, ManufacturerCode("ZRI"), 0, 0x88, 6},  // warm water
      {5, 34567890, ManufacturerCode("ELS"), 0, 0x2A, 3},  // gas
      {6, 45678901, ManufacturerCode("ABB"), 0, 0x20, 2},  // electricity
      {7, 56789012, ManufacturerCode("SON"), 0, 0x16, 8},  // heat cost allocator
      {8, 67890123, ManufacturerCode("LUG"), 0, 0x0A, 4},  // heat
  };
}
}  // namespace

// A portion of 0 is raised to 1 so the table loop always advances.
Device::Device(std::size_t portion) : portion_(std::max<std::size_t>(portion, 1)) {
  PutText(serial_, "VT2400123");
  PutText(fwVersion_, "VETRA 2.4.1");
  dstBegin_ = {0xFF, 0xFF, 0x03, 0xFE, 0x07, 0x03, 0, 0, 0, 0, 0, 0};
  dstEnd_ = {0xFF, 0xFF, 0x0A, 0xFE, 0x07, 0x04, 0, 0, 0, 0, 0, 0};
  // The clock runs deviation minutes behind system time: a deviation of -60 puts it one hour
  // ahead.
  clockOffset_ = seconds{-deviation_ * 60};
  meters_ = FactoryMeters();
}

Answer Device::Handle(const Request& q, Conversation& c) {
  std::lock_guard lock(mu_);
  // Recording matches only the object id, so requests of any kind are kept, refused ones included.
  if (q.id == recordId_) recorded_.push_back(q);
  switch (q.kind) {
    case 0:
      return Get(q, c);
    case 16:
      // c.next counts portions already sent. With 3 portions, Get sends the first and sets next to
      // 1, and Continues send portions 2 and 3 with fragment numbers 2 and 3. A fourth Continue is
      // refused because next equals the count, and so is a Continue for any object but 6.
      if (q.id != 6 || c.next >= c.portions.size()) return Refused(q.id);
      {
        std::uint16_t n = std::uint16_t(c.portions.size());
        std::uint16_t cf = std::uint16_t(++c.next);
        return Answer{0, 6, true, cf, n, c.portions[c.next - 1]};
      }
    case 1:
      return Set(q);
    case 2:
      return Clear(q);
    case 3:
      return Action(q);
    default:
      return Refused(q.id);
  }
}

Bytes Device::Clock() const {
  // Device time is system time plus clockOffset_, which a Set of object 12 replaces.
  auto local = time_point_cast<milliseconds>(system_clock::now()) + clockOffset_;
  return DateTimeBe(local, deviation_, clockStatus_);
}

Bytes Device::Schedule() const {
  // The next interview, little-endian, after the period selector.
  auto now = floor<seconds>(system_clock::now()) + clockOffset_;
  // The date is today on the device clock, while the time fields are the stored schedule, not the
  // current time.
  auto day = floor<days>(now);
  year_month_day ymd{day};
  int y = int(ymd.year());
  return {every_,
          std::uint8_t(y),
          std::uint8_t(y >> 8),
          std::uint8_t(unsigned(ymd.month())),
          std::uint8_t(unsigned(ymd.day())),
          std::uint8_t(year_month_weekday{day}.weekday().iso_encoding()),
          scheduleHour_,
          scheduleMinute_,
          scheduleSecond_,
          0,
          std::uint8_t(deviation_),
          std::uint8_t(std::uint16_t(deviation_) >> 8),
          clockStatus_};
}

std::vector<Bytes> Device::TablePortions() const {
  std::vector<Bytes> portions;
  // The loop also runs once for an empty table, so a read always gets at least one portion, with
  // count 0.
  for (std::size_t at = 0; at < meters_.size() || portions.empty(); at += portion_) {
    // Entries left from at, capped at the portion size; the inner min keeps the subtraction from
    // wrapping. Eight meters with portion 3 give counts 3, 3, 2.
    std::size_t n = std::min(portion_, meters_.size() - std::min(at, meters_.size()));
    // Each portion starts with its entry count, little-endian, followed by the 11-byte entries.
    Bytes p{std::uint8_t(n), std::uint8_t(n >> 8)};
    for (std::size_t i = at; i < at + n; ++i) {
      Bytes e = meters_[i].Entry();
      p.insert(p.end(), e.begin(), e.end());
    }
    portions.push_back(std::move(p));
  }
  return portions;
}

Answer Device::Get(const Request& q, Conversation& c) {
  switch (q.id) {
    case 1:
      return Value(1, Bytes(serial_.begin(), serial_.end()));
    case 2:
      return Value(2, Bytes(fwVersion_.begin(), fwVersion_.end()));
    case 3:
      return Value(3, {mode_});
    case 6: {
      // Each Get of object 6 rebuilds the portions and restarts the conversation, so table changes
      // or a new portion size show on the next read.
      c.portions = TablePortions();
      c.next = 1;
      return Answer{0, 6, true, 1, std::uint16_t(c.portions.size()), c.portions[0]};
    }
    case 7:
      return Results(q);
    case 8:
      return Value(8, Schedule());
    case 9:
      return Value(9, {addr_});
    case 11:
      return Value(11, {addrMode_});
    case 12:
      return Value(12, Clock());
    case 13: {
      Answer a = firmware_.Handle(0, q.payload);
      return a;
    }
    case 17:
      return Value(17, {std::uint8_t(dstEnable_ ? 1 : 0)});
    case 18:
      return Value(18, dstBegin_);
    case 19:
      return Value(19, dstEnd_);
    default:
      return Refused(q.id);
  }
}

Answer Device::Set(const Request& q) {
  const Bytes& p = q.payload;
  switch (q.id) {
    case 1:
      if (p.empty()) return Refused(1);
      serial_.fill(0);
      // Up to the field size is kept, and the rest of the field stays zero.
      std::copy_n(p.begin(), std::min(p.size(), serial_.size()), serial_.begin());
      return Ok(1);
    case 3:
      if (p.size() != 1) return Refused(3);
      mode_ = p[0];
      return Ok(3);
    case 6: {  // add a meter, or replace the one with the same identification number
      auto m = Meter::FromEntry(p);
      if (!m) return Refused(6);
      // Meters match by identification number only; the primary address plays no part.
      auto same = std::find_if(meters_.begin(), meters_.end(),
                               [&](const Meter& x) { return x.number == m->number; });
      if (same != meters_.end()) {
        *same = *m;
      } else {
        meters_.push_back(*m);
      }
      return Ok(6);
    }
    case 8:
      // The bytes are second, minute, hour and period, and the period must be at most 4.
      if (p.size() != 4 || p[3] > 4) return Refused(8);
      scheduleSecond_ = p[0];
      scheduleMinute_ = p[1];
      scheduleHour_ = p[2];
      every_ = p[3];
      return Ok(8);
    case 9:
      if (p.size() != 1) return Refused(9);
      addr_ = p[0];
      return Ok(9);
    case 11:
      if (p.size() != 1 || p[0] > 1) return Refused(11);
      addrMode_ = p[0];
      return Ok(11);
    case 12: {
      if (p.size() != 12) return Refused(12);
      // Year is big-endian in bytes 0 and 1, then month and day; bytes 4 and 8 are not read. For
      // example, 07 E8 02 1D sets 2024-02-29.
      int y = p[0] << 8 | p[1];
      year_month_day ymd{year{y}, month{p[2]}, day{p[3]}};
      if (!ymd.ok() || p[5] > 23 || p[6] > 59 || p[7] > 59) return Refused(12);
      auto local = sys_days{ymd} + hours{p[5]} + minutes{p[6]} + seconds{p[7]};
      // The offset is taken against current system time, so Clock continues from the written time;
      // the new deviation is stored but does not change the offset.
      clockOffset_ = local - floor<seconds>(system_clock::now());
      deviation_ = std::int16_t(p[9] << 8 | p[10]);
      clockStatus_ = p[11];
      return Ok(12);
    }
    case 13:
      return firmware_.Handle(1, p);
    case 17:
      if (p.size() != 1) return Refused(17);
      dstEnable_ = p[0] != 0;
      return Ok(17);
    case 18:
    case 19:
      if (p.size() != 12) return Refused(q.id);
      (q.id == 18 ? dstBegin_ : dstEnd_) = p;
      return Ok(q.id);
    default:  // the firmware version and everything else cannot be written
      return Refused(q.id);
  }
}

Answer Device::Clear(const Request& q) {
  switch (q.id) {
    case 6:
      // Clearing the table leaves resultsCleared_ unchanged; Results then answers kNoDevice for
      // every meter.
      meters_.clear();
      return Ok(6);
    case 7:
      resultsCleared_ = true;
      return Ok(7);
    default:
      return Refused(q.id);
  }
}

Answer Device::Action(const Request& q) {
  switch (q.id) {
    case 3:  // switch the mode until the next restart
      return q.payload.size() == 1 ? Ok(3) : Refused(3);
    case 4:
      ++restarts_;
      // A restart applies the version of activated firmware whenever firmware_ reports one.
      if (std::string v; firmware_.Activated(v)) PutText(fwVersion_, v.c_str());
      return Ok(4);
    case 5:
      resultsCleared_ = true;
      meters_.clear();
      return Ok(5);
    case 6:  // rebuild: the device searches the bus again
      // Rebuild restores the eight factory meters and makes results readable again.
      meters_ = FactoryMeters();
      resultsCleared_ = false;
      return Ok(6);
    case 8:
      ++interviews_;
      resultsCleared_ = false;
      return Ok(8);
    case 13:
      return firmware_.Handle(3, q.payload);
    default:
      return Refused(q.id);
  }
}

Answer Device::Results(const Request& q) const {
  // Status codes of the results answer.
  enum : std::uint8_t { kOk, kBadType, kBadMemory, kBadFormat, kBadDate, kNoDevice, kParse, kRead };
  auto answer = [](std::uint8_t status, int number, Bytes data = {}) {
    Bytes p{status, std::uint8_t(number), std::uint8_t(number >> 8)};
    p.insert(p.end(), data.begin(), data.end());
    return Value(7, std::move(p));
  };
  const Bytes& p = q.payload;
  // The request has type at 0, memory at 1, an 11-byte meter entry at 2..12, format at 13, a
  // little-endian year at 14..15, month at 16 and a little-endian result number at 17..18.
  if (p.size() < 19) return answer(kParse, 0);
  std::uint8_t type = p[0], from = p[1], format = p[13], month = p[16];
  int year = p[14] | p[15] << 8;
  int resNumber = p[17] | p[18] << 8;
  if (type > 1) return answer(kBadType, 0);
  if (from > 1) return answer(kBadMemory, 0);
  if (format > 1) return answer(kBadFormat, 0);
  bool card = from == 1;
  // The date is checked only for the card; memory 0 ignores it.
  if (card && (month < 1 || month > 12 || year < 2000)) return answer(kBadDate, 0);
  // The 19-byte check above leaves the 11 bytes FromEntry needs, so meter holds a value here.
  auto meter = Meter::FromEntry(std::span<const std::uint8_t>(p).subspan(2, 11));
  auto it = std::find_if(meters_.begin(), meters_.end(),
                         [&](const Meter& m) { return m.number == meter->number; });
  if (it == meters_.end()) return answer(kNoDevice, 0);
  auto now = system_clock::now() + clockOffset_;
  // A count set by SetResultCount comes first; otherwise cleared results count 0, else ResultCount
  // works it out from device time.
  int count = resultCount_      ? *resultCount_
              : resultsCleared_ ? 0
                                : ResultCount(card, year, month, now);
  if (type == 0) return answer(kOk, count);
  // Result numbers run from 1 to count; any other number gives kRead, echoing the number asked
  // for.
  if (resNumber < 1 || resNumber > count) return answer(kRead, resNumber);
  if (format == 1) {
    std::string line = ResultCsv(*it, card, year, month, resNumber, now);
    return answer(kOk, resNumber, Bytes(line.begin(), line.end()));
  }
  return answer(kOk, resNumber, ResultBin(*it, card, year, month, resNumber, now));
}

std::vector<Meter> Device::Meters() const {
  std::lock_guard lock(mu_);
  return meters_;
}

std::string Device::SerialNumber() const {
  std::lock_guard lock(mu_);
  // The serial ends at the first zero byte, or at the field end when the field is full.
  return std::string(reinterpret_cast<const char*>(serial_.data()),
                     strnlen(reinterpret_cast<const char*>(serial_.data()), serial_.size()));
}

int Device::Restarts() const {
  std::lock_guard lock(mu_);
  return restarts_;
}

int Device::Interviews() const {
  std::lock_guard lock(mu_);
  return interviews_;
}

FirmwareState Device::Firmware() const {
  std::lock_guard lock(mu_);
  return firmware_.State();
}

void Device::SetPortion(std::size_t portion) {
  std::lock_guard lock(mu_);
  // Only the next table read uses this; a conversation already under way keeps its portions.
  portion_ = std::max<std::size_t>(portion, 1);
}

void Device::SetVerifyReads(int reads) {
  std::lock_guard lock(mu_);
  firmware_.SetVerifyReads(reads);
}

void Device::SetResultCount(std::optional<std::int16_t> count) {
  std::lock_guard lock(mu_);
  resultCount_ = count;
}

void Device::RecordRequests(int id) {
  std::lock_guard lock(mu_);
  // Starting a recording drops earlier records.
  recordId_ = id;
  recorded_.clear();
}

std::vector<Request> Device::Recorded() const {
  std::lock_guard lock(mu_);
  return recorded_;
}

}  // namespace devsim
