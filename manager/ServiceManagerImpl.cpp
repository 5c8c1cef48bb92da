#include "ServiceManagerImpl.h"

#include <algorithm>
#include <stdexcept>

#include "lang/Log.h"
#include "vnt/Exception.h"
#include "vnt/ServiceChannel.h"

namespace vnt {

namespace {
char const* const TAG = "ServiceManager";
char const* const DISPOSE_TAG = "Manager";
}  // namespace

ServiceManager::Impl::Impl(Params const& params) : m_identity(nullptr), m_retiredIdentity(nullptr) {
  // The client secret stays out of the record.
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG,
           "Created with:\n\tserverUrl    : %s\n\tclientId     : %s\n\tclientVersion: %s\n\tdistribution : %s",
           params.serverUrl.c_str(), params.clientId.c_str(), params.clientVersion.c_str(),
           params.distributionChannel.c_str());
  Identity::Params identityParams;
  identityParams.serverUrl = params.serverUrl;
  identityParams.clientId = params.clientId;
  identityParams.clientVersion = params.clientVersion;
  identityParams.clientSecret = params.clientSecret;
  identityParams.distributionChannel = params.distributionChannel;
  m_services.reserve(1);
  m_identity = new ServiceIdentity(identityParams, this);
  m_identity->addRef();  // the manager's own reference
  addService(m_identity);
}

ServiceManager::Impl::~Impl() {
  // Handles left listed would outlive the identity they run on: delete them
  // first. Taken one at a time from the back, as a destructor may dispose others.
  for (;;) {
    auto it = std::find_if(m_services.rbegin(), m_services.rend(),
                           [this](Service* service) { return service != m_identity; });
    if (it == m_services.rend()) break;
    Service* service = *it;
    m_services.erase(std::next(it).base());
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "Service %s was not disposed; deleting it",
             service->getName().c_str());
    delete service;
  }
  deleteRetiredIdentity();
  if (ServiceIdentity* identity = m_identity) {
    identity->dispose();
    if (m_identity) ServiceManager::detach(identity);  // the game still holds references
  }
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Deleted");
}

void ServiceManager::Impl::disposeService(Service* service) {
  auto it = std::find(m_services.begin(), m_services.end(), service);
  if (it == m_services.end()) return;
  LANG_LOG(DISPOSE_TAG, lang::log::PRIORITY_DEBUG, "Disposed service %s", service->getName().c_str());
  // Unlisted before it is deleted, so that its destructor sees a consistent table.
  m_services.erase(it);
  if (service == m_identity) {
    m_identity = nullptr;  // never used again
    // A channel handle runs on the identity object itself for its whole life:
    // it is kept, unlisted, until no channel handle is left.
    if (firstWhere<ServiceChannel>([](ServiceChannel const&) { return true; })) {
      m_retiredIdentity = static_cast<ServiceIdentity*>(service);
      return;
    }
  }
  delete service;
  if (m_retiredIdentity && !firstWhere<ServiceChannel>([](ServiceChannel const&) { return true; }))
    deleteRetiredIdentity();
}

void ServiceManager::Impl::deleteRetiredIdentity() {
  ServiceIdentity* const identity = m_retiredIdentity;
  m_retiredIdentity = nullptr;
  delete identity;
}

void ServiceManager::Impl::addService(Service* service) {
  if (!service) return;
  m_services.push_back(service);
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Added service %s", service->getName().c_str());
}

Service* ServiceManager::Impl::findService(std::string const& name) const {
  for (Service* service : m_services)
    if (service->getName() == name) return service;
  throw std::runtime_error("Can't find service " + name);
}

Identity* ServiceManager::Impl::requireIdentity() const {
  if (!m_identity) throw Exception("ServiceManager: the identity service was disposed.");
  return m_identity;
}

}  // namespace vnt
