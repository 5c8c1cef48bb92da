#pragma once

#include "vnt/Mailbox.h"
#include "vnt/Service.h"

namespace vnt {

// The player mailbox as a counted handle.
class ServiceMailbox : public Mailbox, public Service {
 public:
  explicit ServiceMailbox(Identity* identity, ServiceListener* listener = nullptr);
  ~ServiceMailbox() override;

  using vnt::Service::addRef;
  using vnt::Service::dispose;
};

}  // namespace vnt
