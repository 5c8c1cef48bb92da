/*
 * Answers login views without drawing any: showView calls the listener at once with the static
 * credentials and date. Flags limit the repeats, and showView sets them before calling the
 * listener, so that a nested showView already sees them.
 */
#include "identity/linux/LoginUIProviderImpl.h"

namespace vnt {

// Shared by every instance; until they are set, the credentials are empty and the date is 1
// January 2000.
std::string LoginUIProviderImpl::sm_email;
std::string LoginUIProviderImpl::sm_password;
int LoginUIProviderImpl::sm_day = 1;
int LoginUIProviderImpl::sm_month = 1;
int LoginUIProviderImpl::sm_year = 2000;

LoginUIProviderImpl::LoginUIProviderImpl(CirrantViewEventListener& listener)
    : m_lastError(CirrantLoginUI::NoError), m_triedOnce(false), m_dateAnswered(false), m_listener(listener) {}

void LoginUIProviderImpl::setCredentialsForTesting(std::string const& email, std::string const& password, int day,
                                                   int month, int year) {
  sm_email = email;
  sm_password = password;
  sm_day = day;
  sm_month = month;
  sm_year = year;
}

void LoginUIProviderImpl::showView(CirrantView view) {
  switch (view) {
    case SignIn:
      // An error re-arms the attempt but also blocks it through m_lastError, so the next sign-in
      // waits until performUIAction reports NoError.
      if (m_lastError != CirrantLoginUI::NoError || m_triedOnce) return;
      m_triedOnce = true;
      m_listener.handleLogin(sm_email, sm_password);
      return;
    case Register1:
      // Registering uses up the attempt too: a SignIn view shown next is not answered.
      m_triedOnce = true;
      m_dateAnswered = true;
      m_listener.handleRegisterationView1(sm_day, sm_month, sm_year);
      return;
    case Register2:
      // Each answered date allows one registration; a repeated Register2 does nothing until
      // Register1 is shown again.
      if (!m_dateAnswered) return;
      m_dateAnswered = false;
      m_listener.handleRegister(sm_email, sm_password, sm_day, sm_month, sm_year, std::string());
      return;
    case ThanksForRegistering:
      m_listener.handleCirrantViewEvent(BottomRightClick);
      return;
    default:
      return;
  }
}

void LoginUIProviderImpl::performUIAction(CirrantViewUIAction, CirrantLoginUI::CirrantUIErrorType error) {
  m_lastError = error;
  if (error == CirrantLoginUI::NoError) return;
  m_listener.cancel();
  m_triedOnce = false;
}

}  // namespace vnt
