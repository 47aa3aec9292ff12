#pragma once
// The certificate cache: one file per entry in one directory. The entries hold private keys, so
// the directory is made readable by its owner only (0700) and so is every file (0600).

#include <string>
#include <string_view>

#include "zor/error.hpp"

namespace autotls {

// Get's error for an entry that is not there.
extern const zor::Error ErrCacheMiss;

// The cache directory of the HTTPS server: "autotls" one level above the working directory.
extern const char* const DirCache;

class DirCacheStore {
 public:
  explicit DirCacheStore(std::string dir) : dir_(std::move(dir)) {}

  const std::string& Dir() const { return dir_; }

  // The entry's contents, or ErrCacheMiss.
  zor::Result<std::string> Get(const std::string& key) const;
  // Creates the directory when needed and replaces the entry as a whole: a reader sees the old or
  // the new contents, never a part.
  zor::Error Put(const std::string& key, std::string_view data) const;
  // Removes the entry; a missing one is no error.
  zor::Error Delete(const std::string& key) const;

 private:
  zor::Result<std::string> path(const std::string& key) const;
  std::string dir_;
};

}  // namespace autotls
