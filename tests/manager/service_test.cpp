// The counted base of the service handles, on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "vnt/Service.h"

namespace {

// Records the handles it is asked to delete, and deletes none.
struct RecordingListener : vnt::ServiceListener {
  // One entry per report, in order, so a test sees how often it was asked as well as for which
  // handle. Since nothing is deleted, the handles can live on the stack.
  std::vector<vnt::Service*> asked;
  void disposeService(vnt::Service* service) override { asked.push_back(service); }
};

struct Custom : vnt::Service {
  explicit Custom(vnt::ServiceListener* listener, std::string const& name = "vnt::Custom") : Service(name, listener) {}
};

// "vnt::" ends in a colon and leaves an empty name, while ":x" shows that a single colon is enough
// to cut at.
TEST(ServiceTest, KeepsThePartOfTheNameAfterItsLastColon) {
  struct Case {
    char const* given;
    char const* kept;
  };
  Case const cases[] = {{"vnt::Custom", "Custom"}, {"Custom", "Custom"}, {"a::b::Custom", "Custom"},
                        {"vnt::", ""},             {"", ""},             {":x", "x"}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.given);
    testsupport::LogCapture log;
    {
      // The inner scope destroys the handle first, so that its "deleted" line is in the log when
      // the lines are compared.
      Custom service(nullptr, c.given);
      EXPECT_EQ(c.kept, service.getName());
    }
    std::vector<std::string> expected = {"Service|" + std::string(c.kept) + " created",
                                         "Service|" + std::string(c.kept) + " deleted"};
    EXPECT_EQ(expected, log.lines());
    for (auto const& r : log.records()) EXPECT_EQ(4, r.priority);
  }
}

TEST(ServiceTest, DisposeAsksTheListenerOnlyWhenTheCountIsOrBecomesZero) {
  RecordingListener listener;
  Custom service(&listener);
  service.dispose();  // a new handle: asked at once
  EXPECT_EQ(std::vector<vnt::Service*>{&service}, listener.asked);

  listener.asked.clear();
  service.addRef();
  service.addRef();
  service.dispose();
  EXPECT_TRUE(listener.asked.empty());
  service.dispose();
  EXPECT_EQ(std::vector<vnt::Service*>{&service}, listener.asked);

  // A count of 0 stays 0: extra disposes do not make the next reference vanish.
  listener.asked.clear();
  // Two disposes at count 0 give two reports, then the count goes to 1 and back to 0 for the
  // third. A count that had sunk below 0 would not end at 0 here.
  service.dispose();
  service.dispose();
  service.addRef();
  service.dispose();
  EXPECT_EQ(3u, listener.asked.size());
}

TEST(ServiceTest, WithoutAListenerDisposeDeletesNothing) {
  testsupport::LogCapture log;
  Custom service(nullptr);
  for (int i = 0; i < 3; ++i) service.dispose();
  EXPECT_TRUE(log.startingWith("Custom deleted").empty());
  EXPECT_EQ("Custom", service.getName());
}

}  // namespace
