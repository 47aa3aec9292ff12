/*
 * Keeps the flat number of each meter in a JSON file keyed by the meter's hex identifier. Reads
 * load the whole file and decode it into MapFlat. FillFlat copies matching flats into a device
 * list, and SetFlat reads the file, adds or replaces one entry and writes it back atomically.
 * GetFlat, FillFlat and SetFlat each hold fm for their whole run, so two writes cannot lose each
 * other's entry.
 */
#include "object/flat.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "platform/files.hpp"
#include "platform/platform.hpp"

namespace object {

// Serializes access to the flats file; getFlat does not take it, so it must be called with fm
// held.
std::mutex fm;

namespace {
zor::Error SysError(const char* op, const std::string& path) {
  return zor::Errorf("%s %s: %s", op, path.c_str(), std::strerror(errno));
}

// The whole file, or nothing with errno telling why it could not be read.
std::optional<std::string> ReadAll(const char* path) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) return std::nullopt;
  std::string text;
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, file.get())) > 0)
    text.append(buf, n);
  if (std::ferror(file.get())) {
    // A read error need not set errno, yet callers report strerror(errno), so EIO is set when
    // errno is still zero.
    if (errno == 0) errno = EIO;
    return std::nullopt;
  }
  return text;
}

zor::Error DecodeMap(const std::string& text, MapFlat& map) {
  std::istringstream in(text);
  return zor::json::Decode(in, map);
}
}  // namespace

zor::Result<MapFlat> getFlat(const std::string& /*vetraId*/) {
  auto text = ReadAll(kFlatFile);
  if (!text) return SysError("open", kFlatFile);
  MapFlat map;
  if (zor::Error err = DecodeMap(*text, map)) return err;
  return map;
}

zor::Result<MapFlat> GetFlat(const std::string& vetraId) {
  std::lock_guard lock(fm);
  return getFlat(vetraId);
}

zor::Error FillFlat(const std::string& vetraId, DeviceList& table) {
  std::lock_guard lock(fm);
  auto map = getFlat(vetraId);
  if (!map) return map.error();
  for (auto& entry : table) {
    auto it = map->find(entry.Id());
    // Entries with no match in the file keep their Flat as it was.
    if (it != map->end()) entry.Flat = it->second.Flat;
  }
  return {};
}

namespace {
// A name no earlier unreadable file has; called under fm, so nobody takes it meanwhile.
std::string freeBadName() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::LocalTime(now);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
  const std::string base = std::string(kFlatFileBad) + stamp;
  std::string name = base + ".bad";
  // While a name exists, suffixes -1, -2 and so on are tried in turn.
  for (int n = 1; std::filesystem::exists(name); ++n)
    name = base + "-" + std::to_string(n) + ".bad";
  return name;
}
}  // namespace

zor::Error SetFlat(const std::string& /*vetraId*/, const DeviceTableDataWithFlat& d,
                   const std::string& flat) {
  std::lock_guard lock(fm);
  if (zor::Error err = platform::MakeDirs(kFlatDir, platform::FileAccess::Shared)) return err;

  MapFlat map;
  if (auto text = ReadAll(kFlatFile)) {
    // A decode failure moves the file aside and starts from an empty map, so the new entry is
    // written alone.
    if (DecodeMap(*text, map)) {
      // Keep what cannot be read for the user to look at instead of losing it.
      map.clear();
      if (std::rename(kFlatFile, freeBadName().c_str()) != 0) return SysError("rename", kFlatFile);
    }
  } else if (errno != ENOENT) {
    return SysError("open", kFlatFile);
  }

  map[d.Id()] = FlatFileStruct{d.SecondaryAddrHex(), d.DeviceType, flat};
  return platform::ReplaceFileAtomically(kFlatFile, zor::json::Encode(map) + "\n");
}

}  // namespace object
