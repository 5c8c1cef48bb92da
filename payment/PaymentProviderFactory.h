#pragma once

// SDK-internal: games do not include this header.

#include <string>
#include <vector>

namespace vnt {

class Catalog;

namespace payment {

class PaymentProvider;

// Builds and finds the store providers of this platform by name: one simulator
// per catalog. The registry does not own the providers. Host's thread only (the
// local purchase handler looks up on its worker while the host's thread waits).
class PaymentProviderFactory {
 public:
  // ["Simulator"].
  static std::vector<std::string> getProviderNames();
  static std::string getDefaultProviderName();
  // The provider of that name ("" is the default) on `catalog` (any catalog when
  // null); a missing one is built on a non-null catalog when the name is known.
  static PaymentProvider* getProvider(std::string const& name, Catalog* catalog);
  static void removeProvider(PaymentProvider* provider);
  static bool isPaymentSupported();
  static bool isPaymentEnabled(std::string const& name);
};

}  // namespace payment
}  // namespace vnt
