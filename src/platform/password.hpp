#pragma once
// Password hashes in crypt(3) form ("$6$salt$hash", as `openssl passwd -6` makes them).

#include <string>

namespace platform {

// crypt(3) of `password` with the method, rounds and salt held in `setting` (a whole hash will
// do); empty when the method is unknown or the setting malformed. POSIX systems use their own
// crypt and so know every method it knows; Windows knows SHA-256 ($5$) and SHA-512 ($6$) crypt.
std::string CryptPassword(const std::string& password, const std::string& setting);

// SHA-256 and SHA-512 crypt as their published description gives them; empty for another method.
std::string ShaCrypt(const std::string& password, const std::string& setting);

}  // namespace platform
