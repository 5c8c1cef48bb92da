/*
 * Checks when a property stores a value, when it announces the change and what its listeners then
 * read. A test builds a Property, in most cases attaches it, registers listeners at CHANGED(p) and
 * calls set(). Listening lasts only while the returned Link is held, so each link is kept in a
 * local or in a Recorder. Attaching announces too, so the tests that count changes attach first
 * and create the Recorder afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/Property.h"

using lang::Property;
using lang::Ptr;
using lang::event::Link;
using lang::event::listen;

namespace {

// Records every announcement of one property: (new value, previous value).
template <class T>
struct Recorder {
  // The listener captures this, so a Recorder must stay where it was built; a copy would share a
  // link that still writes to the first object.
  explicit Recorder(Property<T>& property)
      : link(listen(Property<T>::CHANGED(property), [this](Property<T>& p, T const& previous) {
          // get() is read while the listener runs, so after a nested set() the pair holds the
          // newer value, not the one being announced.
          seen.push_back({p.get(), previous});
        })) {}
  // Declared before link, so it exists before the listener can run and is destroyed only after the
  // link has been dropped.
  std::vector<std::pair<T, T>> seen;
  Ptr<Link> link;
};

TEST(PropertyTest, DetachedSetStoresWithoutAnnouncing) {
  Property<int> p(1);
  Recorder<int> recorder(p);
  p.set(2);
  p.set(2);
  EXPECT_EQ(2, p.get());
  EXPECT_FALSE(p.isAttached());
  EXPECT_TRUE(recorder.seen.empty());
}

TEST(PropertyTest, AttachAnnouncesOnceWithPreviousEqualToCurrent) {
  Property<std::string> p("start");
  std::vector<std::string> order;
  struct DelegateTarget {
    std::vector<std::string>* order;
    void changed(Property<std::string>& p) { order->push_back("delegate:" + p.get()); }
  } target{&order};
  // The delegate is set before attach(), so it receives the initial announcement as well.
  p.setChangeDelegate(Property<std::string>::ChangeDelegate(&target, &DelegateTarget::changed));
  Ptr<Link> link = listen(Property<std::string>::CHANGED(p), [&](Property<std::string>& q, std::string const& prev) {
    order.push_back("listener:" + q.get() + "<-" + prev);
  });

  // With no earlier value to report, attach() passes the current one as previous, which gives
  // "start<-start". The delegate runs before the listeners in both announcements.
  p.attach();
  p.set("next");
  EXPECT_EQ((std::vector<std::string>{"delegate:start", "listener:start<-start", "delegate:next",
                                      "listener:next<-start"}),
            order);
}

TEST(PropertyDeathTest, SecondAttachIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression matched against the child's error output, hence the
  // escaped parentheses. It expects the text of the failed condition.
  EXPECT_DEATH(
      {
        Property<int> p(0);
        p.attach();
        p.attach();
      },
      "!\\(m_flags & ATTACHED\\)");
}

TEST(PropertyTest, EqualValuesAreNeitherStoredNorAnnounced) {
  Property<double> zero(+0.0);
  zero.attach();
  Recorder<double> zeros(zero);
  zero.set(-0.0);
  EXPECT_FALSE(std::signbit(zero.get())) << "+0.0 equals -0.0, so -0.0 is not stored";
  EXPECT_TRUE(zeros.seen.empty());

  Property<bool> flag(true);
  flag.attach();
  Recorder<bool> flags(flag);
  flag.set(true);
  EXPECT_TRUE(flags.seen.empty());
  flag.set(false);
  EXPECT_EQ(1u, flags.seen.size());
}

template <class T>
class FloatingPropertyTest : public ::testing::Test {};
using FloatingTypes = ::testing::Types<float, double, long double>;
TYPED_TEST_SUITE(FloatingPropertyTest, FloatingTypes);

TYPED_TEST(FloatingPropertyTest, NaNAlwaysDiffersSoEverySetAnnounces) {
  TypeParam const nan = std::numeric_limits<TypeParam>::quiet_NaN();
  Property<TypeParam> p(nan);
  p.attach();
  Recorder<TypeParam> recorder(p);
  // NaN compares unequal even to itself, so the check for an equal value can't stop either call.
  p.set(nan);
  p.set(nan);
  ASSERT_EQ(2u, recorder.seen.size());
  EXPECT_TRUE(std::isnan(recorder.seen[1].second));
}

TEST(PropertyTest, ReorderedStringListIsAChange) {
  using List = std::vector<std::string>;
  Property<List> p(List{"a", "b"});
  p.attach();
  Recorder<List> recorder(p);
  p.set(List{"a", "b"});
  EXPECT_TRUE(recorder.seen.empty());
  // Lists compare element by element in order, so the same two strings swapped count as a new
  // value.
  p.set(List{"b", "a"});
  ASSERT_EQ(1u, recorder.seen.size());
  EXPECT_EQ((List{"b", "a"}), recorder.seen[0].first);
  EXPECT_EQ((List{"a", "b"}), recorder.seen[0].second);
}

// A listener that sets the same property stores silently; the listeners after it
// still see the outer change's previous value, while get() has the third value.
TEST(PropertyTest, NestedSetInsideListenerIsStoredButNotAnnounced) {
  Property<int> p(1);
  p.attach();
  int firstCalls = 0;
  Ptr<Link> first = listen(Property<int>::CHANGED(p), [&](Property<int>& q, int const&) {
    ++firstCalls;
    // This runs while 2 is being announced. The 3 is stored at once, but no listener is called for
    // it, which keeps this one from calling itself without end.
    q.set(3);
  });
  std::vector<std::pair<int, int>> later;
  Ptr<Link> second = listen(Property<int>::CHANGED(p), [&](Property<int>& q, int const& previous) {
    later.push_back({q.get(), previous});
  });

  // The value goes 1, 2, then 3 inside the first listener. The second listener therefore reads 3
  // but is still told 1 as previous, giving {3, 1}.
  p.set(2);
  EXPECT_EQ(3, p.get());
  EXPECT_EQ(1, firstCalls);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{3, 1}}), later);

  p.set(4);  // the property announces normally again
  EXPECT_EQ(2, firstCalls);
  // The 4 was stored and announced, then the first listener set 3 again.
  EXPECT_EQ(3, p.get());
}

TEST(PropertyTest, OnlyListenersSourcedAtThePropertyHearIt) {
  Property<int> p(0);
  Property<int> other(0);
  p.attach();
  other.attach();
  int unsourced = 0;
  // Listening on the bare CHANGED, without a property as source, does not subscribe to all
  // properties: the change of p leaves this counter at 0.
  Ptr<Link> any = listen(Property<int>::CHANGED, [&](Property<int>&, int const&) { ++unsourced; });
  Recorder<int> otherRecorder(other);
  p.set(5);
  EXPECT_EQ(0, unsourced);
  EXPECT_TRUE(otherRecorder.seen.empty());
}

TEST(PropertyTest, ThrowingListenerLeavesValueStoredAndLaterChangesAnnounced) {
  Property<int> p(0);
  p.attach();
  bool fail = true;
  // Registered before the Recorder, so its exception ends the dispatch before the Recorder is
  // reached.
  Ptr<Link> thrower = listen(Property<int>::CHANGED(p), [&](Property<int>&, int const&) {
    if (fail) throw std::runtime_error("listener failed");
  });
  Recorder<int> after(p);
  EXPECT_THROW(p.set(1), std::runtime_error);
  EXPECT_EQ(1, p.get());
  EXPECT_TRUE(after.seen.empty());

  fail = false;
  // If the failed announcement still counted as running, this set() would be treated as nested and
  // stay silent. The previous value is 1, because that was stored before the throw.
  p.set(2);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{2, 1}}), after.seen);
}

TEST(PropertyTest, TypeStringsAndChangedEventsFollowTheTypeTable) {
  std::vector<std::string> names;
  std::vector<int32_t> ids;
// Expanded once for each type in the table. It checks that three ways of getting the type string
// agree, and collects the string and the event id in table order.
#define COLLECT(T)                                                            \
  names.push_back(lang::toTypeString<T>());                                   \
  EXPECT_STREQ(lang::toTypeString<T>(), lang::TypeStringHelper<T>::apply()); \
  EXPECT_STREQ(lang::toTypeString<T>(), lang::detail::TypeString<T>::toTypeStringFromProperty()); \
  ids.push_back(Property<T>::CHANGED.id());
  LANG_PROPERTY_VALUE_TYPES(COLLECT)
#undef COLLECT
  EXPECT_EQ((std::vector<std::string>{"bool", "char", "signed char", "unsigned char", "short", "unsigned short",
                                      "int", "unsigned int", "long", "unsigned long", "long long",
                                      "unsigned long long", "float", "double", "long double", "std::string",
                                      "std::vector<std::string>"}),
            names);
  // The ids must rise by exactly one from each table entry to the next, so the order of the table
  // fixes them relative to the first.
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i - 1] + 1, ids[i]) << names[i];
}

}  // namespace
