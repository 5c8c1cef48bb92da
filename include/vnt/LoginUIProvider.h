#pragma once

#include <memory>

#include "vnt/CirrantLoginUI.h"
#include "vnt/CirrantView.h"

namespace vnt {

class LoginUIProviderImpl;

// What the dialog calls on its view, on the host's thread. Each operation
// forwards to the platform's implementation (on Linux the non-visual one, which
// draws nothing and submits the test credentials); a game may derive from this
// class and override the operations with a view of its own.
class LoginUIProvider {
 public:
  // `listener` (the dialog) must outlive the provider.
  explicit LoginUIProvider(CirrantViewEventListener& listener);
  virtual ~LoginUIProvider();
  LoginUIProvider(LoginUIProvider const&) = delete;
  LoginUIProvider& operator=(LoginUIProvider const&) = delete;

  virtual void showView(CirrantView view);
  virtual void switchTo(CirrantView view);
  virtual void hideView();
  virtual void performUIAction(CirrantViewUIAction action, CirrantLoginUI::CirrantUIErrorType error);
  virtual void onEmailCheck(bool valid);
  virtual void onPasswordCheck(bool valid);

 protected:
  CirrantViewEventListener& m_listener;

 private:
  std::unique_ptr<LoginUIProviderImpl> m_impl;
};

}  // namespace vnt
