// The certificate cache keeps private keys: owner-only modes, whole-file replacement, and entry
// names that cannot leave the directory.

#include "autotls/dir_cache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/autotls_support.hpp"

namespace {

namespace fs = std::filesystem;
using autotls::DirCacheStore;

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(DirCache, PutCreatesOwnerOnlyDirectoryAndFiles) {
  const std::string root = testtls::TempDir();
  const std::string dir = root + "/a/autotls";
  DirCacheStore cache(dir);
  const mode_t old = ::umask(0);  // the modes must not depend on a permissive umask
  ASSERT_FALSE(cache.Put("example.org", "secret"));
  ::umask(old);
  EXPECT_EQ(Mode(dir), 0700u);
  EXPECT_EQ(Mode(dir + "/example.org"), 0600u);
  fs::remove_all(root);
}

TEST(DirCache, RoundTripReplaceDeleteAndMiss) {
  const std::string root = testtls::TempDir();
  DirCacheStore cache(root + "/c");
  EXPECT_EQ(cache.Get("x").error(), autotls::ErrCacheMiss);  // before the directory exists
  ASSERT_FALSE(cache.Put("x", std::string("one\0two", 7)));
  EXPECT_EQ(*cache.Get("x"), std::string("one\0two", 7));
  ASSERT_FALSE(cache.Put("x", "2"));
  EXPECT_EQ(*cache.Get("x"), "2");
  EXPECT_FALSE(cache.Delete("x"));
  EXPECT_EQ(cache.Get("x").error(), autotls::ErrCacheMiss);
  EXPECT_FALSE(cache.Delete("x"));
  // No temporary files are left behind.
  EXPECT_TRUE(fs::is_empty(root + "/c"));
  fs::remove_all(root);
}

TEST(DirCache, KeysThatWouldLeaveTheDirectoryAreRefused) {
  const std::string root = testtls::TempDir();
  DirCacheStore cache(root + "/c");
  for (const std::string& key :
       std::vector<std::string>{"", ".", "..", "../x", "a/b", std::string("a\0b", 3)}) {
    EXPECT_TRUE(cache.Put(key, "v")) << key;
    EXPECT_FALSE(cache.Get(key).ok()) << key;
    EXPECT_NE(cache.Get(key).error(), autotls::ErrCacheMiss) << key;
    EXPECT_TRUE(cache.Delete(key)) << key;
  }
  EXPECT_FALSE(fs::exists(root + "/x"));
  fs::remove_all(root);
}

}  // namespace
