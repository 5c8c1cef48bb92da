/*
 * Checks how an alert's button turns into a result, using a presenter that answers from a script
 * in place of a real dialog. The box passes its titles to the installed presenter on a worker
 * thread, and the position it returns becomes the result given to the listener. Presenter and
 * listener guard what they record with a mutex, because the test thread reads it while the worker
 * may be running. The presenter is set for all boxes at once, so tests install their own and the
 * fixture restores the built-in one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Flag.h"
#include "lang/Log.h"
#include "pf/AlertBox.h"
#include "support/LogCapture.h"

namespace {

using testsupport::Flag;

// Presses the button with a given title (position 0 when there is none); can be
// made to hold the alert open until released.
class ScriptedPresenter : public pf::AlertBoxPresenter {
 public:
  // A title that matches no button gives position 0, except "out of range", which gives a position
  // past the end.
  explicit ScriptedPresenter(std::string press, bool hold = false) : m_press(std::move(press)), m_hold(hold) {}

  // Runs on the alert's worker thread. The arguments are copied before the flag is set, so a test
  // woken by it finds them complete. The lock ends before the wait, so the getters do not block
  // while the alert is held open.
  int present(std::string const& title, std::string const& message,
              std::vector<std::string> const& buttons) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_title = title;
      m_message = message;
      m_buttons = buttons;
      m_thread = std::this_thread::get_id();
    }
    presented.set();
    if (m_hold) release.wait();
    // The answer is a position, not a title: "Retry" among Abort, Retry and Ignore gives 1. With
    // two equal titles the first would win.
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i] == m_press) return static_cast<int>(i);
    }
    // 7 lies past the end of the longest button list used here, which has three titles.
    return m_press == "out of range" ? 7 : 0;
  }

  // Returns a copy made under the lock, so the caller can go on using it after the lock is gone.
  std::vector<std::string> buttons() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_buttons;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread;
  }

  // The two flags run in opposite directions: the worker sets presented once it has stored its
  // arguments, and the test sets release to let a held alert answer.
  Flag presented;
  Flag release;

 private:
  // Constant from construction on, so the worker reads them without the lock.
  std::string const m_press;
  bool const m_hold;
  std::mutex m_mutex;
  std::string m_title;
  std::string m_message;
  std::vector<std::string> m_buttons;
  std::thread::id m_thread;
};

class RecordingListener : public pf::AlertBoxListener {
 public:
  // All fields are stored under one lock before the waiter is woken, so a test that returns from
  // waitDismissed sees the values of a whole call.
  void dialogDismissed(pf::AlertBox* box, pf::AlertBox::Result result) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_box = box;
    m_result = result;
    ++m_calls;
    m_thread = std::this_thread::get_id();
    m_done.notify_all();
  }
  // Waits for the first call.
  bool waitDismissed() {
    // The condition on the count also covers a call that came before the wait began. After 30
    // seconds the wait returns false, so a lost callback fails the test and does not hang it.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_done.wait_for(lock, std::chrono::seconds(30), [this] { return m_calls > 0; });
  }
  int result() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_result;
  }
  int calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  pf::AlertBox* box() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_box;
  }
  std::thread::id thread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  pf::AlertBox* m_box = nullptr;
  int m_result = 0;
  int m_calls = 0;
  std::thread::id m_thread;
};

class AlertBoxTest : public ::testing::Test {
 protected:
  // Runs after a failed test as well, so a scripted presenter does not stay installed for the next
  // one.
  void TearDown() override { pf::AlertBox::setPresenter(nullptr); }
};

// Custom results count up from RESULT_CUSTOM by position: with A, B and C, pressing B at position
// 1 gives 9 and C gives 10. An unknown set such as 9 or -1 shows no titles, not even the custom
// ones, and gives RESULT_OK.
TEST_F(AlertBoxTest, PressedButtonMapsToTheResultOfItsSet) {
  struct {
    int buttons;
    std::vector<std::string> custom;
    char const* press;
    std::vector<std::string> shown;
    int expected;
  } const cases[] = {
      {pf::AlertBox::BUTTONS_OK, {}, "Ok", {"Ok"}, pf::AlertBox::RESULT_OK},
      {pf::AlertBox::BUTTONS_OK_CANCEL, {}, "Ok", {"Ok", "Cancel"}, pf::AlertBox::RESULT_OK},
      {pf::AlertBox::BUTTONS_OK_CANCEL, {}, "Cancel", {"Ok", "Cancel"}, pf::AlertBox::RESULT_CANCEL},
      {pf::AlertBox::BUTTONS_ABORT_RETRY_IGNORE, {}, "Abort", {"Abort", "Retry", "Ignore"}, pf::AlertBox::RESULT_ABORT},
      {pf::AlertBox::BUTTONS_ABORT_RETRY_IGNORE, {}, "Retry", {"Abort", "Retry", "Ignore"}, pf::AlertBox::RESULT_RETRY},
      {pf::AlertBox::BUTTONS_ABORT_RETRY_IGNORE, {}, "Ignore", {"Abort", "Retry", "Ignore"},
       pf::AlertBox::RESULT_IGNORE},
      {pf::AlertBox::BUTTONS_YES_NO, {}, "Yes", {"Yes", "No"}, pf::AlertBox::RESULT_YES},
      {pf::AlertBox::BUTTONS_YES_NO, {}, "No", {"Yes", "No"}, pf::AlertBox::RESULT_NO},
      {pf::AlertBox::BUTTONS_RETRY_CANCEL, {}, "Retry", {"Retry", "Cancel"}, pf::AlertBox::RESULT_RETRY},
      {pf::AlertBox::BUTTONS_RETRY_CANCEL, {}, "Cancel", {"Retry", "Cancel"}, pf::AlertBox::RESULT_CANCEL},
      {pf::AlertBox::BUTTONS_CUSTOM, {"A", "B", "C"}, "B", {"A", "B", "C"}, 9},
      {pf::AlertBox::BUTTONS_CUSTOM, {"A", "B", "C"}, "C", {"A", "B", "C"}, 10},
      // No buttons: the presenter's own default button.
      {pf::AlertBox::BUTTONS_CUSTOM, {}, "", {}, pf::AlertBox::RESULT_CUSTOM},
      {9, {}, "", {}, pf::AlertBox::RESULT_OK},
      {-1, {"A"}, "", {}, pf::AlertBox::RESULT_OK},
  };
  // One box serves all the cases, so titles or a button set left over from an earlier case would
  // show up in a later one.
  pf::AlertBox box;
  for (auto const& c : cases) {
    SCOPED_TRACE(std::to_string(c.buttons) + " " + c.press);
    ScriptedPresenter* presenter = new ScriptedPresenter(c.press);
    // Holds the presenter until the end of the round, where its recorded titles are read.
    lang::Ptr<ScriptedPresenter> keep(presenter);
    pf::AlertBox::setPresenter(presenter);
    box.setCustomButtons(c.custom);
    RecordingListener listener;
    box.show("Title", "Message", c.buttons, &listener);
    ASSERT_TRUE(listener.waitDismissed());
    EXPECT_EQ(c.expected, listener.result());
    EXPECT_EQ(1, listener.calls());
    EXPECT_EQ(&box, listener.box());
    EXPECT_EQ(c.shown, presenter->buttons());
  }
}

// The presenter is held open, so the listener cannot have been called when its count is checked.
// After the release, the listener must run on the very thread that presented the alert.
TEST_F(AlertBoxTest, ListenerIsCalledOnTheWorkerAfterShowHasReturned) {
  lang::Ptr<ScriptedPresenter> presenter(new ScriptedPresenter("Cancel", true));
  pf::AlertBox::setPresenter(presenter);
  pf::AlertBox box;
  RecordingListener listener;
  box.show("Buy?", "One gem for 1.00", pf::AlertBox::BUTTONS_OK_CANCEL, &listener);
  // show() came back while the alert is still open.
  ASSERT_TRUE(presenter->presented.wait());
  EXPECT_EQ(0, listener.calls());
  presenter->release.set();
  ASSERT_TRUE(listener.waitDismissed());
  EXPECT_EQ(pf::AlertBox::RESULT_CANCEL, listener.result());
  EXPECT_NE(std::this_thread::get_id(), listener.thread());
  EXPECT_EQ(presenter->thread(), listener.thread());
}

// The box is gone before the held alert is answered, so the worker must not depend on it. "Ok" is
// at position 1 of the titles given at show; had the later change reached the alert, no title
// would match and the result would be RESULT_CUSTOM.
TEST_F(AlertBoxTest, AlertOutlivesItsFacadeAndNullListenerIsFine) {
  lang::Ptr<ScriptedPresenter> presenter(new ScriptedPresenter("Ok", true));
  pf::AlertBox::setPresenter(presenter);
  RecordingListener listener;
  {
    pf::AlertBox box;
    box.setCustomButtons({"X", "Ok"});
    box.show("T", "M", pf::AlertBox::BUTTONS_CUSTOM, &listener);
    box.setCustomButtons({"changed"});  // the open alert keeps its own titles
  }
  ASSERT_TRUE(presenter->presented.wait());
  presenter->release.set();
  ASSERT_TRUE(listener.waitDismissed());
  EXPECT_EQ(pf::AlertBox::RESULT_CUSTOM + 1, listener.result());

  lang::Ptr<ScriptedPresenter> second(new ScriptedPresenter("Ok"));
  pf::AlertBox::setPresenter(second);
  pf::AlertBox box;
  // Without a listener there is no call to wait for, so the presenter's own flag shows that the
  // alert ran.
  box.show("T", "M", pf::AlertBox::BUTTONS_OK, nullptr);
  EXPECT_TRUE(second->presented.wait());
}

// Position 7 names neither Yes nor No, and the result must be RESULT_NO.
TEST_F(AlertBoxTest, AnswerNamingNoButtonCountsAsTheCancellingOne) {
  lang::Ptr<ScriptedPresenter> presenter(new ScriptedPresenter("out of range"));
  pf::AlertBox::setPresenter(presenter);
  pf::AlertBox box;
  RecordingListener listener;
  box.show("T", "M", pf::AlertBox::BUTTONS_YES_NO, &listener);
  ASSERT_TRUE(listener.waitDismissed());
  EXPECT_EQ(pf::AlertBox::RESULT_NO, listener.result());
}

// A null presenter selects the built-in one, which shows no window and answers at once. Among the
// custom titles it picks out "No", at position 1 after "Buy".
TEST_F(AlertBoxTest, BuiltInPresenterLogsAndNeverConsents) {
  pf::AlertBox::setPresenter(nullptr);
  EXPECT_FALSE(pf::AlertBox::isSupported());
  struct {
    int buttons;
    std::vector<std::string> custom;
    int expected;
  } const cases[] = {
      {pf::AlertBox::BUTTONS_OK, {}, pf::AlertBox::RESULT_OK},
      {pf::AlertBox::BUTTONS_OK_CANCEL, {}, pf::AlertBox::RESULT_CANCEL},
      {pf::AlertBox::BUTTONS_ABORT_RETRY_IGNORE, {}, pf::AlertBox::RESULT_ABORT},
      {pf::AlertBox::BUTTONS_YES_NO, {}, pf::AlertBox::RESULT_NO},
      {pf::AlertBox::BUTTONS_RETRY_CANCEL, {}, pf::AlertBox::RESULT_CANCEL},
      {pf::AlertBox::BUTTONS_CUSTOM, {"Buy", "Later"}, pf::AlertBox::RESULT_CUSTOM},
      {pf::AlertBox::BUTTONS_CUSTOM, {"Buy", "No"}, pf::AlertBox::RESULT_CUSTOM + 1},
      {pf::AlertBox::BUTTONS_CUSTOM, {}, pf::AlertBox::RESULT_CUSTOM},
      {42, {}, pf::AlertBox::RESULT_OK},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.buttons);
    pf::AlertBox box;
    box.setCustomButtons(c.custom);
    RecordingListener listener;
    box.show("Confirm purchase", "100 gems %s", c.buttons, &listener);
    ASSERT_TRUE(listener.waitDismissed());
    EXPECT_EQ(c.expected, listener.result());
  }
  testsupport::LogCapture log;
  pf::AlertBox box;
  RecordingListener listener;
  // The message contains %s, which must reach the log as written, so it may not be used as a
  // format string. The log is read after the listener's call, hence the record must have been
  // written by then.
  box.show("Confirm purchase", "100 gems %s", pf::AlertBox::BUTTONS_OK_CANCEL, &listener);
  ASSERT_TRUE(listener.waitDismissed());
  std::vector<std::string> const lines = log.lines();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   "AlertBox|Alert not shown: \"Confirm purchase\": 100 gems %s (answered \"Cancel\")"));

  // Support follows the installed presenter at once, with no alert shown in between.
  lang::Ptr<ScriptedPresenter> presenter(new ScriptedPresenter("Ok"));
  pf::AlertBox::setPresenter(presenter);
  EXPECT_TRUE(pf::AlertBox::isSupported());
}

}  // namespace
