/*
 * Forwards the public asset calls to the implementation object or its static functions. Metadata
 * requests run on the object held here, while each load gets an object of its own that needs only
 * the identity.
 */
#include "vnt/Assets.h"

#include "lang/Log.h"
#include "storage/AssetsImpl.h"
#include "vnt/Exception.h"
#include "vnt/Identity.h"

namespace vnt {

std::string Assets::Info::toString() const { return name + " " + hash + " " + url; }

Assets::Assets(Identity* identity) : m_impl(nullptr) {
  // Checked before the identity is dereferenced and before anything is allocated.
  if (!identity) throw Exception("Assets: Identity is null.");
  m_impl = new Impl(identity->getIdentityBase());
  LANG_LOG("Assets", lang::log::PRIORITY_DEBUG, "Using new Assets API and segmentation");
}

// The implementation is released, not deleted here: its workers decide when the deletion runs.
Assets::~Assets() { m_impl->release(); }

std::string Assets::get(std::string const& name) { return Impl::get(name); }

std::string Assets::getChecksum(std::string const& name) { return Impl::getChecksum(name); }

void Assets::load(std::vector<std::string> const& names, LoadSuccess const& onSuccess, Failure const& onError,
                  Progress const& onProgress) {
  Impl::startLoad(m_impl->identity(), names, onSuccess, onError, onProgress);
}

void Assets::loadMetadata(std::vector<std::string> const& names, MetadataSuccess const& onSuccess,
                          Failure const& onError) {
  m_impl->startMetadata(names, onSuccess, onError);
}

void Assets::loadMetadata(MetadataSuccess const& onSuccess, Failure const& onError) {
  // With an empty list the listing request carries no name pairs.
  m_impl->startMetadata(std::vector<std::string>(), onSuccess, onError);
}

}  // namespace vnt
