#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "vnt/CirrantView.h"
#include "vnt/RegistrationValidator.h"

namespace vnt {

class IdentityLevel2;
class LoginUIProvider;
class ServiceWorkers;
class Tokens;

// The logic of the login and registration dialog: which view comes next, what is
// checked, which request is sent (e-mail sign-in, e-mail registration or the
// upgrade of a guest account, e-mail check, password reset). It drives a
// LoginUIProvider and ends with the success callback (with the new tokens) or the
// cancel callback. Players under 13 may not register: once a valid birth date
// is under age, or the service refuses a registration with 451, every later
// registration of the process shows RegistrationFailure.
//
// Threads: every operation runs on the host's thread. Each request runs on a
// worker of the dialog's own kit; results and both callbacks are queued for the
// host's thread (vnt::Application::update). The destructor aborts the requests
// in flight and waits for their workers, so no result and no callback reaches a
// destroyed dialog. The identity must outlive the dialog.
class CirrantLoginUI : public CirrantViewEventListener {
 public:
  enum CirrantUIErrorType {
    EmailInvalid = 1,
    EmailInUse = 2,
    AccountNotFound = 3,
    PasswordTooShort = 4,
    PasswordEmpty = 5,
    PasswordRejected = 6,
    NoError = 7
  };

  // Takes over the tokens of a finished sign-in or registration.
  using SuccessCallback = std::function<void(std::unique_ptr<Tokens>)>;
  using CancelCallback = std::function<void()>;

  // `identity` is the player's account identity (not owned). Register opens as
  // Register1. Creates the platform's provider with this dialog as its listener.
  CirrantLoginUI(IdentityLevel2* identity, SuccessCallback const& onSuccess, CancelCallback const& onCancel,
                 CirrantView view);
  ~CirrantLoginUI();
  CirrantLoginUI(CirrantLoginUI const&) = delete;
  CirrantLoginUI& operator=(CirrantLoginUI const&) = delete;

  // Takes over `provider` (not null) in place of the current one.
  void setLoginUIProvider(std::unique_ptr<LoginUIProvider> provider);

  void show(CirrantView view);
  void hideView();
  void performUIAction(CirrantViewUIAction action, CirrantUIErrorType error);
  // The view whose buttons are live (ConnectingToNetwork never becomes it).
  CirrantView currentView() const { return m_currentView; }

  // CirrantViewEventListener
  void handleCirrantViewEvent(CirrantViewUIAction action) override;
  void handleLogin(std::string const& email, std::string const& password) override;
  void handleRegisterationView1(int day, int month, int year) override;
  void handleRegister(std::string const& email, std::string const& password, int day, int month, int year,
                      std::string const& gender) override;
  void handleRequestNewPassword(std::string const& email) override;
  void isPasswordMatchSpecification(std::string const& password) override;
  void isEmailMatchSpecification(std::string const& email) override;
  void handleCancel() override;
  void switchTo(CirrantView view) override;
  void cancel() override;
  void onHardwareBackButtonPressed() override;

  // A day that exists in the proleptic Gregorian calendar, year 1 or later.
  static bool valid_date(int day, int month, int year);
  // Before the 13th birthday by today's local date.
  static bool isFanUnderage(int day, int month, int year);
  // False for the rest of the process once a registration was refused for age.
  static bool isAllowedToRegister();

  // Test seam: the local date isFanUnderage reads; cleared with null.
  struct LocalDate {
    int year;
    int month;  // 1 to 12
    int day;
  };
  static void setTodayForTesting(LocalDate const* today);

 private:
  void topLeftClick(CirrantView view);
  void topRightClick(CirrantView view);
  void bottomRightClick(CirrantView view);
  void success();
  void onPasswordCheck(RegistrationValidator::PasswordStatus status);
  void onEmailCheck(RegistrationValidator::EmailStatus status);
  void onPasswordReset();
  void onLoginSuccess();
  void onLoginFailure();
  void onNetworkError();
  void onRegisterSuccess();
  void onRegisterFailure();
  bool isGuestAccount() const;
  void sendAnalyticsEvent(CirrantView view);
  void sendAnalyticsEvent(std::string const& name, std::map<std::string, std::string> const& parameters);
  void sendUserAction(std::string const& message);

  // Runs `task` on a worker; false when no thread could be made.
  bool startWorker(std::function<void()> const& task);
  // Queues `fn` for the host's thread while the dialog lives.
  void post(std::function<void()> const& fn);

  SuccessCallback m_onSuccess;
  CancelCallback m_onCancel;
  std::unique_ptr<LoginUIProvider> m_provider;
  IdentityLevel2* m_identity;  // not owned
  CirrantView m_entryView;     // SignIn or Register1
  CirrantView m_currentView;
  std::unique_ptr<Tokens> m_tokens;  // a finished registration's, until the player confirms
  int m_registerStatus;              // HTTP status of the last failed registration, or -1
  int m_loginStatus;                 // HTTP status of the last failed sign-in, or -1
  // Constant after construction; its workers touch none of the fields above.
  std::unique_ptr<ServiceWorkers> m_workers;

  static bool m_isAllowedToRegister;  // host's thread only
};

}  // namespace vnt
