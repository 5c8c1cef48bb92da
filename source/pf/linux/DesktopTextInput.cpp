#include "source/pf/linux/DesktopTextInput.h"

#include "source/pf/Desktop.h"
#include "source/pf/linux/desktop/DesktopModule.h"

namespace pf {
namespace detail {

namespace {

// The entry sits in a small window of its own while the input is active; every
// change reaches the observer with the whole text, and Enter ends the editing.
class DesktopTextInput : public TextInput::TextInputImpl {
 public:
  explicit DesktopTextInput(vnt_desktop_module const* module) : m_module(module) {
    vnt_desktop_text_events const events = {this, &changed, &ended};
    m_field = m_module->text_new(&events);
  }

  ~DesktopTextInput() override {
    deactivate();
    m_module->text_free(m_field);
  }

  void activate(std::string const& text, TextInputObserver* observer) override {
    if (active()) active()->deactivate();
    active() = this;
    m_observer = observer;
    m_module->text_activate(m_field, text.c_str());
  }

  void deactivate() override {
    m_module->text_deactivate(m_field);
    if (active() == this) active() = nullptr;
  }

  bool isActive() const override { return active() == this; }
  std::string input() const override { return m_module->text_get(m_field); }

 private:
  static void changed(void* user, char const* text) {
    DesktopTextInput* const self = static_cast<DesktopTextInput*>(user);
    desktop::shield([&] {
      if (self->m_observer) self->m_observer->onTextChanged(text);
    });
  }

  static void ended(void*) {
    desktop::shield([] { TextInput::TextInputImpl::hideVirtualKeyboard(); });
  }

  vnt_desktop_module const* const m_module;
  void* m_field;
  // Stays after deactivate; replaced by the next activate.
  TextInputObserver* m_observer = nullptr;
};

}  // namespace

TextInput::TextInputImpl* createDesktopTextInput() { return new DesktopTextInput(desktop::module()); }

}  // namespace detail
}  // namespace pf
