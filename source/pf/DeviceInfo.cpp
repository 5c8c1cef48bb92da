/*
 * Answers questions about the device by forwarding them to an implementation object that the
 * platform layer creates. Two pieces do work of their own: a density calculation that turns a
 * display's pixels and millimetres into a whole number, and a method that merges the platform's
 * own entries with the common getters into one map of strings.
 */
#include "source/pf/DeviceInfoImpl.h"

#include "lang/String.h"

namespace pf {

namespace detail {

int pixelsPerInch(double widthPixels, double widthMillimetres) {
  // Written as negated comparisons so that a NaN is refused along with zero and negative sizes.
  if (!(widthPixels > 0) || !(widthMillimetres > 0)) return -1;
  double const millimetresPerInch = 25.4f;  // single precision on purpose: the published values use it
  // The single-precision factor lies slightly below 25.4, so an exact quotient can drop by one:
  // 1920 pixels over 508 mm comes to just under 96 and truncates to 95.
  double const ppi = widthPixels / widthMillimetres * millimetresPerInch;
  // Converting a double outside the int range is undefined, so a huge or infinite density gives -1
  // as well.
  return ppi < 2147483647.0 ? static_cast<int>(ppi) : -1;
}

}  // namespace detail

DeviceInfo::DeviceInfo() : m_impl(DeviceInfoImpl::create()) {}
DeviceInfo::DeviceInfo(DeviceInfoImpl* impl) : m_impl(impl) {}
DeviceInfo::~DeviceInfo() = default;

bool DeviceInfo::isSupported() { return DeviceInfoImpl::isSupported(); }

std::string DeviceInfo::getOSName() const { return m_impl->getOSName(); }
std::string DeviceInfo::getOSVersion() const { return m_impl->getOSVersion(); }
std::string DeviceInfo::getModel() const { return m_impl->getModel(); }
std::string DeviceInfo::getManufacturer() const { return m_impl->getManufacturer(); }
std::string DeviceInfo::getProduct() const { return m_impl->getProduct(); }
std::string DeviceInfo::getPlatform() const { return m_impl->getPlatform(); }
std::string DeviceInfo::getHardware() const { return m_impl->getHardware(); }
std::string DeviceInfo::getABI() const { return m_impl->getABI(); }
std::string DeviceInfo::getCPUImplementer() const { return m_impl->getCPUImplementer(); }
std::string DeviceInfo::getCPUPart() const { return m_impl->getCPUPart(); }
int DeviceInfo::getDisplayWidth() const { return m_impl->getDisplayWidth(); }
int DeviceInfo::getDisplayHeight() const { return m_impl->getDisplayHeight(); }
int DeviceInfo::getTotalMemory() const { return m_impl->getTotalMemory(); }
int DeviceInfo::getCPUCoreCount() const { return m_impl->getCPUCoreCount(); }
int DeviceInfo::getCPUSpeed() const { return m_impl->getCPUSpeed(); }
int DeviceInfo::getCPUCurrentSpeed(int cpu) const { return m_impl->getCPUCurrentSpeed(cpu); }
std::vector<std::string> DeviceInfo::getCPUFeatures() const { return m_impl->getCPUFeatures(); }
std::vector<std::string> DeviceInfo::getHardwareComponents() const { return m_impl->getHardwareComponents(); }
int DeviceInfo::getPPI() const { return m_impl->getPPI(); }

std::map<std::string, std::string> DeviceInfo::getAggregatedDeviceInfo() const {
  using lang::string::to_string;
  // The platform's entries go in first, so a common key set below replaces a platform entry of the
  // same name.
  std::map<std::string, std::string> info = m_impl->getAggregatedPlatformSpecificDeviceInfo();
  info["Version"] = "2";
  info["OS_Name"] = getOSName();
  info["OS_Version"] = getOSVersion();
  info["Device_Manufacturer"] = getManufacturer();
  info["Device_Model"] = getModel();
  info["Device_Product"] = getProduct();
  info["Device_Platform"] = getPlatform();
  info["Device_Hardware"] = getHardware();
  info["Device_ABI"] = getABI();
  // The record holds only text, so numeric answers are converted on the way in.
  info["Device_PPI"] = to_string(getPPI());
  info["Memory_Total"] = to_string(getTotalMemory());
  info["CPU_CoreCount"] = to_string(getCPUCoreCount());
  info["CPU_Speed"] = to_string(getCPUSpeed());
  info["CPU_Implementer"] = getCPUImplementer();
  info["CPU_Part"] = getCPUPart();
  info["Display_Width"] = to_string(getDisplayWidth());
  info["Display_Height"] = to_string(getDisplayHeight());
  return info;
}

}  // namespace pf
