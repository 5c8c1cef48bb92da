/*
 * Forwards the public storage calls unchanged to an Impl that the constructor creates and the
 * destructor releases; the requests themselves run there, on workers.
 */
#include "vnt/Storage.h"

#include "storage/StorageImpl.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"

namespace vnt {

Storage::Storage(Identity* identity, Scope scope) : m_impl(nullptr) {
  // Checked before the next line calls a method on the identity; Impl makes its own null check on
  // what getIdentityLevel2 returns.
  if (!identity) throw Exception("Storage: Identity is null.");
  m_impl = new Impl(identity->getIdentityLevel2(), scope);
}

// Not deleted here: workers may still be using the Impl, so it deletes itself once they are done.
Storage::~Storage() { m_impl->release(); }

void Storage::set(std::string const& key, std::string const& value, SetSuccess const& onSuccess,
                  SetFailure const& onError, UploadMode mode) {
  m_impl->set(key, value, onSuccess, onError, mode);
}

void Storage::set(std::string const& key, std::string const& value, SetSuccess const& onSuccess,
                  Failure const& onError, ConflictResolver const& onConflict, UploadMode mode) {
  m_impl->set(key, value, onSuccess, onError, onConflict, mode);
}

void Storage::get(std::string const& key, GetSuccess const& onSuccess, Failure const& onError) {
  m_impl->get(key, onSuccess, onError);
}

void Storage::get(std::vector<std::string> const& accountIds, std::string const& key, QuerySuccess const& onSuccess,
                  Failure const& onError) {
  m_impl->getFromAccounts(accountIds, key, onSuccess, onError);
}

}  // namespace vnt
