/*
 * POSIX side of the file helpers. The replace writes a sibling file under a fresh name, syncs it
 * and renames it over the target. MakeDirs builds folders recursively, OpenForAppend opens a file
 * for appending, and ScratchFile is an anonymous in-memory file that can still be reached by a
 * path. Errors carry the operation, the path and the errno text.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/files.hpp"

namespace platform {

namespace {

// Reads errno when it is called, so it has to come straight after the failing call, before
// anything else can change errno.
zor::Error SysError(const char* op, const std::string& path) {
  return zor::Errorf("%s %s: %s", op, path.c_str(), std::strerror(errno));
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name beside `path` that this process has not used yet; O_EXCL rejects one another process
// left behind.
std::string TempName(const std::string& path) {
  static std::atomic<unsigned long> counter{0};
  // The pid keeps processes apart and the atomic counter keeps threads of one process apart, so
  // each call yields a new name.
  return path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

zor::Error WriteAll(int fd, std::string_view bytes, const std::string& path) {
  // write may take only part of the bytes; the loop drops what was written and retries when
  // interrupted by EINTR.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so EIO is set to give the message a cause.
      if (n == 0) errno = EIO;
      return SysError("write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // The data must be on disk before the rename publishes it, or a crash could leave the new name
  // on an incomplete file.
  if (::fsync(fd) != 0) return SysError("sync", path);
  return {};
}

}  // namespace

zor::Error ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                 FileAccess access) {
  // The umask still cuts this mode; Private gives the owner read and write only.
  const mode_t mode = access == FileAccess::Private ? 0600 : 0666;
  std::string temp;
  int fd = -1;
  // O_EXCL fails with EEXIST on a leftover name, and a fresh name is then tried, up to 101
  // attempts in all.
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = TempName(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && (errno != EEXIST || attempt == 100)) return SysError("create", temp);
  }
  zor::Error err = WriteAll(fd, bytes, temp);
  // A close error is reported only when writing succeeded, so the first failure is the one
  // returned.
  if (::close(fd) != 0 && !err) err = SysError("close", temp);
  if (!err && ::rename(temp.c_str(), path.c_str()) != 0) err = SysError("rename", temp);
  // The temporary file is removed on every failure, including a failed rename, where it still
  // exists under its own name.
  if (err) {
    ::unlink(temp.c_str());
    return err;
  }
  // The rename itself reaches the disk only with the folder's entry.
  const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The replace has already happened, so the result stays success even when the folder cannot be
  // opened or synced.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

zor::Error MakeDirs(const std::string& dir, FileAccess access) {
  struct stat st {};
  // An existing path ends the recursion; if it is not a folder, that is an error and it is not
  // replaced.
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return zor::Errorf("mkdir %s: not a directory", dir.c_str());
    return {};
  }
  const auto slash = dir.find_last_of('/');
  // Parents are made first: for a/b/c the calls make a, then a/b, then c. A slash at index 0 is
  // the root, which is never made.
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MakeDirs(dir.substr(0, slash), access)) return err;
  }
  const mode_t mode = access == FileAccess::Private ? 0700 : 0777;
  // EEXIST is accepted because another process may make the same folder between the stat and this
  // call.
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", dir);
  return {};
}

zor::Result<int> OpenForAppend(const std::string& path) {
  // Created with 0666 less the umask; O_APPEND sends every write to the current end.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return SysError("open", path);
  return fd;
}

zor::Result<std::unique_ptr<ScratchFile>> ScratchFile::New(const std::string& name) {
  const int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
  if (fd < 0) return zor::Errorf("memfd_create: %s", std::strerror(errno));
  // The /proc/self/fd link lets a library open the anonymous file by name; it stays valid while fd
  // is open, which is until the destructor closes it.
  return std::unique_ptr<ScratchFile>(new ScratchFile(fd, "/proc/self/fd/" + std::to_string(fd)));
}

ScratchFile::~ScratchFile() {
  ::close(fd_);
}

zor::Result<std::string> ScratchFile::Read() const {
  std::string bytes;
  char chunk[1 << 16];
  // pread from an explicit offset reads from the start, wherever the library left the file
  // position; a read of zero bytes marks the end.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return zor::Errorf("read %s: %s", path_.c_str(), std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
    at += n;
  }
  return bytes;
}

}  // namespace platform
