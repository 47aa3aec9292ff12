/*
 * Fixture that runs each test in a new directory made by mkdtemp under the system temp path. SetUp
 * switches the working directory into it, and TearDown switches back before deleting it with all
 * its contents. ReadText and WriteText handle whole files in binary, and WriteText creates missing
 * parent directories first.
 */
#pragma once
// Runs a test inside a fresh empty working directory (the flats file lives at ./data/devices.txt).

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace object::test {

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "objtest.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the string is passed as mutable data. If
    // it fails, the assert ends SetUp before the directory changes.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace object::test
