#pragma once

#include "lang/Exception.h"

namespace io {

// The one exception of the file layer: every failure of path names, file
// operations, streams and file-system facades. Copyable.
class IOException : public lang::Exception {
 public:
  explicit IOException(lang::Format const& message) : lang::Exception(message) {}
  IOException(IOException const&) = default;
  ~IOException() override;
};

}  // namespace io
