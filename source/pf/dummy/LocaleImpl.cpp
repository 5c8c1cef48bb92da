#include "source/pf/LocaleImpl.h"

namespace pf {

namespace {

// Placeholder: the user's languages are not known here.
class PlaceholderLocale : public Locale::LocaleImpl {
 public:
  std::vector<std::string> getPreferedLanguages() override { return {"en_EN"}; }
};

}  // namespace

bool Locale::LocaleImpl::isSupported() { return false; }
Locale::LocaleImpl* Locale::LocaleImpl::create() { return new PlaceholderLocale(); }

}  // namespace pf
