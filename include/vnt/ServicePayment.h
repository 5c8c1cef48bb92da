#pragma once

#include "vnt/Payment.h"
#include "vnt/Service.h"

namespace vnt {

// The payment service as a counted handle.
class ServicePayment : public Payment, public Service {
 public:
  // The cloud-verified payment service.
  ServicePayment(Identity* identity, std::string const& clientId, std::string const& providerName,
                 ServiceListener* listener = nullptr);
  // The payment service without an identity, over a catalog given as text.
  ServicePayment(std::string catalog, std::string const& providerName, ServiceListener* listener = nullptr);
  ~ServicePayment() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
