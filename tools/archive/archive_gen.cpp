/*
 * Builds synthetic monthly meter archives as CSV text and writes them to disk. WriteArchives
 * parses the first and last month, then for each meter index and each month in between asks
 * MonthText for the body and FileName for the name. MonthText derives every reading from the meter
 * index and the days since 2000-01-01. Values therefore keep growing across months and files with
 * no state kept between calls.
 */
#include "archive/archive_gen.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace archivegen {

namespace {

// Text after the month is ignored; only a missing number or a month outside 1 to 12 throws.
void parseMonth(const std::string& text, int& year, int& month) {
  if (std::sscanf(text.c_str(), "%4d-%2d", &year, &month) != 2 || month < 1 || month > 12)
    throw std::invalid_argument("not a month YYYY-MM: " + text);
}

bool heat(int index) {
  return index % 2 == 0;
}

}  // namespace

std::uint32_t MeterNumber(const Options& o, int index) {
  return o.firstNumber + std::uint32_t(index);
}

std::string FileName(const Options& o, int index, int year, int month) {
  char name[64];
  // Zero-padded to eight digits: firstNumber 12345678, index 2 and August 2023 give
  // 12345680_2023-08.csv.
  std::snprintf(name, sizeof name, "%08u_%04d-%02d.csv", MeterNumber(o, index), year, month);
  return name;
}

std::string MonthText(const Options& o, int index, int year, int month) {
  using namespace std::chrono;
  const year_month ym{std::chrono::year{year}, std::chrono::month{unsigned(month)}};
  // Days in the month, e.g. 29 for February 2024.
  const unsigned days = unsigned((ym / last).day());
  const int perDay = o.readingsPerDay < 1 ? 1 : o.readingsPerDay;
  // Readings are evenly spaced from midnight: 4 a day gives 360 minutes apart, so 00:00, 06:00,
  // 12:00 and 18:00.
  const int minutesApart = 24 * 60 / perDay;
  // A count that grows by a meter-specific step per reading since the year 2000.
  const std::uint64_t step = 3 + std::uint64_t(index % 7);
  // The count at the month's first reading is days since 2000-01-01 × readings per day × step.
  // February 2000, index 0, one reading a day gives 31 × 1 × 3 = 93.
  const std::uint64_t start =
      std::uint64_t((sys_days{ym / 1} - sys_days{2000y / January / 1}).count()) * perDay * step;

  std::string text;
  text.reserve(std::size_t(days) * perDay * 32 + 128);
  char line[128];
  std::snprintf(line, sizeof line, "Meter;%08u\r\n", MeterNumber(o, index));
  text += line;
  text += heat(index) ? "Date;Energy (0.001 MWh);Volume (0.01 m3);Status\r\n"
                      : "Date;Volume (0.01 m3);Flow (m3/h);Status\r\n";
  std::uint64_t n = start;
  for (unsigned d = 1; d <= days; ++d) {
    for (int r = 0; r < perDay; ++r, n += step) {
      const int minute = r * minutesApart;
      const int len = std::snprintf(line, sizeof line, "%04d-%02d-%02u %02d:%02d;%llu;%u;0\r\n",
                                    year, month, d, minute / 60, minute % 60,
                                    static_cast<unsigned long long>(n), unsigned(r % 50));
      text.append(line, std::size_t(len));
    }
  }
  return text;
}

std::uint64_t WriteArchives(const std::filesystem::path& dir, const Options& o) {
  int y0, m0, y1, m1;
  parseMonth(o.from, y0, m0);
  parseMonth(o.to, y1, m1);
  std::filesystem::create_directories(dir);
  std::uint64_t total = 0;
  for (int i = 0; i < o.meters; ++i) {
    // Months compare as year*12+month, so a range across New Year works, and a first month after
    // the last writes nothing.
    for (int y = y0, m = m0; y * 12 + m <= y1 * 12 + m1; m == 12 ? (++y, m = 1) : ++m) {
      const std::string text = MonthText(o, i, y, m);
      std::ofstream out(dir / FileName(o, i, y, m), std::ios::binary);
      out.write(text.data(), std::streamsize(text.size()));
      // The stream state is checked after the write, so a failed open also throws here.
      if (!out) throw std::runtime_error("cannot write " + FileName(o, i, y, m));
      total += text.size();
    }
  }
  return total;
}

}  // namespace archivegen
