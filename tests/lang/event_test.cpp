/*
 * Checks how events keep and call their listeners: listen adds a callback to the event's table and
 * returns a Link, and call runs the connected callbacks in order. The Link controls the
 * registration, so the tests hold it in a Ptr; dropping the last reference ends the listening.
 * Much of the file covers changes made while a dispatch is running, where a listener is only
 * disabled at first and leaves the table later.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/Event.h"

namespace {

using lang::Ptr;
using lang::event::Event;
using lang::event::Link;
using lang::event::SourcedEvent;

template <class Sig>
size_t tableSize(Event<Sig> const& e) {
  // Passing false asks for the table without creating it, so measuring does not change the event.
  // A missing table counts as 0 listeners.
  auto* table = lang::event::detail::getStorage(e, false);
  return table ? table->listeners.size() : 0;
}

TEST(Event, IdentifiersAreConsecutiveAndSharedByCopies) {
  Event<void()> a;
  Event<void(int)> b;
  Event<void()> copy = a;
  // Holds only while no other event is made between the two; the copy takes no identifier of its
  // own.
  EXPECT_EQ(a.id() + 1, b.id());
  EXPECT_EQ(a.id(), copy.id());
  EXPECT_NE(lang::event::RUN.id(), a.id());
  EXPECT_GT(a.id(), 0);
}

TEST(Event, CallWithoutListenersCreatesNoTable) {
  Event<void(int)> e;
  lang::event::call(e, 1);
  EXPECT_EQ(nullptr, lang::event::detail::getStorage(e, false));
}

TEST(Event, ListenersRunInRegistrationOrderWithTheCallersArguments) {
  Event<void(std::string const&, int)> e;
  std::vector<std::string> seen;
  Ptr<Link> a = lang::event::listen(e, [&](std::string const& s, int n) { seen.push_back("A" + s + std::to_string(n)); });
  Ptr<Link> b = lang::event::listen(e, [&](std::string s, int) {
    s += "!";  // a by-value parameter is this listener's own copy
    seen.push_back("B" + s);
  });
  Ptr<Link> c = lang::event::listen(e, [&](std::string const& s, int) { seen.push_back("C" + s); });
  std::string arg = "x";
  lang::event::call(e, arg, 7);
  EXPECT_EQ((std::vector<std::string>{"Ax7", "Bx!", "Cx"}), seen);
  EXPECT_EQ("x", arg);
}

TEST(Event, ListenerAddedDuringDispatchRunsFromTheNextDispatch) {
  Event<void()> e;
  std::vector<std::string> seen;
  Ptr<Link> late;
  Ptr<Link> a = lang::event::listen(e, [&] {
    seen.push_back("A");
    // The guard registers the late listener once. Its link lives outside the callback, or it would
    // be dropped again at once.
    if (!late) late = lang::event::listen(e, [&] { seen.push_back("late"); });
  });
  lang::event::call(e);
  EXPECT_EQ((std::vector<std::string>{"A"}), seen);
  lang::event::call(e);
  EXPECT_EQ((std::vector<std::string>{"A", "A", "late"}), seen);
}

TEST(Event, ListenerReleasedByAnEarlierOneIsSkippedAndPurged) {
  Event<void()> e;
  std::vector<std::string> seen;
  Ptr<Link> b;
  // A witness for the callback's lifetime: the lambda holds a second reference, so the count falls
  // back to 1 only when the callback itself is destroyed.
  auto bState = std::make_shared<int>(0);
  Ptr<Link> a = lang::event::listen(e, [&] {
    seen.push_back("A");
    // Drops the only link to B while A is running, before B has had its turn.
    b = nullptr;
  });
  b = lang::event::listen(e, [&seen, bState] { seen.push_back("B"); });
  Ptr<Link> c = lang::event::listen(e, [&] { seen.push_back("C"); });
  EXPECT_GT(bState.use_count(), 1);
  lang::event::call(e);
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), seen);
  // A and C are left: the released listener was purged by the end of the dispatch, not at some
  // later call.
  EXPECT_EQ(2u, tableSize(e));
  EXPECT_EQ(1, bState.use_count());  // the released callback is freed by the end of the dispatch
  seen.clear();
  lang::event::call(e);
  EXPECT_EQ((std::vector<std::string>{"A", "C"}), seen);
}

TEST(Event, ListenerReleasingItsOwnLinkLetsTheDispatchGoOn) {
  Event<void(int)> e;
  std::vector<int> seen;
  Ptr<Link> self;
  self = lang::event::listen(e, [&](int n) {
    // The value is recorded before the release because the callback's captures may be gone
    // afterwards.
    seen.push_back(n);
    self = nullptr;  // the callback must not touch its captures after this
  });
  Ptr<Link> other = lang::event::listen(e, [&](int n) { seen.push_back(-n); });
  lang::event::call(e, 3);
  lang::event::call(e, 4);
  // The first call reaches both listeners, giving 3 and -3; the second reaches only the other one,
  // giving -4.
  EXPECT_EQ((std::vector<int>{3, -3, -4}), seen);
  EXPECT_EQ(1u, tableSize(e));
}

TEST(Event, LinkReleaseOutsideDispatchRemovesTheListenerAtOnce) {
  Event<void()> e;
  int calls = 0;
  Ptr<Link> a = lang::event::listen(e, [&] { ++calls; });
  // A second reference keeps the link alive, so the removal below comes from disconnect and not
  // from destroying the link.
  Ptr<Link> keep = a;
  EXPECT_EQ(Link::Connected, a->status());
  a->disconnect();
  EXPECT_EQ(Link::Disconnected, a->status());
  EXPECT_EQ(0u, tableSize(e));
  lang::event::call(e);
  EXPECT_EQ(0, calls);
  a = nullptr;
  keep = nullptr;  // destroying a disconnected link leaves the table alone
  EXPECT_EQ(0u, tableSize(e));
}

TEST(Event, ReconnectedLinkComesAfterListenersRegisteredMeanwhile) {
  Event<void()> e;
  std::string order;
  Ptr<Link> a = lang::event::listen(e, [&] { order += "A"; });
  Ptr<Link> b = lang::event::listen(e, [&] { order += "B"; });
  a->disconnect();
  Ptr<Link> c = lang::event::listen(e, [&] { order += "C"; });
  // Connecting again appends to the end of the list and does not restore the old place, so the
  // order becomes B, C, A.
  a->connect();
  a->connect();  // already connected: nothing happens
  lang::event::call(e);
  EXPECT_EQ("BCA", order);
}

TEST(Event, SourcedEventsKeepOneListenerListPerSource) {
  SourcedEvent<void(int)> changed;
  int objA = 0, objB = 0;
  std::vector<std::string> seen;
  // Calling the event with an object selects that object's listeners; the address is the key, so
  // two ints of equal value stay apart.
  Ptr<Link> la = lang::event::listen(changed(objA), [&](int n) { seen.push_back("a" + std::to_string(n)); });
  Ptr<Link> lb = lang::event::listen(changed(objB), [&](int n) { seen.push_back("b" + std::to_string(n)); });
  lang::event::call(changed(objA), 1);
  lang::event::call(changed(objB), 2);
  // Without a source, the call reaches neither object's listener.
  lang::event::call(changed, 3);
  EXPECT_EQ((std::vector<std::string>{"a1", "b2"}), seen);
  EXPECT_EQ(changed(objA).id(), changed.id());
  EXPECT_EQ(&objA, changed(objA).source());
  EXPECT_EQ(nullptr, changed.source());
}

TEST(Event, ThrowingListenerLeavesTheTableUsable) {
  Event<void()> e;
  std::string order;
  bool fail = true;
  Ptr<Link> c;
  Ptr<Link> a = lang::event::listen(e, [&] {
    order += "A";
    if (fail) {
      // Disables C in the same dispatch that then fails, so the exception arrives with a purge
      // still due.
      c = nullptr;  // disabled during the failing dispatch
      throw std::runtime_error("listener failed");
    }
  });
  Ptr<Link> b = lang::event::listen(e, [&] { order += "B"; });
  c = lang::event::listen(e, [&] { order += "C"; });
  // The exception reaches the caller and B is not run.
  EXPECT_THROW(lang::event::call(e), std::runtime_error);
  EXPECT_EQ("A", order);
  fail = false;
  order.clear();
  lang::event::call(e);  // accepted: the table is Idle again
  EXPECT_EQ("AB", order);
  // A, B and the disabled C are still counted, though C is no longer called.
  EXPECT_EQ(3u, tableSize(e));  // the handle disabled by the failed dispatch waits for a dirty one
  // Released outside a dispatch, so B leaves the table at once; A and the disabled C remain.
  b = nullptr;
  EXPECT_EQ(2u, tableSize(e));
}

TEST(Event, ListenerMayCallAnotherEvent) {
  Event<void()> outer;
  Event<void(int)> inner;
  int got = 0;
  Ptr<Link> li = lang::event::listen(inner, [&](int n) { got = n; });
  // Only a call to the same event from within itself is refused; a different event may be called
  // from a listener.
  Ptr<Link> lo = lang::event::listen(outer, [&] { lang::event::call(inner, 5); });
  lang::event::call(outer);
  EXPECT_EQ(5, got);
}

TEST(Event, ListenersAcceptConvertibleCallables) {
  Event<void(std::function<void()>)> e;
  int ran = 0;
  Ptr<Link> l = lang::event::listen(e, [](std::function<void()> f) { f(); });
  lang::event::call(e, [&ran] { ++ran; });
  void (*plain)(std::function<void()>) = [](std::function<void()> f) { f(); };
  Ptr<Link> l2 = lang::event::listen(e, plain);
  lang::event::call(e, [&ran] { ++ran; });
  // One listener ran in the first call and two in the second.
  EXPECT_EQ(3, ran);
}

TEST(Event, DestructedLinkIgnoresConnectAndDisconnect) {
  int requests = 0;
  // The handler is given the requested status, and what it returns becomes the link's status.
  Ptr<Link> link(new Link([&requests](Link*, Link::Status requested) {
    ++requests;
    return requested;
  }));
  link->connect();
  EXPECT_EQ(Link::Connected, link->status());
  lang::event::detail::destructLink(link);  // what a dying table does to its live links
  EXPECT_EQ(Link::Destructed, link->status());
  // A destructed link no longer asks its handler, and neither does its own destruction below, so
  // the count stays at the 1 from the first connect.
  link->disconnect();
  link->connect();
  EXPECT_EQ(Link::Destructed, link->status());
  link = nullptr;
  EXPECT_EQ(1, requests);
}

TEST(EventDeathTest, RecursiveCallStops) {
  // This style starts the test program anew for the dying process instead of only forking, which
  // suits a program that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The event and its listener are made inside the statement, so they exist only in the process
  // that dies. The text is matched against what that process writes to stderr.
  EXPECT_DEATH(
      {
        Event<void()> e;
        Ptr<Link> l = lang::event::listen(e, [&e] { lang::event::call(e); });
        lang::event::call(e);
      },
      "recursive call to event");
}

}  // namespace
