#pragma once

#include <map>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// The machine's identity, raw or hashed. Nothing is cached: every call asks the
// system again. Separate objects may be used on separate threads at once.
class DeviceID : public lang::Object {
 public:
  class Impl;

  DeviceID();
  // Adopts a given implementation (platform layers and tests).
  explicit DeviceID(Impl* impl);
  ~DeviceID() override;

  static bool isSupported();

  // The machine's raw identity bytes, or the 11 bytes of emptyID() when the
  // system has none. Never fails.
  std::vector<char> getDeviceID();
  // SHA-1 of getDeviceID() as 40 upper-case hexadecimal digits.
  std::string getDeviceIDHash();
  // Further identifiers of the platform by name; empty where there are none.
  std::map<std::string, std::string> getPlatformIDs() const;

  // "unavailable"
  static std::string emptyID();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace pf
