#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "lang/Log.h"

namespace testsupport {

// Collects every log record written while it lives, from any thread.
class LogCapture : public lang::log::Listener {
 public:
  struct Record {
    std::string tag;
    int priority;
    std::string message;
    bool hasFile;
    std::string function;
  };

  LogCapture() { lang::log::addListener(this); }
  ~LogCapture() override { lang::log::removeListener(this); }
  LogCapture(LogCapture const&) = delete;
  LogCapture& operator=(LogCapture const&) = delete;

  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(Record{e.tag, e.priority, e.message, e.file != nullptr, e.function ? e.function : ""});
  }

  std::vector<Record> records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
  }

  // Records whose message starts with `prefix`.
  std::vector<Record> startingWith(std::string const& prefix) const {
    std::vector<Record> out;
    for (Record const& r : records())
      if (r.message.compare(0, prefix.size(), prefix) == 0) out.push_back(r);
    return out;
  }

  // Records at priority 1 (ERROR).
  std::vector<Record> errors() const {
    std::vector<Record> out;
    for (Record const& r : records())
      if (r.priority == lang::log::PRIORITY_ERROR) out.push_back(r);
    return out;
  }

  // Each record as "tag|message".
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (Record const& r : records()) out.push_back(r.tag + "|" + r.message);
    return out;
  }

  // The "tag|message" lines that contain `needle` (none for an empty needle).
  std::vector<std::string> containing(std::string const& needle) const {
    std::vector<std::string> out;
    for (std::string const& line : lines())
      if (!needle.empty() && line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }

  // Every line joined, for searching.
  std::string allText() const {
    std::string text;
    for (std::string const& line : lines()) text += line + "\n";
    return text;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Record> m_records;  // guarded by m_mutex
};

}  // namespace testsupport
