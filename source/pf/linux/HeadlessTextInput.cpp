#include "source/pf/linux/HeadlessTextInput.h"

#include "source/pf/TextInputImpl.h"

namespace pf {

namespace {

// A text field that is never drawn: it keeps the text and the observer, as the
// hidden system field does.
class HeadlessTextInput : public TextInput::TextInputImpl {
 public:
  ~HeadlessTextInput() override { deactivate(); }

  void activate(std::string const& text, TextInputObserver* observer) override {
    if (sActiveTextInput) sActiveTextInput->deactivate();
    sActiveTextInput = this;
    m_text = text;
    m_observer = observer;
  }

  void deactivate() override {
    m_text.clear();
    if (sActiveTextInput == this) sActiveTextInput = nullptr;
  }

  bool isActive() const override { return sActiveTextInput == this; }
  std::string input() const override { return m_text; }

  void type(std::string const& text) {
    m_text += text;
    if (m_observer) m_observer->onTextChanged(m_text);
  }

  // The one input being edited, or null. Host's thread only, like the field.
  static HeadlessTextInput* sActiveTextInput;

 private:
  std::string m_text;
  // Stays after deactivate; replaced by the next activate.
  TextInputObserver* m_observer = nullptr;
};

HeadlessTextInput* HeadlessTextInput::sActiveTextInput = nullptr;

}  // namespace

namespace detail {

bool typeIntoActiveTextInput(std::string const& text) {
  if (!HeadlessTextInput::sActiveTextInput) return false;
  HeadlessTextInput::sActiveTextInput->type(text);
  return true;
}

void endEditingOfActiveTextInput() { TextInput::hideVirtualKeyboard(); }

}  // namespace detail

// No system field exists here: only the model above, typed into by the host.
bool TextInput::TextInputImpl::isSupported() { return false; }
TextInput::TextInputImpl* TextInput::TextInputImpl::create() { return new HeadlessTextInput(); }

bool TextInput::TextInputImpl::isVirtualKeyboardVisible() { return HeadlessTextInput::sActiveTextInput != nullptr; }

void TextInput::TextInputImpl::hideVirtualKeyboard() {
  if (HeadlessTextInput::sActiveTextInput) HeadlessTextInput::sActiveTextInput->deactivate();
}

}  // namespace pf
