#pragma once

#include <string>
#include <vector>

#include "pf/Locale.h"

namespace pf {

// Made by the platform layer.
class Locale::LocaleImpl : public lang::Object {
 public:
  static bool isSupported();
  static LocaleImpl* create();

  virtual std::vector<std::string> getPreferedLanguages() = 0;
};

}  // namespace pf
