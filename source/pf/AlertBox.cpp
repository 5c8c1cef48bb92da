#include "source/pf/AlertBoxImpl.h"

#include <functional>
#include <mutex>

#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Ptr.h"
#include "lang/WorkerThreads.h"
#include "source/pf/Desktop.h"

namespace pf {

namespace {

// The game's presenter, or null for the built-in one. Never destroyed, so that a
// worker still running at exit finds it intact.
struct PresenterSlot {
  std::mutex mutex;
  lang::Ptr<AlertBoxPresenter> custom;
  lang::Ptr<AlertBoxPresenter> builtIn;
};

PresenterSlot& presenterSlot() {
  static PresenterSlot* const slot = new PresenterSlot();
  return *slot;
}

lang::Ptr<AlertBoxPresenter> currentPresenter() {
  PresenterSlot& slot = presenterSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.custom) return slot.custom;
  if (!slot.builtIn) slot.builtIn = detail::createDefaultAlertBoxPresenter();
  return slot.builtIn;
}

// Presents one alert and reports it; runs on the alert's worker.
void runAlert(AlertBox* box, std::string const& title, std::string const& message, int buttons,
              std::vector<std::string> const& titles, AlertBoxListener* listener) {
  lang::Ptr<AlertBoxPresenter> presenter = currentPresenter();
  int position = presenter->present(title, message, titles);
  int const count = titles.empty() ? 1 : static_cast<int>(titles.size());
  if (position < 0 || position >= count) {
    // A result that names no button must not count as consent.
    LANG_LOG("AlertBox", lang::log::PRIORITY_WARNING, "Presenter answered button %d of %d; taking the cancelling one",
             position, count);
    position = detail::cancellingButton(titles);
  }
  AlertBox::Result const result = detail::alertResult(buttons, position);
  if (listener) listener->dialogDismissed(box, result);
}

}  // namespace

AlertBoxImplBase::~AlertBoxImplBase() = default;
AlertBoxListener::~AlertBoxListener() = default;
AlertBoxPresenter::~AlertBoxPresenter() = default;

namespace detail {

std::vector<std::string> alertButtonTitles(int buttons, std::vector<std::string> const& customTitles) {
  switch (buttons) {
    case AlertBox::BUTTONS_OK:
      return {"Ok"};
    case AlertBox::BUTTONS_OK_CANCEL:
      return {"Ok", "Cancel"};
    case AlertBox::BUTTONS_ABORT_RETRY_IGNORE:
      return {"Abort", "Retry", "Ignore"};
    case AlertBox::BUTTONS_YES_NO:
      return {"Yes", "No"};
    case AlertBox::BUTTONS_RETRY_CANCEL:
      return {"Retry", "Cancel"};
    case AlertBox::BUTTONS_CUSTOM:
      return customTitles;
    default:
      return {};
  }
}

AlertBox::Result alertResult(int buttons, int position) {
  switch (buttons) {
    case AlertBox::BUTTONS_OK:
      return AlertBox::RESULT_OK;
    case AlertBox::BUTTONS_OK_CANCEL:
      return position == 0 ? AlertBox::RESULT_OK : AlertBox::RESULT_CANCEL;
    case AlertBox::BUTTONS_ABORT_RETRY_IGNORE:
      return position == 0 ? AlertBox::RESULT_ABORT : position == 1 ? AlertBox::RESULT_RETRY : AlertBox::RESULT_IGNORE;
    case AlertBox::BUTTONS_YES_NO:
      return position == 0 ? AlertBox::RESULT_YES : AlertBox::RESULT_NO;
    case AlertBox::BUTTONS_RETRY_CANCEL:
      return position == 0 ? AlertBox::RESULT_RETRY : AlertBox::RESULT_CANCEL;
    case AlertBox::BUTTONS_CUSTOM:
      return static_cast<AlertBox::Result>(AlertBox::RESULT_CUSTOM + position);
    default:
      return AlertBox::RESULT_OK;
  }
}

int cancellingButton(std::vector<std::string> const& titles) {
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == "Cancel" || titles[i] == "No" || titles[i] == "Abort") return static_cast<int>(i);
  }
  return 0;
}

}  // namespace detail

bool AlertBox::AlertBoxImpl::isSupported() {
  PresenterSlot& slot = presenterSlot();
  {
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.custom) return true;
  }
  return desktop::mayLoad();
}

void AlertBox::AlertBoxImpl::setCustomButtons(std::vector<std::string> const& titles) { m_customButtons = titles; }

void AlertBox::AlertBoxImpl::show(AlertBox* box, std::string const& title, std::string const& message, int buttons,
                                  AlertBoxListener* listener) {
  // The worker gets copies of everything it reads, so that later calls on this
  // object cannot race it, and a reference that keeps this object alive.
  lang::Ptr<AlertBoxImpl> self(this);
  std::vector<std::string> titles = detail::alertButtonTitles(buttons, m_customButtons);
  // The presenter may wait on the player for good: the worker has no group, so
  // it is let go at exit if it still waits.
  lang::workers::start(nullptr, "AlertBox",
                       [self, box, title, message, buttons, titles, listener](std::function<void()> const&) {
                         runAlert(box, title, message, buttons, titles, listener);
                       });
}

void AlertBox::AlertBoxImpl::showBlocking(AlertBox* box, std::string const& title, std::string const& message,
                                          int buttons, AlertBoxListener* listener) {
  runAlert(box, title, message, buttons, detail::alertButtonTitles(buttons, m_customButtons), listener);
}

AlertBox::AlertBox() : m_impl(new AlertBoxImpl()) {}
AlertBox::~AlertBox() = default;

bool AlertBox::isSupported() { return AlertBoxImpl::isSupported(); }

void AlertBox::setCustomButtons(std::vector<std::string> const& titles) { m_impl->setCustomButtons(titles); }

void AlertBox::show(std::string const& title, std::string const& message, int buttons, AlertBoxListener* listener) {
  m_impl->show(this, title, message, buttons, listener);
}

void AlertBox::setPresenter(AlertBoxPresenter* presenter) {
  lang::Ptr<AlertBoxPresenter> replacement(presenter);
  PresenterSlot& slot = presenterSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // The replaced presenter may still serve open alerts: their workers hold it.
  slot.custom.swap(replacement);
}

}  // namespace pf
