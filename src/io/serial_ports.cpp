#include "io/serial_ports.hpp"

#include <libserialport.h>

#include <algorithm>

namespace io {

zor::Result<std::vector<std::string>> ListSerialPorts() {
  sp_port** list = nullptr;
  if (sp_list_ports(&list) != SP_OK) {
    char* message = sp_last_error_message();
    zor::Error err = zor::Error::New(message ? message : "serial ports cannot be listed");
    sp_free_error_message(message);
    return err;
  }
  std::vector<std::string> names;
  for (sp_port** p = list; *p; ++p)
    names.emplace_back(sp_get_port_name(*p));
  sp_free_port_list(list);
  SortPortNames(names);
  return names;
}

void SortPortNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
}

}  // namespace io
