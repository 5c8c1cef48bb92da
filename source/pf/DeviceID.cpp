/*
 * Forwards the device-identifier queries to an implementation object supplied by the platform
 * layer, adding only a SHA-1 digest and a fixed fallback text.
 */
#include "source/pf/DeviceIDImpl.h"

#include "util/SHA1.h"

namespace pf {

DeviceID::DeviceID() : m_impl(Impl::create()) {}
DeviceID::DeviceID(Impl* impl) : m_impl(impl) {}
DeviceID::~DeviceID() = default;

bool DeviceID::isSupported() { return Impl::isSupported(); }

std::vector<char> DeviceID::getDeviceID() { return m_impl->getDeviceID(); }

// Digests the raw identifier bytes, not a printed form of them.
std::string DeviceID::getDeviceIDHash() { return util::SHA1::hash(m_impl->getDeviceID()); }

std::map<std::string, std::string> DeviceID::getPlatformIDs() const { return m_impl->getPlatformIDs(); }

std::string DeviceID::emptyID() { return "unavailable"; }

}  // namespace pf
