// The answer of a started call whose step leaves abnormally: given once, before
// the exception goes on unchanged; never when the step returns.

#include "core/AnswerOnThrow.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Not derived from std::exception, so a handler for that type does not catch it. The id lets a
// test check that the exception arriving is the one thrown.
struct GameFailure {
  int id;
};

TEST(AnswerOnThrow, AStepThatReturnsIsNotAnsweredAndHandsItsValueBack) {
  int answers = 0;
  auto const answer = [&answers] { ++answers; };
  int ran = 0;
  vnt::answerOnThrow(answer, [&ran] { ++ran; });
  EXPECT_EQ(1, ran);
  EXPECT_EQ(std::string("kept"), vnt::answerOnThrow(answer, [] { return std::string("kept"); }));
  // A step that answers some failures itself and returns normally.
  EXPECT_EQ(7, vnt::answerOnThrow(answer, [](vnt::CallAnswered&) { return 7; }));
  EXPECT_EQ(0, answers);
}

TEST(AnswerOnThrow, AStepThatThrowsIsAnsweredOnceBeforeTheSameExceptionGoesOn) {
  struct Row {
    char const* what;
    std::function<int(vnt::CallAnswered&)> step;
  } const rows[] = {
      {"std exception", [](vnt::CallAnswered&) -> int { throw std::length_error("vector"); }},
      {"no std type", [](vnt::CallAnswered&) -> int { throw GameFailure{42}; }},
      {"from a handler that did not answer",
       [](vnt::CallAnswered&) -> int {
         try {
           throw std::runtime_error("reply");
         } catch (std::exception const&) {
           // Thrown while the runtime_error is still being handled. GameFailure must be what comes
           // out: a runtime_error would match neither handler below and end the test.
           throw GameFailure{42};
         }
       }},
  };
  for (Row const& row : rows) {
    int answers = 0;
    bool answeredFirst = false;
    try {
      vnt::answerOnThrow([&answers] { ++answers; }, row.step);
      ADD_FAILURE() << row.what << ": nothing thrown";
    } catch (std::length_error const& e) {
      // Read inside the handler, so 1 here proves the answer was given before the exception
      // reached the caller. If nothing is thrown, the flag stays false and the row fails.
      answeredFirst = answers == 1;
      EXPECT_STREQ("vector", e.what()) << row.what;
    } catch (GameFailure const& e) {
      answeredFirst = answers == 1;
      EXPECT_EQ(42, e.id) << row.what;
    }
    EXPECT_TRUE(answeredFirst) << row.what;
    EXPECT_EQ(1, answers) << row.what;
  }
}

TEST(AnswerOnThrow, AStepWithoutTheMarkerIsAnsweredWhenItThrows) {
  int answers = 0;
  // The body only throws, so the return type is spelled out to cover a step that returns a value
  // and takes no marker.
  EXPECT_THROW(vnt::answerOnThrow([&answers] { ++answers; }, []() -> std::string { throw GameFailure{1}; }),
               GameFailure);
  EXPECT_EQ(1, answers);
}

TEST(AnswerOnThrow, AStepThatAnsweredItselfIsNotAnsweredAgainWhenItThrowsAfterwards) {
  int own = 0;
  int answers = 0;
  // As a failure's record after the step's own answer, thrown by a game's listener.
  auto const step = [&own](vnt::CallAnswered& answered) {
    try {
      throw std::runtime_error("refused");
    } catch (std::exception const&) {
      ++own;
      // Calling the marker records that the step has answered. The GameFailure thrown next still
      // goes on to the caller, but the outer answer is skipped: own ends at 1 and answers at 0.
      answered();
      throw GameFailure{7};
    }
  };
  EXPECT_THROW(vnt::answerOnThrow([&answers] { ++answers; }, step), GameFailure);
  EXPECT_EQ(1, own);
  EXPECT_EQ(0, answers);
}

}  // namespace
