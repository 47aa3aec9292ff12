#pragma once
// Sample memory-card archive files, as the device writes them: one file per meter and month named
// "<meter number>_<YYYY>-<MM>.csv", a line before the header, the header line, then the readings
// in time order with CR LF line ends. Heat meters (even indexes) count energy in 0.001 MWh, water
// meters (odd indexes) volume in 0.01 m3; readings only grow.

#include <cstdint>
#include <filesystem>
#include <string>

namespace archivegen {

struct Options {
  int meters = 4;
  std::string from = "2023-08";          // first month, YYYY-MM
  std::string to = "2023-10";            // last month, YYYY-MM
  int readingsPerDay = 1;                // evenly spread over the day
  std::uint32_t firstNumber = 12345678;  // meter numbers count up from here
};

// The number of meter `index`.
std::uint32_t MeterNumber(const Options& o, int index);

// One month of meter `index` as file text.
std::string MonthText(const Options& o, int index, int year, int month);

// The file name of meter `index`'s month.
std::string FileName(const Options& o, int index, int year, int month);

// Writes every file into `dir` (made when missing); gives the bytes written. Throws on a failed
// write.
std::uint64_t WriteArchives(const std::filesystem::path& dir, const Options& o);

}  // namespace archivegen
