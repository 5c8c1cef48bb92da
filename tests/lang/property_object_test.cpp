/*
 * Checks a container that finds typed properties by name, whether declared as class members or
 * registered at run time. Lookups need the exact type, and failures are compared by their full
 * message. Further tests cover name clashes, the silence of properties until their container is
 * attached, and the stability of references while more properties are registered. Settings
 * supplies the class-declared properties volume and level, while a plain PropertyObject starts
 * without any.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PropertyFixtures.h"
#include "lang/Exception.h"
#include "lang/PropertyObject.h"

using lang::Property;
using lang::PropertyObject;
using lang::Ptr;
using lang::event::Link;
using lang::event::listen;
using periphery_test::messageOf;
using periphery_test::Settings;

namespace {

TEST(PropertyObjectTest, ReadsAndSetsClassDeclaredAndDynamicProperties) {
  Settings s;
  s.registerProperty<long long>("score", 10);
  EXPECT_EQ(0.5, s.getValue<double>("volume"));
  EXPECT_EQ(10, s.getValue<long long>("score"));

  Settings const& constView = s;
  constView.getProperty<int>("level").set(7);  // mutable through a const container
  EXPECT_EQ(7, s.level.get());
  s.getProperty<long long>("score").set(11);
  EXPECT_EQ(11, s.getValue<long long>("score"));

  // Only the registered "score" is counted; volume and level are found by name but have no dynamic
  // record.
  EXPECT_EQ(1u, s.getDynamicPropertyRecords().size());
  EXPECT_STREQ("long long", s.getDynamicPropertyRecords().at("score").type);
}

TEST(PropertyObjectTest, LookupFailuresNameThePropertyAndTypes) {
  PropertyObject o;
  o.registerProperty<long long>("big", 1);
  o.registerProperty<char>("letter", 'a');
  // The messages are produced while this array is built; the loop only compares them. long and
  // long long are distinct types even where they have the same size, and so are char and signed
  // char, so neither pair may be interchanged.
  struct Case {
    char const* what;
    std::string message;
    std::string expected;
  } const cases[] = {
      {"long for long long", messageOf<lang::Exception>([&] { o.getValue<long>("big"); }),
       "Property \"big\" type mismatch. Requested \"long\", actual \"long long\""},
      {"signed char for char", messageOf<lang::Exception>([&] { o.getProperty<signed char>("letter"); }),
       "Property \"letter\" type mismatch. Requested \"signed char\", actual \"char\""},
      {"unknown name", messageOf<lang::Exception>([&] { o.getValue<int>("nothing"); }),
       "Property \"nothing\" not found"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.expected, c.message) << c.what;
}

TEST(PropertyObjectTest, SecondRegistrationThrowsAndKeepsTheFirst) {
  PropertyObject o;
  o.registerProperty<int>("n", 1);
  // The name alone decides, so a different type does not avoid the clash, and the failed call must
  // leave type, value and record count as they were.
  EXPECT_EQ("Property \"n\" already registered",
            messageOf<lang::Exception>([&] { o.registerProperty<std::string>("n", "x"); }));
  EXPECT_EQ(1, o.getValue<int>("n"));
  EXPECT_STREQ("int", o.getDynamicPropertyRecords().at("n").type);
  EXPECT_EQ(1u, o.getDynamicPropertyRecords().size());
}

TEST(PropertyObjectTest, ClassDeclaredNameShadowsADynamicOne) {
  Settings s;
  s.registerProperty<std::string>("volume", "loud");  // accepted: only dynamic names are checked
  EXPECT_EQ(0.5, s.getValue<double>("volume"));
  // The lookup stops at the class member and reports its type double; it does not go on to the
  // registered string.
  EXPECT_EQ("Property \"volume\" type mismatch. Requested \"std::string\", actual \"double\"",
            messageOf<lang::Exception>([&] { s.getValue<std::string>("volume"); }));
}

TEST(PropertyObjectTest, AttachedContainerAnnouncesRegistrationsAtOnce) {
  PropertyObject o;
  o.registerProperty<int>("before", 1);
  Property<int>& before = o.getProperty<int>("before");
  int heard = 0;
  Ptr<Link> link = listen(Property<int>::CHANGED(before), [&](Property<int>&, int const&) { ++heard; });
  before.set(2);
  EXPECT_EQ(0, heard) << "detached container: properties announce nothing";

  o.attach();
  // Attaching produces a single CHANGED call for the property, and attaching again produces none.
  EXPECT_EQ(1, heard) << "attaching the container attaches what it holds";
  o.attach();
  EXPECT_EQ(1, heard);

  // A later registration is attached at once (its attach announcement is covered by
  // the property tests: no listener can know its address before it exists).
  Settings s;
  s.attach();
  EXPECT_TRUE(s.volume.isAttached());
  s.registerProperty<double>("gain", 0.25);
  Property<double>& gain = s.getProperty<double>("gain");
  EXPECT_TRUE(gain.isAttached());
  std::vector<std::pair<double, double>> changes;
  Ptr<Link> gainLink = listen(Property<double>::CHANGED(gain), [&](Property<double>& p, double const& previous) {
    changes.push_back({p.get(), previous});
  });
  gain.set(0.75);
  // The listener runs after the new value is stored: p.get() already gives 0.75, and the old 0.25
  // comes as the second argument.
  EXPECT_EQ((std::vector<std::pair<double, double>>{{0.75, 0.25}}), changes);
}

TEST(PropertyObjectTest, ReferencesSurviveLaterRegistrations) {
  PropertyObject o;
  o.registerProperty<std::string>("first", "a");
  Property<std::string>& first = o.getProperty<std::string>("first");
  std::string const* value = &o.getValue<std::string>("first");
  // 500 further entries give the container ample cause to grow or rearrange itself, which must not
  // move existing properties.
  for (int i = 0; i < 500; ++i) o.registerProperty<int>("p" + std::to_string(i), i);
  first.set("b");
  EXPECT_EQ(&first, &o.getProperty<std::string>("first"));
  // Even the value keeps its address: set writes in place, so the pointer taken earlier now reads
  // "b".
  EXPECT_EQ(value, &o.getValue<std::string>("first"));
  EXPECT_EQ("b", *value);
  EXPECT_EQ(499, o.getValue<int>("p499"));
}

}  // namespace
