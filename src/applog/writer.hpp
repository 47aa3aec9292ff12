#pragma once
// Destinations of log lines: the standard output, a log file, and the colour writer that fans one
// line out to several of them.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zor/error.hpp"

namespace applog {

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` or reports why not.
  virtual zor::Error Write(std::string_view bytes) = 0;
};

using Writers = std::vector<std::shared_ptr<Writer>>;

// Writes to a descriptor it does not own (the standard output or error).
class FdWriter final : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  zor::Error Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Drops everything, reporting success.
class Discard final : public Writer {
 public:
  zor::Error Write(std::string_view) override { return {}; }
};

// An open file that owns its descriptor. Close may run while other threads write: a write after
// it fails with an error instead of touching a released descriptor.
class File final : public Writer {
 public:
  // Appends to `path`, made when missing.
  static zor::Result<std::shared_ptr<File>> Open(const std::string& path);
  explicit File(int fd) : fd_(fd) {}
  ~File() override;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  zor::Error Write(std::string_view bytes) override;
  void Close();

 private:
  std::mutex mu_;  // guards fd_ against a concurrent Close
  int fd_;
};

// The colour writer: the first writer (the console) gets the colour code, the line and the code
// for white; every further writer gets the bare line.
class ColourWriter final : public Writer {
 public:
  ColourWriter(std::string colour, std::string white, Writers outs)
      : c_(std::move(colour)), white_(std::move(white)), outs_(std::move(outs)) {}
  zor::Error Write(std::string_view line) override;

 private:
  std::string c_;
  std::string white_;
  Writers outs_;
};

}  // namespace applog
