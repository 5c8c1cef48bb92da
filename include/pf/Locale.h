#pragma once

#include <string>
#include <vector>

#include "lang/Object.h"
#include "lang/Ptr.h"

namespace pf {

// The user's preferred languages.
class Locale : public lang::Object {
 public:
  class LocaleImpl;

  Locale();
  ~Locale() override;

  // False where only the placeholder answer "en_EN" is available.
  static bool isSupported();

  // Most preferred first; never empty.
  std::vector<std::string> getPreferedLanguages();

 private:
  lang::Ptr<LocaleImpl> m_impl;
};

}  // namespace pf
