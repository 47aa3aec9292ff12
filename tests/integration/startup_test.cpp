// The service as a whole process: start-up from config.json, failures, and the stop on a signal.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "integration/process.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testproc::Process;

namespace {

const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

// A scratch working directory holding a copy of the service, so that its "log" folder (beside the
// executable) lands in the scratch directory too.
struct Scratch {
  std::string dir = testproc::MakeTempDir();
  std::string binary = dir + "/bin/vetra";
  Scratch() {
    fs::create_directories(dir + "/bin");
    fs::copy_file(VETRA_BINARY, binary);
  }
  ~Scratch() { fs::remove_all(dir); }
  void Config(const std::string& json) const { testproc::WriteFile(dir + "/config.json", json); }
  std::vector<fs::path> LogFiles() const {
    std::vector<fs::path> files;
    if (fs::exists(dir + "/bin/log"))
      for (auto& e : fs::directory_iterator(dir + "/bin/log"))
        files.push_back(e.path());
    return files;
  }
};

// True once the process catches SIGINT, i.e. the interrupt watcher is in place.
bool WaitForSignalWatcher(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) {
        unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        if (mask & (1ull << (SIGINT - 1))) return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

TEST(Startup, ConfigFailuresExitWithStatusOneAndTheCallerReport) {
  struct Case {
    const char* name;
    const char* config;  // nullptr: no file at all
    const char* error;   // expected in the error line
  };
  const Case cases[] = {
      {"missing", nullptr, "config.json"},
      {"port as text", R"({"log":{},"api":{"port":"8080"}})", "api.port"},
      {"empty file", "", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    if (c.config) s.Config(c.config);
    Process p(s.binary, {}, s.dir);
    ASSERT_EQ(p.Wait(10s), 1);
    auto lines = Lines(p.Stdout());
    ASSERT_EQ(lines.size(), 4u) << p.Stdout();
    EXPECT_TRUE(std::regex_search(lines[0], kStamp)) << lines[0];
    EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "");
    EXPECT_NE(lines[2].find("main"), std::string::npos) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(  .*main\.cpp:\d+)"))) << lines[3];
    EXPECT_TRUE(s.LogFiles().empty());
  }
}

TEST(Startup, StopSignalsEndWithTheExitLineOnConsoleAndInTheLogFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Scratch s;
    s.Config(R"({"log":{"to_file":true,"debug":true},"api":{"host":"localhost:9"}})");
    Process p(s.binary, {}, s.dir);
    ASSERT_TRUE(WaitForSignalWatcher(p.Pid()));
    p.Signal(sig);
    ASSERT_EQ(p.Wait(10s), 0);

    auto console = p.Stdout();
    auto lines = Lines(console);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(
        std::regex_match(lines.back(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} exit)")))
        << lines.back();
    EXPECT_EQ(console.find("Vetra running at"), std::string::npos);  // debug mode

    auto files = s.LogFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{14}\.log)")));
    // The console is redirected, so it shows no colours: both hold exactly the same lines.
    EXPECT_EQ(testproc::ReadFile(files[0]), console);
  }
}

TEST(Startup, WithoutDebugTheAddressLineShowsTheHostVerbatim) {
  Scratch s;
  s.Config(R"({"log":{"to_file":false},"api":{"host":"localhost:8123"}})");
  Process p(s.binary, {}, s.dir);
  ASSERT_TRUE(p.WaitForOutput("Vetra running at: http://localhost:8123\n", 10s)) << p.Stdout();
  p.Signal(SIGINT);
  ASSERT_EQ(p.Wait(10s), 0);
  auto lines = Lines(p.Stdout());
  // Printed directly, not through the log: no time stamp.
  EXPECT_EQ(lines.front(), "Vetra running at: http://localhost:8123");
  EXPECT_TRUE(s.LogFiles().empty());
  EXPECT_FALSE(fs::exists(s.dir + "/bin/log"));
}

TEST(Startup, ALogFileThatCannotBeCreatedEndsWithStatusTwo) {
  Scratch s;
  testproc::WriteFile(s.dir + "/bin/log", "not a directory");
  s.Config(R"({"log":{"to_file":true,"debug":true}})");
  Process p(s.binary, {}, s.dir);
  ASSERT_EQ(p.Wait(10s), 2);
  EXPECT_NE(p.Stderr().find("log"), std::string::npos) << p.Stderr();
  EXPECT_EQ(p.Stdout(), "");
}

TEST(Startup, AConfigWithoutLogRunsWithAllLogFlagsOff) {
  Scratch s;
  s.Config(R"({"api":{"host":"h"}} {"log":{"to_file":true}})");
  Process p(s.binary, {}, s.dir);
  ASSERT_TRUE(p.WaitForOutput("Vetra running at: http://h\n", 10s)) << p.Stdout();
  p.Signal(SIGINT);
  ASSERT_EQ(p.Wait(10s), 0);
  EXPECT_FALSE(fs::exists(s.dir + "/bin/log"));  // the second JSON value is never read
}
