#pragma once

// SDK-internal: games do not include this header.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ServiceWorkers.h"
#include "vnt/Catalog.h"

namespace vnt {

class IdentityBase;

// The state behind vnt::Catalog. Never deleted by its facade: ~Catalog releases
// the worker kit, which deletes this object on the host's thread after the last
// fetch worker.
class Catalog::Impl {
 public:
  // A null identity is the local form.
  Impl(IdentityBase* identity, std::string const& clientId, std::vector<Product> products);
  ~Impl();
  Impl(Impl const&) = delete;
  Impl& operator=(Impl const&) = delete;

  // The cloud's catalog for `provider`, parsed; any thread.
  std::vector<Product> request(std::string const& provider) const;
  // The asynchronous fetch's worker body.
  void fetchOnWorker(std::string const& provider, std::function<void(std::vector<Product>&)> const& onSuccess,
                     std::function<void(std::string const&)> const& onError);

  // Runs the game's success callback with the list, on the host's thread.
  void deliver(std::function<void(std::vector<Product>&)> const& onSuccess);

  // Live objects of this class, for tests of the deferred delete.
  static int instanceCount();

  IdentityBase* const m_identity;  // not owned; null in the local form
  std::string const m_clientId;
  std::vector<Product> m_products;  // host's thread only
  ServiceWorkers m_workers;
};

}  // namespace vnt
