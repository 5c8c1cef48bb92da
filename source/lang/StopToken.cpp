/*
 * Keeps one current stop token per thread; nested scopes must end in reverse order.
 */
#include "lang/StopToken.h"

namespace lang {

namespace {
thread_local StopToken t_current;
}

StopToken StopToken::current() { return t_current; }

StopScope::StopScope(StopToken const& token) : m_previous(t_current) { t_current = token; }

StopScope::~StopScope() { t_current = m_previous; }

}  // namespace lang
