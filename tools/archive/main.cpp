// archive_gen: writes sample memory-card archive files for the report demo and tests.
//   archive_gen DIR [--meters N] [--from YYYY-MM] [--to YYYY-MM] [--per-day N] [--first NUMBER]

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "archive/archive_gen.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s DIR [--meters N] [--from YYYY-MM] [--to YYYY-MM] [--per-day N] "
                 "[--first NUMBER]\n",
                 argv[0]);
    return 2;
  }
  archivegen::Options o;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--meters")
      o.meters = std::atoi(value.c_str());
    else if (flag == "--from")
      o.from = value;
    else if (flag == "--to")
      o.to = value;
    else if (flag == "--per-day")
      o.readingsPerDay = std::atoi(value.c_str());
    else if (flag == "--first")
      o.firstNumber = std::uint32_t(std::strtoul(value.c_str(), nullptr, 10));
    else {
      std::fprintf(stderr, "unknown option %s\n", flag.c_str());
      return 2;
    }
  }
  try {
    const auto bytes = archivegen::WriteArchives(argv[1], o);
    std::printf("%llu bytes\n", static_cast<unsigned long long>(bytes));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
