#pragma once

// The Linux implementation behind vnt::LoginUIProvider: no dialog is drawn. It
// drives the dialog with the process-wide test credentials instead: a dialog
// opened on SignIn tries one e-mail sign-in; one opened for registration walks
// Register1, Register2 and ThanksForRegistering; any field error cancels it.

#include <string>

#include "vnt/CirrantLoginUI.h"
#include "vnt/CirrantView.h"

namespace vnt {

class LoginUIProviderImpl {
 public:
  explicit LoginUIProviderImpl(CirrantViewEventListener& listener);

  // The credentials every later dialog submits (process-wide; host's thread).
  static void setCredentialsForTesting(std::string const& email, std::string const& password, int day, int month,
                                       int year);

  void showView(CirrantView view);
  // Keeps the error; any error but NoError cancels the dialog.
  void performUIAction(CirrantViewUIAction action, CirrantLoginUI::CirrantUIErrorType error);
  void switchTo(CirrantView) {}
  void hideView() {}
  void onEmailCheck(bool) {}
  void onPasswordCheck(bool) {}

  CirrantViewEventListener& cirrantViewEventListenerInstance() { return m_listener; }

 private:
  CirrantLoginUI::CirrantUIErrorType m_lastError;
  bool m_triedOnce;
  // Set when Register1 is answered, cleared by the submission: Register2 shown
  // again after a refused registration submits nothing.
  bool m_dateAnswered;
  CirrantViewEventListener& m_listener;

  static std::string sm_email;
  static std::string sm_password;
  static int sm_day;
  static int sm_month;
  static int sm_year;
};

}  // namespace vnt
