// Feeds arbitrary bytes to the ClientHello extension readers; the first byte picks the reader.
// Besides the sanitizers' checks: a server name that is read is lower case, made of DNS characters
// only and without a final dot, and a protocol list that is read encodes back to the very same
// bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "autotls/hello.hpp"

namespace {

bool DnsChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

void ServerName(std::string_view body) {
  auto host = autotls::ParseServerName(body);
  if (!host) return;
  if (!host->empty() && host->back() == '.') __builtin_trap();
  for (char c : *host)
    if (!DnsChar(c)) __builtin_trap();
}

void Alpn(std::string_view body) {
  auto protocols = autotls::ParseAlpn(body);
  if (!protocols) return;
  std::string list;
  for (const auto& p : *protocols) {
    if (p.empty() || p.size() > 255) __builtin_trap();
    list += static_cast<char>(p.size());
    list += p;
  }
  const std::string again =
      std::string{static_cast<char>(list.size() >> 8), static_cast<char>(list.size() & 0xff)} +
      list;
  if (again != body) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    Alpn(body);
  } else {
    ServerName(body);
  }
  return 0;
}
