#include <atomic>
#include <exception>
#include <utility>

#include "catalog/CatalogImpl.h"
#include "core/AnswerOnThrow.h"
#include "identity/IdentityHold.h"
#include "lang/Log.h"
#include "net/HttpResponse.h"
#include "util/JSON.h"
#include "vnt/Exception.h"
#include "vnt/HttpCloudClient.h"
#include "vnt/Identity.h"
#include "vnt/IdentityBase.h"
#include "vnt/ServiceRequest.h"

namespace vnt {

namespace {

char const* const TAG = "Catalog";

std::atomic<int> s_instances(0);

void logLocalFetch() {
  LANG_LOG(TAG, lang::log::PRIORITY_DEBUG, "Ignoring server fetch request for local catalog.");
}

}  // namespace

Catalog::Impl::Impl(IdentityBase* identity, std::string const& clientId, std::vector<Product> products)
    : m_identity(identity),
      m_clientId(clientId),
      m_products(std::move(products)),
      m_workers(ServiceWorkers::RELEASED, TAG) {
  ++s_instances;
}

Catalog::Impl::~Impl() { --s_instances; }

int Catalog::Impl::instanceCount() { return s_instances.load(); }

std::vector<Catalog::Product> Catalog::Impl::request(std::string const& provider) const {
  ServiceRequest request("catalog", "3.0", "products");
  request << std::make_pair(std::string("provider"), provider);
  if (!m_clientId.empty()) request << std::make_pair(std::string("clientBundleId"), m_clientId);
  net::HttpResponse const response = HttpCloudClient().get(*m_identity, request, IdentityBase::TOKEN_MODE_ACCOUNT);
  return parseCatalog(response.body);
}

void Catalog::Impl::fetchOnWorker(std::string const& provider,
                                  std::function<void(std::vector<Product>&)> const& onSuccess,
                                  std::function<void(std::string const&)> const& onError) {
  if (m_workers.stopping()) return;
  if (!m_identity) {
    logLocalFetch();
    m_workers.post([this, onSuccess] { deliver(onSuccess); });
    return;
  }
  std::string failure;
  // One of no std type (a game's log listener may throw anything): answered
  // alike; the kit logs it.
  auto const unknown = [this, onError] {
    m_workers.post([onError] {
      if (onError) onError("Unknown exception");
    });
  };
  bool const fetched = answerOnThrow(unknown, [&] {
    try {
      // Parsed here, swapped in on the host's thread: the game reads the list there
      // without a lock.
      auto products = std::make_shared<std::vector<Product>>(request(provider));
      m_workers.post([this, products, onSuccess] {
        m_products.swap(*products);
        deliver(onSuccess);
      });
      return true;
    } catch (util::JSON::JSONException const& e) {
      failure = std::string("Failed to parse catalog: ") + e.what();
    } catch (std::exception const& e) {
      // vnt::Exception above all: a failed exchange, its message as it is.
      failure = e.what();
    }
    return false;
  });
  if (fetched) return;
  m_workers.post([failure, onError] {
    if (onError) onError(failure);
  });
}

void Catalog::Impl::deliver(std::function<void(std::vector<Product>&)> const& onSuccess) {
  // The game gets the catalog's own list and may let the catalog go inside the
  // call: counted as running work, this object is freed only after the call.
  if (!onSuccess || !m_workers.hold()) return;
  struct Unhold {
    ServiceWorkers& workers;
    ~Unhold() { workers.unhold(); }
  } const unhold{m_workers};
  onSuccess(m_products);
}

Catalog::Catalog(Identity* identity, std::string const& clientId) : m_impl(nullptr) {
  if (!identity) throw Exception("Catalog: Identity is null.");
  m_impl = new Impl(identity->getIdentityBase(), clientId, std::vector<Product>());
}

Catalog::Catalog(std::string const& catalogJson)
    : m_impl(new Impl(nullptr, std::string(), parseCatalog(catalogJson))) {}

Catalog::~Catalog() {
  Impl* const impl = m_impl;
  impl->m_workers.release([impl] { delete impl; });
}

void Catalog::fetch(std::string const& provider) {
  if (!m_impl->m_identity) {
    logLocalFetch();
    return;
  }
  m_impl->m_products = m_impl->request(provider);
}

void Catalog::fetch(std::string const& provider, std::function<void(std::vector<Product>&)> onSuccess,
                    std::function<void(std::string const&)> onError) {
  Impl* const impl = m_impl;
  auto const task = [impl, provider, onSuccess, onError] { impl->fetchOnWorker(provider, onSuccess, onError); };
  // The worker sends under the identity (none in the local form): it is held for
  // the task's run, so the game may let the catalog and the identity go at once.
  std::string failure = "Catalog: the identity is being released.";
  try {
    if (startWithIdentity(impl->m_workers, impl->m_identity, task)) return;
  } catch (std::exception const& e) {
    // No worker: answered like any failed fetch, never thrown at the caller.
    LANG_LOG(TAG, lang::log::PRIORITY_WARNING, "catalog fetch not started: '%s'", e.what());
    failure = e.what();
  }
  impl->m_workers.post([onError, failure] {
    if (onError) onError(failure);
  });
}

std::vector<Catalog::Product> const& Catalog::getProducts() const { return m_impl->m_products; }

std::vector<Catalog::Product> Catalog::parseCatalog(std::string const& catalogJson) {
  util::JSON json;
  json.parse(catalogJson);
  util::JSON const& root = json;
  util::JSON const& list = root.hasArray(PRODUCTS_JSON_KEY) ? root.get(PRODUCTS_JSON_KEY) : root;
  std::vector<Product> products;
  for (util::JSON const& element : list.getArray()) products.emplace_back(element);
  return products;
}

}  // namespace vnt
