#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/ServiceWorkers.h"
#include "vnt/TestDevice.h"

namespace vnt {

class IdentityBase;

// The work behind vnt::TestDevice, under the identity that answers for the
// application (the identity service's own object).
class TestDevice::Impl {
 public:
  explicit Impl(IdentityBase* identity);
  // Waits for running registrations, then drops their undelivered callbacks.
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  void registerDevice(std::string const& name, std::function<void(bool)> const& callback);
  void unregisterDevice(std::string const& name, std::function<void(bool)> const& callback);

  // Milliseconds since the epoch: the wall clock once per process, advanced by
  // the monotonic clock.
  static int64_t getTimestamp();

 private:
  void start(bool (*exchange)(IdentityBase&, std::string const&), std::string const& name,
             std::function<void(bool)> const& callback);

  IdentityBase* m_identity;
  ServiceWorkers m_workers;
};

// The blocking exchanges of the test-device service ("session" 1), and the short
// code of the device name.
namespace pellory {

bool register_device(Identity* identity, std::string const& name);
bool unregister_device(Identity* identity, std::string const& name);

// POST "apps/<client id>/test_devices" with {"name": name}; false (and a warning)
// on any failure.
bool register_device(IdentityBase& identity, std::string const& name);
// DELETE "apps/<client id>/test_devices/<name>", the name percent-encoded as one
// path segment; false (and a warning) on any failure and for an empty name.
bool unregister_device(IdentityBase& identity, std::string const& name);

// The first six characters of the URL-safe Base64 of the text's CRC-32, least
// significant byte first.
std::string convert_to_short_code(std::string const& text);

}  // namespace pellory

}  // namespace vnt
