/*
 * Tries each candidate name in order with the same line settings and returns the first that opens;
 * failures are logged and, when asked, appended to the failures text.
 */
#include "bridge/port_opener.hpp"

#include "applog/applog.hpp"

namespace bridge {

zor::Result<OpenedPort> OpenFirstPort(const std::vector<std::string>& names,
                                      const config::Line& line, std::string* failures) {
  for (const std::string& name : names) {
    auto stream = io::OpenSerial(name, line);
    if (!stream) {
      applog::Printf("port %s err: %s", name.c_str(), stream.error().Text().c_str());
      if (failures) {
        // The separator goes only between entries.
        if (!failures->empty()) *failures += "; ";
        *failures += name + ": " + stream.error().Text();
      }
      continue;
    }
    applog::Printf("port %s open", name.c_str());
    return OpenedPort{name, *stream};
  }
  return ErrNoPorts;
}

}  // namespace bridge
