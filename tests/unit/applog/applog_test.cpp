/*
 * Tests the logging library: time-stamped line formatting, a colouring writer that sends one line
 * to several writers, the three print forms, the Warning and Error reports, a line logger shared
 * by threads, and log files created beside the executable. Recorder is a writer that keeps
 * everything written to it and answers with an error chosen in advance. CapturedConsole points the
 * console logger at a Recorder for one scope, so the print and report tests can read back what
 * would have gone to the terminal. Each CapturedConsole must be destroyed before the next is made,
 * because both share the one console logger.
 */
#include "applog/applog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/platform.hpp"

namespace fs = std::filesystem;

namespace {

// A writer that collects every write in one string under a mutex, so several threads can share it,
// and answers each write with the error it was built with.
class Recorder : public applog::Writer {
 public:
  explicit Recorder(zor::Error fail = {}) : fail_(std::move(fail)) {}
  // The bytes are kept even when fail_ holds an error, so a test can still see what reached a
  // failing writer.
  zor::Error Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    text_ += bytes;
    return fail_;
  }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
  zor::Error fail_;
};

// Points the console logger at a recorder for one test, and back at the standard output after.
struct CapturedConsole {
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
  // The empty string is the prefix; the recorder is the only writer.
  CapturedConsole() { applog::InitCon("", {rec}); }
  ~CapturedConsole() { applog::InitCon("", {applog::Stdout()}); }
  // The captured text without its leading time stamp.
  std::string Unstamped() {
    std::string t = rec->Text();
    EXPECT_TRUE(std::regex_search(t, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"))) << t;
    // The stamp "YYYY/MM/DD hh:mm:ss " is 10 + 1 + 8 + 1 = 20 characters, so the message starts at
    // offset 20.
    return t.size() >= 20 ? t.substr(20) : t;
  }
};

}  // namespace

TEST(LogLine, DateTimePrefixMessageAndOneNewline) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 2;
  local.tm_hour = 3;
  local.tm_min = 4;
  local.tm_sec = 5;
  // -1 lets mktime work out daylight saving itself, so the instant it returns formats back to
  // 03:04:05 local time.
  local.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(applog::FormatLine(when, "", "hello"), "2026/01/02 03:04:05 hello\n");
  // A message that already ends in a newline gets no second one.
  EXPECT_EQ(applog::FormatLine(when, "", "hello\n"), "2026/01/02 03:04:05 hello\n");
  // The prefix goes between the stamp and the message.
  EXPECT_EQ(applog::FormatLine(when, "p: ", "x"), "2026/01/02 03:04:05 p: x\n");
}

TEST(ColourWriter, ConsoleGetsColourCodesFileGetsTheBareLine) {
  auto console = std::make_shared<Recorder>();
  auto file = std::make_shared<Recorder>(zor::Error::New("disk full"));
  applog::ColourWriter out("\x1b[32m", "\x1b[97m", {console, file});
  // The result comes from the first writer only, as the next case shows.
  EXPECT_FALSE(out.Write("line\n"));  // the file's error is not the line's error
  // The first writer gets the line wrapped in the two codes; the second gets it unchanged.
  EXPECT_EQ(console->Text(), "\x1b[32mline\n\x1b[97m");
  EXPECT_EQ(file->Text(), "line\n");

  auto failing = std::make_shared<Recorder>(zor::Error::New("closed"));
  applog::ColourWriter first("", "", {failing});
  EXPECT_EQ(first.Write("x\n").Text(), "closed");
  // With no writers at all, a write still succeeds.
  EXPECT_FALSE(applog::ColourWriter("a", "b", {}).Write("x\n"));
}

TEST(Print, FormsOfTheThreePrintFunctions) {
  {
    CapturedConsole c;
    applog::Print("a", 1, "b", true);
    // Print joins its arguments with no separator and writes a bool as true.
    EXPECT_EQ(c.Unstamped(), "a1btrue\n");
  }
  {
    CapturedConsole c;
    applog::Println("exit", 2, zor::Error::New("e"), zor::Error());
    // Println puts spaces between arguments and writes an empty error as <nil>.
    EXPECT_EQ(c.Unstamped(), "exit 2 e <nil>\n");
  }
  {
    CapturedConsole c;
    // The format already ends in a newline, so none is added.
    applog::Printf("port %s open\n", "COM1");
    EXPECT_EQ(c.Unstamped(), "port COM1 open\n");
  }
}

TEST(Warning, ReportsOnlyRealErrorsWithTheCallersPosition) {
  {
    CapturedConsole c;
    // An empty error is no report: both return false and nothing is written.
    EXPECT_FALSE(applog::Warning(1, "text", zor::Error()));
    EXPECT_FALSE(applog::Error(1, zor::Error()));
    EXPECT_EQ(c.rec->Text(), "");
  }
  CapturedConsole c;
  // The line of the Warning call below, which the report must cite.
  int line = __LINE__ + 1;
  EXPECT_TRUE(applog::Warning(1, "reading", zor::Error::New("timeout")));
  std::string text = c.Unstamped();
  // The report is the text, a space, the error and a blank line, then a line naming the calling
  // function, then the file and line indented by two spaces.
  std::string head = "reading timeout\n\n";
  ASSERT_EQ(text.substr(0, head.size()), head) << text;
  std::string rest = text.substr(head.size());
  auto nl = rest.find('\n');
  // The test's own function name contains the suite and test names joined by an underscore.
  EXPECT_NE(rest.substr(0, nl).find("Warning_ReportsOnlyRealErrorsWithTheCallersPosition"),
            std::string::npos)
      << rest;
  EXPECT_EQ(rest.substr(nl + 1), "  " + std::string(__FILE__) + ":" + std::to_string(line) + "\n");
}

TEST(ErrorDeathTest, EndsTheProcessWithStatusOneAfterTheReport) {
  // The child process must exit with status 1; the empty pattern accepts any output.
  EXPECT_EXIT(applog::Error(1, zor::Error::New("config broken")), testing::ExitedWithCode(1), "");
}

TEST(LineLogger, LinesFromManyThreadsStayWhole) {
  auto rec = std::make_shared<Recorder>();
  applog::LineLogger logger(rec);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 200; ++i)
        logger.Output("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& th : threads)
    th.join();
  std::istringstream lines(rec->Text());
  std::string line;
  int count = 0;
  const std::regex whole(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} thread \d line \d+)");
  while (std::getline(lines, line)) {
    ++count;
    // Two writes mixed into one line would fail the pattern, and a split line would also change
    // the count.
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(count, 800);
}

TEST(CreateFile, NamesTheFileByTheTimeBesideTheExecutableAndAppends) {
  auto exe = platform::ExecutablePath();
  ASSERT_TRUE(exe);
  fs::path dir = fs::path(*exe).parent_path() / "log";
  // Two files made in the same second are one file: the second run adds to the first.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A fresh directory on each attempt, so the listing sees only this attempt's files.
    fs::remove_all(dir);
    auto a = applog::CreateLogFile();
    auto b = applog::CreateLogFile();
    ASSERT_TRUE(a) << a.error().Text();
    ASSERT_TRUE(b) << b.error().Text();
    auto files = std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator());
    if (files.size() != 1) continue;  // the clock turned a second between the two
    // Fourteen digits, then .log.
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{14}\.log)")));
    ASSERT_FALSE((*a)->Write("first\n"));
    ASSERT_FALSE((*b)->Write("second\n"));
    (*a)->Close();
    // A non-empty error is truthy.
    EXPECT_TRUE((*a)->Write("late\n"));  // a closed file refuses instead of writing elsewhere
    std::ifstream in(files[0]);
    std::stringstream s;
    s << in.rdbuf();
    // Both handles appended to the one file, in order, and the write after Close left nothing.
    EXPECT_EQ(s.str(), "first\nsecond\n");
    fs::remove_all(dir);
    return;
  }
  // Reached only if all five attempts crossed a second between the two calls.
  FAIL() << "never created two files within one second";
}
