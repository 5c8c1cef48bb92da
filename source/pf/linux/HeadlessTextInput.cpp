#include "source/pf/linux/HeadlessTextInput.h"

#include "source/pf/Desktop.h"
#include "source/pf/TextInputImpl.h"
#include "source/pf/linux/DesktopTextInput.h"

namespace pf {

namespace {

// A text field that is never drawn: it keeps the text and the observer, as the
// hidden system field does.
class HeadlessTextInput : public TextInput::TextInputImpl {
 public:
  ~HeadlessTextInput() override { deactivate(); }

  void activate(std::string const& text, TextInputObserver* observer) override {
    if (active()) active()->deactivate();
    active() = this;
    m_text = text;
    m_observer = observer;
  }

  void deactivate() override {
    m_text.clear();
    if (active() == this) active() = nullptr;
  }

  bool isActive() const override { return active() == this; }
  std::string input() const override { return m_text; }

  void type(std::string const& text) {
    m_text += text;
    if (m_observer) m_observer->onTextChanged(m_text);
  }

 private:
  std::string m_text;
  // Stays after deactivate; replaced by the next activate.
  TextInputObserver* m_observer = nullptr;
};

}  // namespace

namespace detail {

bool typeIntoActiveTextInput(std::string const& text) {
  HeadlessTextInput* const headless = dynamic_cast<HeadlessTextInput*>(TextInput::TextInputImpl::active());
  if (!headless) return false;
  headless->type(text);
  return true;
}

void endEditingOfActiveTextInput() { TextInput::hideVirtualKeyboard(); }

}  // namespace detail

TextInput::TextInputImpl*& TextInput::TextInputImpl::active() {
  static TextInputImpl* input = nullptr;
  return input;
}

// A GTK entry field where the desktop module is loaded; elsewhere no system field
// exists, only the model above, typed into by the host.
bool TextInput::TextInputImpl::isSupported() { return desktop::mayLoad(); }

TextInput::TextInputImpl* TextInput::TextInputImpl::create() {
  if (desktop::module()) return detail::createDesktopTextInput();
  return new HeadlessTextInput();
}

bool TextInput::TextInputImpl::isVirtualKeyboardVisible() { return active() != nullptr; }

void TextInput::TextInputImpl::hideVirtualKeyboard() {
  if (active()) active()->deactivate();
}

}  // namespace pf
