#pragma once

#include <string>

namespace pf {
namespace detail {

// The keyboard of the headless text field: what the user types reaches the
// active input, as a platform field would deliver it. Host's thread only.

// Appends `text` to the active input's field and tells its observer the whole
// new text; false when no input is active.
bool typeIntoActiveTextInput(std::string const& text);
// The field reports the end of editing: the active input, if any, is deactivated.
void endEditingOfActiveTextInput();

}  // namespace detail
}  // namespace pf
