#pragma once

#include <map>
#include <string>
#include <vector>

#include "source/pf/DeviceIDImpl.h"

namespace pf {
namespace detail {

// The machine's identity from a systemd machine-id file: the 16 bytes that its
// 32 hexadecimal digits spell.
class MachineID : public DeviceID::Impl {
 public:
  explicit MachineID(std::string const& path = "/etc/machine-id");

  // The 16 bytes, or the bytes of DeviceID::emptyID() when the file is missing
  // or does not hold exactly one 32-digit identifier.
  std::vector<char> getDeviceID() override;
  std::map<std::string, std::string> getPlatformIDs() const override;

 private:
  std::string m_path;
};

// The 16 bytes of a machine-id text (32 hexadecimal digits, one optional
// trailing line feed); empty for any other text, such as "uninitialized".
std::vector<char> decodeMachineID(std::string const& text);

}  // namespace detail
}  // namespace pf
