// Meter results: the 19-byte request in its three input forms, and the record built from each
// answer by format.

#include <gtest/gtest.h>

#include "fake_requester.hpp"
#include "object/results_from_meter.hpp"

namespace object::test {
namespace {

// The request as JSON text: each scalar is a quoted string and the id arrays are plain numbers,
// matching kRequestBytes field by field.
const char* kRequestJson =
    R"({"result_type":"1","result_from":"1","dev_id":{"primary_addr":"5",)"
    R"("secondary_addr":[120,86,52,18],"man_id":[1,2],"conf":[3,4],"version":"6",)"
    R"("device_type":"7"},"format":"1","year":"2023","month":"9","res_number":"2"})";
// The expected 19 bytes in order: result type 01, result from 01, primary address 05, secondary
// address 78 56 34 12 (120, 86, 52, 18 in hex), man id 01 02, conf 03 04, version 06, device type
// 07, format 01, year 2023 = 0x07E7 sent low byte first as E7 07, month 09, res number 02, then
// 00.
const char* kRequestBytes = "01 01 05 78 56 34 12 01 02 03 04 06 07 01 E7 07 09 02 00";
// The dev_id object as it comes back in the record's JSON; RecordByFormat and
// RecordReadsBackFromJson both reuse it.
const char* kDevId =
    R"({"primary_addr":"5","secondary_addr":[120,86,52,18],"man_id":[1,2],"conf":[3,4],)"
    R"("version":"6","device_type":"7"})";

// Builds the record form of kRequestJson; only the format varies, so RecordByFormat can choose how
// the answer is decoded.
ResultsFromMeterRequest Request(std::uint8_t format) {
  ResultsFromMeterRequest q;
  q.ResultType = 1;
  q.ResultFrom = 1;
  q.DevId.PrimaryAddr = 5;
  q.DevId.SecondaryAddr = {120, 86, 52, 18};
  q.DevId.ManId = {1, 2};
  q.DevId.Conf = {3, 4};
  q.DevId.Version = 6;
  q.DevId.DeviceType = 7;
  q.Format = format;
  q.Year = 2023;
  q.Month = 9;
  q.ResNumber = 2;
  return q;
}

// Every accepted form must send exactly one Get to object 7 with the expected payload. Every
// refused form must fail with an error whose text contains the fragment and must send nothing.
TEST(Results, RequestForms) {
  struct Case {
    const char* name;
    Any data;
    Bytes payload;
    const char* error;
  };
  // shortList has 18 bytes and longList 20: a longer byte list goes out unchanged, while a shorter
  // one is refused with an error naming 19.
  Bytes shortList = Hex(kRequestBytes);
  shortList.pop_back();
  Bytes longList = Hex(kRequestBytes);
  longList.push_back(0xAA);
  // The year has to be a quoted number: a bare 2023 and the text "x" both fail on year. Raw JSON
  // and an empty Any are not accepted forms.
  const Case cases[] = {
      {"JSON text", Any(kRequestJson), Hex(kRequestBytes), nullptr},
      {"record", Any(Request(1)), Hex(kRequestBytes), nullptr},
      {"byte list sent as given", Any(longList), longList, nullptr},
      {"byte list too short", Any(shortList), {}, "19"},
      {"year as a bare number", Any(R"({"year":2023})"), {}, "year"},
      {"year not a number", Any(R"({"year":"x"})"), {}, "year"},
      {"raw JSON refused", Any(RawJson{kRequestJson}), {}, "unknown data"},
      {"nothing", Any(), {}, "unknown data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = NewResultsFromMeter();
    FakeRequester r;
    // An answer is queued even for refused cases, so r.sent staying empty shows the input is
    // rejected before any exchange.
    r.Answer({0, 0, 0});
    zor::Error err = obj->Get(r, c.data, nullptr);
    if (c.error) {
      ASSERT_TRUE(err);
      EXPECT_NE(err.Text().find(c.error), std::string::npos) << err.Text();
      EXPECT_TRUE(r.sent.empty());
    } else {
      ASSERT_FALSE(err) << err.Text();
      ASSERT_EQ(r.sent.size(), 1u);
      EXPECT_EQ(r.sent[0].kind, Kind::Get);
      EXPECT_EQ(r.sent[0].id, 7);
      EXPECT_EQ(r.sent[0].payload, c.payload);
    }
  }
}

// Answer layout traced from the cases: byte 0 is the status, bytes 1 and 2 a signed little-endian
// number (03 00 is 3, FF FF is -1), and the rest are the result bytes. Format 1 keeps them as text
// and splits on ';' ("A;B" becomes ["A","B"], empty text becomes [""]). Format 0 writes spaced
// hex, and any other format writes base64 ("A;B" becomes QTtC). nameData is null except in format
// 1.
TEST(Results, RecordByFormat) {
  struct Case {
    const char* name;
    std::uint8_t format;
    std::optional<Bytes> answer;
    const char* json;
  };
  // In every case the record ends with the request's dev_id and a month equal to the zero time
  // point.
  const std::string tail =
      std::string(R"(,"dev_id":)") + kDevId + R"(,"month":"0001-01-01T00:00:00Z"})";
  const Case cases[] = {
      {"CSV", 1, Hex("00 03 00 41 3B 42"),
       R"({"status":"0","number":"3","data":"A;B","nameData":["A","B"])"},
      {"BIN", 0, Hex("00 03 00 41 3B 42"),
       R"({"status":"0","number":"3","data":"41 3B 42","nameData":null)"},
      {"other format", 2, Hex("05 FF FF 41 3B 42"),
       R"({"status":"5","number":"-1","data":"QTtC","nameData":null)"},
      {"CSV without result bytes", 1, Hex("00 00 00"),
       R"({"status":"0","number":"0","data":"","nameData":[""])"},
      {"CSV empty fields kept", 1, Hex("00 01 00 3B 41 3B"),
       R"({"status":"0","number":"1","data":";A;","nameData":["","A",""])"},
      {"BIN without result bytes", 0, Hex("07 01 00"),
       R"({"status":"7","number":"1","data":"","nameData":null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto obj = NewResultsFromMeter();
    FakeRequester r;
    r.Answer(*c.answer);
    ASSERT_FALSE(obj->Get(r, Any(Request(c.format)), nullptr));
    EXPECT_EQ(JsonOf(obj->Data()), c.json + tail);
    // Each successful Get reports the object exactly once.
    EXPECT_EQ(r.reports.size(), 1u);
  }
}

// An answer shorter than three bytes sets only the fields it reaches. {4} replaces Status and
// keeps Number 3 from the earlier answer, and a bare answer keeps both, with Data left empty.
TEST(Results, ShortAnswersLeaveTheFieldsTheyDoNotReach) {
  auto obj = NewResultsFromMeter();
  FakeRequester r;
  r.Answer(Hex("00 03 00"));
  ASSERT_FALSE(obj->Get(r, Any(Request(1)), nullptr));
  r.Answer(Bytes{4});
  ASSERT_FALSE(obj->Get(r, Any(Request(1)), nullptr));
  EXPECT_EQ(obj->Record().Status, 4);
  EXPECT_EQ(obj->Record().Number, 3);
  r.AnswerBare();
  ASSERT_FALSE(obj->Get(r, Any(Request(0)), nullptr));
  EXPECT_EQ(obj->Record().Status, 4);
  EXPECT_EQ(obj->Record().Number, 3);
  EXPECT_EQ(obj->Record().Data, "");
}

// Status and number decode from quoted strings, and negatives are allowed. Month is read with its
// offset and re-encoded in UTC, so midnight at +02:00 becomes 22:00Z on the previous day.
TEST(Results, RecordReadsBackFromJson) {
  Response in;
  std::stringstream text(
      std::string(R"({"status":"2","number":"-5","data":"x;y","nameData":["x","y"],)") +
      R"("dev_id":)" + kDevId + R"(,"month":"2023-09-01T00:00:00+02:00"})");
  ASSERT_FALSE(zor::json::Decode(text, in));
  EXPECT_EQ(in.Status, 2);
  EXPECT_EQ(in.Number, -5);
  EXPECT_EQ(zor::json::Encode(in.Month), "\"2023-08-31T22:00:00Z\"");
  EXPECT_EQ(in.DevId.DeviceType, 7);

  // A month that is not a time value makes Decode return an error.
  std::stringstream bad(R"({"month":"September"})");
  EXPECT_TRUE(zor::json::Decode(bad, in));
}

// requestFrom stays as text, allDevices is read as a bool, and the absent resultLast stays false.
// Id() writes the secondary address bytes [1,2,3,4] in reverse order as hex.
TEST(Results, FromToRequestJson) {
  FromToRequest q;
  std::stringstream text(R"({"result_type":"0","dev_id":{"secondary_addr":[1,2,3,4]},)"
                         R"("requestFrom":"2023-01","requestTo":"2023-03","allDevices":true})");
  ASSERT_FALSE(zor::json::Decode(text, q));
  EXPECT_EQ(q.RequestFrom, "2023-01");
  EXPECT_TRUE(q.AllDevices);
  EXPECT_FALSE(q.ResultLast);
  EXPECT_EQ(q.DevId.Id(), "04030201");
}

}  // namespace
}  // namespace object::test
