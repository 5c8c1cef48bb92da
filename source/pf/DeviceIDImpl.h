#pragma once

#include <map>
#include <string>
#include <vector>

#include "pf/DeviceID.h"

namespace pf {

// Made by the platform layer.
class DeviceID::Impl : public lang::Object {
 public:
  static bool isSupported();
  static Impl* create();

  virtual std::vector<char> getDeviceID() = 0;
  virtual std::map<std::string, std::string> getPlatformIDs() const = 0;
};

}  // namespace pf
