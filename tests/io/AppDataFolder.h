#pragma once

// Test helpers of the file layer: a private application data folder per test
// program, and a log recorder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "io/FolderRoots.h"
#include "lang/Log.h"

namespace testsupport {

// Creates a fresh folder under the system's temporary folder; removed on exit.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnt-io-XXXXXX").string();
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

// Collects log records (any thread) while it lives.
class LogRecorder : public lang::log::Listener {
 public:
  struct Record {
    int priority;
    std::string tag;
    std::string function;
    std::string message;
  };

  LogRecorder() { lang::log::addListener(this); }
  ~LogRecorder() override { lang::log::removeListener(this); }

  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(Record{e.priority, e.tag, e.function ? e.function : "", e.message});
  }

  // Records at priority 1 (ERROR): the failures, without the exception traces.
  std::vector<Record> errors() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Record> out;
    for (Record const& r : m_records) {
      if (r.priority == lang::log::PRIORITY_ERROR) out.push_back(r);
    }
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Record> m_records;
};

}  // namespace testsupport

// One application data folder for the whole test program.
#define VNT_TEST_APPDATA_FOLDER()                                     \
  static ::testing::Environment* const vnt_appdata_environment_ = \
      ::testing::AddGlobalTestEnvironment(new ::testsupport::AppDataEnvironment)
