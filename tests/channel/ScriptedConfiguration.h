#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vnt/Configuration.h"
#include "vnt/Exception.h"

// A server configuration without a server: answers from a table (or with one
// value for every key), or throws as a failed fetch does; records the keys asked.
class ScriptedConfiguration : public vnt::Configuration {
 public:
  ScriptedConfiguration() : vnt::Configuration(nullptr) {}

  using vnt::Configuration::fetch;
  std::string fetch(std::string const& key) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    asked.push_back(key);
    if (throws) throw vnt::Exception("Configuration service unavailable", 503);
    if (everyValue) return *everyValue;
    auto const found = values.find(key);
    return found == values.end() ? std::string() : found->second;
  }

  std::map<std::string, std::string> values;
  std::string const* everyValue = nullptr;
  bool throws = false;
  std::vector<std::string> asked;

 private:
  std::mutex m_mutex;
};
