/*
 * Orders port names in place with std::sort, by length first and then byte by byte.
 */
#include "io/serial_ports.hpp"

#include <algorithm>

namespace io {

void SortPortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

}  // namespace io
