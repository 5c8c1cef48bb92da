/*
 * Checks that the launcher passes a URL to "xdg-open" unchanged, refuses text that is no URL, and
 * reports a missing opener. A small script takes the opener's place: it is put in a temporary
 * folder, PATH is pointed at that folder, and the script sends its arguments back through a FIFO.
 * The opener must be built before PATH is changed, since the override needs its folder.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "pf/Launcher.h"
#include "source/pf/LauncherImpl.h"

namespace {

using testsupport::TempFolder;

// Points PATH at one folder while it lives, so that posix_spawnp finds the
// stand-in "xdg-open" there and nowhere else.
class PathOverride {
 public:
  explicit PathOverride(std::string const& folder) {
    char const* old = std::getenv("PATH");
    // An unset PATH and an empty one are different states, so the flag is kept beside the text and
    // the destructor can restore either.
    m_hadPath = old != nullptr;
    if (old) m_old = old;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~PathOverride() {
    if (m_hadPath) {
      ::setenv("PATH", m_old.c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

 private:
  bool m_hadPath = false;
  std::string m_old;
};

// A stand-in "xdg-open" that writes its argument count and its arguments (each
// ended by a zero byte) into a FIFO the test reads.
class StandInOpener {
 public:
  // The FIFO's path is built from the folder, so m_folder has to stay declared before m_fifo.
  StandInOpener() : m_fifo(m_folder.path() + "/arguments") {
    EXPECT_EQ(0, ::mkfifo(m_fifo.c_str(), 0600));
    // While the override lives, PATH holds nothing but this folder. The script therefore names its
    // shell by full path and calls just printf, which the shell must provide itself.
    testsupport::writeFile(m_folder.path() + "/xdg-open",
                           "#!/bin/sh\n"
                           "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" +
                               m_fifo + "'\n");
    EXPECT_EQ(0, ::chmod((m_folder.path() + "/xdg-open").c_str(), 0700));
    // Opened before the opener runs, without waiting for a writer.
    m_reader = ::open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(m_reader, 0);
  }
  ~StandInOpener() {
    if (m_reader >= 0) ::close(m_reader);
  }
  std::string const& folder() const { return m_folder.path(); }

  // Everything the opener wrote, once it closed the FIFO; waits 30 s at most.
  std::string readAll() {
    std::string data;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      // Worked out again on each round, so that early wake-ups do not extend the total wait beyond
      // the deadline.
      auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p = {m_reader, POLLIN, 0};
      // A timeout or an interrupted wait goes back to the deadline test, which decides whether to
      // stop. On Linux, poll() reports no hang-up on a FIFO until a writer has opened it, so
      // waiting may begin before the opener has started.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[512];
      ssize_t const got = ::read(m_reader, buffer, sizeof buffer);
      // A negative result, such as no data at the moment on this non-blocking descriptor, falls
      // through both branches and waits again.
      if (got > 0) {
        data.append(buffer, static_cast<size_t>(got));
      } else if (got == 0) {
        break;  // the writer has come and gone
      }
    }
    return data;
  }

 private:
  TempFolder m_folder;
  std::string m_fifo;
  int m_reader = -1;
};

TEST(Launcher, UrlReachesTheOpenerAsOneArgumentWithoutAShell) {
  StandInOpener opener;
  PathOverride path(opener.folder());
  // Full of characters a shell would act on: substitution, separators, quotes, redirection and
  // wildcards. Had a shell seen the text, the argument would arrive split or altered.
  std::string const url =
      "https://example.invalid/p?a=1&b=$(touch${IFS}x)`id`;c='q'|d>e<f\"g\"*?${HOME}\\#h~!";
  pf::Launcher launcher;
  ASSERT_TRUE(launcher.openURL(url));
  // One argument, then the URL, then its zero byte. The zero is added as a string of length one
  // because appending a "\0" literal would add nothing.
  EXPECT_EQ("1\n" + url + std::string(1, '\0'), opener.readAll());
}

TEST(Launcher, TextThatIsNoUrlIsRefused) {
  StandInOpener opener;
  PathOverride path(opener.folder());
  pf::Launcher launcher;
  // The refused texts lack a scheme, start it with something other than a letter, put a blank or
  // underscore in it, or carry blanks or control characters further on. "--help" and "-e" would
  // reach the opener as options.
  char const* const refused[] = {
      "", "example.com", "--help", "-e", ":x", "1http://x", "ht tp://x", "http://a b", "http://x\n",
      "http://x\t", "http://x\x7f", "/etc/passwd", "ht_tp://x",
  };
  for (char const* text : refused) EXPECT_FALSE(launcher.openURL(text)) << text;
  char const* const accepted[] = {"https://example.invalid/", "mailto:player@example.invalid",
                                  "velko+v1.2-x://deep/link", "HTTP://X", "itms-apps://id1"};
  // Asks the check directly rather than openURL(), so no opener is started for these.
  for (char const* text : accepted) EXPECT_TRUE(pf::detail::isURL(text)) << text;
}

TEST(Launcher, MissingOpenerAnswersFalse) {
  // A folder without any "xdg-open": the failed start must come back as false from the call
  // itself.
  TempFolder empty;
  PathOverride path(empty.path());
  pf::Launcher launcher;
  EXPECT_FALSE(launcher.openURL("https://example.invalid/"));
}

TEST(Launcher, OtherOperationsAreNotAvailable) {
  EXPECT_TRUE(pf::Launcher::isSupported());
  pf::Launcher launcher;
  // Even a valid URL is refused here; on this platform openURL() is the operation that works.
  EXPECT_FALSE(launcher.open("https://example.invalid/"));
  EXPECT_FALSE(launcher.openProgram("game"));
  EXPECT_FALSE(launcher.canOpenProgram("game", "x"));
  EXPECT_FALSE(launcher.openSMS("1", "2", "3", "4"));
  EXPECT_FALSE(launcher.openEmail("a@example.invalid", "s", "b"));
  EXPECT_FALSE(launcher.canOpenEmail());
  launcher.setDelegate(nullptr);
}

}  // namespace
