#pragma once

// SDK-internal: games do not include this header.

#include <functional>

#include "vnt/Payment.h"

namespace vnt {

// The callbacks of one purchase, kept by the payment service under the
// purchase's transaction id until its first final status.
struct PurchaseCallback {
  Payment::PurchaseStatusCallback success;
  Payment::PurchaseErrorCallback error;   // the status (1 or 2) and the purchase
  Payment::PurchaseStatusCallback status;  // every status change; may be empty
};

}  // namespace vnt
