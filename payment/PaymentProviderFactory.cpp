/*
 * Keeps a process-wide registry of providers, so that asking again for the same name and catalog
 * gives the existing provider; each one takes itself out in its destructor.
 */
#include "payment/PaymentProviderFactory.h"

#include <map>

#include "payment/SimulatorPaymentProvider.h"

namespace vnt {
namespace payment {

namespace {

// Every provider built, with the name it was built under; not owned.
std::map<PaymentProvider*, std::string>& s_providers() {
  static std::map<PaymentProvider*, std::string>* const providers = new std::map<PaymentProvider*, std::string>();
  return *providers;
}

}  // namespace

std::vector<std::string> PaymentProviderFactory::getProviderNames() {
  return std::vector<std::string>{SimulatorPaymentProvider::getProviderName()};
}

std::string PaymentProviderFactory::getDefaultProviderName() { return SimulatorPaymentProvider::getProviderName(); }

PaymentProvider* PaymentProviderFactory::getProvider(std::string const& name, Catalog* catalog) {
  std::string const key = name.empty() ? getDefaultProviderName() : name;
  for (auto const& entry : s_providers()) {
    // With a null catalog the first entry of that name wins, in the map's pointer order, which
    // says nothing about which was built first.
    if (entry.second == key && (!catalog || &entry.first->m_catalog == catalog)) return entry.first;
  }
  if (!catalog || key != SimulatorPaymentProvider::getProviderName()) return nullptr;
  PaymentProvider* const provider = new SimulatorPaymentProvider(*catalog);
  s_providers()[provider] = key;
  return provider;
}

void PaymentProviderFactory::removeProvider(PaymentProvider* provider) { s_providers().erase(provider); }

bool PaymentProviderFactory::isPaymentSupported() { return true; }

bool PaymentProviderFactory::isPaymentEnabled(std::string const& name) {
  // The null catalog makes this a pure lookup: nothing is built, so the answer is false until a
  // provider of that name exists, even for the default name.
  PaymentProvider* const provider = getProvider(name, nullptr);
  return provider && provider->isEnabled();
}

}  // namespace payment
}  // namespace vnt
