#include "autotls/dir_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace autotls {

const zor::Error ErrCacheMiss = zor::Error::New("autotls: certificate cache miss");
const char* const DirCache = "../autotls";

namespace {

zor::Error SysError(const char* what, const std::string& path) {
  return zor::Errorf("%s %s: %s", what, path.c_str(), std::strerror(errno));
}

// Makes `dir` and its missing parents; the ones made here get mode 0700.
zor::Error MakeDirs(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return zor::Errorf("mkdir %s: not a directory", dir.c_str());
    return {};
  }
  const auto slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto err = MakeDirs(dir.substr(0, slash))) return err;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return SysError("mkdir", dir);
  return {};
}

}  // namespace

zor::Result<std::string> DirCacheStore::path(const std::string& key) const {
  // Entry names come from host names: keep them inside the directory whatever they hold.
  if (key.empty() || key == "." || key == ".." || key.find('/') != std::string::npos ||
      key.find('\0') != std::string::npos) {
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
  if (auto err = MakeDirs(dir_)) return err;
  std::string temp = *file + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // made with mode 0600
  if (fd < 0) return SysError("create", temp);
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool written = done == data.size() && ::fsync(fd) == 0;
  zor::Error err = written ? zor::Error() : SysError("write", temp);
  if (::close(fd) != 0 && !err) err = SysError("close", temp);
  if (!err && ::rename(temp.c_str(), file->c_str()) != 0) err = SysError("rename", temp);
  if (err) ::unlink(temp.c_str());
  return err;
}

zor::Error DirCacheStore::Delete(const std::string& key) const {
  auto file = path(key);
  if (!file) return file.error();
  if (::unlink(file->c_str()) != 0 && errno != ENOENT) return SysError("remove", *file);
  return {};
}

}  // namespace autotls
