/*
 * Implements the entry's identifier, its wire read and write, and its bracketed text form. Id
 * reverses the stored lowest-first address bytes and prints them as hex, which matches the keys of
 * the flats file.
 */
#include "object/device_table_data.hpp"

#include <array>

#include "object/text.hpp"
#include "zor/hex.hpp"

namespace object {

std::string DeviceTableData::Id() const {
  // Most significant byte first, as the address is printed on the meter.
  const std::array<std::uint8_t, 4> msbFirst = {SecondaryAddr[3], SecondaryAddr[2],
                                                SecondaryAddr[1], SecondaryAddr[0]};
  return zor::Hex(msbFirst, "", true);
}

void Put(wire::Writer& w, const DeviceTableData& d) {
  Wire(w, d);
}

bool Get(wire::Reader& r, DeviceTableData& d) {
  d = {};
  if (r.Left() < kDeviceEntrySize) {
    // Rest empties the reader, so every entry after a cut one also fails and stays zero.
    r.Rest();  // a cut entry is dropped whole
    return false;
  }
  Wire(r, d);
  return true;
}

std::string Text(const DeviceTableData& d) {
  return Cat("{", std::to_string(d.PrimaryAddr), " ", BytesText(d.SecondaryAddr), " ",
             BytesText(d.ManId), " ", BytesText(d.Conf), " ", std::to_string(d.Version), " ",
             std::to_string(d.DeviceType), "}");
}

std::string Text(const DeviceTableDataWithFlat& d) {
  return Cat("{", Text(static_cast<const DeviceTableData&>(d)), " ", d.Flat, "}");
}

}  // namespace object
