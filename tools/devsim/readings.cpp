/*
 * Makes up the stored results of a meter. ResultCount says how many readings exist, When places
 * reading n in time, and Values derives energy and volume from the meter number and the hours
 * since the start of 2020. The same reading therefore always gives the same numbers however often
 * it is asked for. ResultCsv and ResultBin format one reading as a CSV line or as an M-Bus long
 * frame. The count depends only on the month and the present date, never on the meter.
 */
#include "devsim/readings.hpp"

#include <algorithm>
#include <cstdio>

namespace devsim {

namespace {
using namespace std::chrono;

constexpr int kFlashResults = 4;
constexpr int kCardMonths = 24;  // months the card holds, the present one included

// The moment of reading n: flash readings are the last four hours; card readings are daily.
sys_seconds When(bool card, int year, int month, int n, system_clock::time_point now) {
  // Flash readings 1 to 4 lie 3, 2, 1 and 0 hours before the current whole hour, so at 14:37
  // reading 1 is at 11:00 and reading 4 at 14:00.
  if (!card) return floor<hours>(now) - hours{kFlashResults - n};
  // Card reading n is midnight UTC of day n of the asked month.
  return sys_days{std::chrono::year{year} / std::chrono::month{unsigned(month)} / day{unsigned(n)}};
}

// Energy in Wh and volume in litres, growing steadily from a meter-specific start.
void Values(const Meter& m, sys_seconds t, std::uint32_t& wh, std::uint32_t& litres) {
  // Meter 12345678 has seed 824. Energy starts at 1,000,000 + 824,000 Wh and grows by 524 Wh per
  // hour, and volume starts at 28,240 litres and grows by 7 per hour.
  auto hoursSince2020 = duration_cast<hours>(t - sys_days{2020y / 1 / 1}).count();
  std::uint32_t seed = m.number % 997;
  wh = static_cast<std::uint32_t>(1000000 + seed * 1000 + hoursSince2020 * (500 + seed % 50));
  litres = static_cast<std::uint32_t>(20000 + seed * 10 + hoursSince2020 * (3 + seed % 5));
}

const char* MediumName(std::uint8_t medium) {
  switch (medium) {
    case 2:
      return "electricity";
    case 3:
      return "gas";
    case 4:
      return "heat";
    case 6:
      return "warm water";
    case 7:
      return "water";
    case 8:
      return "heat cost allocator";
    default:
      return "other";
  }
}

std::string ManLetters(std::uint16_t man) {
  // Three 5-bit fields, each added to '@', so a field value of 1 gives 'A'.
  char s[4] = {char('@' + ((man >> 10) & 31)), char('@' + ((man >> 5) & 31)),
               char('@' + (man & 31)), 0};
  return s;
}

// Valid for 0 to 99 only; 42 becomes 0x42.
std::uint8_t Bcd(int v) {
  return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}
}  // namespace

int ResultCount(bool card, int year, int month, system_clock::time_point now) {
  if (!card) return kFlashResults;
  year_month_day today{floor<days>(now)};
  // Months are counted from year 0 so that a year boundary compares like any other month.
  int asked = year * 12 + month - 1;
  int current = int(today.year()) * 12 + int(unsigned(today.month())) - 1;
  // Only the present month and the 23 before it hold readings. Future and older months give 0.
  if (asked > current || asked <= current - kCardMonths) return 0;
  // In the present month, the number of days so far including today, so on the 10th it is 10.
  if (asked == current) return int(unsigned(today.day()));
  year_month_day_last last{std::chrono::year{year} / std::chrono::month{unsigned(month)} /
                           std::chrono::last};
  // A past month gives its full length, such as 29 for a leap-year February.
  return int(unsigned(last.day()));
}

std::string ResultCsv(const Meter& m, bool card, int year, int month, int n,
                      system_clock::time_point now) {
  sys_seconds t = When(card, year, month, n, now);
  year_month_day ymd{floor<days>(t)};
  hh_mm_ss hms{t - floor<days>(t)};
  std::uint32_t wh, litres;
  Values(m, t, wh, litres);
  char line[160];
  // Energy and volume print with three decimals, so 1,234,567 Wh reads 1234.567 kWh. The meter
  // number is zero-padded to 8 digits.
  std::snprintf(line, sizeof line, "%04d-%02u-%02u %02d:%02d;%08u;%s;%s;%u.%03u;kWh;%u.%03u;m3",
                int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                int(hms.hours().count()), int(hms.minutes().count()), m.number,
                ManLetters(m.man).c_str(), MediumName(m.medium), wh / 1000, wh % 1000,
                litres / 1000, litres % 1000);
  return line;
}

Bytes ResultBin(const Meter& m, bool card, int year, int month, int n,
                system_clock::time_point now) {
  std::uint32_t wh, litres;
  Values(m, When(card, year, month, n, now), wh, litres);
  Bytes body{0x08, m.primary, 0x72};  // C field RSP_UD, address, CI: variable data, long header
  std::uint32_t id = m.number;
  // The identification number goes out as four BCD pairs, lowest first, so 12345678 becomes 78 56
  // 34 12.
  for (int i = 0; i < 4; ++i) {
    body.push_back(Bcd(int(id % 100)));
    id /= 100;
  }
  body.insert(body.end(), {std::uint8_t(m.man), std::uint8_t(m.man >> 8), m.version, m.medium,
                           std::uint8_t(n), 0x00, 0x00, 0x00});
  body.insert(body.end(), {0x04, 0x03});  // 32-bit energy, Wh
  for (int i = 0; i < 4; ++i)
    body.push_back(std::uint8_t(wh >> (8 * i)));
  body.insert(body.end(), {0x04, 0x13});  // 32-bit volume, litres
  for (int i = 0; i < 4; ++i)
    body.push_back(std::uint8_t(litres >> (8 * i)));
  // The checksum is the byte sum modulo 256 of everything from the C field to the last data byte.
  std::uint8_t sum = 0;
  for (auto b : body)
    sum = std::uint8_t(sum + b);
  // 68 L L 68, the body, checksum, 16
  Bytes frame(body.size() + 6);
  frame[0] = frame[3] = 0x68;
  // L counts the body only, 27 bytes here, which makes a 33-byte frame.
  frame[1] = frame[2] = std::uint8_t(body.size());
  std::copy(body.begin(), body.end(), frame.begin() + 4);
  frame[frame.size() - 2] = sum;
  frame.back() = 0x16;
  return frame;
}

}  // namespace devsim
