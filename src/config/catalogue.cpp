#include "config/catalogue.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/files.hpp"
#include "zor/embedded.hpp"

// The built-in catalogues (src/config/dev), made by cmake/embed.cmake.
const zor::EmbeddedTree& embeddedCatalogues();

namespace config {

namespace {

constexpr const char* devFolder = "./dev/";

// Decodes the replacement file `name` from ./dev when it opens, else the built-in one.
template <typename T>
zor::Result<T> readCatalogue(const std::string& name) {
  T result{};
  std::ifstream file(devFolder + name, std::ios::binary);
  if (file) {
    if (zor::Error err = zor::json::Decode(file, result)) return err;
    return result;
  }
  const zor::EmbeddedFile* builtIn = embeddedCatalogues().Find(name);
  if (!builtIn) return zor::Errorf("built-in catalogue %s missing", name.c_str());
  std::istringstream in{std::string(builtIn->data)};
  if (zor::Error err = zor::json::Decode(in, result)) return err;
  return result;
}

}  // namespace

zor::Result<DevConfig> DeviceConfig() {
  return readCatalogue<DevConfig>("dev.json");
}

zor::Result<Types> GetTypes() {
  return readCatalogue<Types>("types.json");
}

void leHelper(const std::vector<Item>& items, LeGroup& le) {
  for (const Item& item : items) {
    if (item.Le.is_string()) {
      const std::string& key = item.Le.get_ref<const std::string&>();
      if (!le.contains(key)) le[key] = Le{key, key, key, key};
    }
    leHelper(item.C, le);
  }
}

std::string EncodeLeFile(const LeCollection& le) {
  return zor::json::DumpIndented(zor::json::ToJson(le), 2);
}

zor::Result<LeCollection> GetLe() {
  const std::string path = std::string(devFolder) + "le.json";
  std::ifstream file(path, std::ios::binary);
  if (!file) return readCatalogue<LeCollection>("le.json");
  LeCollection le;
  if (zor::Error err = zor::json::Decode(file, le)) return err;
  file.close();

  auto menu = DeviceConfig();
  if (!menu) return menu.error();
  // A file without a "device" group gets one: the completion needs somewhere to go.
  if (!le.Device) le.Device.emplace();
  leHelper(menu->Items, *le.Device);
  // Only a convenience for whoever edits the file next: the texts are served either way.
  platform::ReplaceFileAtomically(path, EncodeLeFile(le));
  return le;
}

}  // namespace config
