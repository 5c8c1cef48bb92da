/*
 * Checks the reference counting of lang::Ptr and the sole ownership of lang::unique_ptr. Tracked
 * writes its id to a log when destroyed, so a test sees which object died and at which statement.
 * The count lives in the object, not in the Ptr, so a raw pointer can be given to a Ptr again
 * without starting a second count.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lang/Ptr.h"
#include "lang/unique_ptr.h"

namespace {

struct Tracked : lang::Object {
  explicit Tracked(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
  ~Tracked() override { m_log->push_back(m_id); }
  // Not owned. The log must outlive the object, so the tests declare it before the pointers.
  std::vector<int>* m_log;
  int m_id;
};

struct Interface {
  virtual ~Interface() = default;
  virtual int value() const = 0;
};

// lang::Object is not the first base.
struct SecondBase : Interface, lang::Object {
  explicit SecondBase(bool* deleted) : m_deleted(deleted) {}
  ~SecondBase() override { *m_deleted = true; }
  int value() const override { return 7; }
  bool* m_deleted;
};

TEST(Ptr, FirstPointerCountsOneAndLastReleaseDeletesAtOnce) {
  std::vector<int> log;
  {
    lang::Ptr<Tracked> p(new Tracked(&log, 1));
    // A new object starts at zero, and the first Ptr raises it to one.
    EXPECT_EQ(1, p->referenceCount());
    {
      lang::Ptr<Tracked> q = p;
      EXPECT_EQ(2, p->referenceCount());
    }
    EXPECT_EQ(1, p->referenceCount());
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(std::vector<int>{1}, log);
}

TEST(Ptr, NullPointerIsInert) {
  lang::Ptr<Tracked> p;
  lang::Ptr<Tracked> q(nullptr);
  lang::Ptr<Tracked> r = q;
  EXPECT_EQ(nullptr, p.ptr());
  EXPECT_EQ(nullptr, static_cast<Tracked*>(r));
}

TEST(Ptr, SelfAssignmentKeepsTheLastReference) {
  std::vector<int> log;
  lang::Ptr<Tracked> p(new Tracked(&log, 1));
  // With a count of one, dropping the old reference first would delete the object before it is
  // taken again.
  p = p;
  EXPECT_EQ(1, p->referenceCount());
  // The same case through a raw pointer, which finds the count in the object and leaves it at one.
  p = p.ptr();
  EXPECT_EQ(1, p->referenceCount());
  EXPECT_TRUE(log.empty());
}

TEST(Ptr, AssignmentReferencesTheNewObjectBeforeDroppingTheOld) {
  std::vector<int> log;
  lang::Ptr<Tracked> p(new Tracked(&log, 1));
  Tracked* b = new Tracked(&log, 2);
  p = b;
  // Object 1 is deleted during the assignment itself, not at the end of the scope.
  EXPECT_EQ(std::vector<int>{1}, log);
  EXPECT_EQ(b, p.ptr());
  EXPECT_EQ(1, b->referenceCount());
}

TEST(Ptr, SwapKeepsCounts) {
  std::vector<int> log;
  lang::Ptr<Tracked> a(new Tracked(&log, 1));
  lang::Ptr<Tracked> a2 = a;
  lang::Ptr<Tracked> b(new Tracked(&log, 2));
  Tracked* ra = a.ptr();
  // Object 1 is held by a and a2, object 2 by b alone. The swap exchanges pointers only, so object
  // 1 keeps its count of 2, now through b and a2, and object 2 keeps 1.
  a.swap(b);
  EXPECT_EQ(ra, b.ptr());
  EXPECT_EQ(2, b->referenceCount());
  EXPECT_EQ(1, a->referenceCount());
}

TEST(Ptr, CopiedObjectStartsAtZero) {
  std::vector<int> log;
  lang::Ptr<Tracked> p(new Tracked(&log, 1));
  lang::Ptr<Tracked> q = p;
  // The original has a count of 2. Had the copy taken that over, no Ptr would ever release it, and
  // the destructor's check for zero references would fail when this local goes out of scope.
  Tracked copy(*p);
  EXPECT_EQ(0, copy.referenceCount());
}

TEST(Ptr, ObjectBaseNotFirstIsCountedAndDeleted) {
  bool deleted = false;
  {
    // With Interface as first base, the Object part usually has a different address from the whole
    // object, so counting and deleting depend on correct pointer conversion.
    lang::Ptr<SecondBase> p(new SecondBase(&deleted));
    EXPECT_EQ(7, p->value());
    lang::Ptr<SecondBase> q = p;
    EXPECT_EQ(2, q->referenceCount());
  }
  EXPECT_TRUE(deleted);
}

// The second statement deletes an object that a Ptr still holds, on purpose (the
// assertion under test); g++ 12 at -O2 reports the later release as a use after free.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(PtrDeathTest, EmptyDereferenceAndLiveDestructionAssert) {
  EXPECT_DEATH(
      {
        lang::Ptr<Tracked> p;
        (void)p->m_id;
      },
      "m_ptr");
  // The Ptr still holds one reference here, so the destructor's assertion stops the program.
  EXPECT_DEATH(
      {
        std::vector<int> log;
        Tracked* t = new Tracked(&log, 1);
        lang::Ptr<Tracked> p(t);
        delete t;
      },
      "0 == m_refs");
  EXPECT_DEATH(
      {
        lang::unique_ptr<int> u;
        (void)*u;
      },
      "this->m_pointer");
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(UniquePtr, MoveAssignmentDeletesPreviousAndEmptiesSource) {
  std::vector<int> log;
  lang::unique_ptr<Tracked> a(new Tracked(&log, 1));
  lang::unique_ptr<Tracked> b(new Tracked(&log, 2));
  Tracked* raw = b.get();
  a = std::move(b);
  EXPECT_EQ(std::vector<int>{1}, log);
  EXPECT_EQ(raw, a.get());
  EXPECT_FALSE(b);
  // A move onto itself must keep the object; deleting the held one before taking over the source
  // would lose it.
  a = std::move(a);
  EXPECT_EQ(raw, a.get());
}

TEST(UniquePtr, ReleaseAndReset) {
  std::vector<int> log;
  Tracked* raw;
  {
    lang::unique_ptr<Tracked> a(new Tracked(&log, 1));
    // After release() the end of the scope deletes nothing, so the empty log below is the proof,
    // and raw needs a new owner.
    raw = a.release();
    EXPECT_FALSE(a);
  }
  EXPECT_TRUE(log.empty());
  lang::unique_ptr<Tracked> b(raw);
  b.reset(nullptr);
  EXPECT_EQ(std::vector<int>{1}, log);
  EXPECT_FALSE(b);
}

}  // namespace
