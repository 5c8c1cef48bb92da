#pragma once

// SDK-internal: games do not include this header.
//
// The small state-pattern runtime under the payment transaction's state machine:
// shared, stateless state objects and a context that holds the current one.

#include <ostream>
#include <stdexcept>
#include <string>

namespace statemap {

class SmcException : public std::runtime_error {
 public:
  explicit SmcException(std::string const& reason) : std::runtime_error(reason) {}
  ~SmcException() override;
};

// An event that the current state does not accept. Names are kept cut at 100
// characters; a null name stays null.
class TransitionUndefinedException : public SmcException {
 public:
  TransitionUndefinedException(char const* state, char const* transition);
  ~TransitionUndefinedException() override;

  char const* getState() const { return m_hasState ? m_state.c_str() : nullptr; }
  char const* getTransition() const { return m_hasTransition ? m_transition.c_str() : nullptr; }

 private:
  std::string m_state;
  std::string m_transition;
  bool m_hasState;
  bool m_hasTransition;
};

// An event sent while a transition's actions run.
class StateUndefinedException : public SmcException {
 public:
  StateUndefinedException() : SmcException("transition invoked while in transition") {}
  ~StateUndefinedException() override;
};

class IndexOutOfBoundsException : public SmcException {
 public:
  IndexOutOfBoundsException(int index, int minIndex, int maxIndex)
      : SmcException("index out of bounds"), m_index(index), m_minIndex(minIndex), m_maxIndex(maxIndex) {}
  ~IndexOutOfBoundsException() override;

  int getIndex() const { return m_index; }
  int getMinIndex() const { return m_minIndex; }
  int getMaxIndex() const { return m_maxIndex; }

 private:
  int m_index;
  int m_minIndex;
  int m_maxIndex;
};

// One state: a name (cut at 100 characters, "NAME NOT SET" for null) and an id.
class State {
 public:
  State(char const* name, int id);
  virtual ~State();
  State(State const&) = delete;
  State& operator=(State const&) = delete;

  char const* getName() const { return m_name.c_str(); }
  int getId() const { return m_id; }

 private:
  std::string m_name;
  int m_id;
};

// One element of a state stack; this runtime never pushes one.
struct StateEntry {
  State const* state;
  StateEntry* next;
};

class FSMContext {
 public:
  virtual ~FSMContext();
  FSMContext(FSMContext const&) = delete;
  FSMContext& operator=(FSMContext const&) = delete;

  // Runs the current state's Entry.
  virtual void enterStartState() = 0;

  char const* getTransition() const { return m_transition; }
  // While a transition's actions run there is no current state.
  void clearState();
  void setState(State const& state);
  bool isInTransition() const { return m_state == nullptr; }

  bool getDebugFlag() const { return m_debugFlag; }
  void setDebugFlag(bool flag) { m_debugFlag = flag; }
  void setDebugStream(std::ostream& stream) { m_debugStream = &stream; }

 protected:
  explicit FSMContext(State const& state);

  State const* m_state;
  State const* m_previousState;

 private:
  StateEntry* m_stateStack;
  char* m_transition;  // never recorded here: stays null
  bool m_debugFlag;
  std::ostream* m_debugStream;
};

}  // namespace statemap
