#pragma once

// SDK-internal: games do not include this header.

#include <type_traits>

namespace vnt {

// Handed to a step that answers some failures itself (see answerOnThrow).
class CallAnswered {
 public:
  // The step has given its call an answer: an exception from here on goes on
  // without another.
  void operator()() { m_answered = true; }
  bool answered() const { return m_answered; }

 private:
  bool m_answered = false;
};

// Runs `step` of a started call (a worker's task of a service kit, or a part of
// one) and returns what it returns. When an exception leaves the step (a failed
// allocation, a game's log listener that throws anything), `answer` answers the
// call, and the exception goes on to the kit, which logs it.
//
// A step that answers a failure itself and may still throw afterwards (its
// record of the failure) takes a `CallAnswered&` and calls it right after that
// answer, so that the call is answered once.
template <class Answer, class Step>
auto answerOnThrow(Answer const& answer, Step&& step) {
  CallAnswered answered;
  try {
    if constexpr (std::is_invocable_v<Step&, CallAnswered&>)
      return step(answered);
    else
      return step();
  } catch (...) {
    if (!answered.answered()) answer();
    throw;
  }
}

}  // namespace vnt
