/*
 * Maps each object id to a constructor that makes an instance of that object as a shared pointer
 * to its DeviceObject base. Most entries call the New helper from the object's own header. The
 * EEPROM/QSPI clear and the restart are built directly with make_shared. A caller finds an id in
 * the map and calls its constructor to get an object; an id absent from the map has no
 * constructor.
 */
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

// The map is const and returned by reference, so all callers share one instance and no id can be
// added at run time.
const std::map<ObjectId, Constructor>& Creator() {
  // Built on first use (thread-safe static) and read-only afterwards.
  static const std::map<ObjectId, Constructor> registry = {
      {kActiveAddrModeId, [] { return std::shared_ptr<DeviceObject>(NewDevActiveAddrMode()); }},
      {kDateTimeId, [] { return std::shared_ptr<DeviceObject>(NewDevDateTime()); }},
      {kDeviceTableId, [] { return std::shared_ptr<DeviceObject>(NewDeviceTable()); }},
      {kDstBeginId, [] { return std::shared_ptr<DeviceObject>(NewDstBegin()); }},
      {kDstEnableId, [] { return std::shared_ptr<DeviceObject>(NewDstEnable()); }},
      {kDstEndId, [] { return std::shared_ptr<DeviceObject>(NewDstEnd()); }},
      {kEepromQspiClearId,
       [] { return std::shared_ptr<DeviceObject>(std::make_shared<DevEepromQspiClear>()); }},
      {kFwVersionId, [] { return std::shared_ptr<DeviceObject>(NewDevFwVersion()); }},
      {kModeNumberId, [] { return std::shared_ptr<DeviceObject>(NewDevModeNumber()); }},
      {kZorSimpleAddrId, [] { return std::shared_ptr<DeviceObject>(NewDevZorSimpleAddr()); }},
      {kScheduleInterviewId,
       [] { return std::shared_ptr<DeviceObject>(NewObjScheduleInterview()); }},
      {kSoftwareUpdateId, [] { return std::shared_ptr<DeviceObject>(NewObjSoftwareUpdate()); }},
      {kRestartId, [] { return std::shared_ptr<DeviceObject>(std::make_shared<DevRestart>()); }},
      {kResultsFromMeterId, [] { return std::shared_ptr<DeviceObject>(NewResultsFromMeter()); }},
      {kSerialNumberId, [] { return std::shared_ptr<DeviceObject>(NewDevSerialNumber()); }},
  };
  return registry;
}

}  // namespace object
