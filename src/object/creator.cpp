#include "object/active_addr_mode.hpp"
#include "object/date_time.hpp"
#include "object/device_table.hpp"
#include "object/dst_begin.hpp"
#include "object/dst_enable.hpp"
#include "object/dst_end.hpp"
#include "object/eeprom_qspi_clear.hpp"
#include "object/fw_version.hpp"
#include "object/mode_number.hpp"
#include "object/obj_schedule_interview.hpp"
#include "object/obj_software_update.hpp"
#include "object/objects.hpp"
#include "object/restart.hpp"
#include "object/results_from_meter.hpp"
#include "object/serial_number.hpp"
#include "object/zor_simple_addr.hpp"

namespace object {

const std::map<ObjectId, Constructor>& Creator() {
  // Built on first use (thread-safe static) and read-only afterwards.
  static const std::map<ObjectId, Constructor> registry = {
      {11, [] { return std::shared_ptr<DeviceObject>(NewDevActiveAddrMode()); }},
      {12, [] { return std::shared_ptr<DeviceObject>(NewDevDateTime()); }},
      {6, [] { return std::shared_ptr<DeviceObject>(NewDeviceTable()); }},
      {18, [] { return std::shared_ptr<DeviceObject>(NewDstBegin()); }},
      {17, [] { return std::shared_ptr<DeviceObject>(NewDstEnable()); }},
      {19, [] { return std::shared_ptr<DeviceObject>(NewDstEnd()); }},
      {5, [] { return std::shared_ptr<DeviceObject>(std::make_shared<DevEepromQspiClear>()); }},
      {2, [] { return std::shared_ptr<DeviceObject>(NewDevFwVersion()); }},
      {3, [] { return std::shared_ptr<DeviceObject>(NewDevModeNumber()); }},
      {9, [] { return std::shared_ptr<DeviceObject>(NewDevZorSimpleAddr()); }},
      {8, [] { return std::shared_ptr<DeviceObject>(NewObjScheduleInterview()); }},
      {13, [] { return std::shared_ptr<DeviceObject>(NewObjSoftwareUpdate()); }},
      {4, [] { return std::shared_ptr<DeviceObject>(std::make_shared<DevRestart>()); }},
      {7, [] { return std::shared_ptr<DeviceObject>(NewResultsFromMeter()); }},
      {1, [] { return std::shared_ptr<DeviceObject>(NewDevSerialNumber()); }},
  };
  return registry;
}

}  // namespace object
