/*
 * Keeps the current and previous state of a state machine, along with its named states and
 * exceptions. A transition calls clearState(), runs its actions, then calls setState(); in
 * between, the current state is null.
 */
#include "payment/Statemap.h"

#include <iostream>

namespace statemap {

namespace {

size_t const MAX_NAME_LENGTH = 100;

// The name must not be null; callers test for that first.
std::string cut(char const* name) {
  std::string text(name);
  if (text.size() > MAX_NAME_LENGTH) text.resize(MAX_NAME_LENGTH);
  return text;
}

}  // namespace

SmcException::~SmcException() = default;
StateUndefinedException::~StateUndefinedException() = default;
IndexOutOfBoundsException::~IndexOutOfBoundsException() = default;

TransitionUndefinedException::TransitionUndefinedException(char const* state, char const* transition)
    : SmcException("no such transition in current state"),
      m_state(state ? cut(state) : std::string()),
      m_transition(transition ? cut(transition) : std::string()),
      m_hasState(state != nullptr),
      m_hasTransition(transition != nullptr) {}

TransitionUndefinedException::~TransitionUndefinedException() = default;

State::State(char const* name, int id) : m_name(name ? cut(name) : std::string("NAME NOT SET")), m_id(id) {}

State::~State() = default;

// Keeps only a pointer, so the state object must outlive the context. Entry is not run here.
FSMContext::FSMContext(State const& state)
    : m_state(&state),
      m_previousState(nullptr),
      m_stateStack(nullptr),
      m_transition(nullptr),
      m_debugFlag(false),
      m_debugStream(&std::cerr) {}

FSMContext::~FSMContext() {
  delete[] m_transition;
  while (m_stateStack) {
    StateEntry* const next = m_stateStack->next;
    delete m_stateStack;
    m_stateStack = next;
  }
}

void FSMContext::clearState() {
  m_previousState = m_state;
  m_state = nullptr;
}

// After clearState() the current state is null, so the previous one is kept: leaving A for B ends
// with B current and A previous.
void FSMContext::setState(State const& state) {
  if (m_state) m_previousState = m_state;
  m_state = &state;
  if (m_debugFlag) *m_debugStream << "ENTER STATE     : " << state.getName() << "\n";
}

}  // namespace statemap
