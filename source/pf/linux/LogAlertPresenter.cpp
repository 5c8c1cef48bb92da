#include "lang/Log.h"
#include "source/pf/AlertBoxImpl.h"

namespace pf {

namespace {

// No dialog can be shown here: the alert goes to the log, and the answer is the
// button that confirms nothing.
class LogAlertPresenter : public AlertBoxPresenter {
 public:
  int present(std::string const& title, std::string const& message,
              std::vector<std::string> const& buttons) override {
    int const position = detail::cancellingButton(buttons);
    LANG_LOG("AlertBox", lang::log::PRIORITY_WARNING, "Alert not shown: \"%s\": %s (answered \"%s\")", title.c_str(),
             message.c_str(), buttons.empty() ? "Ok" : buttons[static_cast<size_t>(position)].c_str());
    return position;
  }
};

}  // namespace

namespace detail {

AlertBoxPresenter* createLogAlertPresenter() { return new LogAlertPresenter(); }

}  // namespace detail
}  // namespace pf
