/*
 * Forwards the public device calls to an implementation object that runs them on worker threads,
 * and offers blocking variants that take an Identity. Both routes first reduce the Identity to its
 * IdentityBase.
 */
#include "vnt/TestDevice.h"

#include "core/TestDeviceImpl.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"

namespace vnt {

namespace {

// Runs before the Impl constructor, so a null identity throws and no Impl is ever built.
IdentityBase* checkedIdentity(Identity* identity) {
  if (identity == nullptr) throw Exception("TestDevice::TestDevice: Invalid 'identity' argument.");
  return identity->getIdentityBase();
}

}  // namespace

TestDevice::TestDevice(Identity* identity) : m_impl(new Impl(checkedIdentity(identity))) {}

// Blocks until running exchanges have ended, because Impl stops its workers.
TestDevice::~TestDevice() { delete m_impl; }

void TestDevice::registerDevice(std::string const& name, std::function<void(bool)> const& callback) const {
  m_impl->registerDevice(name, callback);
}

void TestDevice::unregisterDevice(std::string const& name, std::function<void(bool)> const& callback) const {
  m_impl->unregisterDevice(name, callback);
}

namespace pellory {

// The identity service's own object answers for the application and signs the
// requests.
bool register_device(Identity* identity, std::string const& name) {
  // The dereferenced argument selects the IdentityBase overload, so this does not call itself.
  return register_device(*identity->getIdentityBase(), name);
}

bool unregister_device(Identity* identity, std::string const& name) {
  return unregister_device(*identity->getIdentityBase(), name);
}

}  // namespace pellory

}  // namespace vnt
