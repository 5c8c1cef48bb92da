#pragma once

// Temporary folders, a private application data folder per test program, and
// whole-file reads and writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "io/FolderRoots.h"

namespace testsupport {

// Creates a fresh folder under the system's temporary folder; removed on exit.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnt-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(TempFolder const&) = delete;
  TempFolder& operator=(TempFolder const&) = delete;
  std::string const& path() const { return m_path; }

 private:
  std::string m_path;
};

// The application data root is process-wide, so each test program points it at
// one temporary folder before its first test.
class AppDataEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    m_folder.reset(new TempFolder());
    io::detail::setAppdataPath(m_folder->path());
  }
  void TearDown() override { m_folder.reset(); }

 private:
  std::unique_ptr<TempFolder> m_folder;
};

inline std::string appdata(std::string const& name = std::string()) {
  return name.empty() ? io::detail::appdataPath() : io::detail::appdataPath() + "/" + name;
}

inline std::string readFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeFile(std::string const& path, std::string const& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace testsupport

// One application data folder for the whole test program.
#define VNT_TEST_APPDATA_FOLDER()                                     \
  static ::testing::Environment* const vnt_appdata_environment_ = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::AppDataEnvironment)
