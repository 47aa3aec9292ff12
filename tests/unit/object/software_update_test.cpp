// The firmware transfer object passes values through: payload = the encoding of the input, and a
// read decodes its answer into the destination the caller gives.

#include <gtest/gtest.h>

#include "fake_requester.hpp"
#include "object/obj_software_update.hpp"

namespace object::test {
namespace {

// Each request is a selector byte followed by its arguments in little-endian order: Enabled 7,
// Block 8 (a 4-byte block number, then the data), Initiate 9, Verify 10. All of them go to object
// 13. Text, raw JSON and an empty Any are sent with no payload at all. A double goes out as its 8
// IEEE 754 bytes low byte first (1.0 is 3FF0000000000000), and a bool as one byte.
TEST(SoftwareUpdate, SendsTheEncodingOfItsInput) {
  ImageInitial header;
  header.AppVer = 0x01020304;
  header.Crc32 = 0xAABBCCDD;
  header.Identifier[0] = 0x11;
  header.AuthTag[11] = 0x22;
  header.Size = 600;
  struct Case {
    const char* name;
    Kind kind;
    Any data;
    std::optional<Bytes> payload;  // nullopt: no payload
  };
  const Case cases[] = {
      {"enable", Kind::Set, Any(List{Any(FirmwareRequest::Enabled), Any(std::uint8_t{1})}),
       Bytes{7, 1}},
      {"block", Kind::Set,
       Any(List{Any(FirmwareRequest::Block), Any(std::uint32_t{2}), Any(Bytes{0xAA, 0xBB})}),
       Hex("08 02 00 00 00 AA BB")},
      {"initiate", Kind::Action, Any(List{Any(FirmwareRequest::Initiate), Any(header)}),
       Hex("09 04 03 02 01 00 00 00 00 DD CC BB AA "  // selector, versions, CRC
           "11 00 00 00 00 00 00 00 "                 // identifier
           "00 00 00 00 00 00 00 00 00 00 00 22 "     // authentication tag
           "58 02 00 00")},                           // size 600
      {"verify", Kind::Action, Any(FirmwareRequest::Verify), Bytes{10}},
      {"text has no fixed form", Kind::Set, Any("07 01"), std::nullopt},
      {"raw JSON has no fixed form", Kind::Action, Any(RawJson{"[7,1]"}), std::nullopt},
      {"nothing", Kind::Set, Any(), std::nullopt},
      {"double", Kind::Set, Any(1.0), Hex("00 00 00 00 00 00 F0 3F")},
      {"bool", Kind::Action, Any(true), Bytes{1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = NewObjSoftwareUpdate();
    FakeRequester r;
    r.Answer({});
    // The case decides whether the input goes through Set or Action, and the request kind must
    // match.
    zor::Error err = c.kind == Kind::Set ? obj->Set(r, c.data) : obj->Action(r, c.data);
    ASSERT_FALSE(err) << err.Text();
    ASSERT_EQ(r.sent.size(), 1u);
    EXPECT_EQ(r.sent[0].kind, c.kind);
    EXPECT_EQ(r.sent[0].id, 13);
    EXPECT_EQ(r.sent[0].hasPayload, c.payload.has_value());
    if (c.payload) {
      EXPECT_EQ(r.sent[0].payload, *c.payload);
    }
    EXPECT_EQ(r.reports.size(), 1u);
  }
}

// A Status read sends only the selector byte 3 and decodes the answer into the caller's value by
// that value's type. A uint8 takes the first byte (3 of {3,9}), and a uint32 takes four
// little-endian bytes (02 01 00 00 is 258). A short answer, a missing payload or a text
// destination leaves the destination unchanged and Data() null, yet Get still succeeds and reports
// once.
TEST(SoftwareUpdate, ReadDecodesIntoTheDestination) {
  struct Case {
    const char* name;
    Any res;
    std::optional<Bytes> answer;
    const char* res_after;   // JSON of the destination afterwards
    const char* data_after;  // JSON of Data() afterwards
  };
  const Case cases[] = {
      {"status byte", Any(std::uint8_t{0}), Bytes{3, 9}, "3", "3"},
      {"block number", Any(std::uint32_t{0}), Hex("02 01 00 00"), "258", "258"},
      {"too short keeps destination", Any(std::uint32_t{7}), Hex("02 01"), "7", "null"},
      {"no payload", Any(std::uint8_t{5}), std::nullopt, "5", "null"},
      {"text destination has no form", Any(std::string("x")), Bytes{1}, "\"x\"", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = NewObjSoftwareUpdate();
    FakeRequester r;
    if (c.answer) {
      r.Answer(*c.answer);
    } else {
      r.AnswerBare();
    }
    Any res = c.res;
    ASSERT_FALSE(obj->Get(r, Any(FirmwareRequest::Status), &res));
    EXPECT_EQ(r.sent[0].payload, Bytes{3});
    EXPECT_EQ(JsonOf(res), c.res_after);
    EXPECT_EQ(JsonOf(obj->Data()), c.data_after);
    EXPECT_EQ(r.reports.size(), 1u);
  }
}

// With no destination nothing is decoded, so Data() stays empty and String() prints "<nil>". The
// read is still reported.
TEST(SoftwareUpdate, ReadWithoutDestinationStillReports) {
  auto obj = NewObjSoftwareUpdate();
  FakeRequester r;
  r.Answer({1});
  ASSERT_FALSE(obj->Get(r, Any(FirmwareRequest::Enabled), nullptr));
  EXPECT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(obj->String(), "<nil>");
}

// The limit is 1024 bytes. 1025 returns ErrFrameTooLong without sending, and no answer even needs
// to be queued; exactly 1024 is sent.
TEST(SoftwareUpdate, PayloadOverTheLimitIsRefusedBeforeSending) {
  auto obj = NewObjSoftwareUpdate();
  FakeRequester r;
  EXPECT_EQ(obj->Set(r, Any(Bytes(1025, 0))), zor_simple::ErrFrameTooLong);
  EXPECT_TRUE(r.sent.empty());
  r.Answer({});
  EXPECT_FALSE(obj->Set(r, Any(Bytes(1024, 0))));
  EXPECT_EQ(r.sent.size(), 1u);
}

}  // namespace
}  // namespace object::test
