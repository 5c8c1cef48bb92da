#pragma once

// The test-device service of the test cloud, under "/session/1/apps/<client id>/":
//   POST   test_devices                {"name": name}   registers a device
//   DELETE test_devices/<name>                          removes it (404 when unknown)
//   POST   test_devices/<name>/logs    {"logs": [...]}  keeps a registered device's
//          log records (403 for a device that is not registered, 400 for a
//          record without its four members)
// Every call needs a live access token.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace testcloud {

class TestCloud;

struct TestDeviceLogRecord {
  std::string message;
  int64_t time = 0;
  std::string tag;
  std::string level;
};

class TestDeviceServiceState {
 public:
  void addDevice(std::string const& name);
  bool removeDevice(std::string const& name);
  bool isRegistered(std::string const& name) const;
  std::set<std::string> devices() const;

  // Accepted log uploads of one device: the bodies as sent, and their records in
  // order.
  void addLogs(std::string const& name, std::string const& body, std::vector<TestDeviceLogRecord> const& records);
  std::vector<std::string> logBodies(std::string const& name) const;
  std::vector<TestDeviceLogRecord> logRecords(std::string const& name) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_devices;
  std::map<std::string, std::vector<std::string>> m_bodies;
  std::map<std::string, std::vector<TestDeviceLogRecord>> m_records;
};

TestDeviceServiceState& testDeviceService(TestCloud& cloud);

}  // namespace testcloud
