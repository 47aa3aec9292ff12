// The device table: portions, writes merged onto the last entry, rebuild, clear, and flat numbers.

#include "object/device_table.hpp"

#include <gtest/gtest.h>

#include "fake_requester.hpp"
#include "object/flat.hpp"
#include "scratch_dir.hpp"

namespace object::test {
namespace {

// A portion: the count, then the entries.
Bytes Portion(std::initializer_list<Bytes> entries, int count = -1) {
  Bytes b;
  // The count is two bytes, low byte first. Passing count lets it differ from the number of
  // entries, to build payloads that claim more entries than they hold.
  std::uint16_t n =
      count < 0 ? static_cast<std::uint16_t>(entries.size()) : static_cast<std::uint16_t>(count);
  b.push_back(static_cast<std::uint8_t>(n));
  b.push_back(static_cast<std::uint8_t>(n >> 8));
  for (const auto& e : entries)
    b.insert(b.end(), e.begin(), e.end());
  return b;
}

Bytes Entry(std::uint8_t primary, std::uint8_t lowSecondary) {
  // Each entry is 11 bytes: the primary address, the lowest secondary-address byte, then fixed
  // bytes. With lowSecondary 0x78 these are the bytes EntryJsonForm spells out, whose Id is
  // "12345678".
  return {primary, lowSecondary, 0x56, 0x34, 0x12, 0x2D, 0x2C, 0x03, 0x04, 0x06, 0x07};
}

using DeviceTableTest = ScratchDir;

TEST_F(DeviceTableTest, ReadingPortions) {
  struct Case {
    const char* name;
    std::vector<std::optional<Bytes>> answers;  // nullopt: an answer without payload area
    std::vector<std::pair<int, int>> counters;  // Cf, Fn per answer
    std::size_t requests;                       // requests sent in all
    std::vector<std::uint8_t> primaries;        // primary addresses of the entries read
    bool failed = false;
  };
  // In these cases an answer with Cf below Fn is followed by a Continue, and a bare answer or a
  // failure ends the read. In the failure case, Cf 1 of 2 asks for a portion that was never
  // scripted, so the requester times out; the entry already read stays, but nothing is reported. A
  // count above what the payload holds yields zeroed entries (9, 0, 0), and a payload too short
  // even for the count yields none.
  const Case cases[] = {
      {"one portion", {Portion({Entry(1, 0x78), Entry(2, 0x79)})}, {{1, 1}}, 1, {1, 2}},
      {"count 0", {Portion({})}, {{1, 1}}, 1, {}},
      {"two portions, one continue",
       {Portion({Entry(1, 1), Entry(2, 2), Entry(3, 3)}), Portion({Entry(4, 4), Entry(5, 5)})},
       {{1, 2}, {2, 2}},
       2,
       {1, 2, 3, 4, 5}},
      {"answer without payload ends the read", {std::nullopt}, {{1, 1}}, 1, {}},
      {"second portion without payload keeps the first",
       {Portion({Entry(1, 1)}), std::nullopt},
       {{1, 3}, {0, 0}},
       2,
       {1}},
      {"payload shorter than the count", {Portion({Entry(9, 9)}, 3)}, {{1, 1}}, 1, {9, 0, 0}},
      {"payload shorter than the count field", {Bytes{1}}, {{1, 1}}, 1, {}},
      {"failure mid-read keeps what was read", {Portion({Entry(1, 1)})}, {{1, 2}}, 2, {1}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = NewDeviceTable();
    FakeRequester r;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
      if (c.answers[i]) {
        r.Answer(*c.answers[i], static_cast<std::uint16_t>(c.counters[i].first),
                 static_cast<std::uint16_t>(c.counters[i].second));
      } else {
        r.AnswerBare();
      }
    }
    zor::Error err = table->Get(r, Any(), nullptr);
    EXPECT_EQ(bool(err), c.failed) << err.Text();
    ASSERT_EQ(r.sent.size(), c.requests);
    EXPECT_EQ(r.sent[0].kind, Kind::Get);
    // Every request after the first is a Continue to object 6 without payload.
    for (std::size_t i = 1; i < r.sent.size(); ++i) {
      EXPECT_EQ(r.sent[i].kind, Kind::Continue);
      EXPECT_EQ(r.sent[i].id, 6);
      EXPECT_FALSE(r.sent[i].hasPayload);
    }
    std::vector<std::uint8_t> primaries;
    for (const auto& d : table->Devices())
      primaries.push_back(d.PrimaryAddr);
    EXPECT_EQ(primaries, c.primaries);
    // A successful read reports once; a failed one reports nothing.
    EXPECT_EQ(r.reports.size(), c.failed ? 0u : 1u);
    if (c.primaries.empty()) {
      // With no entries, Data is written as null, not as an empty list.
      EXPECT_EQ(JsonOf(table->Data()), "null");
    }
  }
}

TEST_F(DeviceTableTest, EntryJsonForm) {
  auto table = NewDeviceTable();
  FakeRequester r;
  r.Answer(Portion({Hex("05 78 56 34 12 2D 2C 03 04 06 07")}));
  ASSERT_FALSE(table->Get(r, Any(), nullptr));
  // Single bytes (primary_addr, version, device_type) appear as decimal text, while multi-byte
  // fields are number lists. flat stays empty because Get got no text argument.
  EXPECT_EQ(JsonOf(table->Data()),
            R"([{"primary_addr":"5","secondary_addr":[120,86,52,18],"man_id":[45,44],)"
            R"("conf":[3,4],"version":"6","device_type":"7","flat":""}])");
  EXPECT_EQ(table->Devices()[0].Id(), "12345678");
  EXPECT_EQ(table->Devices()[0].SecondaryAddrHex(), "12345678");
  EXPECT_EQ(table->String(), "tables (1) [{{5 [120 86 52 18] [45 44] [3 4] 6 7} }]");
}

TEST_F(DeviceTableTest, WritesMergeOntoTheLastEntry) {
  auto table = NewDeviceTable();
  FakeRequester r;
  r.Answer({});
  r.Answer({});
  ASSERT_FALSE(table->Set(
      r, Any(RawJson{R"({"primary_addr":"5","secondary_addr":[120,86,52,18],"man_id":[1,2],)"
                     R"("conf":[3,4],"version":"6","device_type":"7","flat":"12"})"})));
  ASSERT_FALSE(table->Set(r, Any(RawJson{R"({"secondary_addr":[1,2,3,4]})"})));
  // The second Set gives only secondary_addr, yet its payload keeps man_id, conf, version and
  // device_type from the first one, so each Set merges onto the last entry written. flat never
  // enters the 11-byte payload.
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[0].kind, Kind::Set);
  // The payload follows the fields in order: primary, four secondary bytes, two man_id, two conf,
  // version, device_type.
  EXPECT_EQ(r.sent[0].payload, Hex("05 78 56 34 12 01 02 03 04 06 07"));
  EXPECT_EQ(r.sent[1].payload, Hex("05 01 02 03 04 01 02 03 04 06 07"));

  struct Bad {
    Any input;
    const char* error;
  };
  // primary_addr must be text, and version must be decimal text. Each man_id element must fit a
  // byte, and the error names its index. Only RawJson input is accepted, so a plain string or
  // nothing gives "unknown data".
  const Bad bad[] = {
      {Any(RawJson{R"({"primary_addr":5})"}), "primary_addr"},
      {Any(RawJson{R"({"version":"x"})"}), "version"},
      {Any(RawJson{R"({"man_id":[256,1]})"}), "man_id[0]"},
      {Any(std::string(R"({"primary_addr":"5"})")), "unknown data"},
      {Any(), "unknown data"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.error);
    zor::Error err = table->Set(r, b.input);
    ASSERT_TRUE(err);
    EXPECT_NE(err.Text().find(b.error), std::string::npos) << err.Text();
  }
  // None of the bad inputs sent a request.
  EXPECT_EQ(r.sent.size(), 2u);
}

TEST_F(DeviceTableTest, ClearEmptiesTableThenResults) {
  struct Case {
    const char* name;
    int failAt;  // -1: none
    std::size_t requests;
  };
  // failAt picks which of the two scripted answers is a timeout; Clear stops at the first failure.
  const Case cases[] = {{"both", -1, 2}, {"first fails", 0, 1}, {"second fails", 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = NewDeviceTable();
    FakeRequester r;
    for (int i = 0; i < 2; ++i) {
      if (i == c.failAt) {
        r.Fail(zor_simple::ErrTimeOut);
      } else {
        r.Answer({});
      }
    }
    zor::Error err = table->Clear(r, Any());
    EXPECT_EQ(bool(err), c.failAt >= 0);
    ASSERT_EQ(r.sent.size(), c.requests);
    // Clear goes to object 6, then to object 7, and reports only when both succeed.
    EXPECT_EQ(r.sent[0].kind, Kind::Clear);
    EXPECT_EQ(r.sent[0].id, 6);
    if (c.requests > 1) {
      EXPECT_EQ(r.sent[1].kind, Kind::Clear);
      EXPECT_EQ(r.sent[1].id, 7);
    }
    EXPECT_EQ(r.reports.size(), c.failAt < 0 ? 1u : 0u);
  }
}

TEST_F(DeviceTableTest, RebuildKeepsTheTableAsRead) {
  auto table = NewDeviceTable();
  FakeRequester r;
  r.Answer(Portion({Entry(1, 1)}));
  ASSERT_FALSE(table->Get(r, Any(), nullptr));
  r.Answer({});
  // The rebuild is an Action without payload. The entries read before are kept, and a second
  // report follows.
  ASSERT_FALSE(table->Action(r, Any(5.0)));
  EXPECT_EQ(r.sent[1].kind, Kind::Action);
  EXPECT_FALSE(r.sent[1].hasPayload);
  EXPECT_EQ(table->Devices().size(), 1u);
  EXPECT_EQ(r.reports.size(), 2u);
}

TEST_F(DeviceTableTest, FlatsAreFilledOnlyForATextArgument) {
  DeviceTableDataWithFlat meter;
  meter.SecondaryAddr = {0x78, 0x56, 0x34, 0x12};
  meter.DeviceType = 7;
  // The stored flat belongs to the meter that Entry(1, 0x78) produces, with device type 7;
  // Entry(2, 0x11) matches no stored meter.
  ASSERT_FALSE(SetFlat("", meter, "15"));

  struct Case {
    const char* name;
    Any data;
    const char* flat;
  };
  // Any text argument, even an empty one, makes Get look up flats; no argument or a number leaves
  // them empty.
  const Case cases[] = {{"empty text", Any(""), "15"},
                        {"serial text", Any("SN1"), "15"},
                        {"nothing", Any(), ""},
                        {"a number", Any(1.0), ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = NewDeviceTable();
    FakeRequester r;
    r.Answer(Portion({Entry(1, 0x78), Entry(2, 0x11)}));
    ASSERT_FALSE(table->Get(r, c.data, nullptr));
    EXPECT_EQ(table->Devices()[0].Flat, c.flat);
    EXPECT_EQ(table->Devices()[1].Flat, "");
  }
}

TEST_F(DeviceTableTest, MissingOrBrokenFlatsFileLeavesFlatsEmpty) {
  // A null content writes no file, so the file is missing; the other case is a broken file. Either
  // way Get still succeeds, with an empty flat.
  for (const char* content : {static_cast<const char*>(nullptr), "{broken"}) {
    if (content) WriteText("data/devices.txt", content);
    auto table = NewDeviceTable();
    FakeRequester r;
    r.Answer(Portion({Entry(1, 0x78)}));
    ASSERT_FALSE(table->Get(r, Any(""), nullptr));
    EXPECT_EQ(table->Devices()[0].Flat, "");
  }
}

}  // namespace
}  // namespace object::test
