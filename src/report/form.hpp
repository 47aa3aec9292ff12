#pragma once
// The report's upload form as the multipart parser reports it: the fields "from" and "to" and any
// number of archive files. A file is read as it arrives when the period is already known; one that
// comes before "from" or "to" waits in a temporary file until the form has ended.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "multipart/parser.hpp"
#include "report/archive.hpp"

namespace report {

class ReportForm : public multipart::Handler {
 public:
  // Bytes of all plain field values together; the form only needs two short dates.
  static constexpr std::size_t kMaxValues = 1 << 20;

  zor::Error Begin(const multipart::PartHeader& part) override;
  zor::Error Data(std::string_view bytes) override;
  zor::Error End() override;

  // After the whole form: reads the files that waited. Fails when "from" or "to" is missing.
  zor::Error Finish();

  const Devices& devices() const { return devices_; }
  const std::string& from() const { return *from_; }
  const std::string& to() const { return *to_; }

  // How many files had to wait in temporary files.
  std::size_t Spooled() const { return spooled_; }

 private:
  enum class Kind { Ignore, Value, Read, Wait };
  using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  struct Waiting {
    std::string fileName;
    File file;
  };

  ArchiveReader& startReader(const std::string& fileName);

  Kind kind_ = Kind::Ignore;
  std::string field_;
  std::string value_;
  std::size_t valueBytes_ = 0;
  std::optional<std::string> from_, to_;  // the first value of each field
  Devices devices_;
  std::optional<ArchiveReader> reader_;
  std::vector<Waiting> waiting_;
  std::size_t spooled_ = 0;
};

}  // namespace report
