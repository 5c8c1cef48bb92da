#pragma once

// Stands in for pthread_create so that a test can make the platform refuse the
// next threads: include it in one source file of a test program only.

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace testsupport {

// How many of the next thread creations fail with EAGAIN.
inline std::atomic<int>& threadStartFailures() {
  static std::atomic<int> failures{0};
  return failures;
}

}  // namespace testsupport

extern "C" int pthread_create(pthread_t* thread, pthread_attr_t const* attributes, void* (*entry)(void*),
                              void* argument) {
  std::atomic<int>& failures = testsupport::threadStartFailures();
  if (failures.load() > 0) {
    --failures;
    return EAGAIN;
  }
  using Create = int (*)(pthread_t*, pthread_attr_t const*, void* (*)(void*), void*);
  static Create const real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, entry, argument);
}
