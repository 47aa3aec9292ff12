#include "config/config.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "zor/json.hpp"

namespace config {

namespace {
// Written once by LoadApp before any task starts, only read afterwards: no lock needed.
appConfig loaded;
}  // namespace

zor::Error LoadApp(const std::string& configPatch) {
  std::string path = configPatch + "config.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) return zor::Errorf("open %s: %s", path.c_str(), std::strerror(errno));
  appConfig next;
  if (zor::Error err = zor::json::Decode(file, next)) return err;
  for (std::size_t i = 0; i < next.Mapping.size(); ++i) {
    if (zor::Error err = CheckLine(next.Mapping[i].Line, "mapping[" + std::to_string(i) + "]"))
      return err;
  }
  loaded = std::move(next);
  return {};
}

const appConfig& App() {
  return loaded;
}

}  // namespace config
