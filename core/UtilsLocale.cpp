/*
 * Picks a language: the caller's own if not empty, else the first one the platform prefers, else
 * "en_EN".
 */
#include <string>
#include <vector>

#include "pf/Locale.h"
#include "vnt/Utils.h"

namespace vnt {
namespace Utils {

std::string getPreferredLanguage(std::string const& language) {
  if (!language.empty()) return language;
  pf::Locale locale;
  std::vector<std::string> languages = locale.getPreferedLanguages();
  return languages.empty() ? std::string("en_EN") : languages.front();
}

}  // namespace Utils
}  // namespace vnt
