// Reads of the value objects: how each decodes its answer, what it reports, and that short or
// missing payloads leave the value as it was.

#include <gtest/gtest.h>

#include <optional>

#include "fake_requester.hpp"
#include "object/active_addr_mode.hpp"
#include "object/date_time.hpp"
#include "object/dst_begin.hpp"
#include "object/dst_enable.hpp"
#include "object/fw_version.hpp"
#include "object/mode_number.hpp"
#include "object/obj_schedule_interview.hpp"
#include "object/serial_number.hpp"
#include "object/zor_simple_addr.hpp"

namespace object::test {
namespace {

using Factory = std::shared_ptr<DeviceObject> (*)();
// One instance per object type gives a plain function pointer that fits in the case table.
template <typename T>
std::shared_ptr<DeviceObject> Make() {
  return std::make_shared<T>();
}

// When first is set, it is read before answer, so the expected data shows what a short or bare
// answer leaves behind.
struct ReadCase {
  const char* name;
  Factory make;
  std::optional<Bytes> first;   // an earlier answer, to show what a short one leaves
  std::optional<Bytes> answer;  // nullopt: an answer without payload area
  const char* data;             // Data() in JSON after the read
};

TEST(Read, DecodesAndReports) {
  const Bytes clock = Hex("07 E8 03 1F 07 03 00 00 00 FF 4C 80");
  const char* clockJson =
      R"({"year":2024,"month":3,"day_of_month":31,"day_of_week":7,"hour":3,"minute":0,)"
      R"("second":0,"hundredths":0,"deviation":-180,"status":128})";
  // Serial numbers use the first 16 bytes and stop at the first zero; fewer than 16 bytes leave
  // the earlier value. Mode takes its first byte and keeps its value on an empty or bare answer.
  // dst reads 0x01 and 0x7F as true and 0x80 and 0xFF as false, and a bare answer leaves it false
  // after an earlier true. The clock needs 12 bytes; 11 leave the earlier value.
  const ReadCase cases[] = {
      {"serial 16 bytes", Make<DevSerialNumber>, {}, Bytes(16, 'A'), "\"AAAAAAAAAAAAAAAA\""},
      {"serial zero at 8",
       Make<DevSerialNumber>,
       {},
       Hex("31 32 33 34 35 36 37 38 00 39 39 39 39 39 39 39"),
       "\"12345678\""},
      {"serial extra bytes ignored",
       Make<DevSerialNumber>,
       {},
       Bytes(20, 'B'),
       "\"BBBBBBBBBBBBBBBB\""},
      {"serial short leaves value", Make<DevSerialNumber>, Bytes(16, 'A'), Bytes(15, 'C'),
       "\"AAAAAAAAAAAAAAAA\""},
      {"serial keeps other bytes",
       Make<DevSerialNumber>,
       {},
       Hex("20 41 FF 20 00 00 00 00 00 00 00 00 00 00 00 00"),
       "\" A\xEF\xBF\xBD \""},
      {"fw 32 bytes",
       Make<DevFwVersion>,
       {},
       Bytes(32, 'v'),
       "\"vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv\""},
      {"mode", Make<DevModeNumber>, {}, Bytes{3, 9}, "3"},
      {"mode without payload", Make<DevModeNumber>, Bytes{4}, std::nullopt, "4"},
      {"mode empty payload", Make<DevModeNumber>, Bytes{4}, Bytes{}, "4"},
      {"addr", Make<DevZorSimpleAddr>, {}, Bytes{250}, "250"},
      {"addr-mode", Make<DevActiveAddrMode>, {}, Bytes{1}, "1"},
      {"dst 0x01", Make<DstEnable>, {}, Bytes{0x01}, "true"},
      {"dst 0x7F", Make<DstEnable>, {}, Bytes{0x7F}, "true"},
      {"dst 0x80", Make<DstEnable>, {}, Bytes{0x80}, "false"},
      {"dst 0xFF", Make<DstEnable>, {}, Bytes{0xFF}, "false"},
      {"dst without payload", Make<DstEnable>, Bytes{1}, std::nullopt, "false"},
      {"clock", Make<DevDateTime>, {}, clock, clockJson},
      {"clock short leaves value", Make<DevDateTime>, clock, Bytes(11, 0), clockJson},
      {"dst begin rule",
       Make<DstBegin>,
       {},
       Hex("FF FF 03 FE 07 03 00 00 00 00 00 00"),
       R"({"year":65535,"month":3,"day_of_month":254,"day_of_week":7,"hour":3,"minute":0,)"
       R"("second":0,"hundredths":0,"deviation":0,"status":0})"},
      {"schedule",
       Make<ObjScheduleInterview>,
       {},
       Hex("04 E8 07 06 0C 07 01 37 10 00 88 FF 00"),
       R"({"every":4,"date_time":{"year":2024,"month":6,"day_of_month":12,"day_of_week":7,)"
       R"("hour":1,"minute":55,"second":16,"hundredths":0,"deviation":-120,"status":0}})"},
      {"schedule without payload", Make<ObjScheduleInterview>,
       Hex("04 E8 07 06 0C 07 01 37 10 00 88 FF 00"), std::nullopt,
       R"({"every":4,"date_time":{"year":2024,"month":6,"day_of_month":12,"day_of_week":7,)"
       R"("hour":1,"minute":55,"second":16,"hundredths":0,"deviation":-120,"status":0}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = c.make();
    auto& getter = dynamic_cast<Getter&>(*obj);
    FakeRequester r;
    if (c.first) {
      r.Answer(*c.first);
      ASSERT_FALSE(getter.Get(r, Any(), nullptr));
    }
    if (c.answer) {
      r.Answer(*c.answer);
    } else {
      r.AnswerBare();
    }
    // The text argument shows that it changes nothing; each Get sends a request without payload to
    // the object's own id.
    ASSERT_FALSE(getter.Get(r, Any("ignored"), nullptr));
    const Sent& sent = r.sent.back();
    EXPECT_EQ(sent.kind, Kind::Get);
    EXPECT_EQ(sent.id, obj->ObjectId());
    EXPECT_FALSE(sent.hasPayload);
    // Each successful Get reports once, even when the answer was short or bare, so a case with an
    // earlier answer expects two reports.
    EXPECT_EQ(r.reports.size(), c.first ? 2u : 1u);
    EXPECT_EQ(JsonOf(dynamic_cast<Updater&>(*obj).Data()), c.data);
  }
}

TEST(Read, LinkErrorIsReturnedUnchangedWithoutReport) {
  auto obj = NewDevModeNumber();
  FakeRequester r;
  r.Answer({3});
  ASSERT_FALSE(obj->Get(r, Any(), nullptr));
  r.reports.clear();
  // With nothing scripted, FakeRequester returns zor_simple::ErrTimeOut. Get passes that exact
  // error through, reports nothing and keeps the value read before.
  EXPECT_EQ(obj->Get(r, Any(), nullptr), zor_simple::ErrTimeOut);  // nothing scripted
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(JsonOf(obj->Data()), "3");
}

TEST(Read, TextForms) {
  FakeRequester r;
  auto serial = NewDevSerialNumber();
  r.Answer(Hex("31 32 00 00 00 00 00 00 00 00 00 00 00 00 00 FF"));
  ASSERT_FALSE(serial->Get(r, Any(), nullptr));
  // String lists all 16 raw bytes in decimal, zeros and 0xFF included, while Data stops at the
  // first zero.
  EXPECT_EQ(serial->String(), "serial [49 50 0 0 0 0 0 0 0 0 0 0 0 0 0 255]");

  auto clock = NewDevDateTime();
  r.Answer(Hex("07 E8 03 1F 07 03 00 00 00 FF 4C 80"));
  ASSERT_FALSE(clock->Get(r, Any(), nullptr));
  EXPECT_EQ(clock->String(), "datetime {2024 3 31 7 3 0 0 0 -180 128}");

  auto schedule = NewObjScheduleInterview();
  r.Answer(Hex("04 E8 07 06 0C 07 01 37 10 00 88 FF 00"));
  ASSERT_FALSE(schedule->Get(r, Any(), nullptr));
  EXPECT_EQ(schedule->String(),
            "every 4 year:2024,month:6,day of month:12,day of week:7,hour:1,minute:55,second:16,"
            "h:0,deviation:-120,status:0,");

  auto dst = NewDstEnable();
  // Objects that were never read print their defaults, false or 0.
  EXPECT_EQ(dst->String(), "dst enable false");
  auto mode = NewDevModeNumber();
  EXPECT_EQ(mode->String(), "mode 0");
  EXPECT_EQ(NewDevZorSimpleAddr()->String(), "addr:0");
  EXPECT_EQ(NewDevActiveAddrMode()->String(), "mode:0");
}

}  // namespace
}  // namespace object::test
