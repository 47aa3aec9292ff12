#pragma once
// Files that must survive a crash whole, and who may read them.

#include <memory>
#include <string>
#include <string_view>

#include "zor/error.hpp"

namespace platform {

enum class FileAccess {
  Shared,   // as a hand-made file: everyone the umask or the folder allows
  Private,  // the user who runs the program only (keys, certificates)
};

// Replaces the file `path` with `bytes` as one step: the bytes go to a new file of a name no other
// writer uses, in the same folder, reach the disk, and then take the old file's place. A reader
// sees the old content or the new, never a part; a crash leaves one of them; writers racing on the
// same path never publish each other's unfinished files. The temporary file is gone on failure.
zor::Error ReplaceFileAtomically(const std::string& path, std::string_view bytes,
                                 FileAccess access = FileAccess::Shared);

// Makes the folder `dir` and its missing parents; with Private the ones made here are open to the
// running user only. An existing folder is left as it is.
zor::Error MakeDirs(const std::string& dir, FileAccess access);

// Opens `path` for appending, making it (for everyone the umask allows) when missing; a descriptor
// for write(2) that child processes do not inherit.
zor::Result<int> OpenForAppend(const std::string& path);

// A file of its own for a library that writes only to a path, kept out of sight (in memory where
// the system can) and removed with this object.
class ScratchFile {
 public:
  static zor::Result<std::unique_ptr<ScratchFile>> New(const std::string& name);
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  // The path to hand to the library, in UTF-8.
  const std::string& Path() const { return path_; }
  // Everything written to it so far.
  zor::Result<std::string> Read() const;

 private:
  ScratchFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;  // POSIX: the anonymous file; Windows: unused
  std::string path_;
};

}  // namespace platform
