/*
 * Forwards view requests, UI actions and input check results to the platform's implementation
 * object, which gets the same listener and answers through it.
 */
#include "vnt/LoginUIProvider.h"

#include "identity/linux/LoginUIProviderImpl.h"

namespace vnt {

LoginUIProvider::LoginUIProvider(CirrantViewEventListener& listener)
    : m_listener(listener), m_impl(new LoginUIProviderImpl(listener)) {}

// Defined here, where the include above makes LoginUIProviderImpl a complete type.
LoginUIProvider::~LoginUIProvider() = default;

void LoginUIProvider::showView(CirrantView view) { m_impl->showView(view); }

void LoginUIProvider::switchTo(CirrantView view) { m_impl->switchTo(view); }

void LoginUIProvider::hideView() { m_impl->hideView(); }

void LoginUIProvider::performUIAction(CirrantViewUIAction action, CirrantLoginUI::CirrantUIErrorType error) {
  m_impl->performUIAction(action, error);
}

void LoginUIProvider::onEmailCheck(bool valid) { m_impl->onEmailCheck(valid); }

void LoginUIProvider::onPasswordCheck(bool valid) { m_impl->onPasswordCheck(valid); }

}  // namespace vnt
