#pragma once

#include <string>

#include "pf/Launcher.h"

namespace pf {

// Made by the platform layer.
class Launcher::LauncherImpl : public lang::Object {
 public:
  static bool isSupported();
  static LauncherImpl* create();

  virtual bool openURL(std::string const& url) = 0;
  // Not available unless a platform says otherwise: false, nothing done.
  virtual bool open(std::string const& target);
  virtual bool openProgram(std::string const& program);
  virtual bool canOpenProgram(std::string const& program, std::string const& argument);
  virtual bool openSMS(std::string const& recipient, std::string const& body, std::string const& title,
                       std::string const& extra);
  virtual bool openEmail(std::string const& recipient, std::string const& subject, std::string const& body);
  virtual bool canOpenEmail();
  virtual void setDelegate(LauncherDelegate* delegate);
};

namespace detail {

// True for text of the form scheme ":" rest, with an RFC 3986 scheme (a letter,
// then letters, digits, "+", "-" or ".") and no space or control character
// anywhere. Such a text never starts with "-", so no program reads it as an option.
bool isURL(std::string const& text);

}  // namespace detail
}  // namespace pf
