// devsim: plays the data concentrator on a TCP port and/or a pty, for trying the service without a
// device and as the far end of its tests. Runs until interrupted; fault switches can also be
// changed while it runs by typing "NAME VALUE" lines on its standard input.

#include <signal.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "args.hpp"
#include "devsim/simulator.hpp"

namespace {

const char* kUsage =
    "usage: devsim [options]\n"
    "  --tcp HOST:PORT   listen for TCP connections (default 127.0.0.1:4041)\n"
    "  --no-tcp          no TCP listener\n"
    "  --pty             create a pty (virtual serial port) and print its path\n"
    "  --portion N       meters per portion of a table answer (default 10)\n"
    "  --delay MS        wait before every answer, milliseconds\n"
    "  --baud N          emulate a line of N bits per second\n"
    "  --drop N          drop every N-th answer\n"
    "  --corrupt N       corrupt the FCS of every N-th answer\n"
    "  --split N         write answers in pieces of N bytes\n"
    "  --silent ID       never answer object ID\n"
    "  --silent-block N  never answer the firmware block write numbered N\n"
    "  --verify-reads N  keep firmware verification running for N status reads\n"
    "  --result-count N  every meter holds N results (0 or less too), whatever it really has\n"
    "  --log             print every frame received and sent\n"
    "While running, lines \"delay|baud|drop|corrupt|split|silent|silent-block|log VALUE\" change a "
    "fault.\n";

// Stores the value as given, with no range check, and returns false for an unknown name so the
// console can report it.
bool SetFault(devsim::Faults& f, const std::string& name, int v) {
  if (name == "delay")
    f.delayMs = v;
  else if (name == "baud")
    f.baud = v;
  else if (name == "drop")
    f.dropEvery = v;
  else if (name == "corrupt")
    f.corruptEvery = v;
  else if (name == "split")
    f.splitBytes = v;
  else if (name == "silent")
    f.silentId = v;
  else if (name == "silent-block")
    f.silentBlock = v;
  else if (name == "log")
    f.log = v != 0;
  else
    return false;
  return true;
}

}  // namespace

// Parses options, blocks the stop signals, starts the simulator, applies the collected settings,
// starts the console reader, then waits for a stop signal.
int main(int argc, char** argv) {
  devsim::Options options;
  struct Pending {
    std::string name;
    int value;
  };
  // Fault switches are collected here and applied after Start, because the Faults they set belong
  // to the simulator.
  std::vector<Pending> faults;
  int verifyReads = 0;
  std::optional<std::int16_t> resultCount;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as this option's value and exits with status 2 if none is left.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "devsim: %s needs a value\n%s", a.c_str(), kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    // Exits with status 2 when the value is not a number within [lo, hi].
    auto number = [&](int lo, int hi) -> int {
      const std::string text = value();
      auto n = tools::Number<int>(text, lo, hi);
      if (!n) {
        std::fprintf(stderr, "devsim: %s wants a number from %d to %d, not \"%s\"\n%s", a.c_str(),
                     lo, hi, text.c_str(), kUsage);
        std::exit(2);
      }
      return *n;
    };
    if (a == "--tcp")
      options.tcp = value();
    else if (a == "--no-tcp")
      options.tcp.reset();
    else if (a == "--pty")
      options.pty = true;
    else if (a == "--portion")
      options.portion = static_cast<std::size_t>(number(1, 1000));
    else if (a == "--verify-reads")
      verifyReads = number(0, INT_MAX);
    else if (a == "--result-count") {
      // The range is exactly int16's, so the cast cannot wrap.
      resultCount = static_cast<std::int16_t>(number(INT16_MIN, INT16_MAX));
    } else if (a == "--log")
      faults.push_back({"log", 1});
    else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a.rfind("--", 0) == 0 && a != "--") {
      std::string name = a.substr(2);
      if (name == "delay" || name == "baud" || name == "drop" || name == "corrupt" ||
          name == "split" || name == "silent" || name == "silent-block") {
        faults.push_back({name, number(INT_MIN, INT_MAX)});
        continue;
      }
      std::fprintf(stderr, "devsim: unknown option %s\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      std::fprintf(stderr, "devsim: unknown argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }

  // Block the stop signals before any thread starts, so that only sigwait below sees them. A shell
  // starts background jobs with SIGINT ignored; take it back so that Ctrl+C stops us too.
  signal(SIGINT, SIG_DFL);
  // Threads created later inherit this blocked mask, so SIGINT and SIGTERM stay pending until
  // sigwait takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto sim = devsim::Simulator::Start(options);
  if (!sim) {
    std::fprintf(stderr, "devsim: %s\n", sim.error().Text().c_str());
    return 1;
  }
  auto& s = **sim;
  for (const auto& f : faults)
    SetFault(s.faults(), f.name, f.value);
  // With 0 verify reads, verification resolves as soon as it is asked for.
  s.device().SetVerifyReads(verifyReads);
  s.device().SetResultCount(resultCount);
  // Port() is nonzero only when a TCP listener was opened.
  if (s.Port()) std::printf("devsim: listening on %s (port %d)\n", options.tcp->c_str(), s.Port());
  if (!s.PtyPath().empty()) std::printf("devsim: serial port %s\n", s.PtyPath().c_str());
  // Flushed right away so that a program reading our piped output learns the port or pty path at
  // once.
  std::fflush(stdout);

  // Reads "name value" pairs until end of input. A value that is not a number fails the stream,
  // and that also ends the reading.
  std::thread console([&s] {
    std::string name;
    int value;
    while (std::cin >> name >> value) {
      if (!SetFault(s.faults(), name, value))
        std::fprintf(stderr, "devsim: unknown fault %s\n", name.c_str());
    }
  });
  console.detach();  // ends with the process; it only reads standard input

  int sig = 0;
  // Blocks until SIGINT or SIGTERM arrives.
  sigwait(&stop, &sig);
  // Stop wakes and joins every serving thread before the final message prints.
  s.Stop();
  std::printf("devsim: stopped\n");
  return 0;
}
