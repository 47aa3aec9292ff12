// The tools refuse bad arguments with their usage and exit status 2, and do nothing else.

#include <gtest/gtest.h>

#include <filesystem>

#include "process.hpp"

namespace {

using namespace std::chrono_literals;

struct Case {
  std::string program;
  std::vector<std::string> args;
};

TEST(ToolArgs, BadArgumentsGetTheUsage) {
  const std::vector<Case> cases = {
      {DEVSIM_BINARY, {"--portion", "abc"}},
      {DEVSIM_BINARY, {"--portion", "0"}},
      {DEVSIM_BINARY, {"--delay", "5x"}},
      {DEVSIM_BINARY, {"--result-count", "40000"}},
      {DEVSIM_BINARY, {"--tcp", "127.0.0.1:70000"}},
      {DEVSIM_BINARY, {"--tcp", "127.0.0.1"}},
      {ARCHIVE_GEN_BINARY, {"--meters", "3"}},
      {ARCHIVE_GEN_BINARY, {"out", "--meters", "abc"}},
      {ARCHIVE_GEN_BINARY, {"out", "--meters"}},
      {ARCHIVE_GEN_BINARY, {"out", "--first", "-1"}},
  };
  for (const auto& c : cases) {
    std::string line = c.program;
    for (const auto& a : c.args)
      line += " " + a;
    SCOPED_TRACE(line);
    const std::string dir = testproc::MakeTempDir();
    testproc::Process p(c.program, c.args, dir);
    const int status = p.Wait(5s);
    // devsim reports a listening address it cannot take after its usage check, with status 1.
    EXPECT_TRUE(status == 2 || (c.args[0] == "--tcp" && status == 1)) << status;
    EXPECT_TRUE(p.Stderr().find("usage") != std::string::npos ||
                p.Stderr().find("invalid port") != std::string::npos ||
                p.Stderr().find("missing port") != std::string::npos)
        << p.Stderr();
    // Nothing was written: no folder named after an option, no archives.
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const auto name = e.path().filename().string();
      EXPECT_TRUE(name == "stdout.txt" || name == "stderr.txt") << name;
    }
  }
}

TEST(ToolArgs, HelpIsTheUsage) {
  for (const std::string program : {DEVSIM_BINARY, ARCHIVE_GEN_BINARY}) {
    SCOPED_TRACE(program);
    const std::string dir = testproc::MakeTempDir();
    testproc::Process p(program, {"--help"}, dir);
    EXPECT_EQ(p.Wait(5s), 0);
    EXPECT_NE(p.Stdout().find("usage"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir + "/--help"));
  }
}

}  // namespace
