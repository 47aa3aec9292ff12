#pragma once
// The application log: time-stamped lines in colour on the console, optionally copied without
// colour into a log file, and the Warning/Error helpers that report an error with its caller.

#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "applog/line_logger.hpp"
#include "applog/writer.hpp"

namespace applog {

struct Settings {
  bool Debug = false;
  bool Log = true;
};
// Copied from the configuration at start-up; nothing else reads it.
extern Settings Config;

// The module's loggers. Debug and Log keep a discarding sink; nothing writes through Err.
LineLogger& Con();
LineLogger& Err();
LineLogger& Debug();
LineLogger& Log();

// Colour codes; all empty when the console cannot show colours.
const std::string& Green();
const std::string& Red();
const std::string& White();

// The standard output as a writer.
std::shared_ptr<Writer> Stdout();

void InitCon(std::string prefix, Writers outs);
void InitErr(std::string prefix, Writers outs);

// Creates the "log" directory beside the executable and the file named by the local time
// (YYYYMMDDhhmmss.log), opened for appending so that a second run in the same second keeps the
// first run's lines.
zor::Result<std::shared_ptr<File>> CreateLogFile();

namespace detail {
template <typename T>
void Append(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, zor::Error>) {
    out += value ? value.Text() : std::string("<nil>");
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, char>) {
    out += value;
  } else if constexpr (std::is_integral_v<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    out += std::string_view(value);
  } else {
    std::ostringstream s;
    s << value;
    out += s.str();
  }
}

template <typename T>
bool IsError(const T& value) {
  if constexpr (std::is_same_v<T, zor::Error>) {
    return static_cast<bool>(value);
  } else {
    return false;
  }
}

std::string CallerReport(std::string text, int depth, const std::source_location& where);
[[noreturn]] void ExitFailure();
}  // namespace detail

// Values one after another in their default text form, as one line.
template <typename... Args>
void Print(const Args&... values) {
  std::string line;
  (detail::Append(line, values), ...);
  Con().Output(line);
}

// Values separated by single blanks, as one line.
template <typename... Args>
void Println(const Args&... values) {
  std::string line;
  bool first = true;
  ((first ? void() : line.push_back(' '), first = false, detail::Append(line, values)), ...);
  Con().Output(line);
}

void Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How many callers to report, and where the call came from: converting from the integer at the
// call site captures the caller's position.
struct Caller {
  Caller(int depth, std::source_location where = std::source_location::current())
      : depth(depth), where(where) {}  // NOLINT: implicit by design
  int depth;
  std::source_location where;
};

// When an error is among the values, logs them with the caller's function and position and
// returns true; otherwise writes nothing and returns false.
template <typename... Args>
bool Warning(Caller caller, const Args&... values) {
  if (!(detail::IsError(values) || ...)) return false;
  std::string text;
  bool first = true;
  ((first ? void() : text.push_back(' '), first = false, detail::Append(text, values)), ...);
  text.push_back('\n');
  Print(detail::CallerReport(std::move(text), caller.depth, caller.where));
  return true;
}

// As Warning, and the process ends with exit status 1 once an error was reported.
template <typename... Args>
bool Error(Caller caller, const Args&... values) {
  if (!Warning(caller, values...)) return false;
  detail::ExitFailure();
}

}  // namespace applog
