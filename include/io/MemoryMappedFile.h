#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace io {

// A whole file mapped read-only for the object's life. The size is that of the
// file at construction; an empty file has no mapping. Failures throw
// io::IOException.
class MemoryMappedFile : public lang::Object {
 public:
  class Impl;

  explicit MemoryMappedFile(std::string const& path);
  ~MemoryMappedFile() override;

  uint64_t size() const;
  // The mapped byte at `offset`, which must not exceed size() (asserted); null for
  // an empty file.
  unsigned char const* data(size_t offset) const;

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace io
