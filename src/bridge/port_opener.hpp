#pragma once
// Opens the first of a bridge's candidate serial ports that will open, logging every attempt.

#include <memory>
#include <string>
#include <vector>

#include "io/serial_stream.hpp"
#include "zor/error.hpp"

namespace bridge {

// None of the candidate ports opened (also when there are none); not logged.
inline const zor::Error ErrNoPorts = zor::Error::New("no ports");

struct OpenedPort {
  std::string name;
  std::shared_ptr<io::SerialStream> stream;
};

// Tries `names` in order, each with the settings `line`: logs "port %s err: %s" for each that
// fails and "port %s open" for the one that opens, and stops there. With `failures`, the failed
// names and their errors are also put there ("NAME: TEXT", separated by "; ").
zor::Result<OpenedPort> OpenFirstPort(const std::vector<std::string>& names,
                                      const config::Line& line, std::string* failures = nullptr);

}  // namespace bridge
