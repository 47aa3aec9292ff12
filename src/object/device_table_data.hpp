#pragma once
// One meter entry of the device table, as the device stores it (11 bytes on the wire), and the
// same entry with the flat number the program keeps for it.

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "object/wire.hpp"
#include "zor/json.hpp"

namespace object {

struct DeviceTableData {
  std::uint8_t PrimaryAddr = 0;
  std::array<std::uint8_t, 4> SecondaryAddr{};  // identification number, lowest byte first
  std::array<std::uint8_t, 2> ManId{};
  std::array<std::uint8_t, 2> Conf{};
  std::uint8_t Version = 0;
  std::uint8_t DeviceType = 0;

  // The secondary address as eight lower-case hex digits, highest byte first: the flats key.
  std::string Id() const;
  std::string SecondaryAddrHex() const { return Id(); }

  friend bool operator==(const DeviceTableData&, const DeviceTableData&) = default;
};

template <class V>
void Fields(V& v, DeviceTableData& r) {
  using zor::json::Opt;
  v("primary_addr", r.PrimaryAddr, Opt::Text);
  v("secondary_addr", r.SecondaryAddr);
  v("man_id", r.ManId);
  v("conf", r.Conf);
  v("version", r.Version, Opt::Text);
  v("device_type", r.DeviceType, Opt::Text);
}

struct DeviceTableDataWithFlat : DeviceTableData {
  std::string Flat;

  friend bool operator==(const DeviceTableDataWithFlat&, const DeviceTableDataWithFlat&) = default;
};

template <class V>
void Fields(V& v, DeviceTableDataWithFlat& r) {
  Fields(v, static_cast<DeviceTableData&>(r));
  v("flat", r.Flat);
}

using DeviceList = std::vector<DeviceTableDataWithFlat>;

constexpr std::size_t kDeviceEntrySize = 11;

// The entry's fields on the wire, for writing (D const) and reading alike.
template <class V, class D>
requires std::same_as<std::remove_const_t<D>, DeviceTableData>
void Wire(V& v, D& d) {
  v.U8(d.PrimaryAddr);
  v.Bytes(d.SecondaryAddr);
  v.Bytes(d.ManId);
  v.Bytes(d.Conf);
  v.U8(d.Version);
  v.U8(d.DeviceType);
}

void Put(wire::Writer& w, const DeviceTableData& d);
// An entry cut short by the end of the payload reads as all zeros (and false).
bool Get(wire::Reader& r, DeviceTableData& d);

// "{5 [120 86 52 18] [1 2] [3 4] 6 7}" and, with the flat, "{{...} 15}".
std::string Text(const DeviceTableData& d);
std::string Text(const DeviceTableDataWithFlat& d);

}  // namespace object
