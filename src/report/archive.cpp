#include "report/archive.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace report {

std::string_view MeterNumber(std::string_view fileName) {
  return fileName.substr(0, fileName.find('_'));
}

std::optional<HeaderField> MatchHeader(std::string_view field) {
  constexpr std::size_t kOpen = 8;  // "Energy (" and "Volume (" are both this long
  if (field.size() < kOpen + 4 || field.back() != ')') return std::nullopt;
  const std::string_view word = field.substr(0, kOpen);
  if (word != "Energy (" && word != "Volume (") return std::nullopt;
  const std::string_view inner = field.substr(kOpen, field.size() - kOpen - 1);
  // The pattern's "." takes any character but a line feed.
  if (inner.find('\n') != std::string_view::npos) return std::nullopt;
  // Both groups take at least one character: the first blank after the first character that
  // still leaves a character for the unit.
  const std::size_t blank = inner.find(' ', 1);
  if (blank == std::string_view::npos || blank + 1 >= inner.size()) return std::nullopt;
  return HeaderField{inner.substr(0, blank), inner.substr(blank + 1)};
}

std::optional<double> ParseNumber(std::string_view text) {
  // Readings are mostly plain counts: up to 15 digits are exact in a double, so summing them
  // gives the very value the general conversion would.
  if (!text.empty() && text.size() <= 15) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const unsigned d = unsigned(text[i]) - '0';
      if (d > 9) break;
      n = n * 10 + d;
    }
    if (i == text.size()) return double(n);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double v = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

namespace {

// The number in the field from `at` up to the next ";" or the line's end.
std::optional<double> fieldNumber(std::string_view line, std::size_t at) {
  // Mostly a plain count with a ";" after it, read without looking for the field's end first.
  std::uint64_t n = 0;
  std::size_t i = at;
  for (const std::size_t stop = std::min(line.size(), at + 15); i < stop; ++i) {
    const unsigned d = unsigned(line[i]) - '0';
    if (d > 9) break;
    n = n * 10 + d;
  }
  if (i > at && i < line.size() && line[i] == ';') return double(n);
  const std::size_t end = std::min(line.find(';', at), line.size());
  return ParseNumber(line.substr(at, end - at));
}

}  // namespace

ArchiveReader::ArchiveReader(deviceData& record, std::string_view from, std::string_view to)
    : record_(record), from_(from), to_(to), keyed_(from.size() == 10 && to.size() == 10) {
  if (keyed_) {
    fromKey_ = dayKey(from_.data());
    toKey_ = dayKey(to_.data());
  }
}

ArchiveReader::DayKey ArchiveReader::dayKey(const char* day) {
  std::uint64_t first8 = 0;
  for (int i = 0; i < 8; ++i)
    first8 = first8 << 8 | static_cast<unsigned char>(day[i]);
  return {first8, std::uint16_t(static_cast<unsigned char>(day[8]) << 8 |
                                static_cast<unsigned char>(day[9]))};
}

void ArchiveReader::Feed(std::string_view bytes) {
  if (stopped_) return;
  if (!partial_.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t take = nl ? std::size_t(nl - bytes.data()) + 1 : bytes.size();
    if (partial_.size() + take > kMaxLine) {
      stopped_ = true;
      partial_.clear();
      return;
    }
    partial_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (!nl) return;
    if (!line(partial_)) {
      stopped_ = true;
      partial_.clear();
      return;
    }
    partial_.clear();
  }
  while (!bytes.empty()) {
    const char* nl = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    if (!nl) {
      if (bytes.size() > kMaxLine) {
        stopped_ = true;
        return;
      }
      partial_.assign(bytes);
      return;
    }
    const std::size_t n = std::size_t(nl - bytes.data()) + 1;
    if (!line(bytes.substr(0, n))) {
      stopped_ = true;
      return;
    }
    bytes.remove_prefix(n);
  }
}

bool ArchiveReader::line(std::string_view text) {
  const std::size_t first = text.find(';');
  if (first == std::string_view::npos) return true;  // fewer than two fields
  if (k_ == 0) return header(text);
  if (k_ > 0) return reading(text, first);
  return true;
}

bool ArchiveReader::header(std::string_view text) {
  std::size_t index = 0;
  for (std::size_t at = 0;; ++index) {
    const std::size_t end = std::min(text.find(';', at), text.size());
    if (auto h = MatchHeader(text.substr(at, end - at))) {
      const auto k = ParseNumber(h->multiplier);
      if (!k) return false;
      k_ = *k;
      column_ = index;
      record_.Unit.assign(h->unit);
      return true;
    }
    if (end == text.size()) return true;
    at = end + 1;
  }
}

bool ArchiveReader::reading(std::string_view text, std::size_t firstFieldLength) {
  std::size_t at = column_ == 0 ? 0 : firstFieldLength + 1;
  for (std::size_t i = 1; i < column_; ++i) {
    const std::size_t semi = text.find(';', at);
    if (semi == std::string_view::npos) return true;  // no field at the value column
    at = semi + 1;
  }
  const auto number = fieldNumber(text, at);
  if (!number) return false;
  if (firstFieldLength < 10) return true;
  const double v = k_ * *number;
  if (keyed_) {
    const DayKey day = dayKey(text.data());
    if (day < fromKey_) record_.SetPrev(v);
    if (day <= toKey_) record_.SetCurrent(v);
    return true;
  }
  const std::string_view day = text.substr(0, 10);
  if (day < from_) record_.SetPrev(v);
  if (day <= to_) record_.SetCurrent(v);
  return true;
}

}  // namespace report
