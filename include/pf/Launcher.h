#pragma once

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// Listener of the launcher; no platform of this library calls it yet.
class LauncherDelegate {
 public:
  virtual ~LauncherDelegate();
};

// Hands URLs to the system to open. Used on the host's thread.
class Launcher : public lang::Object {
 public:
  class LauncherImpl;

  Launcher();
  ~Launcher() override;

  static bool isSupported();

  // Asks the desktop to open `url` (which must carry a scheme, such as
  // "https:"); true once the request is handed over, false when the text is not
  // a URL or the system cannot take it. Does not wait for the URL to open.
  bool openURL(std::string const& url);
  // The remaining operations are not available on this platform: they answer
  // false and do nothing.
  bool open(std::string const& target);
  bool openProgram(std::string const& program);
  bool canOpenProgram(std::string const& program, std::string const& argument);
  bool openSMS(std::string const& recipient, std::string const& body, std::string const& title,
               std::string const& extra);
  bool openEmail(std::string const& recipient, std::string const& subject, std::string const& body);
  bool canOpenEmail();
  void setDelegate(LauncherDelegate* delegate);

 private:
  lang::Ptr<LauncherImpl> m_impl;
};

}  // namespace pf
