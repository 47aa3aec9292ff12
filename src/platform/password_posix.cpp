#include <crypt.h>

#include <memory>

#include "platform/password.hpp"

namespace platform {

std::string CryptPassword(const std::string& password, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();  // large, and per call: crypt_r keeps state in it
  const char* out = crypt_r(password.c_str(), setting.c_str(), data.get());
  if (!out || out[0] == '*') return {};
  return out;
}

}  // namespace platform
