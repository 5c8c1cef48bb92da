#include "lang/Event.h"

#include <atomic>

namespace lang {
namespace event {

namespace {
// Constant-initialised, so it is ready before any static initialiser creates an
// event. Identifier 1 belongs to RUN.
std::atomic<int32_t> s_nextID{2};
}  // namespace

Event<void(RunFunction)> RUN(detail::ReservedId{1});

namespace detail {

int32_t getNextID() { return s_nextID.fetch_add(1, std::memory_order_relaxed); }

void destructLink(Link* link) { link->m_status = Link::Destructed; }

}  // namespace detail

Link::Link(Connector const& connector) : m_connector(connector), m_status(Disconnected) {}

Link::~Link() { disconnect(); }

void Link::connect() {
  if (m_status != Destructed) m_status = m_connector(this, Connected);
}

void Link::disconnect() {
  if (m_status != Destructed) m_status = m_connector(this, Disconnected);
}

}  // namespace event
}  // namespace lang
