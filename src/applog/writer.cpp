/*
 * Implements the log destinations on raw descriptors. File serialises writes and Close with its
 * mutex, and ColourWriter adds colour codes only for its first writer.
 */
#include "applog/writer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"

namespace applog {

namespace {
zor::Error WriteAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so the loop writes the rest; a call interrupted by a
  // signal is retried.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return zor::Error::New(std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}
}  // namespace

zor::Error FdWriter::Write(std::string_view bytes) {
  return WriteAll(fd_, bytes);
}

zor::Result<std::shared_ptr<File>> File::Open(const std::string& path) {
  auto fd = platform::OpenForAppend(path);
  if (!fd) return fd.error();
  return std::make_shared<File>(*fd);
}

File::~File() {
  Close();
}

zor::Error File::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return zor::Error::New("file already closed");
  return WriteAll(fd_, bytes);
}

void File::Close() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::close(fd_);
  // Marking the descriptor closed makes a second Close a no-op and makes later writes fail.
  fd_ = -1;
}

zor::Error ColourWriter::Write(std::string_view line) {
  if (outs_.empty()) return {};
  // One write per writer keeps a console line whole even when another process shares the console.
  std::string coloured;
  coloured.reserve(c_.size() + line.size() + white_.size());
  coloured.append(c_).append(line).append(white_);
  zor::Error err = outs_.front()->Write(coloured);
  // Errors of further writers are dropped; only the first writer's result is returned.
  for (size_t i = 1; i < outs_.size(); ++i)
    outs_[i]->Write(line);
  return err;
}

}  // namespace applog
