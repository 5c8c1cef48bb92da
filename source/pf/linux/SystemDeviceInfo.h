#pragma once

#include <map>
#include <string>
#include <vector>

#include "source/pf/DeviceInfoImpl.h"

namespace pf {
namespace detail {

// Device facts from the Linux system files under `root` ("" for the running
// system): "/etc/os-release", the DMI identity in "/sys/devices/virtual/dmi/id/",
// "/proc/meminfo", "/proc/cpuinfo", the processors' frequency files and the DRM
// connectors in "/sys/class/drm"; and from uname and sysconf, which always
// describe the running system. Every call reads the files anew. On a desktop the
// display size is the desktop's.
class SystemDeviceInfo : public DeviceInfo::DeviceInfoImpl {
 public:
  explicit SystemDeviceInfo(std::string const& root = std::string());

  // "Linux"
  std::string getOSName() const override;
  // The distribution's VERSION_ID; where it has none (rolling releases), the
  // kernel release.
  std::string getOSVersion() const override;
  // DMI product name and system vendor.
  std::string getModel() const override;
  std::string getManufacturer() const override;
  // "Unknown": Linux has no counterpart.
  std::string getProduct() const override;
  std::string getPlatform() const override;
  // The "Hardware", "CPU implementer" and "CPU part" lines of the processor
  // table (ARM systems have them).
  std::string getHardware() const override;
  std::string getCPUImplementer() const override;
  std::string getCPUPart() const override;
  // The machine type of uname, such as "x86_64".
  std::string getABI() const override;
  // The desktop's primary monitor where the desktop module is loaded (the running
  // system only); else the first connected DRM connector's preferred mode.
  int getDisplayWidth() const override;
  int getDisplayHeight() const override;
  int getTotalMemory() const override;
  // Processors configured (sysconf).
  int getCPUCoreCount() const override;
  // Highest maximum frequency of the processors' frequency files.
  int getCPUSpeed() const override;
  // The processor's current frequency file, else its "cpu MHz" line.
  int getCPUCurrentSpeed(int cpu) const override;
  // The "flags" (x86) or "Features" (ARM) of the first processor.
  std::vector<std::string> getCPUFeatures() const override;
  // Empty: Linux has no counterpart.
  std::vector<std::string> getHardwareComponents() const override;
  // The first connected DRM connector's density; where it tells none, the
  // desktop's (running system only, where the desktop module is loaded); else -1.
  int getPPI() const override;
  // Empty: the record holds the common entries only.
  std::map<std::string, std::string> getAggregatedPlatformSpecificDeviceInfo() const override;

 private:
  std::string path(char const* systemPath) const { return m_root + systemPath; }

  std::string m_root;
};

// The value of `key` in os-release text (shell-style assignments, values
// optionally quoted); empty when missing.
std::string osReleaseValue(std::string const& text, std::string const& key);

}  // namespace detail
}  // namespace pf
