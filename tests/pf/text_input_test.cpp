/*
 * Drives the headless text input the way a user at a keyboard would: text typed through a helper
 * goes to whichever input is active, which updates its text and tells its observer. One input at
 * most is active in the process, and the virtual keyboard counts as visible while one is. Because
 * that state is shared, the fixture hides the keyboard after each test. The last test checks the
 * fixed answers of the locale class.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pf/Locale.h"
#include "pf/TextInput.h"
#include "source/pf/linux/HeadlessTextInput.h"

namespace {

using pf::detail::endEditingOfActiveTextInput;
using pf::detail::typeIntoActiveTextInput;

// Keeps the text of each notification, so a test sees both how many came and what they said.
class RecordingObserver : public pf::TextInputObserver {
 public:
  void onTextChanged(std::string const& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class TextInputTest : public ::testing::Test {
 protected:
  // Ends whatever input a test left active, so that the next test starts with none.
  void TearDown() override { pf::TextInput::hideVirtualKeyboard(); }
};

TEST_F(TextInputTest, TypedChangesReachTheObserverWithTheWholeText) {
  EXPECT_FALSE(pf::TextInput::isSupported());
  pf::TextInput input;
  RecordingObserver observer;
  input.activate("Ab", &observer);
  EXPECT_TRUE(input.isActive());
  EXPECT_TRUE(pf::TextInput::isVirtualKeyboardVisible());
  EXPECT_EQ("Ab", input.input());
  EXPECT_TRUE(observer.texts.empty());  // setting the text is not an edit

  EXPECT_TRUE(typeIntoActiveTextInput("c"));
  // Two bytes, but one character in UTF-8, typed in one go: it must cause one notification, not
  // one per byte.
  EXPECT_TRUE(typeIntoActiveTextInput("\xC3\xA9"));
  EXPECT_EQ(std::vector<std::string>({"Abc", "Abc\xC3\xA9"}), observer.texts);
  EXPECT_EQ("Abc\xC3\xA9", input.input());

  input.deactivate();
  EXPECT_FALSE(input.isActive());
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());
  // Deactivating also empties the text, so a caller that wants the result has to read input()
  // first.
  EXPECT_EQ("", input.input());
  // False means that no input was there to take the text; the count below shows that the old
  // observer is not told.
  EXPECT_FALSE(typeIntoActiveTextInput("x"));
  EXPECT_EQ(2u, observer.texts.size());
}

TEST_F(TextInputTest, ActivatingASecondInputDeactivatesTheFirst) {
  pf::TextInput first;
  pf::TextInput second;
  RecordingObserver firstObserver;
  RecordingObserver secondObserver;
  first.activate("one", &firstObserver);
  // Nobody deactivates the first input by hand: the second activation does it, clears the first
  // text, and leaves the keyboard visible.
  second.activate("two", &secondObserver);
  EXPECT_FALSE(first.isActive());
  EXPECT_EQ("", first.input());
  EXPECT_TRUE(second.isActive());
  EXPECT_TRUE(pf::TextInput::isVirtualKeyboardVisible());

  typeIntoActiveTextInput("!");
  EXPECT_TRUE(firstObserver.texts.empty());
  EXPECT_EQ(std::vector<std::string>({"two!"}), secondObserver.texts);

  // Activating the active input again starts over from the new text.
  second.activate("again", &secondObserver);
  EXPECT_TRUE(second.isActive());
  // Not "two!again": the earlier text is replaced, not extended.
  EXPECT_EQ("again", second.input());
}

TEST_F(TextInputTest, NextActivateReplacesTheObserver) {
  pf::TextInput input;
  RecordingObserver before;
  RecordingObserver after;
  input.activate("", &before);
  input.deactivate();
  input.activate("", &after);
  typeIntoActiveTextInput("a");
  EXPECT_TRUE(before.texts.empty());
  EXPECT_EQ(std::vector<std::string>({"a"}), after.texts);
  // The input is still active here with "a" typed. Activating it again with a null observer drops
  // both the text and the previous observer, so "b" is the whole text afterwards.
  input.activate("", nullptr);
  EXPECT_TRUE(typeIntoActiveTextInput("b"));  // heard by nobody
  EXPECT_EQ("b", input.input());
}

TEST_F(TextInputTest, KeyboardIsHiddenByHideEndOfEditingOrDestruction) {
  pf::TextInput::hideVirtualKeyboard();  // nothing active: nothing happens
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());

  pf::TextInput input;
  input.activate("x", nullptr);
  pf::TextInput::hideVirtualKeyboard();
  EXPECT_FALSE(input.isActive());
  EXPECT_EQ("", input.input());

  input.activate("x", nullptr);
  // Stands for the user finishing the edit: the outcome is the same as hiding the keyboard from
  // code.
  endEditingOfActiveTextInput();
  EXPECT_FALSE(input.isActive());
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());

  {
    // Destroyed while active, without deactivate(). Its destructor has to withdraw it, or the
    // typing below would reach an object that no longer exists.
    pf::TextInput shortLived;
    shortLived.activate("gone", nullptr);
  }
  EXPECT_FALSE(pf::TextInput::isVirtualKeyboardVisible());
  EXPECT_FALSE(typeIntoActiveTextInput("x"));
}

TEST(Locale, PlaceholderAnswersEnEN) {
  EXPECT_FALSE(pf::Locale::isSupported());
  pf::Locale locale;
  EXPECT_EQ(std::vector<std::string>({"en_EN"}), locale.getPreferedLanguages());
  // Asked twice to show that the list is not added to on each call.
  EXPECT_EQ(std::vector<std::string>({"en_EN"}), locale.getPreferedLanguages());
}

}  // namespace
