/*
 * Gives each service handle a name and a reference count, and hands it to its listener once
 * dispose leaves the count at zero.
 */
#include "vnt/Service.h"

#include "lang/Log.h"

namespace vnt {

namespace {
char const* const TAG = "Service";
}

// Keeps what follows the last colon: "vnt::ServiceAds" becomes "ServiceAds", and a name without a
// colon stays whole.
Service::Service(std::string const& name, ServiceListener* listener)
    : m_listener(listener), m_name(name.substr(name.rfind(':') == std::string::npos ? 0 : name.rfind(':') + 1)),
      m_refCount(0) {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s created", m_name.c_str());
}

Service::~Service() { LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "%s deleted", m_name.c_str()); }

std::string Service::getName() const { return m_name; }

void Service::addRef() { ++m_refCount; }

void Service::dispose() {
  if (m_refCount > 0) --m_refCount;
  if (m_refCount == 0 && m_listener) m_listener->disposeService(this);
}

}  // namespace vnt
