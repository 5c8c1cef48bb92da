#pragma once

#include <string>

namespace vnt {

// The views of the login and registration dialog. Their names are also the view
// names the dialog reports to analytics.
enum CirrantView {
  SignIn = 0,
  Register = 1,  // the registration entry; the dialog shows Register1 in its place
  Register1 = 2,  // date of birth
  Register2 = 3,  // e-mail, password, gender
  // 4: no view; the buttons and the back key treat it like SignIn
  ThanksForRegistering = 5,
  RegistrationFailure = 6,  // refused, or registration not allowed
  ForgotPassword = 7,
  PasswordResetEmailSent = 8,
  Help1 = 9,
  Help2 = 10,
  Help3 = 11,
  ConnectingToNetwork = 12,
  NoNetworkConnectivity = 13,  // transport failures and failed e-mail checks
  AccountNotVerified = 14      // sign-in refused with HTTP status 412
};

// User actions (view to dialog) and field errors (dialog to view).
enum CirrantViewUIAction {
  TopLeftClick = 0,
  TopRightClick = 1,
  BottomRightClick = 2,
  OpenRegistration = 3,
  OpenForgotPassword = 6,

  DayFieldError = 12,
  MonthFieldError = 13,
  YearFieldError = 14,
  ForgotPasswordEmailError = 15,
  RegisterEmailError = 16,
  RegisterPasswordError = 17,
  SignInEmailError = 18,
  SignInPasswordError = 19,
  NoFieldError = 23
};

// What a view calls on the dialog, on the host's thread.
class CirrantViewEventListener {
 public:
  virtual void handleCirrantViewEvent(CirrantViewUIAction action) = 0;
  virtual void handleLogin(std::string const& email, std::string const& password) = 0;
  virtual void handleRegisterationView1(int day, int month, int year) = 0;
  virtual void handleRegister(std::string const& email, std::string const& password, int day, int month, int year,
                              std::string const& gender) = 0;
  virtual void handleRequestNewPassword(std::string const& email) = 0;
  // The answer comes back through LoginUIProvider::onPasswordCheck.
  virtual void isPasswordMatchSpecification(std::string const& password) = 0;
  // The answer comes back later through LoginUIProvider::onEmailCheck.
  virtual void isEmailMatchSpecification(std::string const& email) = 0;
  virtual void handleCancel() = 0;
  virtual void switchTo(CirrantView view) = 0;
  virtual void cancel() = 0;
  virtual void onHardwareBackButtonPressed() = 0;

 protected:
  ~CirrantViewEventListener() = default;
};

}  // namespace vnt
