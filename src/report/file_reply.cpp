/*
 * Base64-encodes the workbook bytes with OpenSSL's EVP_EncodeBlock and returns them as a JSON
 * object under "file".
 */
#include "report/file_reply.hpp"

#include <openssl/evp.h>

namespace report {

zor::json::Json FileReply(std::string_view bytes) {
  // Every three input bytes become four characters, rounded up: 10 bytes give 16.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  zor::json::Json reply = zor::json::Json::object();
  reply["file"] = std::move(text);
  return reply;
}

}  // namespace report
