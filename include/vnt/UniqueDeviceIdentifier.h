#pragma once

// SDK-internal: games do not include this header.

#include <string>

namespace vnt {

// The hashed device identifier sent by the device login, the test devices and
// advertising: pf::DeviceID's hash, asked anew on every call.
class UniqueDeviceIdentifier {
 public:
  static std::string getIdentifier();
};

}  // namespace vnt
