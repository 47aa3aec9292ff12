// The compound WebSocket operations against the simulator: what each sends to the device, in
// which order, and what the browser gets back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "link_fixture.hpp"
#include "process.hpp"

namespace {

using namespace linktest;
using zor::json::Json;

// One request frame as the "log" line "<-- ..." shows it.
struct Sent {
  // Byte 3 of the frame.
  int kind = 0;
  // Byte 4: the object the request addresses.
  int id = 0;
  // Bytes from index 9 up to, not including, the last two.
  std::vector<int> payload;
};

// Turns each request log line ("<-- " followed by space-separated hex bytes) back into numbers;
// answer lines are skipped.
std::vector<Sent> SentFrames(const std::vector<Json>& messages) {
  std::vector<Sent> out;
  for (const auto& line : Logs(messages)) {
    if (line.rfind("<-- ", 0) != 0) continue;
    std::vector<int> b;
    // Each byte takes three characters after the four-character prefix, so bytes start at 4, 7, 10
    // and so on; i + 1 < size keeps both hex digits inside the line.
    for (std::size_t i = 4; i + 1 < line.size(); i += 3)
      b.push_back(std::stoi(line.substr(i, 2), nullptr, 16));
    Sent s;
    s.kind = b.at(3);
    s.id = b.at(4);
    // Only frames longer than nine bytes get a payload, with the last two bytes left out.
    if (b.size() > 9) s.payload.assign(b.begin() + 9, b.end() - 2);
    out.push_back(s);
  }
  return out;
}

// A results request in short: "INFO 2023-09 from 1" or "GET 4 2023-09 from 0" (the number read
// as the signed count it was taken from).
template <class Payload>
std::string Results(const Payload& p) {
  // Year and number are little-endian byte pairs; << binds tighter than |, so bytes 0xE7 and 0x07
  // give 0x07E7 = 2023.
  const int year = p.at(14) | p.at(15) << 8, month = p.at(16);
  // The cast makes the count signed: bytes 0xFF, 0xFF read as -1, as the negative-count case
  // expects.
  const int number = std::int16_t(p.at(17) | p.at(18) << 8);
  char text[64];
  // Byte 0 picks the request kind; byte 1 is printed as the "from" value in both kinds.
  if (p[0] == 0) {
    std::snprintf(text, sizeof text, "INFO %04d-%02d from %d", year, month, int(p[1]));
  } else {
    std::snprintf(text, sizeof text, "GET %d %04d-%02d from %d", number, year, month, int(p[1]));
  }
  return text;
}

// The results requests that reached the device since recording began.
std::vector<std::string> RecordedResults(const devsim::Device& device) {
  std::vector<std::string> out;
  // Recorded requests share the payload layout of logged frames, so both are shortened the same
  // way.
  for (const auto& q : device.Recorded())
    out.push_back(Results(q.payload));
  return out;
}

std::vector<std::string> ResultsRequests(const std::vector<Json>& messages) {
  std::vector<std::string> out;
  // Only frames addressed to object 7 count as results requests.
  for (const auto& s : SentFrames(messages))
    if (s.id == 7) out.push_back(Results(s.payload));
  return out;
}

// A reading ends with either its data or an error, so tests wait for whichever comes.
bool IsDeviceData(const Json& m) {
  return m.at("code") == "deviceData" || m.at("code") == "errorText";
}

// The first meter of the simulator's table as the browser sends it.
const Json kMeter = Json::parse(R"({"primary_addr":"1","secondary_addr":[120,86,52,18],)"
                                R"("man_id":[0,0],"conf":[0,0],"version":"0","device_type":"4"})");

// The request travels as a JSON string inside the message, not as a nested object.
std::string ReadFlashMessage(Json request) {
  return Json{{"readFlash", {{"id", 7}, {"request", request.dump()}}}}.dump();
}

std::string Month(int back) {
  using namespace std::chrono;
  year_month_day today{floor<days>(system_clock::now())};
  // Subtracting months carries into the year, so one month back from a January gives December of
  // the year before.
  year_month m = year_month{today.year(), today.month()} - months{back};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u", int(m.year()), unsigned(m.month()));
  return text;
}

// The counted "progress" records as "done/total unit", in order.
std::vector<std::string> Counts(const std::vector<Json>& messages) {
  std::vector<std::string> out;
  for (const auto& m : OfCode(messages, "progress")) {
    const Json& d = m.at("data");
    // Progress records without a done count, such as start texts or the null end marker, are
    // skipped; numbers print as JSON, so done 1, total 3, unit months gives "1/3 months".
    if (!d.is_object() || !d.contains("done")) continue;
    out.push_back(d.at("done").dump() + "/" + d.at("total").dump() + " " +
                  d.at("unit").get<std::string>());
  }
  return out;
}

// The frames of object `id` that went out ("<--") and came back ("-->").
std::pair<std::size_t, std::size_t> Exchanged(const std::vector<Json>& messages, int id) {
  std::pair<std::size_t, std::size_t> n{0, 0};
  for (const auto& line : Logs(messages)) {
    // Offset 16 is byte 4 (4 + 3 × 4), the same object byte SentFrames reads; lines shorter than
    // 20 characters have no such byte and are skipped.
    if (line.size() < 20 || std::stoi(line.substr(16, 2), nullptr, 16) != id) continue;
    if (line.rfind("<-- ", 0) == 0) ++n.first;
    if (line.rfind("--> ", 0) == 0) ++n.second;
  }
  return n;
}

bool IsProgressEnd(const Json& m) {
  return m.at("code") == "progress" && m.at("data").is_null();
}

// Each test gets a fresh rig with session "ops" already linked, and the linking messages are
// drained so they do not show up in the test's results.
class Ops : public ::testing::Test {
 protected:
  void SetUp() override {
    ws = rig.Browser("ops");
    rig.Link("ops", *ws);
    Drain(*ws);
  }
  Rig rig;
  std::unique_ptr<apitest::WsClient> ws;
};

// With result_from "0" the requested months are ignored: one INFO and four GETs, all with 0001-01
// and from 0, give four records numbered 1 to 4.
TEST_F(Ops, ReadFlashFromFlashReadsEveryResultOfOneMeter) {
  Json q = {{"result_from", "0"},
            {"dev_id", kMeter},
            {"format", "1"},
            {"requestFrom", "2023-09"},
            {"requestTo", "2023-11"}};
  ws->Send(ReadFlashMessage(q));
  auto got = Until(*ws, IsDeviceData);
  ASSERT_EQ(got.back().at("code"), "deviceData") << got.back().dump();
  EXPECT_EQ(ResultsRequests(got),
            (std::vector<std::string>{"INFO 0001-01 from 0", "GET 1 0001-01 from 0",
                                      "GET 2 0001-01 from 0", "GET 3 0001-01 from 0",
                                      "GET 4 0001-01 from 0"}));
  const Json& d = got.back().at("data");
  EXPECT_EQ(d.at("devId"), Json::parse("[120,86,52,18]"));
  ASSERT_EQ(d.at("data").size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.at("data")[i].at("number"), std::to_string(i + 1));
    EXPECT_EQ(d.at("data")[i].at("month"), "0001-01-01T00:00:00Z");
    EXPECT_EQ(d.at("data")[i].at("dev_id").at("secondary_addr"), kMeter.at("secondary_addr"));
  }
  // Every answer was also reported as object 7's value (the last may follow "deviceData").
  auto later = Drain(*ws);
  got.insert(got.end(), later.begin(), later.end());
  // Five data messages: one per request, the INFO included.
  EXPECT_EQ(OfCode(got, "data").size(), 5u);
  auto progress = OfCode(got, "progress");
  ASSERT_GE(progress.size(), 1u);
  // The first progress message carries the ui.getObject text.
  EXPECT_EQ(progress[0].at("data").at("text"), "ui.getObject");
}

// With result_from "1" each month from requestFrom to requestTo gets an INFO, while every GET
// names requestFrom and is numbered 1, 2, 3 in order.
TEST_F(Ops, ReadFlashWalksTheCardMonths) {
  struct Case {
    const char* name;
    std::string from, to;
    std::vector<std::string> infos;  // the INFO requests in order
    std::size_t records;             // 0: as many as the device counted
  };
  const std::vector<Case> cases = {
      {"old months: counted, nothing to read",
       "2023-09",
       "2023-11",
       {"INFO 2023-09 from 1", "INFO 2023-10 from 1", "INFO 2023-11 from 1"},
       0},
      {"across the year's end",
       "2023-12",
       "2024-01",
       {"INFO 2023-12 from 1", "INFO 2024-01 from 1"},
       0},
      {"later than to", "2023-11", "2023-09", {}, 0},
      {"last month, read in full", Month(1), Month(1), {"INFO " + Month(1) + " from 1"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json q = {{"result_from", "1"},
              {"dev_id", kMeter},
              {"format", "0"},
              {"requestFrom", c.from},
              {"requestTo", c.to}};
    ws->Send(ReadFlashMessage(q));
    auto got = Until(*ws, IsDeviceData);
    ASSERT_EQ(got.back().at("code"), "deviceData") << got.back().dump();
    // INFO and GET requests are separated; each GET is checked for its place in the count and its
    // month.
    auto asked = ResultsRequests(got);
    std::vector<std::string> infos;
    int gets = 0;
    for (const auto& a : asked) {
      if (a.rfind("INFO", 0) == 0) {
        infos.push_back(a);
      } else {
        ++gets;
        EXPECT_EQ(a, "GET " + std::to_string(gets) + " " + c.from + " from 1");
      }
    }
    EXPECT_EQ(infos, c.infos);
    const Json& records = got.back().at("data").at("data");
    // One record per GET answered.
    EXPECT_EQ(records.size(), std::size_t(gets));
    // Only for the month just past are records required: at least 28, dated on its first day.
    if (c.from == Month(1)) {
      EXPECT_GE(gets, 28);
      EXPECT_EQ(records[0].at("month"), c.from + "-01T00:00:00Z");
    }
    // Drained so late messages do not leak into the next case.
    Drain(*ws);
  }
}

// Over all meters the table (object 6) is read first, then each meter gets the same run of
// requests; res_number picks how many GETs, resultLast only the last, and the card and months do
// not change the requests.
TEST_F(Ops, ReadFlashOverAllMetersWithAndWithoutTheLastOnly) {
  struct Case {
    const char* name;
    bool last;
    std::optional<std::int16_t> count;  // forced INFO count; nothing: the meters' own
    std::vector<std::string> perMeter;
  };
  const std::vector<Case> cases = {
      {"the first two of each",
       false,
       std::nullopt,
       {"INFO 0001-01 from 0", "GET 1 0001-01 from 0", "GET 2 0001-01 from 0"}},
      {"the last of each", true, std::nullopt, {"INFO 0001-01 from 0", "GET 4 0001-01 from 0"}},
      // The last of none is still asked for, once, under the count itself.
      {"the last when none are counted", true, 0, {"INFO 0001-01 from 0", "GET 0 0001-01 from 0"}},
      {"the last of a negative count", true, -1, {"INFO 0001-01 from 0", "GET -1 0001-01 from 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A forced count replaces what each meter's INFO reports; recording restarts so only this
    // case's requests are compared.
    rig.sim->device().SetResultCount(c.count);
    rig.sim->device().RecordRequests(7);
    // The card and the months are ignored over all meters.
    Json q = {{"result_from", "1"},    {"allDevices", true}, {"resultLast", c.last},
              {"res_number", "2"},     {"format", "1"},      {"requestFrom", "2023-01"},
              {"requestTo", "2023-05"}};
    ws->Send(ReadFlashMessage(q));
    auto got = Until(*ws, IsDeviceData);
    ASSERT_EQ(got.back().at("code"), "deviceData") << got.back().dump();
    auto frames = SentFrames(got);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].id, 6);  // the table first
    std::vector<std::string> expected;
    // The per-meter pattern repeats once per meter in the simulator's table.
    for (std::size_t m = 0; m < rig.sim->device().Meters().size(); ++m)
      expected.insert(expected.end(), c.perMeter.begin(), c.perMeter.end());
    EXPECT_EQ(ResultsRequests(got), expected);
    // The device saw exactly the requests the log shows.
    EXPECT_EQ(RecordedResults(rig.sim->device()), expected);
    const Json& d = got.back().at("data");
    // The all-meters reading reports devId as four 0xFF bytes.
    EXPECT_EQ(d.at("devId"), Json::parse("[255,255,255,255]"));
    // Every request but each meter's INFO yields one record; eight meters with the first-two
    // pattern give 24 requests and 16 records.
    EXPECT_EQ(d.at("data").size(), expected.size() - rig.sim->device().Meters().size());
    // With a forced count the single last record carries that count as its number, even 0 or -1.
    if (c.count) {
      for (const auto& record : d.at("data"))
        EXPECT_EQ(record.at("number"), std::to_string(*c.count));
    }
    Drain(*ws);
  }
}

// When object 7 never answers the browser gets only ui.timeout as errorText; a request that is not
// an object is refused with an errorText too.
TEST_F(Ops, ReadFlashFailureSendsOnlyTheError) {
  rig.sim->faults().silentId = 7;
  Json q = {{"result_from", "0"}, {"dev_id", kMeter}};
  ws->Send(ReadFlashMessage(q));
  auto got = Until(*ws, IsDeviceData);
  EXPECT_EQ(got.back(), Json::parse(R"({"code":"errorText","data":"ui.timeout"})"));
  // -1 switches the silence off again.
  rig.sim->faults().silentId = -1;
  ws->Send(ReadFlashMessage(Json("not a request")));
  got = Until(*ws, IsDeviceData);
  EXPECT_EQ(got.back().at("code"), "errorText");
}

// Switching off writes only object 17; switching on writes 18 and 19 first, then 17; every frame
// is of kind 1.
TEST_F(Ops, DstEnableWritesTheRulesOnlyWhenSwitchingOn) {
  struct Case {
    bool on;
    std::vector<int> ids;
  };
  for (const Case& c : {Case{false, {17}}, Case{true, {18, 19, 17}}}) {
    SCOPED_TRACE(c.on);
    ws->Send(Json{{"dstEnable", c.on}}.dump());
    auto got = Until(
        *ws, [](const Json& m) { return m.at("code") == "progress" && m.at("data").is_null(); });
    std::vector<int> ids;
    for (const auto& s : SentFrames(got)) {
      EXPECT_EQ(s.kind, 1);
      ids.push_back(s.id);
      if (s.id == 18) {
        EXPECT_EQ(s.payload, (std::vector<int>{0xFF, 0xFF, 3, 0xFE, 7, 3, 0, 0, 0, 0, 0, 0}));
      }
      if (s.id == 19) {
        EXPECT_EQ(s.payload, (std::vector<int>{0xFF, 0xFF, 10, 0xFE, 7, 4, 0, 0, 0, 0, 0, 0}));
      }
      if (s.id == 17) {
        // Object 17's payload is the switch itself, 1 or 0.
        EXPECT_EQ(s.payload, (std::vector<int>{c.on ? 1 : 0}));
      }
    }
    EXPECT_EQ(ids, c.ids);
    // A setObject progress text opens the operation.
    EXPECT_EQ(got.front(), Json::parse(R"({"code":"progress","data":{"text":"ui.setObject"}})"));
    Drain(*ws);
  }
}

// Stores a flat for a serial number, refuses incomplete table and flat requests, and fails to
// write the flats file.
TEST_F(Ops, FlatsAndTheMeterTable) {
  const auto home = std::filesystem::current_path();
  const auto dir =
      std::filesystem::temp_directory_path() / ("vetra-flats-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The flats are stored under "data" relative to the working directory, so the test runs in its
  // own temporary directory.
  std::filesystem::current_path(dir);
  // Back restores the working directory and removes the temporary one even when an ASSERT returns
  // early.
  struct Back {
    std::filesystem::path home, dir;
    ~Back() {
      std::filesystem::current_path(home);
      std::filesystem::remove_all(dir);
    }
  } back{home, dir};

  // A flat stored, then the table read with the serial number carries it.
  Json item = kMeter;
  // The stored item carries an empty flat; the table read must show the flat given in setFlat
  // instead.
  item["flat"] = "";
  ws->Send(
      Json{{"setFlat", {{"serialNumber", "VT2400123"}, {"item", item}, {"flat", "15"}}}}.dump());
  ws->Send(R"({"getDeviceTable":{"serialNumber":"VT2400123","object":{"id":6}}})");
  auto got = Until(*ws, [](const Json& m) { return m.at("code") == "data"; });
  ASSERT_EQ(got.back().at("code"), "data");
  EXPECT_TRUE(OfCode(got, "errorText").empty());
  EXPECT_EQ(got.back().at("data").at("id"), 6);
  EXPECT_EQ(got.back().at("data").at("data").at(0).at("flat"), "15");
  Drain(*ws);

  // A table request without its object is refused and the connection goes on.
  ws->Send(R"({"getDeviceTable":{"serialNumber":"VT2400123"}})");
  EXPECT_EQ(Until(*ws, [](const Json&) { return true; }).back(),
            Json::parse(R"({"code":"errorText","data":"ui.badRequest"})"));
  // A setFlat without an item is refused the same way.
  ws->Send(R"({"setFlat":{"serialNumber":"x","flat":"1"}})");
  EXPECT_EQ(Until(*ws, [](const Json&) { return true; }).back(),
            Json::parse(R"({"code":"errorText","data":"ui.badRequest"})"));

  // The flats file cannot be written: the rest of the message is skipped.
  std::filesystem::remove_all(dir / "data");
  testproc::WriteFile((dir / "data").string(), "a file where the folder should be");
  ws->Send(Json{{"setFlat", {{"serialNumber", "VT2400123"}, {"item", item}, {"flat", "16"}}},
                {"clearObject", {{"id", 6}}}}
               .dump());
  got = Drain(*ws);
  // Only the error arrives: the clearObject in the same message does not run and the simulator's
  // table still holds eight meters.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].at("code"), "errorText");
  EXPECT_EQ(rig.sim->device().Meters().size(), 8u);
}

// Long operations send counted progress: months for a month range, meters over all meters,
// portions for the table.
TEST_F(Ops, LongOperationsCountHowFarTheyAre) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> counts;
  };
  Json months = {{"result_from", "1"},
                 {"dev_id", kMeter},
                 {"format", "1"},
                 {"requestFrom", "2023-09"},
                 {"requestTo", "2023-11"}};
  Json meters = {{"allDevices", true}, {"res_number", "1"}};
  // requestFrom after requestTo leaves no month to read, so nothing is counted.
  Json none = months;
  none["requestFrom"] = "2023-12";
  // Eight meters in portions of three come as three portions of three, three and two; the portion
  // count starts at 1, the month and meter counts at 0.
  const std::vector<Case> cases = {
      {"one meter over three months",
       ReadFlashMessage(months),
       {"0/3 months", "1/3 months", "2/3 months", "3/3 months"}},
      {"all eight meters",
       ReadFlashMessage(meters),
       {"0/8 meters", "1/8 meters", "2/8 meters", "3/8 meters", "4/8 meters", "5/8 meters",
        "6/8 meters", "7/8 meters", "8/8 meters"}},
      {"no month to read", ReadFlashMessage(none), {}},
      // The rig's simulator answers the table of eight in portions of three.
      {"the meter table",
       R"({"getDeviceTable":{"serialNumber":"","object":{"id":6}}})",
       {"1/3 portions", "2/3 portions", "3/3 portions"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws->Send(c.message);
    auto got = Until(*ws, IsProgressEnd);
    ASSERT_TRUE(IsProgressEnd(got.back()));
    EXPECT_TRUE(OfCode(got, "errorText").empty());
    EXPECT_EQ(Counts(got), c.counts);
    for (const auto& m : OfCode(got, "progress")) {
      if (m.at("data").is_object()) {
        EXPECT_EQ(m.at("data").at("text"), "ui.getObject");
      }
    }
    Drain(*ws);
  }

  // A table in one portion has nothing to count; a reading in the background shows nothing.
  rig.sim->device().SetPortion(10);
  ws->Send(R"({"getDeviceTable":{"serialNumber":"","object":{"id":6}}})");
  auto got = Until(*ws, IsProgressEnd);
  // The two are the opening text and the closing null.
  EXPECT_EQ(OfCode(got, "progress").size(), 2u);
  EXPECT_TRUE(Counts(got).empty());
  Json background = Json::parse(ReadFlashMessage(months));
  background["readFlash"]["background"] = true;
  ws->Send(background.dump());
  got = Until(*ws, IsDeviceData);
  ASSERT_EQ(got.back().at("code"), "deviceData");
  got = Drain(*ws);
  EXPECT_TRUE(OfCode(got, "progress").empty());
}

// A slow device: a cancel sent after the first month keeps the results read before it.
TEST_F(Ops, ACancelledReadingKeepsWhatItReadAndEndsAtARequestBoundary) {
  // Twenty results per month and a 20 ms delay per answer make the reading slow enough to cancel
  // after the first month.
  rig.sim->device().SetResultCount(20);
  rig.sim->faults().delayMs = 20;
  rig.sim->device().RecordRequests(7);
  Json q = {{"result_from", "1"},
            {"dev_id", kMeter},
            {"format", "1"},
            {"requestFrom", "2023-09"},
            {"requestTo", "2023-11"}};
  ws->Send(ReadFlashMessage(q));
  auto got = Until(*ws, [](const Json& m) {
    return m.at("code") == "progress" && m.at("data").is_object() &&
           m.at("data").value("done", 0) == 1;
  });
  ASSERT_EQ(Counts(got).back(), "1/3 months");
  ws->Send(R"({"cancel":true})");
  // Waits for the end of progress, then drains whatever still follows.
  auto rest = Until(*ws, IsProgressEnd);
  got.insert(got.end(), rest.begin(), rest.end());
  auto later = Drain(*ws);
  got.insert(got.end(), later.begin(), later.end());

  // deviceData with what was read, then the cancel's error, then the end of progress.
  auto codes = apitest::Codes(got);
  // Log and data messages interleave freely, so only the other codes are checked for their order.
  std::erase_if(codes, [](const std::string& c) { return c == "log" || c == "data"; });
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(codes.end() - 3, codes.end()),
            (std::vector<std::string>{"deviceData", "errorText", "progress"}));
  EXPECT_EQ(OfCode(got, "errorText").at(0).at("data"), "ui.cancelled");
  const Json records = OfCode(got, "deviceData").at(0).at("data").at("data");

  // Every request that went out was answered, and every result answered is kept.
  const auto [sent, answered] = Exchanged(got, 7);
  // Equal counts mean the cancel never cut a request off before its answer.
  EXPECT_EQ(sent, answered);
  const auto asked = RecordedResults(rig.sim->device());
  EXPECT_EQ(asked.size(), sent);
  const auto gets = std::count_if(asked.begin(), asked.end(),
                                  [](const std::string& a) { return a.rfind("GET", 0) == 0; });
  EXPECT_EQ(records.size(), std::size_t(gets));
  // At least the first month's 20 results, fewer than the 60 of three whole months.
  EXPECT_GE(records.size(), 20u);
  EXPECT_LT(records.size(), 60u);
  // Numbers restart at 1 in each month, hence i % 20 + 1.
  for (std::size_t i = 0; i < records.size(); ++i)
    EXPECT_EQ(records[i].at("number"), std::to_string(i % 20 + 1));
  EXPECT_EQ(records[0].at("month"), "2023-09-01T00:00:00Z");

  // Nothing more is asked after the cancel.
  rig.sim->device().RecordRequests(7);
  // Recording restarts empty, so anything recorded during these 200 ms would be a request sent
  // after the cancel.
  Drain(*ws, std::chrono::milliseconds(200));
  EXPECT_TRUE(rig.sim->device().Recorded().empty());
}

// The same cancel on the table read: with one meter per portion and a 40 ms delay, the cancel
// arrives after the second portion.
TEST_F(Ops, ACancelledTableReadKeepsThePortionsRead) {
  rig.sim->device().SetPortion(1);  // eight portions of one meter
  rig.sim->faults().delayMs = 40;
  ws->Send(R"({"getDeviceTable":{"serialNumber":"","object":{"id":6}}})");
  auto got = Until(*ws, [](const Json& m) {
    return m.at("code") == "progress" && m.at("data").is_object() &&
           m.at("data").value("done", 0) == 2;
  });
  ASSERT_EQ(Counts(got).back(), "2/8 portions");
  ws->Send(R"({"cancel":true})");
  auto rest = Until(*ws, IsProgressEnd);
  got.insert(got.end(), rest.begin(), rest.end());

  EXPECT_EQ(OfCode(got, "errorText").at(0).at("data"), "ui.cancelled");
  auto tables = OfCode(got, "data");
  // The portions read before the cancel still arrive as one data message.
  ASSERT_EQ(tables.size(), 1u);
  const Json& kept = tables[0].at("data").at("data");
  // Every portion request was answered, and the kept meters match the answers.
  const auto [sent, answered] = Exchanged(got, 6);
  EXPECT_EQ(sent, answered);
  EXPECT_EQ(kept.size(), answered);  // one meter per portion
  EXPECT_GE(kept.size(), 2u);
  EXPECT_LT(kept.size(), 8u);
  EXPECT_EQ(kept.at(0).at("secondary_addr"), kMeter.at("secondary_addr"));

  // The next read starts the table afresh and reads it whole.
  rig.sim->faults().delayMs = 0;
  // Without the delay the table is read again from its first portion.
  ws->Send(R"({"getDeviceTable":{"serialNumber":"","object":{"id":6}}})");
  got = Until(*ws, [](const Json& m) { return m.at("code") == "data"; });
  EXPECT_TRUE(OfCode(got, "errorText").empty());
  ASSERT_EQ(got.back().at("code"), "data");
  EXPECT_EQ(got.back().at("data").at("data").size(), 8u);
}

// A cancel with no reading running sends nothing and does not spoil later readings, including one
// requested in the same message.
TEST_F(Ops, ACancelWithNothingRunningChangesNothing) {
  Json q = {{"result_from", "0"}, {"dev_id", kMeter}, {"format", "1"}};
  // Before anything, after a finished reading, and in the message that asks for the next one.
  ws->Send(R"({"cancel":true})");
  EXPECT_TRUE(Drain(*ws).empty());
  ws->Send(ReadFlashMessage(q));
  auto got = Until(*ws, IsDeviceData);
  ASSERT_EQ(got.back().at("code"), "deviceData");
  Drain(*ws);
  ws->Send(R"({"cancel":true})");
  Json both = Json::parse(ReadFlashMessage(q));
  both["cancel"] = true;
  ws->Send(both.dump());
  got = Until(*ws, IsDeviceData);
  ASSERT_EQ(got.back().at("code"), "deviceData") << got.back().dump();
  // All four records: the cancel in the same message did not stop this reading.
  EXPECT_EQ(got.back().at("data").at("data").size(), 4u);
  got = Drain(*ws);
  EXPECT_TRUE(OfCode(got, "errorText").empty());
}

}  // namespace
