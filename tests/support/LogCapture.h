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
  };

  LogCapture() { lang::log::addListener(this); }
  ~LogCapture() override { lang::log::removeListener(this); }

  void onLogEvent(lang::log::Event const& e) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.push_back(Record{e.tag, e.priority, e.message, e.file != nullptr});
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

  // Every message and tag joined, for searching.
  std::string allText() const {
    std::string text;
    for (Record const& r : records()) text += r.tag + "|" + r.message + "\n";
    return text;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<Record> m_records;
};

}  // namespace testsupport
