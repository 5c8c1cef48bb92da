#pragma once

// Pieces shared by the payment tests: products, a catalog text of the simulator's
// store, a transaction listener that does nothing, and an identity that signs
// with another identity's tokens but sends to a URL the test picks.

#include <string>

#include "lang/Ptr.h"
#include "payment/PaymentTransaction.h"
#include "util/JSON.h"
#include "vnt/Catalog.h"
#include "vnt/IdentityBase.h"

namespace paymenttest {

// "gems" (provider id "p.gems", token "t-gems") and "sword" (token "t-sword").
char const* const STORE_PRODUCTS =
    R"([{"productId":"gems","providerProductId":"p.gems","productType":"CURRENCY","productToken":"t-gems",)"
    R"("name":"Gems","referencePrice":1.99},)"
    R"({"productId":"sword","providerProductId":"p.sword","productType":"NONCONSUMABLE","productToken":"t-sword",)"
    R"("name":"Sword","referencePrice":5}])";

inline vnt::Catalog::Product productOf(std::string const& catalogJson, std::string const& id) {
  for (vnt::Catalog::Product const& p : vnt::Catalog::parseCatalog(catalogJson))
    if (p.getId() == id) return p;
  util::JSON json;
  json.parse(R"({"productType":"CONSUMABLE","productId":")" + id + "\"}");
  return vnt::Catalog::Product(json);
}

class NullTransactionListener : public vnt::payment::PaymentTransactionListener {
 public:
  void saveTransaction(vnt::payment::PaymentTransaction&) override {}
  void finishTransaction(vnt::payment::PaymentTransaction&) override {}
  void setToPurchased(vnt::payment::PaymentTransaction&) override {}
  void setToPending(vnt::payment::PaymentTransaction&) override {}
  void setToConfirmed(vnt::payment::PaymentTransaction&) override {}
  void reportStatus(vnt::payment::PaymentTransaction&) override {}
};

// Signs with `inner`'s tokens, sends to `url`.
class RedirectedIdentity : public vnt::IdentityBase {
 public:
  RedirectedIdentity(vnt::IdentityBase& inner, std::string const& url) : m_inner(inner), m_url(url) {}
  void login() override { m_inner.login(); }
  std::string getAccessToken(AccessTokenRetrievalMode mode) override { return m_inner.getAccessToken(mode); }
  std::string getSegment() const override { return m_inner.getSegment(); }
  std::string getServerUrl() const override { return m_url; }
  std::string getDistributionChannel() const override { return m_inner.getDistributionChannel(); }
  std::string getClientId() const override { return m_inner.getClientId(); }

 private:
  vnt::IdentityBase& m_inner;
  std::string const m_url;
};

}  // namespace paymenttest
