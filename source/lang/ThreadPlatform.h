#pragma once

#include <cstdint>

// The native thread calls under lang::Thread (source/lang/linux/Thread.cpp).
namespace lang {
namespace detail {
namespace thread {

using Entry = void* (*)(void*);

// Starts a thread with default attributes; false when the platform refuses.
bool start(uintptr_t* handle, Entry entry, void* argument);
void join(uintptr_t handle);
void detach(uintptr_t handle);
bool isCurrent(uintptr_t handle);
int priority(uintptr_t handle);
void setPriority(uintptr_t handle, int priority);

}  // namespace thread
}  // namespace detail
}  // namespace lang
