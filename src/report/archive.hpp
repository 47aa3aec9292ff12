#pragma once
// The reader of the archive files the device writes on its memory card: for each meter the largest
// reading before the report's period and the largest reading up to its last day.
//
// A file is a sequence of lines ended by a line feed, each split into fields at every ";" with
// nothing trimmed. The first field that reads "Energy (MULTIPLIER UNIT)" or "Volume (...)" as a
// whole makes its line the header: its index is the value column of every later line, whose first
// field starts with the reading's date YYYY-MM-DD.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace report {

// One meter (also the sum of one unit's meters).
struct deviceData {
  std::string Number;  // from the file name
  double Prev = 0;     // the largest value dated before the period
  double Current = 0;  // the largest value dated up to the period's last day
  std::string Unit;    // of the header line; empty while none has been read
  std::string Type;    // not used by the report

  // Raise Prev or Current to `v` when `v` is greater, so that readings of 0 or below never count.
  void SetPrev(double v) {
    if (v > Prev) Prev = v;
  }
  void SetCurrent(double v) {
    if (v > Current) Current = v;
  }
};

using Devices = std::map<std::string, deviceData>;  // by meter number

// The meter number of an archive file: its name up to the first "_" (all of it without one).
std::string_view MeterNumber(std::string_view fileName);

struct HeaderField {
  std::string_view multiplier;
  std::string_view unit;
};

// Whether `field` as a whole matches ^(Energy|Volume) \((.+?) (.+?)\)$ with the lazy groups: the
// multiplier is the text up to the first blank inside the parentheses, the unit the rest.
std::optional<HeaderField> MatchHeader(std::string_view field);

// A decimal number text as a whole: optional sign, digits, decimal point, exponent.
std::optional<double> ParseNumber(std::string_view text);

// Reads one archive file into its meter's record, piece by piece as the file arrives.
class ArchiveReader {
 public:
  // A longer line ends the reading of its file, as a read error would: it keeps memory bounded.
  static constexpr std::size_t kMaxLine = 1 << 20;  // bytes

  // `from` and `to` are the period's first and last day (YYYY-MM-DD), compared as plain texts.
  ArchiveReader(deviceData& record, std::string_view from, std::string_view to);

  // The next bytes of the file; a line may be split across calls. A last line without line feed
  // is never read.
  void Feed(std::string_view bytes);

  // True once the rest of the file is not read (an unreadable multiplier or reading).
  bool Stopped() const { return stopped_; }

 private:
  // One line with its line feed; false ends the reading of the file.
  bool line(std::string_view line);
  bool header(std::string_view line);
  bool reading(std::string_view line, std::size_t firstFieldLength);

  // The first ten characters of a date as numbers that order as the text does.
  struct DayKey {
    std::uint64_t first8;
    std::uint16_t last2;
    auto operator<=>(const DayKey&) const = default;
  };
  static DayKey dayKey(const char* day);

  deviceData& record_;
  std::string from_;
  std::string to_;
  // With a period of two ten-character days, dates compare as keys.
  bool keyed_ = false;
  DayKey fromKey_{}, toKey_{};
  double k_ = 0;            // the multiplier; 0 while no header has been read
  std::size_t column_ = 0;  // the value column
  bool stopped_ = false;
  std::string partial_;  // the start of a line split across pieces
};

}  // namespace report
