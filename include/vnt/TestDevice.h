#pragma once

#include <functional>
#include <string>

namespace vnt {

class Identity;

// Registers this device with the session server's test-device service, removes
// it again, tells the six-character name under which the server knows it, and
// sends log lines of the game to the server logger.
//
// registerDevice and unregisterDevice run on a worker each and call back on the
// host's thread inside vnt::Application::update. Workers: joined (the destructor
// stops and waits for them and drops callbacks not yet delivered). The identity must
// outlive this object. The static operations are safe from any thread.
class TestDevice {
 public:
  // The lang::log priorities of the same meaning. Any int is a value of the type:
  // scripts pass numbers without a range check.
  enum LogLevel : int { LOGLEVEL_ERROR = 1, LOGLEVEL_WARNING = 2, LOGLEVEL_INFO = 3, LOGLEVEL_DEBUG = 4 };

  explicit TestDevice(Identity* identity);
  virtual ~TestDevice();
  TestDevice(TestDevice const&) = delete;
  TestDevice& operator=(TestDevice const&) = delete;

  // callback(true) once the server accepted the name, callback(false) on any
  // failure (logged as a warning). The callback must not be empty.
  void registerDevice(std::string const& name, std::function<void(bool)> const& callback) const;
  // The same for removal; an empty name fails without a request.
  void unregisterDevice(std::string const& name, std::function<void(bool)> const& callback) const;

  // Six characters of the URL-safe Base64 alphabet, from the CRC-32 of the
  // device identifier; the same on every call of a process.
  static std::string getDeviceName();
  // Formats the line (printf rules) and hands it straight to the server logger,
  // subject to its threshold, when that logger is running; nothing else sees it.
  static void serverLog(std::string const& tag, LogLevel level, char const* format, ...)
      __attribute__((format(printf, 3, 4)));

  class Impl;

 private:
  Impl* m_impl;
};

}  // namespace vnt
