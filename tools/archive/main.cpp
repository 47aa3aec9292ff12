// archive_gen: writes sample memory-card archive files for the report demo and tests.
//   archive_gen DIR [--meters N] [--from YYYY-MM] [--to YYYY-MM] [--per-day N] [--first NUMBER]

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "archive/archive_gen.hpp"
#include "args.hpp"

namespace {
const char* kUsage =
    "usage: archive_gen DIR [--meters N] [--from YYYY-MM] [--to YYYY-MM] [--per-day N] "
    "[--first NUMBER]\n";

int usage(const char* why) {
  std::fprintf(stderr, "archive_gen: %s\n%s", why, kUsage);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("a folder to write into is needed");
  const std::string dir = argv[1];
  if (dir == "-h" || dir == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A folder named like an option is far likelier a mistake than a wish.
  if (dir.starts_with('-')) return usage("the folder comes first");
  if ((argc - 2) % 2 != 0) return usage("every option needs a value");
  archivegen::Options o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--meters") {
      auto n = tools::Number<int>(value, 0, 100000);
      if (!n) return usage("--meters wants a number from 0 to 100000");
      o.meters = *n;
    } else if (flag == "--from") {
      o.from = value;
    } else if (flag == "--to") {
      o.to = value;
    } else if (flag == "--per-day") {
      auto n = tools::Number<int>(value, 1, 1440);
      if (!n) return usage("--per-day wants a number from 1 to 1440");
      o.readingsPerDay = *n;
    } else if (flag == "--first") {
      auto n = tools::Number<std::uint32_t>(value, 0, UINT32_MAX);
      if (!n) return usage("--first wants a number from 0 to 4294967295");
      o.firstNumber = *n;
    } else {
      return usage(("unknown option " + flag).c_str());
    }
  }
  try {
    const auto bytes = archivegen::WriteArchives(dir, o);
    std::printf("%llu bytes\n", static_cast<unsigned long long>(bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
