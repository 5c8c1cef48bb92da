/*
 * Passes launch requests to a platform object that the constructor gets from
 * LauncherImpl::create(). The base LauncherImpl refuses every request except openURL(), which it
 * leaves pure virtual, so a platform must supply that one and overrides others only where it can
 * serve them. The results travel back to the caller unchanged. isURL() stands apart from this path
 * as a plain text check.
 */
#include "source/pf/LauncherImpl.h"

namespace pf {

namespace detail {

// Checks the scheme first and then the whole text: "mailto:a" passes, and so does "mailto:", since
// the rest may be empty; "1a:b" fails on its first character.
bool isURL(std::string const& text) {
  // Explicit ASCII ranges keep the answer independent of the C locale, which isalpha() would
  // follow.
  auto isAlpha = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  size_t const colon = text.find(':');
  // An empty text has no colon, so it is refused before text[0] is read.
  if (colon == std::string::npos || colon == 0 || !isAlpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    unsigned char const c = static_cast<unsigned char>(text[i]);
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  for (char ch : text) {
    // Without the cast, bytes above 0x7F could be negative where char is signed and would fail as
    // control characters; with it, UTF-8 text passes.
    unsigned char const c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace detail

LauncherDelegate::~LauncherDelegate() = default;

bool Launcher::LauncherImpl::open(std::string const&) { return false; }
bool Launcher::LauncherImpl::openProgram(std::string const&) { return false; }
bool Launcher::LauncherImpl::canOpenProgram(std::string const&, std::string const&) { return false; }
bool Launcher::LauncherImpl::openSMS(std::string const&, std::string const&, std::string const&,
                                     std::string const&) {
  return false;
}
bool Launcher::LauncherImpl::openEmail(std::string const&, std::string const&, std::string const&) { return false; }
bool Launcher::LauncherImpl::canOpenEmail() { return false; }
void Launcher::LauncherImpl::setDelegate(LauncherDelegate*) {}

Launcher::Launcher() : m_impl(LauncherImpl::create()) {}
Launcher::~Launcher() = default;

bool Launcher::isSupported() { return LauncherImpl::isSupported(); }

bool Launcher::openURL(std::string const& url) { return m_impl->openURL(url); }

bool Launcher::open(std::string const& target) { return m_impl->open(target); }
bool Launcher::openProgram(std::string const& program) { return m_impl->openProgram(program); }
bool Launcher::canOpenProgram(std::string const& program, std::string const& argument) {
  return m_impl->canOpenProgram(program, argument);
}
bool Launcher::openSMS(std::string const& recipient, std::string const& body, std::string const& title,
                       std::string const& extra) {
  return m_impl->openSMS(recipient, body, title, extra);
}
bool Launcher::openEmail(std::string const& recipient, std::string const& subject, std::string const& body) {
  return m_impl->openEmail(recipient, subject, body);
}
bool Launcher::canOpenEmail() { return m_impl->canOpenEmail(); }
void Launcher::setDelegate(LauncherDelegate* delegate) { m_impl->setDelegate(delegate); }

}  // namespace pf
