/*
 * Holds the process's four line loggers and colour codes in a module built on first use, so a
 * static initialiser may log. Con and Err start by writing coloured lines to the standard output
 * until InitCon or InitErr give them a prefix and new writers.
 */
#include "applog/applog.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/platform.hpp"
#include "zor/format.hpp"

namespace applog {

Settings Config;

namespace {
// Initialised on first use, so that logging works from any static initialiser.
struct Module {
  std::string green, red, white;
  // Both coloured loggers share this one writer, so their lines reach the same descriptor.
  std::shared_ptr<Writer> stdout_writer = std::make_shared<FdWriter>(STDOUT_FILENO);
  LineLogger con{std::make_shared<Discard>()};
  LineLogger err{std::make_shared<Discard>()};
  LineLogger debug{std::make_shared<Discard>()};
  LineLogger log{std::make_shared<Discard>()};

  Module() {
    // When the console cannot show colours, the codes stay empty, so ColourWriter then adds
    // nothing around a line.
    if (platform::EnableConsoleColours()) {
      green = "\x1b[32m";
      red = "\x1b[31m";
      white = "\x1b[97m";
    }
    err.SetOutput(std::make_shared<ColourWriter>(red, white, Writers{stdout_writer}));
    con.SetOutput(std::make_shared<ColourWriter>(green, white, Writers{stdout_writer}));
  }
};

Module& M() {
  // A function-local static is built on the first call, thread-safely, whatever the order of
  // static initialisation.
  static Module module;
  return module;
}
}  // namespace

LineLogger& Con() {
  return M().con;
}
LineLogger& Err() {
  return M().err;
}
LineLogger& Debug() {
  return M().debug;
}
LineLogger& Log() {
  return M().log;
}
const std::string& Green() {
  return M().green;
}
const std::string& Red() {
  return M().red;
}
const std::string& White() {
  return M().white;
}
std::shared_ptr<Writer> Stdout() {
  return M().stdout_writer;
}

void InitCon(std::string prefix, Writers outs) {
  Con().SetPrefix(std::move(prefix));
  Con().SetOutput(std::make_shared<ColourWriter>(Green(), White(), std::move(outs)));
}

void InitErr(std::string prefix, Writers outs) {
  Err().SetPrefix(std::move(prefix));
  Err().SetOutput(std::make_shared<ColourWriter>(Red(), White(), std::move(outs)));
}

void Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = zor::VFormat(format, args);
  va_end(args);
  Con().Output(line);
}

zor::Result<std::shared_ptr<File>> CreateLogFile() {
  auto exe = platform::ExecutablePath();
  if (!exe) return exe.error();
  std::filesystem::path dir = std::filesystem::path(*exe).parent_path() / "log";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return zor::Errorf("mkdir %s: %s", dir.string().c_str(), ec.message().c_str());
  std::time_t t = std::time(nullptr);
  const std::tm local = platform::LocalTime(t);
  // The 14 digits of the stamp plus the terminator fit easily in 32 bytes.
  char name[32];
  std::strftime(name, sizeof name, "%Y%m%d%H%M%S", &local);
  return File::Open(dir.string() + "/" + name + ".log");
}

namespace detail {

std::string CallerReport(std::string text, int depth, const std::source_location& where) {
  // The compiler records one call level; deeper levels have no portable source position.
  if (depth >= 1) {
    // Depth 0 returns the text unchanged. Any depth of 1 or more adds the same single level: the
    // function name, then file:line indented by two blanks.
    text += "\n";
    text += where.function_name();
    text += "\n  ";
    text += where.file_name();
    text += ":";
    text += std::to_string(where.line());
  }
  return text;
}

void ExitFailure() {
  // _Exit ends the process at once. No destructors, atexit handlers or stream flushes run, so
  // anything still buffered in the process is lost.
  std::_Exit(1);
}

}  // namespace detail
}  // namespace applog
