#include "autotls/hello.hpp"

#include <cctype>

namespace autotls {

namespace {

// Takes bytes off the front of a view; every read fails once the view is too short.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  bool Empty() const { return data_.empty(); }

  bool U8(std::size_t& out) { return Number(1, out); }
  bool U16(std::size_t& out) { return Number(2, out); }

  bool Bytes(std::size_t n, std::string_view& out) {
    if (data_.size() < n) return false;
    out = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }

 private:
  bool Number(std::size_t width, std::size_t& out) {
    if (data_.size() < width) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i)
      out = out << 8 | static_cast<unsigned char>(data_[i]);
    data_.remove_prefix(width);
    return true;
  }

  std::string_view data_;
};

// Checks a vector's 16-bit length prefix against the whole body and returns its contents.
bool Vector16(std::string_view body, std::string_view& list) {
  Reader r(body);
  std::size_t len = 0;
  return r.U16(len) && r.Bytes(len, list) && r.Empty() && len > 0;
}

}  // namespace

zor::Result<std::string> ParseServerName(std::string_view body) {
  static const zor::Error bad = zor::Error::New("malformed server_name extension");
  std::string_view list;
  if (!Vector16(body, list)) return bad;
  Reader r(list);
  std::string host;
  while (!r.Empty()) {
    std::size_t type = 0, len = 0;
    std::string_view name;
    if (!r.U8(type) || !r.U16(len) || !r.Bytes(len, name)) return bad;
    if (type != 0 || !host.empty()) continue;  // host_name is type 0; one of them counts
    if (name.empty()) return bad;
    for (char c : name) {
      // A DNS name in its ASCII form; anything else cannot be one of ours.
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') {
        return bad;
      }
      host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (host.back() == '.') host.pop_back();
    // Every label holds something: "..", ".a" or "a..b" name no host.
    if (host.empty() || host.front() == '.' || host.back() == '.' ||
        host.find("..") != std::string::npos) {
      return bad;
    }
  }
  return host;
}

zor::Result<std::vector<std::string>> ParseAlpn(std::string_view body) {
  static const zor::Error bad = zor::Error::New("malformed application_layer_protocol_negotiation");
  std::string_view list;
  if (!Vector16(body, list)) return bad;
  Reader r(list);
  std::vector<std::string> out;
  while (!r.Empty()) {
    std::size_t len = 0;
    std::string_view name;
    if (!r.U8(len) || len == 0 || !r.Bytes(len, name)) return bad;
    out.emplace_back(name);
  }
  return out;
}

}  // namespace autotls
