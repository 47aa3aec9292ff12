#include "platform/password.hpp"

namespace platform {

// Windows has no crypt(3): the methods `openssl passwd -5` and `-6` make are done here.
std::string CryptPassword(const std::string& password, const std::string& setting) {
  return ShaCrypt(password, setting);
}

}  // namespace platform
