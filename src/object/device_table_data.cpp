#include "object/device_table_data.hpp"

#include <cstdio>

#include "object/text.hpp"

namespace object {

std::string DeviceTableData::Id() const {
  char hex[9];
  std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", SecondaryAddr[3], SecondaryAddr[2],
                SecondaryAddr[1], SecondaryAddr[0]);
  return hex;
}

void Put(wire::Writer& w, const DeviceTableData& d) {
  w.U8(d.PrimaryAddr);
  w.Bytes(d.SecondaryAddr);
  w.Bytes(d.ManId);
  w.Bytes(d.Conf);
  w.U8(d.Version);
  w.U8(d.DeviceType);
}

bool Get(wire::Reader& r, DeviceTableData& d) {
  d = {};
  if (r.Left() < kDeviceEntrySize) {
    r.Rest();  // a cut entry is dropped whole
    return false;
  }
  r.U8(d.PrimaryAddr);
  r.Bytes(d.SecondaryAddr);
  r.Bytes(d.ManId);
  r.Bytes(d.Conf);
  r.U8(d.Version);
  r.U8(d.DeviceType);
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
