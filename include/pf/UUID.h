#pragma once

#include <string>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// Random (version 4) universally unique identifiers as text: 36 characters,
// upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by hyphens.
// Make one on the stack, call generateUUID, drop it; separate objects may be used
// on separate threads at once.
class UUID : public lang::Object {
 public:
  class Impl;

  UUID();
  ~UUID() override;

  static bool isSupported();

  // A new identifier on every call. Throws lang::Exception only when the
  // system's random source fails.
  std::string generateUUID();

 private:
  lang::Ptr<Impl> m_impl;
};

}  // namespace pf
