#pragma once

// Alert dialogs answered by the test instead of a player:
//
//   testsupport::ScriptedAlerts alerts;          // installed as the process's presenter
//   alerts.answerNext("Ok");                     // the next alert gets "Ok"
//   ... code shows an alert, the test pumps update ...
//   EXPECT_EQ("Confirm purchase of gems", alerts.questions()[0].message);
//
//   alerts.holdAnswers(true);                    // alerts wait on their workers ...
//   ASSERT_TRUE(alerts.waitForQuestions(2));
//   alerts.answer(1, "Cancel");                  // ... until answered, in any order
//
// Without a scripted answer an alert gets the fallback (first "Cancel"). A held
// alert that nobody answers within a generous bound is answered with the
// fallback, so no worker waits forever. Destruction restores the built-in
// presenter and answers every held alert.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "lang/Ptr.h"
#include "pf/AlertBox.h"

namespace testsupport {

class ScriptedAlerts {
 public:
  struct Question {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
  };

  ScriptedAlerts() : m_presenter(new Presenter()) { pf::AlertBox::setPresenter(m_presenter.ptr()); }
  ~ScriptedAlerts() {
    pf::AlertBox::setPresenter(nullptr);
    m_presenter->releaseAll();
  }
  ScriptedAlerts(ScriptedAlerts const&) = delete;
  ScriptedAlerts& operator=(ScriptedAlerts const&) = delete;

  // The next alert not held is answered with this button title.
  void answerNext(std::string const& button) { m_presenter->answerNext(button); }
  void setFallback(std::string const& button) { m_presenter->setFallback(button); }
  // While on, every new alert waits until answer() names it.
  void holdAnswers(bool hold) { m_presenter->holdAnswers(hold); }
  // Answers the held alert that was question number `index` (from 0).
  void answer(size_t index, std::string const& button) { m_presenter->answer(index, button); }

  std::vector<Question> questions() const { return m_presenter->questions(); }
  // Waits until `count` alerts have been presented (any thread may present).
  bool waitForQuestions(size_t count, std::chrono::seconds bound = std::chrono::seconds(30)) const {
    return m_presenter->waitForQuestions(count, bound);
  }

 private:
  class Presenter : public pf::AlertBoxPresenter {
   public:
    int present(std::string const& title, std::string const& message,
                std::vector<std::string> const& buttons) override {
      std::unique_lock<std::mutex> lock(m_mutex);
      size_t const index = m_questions.size();
      m_questions.push_back(Question{title, message, buttons});
      m_changed.notify_all();
      std::string button;
      if (m_hold) {
        m_changed.wait_for(lock, std::chrono::seconds(60),
                           [this, index] { return m_released || m_answers.count(index) > 0; });
        button = m_answers.count(index) ? m_answers[index] : m_fallback;
      } else if (!m_next.empty()) {
        button = m_next.front();
        m_next.pop_front();
      } else {
        button = m_fallback;
      }
      for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == button) return static_cast<int>(i);
      return -1;  // names no button: the alert takes its cancelling one
    }

    void answerNext(std::string const& button) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_next.push_back(button);
    }
    void setFallback(std::string const& button) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_fallback = button;
    }
    void holdAnswers(bool hold) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_hold = hold;
    }
    void answer(size_t index, std::string const& button) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_answers[index] = button;
      m_changed.notify_all();
    }
    void releaseAll() {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
      m_changed.notify_all();
    }
    std::vector<Question> questions() const {
      std::lock_guard<std::mutex> lock(m_mutex);
      return m_questions;
    }
    bool waitForQuestions(size_t count, std::chrono::seconds bound) const {
      std::unique_lock<std::mutex> lock(m_mutex);
      return m_changed.wait_for(lock, bound, [this, count] { return m_questions.size() >= count; });
    }

   private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Question> m_questions;      // guarded by m_mutex
    std::deque<std::string> m_next;         // guarded by m_mutex
    std::map<size_t, std::string> m_answers;  // guarded by m_mutex
    std::string m_fallback = "Cancel";      // guarded by m_mutex
    bool m_hold = false;                    // guarded by m_mutex
    bool m_released = false;                // guarded by m_mutex
  };

  lang::Ptr<Presenter> m_presenter;
};

}  // namespace testsupport
