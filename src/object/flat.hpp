#pragma once
// The flats file: the flat (apartment) number the user gave each meter, kept in
// ./data/devices.txt because the device has no place for it. One file serves all devices, so the
// device serial number `vetraId` selects nothing.

#include <map>
#include <mutex>
#include <string>

#include "object/device_table_data.hpp"
#include "zor/error.hpp"
#include "zor/json.hpp"

namespace object {

struct FlatFileStruct {
  std::string Number;  // the meter's SecondaryAddrHex()
  std::uint8_t DeviceType = 0;
  std::string Flat;

  friend bool operator==(const FlatFileStruct&, const FlatFileStruct&) = default;
};

template <class V>
void Fields(V& v, FlatFileStruct& r) {
  v("number", r.Number);
  v("deviceType", r.DeviceType);
  v("flat", r.Flat);
}

using MapFlat = std::map<std::string, FlatFileStruct>;  // key: the meter's Id()

// Guards every access of the program to the flats file.
extern std::mutex fm;

constexpr const char* kFlatDir = "./data";
constexpr const char* kFlatFile = "./data/devices.txt";
// An unreadable flats file is kept instead of being overwritten, each under a name of its own:
// this prefix, the local time as YYYYMMDDhhmmss, a "-N" where that name is taken, and ".bad".
constexpr const char* kFlatFileBad = "./data/devices.txt.";

// Fills the Flat of each entry found in the file; an error leaves every entry as it was.
zor::Error FillFlat(const std::string& vetraId, DeviceList& table);
zor::Result<MapFlat> GetFlat(const std::string& vetraId);
// As GetFlat, for callers that hold fm.
zor::Result<MapFlat> getFlat(const std::string& vetraId);
// Stores `flat` for the meter `d`, keeping every other entry.
zor::Error SetFlat(const std::string& vetraId, const DeviceTableDataWithFlat& d,
                   const std::string& flat);

}  // namespace object
