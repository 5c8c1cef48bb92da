#pragma once

#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

class AlertBoxListener;
class AlertBoxPresenter;

// A modal alert with a title, a message and a set of buttons, reporting the
// pressed button to a listener. show() never blocks: each alert runs on a worker
// thread of its own, which presents it through the process's presenter and then
// calls the listener once, on that worker thread. The worker keeps the alert's
// implementation alive until it is done; the listener must stay alive until it
// has been called.
class AlertBox : public lang::Object {
 public:
  class AlertBoxImpl;

  // Button sets, the `buttons` argument of show().
  enum Buttons {
    BUTTONS_OK = 0,                  // "Ok"
    BUTTONS_OK_CANCEL = 1,           // "Ok", "Cancel"
    BUTTONS_ABORT_RETRY_IGNORE = 2,  // "Abort", "Retry", "Ignore"
    BUTTONS_YES_NO = 3,              // "Yes", "No"
    BUTTONS_RETRY_CANCEL = 4,        // "Retry", "Cancel"
    BUTTONS_CUSTOM = 5               // the titles of setCustomButtons
  };

  // The pressed button. Any set outside BUTTONS_OK..BUTTONS_CUSTOM shows the
  // presenter's own single button and gives RESULT_OK.
  enum Result {
    RESULT_OK = 1,
    RESULT_CANCEL = 2,
    RESULT_ABORT = 3,
    RESULT_RETRY = 4,
    RESULT_IGNORE = 5,
    RESULT_YES = 6,
    RESULT_NO = 7,
    RESULT_CUSTOM = 8  // plus the position of the custom button, from 0
  };

  AlertBox();
  ~AlertBox() override;

  // True once the game has installed a presenter (setPresenter), or where the
  // built-in one shows GTK dialogs (a display and the desktop module); the
  // headless built-in one cannot show a dialog.
  static bool isSupported();

  // Replaces the titles used by BUTTONS_CUSTOM for later show() calls.
  void setCustomButtons(std::vector<std::string> const& titles);
  // Returns at once; `listener` (may be null) later hears the result once.
  // Throws lang::Exception "Creating thread failed" when no worker can start.
  void show(std::string const& title, std::string const& message, int buttons, AlertBoxListener* listener);

  // Installs the process-wide presenter of later alerts; null restores the
  // built-in one, which logs the alert and answers with its cancelling button
  // (Cancel, No or Abort where the set has one, else the first button).
  static void setPresenter(AlertBoxPresenter* presenter);

 private:
  lang::Ptr<AlertBoxImpl> m_impl;
};

class AlertBoxListener : public lang::Object {
 public:
  ~AlertBoxListener() override;
  // Called on the alert's worker thread, not on the caller's.
  virtual void dialogDismissed(AlertBox* box, AlertBox::Result result) = 0;
};

// Shows alerts for the process (a dialog toolkit of the game, or a test script).
class AlertBoxPresenter : public lang::Object {
 public:
  ~AlertBoxPresenter() override;
  // Shows the alert and returns the position (from 0) of the pressed button in
  // `buttons`; with no buttons, the presenter shows one default button of its
  // own and returns 0. Runs on the alert's worker thread and may block until the
  // user answers; several alerts may be presented at once from different workers.
  virtual int present(std::string const& title, std::string const& message,
                      std::vector<std::string> const& buttons) = 0;
};

}  // namespace pf
