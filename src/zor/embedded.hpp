#pragma once
// A read-only file tree built into the program (cmake/embed.cmake makes one per call).

#include <cstddef>
#include <span>
#include <string_view>

namespace zor {

struct EmbeddedFile {
  std::string_view path;  // relative to the tree's root, '/'-separated, no leading '/'
  std::string_view data;
};

class EmbeddedTree {
 public:
  EmbeddedTree(const EmbeddedFile* files, std::size_t count) : files_(files, count) {}

  // The file at `path`, or nullptr.
  const EmbeddedFile* Find(std::string_view path) const {
    for (const auto& f : files_)
      if (f.path == path) return &f;
    return nullptr;
  }

  // True when some file lies below `dir` (no trailing '/'; empty names the root).
  bool IsDir(std::string_view dir) const {
    if (dir.empty()) return !files_.empty();
    for (const auto& f : files_)
      if (f.path.size() > dir.size() && f.path.starts_with(dir) && f.path[dir.size()] == '/')
        return true;
    return false;
  }

  std::span<const EmbeddedFile> Files() const { return files_; }

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace zor
