// Feeds arbitrary bytes to the archive report reader as one uploaded file, cut at a point the
// first byte picks: the record it reads must not depend on how the file arrived.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "report/archive.hpp"

namespace {

report::deviceData read(std::string_view file, std::size_t cut) {
  report::deviceData record;
  report::ArchiveReader reader(record, "2024-01-01", "2024-01-31");
  reader.Feed(file.substr(0, cut));
  if (!reader.Stopped()) reader.Feed(file.substr(cut));
  return record;
}

bool same(double a, double b) {
  return a == b || (a != a && b != b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cut = file.empty() ? 0 : data[0] % (file.size() + 1);
  const report::deviceData whole = read(file, file.size());
  const report::deviceData pieces = read(file, cut);
  if (!same(whole.Prev, pieces.Prev) || !same(whole.Current, pieces.Current) ||
      whole.Unit != pieces.Unit)
    __builtin_trap();
  return 0;
}
