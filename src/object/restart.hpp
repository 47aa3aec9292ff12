#pragma once
// Object 4: restarts the device.

#include "object/stateless_action.hpp"

namespace object {

class DevRestart final : public StatelessAction<kRestartId> {};

}  // namespace object
