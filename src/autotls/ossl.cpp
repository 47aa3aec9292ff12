/*
 * Builds an Error from `what` and every pending OpenSSL error text, emptying the calling thread's
 * error queue as it goes.
 */
#include "autotls/ossl.hpp"

#include <openssl/err.h>

namespace autotls::ossl {

zor::Error Fail(const std::string& what) {
  std::string text = what;
  while (unsigned long code = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    text += ": ";
    text += buf;
  }
  return zor::Error::New(text);
}

}  // namespace autotls::ossl
