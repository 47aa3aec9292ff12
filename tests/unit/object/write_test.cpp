// Writes of the value objects: which inputs each takes, the exact payload it sends, and what it
// reports afterwards.

#include <gtest/gtest.h>

#include "fake_requester.hpp"
#include "object/active_addr_mode.hpp"
#include "object/date_time.hpp"
#include "object/dst_begin.hpp"
#include "object/dst_enable.hpp"
#include "object/dst_end.hpp"
#include "object/eeprom_qspi_clear.hpp"
#include "object/fw_version.hpp"
#include "object/mode_number.hpp"
#include "object/obj_schedule_interview.hpp"
#include "object/restart.hpp"
#include "object/serial_number.hpp"
#include "object/zor_simple_addr.hpp"

namespace object::test {
namespace {

// Expected serial payload: the text followed by zero bytes up to 16 in all.
Bytes Serial(std::string text) {
  Bytes b(16, 0);
  std::copy(text.begin(), text.end(), b.begin());
  return b;
}

using Factory = std::shared_ptr<DeviceObject> (*)();
// A factory per object type, so each table row can hold a plain function pointer.
template <typename T>
std::shared_ptr<DeviceObject> Make() {
  return std::make_shared<T>();
}

// One write case. On error the payload is unused, and data is checked whether the write succeeds
// or fails, showing what an object holds after a refusal.
struct WriteCase {
  const char* name;
  Factory make;
  Any input;
  Bytes payload;      // sent on success
  const char* error;  // part of the error text; nullptr for success
  const char* data;   // Data() in JSON afterwards, when given
};

// Clock payload traced: year 2024 is 07 E8, month 03, day 31 is 1F, day of week 07, hour 03, then
// 00 00 00, deviation -180 as 16-bit two's complement FF 4C, and status 128 is 80. DST begin and
// end use the same 12-byte layout, with 65535 as FF FF and 254 as FE.
DateTime Clock() {
  return DateTime{2024, 3, 31, 7, 3, 0, 0, 0, -180, 128};
}

const char* kClockJson =
    R"({"year":2024,"month":3,"day_of_month":31,"day_of_week":7,"hour":3,"minute":0,)"
    R"("second":0,"hundredths":0,"deviation":-180,"status":128})";

// Every key holds a double, and the caller picks year and deviation to show narrowing. 65536 +
// 2024.9 is truncated and keeps its low 16 bits (07 E8), and -1.5 truncates to -1 (FF FF).
Map ClockMap(double year, double deviation) {
  Map m;
  for (const char* k :
       {"month", "day_of_month", "day_of_week", "hour", "minute", "second", "hundredths", "status"})
    m[k] = Any(1.0);
  m["year"] = Any(year);
  m["deviation"] = Any(deviation);
  return m;
}

TEST(Write, PayloadsAndInputKinds) {
  // Mode input: text must be a whole integer and keeps its low 8 bits (260 becomes 4, -1 becomes
  // 255). A double is truncated first (259.9 becomes 259, then 3). Raw JSON must be an integer
  // from 0 to 255, not a fraction or a string, and raw null sends the held value 0. A uint8 or an
  // empty Any is refused. Serial: text, a raw JSON string or bytes are cut to 16, and raw null
  // sends all zeros.
  const WriteCase cases[] = {
      // operating mode: four input kinds alike
      {"mode text", Make<DevModeNumber>, Any("3"), {3}, nullptr, "3"},
      {"mode double", Make<DevModeNumber>, Any(3.0), {3}, nullptr, "3"},
      {"mode raw JSON", Make<DevModeNumber>, Any(RawJson{"3"}), {3}, nullptr, "3"},
      {"mode BoardMode", Make<DevModeNumber>, Any(BoardMode{3}), {3}, nullptr, "3"},
      {"mode text keeps low 8 bits", Make<DevModeNumber>, Any("260"), {4}, nullptr, "4"},
      {"mode negative text", Make<DevModeNumber>, Any("-1"), {255}, nullptr, "255"},
      {"mode double truncated", Make<DevModeNumber>, Any(259.9), {3}, nullptr, "3"},
      {"mode raw null keeps value", Make<DevModeNumber>, Any(RawJson{"null"}), {0}, nullptr, "0"},
      {"mode text not a number", Make<DevModeNumber>, Any("x"), {}, "invalid syntax", "0"},
      {"mode text with trailing", Make<DevModeNumber>, Any("3a"), {}, "invalid syntax", "0"},
      {"mode raw out of range", Make<DevModeNumber>, Any(RawJson{"256"}), {}, "range", "0"},
      {"mode raw fraction", Make<DevModeNumber>, Any(RawJson{"3.5"}), {}, "integer", "0"},
      {"mode raw text", Make<DevModeNumber>, Any(RawJson{"\"3\""}), {}, "integer", "0"},
      {"mode raw broken", Make<DevModeNumber>, Any(RawJson{"{"}), {}, "parse error", "0"},
      {"mode byte refused", Make<DevModeNumber>, Any(std::uint8_t{3}), {}, "unknown data", "0"},
      {"mode nothing", Make<DevModeNumber>, Any(), {}, "unknown data", "0"},
      // serial number: cut or padded to 16 bytes
      {"serial text", Make<DevSerialNumber>, Any("12345"), Serial("12345"), nullptr, "\"12345\""},
      {"serial cut at 16", Make<DevSerialNumber>, Any("ABCDEFGHIJKLMNOPQRST"),
       Serial("ABCDEFGHIJKLMNOP"), nullptr, "\"ABCDEFGHIJKLMNOP\""},
      {"serial raw string", Make<DevSerialNumber>, Any(RawJson{"\"77\""}), Serial("77"), nullptr,
       "\"77\""},
      {"serial raw null clears", Make<DevSerialNumber>, Any(RawJson{"null"}), Serial(""), nullptr,
       "\"\""},
      {"serial bytes", Make<DevSerialNumber>, Any(Bytes{'4', '2'}), Serial("42"), nullptr,
       "\"42\""},
      {"serial raw number", Make<DevSerialNumber>, Any(RawJson{"12"}), {}, "string", "\"\""},
      {"serial double refused", Make<DevSerialNumber>, Any(1.0), {}, "unknown data", "\"\""},
      // firmware version: no raw JSON
      {"fw text", Make<DevFwVersion>, Any("v1"),
       [] {
         // The firmware version is padded with zeros to 32 bytes; this object takes text but not
         // raw JSON.
         Bytes b(32, 0);
         b[0] = 'v';
         b[1] = '1';
         return b;
       }(),
       nullptr, "\"v1\""},
      {"fw raw refused", Make<DevFwVersion>, Any(RawJson{"\"v1\""}), {}, "unknown data", "\"\""},
      // link address and addressing switch
      {"addr raw", Make<DevZorSimpleAddr>, Any(RawJson{"5"}), {5}, nullptr, "5"},
      {"addr byte", Make<DevZorSimpleAddr>, Any(std::uint8_t{7}), {7}, nullptr, "7"},
      {"addr text refused", Make<DevZorSimpleAddr>, Any("5"), {}, "unknown data", "0"},
      {"addr mode refused",
       Make<DevZorSimpleAddr>,
       Any(SimpleAddrMode{1}),
       {},
       "unknown data",
       "0"},
      {"addr-mode raw", Make<DevActiveAddrMode>, Any(RawJson{"1"}), {1}, nullptr, "1"},
      {"addr-mode SimpleAddrMode",
       Make<DevActiveAddrMode>,
       Any(SimpleAddrMode{1}),
       {1},
       nullptr,
       "1"},
      {"addr-mode double refused", Make<DevActiveAddrMode>, Any(1.0), {}, "unknown data", "0"},
      // daylight-saving switch
      {"dst raw true", Make<DstEnable>, Any(RawJson{"true"}), {1}, nullptr, "true"},
      {"dst bool false", Make<DstEnable>, Any(false), {0}, nullptr, "false"},
      {"dst raw number refused", Make<DstEnable>, Any(RawJson{"1"}), {}, "bool", "false"},
      {"dst text refused", Make<DstEnable>, Any("true"), {}, "unknown data", "false"},
      // clock: 12 bytes big-endian
      {"clock JSON", Make<DevDateTime>, Any(RawJson{kClockJson}),
       Hex("07 E8 03 1F 07 03 00 00 00 FF 4C 80"), nullptr, kClockJson},
      {"clock record", Make<DevDateTime>, Any(Clock()), Hex("07 E8 03 1F 07 03 00 00 00 FF 4C 80"),
       nullptr, kClockJson},
      {"clock deviation -1", Make<DevDateTime>, Any(RawJson{R"({"deviation":-1})"}),
       Hex("00 00 00 00 00 00 00 00 00 FF FF 00"), nullptr, nullptr},
      {"clock map", Make<DevDateTime>, Any(ClockMap(65536.0 + 2024.9, -1.5)),
       Hex("07 E8 01 01 01 01 01 01 01 FF FF 01"), nullptr, nullptr},
      {"clock map lacking a key",
       Make<DevDateTime>,
       Any(Map{{"year", Any(1.0)}}),
       {},
       "not a number",
       nullptr},
      {"clock year 70000",
       Make<DevDateTime>,
       Any(RawJson{R"({"year":70000})"}),
       {},
       "year",
       nullptr},
      {"clock key holding text",
       Make<DevDateTime>,
       Any(RawJson{R"({"hour":"5"})"}),
       {},
       "hour",
       nullptr},
      {"clock text refused", Make<DevDateTime>, Any("x"), {}, "unknown data", nullptr},
      {"dst begin rule", Make<DstBegin>, Any(DateTime{65535, 3, 254, 7, 3, 0, 0, 0, 0, 0}),
       Hex("FF FF 03 FE 07 03 00 00 00 00 00 00"), nullptr, nullptr},
      {"dst end rule", Make<DstEnd>, Any(DateTime{65535, 10, 254, 7, 4, 0, 0, 0, 0, 0}),
       Hex("FF FF 0A FE 07 04 00 00 00 00 00 00"), nullptr, nullptr},
      // schedule: four bytes, only the fields the period selects
      {"schedule hour", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":3,"date_time":{"hour":2,"minute":30,"second":15}})"}),
       Hex("00 00 02 03"), nullptr, nullptr},
      {"schedule all three", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":4,"date_time":{"hour":2,"minute":30,"second":15}})"}),
       Hex("0F 1E 02 04"), nullptr, nullptr},
      {"schedule second", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":1,"date_time":{"hour":255,"minute":255,"second":15}})"}),
       Hex("0F 00 00 01"), nullptr, nullptr},
      {"schedule minute", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":2,"date_time":{"hour":255,"minute":30,"second":255}})"}),
       Hex("00 1E 00 02"), nullptr, nullptr},
      {"schedule never", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":0,"date_time":{"hour":2,"minute":30,"second":15}})"}),
       Hex("00 00 00 00"), nullptr, nullptr},
      {"schedule unknown period", Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":7,"date_time":{"hour":2,"minute":30,"second":15}})"}),
       Hex("00 00 00 07"), nullptr, nullptr},
      {"schedule record", Make<ObjScheduleInterview>,
       Any(ScheduleGet{4, DateTime{2024, 6, 12, 7, 1, 55, 16, 0, -120, 0}}), Hex("10 37 01 04"),
       nullptr,
       R"({"every":4,"date_time":{"year":2024,"month":6,"day_of_month":12,"day_of_week":7,)"
       R"("hour":1,"minute":55,"second":16,"hundredths":0,"deviation":-120,"status":0}})"},
      {"schedule minute 256",
       Make<ObjScheduleInterview>,
       Any(RawJson{R"({"every":2,"date_time":{"minute":256}})"}),
       {},
       "minute",
       nullptr},
      {"schedule map refused", Make<ObjScheduleInterview>, Any(Map{}), {}, "unknown data", nullptr},
  };
  // Accepted inputs differ by object. The link address takes raw JSON or a uint8. The addressing
  // switch takes raw JSON or a SimpleAddrMode. The DST switch takes a bool or a raw true or false.
  // Any other kind fails with unknown data.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = c.make();
    FakeRequester r;
    r.Answer({});
    // Every object in the table is a Setter, and those with a data check are Updaters; a failed
    // cast would throw.
    zor::Error err = dynamic_cast<Setter&>(*obj).Set(r, c.input);
    if (c.error) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Text().find(c.error), std::string::npos) << err.Text();
      // A refused input must neither send nor report anything.
      EXPECT_TRUE(r.sent.empty()) << "nothing may be sent";
      EXPECT_TRUE(r.reports.empty());
    } else {
      ASSERT_FALSE(err) << err.Text();
      ASSERT_EQ(r.sent.size(), 1u);
      EXPECT_EQ(r.sent[0].kind, Kind::Set);
      EXPECT_EQ(r.sent[0].id, obj->ObjectId());
      EXPECT_TRUE(r.sent[0].hasPayload);
      EXPECT_EQ(r.sent[0].payload, c.payload);
      // A write must not change the requester's address, and its one report must name this object.
      EXPECT_EQ(r.addrs, 0);
      ASSERT_EQ(r.reports.size(), 1u);
      EXPECT_EQ(r.reports[0].get(), obj.get());
    }
    if (c.data) {
      EXPECT_EQ(JsonOf(dynamic_cast<Updater&>(*obj).Data()), c.data);
    }
  }
}

// Raw JSON updates only the keys it names on top of the last value sent. Hour 5 replaces 3, the
// unknown key is ignored and minute null leaves 00, so the second payload differs only in the hour
// byte.
TEST(Write, ClockJsonMergesOntoTheLastValue) {
  auto obj = NewDevDateTime();
  FakeRequester r;
  r.Answer({});
  r.Answer({});
  ASSERT_FALSE(obj->Set(r, Any(RawJson{kClockJson})));
  ASSERT_FALSE(obj->Set(r, Any(RawJson{R"({"hour":5,"unknown":1,"minute":null})"})));
  EXPECT_EQ(r.sent[1].payload, Hex("07 E8 03 1F 07 05 00 00 00 FF 4C 80"));
}

// Schedule payload order is second, minute, hour, every; "every":4 sends 15, 30, 2 as 0F 1E 02. In
// the table, every 1 sends only the second, 2 only the minute and 3 only the hour, while 0 or an
// unknown period zeroes all three and still sends the period byte. Here the second write changes
// only minute 30 to 31 (1F), and every stays 4.
TEST(Write, ScheduleJsonMergesIntoTheDateTime) {
  auto obj = NewObjScheduleInterview();
  FakeRequester r;
  r.Answer({});
  r.Answer({});
  ASSERT_FALSE(
      obj->Set(r, Any(RawJson{R"({"every":4,"date_time":{"hour":2,"minute":30,"second":15}})"})));
  ASSERT_FALSE(obj->Set(r, Any(RawJson{R"({"date_time":{"minute":31}})"})));
  EXPECT_EQ(r.sent[1].payload, Hex("0F 1F 02 04"));
}

// The new value is stored before the exchange. A timeout is returned unchanged with no report, yet
// Data() already shows "NEW".
TEST(Write, FailedExchangeKeepsTheNewValueAndReportsNothing) {
  auto obj = NewDevSerialNumber();
  FakeRequester r;
  r.Fail(zor_simple::ErrTimeOut);
  zor::Error err = obj->Set(r, Any("NEW"));
  EXPECT_EQ(err, zor_simple::ErrTimeOut);
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(JsonOf(obj->Data()), "\"NEW\"");
}

// A mode Action sends its byte as an Action but keeps the stored mode (3 from the earlier Get) and
// reports nothing. A bool input is refused with ErrUnknownData before sending.
TEST(Write, ModeActionSendsTheByteWithoutStoringOrReporting) {
  auto obj = NewDevModeNumber();
  FakeRequester r;
  r.Answer({3});
  ASSERT_FALSE(obj->Get(r, Any(), nullptr));
  // Drops the Get's report, so any report left afterwards could only come from the Action.
  r.reports.clear();
  r.Answer({});
  ASSERT_FALSE(obj->Action(r, Any(RawJson{"4"})));
  ASSERT_EQ(r.sent.size(), 2u);
  EXPECT_EQ(r.sent[1].kind, Kind::Action);
  EXPECT_EQ(r.sent[1].payload, Bytes{4});
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(JsonOf(obj->Data()), "3");
  EXPECT_EQ(obj->Action(r, Any(true)), ErrUnknownData);
  EXPECT_EQ(r.sent.size(), 2u);
}

// Restart (id 4), EEPROM/QSPI clear (5) and the schedule action (8) ignore their input:
// Bytes{1,2,3} still goes out with no payload. Each reports once, and only the schedule object is
// also an Updater.
TEST(Write, PlainActionsAndTheScheduleActionSendNoPayload) {
  struct Case {
    std::shared_ptr<DeviceObject> obj;
    ObjectId id;
    bool updater;
  };
  Case cases[] = {{std::make_shared<DevRestart>(), 4, false},
                  {std::make_shared<DevEepromQspiClear>(), 5, false},
                  {NewObjScheduleInterview(), 8, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.id));
    EXPECT_EQ(c.obj->ObjectId(), c.id);
    FakeRequester r;
    r.Answer({});
    ASSERT_FALSE(dynamic_cast<Actor&>(*c.obj).Action(r, Any(Bytes{1, 2, 3})));
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].id, c.id);
    EXPECT_EQ(r.sent[0].kind, Kind::Action);
    EXPECT_FALSE(r.sent[0].hasPayload);
    EXPECT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(dynamic_cast<Updater*>(c.obj.get()) != nullptr, c.updater);
  }
}

}  // namespace
}  // namespace object::test
