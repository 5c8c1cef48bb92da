#pragma once

#include <string>
#include <vector>

#include "pf/AlertBox.h"

namespace pf {

// The platform-independent part of an alert: its custom button titles.
class AlertBoxImplBase : public lang::Object {
 public:
  ~AlertBoxImplBase() override;

 protected:
  std::vector<std::string> m_customButtons;
};

class AlertBox::AlertBoxImpl : public AlertBoxImplBase {
 public:
  static bool isSupported();

  void setCustomButtons(std::vector<std::string> const& titles);
  // Starts a worker that runs the alert; the worker holds this object until it
  // has called the listener.
  void show(AlertBox* box, std::string const& title, std::string const& message, int buttons,
            AlertBoxListener* listener);
  // Runs the alert to its end on the calling thread.
  void showBlocking(AlertBox* box, std::string const& title, std::string const& message, int buttons,
                    AlertBoxListener* listener);

 private:
};

namespace detail {

// The titles of a button set, in the order they are shown; empty for a set
// outside BUTTONS_OK..BUTTONS_CUSTOM.
std::vector<std::string> alertButtonTitles(int buttons, std::vector<std::string> const& customTitles);
// The result of pressing the button at `position` of the set.
AlertBox::Result alertResult(int buttons, int position);
// Position of the first "Cancel", "No" or "Abort" among `titles`, else 0.
int cancellingButton(std::vector<std::string> const& titles);

// The platform's built-in presenter: GTK dialogs where the desktop module loads,
// else the log presenter.
AlertBoxPresenter* createDefaultAlertBoxPresenter();
// Logs the alert and answers with its cancelling button.
AlertBoxPresenter* createLogAlertPresenter();

}  // namespace detail
}  // namespace pf
