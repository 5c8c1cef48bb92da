#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "lang/Event.h"

// Counts every allocation of this program, so that a test can watch a frame.
namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// g++ cannot see that these replacements pair malloc with free by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

TEST(QueueAllocations, FramesAllocateNothingOnceWarm) {
  lang::event::clearEvents();
  int ran = 0;
  auto work = [&ran] { ++ran; };  // fits std::function's inline storage
  lang::event::Event<void(int)> e;
  lang::Ptr<lang::event::Link> l = lang::event::listen(e, [&ran](int n) { ran += n; });
  for (int warm = 0; warm < 3; ++warm) {
    for (int i = 0; i < 10; ++i) lang::event::post(lang::event::RUN, work);
    lang::event::postDelay(0.5f, lang::event::RUN, work);
    lang::event::process(0.3f);
  }
  lang::event::process(0.3f);  // runs the last delayed one; the queue is empty now

  long before = g_allocations.load();
  lang::event::process(0.016f);
  EXPECT_EQ(before, g_allocations.load()) << "an empty pass allocated";

  for (int i = 0; i < 10; ++i) lang::event::post(lang::event::RUN, work);
  lang::event::postDelay(0.5f, lang::event::RUN, work);
  before = g_allocations.load();
  lang::event::process(0.3f);
  lang::event::process(0.3f);
  EXPECT_EQ(before, g_allocations.load()) << "a warm pass allocated";
  EXPECT_EQ(3 * 11 + 11, ran);
}

}  // namespace
