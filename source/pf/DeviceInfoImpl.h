#pragma once

#include <map>
#include <string>
#include <vector>

#include "pf/DeviceInfo.h"

namespace pf {

// Made by the platform layer; every getter follows the contract of the facade.
class DeviceInfo::DeviceInfoImpl : public lang::Object {
 public:
  static bool isSupported();
  static DeviceInfoImpl* create();

  virtual std::string getOSName() const = 0;
  virtual std::string getOSVersion() const = 0;
  virtual std::string getModel() const = 0;
  virtual std::string getManufacturer() const = 0;
  virtual std::string getProduct() const = 0;
  virtual std::string getPlatform() const = 0;
  virtual std::string getHardware() const = 0;
  virtual std::string getABI() const = 0;
  virtual std::string getCPUImplementer() const = 0;
  virtual std::string getCPUPart() const = 0;
  virtual int getDisplayWidth() const = 0;
  virtual int getDisplayHeight() const = 0;
  virtual int getTotalMemory() const = 0;
  virtual int getCPUCoreCount() const = 0;
  virtual int getCPUSpeed() const = 0;
  virtual int getCPUCurrentSpeed(int cpu) const = 0;
  virtual std::vector<std::string> getCPUFeatures() const = 0;
  virtual std::vector<std::string> getHardwareComponents() const = 0;
  virtual int getPPI() const = 0;
  // The platform's own entries of the aggregated record.
  virtual std::map<std::string, std::string> getAggregatedPlatformSpecificDeviceInfo() const = 0;
};

namespace detail {

// Horizontal density of a display `widthPixels` wide and `widthMillimetres`
// across, truncated toward zero; -1 when either is not positive.
int pixelsPerInch(double widthPixels, double widthMillimetres);

}  // namespace detail
}  // namespace pf
