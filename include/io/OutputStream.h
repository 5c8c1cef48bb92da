#pragma once

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace io {

// Byte sink of the file and network layer. A stream built on another one forwards
// every operation to it; the concrete streams override every operation.
class OutputStream : public lang::Object {
 public:
  OutputStream();
  // Forwards to `embedded`, keeping it alive.
  explicit OutputStream(lang::Ptr<OutputStream> embedded);
  // Forwards to `embedded` without owning it.
  explicit OutputStream(OutputStream& embedded);
  // Streams hold files and positions: not copyable.
  OutputStream(OutputStream const&) = delete;
  OutputStream& operator=(OutputStream const&) = delete;
  ~OutputStream() override;

  // Writes `size` bytes; failures throw io::IOException.
  virtual void write(void const* data, int size);
  virtual std::string toString() const;

  // The stream that the base operations go to; asserts that there is one.
  OutputStream& getEmbeddedStream() const;

 private:
  lang::Ptr<OutputStream> m_embedded;
  OutputStream* m_target;
};

}  // namespace io
