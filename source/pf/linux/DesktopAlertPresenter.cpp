/*
 * Asks an alert's question through the desktop module's dialog and returns the position of the
 * chosen button. The calling thread posts a task with desktop::onHostThread and then blocks on an
 * Answer shared with that task; the dialog's callback fills it in and wakes the caller. When the
 * module turns out to be missing inside the task, the log presenter's choice travels back through
 * the same Answer.
 */
#include <condition_variable>
#include <memory>
#include <mutex>

#include "lang/Ptr.h"
#include "source/pf/AlertBoxImpl.h"
#include "source/pf/Desktop.h"
#include "source/pf/linux/desktop/DesktopModule.h"

namespace pf {

namespace {

// Shows each alert as a GTK dialog on the host's thread while its worker waits
// for the answer; headless, the log presenter answers.
class DesktopAlertPresenter : public AlertBoxPresenter {
 public:
  DesktopAlertPresenter() : m_headless(detail::createLogAlertPresenter()) {}

  int present(std::string const& title, std::string const& message,
              std::vector<std::string> const& buttons) override {
    if (!desktop::mayLoad()) return m_headless->present(title, message, buttons);
    auto const answer = std::make_shared<Answer>();
    lang::Ptr<AlertBoxPresenter> const headless = m_headless;
    desktop::onHostThread([answer, headless, title, message, buttons] {
      vnt_desktop_module const* const module = desktop::module();
      if (!module) {
        answer->give(headless->present(title, message, buttons));
        return;
      }
      std::vector<char const*> titles;
      for (std::string const& button : buttons) titles.push_back(button.c_str());
      // The dialog holds the answer until it calls back.
      module->alert_show(title.c_str(), message.c_str(), titles.data(), static_cast<int>(titles.size()), &answered,
                         new std::shared_ptr<Answer>(answer));
    });
    int const position = answer->wait();
    // A negative position names no button, so it becomes the cancelling one and callers get an
    // index they can use.
    return position >= 0 ? position : detail::cancellingButton(buttons);
  }

 private:
  struct Answer {
    void give(int value) {
      std::lock_guard<std::mutex> lock(mutex);
      position = value;
      given = true;
      changed.notify_all();
    }
    int wait() {
      std::unique_lock<std::mutex> lock(mutex);
      // The predicate covers an answer given before the wait begins as well as a spurious wakeup.
      changed.wait(lock, [this] { return given; });
      return position;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool given = false;
    int position = -1;
  };

  static void answered(void* user, int position) {
    // Takes over the heap-allocated shared_ptr that present() passed as user data and frees it on
    // return, so the callback may run only once for each dialog.
    std::unique_ptr<std::shared_ptr<Answer>> const answer(static_cast<std::shared_ptr<Answer>*>(user));
    (*answer)->give(position);
  }

  lang::Ptr<AlertBoxPresenter> const m_headless;
};

}  // namespace

namespace detail {

AlertBoxPresenter* createDefaultAlertBoxPresenter() { return new DesktopAlertPresenter(); }

}  // namespace detail
}  // namespace pf
