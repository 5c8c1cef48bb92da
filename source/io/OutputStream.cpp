/*
 * Forwards write and toString to a wrapped stream, which is held either through a lang::Ptr or as
 * a raw pointer to the caller's object.
 */
#include "io/OutputStream.h"

namespace io {

OutputStream::OutputStream() : m_target(nullptr) {}

OutputStream::OutputStream(lang::Ptr<OutputStream> embedded) : m_embedded(embedded), m_target(nullptr) {}

OutputStream::OutputStream(OutputStream& embedded) : lang::Object(), m_target(&embedded) {}

OutputStream::~OutputStream() = default;

// m_embedded is consulted only when no raw target was given.
OutputStream& OutputStream::getEmbeddedStream() const { return m_target ? *m_target : *m_embedded; }

void OutputStream::write(void const* data, int size) { getEmbeddedStream().write(data, size); }

std::string OutputStream::toString() const { return getEmbeddedStream().toString(); }

}  // namespace io
