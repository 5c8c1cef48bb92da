#pragma once

// The catalog service of the test cloud:
//   GET "/catalog/3.0/products?provider=<name>[&clientBundleId=<id>]" (account
//   access token) answers {"products": <the list set for that provider>}; a
//   provider without a list gets 404. The client bundle id is only recorded.
// The payment broker (PaymentBrokerService.h) finds products here by token.

#include <map>
#include <mutex>
#include <string>

namespace testcloud {

class TestCloud;

struct CatalogServiceState {
  // `products`: a JSON array text, sent as given ("Simulator", "Reward", ...).
  void setProducts(std::string const& provider, std::string const& products) {
    std::lock_guard<std::mutex> lock(mutex);
    lists[provider] = products;
  }
  // False when the provider has no list.
  bool products(std::string const& provider, std::string& products) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto const it = lists.find(provider);
    if (it == lists.end()) return false;
    products = it->second;
    return true;
  }

  mutable std::mutex mutex;
  std::map<std::string, std::string> lists;  // guarded by mutex
};

CatalogServiceState& catalogService(TestCloud& cloud);

}  // namespace testcloud
