#pragma once
// Object 5: clears the device's EEPROM and QSPI memory.

#include "object/stateless_action.hpp"

namespace object {

class DevEepromQspiClear final : public StatelessAction<kEepromQspiClearId> {};

}  // namespace object
