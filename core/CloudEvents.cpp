#include "vnt/Cloud.h"
#include "vnt/payment/PaymentProviderListener.h"

// The global events exist before any other load-time code listens to them (the
// store providers listen to PAYMENT_CONTEXT from an initialiser of their own), so
// they are constructed ahead of the default initialisation order.
#define VNT_EARLY_INIT __attribute__((init_priority(200)))

namespace vnt {
namespace Cloud {

lang::event::Event<void()> CIRRANT_ACTIVATE VNT_EARLY_INIT;
lang::event::Event<void()> CIRRANT_SUSPEND VNT_EARLY_INIT;
lang::event::Event<void()> CIRRANT_DESTROY VNT_EARLY_INIT;
lang::event::Event<void(std::string const&)> CIRRANT_URL_OPENED VNT_EARLY_INIT;

}  // namespace Cloud

namespace payment {

lang::event::Event<void(std::string const&)> PaymentProviderListener::PAYMENT_CONTEXT VNT_EARLY_INIT;

}  // namespace payment
}  // namespace vnt
