/*
 * Lists serial ports through libserialport, copying each name before the list is freed, then sorts
 * them. A listing failure becomes an error carrying the library's message.
 */
#include <libserialport.h>

#include "io/serial_ports.hpp"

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

}  // namespace io
