// Feeds arbitrary bytes to the multipart parser, cut at a point the first byte picks, and checks
// that the parts it reports do not depend on the cut: the same bytes in one piece give the same
// transcript and the same outcome.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "multipart/parser.hpp"

namespace {

struct Transcript : multipart::Handler {
  std::string text;
  zor::Error Begin(const multipart::PartHeader& p) override {
    text += "\x01" + p.name + "\x02" + p.fileName + "\x03";
    return {};
  }
  zor::Error Data(std::string_view bytes) override {
    text.append(bytes);
    return {};
  }
  zor::Error End() override {
    text += "\x04";
    return {};
  }
};

std::string run(std::string_view body, std::size_t cut, bool& ok) {
  Transcript t;
  multipart::Parser p("b", t);
  zor::Error err = p.Feed(body.substr(0, cut));
  if (!err) err = p.Feed(body.substr(cut));
  if (!err) err = p.Finish();
  ok = !err;
  return t.text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t cut = data[0] % (body.size() + 1);
  bool okWhole = false, okCut = false;
  const std::string whole = run(body, body.size(), okWhole);
  const std::string cutText = run(body, cut, okCut);
  if (okWhole != okCut) __builtin_trap();
  if (okWhole && whole != cutText) __builtin_trap();
  return 0;
}
