#pragma once
// The names of the machine's serial ports, in the order the port chooser shows them.

#include <string>
#include <vector>

#include "zor/error.hpp"

namespace io {

// The serial ports the system knows of, sorted by SortPortNames.
zor::Result<std::vector<std::string>> ListSerialPorts();

// A shorter name first; names of equal length byte by byte. So COM2 comes before COM10.
void SortPortNames(std::vector<std::string>& names);

}  // namespace io
