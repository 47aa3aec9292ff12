#pragma once
// Files that must survive a crash whole, and who may read them.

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
zor::Error ReplaceFile(const std::string& path, std::string_view bytes,
                       FileAccess access = FileAccess::Shared);

// Makes the folder `dir` and its missing parents; with Private the ones made here are open to the
// running user only. An existing folder is left as it is.
zor::Error MakeDirs(const std::string& dir, FileAccess access);

}  // namespace platform
