/*
 * Checks the text an exception carries, the log record its creation leaves, and the log functions
 * themselves. A Recorder registers itself on construction and unregisters on destruction, so a
 * test has to build it before the calls it wants to observe. Records arrive on the calling thread
 * before the log call returns, which lets the checks read them straight away without locking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/Exception.h"
#include "lang/Log.h"

namespace {

struct Recorder : lang::log::Listener {
  Recorder() { lang::log::addListener(this); }
  ~Recorder() override { lang::log::removeListener(this); }
  void onLogEvent(lang::log::Event const& e) override {
    records.push_back(e);
    records.back().file = nullptr;  // pointers are valid during dispatch only
    // Copied as text and pushed in step with records, so functions[i] belongs to records[i]. A
    // null function becomes "" because a std::string must not be built from a null pointer.
    functions.push_back(e.function ? e.function : "");
  }
  std::vector<lang::log::Event> records;
  std::vector<std::string> functions;
};

TEST(Exception, MessageKeptAndCreationLoggedOnce) {
  Recorder rec;
  try {
    throw lang::Exception(lang::Format("Key \"{0}\" not found", "a"));
  } catch (lang::Exception const& e) {
    EXPECT_STREQ("Key \"a\" not found", e.what());
    EXPECT_EQ("Key \"{0}\" not found", e.getMessage().pattern());
    EXPECT_EQ("a", e.getMessage().getArgument(0).stringValue());
    // Neither this copy nor the default-constructed Throwable below may log, so the count stays at
    // 1.
    lang::Exception copy(e);
    (void)copy;
  }
  lang::Throwable quiet;
  ASSERT_EQ(1u, rec.records.size());
  EXPECT_EQ("Throwable", rec.records[0].tag);
  EXPECT_EQ("Throwable", rec.functions[0]);
  EXPECT_EQ(4, rec.records[0].priority);
  EXPECT_EQ("Created Throwable( \"Key \"a\" not found\" )", rec.records[0].message);
}

TEST(Exception, MalformedMessageBecomesFormatException) {
  Recorder rec;
  try {
    // The pattern asks for argument 0 but none is given, so a FormatException arrives in place of
    // the lang::Exception. Position 1 is the offset of the digit in "{0}".
    throw lang::Exception(lang::Format("{0}"));
  } catch (lang::FormatException const& e) {
    EXPECT_STREQ("Failed to format \"{0}\", invalid argument index at 1", e.what());
  }
  ASSERT_EQ(1u, rec.records.size());
  try {
    throw lang::FormatException(lang::Format("x"));
  } catch (std::exception const& e) {
    EXPECT_STREQ("x", e.what());
  }
}

TEST(Log, NoListenerMeansNoRecordLater) {
  lang::log::log("T", __FILE__, "f", 1, 3, "lost %d", 1);
  Recorder rec;
  EXPECT_TRUE(rec.records.empty());
}

TEST(Log, LongMessagesAndTrailingNewlines) {
  Recorder rec;
  // 511 and 512 characters take 512 and 513 bytes with the terminator. Ending with 3 after 10000
  // shows that a short record keeps nothing of a longer one before it.
  for (size_t n : {511u, 512u, 600u, 10000u, 3u}) {
    std::string text(n, 'z');
    lang::log::log("T", __FILE__, "f", 1, 3, "%s", text.c_str());
    EXPECT_EQ(text, rec.records.back().message);
  }
  lang::log::log("T", __FILE__, "f", 1, 3, "a\n\n");
  EXPECT_EQ("a\n\n", rec.records.back().message);
  // A va_list can only come from a variadic function, and a local struct is the way to define one
  // inside a test.
  struct Caller {
    static void call(char const* fmt, ...) {
      va_list args;
      va_start(args, fmt);
      lang::log::logInternal("T", __FILE__, "f", 1, 3, fmt, args);
      va_end(args);
    }
  };
  Caller::call("a\n\n");
  // Unlike log above, logInternal drops one trailing newline, and just one: "a\n\n" arrives as
  // "a\n".
  EXPECT_EQ("a\n", rec.records.back().message);
}

TEST(Log, PrioritiesAndRegistration) {
  EXPECT_STREQ("UNKNOWN", lang::log::priorityToString(-1));
  EXPECT_STREQ("UNKNOWN", lang::log::priorityToString(6));
  EXPECT_STREQ("WARNING", lang::log::priorityToString(2));
  Recorder a, b;
  lang::log::addListener(&a);  // second add changes nothing
  lang::log::log("T", __FILE__, "f", 1, 3, "x");
  EXPECT_EQ(1u, a.records.size());
  EXPECT_EQ(1u, b.records.size());
  lang::log::removeListener(&b);
  lang::log::log("T", __FILE__, "f", 1, 3, "y");
  EXPECT_EQ(2u, a.records.size());
  EXPECT_EQ(1u, b.records.size());
  int64_t const now = lang::log::getTimestamp();
  // time() counts whole seconds and can lag by almost 1000 ms, hence the tolerance of 2000.
  EXPECT_NEAR(static_cast<double>(time(nullptr)) * 1000.0, static_cast<double>(now), 2000.0);
}

}  // namespace
