#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/Exception.h"
#include "lang/Format.h"
#include "lang/Log.h"
#include "lang/String.h"

namespace {

char const kLocale[] = "de_DE.UTF-8";

// Makes de_DE.UTF-8 available: the installed one, or one compiled from the
// system's locale sources into a folder beside the test (LOCPATH), kept for later
// runs. Empty on success, else the reason.
std::string provideGermanLocale() {
  if (std::setlocale(LC_NUMERIC, kLocale)) return std::string();
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return "no working folder";
  std::string const folder = std::string(cwd) + "/generated_locales";
  std::string const target = folder + "/" + kLocale;
  // glibc remembers a failed lookup, so ask setlocale only once the files exist.
  if (access((target + "/LC_NUMERIC").c_str(), R_OK) != 0) {
    // Built aside and moved in whole, as tests may run in parallel processes.
    std::string const aside = folder + "/building." + std::to_string(getpid());
    std::string const command = "mkdir -p '" + aside + "' && localedef -i de_DE -f UTF-8 '" + aside + "/" + kLocale +
                                "' >/dev/null 2>&1; mv -T '" + aside + "/" + kLocale + "' '" + target +
                                "' 2>/dev/null; rm -rf '" + aside + "'";
    int const status = std::system(command.c_str());  // localedef may warn and still write the locale
    if (access((target + "/LC_NUMERIC").c_str(), R_OK) != 0)
      return "localedef failed with status " + std::to_string(status) + " (install the Debian package 'locales')";
  }
  setenv("LOCPATH", folder.c_str(), 1);
  if (!std::setlocale(LC_NUMERIC, kLocale)) return "setlocale refused the generated locale";
  return std::string();
}

struct Recorder : lang::log::Listener {
  Recorder() { lang::log::addListener(this); }
  ~Recorder() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override { messages.push_back(e.message); }
  std::vector<std::string> messages;
};

// A host (a Lua game, say) may switch the process to a locale whose decimal
// separator is a comma; numbers the library writes must not change.
TEST(Locale, NumberTextIgnoresTheHostLocale) {
  std::string const missing = provideGermanLocale();
  if (!missing.empty()) GTEST_SKIP() << "locale " << kLocale << " not available: " << missing;
  struct Restore {
    ~Restore() { std::setlocale(LC_NUMERIC, "C"); }
  } restore;
  char probe[32];
  std::snprintf(probe, sizeof probe, "%g", 1.5);
  ASSERT_STREQ("1,5", probe) << "the host locale is not in effect";

  EXPECT_EQ("1.5", lang::strprintf("%g", 1.5));
  char buffer[32];
  lang::snprintf(buffer, sizeof buffer, "%.2f|%e", 2.25, 1000.0);
  EXPECT_STREQ("2.25|1.000000e+03", buffer);
  std::string out;
  lang::strprintf(out, "%f", 0.5);
  EXPECT_EQ("0.500000", out);
  EXPECT_EQ("1.500000", lang::string::to_string(1.5));
  EXPECT_EQ("0.100000", lang::string::to_string(0.1f));
  EXPECT_EQ("-2.250000", lang::string::to_string(-2.25L));
  EXPECT_EQ("1.5 1.23457e+06 003.14 2.7", lang::Format("{0} {1} {2,000000.00} {3,#.#}", 1.5, 1234567.0, 3.14159, 2.7)
                                              .format());
  EXPECT_EQ(1.5, lang::string::scanDouble("1.5", nullptr, nullptr));
  EXPECT_EQ(1.0, lang::string::scanDouble("1,5", nullptr, nullptr));

  Recorder rec;
  lang::log::log("T", __FILE__, "f", 1, 3, "%g %.1f", 0.25, 7.5);
  ASSERT_EQ(1u, rec.messages.size());
  EXPECT_EQ("0.25 7.5", rec.messages[0]);
  lang::Exception e(lang::Format("took {0} s", 0.5));
  EXPECT_STREQ("took 0.5 s", e.what());

  // The caller's own locale is left as it was.
  std::snprintf(probe, sizeof probe, "%g", 1.5);
  EXPECT_STREQ("1,5", probe);
}

TEST(Locale, CaseAndSpaceRulesStayThoseOfTheCLocale) {
  std::string const missing = provideGermanLocale();
  if (!missing.empty()) GTEST_SKIP() << "locale " << kLocale << " not available: " << missing;
  struct Restore {
    ~Restore() { std::setlocale(LC_ALL, "C"); }
  } restore;
  ASSERT_TRUE(std::setlocale(LC_ALL, kLocale));
  std::string const text = "\xC3\x84Z\xE4\xFF";  // UTF-8 and Latin-1 bytes above 0x7F
  EXPECT_EQ("\xC3\x84z\xE4\xFF", lang::string::tolower(text));
  EXPECT_EQ("\xC3\x84Z\xE4\xFF", lang::string::toupper(text));
  char word[8];
  EXPECT_EQ(5, lang::string::scanString("\xA0\xA0x\xA0y z", word, sizeof word, nullptr));  // 0xA0 is no space
  EXPECT_STREQ("\xA0\xA0x\xA0y", word);
}

}  // namespace
