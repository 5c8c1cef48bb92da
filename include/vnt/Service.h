#pragma once

#include <string>

namespace vnt {

class Service;
class ServiceManager;

// Deletes a handle whose count has fallen to zero. Listeners are never deleted
// through this interface.
class ServiceListener {
 public:
  virtual void disposeService(Service* service) = 0;

 protected:
  ~ServiceListener() = default;
};

// The counted base of every service handle. Counting has no lock: handles are
// used on the host's thread only.
class Service {
 public:
  // Keeps the part of `name` after its last ':' as the name. `listener` is not
  // owned and may be null: dispose() then deletes nothing and the owner deletes
  // the handle.
  Service(std::string const& name, ServiceListener* listener);
  virtual ~Service();
  Service(Service const&) = delete;
  Service& operator=(Service const&) = delete;

  std::string getName() const;
  void addRef();
  // Gives back one reference (a count of 0 stays 0); at 0 asks the listener to
  // delete the handle, which must not be used after the call.
  void dispose();

 private:
  friend class ServiceManager;  // detaches handles that outlive it

  ServiceListener* m_listener;
  std::string m_name;
  int m_refCount;
};

}  // namespace vnt
