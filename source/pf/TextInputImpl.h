#pragma once

#include <string>

#include "pf/TextInput.h"

namespace pf {

// Made by the platform layer. The static operations act on the process's one
// active input.
class TextInput::TextInputImpl : public lang::Object {
 public:
  static bool isSupported();
  static TextInputImpl* create();
  static bool isVirtualKeyboardVisible();
  static void hideVirtualKeyboard();

  // The one input being edited, or null. Host's thread only, like the field.
  static TextInputImpl*& active();

  virtual void activate(std::string const& text, TextInputObserver* observer) = 0;
  virtual void deactivate() = 0;
  virtual bool isActive() const = 0;
  virtual std::string input() const = 0;
};

}  // namespace pf
