#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vnt/Service.h"
#include "vnt/ServiceIdentity.h"
#include "vnt/ServiceManager.h"

namespace vnt {

// The table of live handles, shared by every copy of a manager. Host's thread
// only; no lock.
class ServiceManager::Impl final : public ServiceListener {
 public:
  explicit Impl(Params const& params);
  // Deletes the handles still listed, newest first, then the identity kept for
  // them, then gives back the manager's reference to the identity; an identity the game still holds is
  // detached so that its dispose() never reaches this object.
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // Unlists and deletes `service`. The identity disposed while a channel
  // handle is listed is only unlisted, and deleted once no channel handle is.
  void disposeService(Service* service) override;
  void addService(Service* service);
  Service* findService(std::string const& name) const;

  // Null once the identity was disposed through the manager.
  ServiceIdentity* identity() const { return m_identity; }
  // The identity new handles are bound to; throws vnt::Exception when gone.
  Identity* requireIdentity() const;

  // The handle of class H at rank `index` among the listed ones of its class.
  template <class H>
  H* atIndex(int index) const {
    if (index < 0) return nullptr;
    int rank = 0;
    for (Service* service : m_services) {
      if (H* handle = as<H>(service)) {
        if (rank == index) return handle;
        ++rank;
      }
    }
    return nullptr;
  }

  // The first listed handle of class H for which `matches` holds.
  template <class H, class Match>
  H* firstWhere(Match const& matches) const {
    for (Service* service : m_services)
      if (H* handle = as<H>(service))
        if (matches(*handle)) return handle;
    return nullptr;
  }

  // `service` as a handle of class H, or null. Every listed handle was made here, by
  // create<H> or as the identity, of exactly its class, and no handle class derives
  // from another: the dynamic type answers what dynamic_cast would, without its walk
  // over the bases of a class with two of them (a get-service call of a script pays
  // for it on every frame).
  template <class H>
  static H* as(Service* service) {
    return typeid(*service) == typeid(H) ? static_cast<H*>(service) : nullptr;
  }

  // Builds a handle with this table as its listener and lists it. A throwing
  // constructor leaves the table as it was.
  template <class H, class... Args>
  H* create(Args&&... args) {
    m_services.reserve(m_services.size() + 1);  // so listing cannot fail after construction
    H* handle = new H(std::forward<Args>(args)..., this);
    addService(handle);
    return handle;
  }

 private:
  void deleteRetiredIdentity();

  std::vector<Service*> m_services;  // in the order of listing
  ServiceIdentity* m_identity;
  // Disposed while channel handles were listed; deleted with the last of them.
  ServiceIdentity* m_retiredIdentity;
};

}  // namespace vnt
