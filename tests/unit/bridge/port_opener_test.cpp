/*
 * OpenFirstPort tries each name in order with the given line settings, logs one line per attempt,
 * stops at the first name that opens and fails with ErrNoPorts when none does; an empty list fails
 * without logging anything.
 */
#include "bridge/port_opener.hpp"

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "support/pty_pair.hpp"

namespace {

using Lines = std::vector<std::string>;

TEST(PortOpener, TriesNamesInOrderAndLogsEachAttempt) {
  testpty::PtyPair first, second;
  // Held open for the whole test, so every case finds the first name busy.
  auto holder = io::OpenSerial(first.A(), 9600);  // makes the first name busy
  ASSERT_TRUE(holder.ok());
  const std::string missing = first.A() + "-gone";

  struct Case {
    std::vector<std::string> names;
    std::string opens;  // empty: none opens
    Lines log;
  } cases[] = {
      {{}, "", {}},
      {{missing}, "", {"port " + missing + " err: Serial port not found"}},
      {{first.A(), second.A(), first.B()},
       second.A(),
       {"port " + first.A() + " err: Serial port busy", "port " + second.A() + " open"}},
      {{second.B(), missing}, second.B(), {"port " + second.B() + " open"}},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the log holds only that case's attempts; in the third case
    // first.B() is never tried, because the name before it opens.
    bridgetest::LogCapture log;
    auto got = bridge::OpenFirstPort(c.names, config::Line{});
    if (c.opens.empty()) {
      EXPECT_EQ(got.error(), bridge::ErrNoPorts);
    } else {
      ASSERT_TRUE(got.ok()) << c.opens;
      EXPECT_EQ(got->name, c.opens);
    }
    EXPECT_EQ(log.Lines(), c.log);
  }
}

}  // namespace
