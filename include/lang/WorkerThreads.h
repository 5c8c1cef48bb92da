#pragma once

// SDK-internal: games do not include this header.

#include <functional>

namespace lang {

// The one place where the SDK starts and reaps the joinable threads of its
// workers. Every thread started here is joined by the SDK, never left to end on
// its own while its owner or the process goes away: a thread still unwinding
// (thread-local cleanup, a library's per-thread state) after that would run on
// freed code and state.
//
// Threads whose body has returned are joined at the next start and by
// joinGroup. At process exit, the threads without a group that are past their
// main work (see `Body`) are joined; only those still in it, waiting on a peer,
// are let go, so exit never waits on the network. Threads of a group are left
// to their owner.
namespace workers {

// A worker body. It calls `workDone` once its blocking work is over (for a
// network exchange: once the exchange has ended); what follows only queues
// results and returns. Bodies that never call it count as done when they return.
using Body = std::function<void(std::function<void()> const& workDone)>;

// Starts `body` on a new joinable thread filed under `group` (any address that
// names the starter; null for none). Throws lang::Exception "Creating thread
// failed" when no thread can be made. The body must not throw; an escaping
// exception is logged under `tag` and ends the thread.
void start(void const* group, char const* tag, Body const& body);

// Joins every thread of `group` whose body has returned or returns now. Callers
// first make sure the bodies are over (the worker kit waits for its count).
// Not from a thread of that group.
void joinGroup(void const* group);

// Joins the threads whose body has returned.
void reap();

// Whether the calling thread is one that start() made: blocking work may wait
// there, never on the host's thread.
bool onWorkerThread();

// Threads started and not joined yet (for tests).
int liveThreads();

// Registers a function that the first start runs once, before the thread
// registry exists. Layers above use it (from a static initialiser) to set up a
// library their workers use, so that library's exit-time cleanup runs only after
// the registry has joined the workers at exit.
void addStartupHook(void (*hook)());

}  // namespace workers
}  // namespace lang
