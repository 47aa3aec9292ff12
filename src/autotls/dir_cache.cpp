/*
 * Keeps cache entries as files named by their keys directly under one directory. Every entry
 * operation first passes its key through path(), which rejects names that could reach outside the
 * directory. Reads use an ifstream, writes go through platform helpers with owner-only access, and
 * removal uses std::remove; errno tells a missing entry apart from other failures.
 */
#include "autotls/dir_cache.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.hpp"

namespace autotls {

const zor::Error ErrCacheMiss = zor::Error::New("autotls: certificate cache miss");
const char* const DirCache = "../autotls";

namespace {

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
zor::Error SysError(const char* what, const std::string& path) {
  return zor::Errorf("%s %s: %s", what, path.c_str(), std::strerror(errno));
}

}  // namespace

zor::Result<std::string> DirCacheStore::path(const std::string& key) const {
  // Entry names come from host names: keep them inside the directory whatever they hold.
  if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos ||
      key.find('\\') != std::string::npos || key.find('\0') != std::string::npos) {
    return zor::Errorf("autotls: invalid cache key %s", key.c_str());
  }
  return dir_ + "/" + key;
}

zor::Result<std::string> DirCacheStore::Get(const std::string& key) const {
  auto file = path(key);
  if (!file) return file.error();
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return ErrCacheMiss;
    return SysError("open", *file);
  }
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) return SysError("read", *file);
  return data.str();
}

zor::Error DirCacheStore::Put(const std::string& key, std::string_view data) const {
  auto file = path(key);
  if (!file) return file.error();
  if (auto err = platform::MakeDirs(dir_, platform::FileAccess::Private)) return err;
  return platform::ReplaceFileAtomically(*file, data, platform::FileAccess::Private);
}

zor::Error DirCacheStore::Delete(const std::string& key) const {
  auto file = path(key);
  if (!file) return file.error();
  // A file that is already gone counts as removed.
  if (std::remove(file->c_str()) != 0 && errno != ENOENT) return SysError("remove", *file);
  return {};
}

}  // namespace autotls
