#pragma once

#include <string>

#include "lang/Event.h"

namespace vnt {
namespace payment {

// The scope of what the store providers hear from the application.
struct PaymentProviderListener {
  // Raised synchronously by vnt::Application::setPaymentContext with the game's
  // context text. Exists before any load-time code listens to it.
  static lang::event::Event<void(std::string const&)> PAYMENT_CONTEXT;
};

}  // namespace payment
}  // namespace vnt
