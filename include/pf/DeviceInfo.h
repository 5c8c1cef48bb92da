#pragma once

#include <map>
#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// Describes the device: operating system, model, maker, processor, memory and
// display. Getters never fail: a text the platform does not provide is
// "Unknown", a number -1, a list empty. Nothing is cached; separate objects may
// be used on separate threads at once.
class DeviceInfo : public lang::Object {
 public:
  class DeviceInfoImpl;

  DeviceInfo();
  // Adopts a given implementation (platform layers and tests).
  explicit DeviceInfo(DeviceInfoImpl* impl);
  ~DeviceInfo() override;

  static bool isSupported();

  std::string getOSName() const;
  std::string getOSVersion() const;
  std::string getModel() const;
  std::string getManufacturer() const;
  std::string getProduct() const;
  std::string getPlatform() const;
  std::string getHardware() const;
  std::string getABI() const;
  std::string getCPUImplementer() const;
  std::string getCPUPart() const;
  // Pixels of the main display.
  int getDisplayWidth() const;
  int getDisplayHeight() const;
  // Megabytes of physical memory.
  int getTotalMemory() const;
  int getCPUCoreCount() const;
  // Megahertz: the highest speed of the processors, and the current speed of
  // processor `cpu` (from 0).
  int getCPUSpeed() const;
  int getCPUCurrentSpeed(int cpu) const;
  std::vector<std::string> getCPUFeatures() const;
  std::vector<std::string> getHardwareComponents() const;
  // Horizontal pixels per inch of the main display.
  int getPPI() const;

  // The platform's own entries overlaid by "Version" ("2") and the getters'
  // results under fixed keys ("OS_Name", "Device_Model", "CPU_CoreCount", ...),
  // numbers as decimal text.
  std::map<std::string, std::string> getAggregatedDeviceInfo() const;

 private:
  lang::Ptr<DeviceInfoImpl> m_impl;
};

}  // namespace pf
