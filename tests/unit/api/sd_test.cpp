// POST "/sd" against the real server; every report is read back with openpyxl.

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/write.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "client.hpp"
#include "support/xlsx_dump.hpp"

namespace {

using namespace apitest;
using zor::json::Json;
namespace fs = std::filesystem;

// The same boundary goes into every body built by form() and into the Content-Type header that
// post() and requestHead() send, so the server can split the parts only while the two agree.
const std::string kBoundary = "----form7MA4YWxkTrZu0gW";

// One form field. With file set, the part also gets a filename and a text/csv type, so the server
// takes it as an uploaded archive. With file cleared, it is a plain value such as the period's
// from and to.
struct Part {
  std::string name;
  std::string content;
  bool file = true;
};

// Every part opens with "--" and the boundary, then its headers, a blank line, its content and
// CRLF; the body closes with the boundary followed by "--". The filename repeats the part name,
// and the expected rows pair each meter number with the digits that begin its file name.
std::string form(const std::vector<Part>& parts) {
  std::string body;
  for (const auto& p : parts) {
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.file) body += "; filename=\"" + p.name + "\"\r\nContent-Type: text/csv";
    body += "\r\n\r\n" + p.content + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// Each test runs in a fresh working directory: the report reads ./data/devices.txt.
struct SdFixture : ::testing::Test {
  fs::path dir;
  fs::path before = fs::current_path();
  std::unique_ptr<TestServer> server;

  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. A null
    // result stops SetUp through the ASSERT.
    char tmpl[] = "/tmp/sd_testXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The working directory moves before data/devices.txt is written, so the relative path lands
    // in the temporary directory. The server starts only after the file exists.
    fs::current_path(dir);
    fs::create_directory("data");
    // Maps meter numbers to a type and a flat: 00000002 is flat "3" with type 200, and 12345678 is
    // flat "15" with type 4. 00000009 is not listed, so its row has no flat and no type.
    std::ofstream("data/devices.txt")
        << R"({"00000002":{"number":"00000002","deviceType":200,"flat":"3"},)"
        << R"("12345678":{"number":"12345678","deviceType":4,"flat":"15"}})"
        << "\n";
    start({});
  }
  // Resetting first destroys the previous server before its replacement is built, so at most one
  // server exists at a time.
  void start(api::Options options) {
    server.reset();
    server = std::make_unique<TestServer>(std::move(options));
  }
  // The server stops before the test leaves the directory it works in and before that directory is
  // removed.
  void TearDown() override {
    server.reset();
    fs::current_path(before);
    fs::remove_all(dir);
  }
  // The type can be overridden to test a wrong Content-Type; the boundary is appended either way.
  http::response<http::string_body> post(const std::string& body,
                                         const std::string& type = "multipart/form-data") {
    return Fetch(server->port, http::verb::post, "/sd",
                 {{"Content-Type", type + "; boundary=" + kBoundary}}, body);
  }
  // A status other than 200 is only an EXPECT, so DumpXlsx still runs on the reply. The callers
  // then check the book for null.
  Json report(const std::vector<Part>& parts) {
    auto res = post(form(parts));
    EXPECT_EQ(res.result_int(), 200) << res.body();
    return testsupport::DumpXlsx(testsupport::DecodeFileReply(res.body()));
  }
};

// The column header's unit scales the raw readings: with 0.001 MWh, a reading of 123456 becomes
// 123.456 MWh.
const std::string kHead = "Meter;x\r\nDate;Energy (0.001 MWh);Status\r\n";
// For 12345678 the reading of 2023-08-31 gives the previous value, 100. The reading of 2023-09-30
// gives the current value, 123.456, and 2023-10-01 lies outside the period. For 00000009 the
// expected current value is 10, taken from the 2023-09-05 reading of 1000 × 0.01, although a
// reading of 0 follows it.
const std::vector<Part> kFiles = {
    {"12345678_2023.csv",
     kHead + "2023-08-31 12:00;100000;0\r\n2023-09-30 23:00;123456;0\r\n2023-10-01;999999;0\r\n"},
    {"00000002_a.csv", "Date;Energy (1 MWh);S\r\n2023-08-01;5;0\r\n2023-09-10;7;0\r\n"},
    {"00000009_x.csv", "Date;Volume (0.01 m3);S\r\n2023-09-05;1000;0\r\n2023-09-06;0;0\r\n"},
    {"00000005.csv", "Date;Energy (0.001 MWh)\r\n2023-09-05;1000\r\n"},  // no header: no row
};
// The period includes its last day: the 2023-09-30 23:00 reading counts, while the 2023-10-01
// reading does not.
const Part kFrom{"from", "2023-09-01", false};
const Part kTo{"to", "2023-09-30", false};

TEST_F(SdFixture, ReportOfTwoUnits) {
  // The period comes between the files: the first file has to wait for it.
  Json book = report({kFiles[0], kFrom, kFiles[1], kTo, kFiles[2], kFiles[3]});
  ASSERT_FALSE(book.is_null());
  EXPECT_EQ(book["sheets"], Json::array({"Sheet1"}));
  const Json& cells = book["cells"];
  // One attribute of one cell; null when the cell or the attribute is missing.
  auto c = [&cells](const std::string& at, const char* what = "value") {
    return cells.contains(at) ? cells[at].value(what, Json()) : Json();
  };
  EXPECT_EQ(c("A1"), "Звітній період: 2023-09-01 - 2023-09-30");
  EXPECT_EQ(c("A1", "bold"), true);
  EXPECT_EQ(c("A1", "fill"), "FFFFFF00");
  EXPECT_EQ(c("A1", "horizontal"), "center");
  EXPECT_EQ(c("A1", "vertical"), "center");
  EXPECT_EQ(c("A1", "font"), "Calibri");
  EXPECT_EQ(c("A1", "size"), 11);
  EXPECT_EQ(c("A2", "horizontal"), "center");
  EXPECT_EQ(c("A3", "horizontal"), "center");
  // openpyxl shows only the first cell of a merged range with its style.
  EXPECT_EQ(book["rawHorizontal"].value("F4", ""), "center");
  EXPECT_EQ(book["rawHorizontal"].value("G4", ""), "center");
  EXPECT_EQ(c("E4", "horizontal"), nullptr);
  const std::vector<std::pair<std::string, std::string>> heads = {
      {"A4", "Точка обліку"},
      {"B4", "Номер лічильника"},
      {"C4", "Тип лічильника"},
      {"D4", "Oд. вим."},
      {"E4", "Кількість теплової енергії"},
      {"E5", "Попередні"},
      {"F5", "Поточні"},
      {"G5", "Різниця"}};
  for (const auto& [at, text] : heads)
    EXPECT_EQ(c(at), text) << at;
  EXPECT_EQ(book["widths"], Json({{"E", 10.85546875}}));
  EXPECT_EQ(book["rowHeight"], 15);
  // A9:C10 spans the A to C cells of both totals rows, 9 and 10, under the "Разом" label.
  EXPECT_EQ(book["merged"], Json({"A1:G1", "A2:G2", "A3:G3", "A9:C10", "E4:G4"}));

  // Rows by flat (numbers in numeric order, meters without flat last), totals by unit.
  struct Row {
    Json a, b, c, d, e, f, g;
  };
  // Flat "3" comes before "15", which plain text order would reverse. The totals add up per unit:
  // MWh gives 5+100=105, 7+123.456=130.456 and 2+23.456=25.456, while m3 holds 00000009 alone.
  const std::vector<Row> rows = {
      {"3", "00000002", nullptr, "MWh", 5, 7, 2},  // type 200 has no text
      {"15", "12345678", "Heat", "MWh", 100, 123.456, 23.456},
      {nullptr, "00000009", nullptr, "m3", 0, 10, 10},  // no reading before the period
      {"Разом", nullptr, nullptr, "MWh", 105, 130.456, 25.456},
      {nullptr, nullptr, nullptr, "m3", 0, 10, 10},
  };
  // Row i lands on sheet row i+6, below the two header rows 4 and 5.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string n = std::to_string(i + 6);
    SCOPED_TRACE("row " + n);
    const Row& r = rows[i];
    const std::vector<std::pair<std::string, Json>> want = {
        {"A", r.a}, {"B", r.b}, {"C", r.c}, {"D", r.d}, {"E", r.e}, {"F", r.f}, {"G", r.g}};
    for (const auto& [col, v] : want) {
      const Json cell = c(col + n);
      // Numbers are compared within 1e-9 because 123.456 has no exact binary form. The "type"
      // check makes sure the cell holds a number and not text that looks like one.
      if (v.is_number()) {
        ASSERT_TRUE(cell.is_number()) << col << n << " " << cell;
        EXPECT_NEAR(cell.get<double>(), v.get<double>(), 1e-9) << col << n;
        EXPECT_EQ(c(col + n, "type"), "n");
      } else if (v.is_string()) {
        EXPECT_EQ(cell, v) << col << n;
        EXPECT_EQ(c(col + n, "type"), "s");
      } else {
        EXPECT_TRUE(cell.is_null()) << col << n << " " << cell;
      }
    }
  }
  // Nothing is written below the second totals row.
  EXPECT_EQ(book["maxRow"], 10);
}

// The second form reverses everything, including to before from, and must still dump to an
// identical book.
TEST_F(SdFixture, OrderOfTheFormDoesNotMatter) {
  Json first = report({kFrom, kTo, kFiles[0], kFiles[1], kFiles[2], kFiles[3]});
  Json last = report({kFiles[3], kFiles[2], kFiles[1], kFiles[0], kTo, kFrom});
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first, last);
}

// The only file is 00000005, which yields no row. The totals therefore start at row 6, and no A:C
// totals range is merged.
TEST_F(SdFixture, NoMeterWithAUnit) {
  Json book = report({kFrom, kTo, kFiles[3]});
  ASSERT_FALSE(book.is_null());
  EXPECT_EQ(book["cells"]["A6"]["value"], "Разом");
  EXPECT_EQ(book["merged"], Json({"A1:G1", "A2:G2", "A3:G3", "E4:G4"}));
}

// The reply counts the meters with readings, so that the browser can refuse an empty report.
TEST_F(SdFixture, ReplyCountsTheMetersWithReadings) {
  // A .txt part counts no meter. A .csv whose only reading falls in 2024 counts none either, since
  // nothing is inside the period.
  const Part notAnArchive{"12345678_notes.txt", "just some notes\r\nnothing else\r\n"};
  const Part afterThePeriod{"12345678_2024.csv", kHead + "2024-01-05 12:00;100;0\r\n"};
  for (const auto& [files, meters] :
       std::vector<std::pair<std::vector<Part>, int>>{{{kFrom, kTo, kFiles[0], kFiles[1]}, 2},
                                                      {{kFrom, kTo, notAnArchive}, 0},
                                                      {{kFrom, kTo, afterThePeriod}, 0}}) {
    auto res = post(form(files));
    ASSERT_EQ(res.result_int(), 200) << res.body();
    // The trace names each case by its last file.
    EXPECT_EQ(Json::parse(res.body()).at("meters"), meters) << files.back().name;
  }
}

// Every refusal is answered with 500. The body is compared with dump() of {"error": ...}, so its
// exact text matters.
TEST_F(SdFixture, RefusedForms) {
  struct Case {
    std::string name, body, type, error;
  };
  const std::vector<Case> cases = {
      {"no to", form({kFrom, kFiles[0]}), "multipart/form-data", "from and to are required"},
      {"not multipart", form({kFrom, kTo}), "application/json",
       "request Content-Type isn't multipart/form-data"},
      {"cut short", form({kFrom, kTo, kFiles[0]}).substr(0, 200), "multipart/form-data",
       "multipart: unexpected end of the body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = post(c.body, c.type);
    EXPECT_EQ(res.result_int(), 500);
    EXPECT_EQ(res.body(), Json({{"error", c.error}}).dump());
  }
}

// Replaces the fixture's server with one that accepts at most 1000 bytes, then sends a 2000-byte
// file part.
TEST_F(SdFixture, UploadLimit) {
  api::Options options;
  options.api.MaxUpload = 1000;
  start(options);
  auto res = post(form({kFrom, kTo, {"1_a.csv", std::string(2000, 'x')}}));
  EXPECT_EQ(res.result_int(), 500);
  EXPECT_EQ(res.body(), R"({"error":"upload larger than 1000 bytes"})");
  // The server still answers the next request.
  EXPECT_EQ(post(form({kFrom, kTo})).result_int(), 200);
}

// Writes a whole request as it goes on the wire, piece by piece with a pause between, so that
// the server reads each piece apart; then reads the answer, after half-closing with `cutShort`.
http::response<http::string_body> sendRaw(unsigned short port,
                                          const std::vector<std::string_view>& pieces,
                                          bool cutShort = false) {
  namespace net = boost::asio;
  net::io_context io;
  beast::tcp_stream stream(io);
  // The connect and the writes are synchronous; only the read below runs on io.run().
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  for (std::string_view piece : pieces) {
    net::write(stream, net::buffer(piece));
    // The pause makes it likely that each piece reaches the server in a separate read.
    std::this_thread::sleep_for(20ms);
  }
  // The half-close lets the server see the end of input after a short body, while it can still
  // send its answer.
  if (cutShort) stream.socket().shutdown(net::ip::tcp::socket::shutdown_send);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised to 64 MiB, above Beast's default limit for response bodies, because the reply carries a
  // whole report.
  parser.body_limit(1 << 26);
  // A server that waits for more than was sent must not hold up the test.
  stream.expires_after(10s);
  boost::system::error_code ec;
  // The read is asynchronous because tcp_stream timeouts apply only to asynchronous operations.
  http::async_read(stream, buffer, parser, [&ec](auto error, std::size_t) { ec = error; });
  io.run();
  EXPECT_FALSE(ec) << ec.message();
  auto res = parser.release();
  // A status of 0 makes the callers' status checks fail instead of passing on a half-parsed
  // response.
  if (ec) res.result(0);  // no answer
  return res;
}

// The framing is either a Content-Length or a Transfer-Encoding line. The blank line that follows
// ends the headers, so the body is appended directly.
std::string requestHead(const std::string& framing) {
  return "POST /sd HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
         kBoundary + "\r\n" + framing + "\r\n\r\n";
}

// A body in chunks of sizes that keep changing, with where each chunk's size line starts.
struct Chunked {
  std::string wire;
  // These offsets are measured from the start of wire, not from the start of the full request.
  std::vector<std::size_t> sizeLines;
};

Chunked chunked(std::string_view body) {
  // The sizes repeat in a cycle. For example, 65537 is written as "10001", five hex digits, and
  // the last chunk is whatever is left of the body.
  static const std::size_t sizes[] = {1, 7, 300, 65537, 3, 200000, 2};
  Chunked out;
  for (std::size_t i = 0; !body.empty(); ++i) {
    const std::string_view piece = body.substr(0, sizes[i % std::size(sizes)]);
    char line[32];
    // Chunked coding needs the size in hex; %zx prints a size_t that way.
    std::snprintf(line, sizeof line, "%zx\r\n", piece.size());
    out.sizeLines.push_back(out.wire.size());
    out.wire += line;
    out.wire += piece;
    out.wire += "\r\n";
    body.remove_prefix(piece.size());
  }
  // The zero-size chunk, followed by an empty trailer, ends the body.
  out.wire += "0\r\n\r\n";
  return out;
}

TEST_F(SdFixture, LargeChunkedUploadGivesTheSameReport) {
  // Some megabytes of readings, so that the body takes many reads of the socket.
  std::string lines = kHead;
  // 28 days × 4000 lines of about 25 bytes each come to about 2.8 MB. The last value is
  // 28×10000+3999=283999, which gives 283.999 MWh in F7.
  for (int day = 1; day <= 28; ++day)
    for (int i = 0; i < 4000; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "2023-09-%02d %02d:%02d;%d;0\r\n", day, i / 200, i % 60,
                    day * 10000 + i);
      lines += line;
    }
  const std::vector<Part> parts = {kFrom, kTo, {"12345678_big.csv", lines}, kFiles[1], kFiles[2]};
  const std::string body = form(parts);
  ASSERT_GT(body.size(), std::size_t(2) << 20);

  // The pieces end inside the size lines of long chunks (five hex digits), in a chunk's data and
  // before the last chunk, which comes alone.
  const Chunked c = chunked(body);
  const std::string request = requestHead("Transfer-Encoding: chunked") + c.wire;
  // at is the offset where the chunked body begins inside the request.
  const std::size_t at = request.size() - c.wire.size();
  ASSERT_GT(c.sizeLines.size(), std::size_t(20));
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  // Chunk 3 has size 65537 ("10001"), so +2 falls inside its size line. Chunks 12 and 19 both have
  // size 200000 ("30d40"): +3 falls inside chunk 12's size line, and +200 falls inside chunk 19's
  // data. request.size()-5 is where "0\r\n\r\n" starts, so the last chunk goes alone.
  for (std::size_t cut : {at + c.sizeLines[3] + 2, at + c.sizeLines[12] + 3,
                          at + c.sizeLines[19] + 200, request.size() - 5, request.size()}) {
    pieces.push_back(std::string_view(request).substr(from, cut - from));
    from = cut;
  }
  auto res = sendRaw(server->port, pieces);
  ASSERT_EQ(res.result_int(), 200) << res.body();
  Json book = testsupport::DumpXlsx(testsupport::DecodeFileReply(res.body()));
  ASSERT_FALSE(book.is_null());
  // The same parts, sent through report() in one request, must give an identical dump.
  EXPECT_EQ(book, report(parts));
  EXPECT_EQ(book["cells"]["B7"]["value"], "12345678");
  EXPECT_NEAR(book["cells"]["F7"]["value"].get<double>(), 283.999, 1e-9);
}

// Both framings are cut to half the form body's length, and the sender then half-closes. The
// server must answer with a read error and not wait for the rest.
TEST_F(SdFixture, BodyCutShortByTheClient) {
  const std::string body = form({kFrom, kTo, kFiles[0]});
  struct Case {
    std::string name, request;
  };
  const std::vector<Case> cases = {
      {"length", requestHead("Content-Length: " + std::to_string(body.size())) +
                     body.substr(0, body.size() / 2)},
      {"chunked",
       requestHead("Transfer-Encoding: chunked") + chunked(body).wire.substr(0, body.size() / 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = sendRaw(server->port, {c.request}, true);
    EXPECT_EQ(res.result_int(), 500);
    EXPECT_EQ(res.body(), R"({"error":"read request body: partial message"})");
  }
}

}  // namespace
