#pragma once

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// Hears the edits of a text input.
class TextInputObserver {
 public:
  virtual ~TextInputObserver();
  // The field's whole text after each change the user made.
  virtual void onTextChanged(std::string const& text) = 0;
};

// One line of text edited in a hidden text field. At most one input of the
// process is active (has the keyboard) at a time. Used on the host's thread only.
class TextInput : public lang::Object {
 public:
  class TextInputImpl;

  TextInput();
  // Deactivates the input.
  ~TextInput() override;

  static bool isSupported();

  // Makes this input the active one (deactivating the one active before, this
  // one included), starting from `text`; `observer` (not owned, may be null)
  // hears every later change until the next activate.
  void activate(std::string const& text, TextInputObserver* observer);
  // Ends editing: the field's text becomes empty and the input is no longer active.
  void deactivate();
  bool isActive() const;
  // The field's current text (UTF-8).
  std::string input() const;

  // Whether any input is active.
  static bool isVirtualKeyboardVisible();
  // Deactivates the active input, if any.
  static void hideVirtualKeyboard();

 private:
  lang::Ptr<TextInputImpl> m_impl;
};

}  // namespace pf
