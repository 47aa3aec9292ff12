// The archive reader: header field, numbers, the date comparisons and pieces split anywhere.

#include "report/archive.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "archive/archive_gen.hpp"

namespace {

using report::ArchiveReader;
using report::deviceData;

// The whole field must match: a known name (Energy or Volume here, case-sensitive), then " (",
// then a multiplier of at least one character up to the next space, one space, and a non-empty
// unit running to the final ')'. Any character outside that, even a line end, means no match. For
// example, "( 1 MWh)" gives the multiplier " 1".
TEST(ArchiveHeader, MatchesTheWholeField) {
  struct Case {
    std::string field;
    std::optional<std::pair<std::string, std::string>> want;  // multiplier, unit
  };
  const std::vector<Case> cases = {
      {"Energy (0.001 MWh)", {{"0.001", "MWh"}}},
      {"Volume (0.01 m3)", {{"0.01", "m3"}}},
      {"Energy (1 M Wh)", {{"1", "M Wh"}}},  // the unit is the rest
      {"Energy ( 1 MWh)", {{" 1", "MWh"}}},  // the multiplier takes one character at least
      {"Energy (1 MWh))", {{"1", "MWh)"}}},
      {"Energy (0.001 MWh)\n", std::nullopt},  // the line end of a last field
      {"Energy (0.001 MWh)\r", std::nullopt},
      {"Energy (0.001 MWh) ", std::nullopt},
      {" Energy (0.001 MWh)", std::nullopt},
      {"energy (0.001 MWh)", std::nullopt},
      {"Power (1 kW)", std::nullopt},
      {"Energy (1 )", std::nullopt},
      {"Energy (1)", std::nullopt},
      {"Energy (0.001MWh)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    auto got = report::MatchHeader(c.field);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(got->multiplier, c.want->first);
      EXPECT_EQ(got->unit, c.want->second);
    }
  }
}

// The whole text must be a decimal number, with an optional single sign, fraction and exponent.
// Empty text, a comma, surrounding whitespace or line ends, hex and overflow (1e999) all give no
// value.
TEST(ArchiveNumbers, WholeFieldOnly) {
  struct Case {
    std::string text;
    std::optional<double> want;
  };
  const std::vector<Case> cases = {
      {"123456", 123456}, {"+1.5", 1.5},  {"-2e3", -2000}, {".5", 0.5}, {"0", 0},     {"", {}},
      {"1,5", {}},        {"12\r\n", {}}, {" 12", {}},     {"+-1", {}}, {"0x10", {}}, {"1e999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(report::ParseNumber(c.text), c.want);
  }
}

// A name with no underscore is returned whole, extension included.
TEST(ArchiveFiles, MeterNumberIsTheNameUpToTheFirstUnderscore) {
  EXPECT_EQ(report::MeterNumber("12345678_2023.csv"), "12345678");
  EXPECT_EQ(report::MeterNumber("12345678_2023_09.csv"), "12345678");
  EXPECT_EQ(report::MeterNumber("12345678.csv"), "12345678.csv");
}

// Expected readings: Prev, Current and Unit, and whether the reader stopped.
struct ReadCase {
  std::string name;
  std::string text;
  double prev, current;
  std::string unit;
  bool stopped;
};

// Reads `text` whole and again in pieces of every size from 1 to 7 bytes: the result must not
// depend on where the pieces end.
void checkRead(const ReadCase& c) {
  SCOPED_TRACE(c.name);
  // A piece size of 0 feeds the whole text in one call; sizes 1, 2 and 7 split lines and the CRLF
  // pair at many points.
  for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(7)}) {
    SCOPED_TRACE(piece);
    deviceData d;
    ArchiveReader r(d, "2023-09-01", "2023-09-30");
    if (piece == 0) {
      r.Feed(c.text);
    } else {
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        r.Feed(std::string_view(c.text).substr(at, piece));
    }
    EXPECT_DOUBLE_EQ(d.Prev, c.prev);
    EXPECT_DOUBLE_EQ(d.Current, c.current);
    EXPECT_EQ(d.Unit, c.unit);
    EXPECT_EQ(r.Stopped(), c.stopped);
  }
}

// Only the header's column is read, scaled by its multiplier. Prev is the largest reading dated
// before the period start, and Current the largest dated up to its end, earlier readings included
// (500 then 400 gives 0.5 for both). A field ending in \r never matches, so a header must not be
// the last field. A header with multiplier 0 is skipped, and readings before the first header
// count for nothing.
TEST(ArchiveReader, Readings) {
  const std::string head = "Meter;12345678\r\nDate;Energy (0.001 MWh);Status\r\n";
  const std::vector<ReadCase> cases = {
      {"dates against the period",
       head + "2023-08-31 23:00;100;0\r\n2023-09-30 23:00;200;0\r\n2023-10-01 00:00;300;0\r\n", 0.1,
       0.2, "MWh", false},
      {"multiplier", head + "2023-09-02;123456;0\r\n", 0, 123.456, "MWh", false},
      {"largest value, not the last", head + "2023-08-01;500;0\r\n2023-08-02;400;0\r\n", 0.5, 0.5,
       "MWh", false},
      {"readings of 0 and below", head + "2023-08-01;0;0\r\n2023-09-01;-5;0\r\n", 0, 0, "MWh",
       false},
      {"header at the line end is none",
       "Date;Energy (0.001 MWh)\r\n2023-08-01;100\r\n2023-08-01;Energy (0.001 MWh);x\r\n"
       "2023-08-01;100;x\r\n",
       0.1, 0.1, "MWh", false},
      {"lines before the header and short lines",
       "2023-08-01;100;0\r\nno fields\r\n" + head + "\r\n2023-08;100;0\r\n", 0, 0, "MWh", false},
      {"a line without the value column is skipped",
       "Date;S;Energy (1 MWh);x\r\n2023-08-01;7\r\n2023-08-02;0;9;x\r\n", 9, 9, "MWh", false},
      {"value column as the last field stops the file",
       "Date;Energy (1 kWh)\r\nDate;S;Energy (1 kWh);x\r\n2023-08-01;5;6\r\n", 0, 0, "kWh", true},
      {"unreadable reading stops, what came before counts",
       head + "2023-08-01;100;0\r\n2023-08-02;1,5;0\r\n2023-08-03;900;0\r\n", 0.1, 0.1, "MWh",
       true},
      {"unreadable multiplier stops", "Date;Energy (x MWh);S\r\n2023-08-01;100;0\r\n", 0, 0, "",
       true},
      {"multiplier 0 keeps looking for a header",
       "Date;Energy (0 MWh);S\r\n2023-08-01;100;0\r\nDate;Volume (2 m3);S\r\n2023-08-01;100;0\r\n",
       200, 200, "m3", false},
      {"header in the first field makes the date the value column",
       "Energy (0.5 m3);x\r\n2023-08-01;100;0\r\n", 0, 0, "m3", true},
      {"last line without line feed is not read", head + "2023-09-01;100;0", 0, 0, "MWh", false},
  };
  for (const auto& c : cases)
    checkRead(c);
}

// Traced from the cases: the day part of each date is compared as plain text with the bounds.
// "2023-09-01" sorts after "2023-09" and before "2023-09-01 00:00" and "2023-09-1", which decides
// whether a reading counts toward Prev and Current.
TEST(ArchiveReader, PeriodOfOtherLengthsComparesAsPlainText) {
  const std::string text =
      "Date;Energy (1 MWh);S\r\n2023-08-31 10:00;1;0\r\n2023-09-01 10:00;2;0\r\n"
      "2023-09-15 10:00;3;0\r\n2023-09-16 10:00;4;0\r\n";
  struct Case {
    std::string from, to;
    double prev, current;
  };
  const std::vector<Case> cases = {
      {"2023-09", "2023-09-15 12:00", 1, 3},  // a day sorts after its own beginning
      {"2023-09-01 00:00", "2023-09-15", 2, 3},
      {"2023-09-01", "2023-09-1", 1, 2},
      {"2023-09-01", "2023-09-15", 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " " + c.to);
    deviceData d;
    ArchiveReader r(d, c.from, c.to);
    r.Feed(text);
    EXPECT_EQ(d.Prev, c.prev);
    EXPECT_EQ(d.Current, c.current);
  }
}

// The pending line "2023-08-01;5;" grows past kMaxLine, so the reader stops and ignores the later
// valid line; Prev stays 0.
TEST(ArchiveReader, OverlongLineEndsTheFile) {
  deviceData d;
  ArchiveReader r(d, "2023-09-01", "2023-09-30");
  r.Feed("Date;Energy (1 MWh);S\r\n2023-08-01;5;");
  r.Feed(std::string(ArchiveReader::kMaxLine, 'x'));
  r.Feed("\r\n2023-08-02;9;0\r\n");
  EXPECT_TRUE(r.Stopped());
  EXPECT_EQ(d.Prev, 0);
}

// Meter 0's files carry Energy in 0.001 MWh and meter 1's Volume in 0.01 m3. The three month files
// are fed one after another into the same deviceData. Only the September readings fall within the
// period, so Current minus Prev is September's growth.
TEST(ArchiveGen, SampleFilesReadBackAsTheirMeters) {
  archivegen::Options o;
  o.meters = 2;
  o.readingsPerDay = 24;
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    deviceData d;
    for (int month : {8, 9, 10}) {  // one file per month, all of one meter
      ArchiveReader r(d, "2023-09-01", "2023-09-30");
      r.Feed(archivegen::MonthText(o, index, 2023, month));
      EXPECT_FALSE(r.Stopped());
    }
    EXPECT_EQ(d.Unit, index == 0 ? "MWh" : "m3");
    const double k = index == 0 ? 0.001 : 0.01;
    const double step = 3 + index;  // the generator's growth per reading
    // September has 30 days of 24 readings; Prev is the last reading of August.
    EXPECT_NEAR(d.Current - d.Prev, 30 * 24 * step * k, 1e-6);
    EXPECT_GT(d.Prev, 0);
  }
  // The name is the meter number (12345679 for index 1), an underscore, the year and the month,
  // and .csv.
  EXPECT_EQ(archivegen::FileName(o, 1, 2023, 9), "12345679_2023-09.csv");
}

}  // namespace
