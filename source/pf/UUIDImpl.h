#pragma once

#include <string>

#include "pf/UUID.h"

namespace pf {

// Made by the platform layer.
class UUID::Impl : public lang::Object {
 public:
  static bool isSupported();
  static Impl* create();

  virtual std::string generateUUID() = 0;
};

namespace detail {

// Marks 16 random bytes as a version 4, RFC 4122 variant UUID and returns its
// upper-case 8-4-4-4-12 text.
std::string randomUUIDText(unsigned char const (&random)[16]);

}  // namespace detail
}  // namespace pf
