/*
 * Checks the two kinds of stored call: FastDelegate, which binds a function or an object with a
 * member function and takes its arguments at the call, and Functor, which also stores the
 * arguments and is called with none. The small receivers return or record values from which the
 * function that ran can be told.
 */
#include <gtest/gtest.h>

#include <string>

#include "lang/FastDelegate.h"
#include "lang/Functor.h"

namespace {

unsigned long twice(char const*, unsigned long n) { return 2 * n; }

struct Base {
  virtual ~Base() = default;
  virtual unsigned long take(char const*, unsigned long n) { return n; }
};
struct Derived : Base {
  // The added 100 tells this override from the base version.
  unsigned long take(char const*, unsigned long n) override { return n + 100; }
};

TEST(FastDelegate, EmptyFreeAndNull) {
  lang::FastDelegate<unsigned long(char const*, unsigned long)> d;
  EXPECT_TRUE(d.empty());
  EXPECT_FALSE(d);
  d.bind(&twice);
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(6u, d("x", 3));
  // The cast gives the null a function pointer type; a delegate made from it must count as empty.
  lang::FastDelegate<unsigned long(char const*, unsigned long)> n(static_cast<unsigned long (*)(char const*, unsigned long)>(nullptr));
  EXPECT_TRUE(n.empty());
}

TEST(FastDelegate, VirtualMemberDispatchesToOverride) {
  Derived object;
  Base* base = &object;
  // Bound through the base pointer and the base member, yet 5 gives 105, so the virtual call is
  // resolved on the object.
  auto d = lang::MakeDelegate2(base, &Base::take);
  EXPECT_EQ(105u, d("x", 5));
}

TEST(FastDelegate, CopyCallsSameTargetAndClearingCopyKeepsSource) {
  Derived object;
  lang::FastDelegate2<char const*, unsigned long, unsigned long> a(&object, &Derived::take);
  lang::FastDelegate2<char const*, unsigned long, unsigned long> b;
  b = a;
  EXPECT_EQ(101u, b("x", 1));
  // Clearing must affect this copy alone: the source still calls its target.
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(101u, a("x", 1));
}

// g++ 12 at -O2 follows the virtual branch of the member-pointer call into this
// small object and reports reads past it; the branch is never taken.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
TEST(FastDelegate, FourArgumentProgress) {
  struct Progress {
    bool on(double a, double b, double, double) { return a < b; }
  } p;
  lang::FastDelegate4<double, double, double, double, bool> d(&p, &Progress::on);
  EXPECT_TRUE(d(1, 2, 0, 0));
  EXPECT_FALSE(d(3, 2, 0, 0));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

struct Receiver {
  void take(std::string const& s) { received.push_back(s); }
  void add(int a, int b, int c, int d, int e, int f) { sum += a + b + c + d + e + f; }
  std::vector<std::string> received;
  int sum = 0;
};

TEST(Functor, MemberWithConstRefKeepsItsOwnCopy) {
  Receiver r;
  std::string text = "before";
  // The receiver takes a reference, but the functor keeps its own string, so the later change to
  // text is not seen.
  lang::Functor f(&Receiver::take, &r, text);
  text = "after";
  f();
  f();
  EXPECT_EQ((std::vector<std::string>{"before", "before"}), r.received);
}

TEST(Functor, CopyOutlivesOriginal) {
  Receiver r;
  lang::Functor* original = new lang::Functor(&Receiver::take, &r, std::string("x"));
  lang::Functor copy(*original);
  // The copy must own its bound string and not point into the deleted original.
  delete original;
  copy();
  EXPECT_EQ(std::vector<std::string>{"x"}, r.received);
}

TEST(Functor, SixBoundArgumentsAndLambdaAndFreeFunction) {
  Receiver r;
  lang::Functor f(&Receiver::add, &r, 1, 2, 3, 4, 5, 6);
  f();
  EXPECT_EQ(21, r.sum);
  int calls = 0;
  lang::Functor g([&calls] { ++calls; });
  g();
  // The copied lambda still refers to the same calls variable, so one call through each functor
  // gives 2.
  lang::Functor h(g);
  h();
  EXPECT_EQ(2, calls);
  // Static, because the lambda becomes a plain function pointer through the plus sign and so may
  // not capture anything.
  static int s_value = 0;
  lang::Functor k(+[](int v) { s_value = v; }, 9);
  k();
  EXPECT_EQ(9, s_value);
}

}  // namespace
