#include "vnt/L10n.h"

namespace cirrant {
namespace l10n {

// This platform has no UI language setting of its own.
std::string getLanguage() { return "en"; }

}  // namespace l10n
}  // namespace cirrant
