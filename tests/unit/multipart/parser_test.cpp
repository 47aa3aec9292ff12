// The streaming multipart parser: what it reports must not depend on how the body is cut.

#include "multipart/parser.hpp"

#include <gtest/gtest.h>

namespace {

// Writes what the parser reports as one text: [name|file]data per part.
struct Transcript : multipart::Handler {
  // Each part shows as [name|fileName], then its data as delivered, then $ when the part ends. The
  // transcript is therefore the same whatever size the pieces of the body were.
  std::string text;
  zor::Error Begin(const multipart::PartHeader& p) override {
    text += "[" + p.name + "|" + p.fileName + "]";
    return {};
  }
  zor::Error Data(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  zor::Error End() override {
    text += "$";
    return {};
  }
};

struct Case {
  std::string name;
  std::string body;
  std::string want;  // transcript
  bool ok;           // Feed and Finish succeed
};

// Parses `body` whole and in pieces of 1, 3 and 7 bytes.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  // Piece size 0 stands for the whole body in one Feed. The step becomes size+1, so the loop runs
  // once, or not at all for an empty body, which then meets Finish alone.
  for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(3), std::size_t(7)}) {
    SCOPED_TRACE(piece);
    Transcript t;
    multipart::Parser p("XyZ", t);
    zor::Error err;
    const std::size_t step = piece == 0 ? c.body.size() + 1 : piece;
    // Feeding stops at the first error, and Finish runs only if every Feed succeeded. The
    // transcript is compared only for cases that should succeed.
    for (std::size_t at = 0; at < c.body.size() && !err; at += step)
      err = p.Feed(std::string_view(c.body).substr(at, step));
    if (!err) err = p.Finish();
    EXPECT_EQ(!err, c.ok) << err.Text();
    if (c.ok) {
      EXPECT_EQ(t.text, c.want);
    }
  }
}

const std::string kFile =
    "Content-Disposition: form-data; name=\"f.csv\"; filename=\"f.csv\"\r\n"
    "Content-Type: text/csv\r\n\r\n";

TEST(Multipart, Parts) {
  // In these cases the CRLF before a delimiter belongs to the delimiter, not to the data. --XyZa
  // and --XyZ followed by a tab and ! stay in the data, while trailing spaces before CRLF are
  // accepted. Text before the first delimiter and after the closing one is dropped. A file name
  // keeps only what follows its last backslash, with escapes undone, and the header name matches
  // whatever its case.
  const std::vector<Case> cases = {
      {"fields and a file",
       "--XyZ\r\nContent-Disposition: form-data; name=\"from\"\r\n\r\n2023-09-01\r\n--XyZ\r\n" +
           kFile + "a;b\r\nc;d\r\n\r\n--XyZ--\r\n",
       "[from|]2023-09-01$[f.csv|f.csv]a;b\r\nc;d\r\n$", true},
      {"boundary text inside the data",
       "--XyZ\r\n" + kFile + "x\r\n--XyZa\r\n--XyZ\t!\r\n--Xy\r\n--XyZ--",
       "[f.csv|f.csv]x\r\n--XyZa\r\n--XyZ\t!\r\n--Xy$", true},
      {"dashes all through the data",
       "--XyZ\r\n" + kFile + "a--b-\r\n---\r\n--XyY----------\r\n-\r\n--XyZ\r\n" + kFile +
           "--\r\n--XyZ--",
       "[f.csv|f.csv]a--b-\r\n---\r\n--XyY----------\r\n-$[f.csv|f.csv]--$", true},
      {"preamble, padding after a boundary, epilogue",
       "preamble\r\n--XyZ  \r\n" + kFile + "1\r\n--XyZ--\r\nepilogue --XyZ garbage",
       "[f.csv|f.csv]1$", true},
      {"empty data and no header lines", "--XyZ\r\n\r\n\r\n--XyZ\r\n" + kFile + "\r\n--XyZ--",
       "[|]$[f.csv|f.csv]$", true},
      {"path in the file name, quoted and escaped parameters",
       "--XyZ\r\ncontent-disposition: form-data; filename=\"C:\\\\dir\\\\a\\\"b.csv\"; "
       "name=\"x;y\"\r\n\r\nz\r\n--XyZ--",
       "[x;y|a\"b.csv]z$", true},
      {"no closing boundary", "--XyZ\r\n" + kFile + "data\r\n", "", false},
      {"junk after the first boundary", "--XyZjunk\r\n" + kFile + "1\r\n--XyZ--", "", false},
      {"broken parameters", "--XyZ\r\nContent-Disposition: form-data; name=\"x\r\n\r\n1\r\n--XyZ--",
       "", false},
      {"empty body", "", "", false},
  };
  for (const auto& c : cases)
    check(c);
}

// The boundary after data of every length up to a few words, at every place in the words read.
TEST(Multipart, BoundaryAfterDataOfAnyLength) {
  // Each length puts the final dash, the CRLF and the delimiter at a different offset. Since check
  // cuts each body four ways, a dash right before the delimiter is tried at many positions across
  // piece edges.
  for (std::size_t length = 0; length < 24; ++length) {
    const std::string data = std::string(length, 'x') + "-";
    check({"length " + std::to_string(length), "--XyZ\r\n" + kFile + data + "\r\n--XyZ--",
           "[f.csv|f.csv]" + data + "$", true});
  }
}

TEST(Multipart, OverlongHeaderIsRefused) {
  Transcript t;
  multipart::Parser p("XyZ", t);
  // The header line is longer than Parser::kMaxHeader and has no line end, so Feed must refuse it
  // at once, without waiting for more input or for Finish.
  const std::string body = "--XyZ\r\nX-Long: " + std::string(multipart::Parser::kMaxHeader, 'a');
  EXPECT_TRUE(p.Feed(body));
}

TEST(Multipart, HandlerErrorStopsTheParse) {
  struct Refuse : Transcript {
    zor::Error Data(std::string_view) override { return zor::Error::New("full"); }
  } t;
  multipart::Parser p("XyZ", t);
  // The handler's error comes back from Feed with its own text. The parser then stays failed and
  // refuses any later Feed.
  EXPECT_EQ(p.Feed("--XyZ\r\n" + kFile + "abc\r\n--XyZ--").Text(), "full");
  EXPECT_TRUE(p.Feed("more"));
}

TEST(Multipart, BoundaryFromContentType) {
  struct B {
    std::string contentType, want;  // want empty: refused
  };
  // The media type matches whatever its case, and a quoted boundary keeps its space. A
  // 71-character boundary is refused, as are a missing boundary and a type that is not multipart.
  const std::vector<B> cases = {
      {"multipart/form-data; boundary=----WebKitFormBoundary7MA4", "----WebKitFormBoundary7MA4"},
      {"Multipart/Form-Data; charset=utf-8; boundary=\"a b\"", "a b"},
      {"application/json", ""},
      {"multipart/form-data", ""},
      {"multipart/form-data; boundary=" + std::string(71, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contentType);
    auto b = multipart::Boundary(c.contentType);
    if (c.want.empty()) {
      EXPECT_FALSE(b);
    } else {
      ASSERT_TRUE(b) << b.error().Text();
      EXPECT_EQ(*b, c.want);
    }
  }
}

}  // namespace
