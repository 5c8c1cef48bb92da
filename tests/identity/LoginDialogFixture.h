#pragma once

// Pieces of the login dialog tests: a provider that records what the dialog asks
// of its view, a capture of analytics events, and a fixture with a fixed local
// date and the default test credentials.

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "identity/linux/LoginUIProviderImpl.h"
#include "lang/Analytics.h"
#include "support/IdentityFixture.h"
#include "support/cloud/CloudIdentity.h"
#include "vnt/CirrantLoginUI.h"
#include "vnt/LoginUIProvider.h"
#include "vnt/Tokens.h"

namespace identitytest {

char const* const kViewNames[] = {"SignIn",        "Register",       "Register1",   "Register2",
                                  "4",             "ThanksForRegistering", "RegistrationFailure", "ForgotPassword",
                                  "PasswordResetEmailSent", "Help1", "Help2",       "Help3",
                                  "ConnectingToNetwork",    "NoNetworkConnectivity", "AccountNotVerified"};

inline std::string viewName(vnt::CirrantView view) { return kViewNames[static_cast<int>(view)]; }

// Records every call as one line: "show SignIn", "action 19/6", "hide",
// "email 1", "password 0".
class RecordingProvider : public vnt::LoginUIProvider {
 public:
  explicit RecordingProvider(vnt::CirrantViewEventListener& listener) : vnt::LoginUIProvider(listener) {}

  void showView(vnt::CirrantView view) override { calls.push_back("show " + viewName(view)); }
  void switchTo(vnt::CirrantView view) override { calls.push_back("switch " + viewName(view)); }
  void hideView() override { calls.push_back("hide"); }
  void performUIAction(vnt::CirrantViewUIAction action, vnt::CirrantLoginUI::CirrantUIErrorType error) override {
    calls.push_back("action " + std::to_string(action) + "/" + std::to_string(error));
  }
  void onEmailCheck(bool valid) override { calls.push_back(std::string("email ") + (valid ? "1" : "0")); }
  void onPasswordCheck(bool valid) override { calls.push_back(std::string("password ") + (valid ? "1" : "0")); }

  std::string joined() const {
    std::string text;
    for (std::string const& call : calls) text += (text.empty() ? "" : ", ") + call;
    return text;
  }

  std::vector<std::string> calls;
};

// Every analytics event logged while it lives, as "name" or "name Type/Message".
class AnalyticsCapture : public lang::analytics::Listener {
 public:
  AnalyticsCapture() { lang::analytics::addListener(this); }
  ~AnalyticsCapture() override { lang::analytics::removeListener(this); }

  void onAnalyticsEvent(lang::analytics::Event const& event) override {
    std::string line = event.name;
    auto const type = event.parameters.find("Type");
    auto const message = event.parameters.find("Message");
    if (type != event.parameters.end()) line += " " + type->second;
    if (message != event.parameters.end()) line += "/" + message->second;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(line);
  }
  void onAnalyticsCommonParameters(lang::analytics::Event const&) override {}

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_events;  // guarded by m_mutex
};

// The names of a form body's fields, in order.
inline std::vector<std::string> formNames(std::string const& body) {
  std::vector<std::string> names;
  std::istringstream fields(body);
  std::string field;
  while (std::getline(fields, field, '&')) names.push_back(field.substr(0, field.find('=')));
  return names;
}

// Today is 15 June 2026 for the age rule; the test credentials are the defaults.
class LoginDialogFixture : public IdentityFixture {
 protected:
  void SetUp() override {
    IdentityFixture::SetUp();
    vnt::CirrantLoginUI::LocalDate const today = {2026, 6, 15};
    vnt::CirrantLoginUI::setTodayForTesting(&today);
    vnt::LoginUIProviderImpl::setCredentialsForTesting("", "", 1, 1, 2000);
  }
  void TearDown() override { vnt::CirrantLoginUI::setTodayForTesting(nullptr); }

  // A dialog over `identity` that reports to a recording provider.
  struct Dialog {
    std::unique_ptr<vnt::CirrantLoginUI> ui;
    RecordingProvider* view = nullptr;  // owned by ui
    int successes = 0;
    int cancels = 0;
    std::string token;  // of the last success
  };
  std::unique_ptr<Dialog> newDialog(vnt::Identity& identity, vnt::CirrantView entry = vnt::SignIn) {
    std::unique_ptr<Dialog> dialog(new Dialog);
    Dialog* const d = dialog.get();
    d->ui.reset(new vnt::CirrantLoginUI(
        identity.getIdentityLevel2(),
        [d](std::unique_ptr<vnt::Tokens> tokens) {
          ++d->successes;
          d->token = tokens ? tokens->getAccessToken() : "";
        },
        [d]() { ++d->cancels; }, entry));
    d->view = new RecordingProvider(*d->ui);
    d->ui->setLoginUIProvider(std::unique_ptr<vnt::LoginUIProvider>(d->view));
    return dialog;
  }
};

}  // namespace identitytest
