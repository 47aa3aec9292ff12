// POST "/excel" against the real server; every workbook is read back with openpyxl.

#include <gtest/gtest.h>

#include "client.hpp"
#include "support/xlsx_dump.hpp"

namespace {

using namespace apitest;
using zor::json::Json;

// Each test gets its own server; SetUp creates a session under the token, so requests that send it
// as a Bearer are accepted.
struct ExcelFixture : ::testing::Test {
  TestServer server;
  std::string token = "excel-test-token";
  void SetUp() override { server.service->Sessions().getOrNewInstance(token); }

  http::response<http::string_body> post(const std::string& body) {
    return Fetch(server.port, http::verb::post, "/excel", {{"Authorization", "Bearer " + token}},
                 body);
  }
  // Expects 200, then reads the decoded workbook back; null on any failure, which is why tests
  // assert it is not null before looking inside.
  Json workbook(const Json& request) {
    auto res = post(zor::json::Dump(request));
    EXPECT_EQ(res.result_int(), 200) << res.body();
    return testsupport::DumpXlsx(testsupport::DecodeFileReply(res.body()));
  }
};

TEST_F(ExcelFixture, HeaderRowWidthsAndOneRecord) {
  Json rec = Json::parse(R"({"status":"2","number":"-1","data":"01 02","nameData":null,
      "dev_id":{"primary_addr":"5","secondary_addr":[120,86,52,18],"man_id":[1,2],"conf":[3,4],
      "version":"6","device_type":"7"},"month":"2023-09-01T00:00:00Z","unknown":1})");
  // Five widths for four header columns: 0 and -3 for B and C, 9 for E beyond the header.
  Json req = {{"header", {"secondary address", "number", "status", "data"}},
              {"width", {20, 0, -3, 70, 9}},
              {"data", {rec}}};
  Json book = workbook(req);
  ASSERT_FALSE(book.is_null());
  EXPECT_EQ(book["sheets"], Json::array({"Sheet1"}));
  const Json& cells = book["cells"];
  EXPECT_EQ(cells["A1"]["value"], "secondary address");
  EXPECT_EQ(cells["D1"]["value"], "data");
  // The address column comes from dev_id.secondary_addr and must stay text, not a number.
  EXPECT_EQ(cells["A2"]["value"], "12345678");
  EXPECT_EQ(cells["A2"]["type"], "s");
  // The string "-1" under number is written as a numeric cell.
  EXPECT_EQ(cells["B2"]["value"], -1);
  EXPECT_EQ(cells["B2"]["type"], "n");
  // status stays the text it was sent as.
  EXPECT_EQ(cells["C2"]["value"], "2");
  EXPECT_EQ(cells["C2"]["type"], "s");
  EXPECT_EQ(cells["D2"]["value"], "01 02");
  EXPECT_EQ(book["maxRow"], 2);
  // Widths beyond the header's columns still apply; 0 and below keep the default.
  EXPECT_EQ(book["widths"], Json({{"A", 20.0}, {"D", 70.0}, {"E", 9.0}}));
}

TEST_F(ExcelFixture, CellTypesFollowTheJsonValues) {
  Json rec = Json::parse(R"({"status":"0","number":"3","data":null,
      "dev_id":{"secondary_addr":[1,0,0,0]}})");
  struct Case {
    Json value;
    std::string type;  // openpyxl's data type; empty: no cell
    Json read;
  };
  // Each case becomes both a header cell and the "data" of one record, so both paths into a cell
  // are checked.
  const std::vector<Case> cases = {
      {"text", "s", "text"},
      {2.5, "n", 2.5},
      {true, "b", true},
      {nullptr, "", nullptr},
      {Json::array({1, "a"}), "s", R"([1,"a"])"},
  };
  Json header = Json::array();
  for (const auto& c : cases)
    header.push_back(c.value);
  Json data = Json::array();
  for (const auto& c : cases) {
    rec["data"] = c.value;
    data.push_back(rec);
  }
  Json book = workbook({{"header", header}, {"width", Json::array()}, {"data", data}});
  ASSERT_FALSE(book.is_null());
  const Json& cells = book["cells"];
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].value.dump());
    // Case i's header sits in row 1, column A+i, and its record's data in column D of row i+2;
    // e.g. i = 2 gives C1 and D4.
    const std::string header = std::string(1, char('A' + i)) + "1";
    const std::string data = "D" + std::to_string(i + 2);
    for (const auto& at : {header, data}) {
      // null writes no cell at all, in the header as in the data.
      if (cases[i].type.empty()) {
        EXPECT_FALSE(cells.contains(at)) << at;
        continue;
      }
      ASSERT_TRUE(cells.contains(at)) << at;
      EXPECT_EQ(cells[at]["type"], cases[i].type) << at;
      EXPECT_EQ(cells[at]["value"], cases[i].read) << at;
    }
    // Every record has the same secondary_addr, so every row's address is expected to be the same
    // text.
    EXPECT_EQ(cells["A" + std::to_string(i + 2)]["value"], "00000001");
  }
}

TEST_F(ExcelFixture, EmptyDataGivesTheHeaderOnly) {
  Json book = workbook({{"header", {"a", "b"}}, {"width", Json::array()}, {"data", Json::array()}});
  ASSERT_FALSE(book.is_null());
  // Only the header row exists, and with an empty width list no column has a width.
  EXPECT_EQ(book["maxRow"], 1);
  EXPECT_EQ(book["cells"]["B1"]["value"], "b");
  EXPECT_TRUE(book["widths"].empty());
}

TEST_F(ExcelFixture, RefusedRequests) {
  // status is given by a name instead of a number, which the service must refuse.
  Json byName = Json::parse(R"({"header":[],"width":[],"data":[{"status":"TRANSACTION_OK",
      "number":"1"}]})");
  // A month that is not a date, then a body that is not JSON at all.
  Json badMonth = Json::parse(R"({"data":[{"status":"0","number":"1","month":"September"}]})");
  for (const std::string& body : {byName.dump(), badMonth.dump(), std::string("{not json")}) {
    SCOPED_TRACE(body);
    auto res = post(body);
    EXPECT_EQ(res.result_int(), 500);
    auto err = Json::parse(res.body(), nullptr, false);
    ASSERT_TRUE(err.is_object()) << res.body();
    EXPECT_FALSE(err.value("error", "").empty());
    // A refused request must not carry a workbook of any kind.
    EXPECT_EQ(res.body().find("file"), std::string::npos);
  }
  // No Authorization header at all gets the same answer as a token with no session.
  auto noToken = Fetch(server.port, http::verb::post, "/excel", {}, "{}");
  EXPECT_EQ(noToken.result_int(), 500);
  EXPECT_EQ(noToken.body(), R"({"error":"TokenExpired"})");
  auto unknown =
      Fetch(server.port, http::verb::post, "/excel", {{"Authorization", "Bearer nobody"}}, "{}");
  EXPECT_EQ(unknown.body(), R"({"error":"TokenExpired"})");
}

}  // namespace
