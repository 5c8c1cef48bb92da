/*
 * Forwards text editing to the platform input made at construction. Support and virtual keyboard
 * calls go to static functions instead, so they need no TextInput object. The observer is passed
 * through to the implementation and not kept here.
 */
#include "source/pf/TextInputImpl.h"

namespace pf {

TextInputObserver::~TextInputObserver() = default;

TextInput::TextInput() : m_impl(TextInputImpl::create()) {}
TextInput::~TextInput() = default;

bool TextInput::isSupported() { return TextInputImpl::isSupported(); }

void TextInput::activate(std::string const& text, TextInputObserver* observer) { m_impl->activate(text, observer); }
void TextInput::deactivate() { m_impl->deactivate(); }
bool TextInput::isActive() const { return m_impl->isActive(); }
std::string TextInput::input() const { return m_impl->input(); }

bool TextInput::isVirtualKeyboardVisible() { return TextInputImpl::isVirtualKeyboardVisible(); }
void TextInput::hideVirtualKeyboard() { TextInputImpl::hideVirtualKeyboard(); }

}  // namespace pf
