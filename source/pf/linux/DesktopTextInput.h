#pragma once

#include "source/pf/TextInputImpl.h"

namespace pf {
namespace detail {

// A GTK entry field of the desktop module; only once module() has one.
TextInput::TextInputImpl* createDesktopTextInput();

}  // namespace detail
}  // namespace pf
