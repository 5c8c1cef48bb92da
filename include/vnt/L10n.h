#pragma once

#include <string>

namespace cirrant {
namespace l10n {

// The UI language code sent with registrations and password resets; "en" on
// this platform.
std::string getLanguage();

}  // namespace l10n
}  // namespace cirrant
