/*
 * Renders the message text when a Throwable is built from a Format, then logs that stored text at
 * debug priority; the destructors are defaulted here.
 */
#include "lang/Exception.h"

#include "lang/Log.h"

namespace lang {

Throwable::Throwable(Format const& message) : m_message(message), m_text(message.format()) {
  log::log("Throwable", __FILE__, "Throwable", __LINE__, log::PRIORITY_DEBUG, "Created Throwable( \"%s\" )", m_text.c_str());
}

Throwable::~Throwable() = default;
Exception::~Exception() = default;
FormatException::~FormatException() = default;
ThreadInterruptedException::~ThreadInterruptedException() = default;

}  // namespace lang
