#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "lang/Exception.h"
#include "lang/Functor.h"
#include "lang/Log.h"
#include "lang/Thread.h"
#include "source/pf/LauncherImpl.h"

extern char** environ;

namespace pf {

namespace {

// Collects the opener's exit status so that it leaves no zombie; the opener may
// run as long as the browser it starts, so nobody waits for it on the caller's thread.
void reap(pid_t child) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(child, &status, 0);
  } while (result < 0 && errno == EINTR);
  if (result == child && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
    LANG_LOG("Launcher", lang::log::PRIORITY_WARNING, "xdg-open ended with status %d", status);
  }
}

// Opens URLs through the desktop's "xdg-open", started directly (never through a
// shell) with the URL as its one argument.
class XdgLauncher : public Launcher::LauncherImpl {
 public:
  bool openURL(std::string const& url) override {
    if (!detail::isURL(url)) return false;
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {&program[0], &argument[0], nullptr};

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    // The caller's thread may block signals; the opener starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    int const error = posix_spawnp(&child, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      LANG_LOG("Launcher", lang::log::PRIORITY_WARNING, "Cannot start xdg-open: %s", std::strerror(error));
      return false;
    }
    try {
      lang::Thread reaper(lang::Functor(&reap, child), false);
    } catch (lang::Exception const& e) {
      // The URL is on its way; only the exit status goes uncollected.
      LANG_LOG("Launcher", lang::log::PRIORITY_WARNING, "Cannot watch xdg-open: %s", e.what());
    }
    return true;
  }
};

}  // namespace

bool Launcher::LauncherImpl::isSupported() { return true; }
Launcher::LauncherImpl* Launcher::LauncherImpl::create() { return new XdgLauncher(); }

}  // namespace pf
